#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "bookview/page/BookPageHost.h"
#include "core/book/Enums.h"
#include "management/books/BookCatalogue.h"

class BookSession;
class QVBoxLayout;
class RemoteBookLink;
class formBook;

// What the open book asks of the window that frames it, beyond what its
// page asks.
class BookFrame : public virtual BookPageHost
{
public:
    ~BookFrame() override = default;

    // The column of book buttons shown or hidden.
    virtual void showLeftMenu(bool show) = 0;
    // Checks the button of that book only (none for an empty name).
    virtual void uncheckToolButtons(const QString& bookName) = 0;
    // Hides every page of the page area.
    virtual void hideWidgets() = 0;
    // The news panel in place of the pages.
    virtual void openPromo() = 0;
    virtual void RemoveBookEvents(const QString& name) = 0;
    // A choice among labelled buttons (MessageBoxes::msgMulti).
    virtual int msgMulti(const QString& title, const QString& text, QMessageBox::Icon icon,
        QStringList labels, QWidget* parent)
        = 0;
    // The toolbar: the Control button released, the book's title shown, the
    // network button for the kind of work (none: disabled, and the window
    // titled with the program's name), and the work information under it.
    virtual void releaseControl() = 0;
    virtual void showBookTitle(const QString& name) = 0;
    virtual void showWork(Enums::WorkType work) = 0;
    virtual void showWorkInfo(const QList<QPair<QString, QString>>& rows) = 0;
};

// The book open in the window, from its opening to its closing: its session
// (the database of a book of this computer, the engine, the auto-close
// timer), the road to a remote book, and its page in the window's page
// area. It sends the page's requests by the book's road and routes the
// answers back to the page.
class OpenedBook : public QObject
{
    Q_OBJECT
public:
    OpenedBook(BookFrame& frame, QVBoxLayout* pages, QObject* parent);

    // Makes the engine and the auto-close timer.
    void start();
    // The Control page, made after the book, tells which books are served
    // here.
    void setCatalogue(BookCatalogue* books) { catalogue = books; }

    // The book shown (empty: none), its page, its session and its remote
    // road.
    QString name() const;
    formBook* page() const { return bookPage; }
    BookSession* session() const { return bookSession; }
    RemoteBookLink* link() const { return remoteLink; }

    // Opens the named book as the current one and shows its page, selecting
    // the record recId unless it is -1; the book already open goes to that
    // record.
    void open(const QString& name, int recId, bool openEditor);
    // A book's button: as open, with the page left first when nothing of it
    // can be on the stack.
    void openFromButton(const QString& name);
    // The page sends back what it still holds, then the database closes.
    void close();
    // The database of that name closes and the open book's reminders go.
    void closeDatabase(const QString& name);
    // The page goes once control returns to the event loop.
    void dropPage();
    // At exit: the page closes and then the book.
    void closeAtExit();
    // The page goes now.
    void deletePage();

    // Whether the book's requests go to the engine of this computer.
    bool workLocal() const;
    // Connected to a remote book through the relay.
    bool viaRelay() const;
    // The open book's database while it is worked on here.
    QSqlDatabase localDatabase() const;
    int fileStorage() const;
    void send(Enums::RCode rcode, const QByteArray& data, bool wait);
    // An answer of the engine or the remote book.
    void route(int code, const QByteArray& data);
    void startAutoClose(bool start);
    // The auto-close period ran out on the page shown.
    void autoCloseExpired();

    // The remote road: connecting, leaving, a request given up on, the
    // state of the connection.
    void connectTo(const QString& name);
    void leave(bool sendGoodbye);
    void clearAfterLeaving();
    void requestTimeout(const QString& msg);
    void setNetStatus(Enums::NetState st, bool msgbox);
    // The work information pop-up under the network button.
    void showWorkInfo();

    // The book's connection for a caller other than the page.
    QSqlDatabase tryOpen(
        const QString& name, bool* ok, const QString& password, bool showErrors, bool closeAfter, bool force);
    // The current password of the book, asked until it opens the book;
    // false when it did not (anything but a wrong password shown once).
    bool confirmPassword(const QString& name, QString* password);
    // Re-keys the book, closed first when it is open.
    bool changePassword(
        const QString& name, const QString& currentPassword, const QString& newPassword, QStringList* errors);

private:
    bool openLocal(const QString& name, bool* protectedBook);
    void showPage(const QString& name, bool protectedBook, int recId, bool openEditor);
    void connectedAnswer();
    // Back to the news panel, no book open.
    void showNewsPanel();

    BookFrame& frame;
    QVBoxLayout* pages;
    QPointer<BookCatalogue> catalogue;
    BookSession* bookSession = nullptr;
    RemoteBookLink* remoteLink = nullptr;
    formBook* bookPage = nullptr;
};
