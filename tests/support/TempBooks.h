#pragma once
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A throw-away application folder holding a "Books" folder, for tests that
// create, open and list books.
class TempBooks
{
public:
    TempBooks();

    bool isValid() const { return m_dir.isValid(); }
    QString appPath() const { return m_dir.path(); }
    QString booksPath() const;
    // Folder of one book inside Books, created when missing.
    QString bookFolder(const QString& name) const;
    QString bookDbPath(const QString& name) const;
    QString globalIniPath() const;

private:
    QTemporaryDir m_dir;
};
