#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QMenu>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/book/Enums.h"
#include "fieldeditors/files/CopyReturn.h"
#include "fieldeditors/files/OpenedCopies.h"
#include "fieldeditors/files/ThumbnailCache.h"

class FileBoxHost;
class QAction;
class QFileInfo;
class QFileSystemWatcher;
class QJsonValue;
class QListWidgetItem;
class fileListWidget;
namespace Ui {
class ctrlFilebox;
}

// The file box of the book page's Files tab: the attached files of the record
// shown, as icons, with adding (dialog or drop), opening, replacing and
// deleting. A book without password keeps them in record folders, which the
// box works on directly (folder mode); a book opened with a password keeps
// them in its database, reached through the requests 18 to 23 (database
// mode). A file of a protected book opens as a plain copy in a private
// folder of this user; a copy the user changes is sent back.
class ctrlFilebox : public QWidget
{
    Q_OBJECT
public:
    ctrlFilebox(QWidget* parent, FileBoxHost* window, const QString& bookName, bool protectedBook);
    ~ctrlFilebox() override;

    // Called by the book page.
    void DisplayRecId(int recId);
    void DisplayRecordFiles(int recId);
    void HandleAnswer(Enums::RCode code, const QString& answer);
    int GetFilesCount() const;
    void Clear();
    // Sends back the changed copies, removes those whose changes are stored,
    // and ends the thumbnail cache connection; before the book closes.
    void Close();

    int shownRecId() const { return recId; }
    bool inDatabase() const { return protectedBook; }
    // The file names listed, in list order.
    QStringList shownFileNames() const { return shownNames; }

    // The private folder of this user that holds the opened copies of a
    // protected book's files (mode 0700, made when missing); empty when no
    // such folder can be had safely.
    static QString CopiesFolder(const QString& bookFolder);

    // Folder mode: the thumbnail cache (the book's "_files/thumbnails.db").
    void initThumbnailsDb(const QString& path);
    QByteArray getThumbnail(int recId, QFileInfo* file);

signals:
    void RequestData(Enums::RCode code, QByteArray data);
    // The list was filled again; the page updates the Files tab's caption.
    void FilesListed();

public slots:
    void addFileClicked();
    void btnExplorerClicked();
    void filesDropped(QStringList filePathes);
    void fileContextMenu(QPoint pos);
    void fileDoubleClicked(QListWidgetItem* item);
    void openFileClicked();
    void openFileWith();
    void deleteFileClicked();
    void fileChanged(QString filePath);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString bookFolder() const;
    QString recordFolder() const;
    bool canWork() const;
    void setIconGeometry();
    void applyToolTip(QListWidgetItem* item);
    void checkAddFiles();
    // Takes out of the pending paths, and names in a message, the files a
    // protected book cannot hold.
    void refuseTooLarge();
    void addFilesToStorage();
    void openFile(QListWidgetItem* item, bool withDefault);
    void openPath(const QString& path);
    void runChooser(const QString& path);
    void showFailures(const QStringList& names);
    void writeCopy(const QByteArray& content);
    void writeCopyFromBook(QSqlDatabase db, const QString& path);
    void openCopy(const QString& path);
    void openFailed(const QString& text);
    bool sendBack(const QString& path);
    void copiesFolderChanged();
    void settleLeftovers(int recId, const QJsonArray& stored);

    // The answers of the database mode, one step each.
    void copyStored();
    void listFiles(const QJsonArray& files);
    void showThumbnails(const QJsonArray& thumbnails);
    void filesAdded(const QJsonArray& failed);
    void fileOpened(const QJsonValue& content);
    void fileDeleted();

    Ui::ctrlFilebox* ui;
    FileBoxHost* mainWindow;
    QString bookName;
    bool protectedBook;
    int recId = -1;
    QStringList shownNames;
    QStringList pendingPaths;
    QStringList failedNames;
    QStringList replaceNames; // names whose stored file the add replaces
    QString currentFileName;
    qint64 currentFileTime = 0;
    bool openWithDefault = true;
    QMenu* fileMenu = nullptr;
    QAction* openWithAction = nullptr;
    fileListWidget* fileList = nullptr;
    QFileSystemWatcher* changeWatcher = nullptr;
    ThumbnailCache thumbnails; // folder mode

    OpenedCopies copies; // database mode
    CopyReturn copyReturn; // database mode: the changed copies back into the book
};
