/*
 * Stands in for the window by storing what is asked of it in public members, and by giving real
 * folders and database connections below booksPath. Connections are named after their book and
 * kept in a list, so that the destructor can remove them from Qt's global registry.
 */
#include "tests/support/FakeAppHost.h"

FakeAppHost::FakeAppHost(const QString& books)
    : booksPath(books)
{
    window.setObjectName(QStringLiteral("FakeMainWindow"));
}

FakeAppHost::~FakeAppHost()
{
    for (const QString& name : qAsConst(openedConnections)) {
        {
            // The handle must be gone before removeDatabase, which otherwise warns that the
            // connection is still in use, hence the inner block.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

QDir FakeAppHost::Dir(QString name, bool create)
{
    QDir dir(booksPath);
    if (name.isEmpty())
        return dir;
    // A missing folder that is not to be created leaves dir at the Books folder itself.
    if (dir.exists(name) || (create && dir.mkpath(name)))
        dir.cd(name);
    return dir;
}

void FakeAppHost::msgBox(const QString& text, Enums::MessageType type, QWidget*)
{
    messages << text;
    messageTypes << int(type);
}

void FakeAppHost::msgBox(const QString&, const QString& text, Enums::MessageType type, QWidget*)
{
    messages << text;
    messageTypes << int(type);
}

int FakeAppHost::Question(const QString&, const QString& text, bool)
{
    questions << text;
    return questionAnswer;
}

int FakeAppHost::Question(const QString&, const QString& text, const QString&, const QString&, bool, QWidget*)
{
    questions << text;
    return questionAnswer;
}

void FakeAppHost::OpenBook(QString name, int recId, bool openEditor)
{
    openCalls.append({name, recId, openEditor});
    currentBook = name;
}

QSqlDatabase FakeAppHost::TryOpenDb(QString name, bool* ok, QString password, bool, bool closeAfter, bool)
{
    if (ok)
        *ok = false;
    if (name.isEmpty() || !QDir(booksPath).exists(name))
        return QSqlDatabase();
    // Adding a name that is already registered would replace that connection and invalidate its
    // handles, so an existing one is reused.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("KSQLITE", name);
    if (!openedConnections.contains(name))
        openedConnections << name;
    db.setDatabaseName(QDir(booksPath).filePath(name + QStringLiteral("/KestBook1_0.kdb")));
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
    // A connection that is already open counts as opened whatever password came with this call,
    // since the settings above apply at the next open.
    const bool opened = db.isOpen() || db.open();
    if (ok)
        *ok = opened;
    if (closeAfter)
        db.close();
    return db;
}
