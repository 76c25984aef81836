#pragma once

#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/time/bookEvent.h"
#include "shell/reminders/EventsListHost.h"

class AppHost;
class PopUp;
class QWidget;
class WindowToolbar;
class WindowTray;
class modalEventsList;
class BookCatalogue;

// The active reminders of all books and what shows them: the Events button
// and its badge, the tray icon's alert, the reminders list and the notice
// of new timed reminders. The Control page collects them; the window
// forwards its ControlHost calls here.
class ActiveReminders : public QObject, public EventsListHost
{
    Q_OBJECT
public:
    // The list is made hidden, with `window` as its parent.
    ActiveReminders(AppHost* host, QWidget* window, WindowToolbar* toolbar, WindowTray* tray, PopUp* popUp);

    // The page that collects the reminders (made after the window).
    void setCatalogue(BookCatalogue* books);

    // The whole set; new timed reminders are told in the notice.
    void SetActiveEvents(QMultiHash<QString, bookEvent> active);
    // The set of one book in place of its previous entries.
    void SetActiveBookEvents(const QString& name, QList<bookEvent> active);
    // The book's entries go, unless the Control page checks it anyway.
    void RemoveBookEvents(const QString& name);
    // The Control page collects the named book's reminders again (every
    // book's for an empty name).
    void gather(const QString& bookName);

    // EventsListHost
    QSize EventIconSize() const override;
    void OpenEventRecord(const QString& bookName, int recId) override;
    void DisableEvent(QString bookName, int recId, int fieldNumber) override;

    // Shows the list (placed in its corner) or hides it.
    void showList(bool shown);
    // The list was closed: the Events button goes off.
    void listFinished();

    const QMultiHash<QString, bookEvent>& events() const { return activeEvents; }
    modalEventsList* list() const { return eventsDialog; }

signals:
    // A reminder of that record was switched off: its detail may show it.
    void eventDisabled(const QString& bookName, int recId);

private:
    // The Events button, its badge, the tray icon and the list follow the set.
    void refreshEvents();

    AppHost* host;
    WindowToolbar* toolbar;
    WindowTray* tray;
    PopUp* popUp;
    QPointer<BookCatalogue> catalogue;
    QMultiHash<QString, bookEvent> activeEvents;
    modalEventsList* eventsDialog = nullptr;
};
