/*
 * Opens, lends and closes the database connections of books in the books folder, each looked up by
 * its book's name. start comes first, as it registers the driver and makes the engine that request
 * hands its work to. openDatabase unlocks a book, finishes a pending file move and gives the
 * engine the session's connection; closeDatabase takes these apart again. openConnection makes the
 * same single attempt for other callers without touching the session's own handle.
 */
#include "shell/book/BookSession.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/BuiltinTexts.h"
#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "engine/requests/Revo.h"
#include "shell/book/AutoCloseTimer.h"
#include "storage/sql/SQLiteCipherDriver.h"

#include <QDir>
#include <QSettings>
#include <QSqlDriverCreator>

namespace {
const QString IniFile = QStringLiteral("KestBook1_0.ini");
const QString DbFile = QStringLiteral("KestBook1_0.kdb");
} // namespace

BookSession::BookSession(const QString& booksPath, QObject* parent)
    : QObject(parent)
    , booksPath(booksPath)
{
}

void BookSession::start(
    std::function<QObject*()> shownPage, std::function<int()> minutes, std::function<bool()> logOn)
{
    this->logOn = std::move(logOn);
    autoClose = new AutoCloseTimer(std::move(shownPage), std::move(minutes), this);
    // Books open through the program's own driver.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("KSQLITE")))
        QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);
    localEngine = new Revo(static_cast<RevoWindowOwner*>(this));
}

bool BookSession::hasFolder(const QString& name) const
{
    return !name.isEmpty() && QDir(booksPath).exists(name);
}

int BookSession::bookType(const QString& name) const
{
    QDir folder(booksPath);
    // A successful cd moves folder into the book's own folder, so the ini file is looked up there.
    if (name.isEmpty() || !folder.cd(name))
        return -1;
    if (!folder.exists(IniFile))
        return Enums::BT_Local;
    QSettings ini(folder.filePath(IniFile), QSettings::IniFormat);
    const QString key = QStringLiteral("Properties/Type");
    if (!ini.contains(key))
        return Enums::BT_Local;
    return ini.value(key).toInt();
}

BookOpener::Result BookSession::attempt(const QString& name, const QString& password, bool force) const
{
    if (!hasFolder(name)) {
        BookOpener::Result missing;
        // A connection already registered under the name is still returned, and the false keeps
        // this lookup from opening it.
        if (QSqlDatabase::contains(name))
            missing.database = QSqlDatabase::database(name, false);
        missing.message = Translator::T(QStringLiteral("Error opening database"));
        return missing;
    }
    const QString path = QDir(QDir(booksPath).filePath(name)).filePath(DbFile);
    usefulFunctions* uf = usefulFunctions::s_pInstance;
    const QStringList probes
        = uf ? BuiltinTexts(Settings::IniPath(), uf->cipher).probeStatements() : QStringList();
    return BookOpener::open(name, path, password, probes, force);
}

QString BookSession::EngineDateFormat() const
{
    return usefulFunctions::ShortDateFormat();
}

BookUnlocker::Outcome BookSession::openDatabase(const QString& name, const BookUnlocker::Prompt& prompt)
{
    // The old handle and the old move problems go first, so a failed unlock leaves the session
    // with neither.
    bookDb = QSqlDatabase();
    unfinishedMove.clear();
    BookUnlocker::Outcome unlocked = BookUnlocker::unlock(
        [&](const QString& password) { return attempt(name, password, false); }, prompt);
    // The handle leaves the result before the caller gets it: Qt needs every copy gone before
    // removeDatabase, and a caller may keep the outcome while closing the book.
    QSqlDatabase opened = unlocked.result.database;
    unlocked.result.database = QSqlDatabase();
    if (!unlocked.result.opened())
        return unlocked;
    // The opener brought the schema up to date on this connection.
    bookDb = opened;
    // Before anything lists the files: a crash may have cut a password
    // change between the new key and the last moved file.
    const bool keyed = !unlocked.password.isEmpty();
    unfinishedMove = AttachedFiles::MoveProblems(
        AttachedFiles::FinishMove(bookDb, QDir(booksPath).filePath(name), keyed), keyed);
    // The engine gets the address of the member, since the local handle ends with this call.
    if (localEngine)
        localEngine->SetCurrentBook(name, &bookDb);
    return unlocked;
}

QSqlDatabase BookSession::openConnection(const QString& name, const QString& password, bool closeAfter,
    bool force, bool* ok, const std::function<void(const QString& message)>& failed) const
{
    const bool folder = hasFolder(name);
    BookOpener::Result opened = attempt(name, password, force);
    if (ok)
        *ok = opened.opened();
    // A missing book folder is neither shown nor closed.
    if (!opened.opened() && folder && failed)
        failed(opened.message);
    // The connection can be removed only after opened and db have both dropped their handles. With
    // closeAfter the caller gets an invalid handle, and ok alone tells whether the book opened.
    QSqlDatabase db = opened.database;
    opened.database = QSqlDatabase();
    if (closeAfter && folder && db.isValid()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return db;
}

void BookSession::closeDatabase(const QString& name)
{
    if (autoClose)
        autoClose->stop();
    // Closing a book other than the engine's leaves the engine's book alone. The engine lets go
    // before the handle it points to is reset.
    if (localEngine && localEngine->currentBookName() == name)
        localEngine->SetCurrentBook(QString(), nullptr);
    if (bookDb.isValid() && bookDb.connectionName() == name)
        bookDb = QSqlDatabase();
    if (!name.isEmpty())
        releaseConnection(name);
}

void BookSession::releaseConnection(const QString& name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The inner block destroys this handle before removeDatabase, which would otherwise find
        // the connection still in use.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void BookSession::request(Enums::RCode rcode, const QByteArray& data)
{
    // An open database is not enough: until setName gives a name, the request is dropped without
    // an answer.
    if (localEngine && !current.isEmpty() && bookDb.isOpen())
        localEngine->HandleRequest(rcode, data, QString(), 0);
}
