/*
 * Checks that the book file can be read, opens it on a named connection, purges hidden records
 * with their attached folders if asked, and then compacts the database. The progress panel is
 * shown only once the database is open, and each exit after that closes the connection and hides
 * the panel.
 */
#include "storage/book/DBOptimizer.h"

#include "core/files/FolderRemoval.h"
#include "core/text/Translator.h"
#include "storage/book/OptimizerHost.h"
#include "storage/sql/DB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

namespace {
const char* const kConnection = "db_opt";
} // namespace

DBOptimizer::DBOptimizer(OptimizerHost* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
}

bool DBOptimizer::OptimizeDatabase(QString bookName, bool removeHidden)
{
    const QDir folder = m_window->Dir(bookName, false);
    const QString path = folder.absoluteFilePath(QStringLiteral("KestBook1_0.kdb"));
    {
        // SQLite can create a missing file on opening, so the file is probed first; the scope
        // closes it before the database opens.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return false;
    }

    const QString name = QLatin1String(kConnection);
    // A finished run leaves its closed connection registered, so the next one clears the name
    // before reusing it.
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open())
        return false;

    m_window->ShowProgress(true, false, false);
    if (removeHidden) {
        m_window->SetProgressTitle(Translator::T(QStringLiteral("Removing hidden records")));
        QStringList purged;
        // An empty text means success. Folders are removed only after that, so a failed purge
        // leaves the attachments in place.
        if (!DB::DeleteAllDeleted(&db, &purged).isEmpty()) {
            db.close();
            m_window->HideProgress();
            return false;
        }
        // The attached files of purged records go with them.
        const QDir files(folder.filePath(QStringLiteral("_files")));
        for (const QString& id : purged) {
            const QFileInfo recordFolder(files.filePath(id));
            // The link test also catches a link whose target is gone, for which isDir is false.
            if (files.exists() && (recordFolder.isDir() || recordFolder.isSymLink()))
                FolderRemoval::RemoveFolderAt(recordFolder.filePath());
        }
    }
    m_window->SetProgressTitle(Translator::T(QStringLiteral("Compress database")));
    const QString error = DB::Vacuum(&db);
    db.close();
    m_window->HideProgress();
    return error.isEmpty();
}
