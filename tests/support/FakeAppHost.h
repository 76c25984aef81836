#pragma once

#include <QDir>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QStringList>
#include <QWidget>

#include "core/app/AppHost.h"
#include "core/app/Settings.h"

// The window services of the pages without a main window: a plain widget as
// parent, a Books folder given by the test, message boxes and questions
// recorded and answered from a setting (the host is its own AppMessages), the
// progress and hint calls counted.
class FakeAppHost : public virtual AppHost, public AppMessages
{
public:
    explicit FakeAppHost(const QString& booksPath = QString());
    ~FakeAppHost() override;

    QWidget* HostWindow() override { return &window; }
    QDir Dir(QString name, bool create) override;
    QString BooksPath() const override { return booksPath; }
    QString LastPath() const override { return lastPath; }
    void SetLastPath(const QString& folder) override { lastPath = folder; }
    Settings& GlobalSettings() override { return settings; }
    QString CurrentBook() const override { return currentBook; }
    int BookCount() const override { return bookCount; }

    AppMessages& Messages() override { return *this; }
    void msgBox(const QString& text, Enums::MessageType type, QWidget* parent = nullptr) override;
    void msgBox(const QString& title, const QString& text, Enums::MessageType type,
        QWidget* parent = nullptr) override;
    int Question(const QString& title, const QString& text, bool defaultYes) override;
    int Question(const QString& title, const QString& text, const QString& yesText, const QString& noText,
        bool defaultYes, QWidget* parent = nullptr) override;

    void ShowProgress(bool, bool, bool) override
    {
        ++progressShown;
        progressVisible = true;
    }
    void SetProgressTitle(QString text) override { progressTitles << text; }
    void HideProgress() override { progressVisible = false; }
    void ShowHint(const QString& text, int, int, int, bool) override { hints << text; }
    void HideHint() override { }

    void OpenBook(QString name, int recId, bool openEditor) override;
    // Opens Books/<name>/KestBook1_0.kdb through "KSQLITE" with the password.
    QSqlDatabase TryOpenDb(
        QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force) override;

    QWidget window;
    QString booksPath;
    QString lastPath;
    Settings settings;
    QString currentBook;
    int bookCount = 0;

    // What the pages asked for.
    QStringList messages; // texts of msgBox, in order
    QList<int> messageTypes;
    QStringList questions; // texts of Question, in order
    int questionAnswer = QMessageBox::Yes;
    int progressShown = 0;
    bool progressVisible = false;
    QStringList progressTitles;
    QStringList hints;
    struct OpenCall
    {
        QString name;
        int recId;
        bool openEditor;
    };
    QList<OpenCall> openCalls;
    QStringList openedConnections;
};
