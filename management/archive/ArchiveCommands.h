#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/book/bookOwn.h"
#include "management/archive/kestZip.h"
#include "management/books/projectInfo.h"

class ControlHost;
class QWidget;

// The Control page's whole-book export to an archive and import from one:
// the dialogs, the descriptor written for the archive, and the unpacked
// folder renamed to the name chosen.
class ArchiveCommands : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        // Parent of the dialogs.
        QWidget* widget = nullptr;
        // The selected entry and the own books, read at each use.
        const QString* selectedBook = nullptr;
        const QHash<QString, bookOwn>* ownBooks = nullptr;
        std::function<bool(const QString&)> workAsServer;
        std::function<QStringList()> existingNames;
    };
    ArchiveCommands(ControlHost* host, Page page, QObject* parent);

    // Unpacks the archive into "_import" and asks for the name to import under.
    void ImportBook(const QString& archivePath);

signals:
    // The Books folder changed; the list selects that entry.
    void BookAdded(const QString& name);

public slots:
    void ExportClicked();
    void ImportClicked();
    // Moves the unpacked folder to the confirmed name and opens the book.
    void ImportConfirmed(projectInfo info);
    void ImportCancelled();

private slots:
    void exportBook(projectInfo info);

private:
    // Asks whether to export without the files too large for the archive
    // (their paths into leaveOut); refuses, with a message, when the
    // database is among them.
    bool askToLeaveOut(const QVector<kestZip::LeftOut>& tooLarge, QStringList* leaveOut);

    ControlHost* mainWindow;
    Page page;
};
