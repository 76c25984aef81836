/*
 * Judges a proposed folder name by string tests alone, without looking at the disk; the caller has
 * to supply the names in use.
 */
#include "management/books/BookName.h"

bool BookName::IsWorkFolder(const QString& name)
{
    return name.compare(QLatin1String("_import"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("_export"), Qt::CaseInsensitive) == 0;
}

bool BookName::Acceptable(const QString& name, const QStringList& taken)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (IsWorkFolder(name))
        return false;
    // An empty list skips this test, leaving the rules on form.
    for (const QString& t : taken) {
        if (name.compare(t, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}
