/*
 * Keeps the given reminders sorted by time and shows each as a ctrlEventItem row. SetEvents
 * replaces the stored set; showEvents then discards the old rows, builds new ones, and sizes and
 * places the dialog by the measured row. Clicks come back from the rows as signals and go on to
 * the EventsListHost. The dialog changes no reminder itself: a disabled one leaves the list at the
 * next SetEvents.
 */
#include "shell/reminders/modalEventsList.h"

#include "core/app/Settings.h"
#include "core/text/Translator.h"
#include "shell/reminders/EventsListHost.h"
#include "shell/reminders/ctrlEventItem.h"
#include "ui_modalEventsList.h"
#include "widgets/style/WidgetStyler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>

modalEventsList::modalEventsList(EventsListHost* window, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::modalEventsList)
    , mainWindow(window)
{
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->setupUi(this);
    setWindowTitle(Translator::T(windowTitle()));
    adjustSize();
}

modalEventsList::~modalEventsList()
{
    delete ui;
}

void modalEventsList::SetEvents(QMultiHash<QString, bookEvent> given)
{
    events.clear();
    const QList<QString> books = given.uniqueKeys();
    for (const QString& book : books) {
        const QList<bookEvent> ofBook = given.values(book);
        // The set arrives keyed by book; keyed by time here, the map yields the earliest first and
        // keeps events that share a time.
        for (const bookEvent& e : ofBook)
            events.insert(e.eventTime, e);
    }
    if (events.isEmpty())
        close();
    // Runs for an empty set too, because closing the dialog does not remove the old rows.
    showEvents();
}

void modalEventsList::showEvents()
{
    rowHeight = 0;
    rowWidth = 0;
    clearLayout();
    for (auto it = events.cbegin(); it != events.cend(); ++it)
        addEvent(it.value());
    ui->vl_Events->addStretch(1);
    adjustSize();
    WidgetStyler::ForWidget(this).ApplyStylesheet(ui->vl_Main);
    rowHeight += ui->vl_Events->spacing() > 0 ? ui->vl_Events->spacing() : 0;
    if (rowHeight == 0)
        return;
    setMinimumHeight(rowHeight);
    setMaximumHeight(9 * rowHeight);
    // Up to nine rows set the height: with rows of 60 and a spacing of 6, three events give 198
    // pixels and twelve give 594, which is also the maximum.
    resize(rowWidth, qMin(events.size(), 9) * rowHeight);
    AdjustPosition();
}

void modalEventsList::clearLayout()
{
    // Collected before anything is removed, since each removal shifts the indexes of the items
    // behind it. The stretch at the end is an item without a widget and goes the same way.
    QSet<QLayoutItem*> items;
    for (int i = 0; i < ui->vl_Events->count(); ++i)
        items.insert(ui->vl_Events->itemAt(i));
    for (QLayoutItem* item : qAsConst(items)) {
        ui->vl_Events->removeItem(item);
        // A row may be the sender of the click that rebuilds the list.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // removeItem hands the item back to the caller, so it is deleted here, apart from its
        // widget.
        delete item;
    }
}

void modalEventsList::addEvent(bookEvent event)
{
    const QSize iconSize = mainWindow ? mainWindow->EventIconSize() : QSize(16, 16);
    auto* row = new ctrlEventItem(this, event, iconSize);
    connect(row, &ctrlEventItem::Open, this, &modalEventsList::openEventClicked);
    connect(row, &ctrlEventItem::Disable, this, &modalEventsList::disableEventClicked);
    row->adjustSize();
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    row->setFixedHeight(row->height());
    // Overwritten by each row, so the last row added is the one showEvents measures by.
    rowHeight = row->height();
    rowWidth = row->width();
    ui->vl_Events->addWidget(row, 1);
}

void modalEventsList::AdjustPosition()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Uses the dialog's current size, so it has to follow the resize: a 400 x 300 dialog in a 1920
    // x 1040 area goes to 1500, 690.
    move(area.width() - width() - 20, area.height() - height() - 50);
}

void modalEventsList::openEventClicked(const QString& bookName, int recid)
{
    if (mainWindow)
        mainWindow->OpenEventRecord(bookName, recid);
}

void modalEventsList::disableEventClicked(const QString& bookName, int recid, int fieldSeq)
{
    if (mainWindow)
        mainWindow->DisableEvent(bookName, recid, fieldSeq);
}
