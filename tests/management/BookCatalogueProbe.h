#pragma once

#include "management/books/BookCatalogue.h"
#include "management/books/sdiBooks.h"
#include "management/served/ServedBooks.h"

// The tables of the list of books a Control page shows, for the tests to
// read (and, for a served book, to stand in for one).
struct BookCatalogueProbe
{
    static const QHash<QString, bookOwn>& ownBooks(const sdiBooks* page) { return page->catalogue()->own; }
    static const QHash<QString, bookRemote>& remoteBooks(const sdiBooks* page)
    {
        return page->catalogue()->remote;
    }
    static const QMap<QString, bool>& autostartBooks(const sdiBooks* page)
    {
        return page->catalogue()->autostart;
    }
    static const QString& selectedBook(const sdiBooks* page) { return page->catalogue()->selectedName; }
};

// The managers of the served books and what each book's last start left.
struct ServedBooksProbe
{
    static QHash<QString, DBManager*>& runningBooks(const sdiBooks* page)
    {
        return page->catalogue()->served()->runningBooks;
    }
    static const QHash<QString, QList<monitorRecord>>& monitorLines(const sdiBooks* page)
    {
        return page->catalogue()->served()->monitor;
    }
    static const QHash<QString, bookOwn>& startedProps(const sdiBooks* page)
    {
        return page->catalogue()->served()->startedProps;
    }
};
