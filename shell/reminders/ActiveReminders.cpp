/*
 * Keeps the set of active reminders and shows it in three places: the toolbar button, the tray and
 * the list dialog. Changes to activeEvents are followed by refreshEvents, which brings all three
 * up to date. Switching a reminder off takes the longer way, through the book's database and the
 * catalogue's collector. The catalogue is set separately from construction, so methods that need
 * it check for null.
 */
#include "shell/reminders/ActiveReminders.h"

#include "core/app/AppHost.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "management/books/BookCatalogue.h"
#include "management/reminders/ReminderCollector.h"
#include "shell/reminders/modalEventsList.h"
#include "shell/window/PopUp.h"
#include "shell/window/WindowToolbar.h"
#include "shell/window/WindowTray.h"
#include "storage/sql/DB.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSqlDatabase>
#include <QToolButton>

namespace {
const QString Bell = QStringLiteral(":/field/img/field/field_bell.png");

// Compares the book name inside each event and not the hash key. erase returns the following
// element, so the iterator stays valid while entries are removed.
void eraseBookEvents(QMultiHash<QString, bookEvent>& events, const QString& name)
{
    for (auto it = events.begin(); it != events.end();)
        it = it.value().bookName == name ? events.erase(it) : std::next(it);
}
} // namespace

ActiveReminders::ActiveReminders(
    AppHost* host, QWidget* window, WindowToolbar* toolbar, WindowTray* tray, PopUp* popUp)
    : QObject(window)
    , host(host)
    , toolbar(toolbar)
    , tray(tray)
    , popUp(popUp)
{
    eventsDialog = new modalEventsList(this, window);
    eventsDialog->setObjectName(QStringLiteral("modalEventsList"));
    eventsDialog->hide();
}

void ActiveReminders::setCatalogue(BookCatalogue* books)
{
    catalogue = books;
}

void ActiveReminders::refreshEvents()
{
    const int count = activeEvents.size();
    if (QToolButton* btnEvents = toolbar->events()) {
        btnEvents->setEnabled(count > 0);
        if (usefulFunctions* uf = usefulFunctions::s_pInstance)
            btnEvents->setIcon(QIcon(uf->MakeNumberIcon(Bell, count, true)));
    }
    tray->setAlert(count > 0);
    eventsDialog->SetEvents(activeEvents);
}

void ActiveReminders::SetActiveEvents(QMultiHash<QString, bookEvent> active)
{
    // The old set is kept for the comparison below, which finds the reminders that have just
    // become active.
    const QMultiHash<QString, bookEvent> previous = activeEvents;
    activeEvents = active;
    refreshEvents();

    QString text;
    for (auto it = activeEvents.cbegin(); it != activeEvents.cend(); ++it) {
        const bookEvent& e = it.value();
        // Events without a time are listed and counted but raise no notice.
        if (!e.hasTime)
            continue;
        bool known = false;
        // One key can hold several events; find gives the first of them, and the others follow
        // directly after it.
        for (auto old = previous.find(it.key()); old != previous.end() && old.key() == it.key(); ++old) {
            const bookEvent& p = old.value();
            // All four values must agree. A reminder moved from 10:00 to 10:30, or given another
            // comment, therefore counts as new and is announced again.
            if (p.eventTime == e.eventTime && p.endTime == e.endTime && p.comment == e.comment
                && p.recId == e.recId) {
                known = true;
                break;
            }
        }
        if (known)
            continue;
        if (!text.isEmpty())
            text += QStringLiteral("<br/><br/>");
        // The notice is rich text: the user's texts are escaped.
        text += e.eventTime.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QLatin1Char(' ')
            + e.bookName.toHtmlEscaped() + QStringLiteral(" <br/><b>") + e.comment.toHtmlEscaped()
            + QStringLiteral("</b>");
    }
    // Stops here when no timed reminder is new, so receiving the same set again does not repeat
    // the notice.
    if (text.isEmpty() || !popUp)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen an area of 1024 by 768 is assumed, which gives 974 and 645 in the call
    // below.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    popUp->Show(text, area.width() - 50, area.height() - 123, 15000, true);
}

// Replaces the events of one book and leaves those of other books alone. Unlike SetActiveEvents it
// shows no notice; an empty list just removes the book's events.
void ActiveReminders::SetActiveBookEvents(const QString& name, QList<bookEvent> active)
{
    eraseBookEvents(activeEvents, name);
    for (const bookEvent& e : active)
        activeEvents.insert(name, e);
    refreshEvents();
}

void ActiveReminders::RemoveBookEvents(const QString& name)
{
    // A book whose events are still being checked keeps its reminders.
    if (catalogue && catalogue->ownBook(name).checkEvents)
        return;
    // Forgotten by the collector too, so the minute's check keeps them away.
    if (catalogue)
        catalogue->reminders()->DropBook(name);
    eraseBookEvents(activeEvents, name);
    refreshEvents();
}

// An empty name stands for all books.
void ActiveReminders::gather(const QString& bookName)
{
    if (!catalogue)
        return;
    if (bookName.isEmpty())
        catalogue->reminders()->GatherAll();
    else
        catalogue->reminders()->GatherBook(bookName);
}

void ActiveReminders::DisableEvent(QString bookName, int recId, int fieldNumber)
{
    bool switchedOff = false;
    {
        QSqlDatabase db;
        // An open connection of this book is reused. The false keeps database() from opening a
        // closed one, which is left to the host.
        if (QSqlDatabase::contains(bookName))
            db = QSqlDatabase::database(bookName, false);
        bool ok = db.isOpen();
        if (!ok)
            db = host->TryOpenDb(bookName, &ok, QString(), false, false, false);
        switchedOff = ok && DB::DisableEvent(&db, recId, fieldNumber);
    }
    // If the book couldn't be opened or changed, the reminder stays active and no signal is sent.
    if (!switchedOff)
        return;
    if (catalogue) {
        // The event is dropped from the collector first, and then the book is gathered afresh from
        // its changed state.
        catalogue->reminders()->DropEvent(bookName, recId, fieldNumber);
        catalogue->reminders()->GatherBook(bookName);
    }
    emit eventDisabled(bookName, recId);
}

QSize ActiveReminders::EventIconSize() const
{
    return host->GlobalSettings().iconSize;
}

void ActiveReminders::OpenEventRecord(const QString& bookName, int recId)
{
    host->OpenBook(bookName, recId, false);
}

void ActiveReminders::showList(bool shown)
{
    if (shown) {
        eventsDialog->show();
        // The position is adjusted once the dialog is visible.
        eventsDialog->AdjustPosition();
    } else {
        eventsDialog->hide();
    }
}

void ActiveReminders::listFinished()
{
    // Releases the toolbar button when the list is finished, so that its checked state matches the
    // closed list.
    if (QToolButton* btnEvents = toolbar->events())
        btnEvents->setChecked(false);
}
