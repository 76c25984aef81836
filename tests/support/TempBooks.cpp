/*
 * Lays out a temporary application folder and builds paths inside it; asking for a book's folder
 * or database path creates that book's folder as well.
 */
#include "tests/support/TempBooks.h"

#include "tests/support/QuietNews.h"

TempBooks::TempBooks()
{
    // Without a temporary folder nothing is made or seeded; tests can ask isValid().
    if (m_dir.isValid()) {
        QDir(m_dir.path()).mkpath(QStringLiteral("Books"));
        QuietNews::Seed(globalIniPath());
    }
}

QString TempBooks::booksPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Books"));
}

QString TempBooks::bookFolder(const QString& name) const
{
    QDir books(booksPath());
    books.mkpath(name);
    return books.filePath(name);
}

QString TempBooks::bookDbPath(const QString& name) const
{
    return QDir(bookFolder(name)).filePath(QStringLiteral("KestBook1_0.kdb"));
}

QString TempBooks::globalIniPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("KestBook1_0.ini"));
}
