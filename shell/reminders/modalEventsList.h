#pragma once

#include <QDialog>
#include <QMultiHash>
#include <QMultiMap>

#include "core/time/bookEvent.h"

class EventsListHost;
namespace Ui {
class modalEventsList;
}

// The reminders list: the active reminder occurrences, earliest event
// first, each with Open and Disable. Rebuilt on every change of the set,
// visible or not; placed in the lower right corner of the screen.
class modalEventsList : public QDialog
{
    Q_OBJECT
public:
    explicit modalEventsList(EventsListHost* window, QWidget* parent);
    ~modalEventsList() override;

    void SetEvents(QMultiHash<QString, bookEvent> events);
    void AdjustPosition();

private slots:
    void openEventClicked(const QString& bookName, int recid);
    void disableEventClicked(const QString& bookName, int recid, int fieldSeq);

private:
    void showEvents();
    void clearLayout();
    void addEvent(bookEvent event);

    Ui::modalEventsList* ui;
    EventsListHost* mainWindow;
    QMultiMap<QDateTime, bookEvent> events;
    int rowHeight = 0;
    int rowWidth = 0;
};
