/*
 * Shares a table's height out among its rows and sizes the icons to match, so that the rows fit
 * without scrolling where the limits allow. The fit runs once at construction, then after rows are
 * inserted or removed and whenever the table is resized.
 */
#include "core/IconRowsFitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

IconRowsFitter::IconRowsFitter(QTableWidget* table, int fullRow, int leastRow, int iconMargin)
    : QObject(table)
    , table(table)
    , fullRow(fullRow)
    , leastRow(leastRow)
    , iconMargin(iconMargin)
{
    table->installEventFilter(this);
    connect(table->model(), &QAbstractItemModel::rowsInserted, this, &IconRowsFitter::fit);
    connect(table->model(), &QAbstractItemModel::rowsRemoved, this, &IconRowsFitter::fit);
    fit();
}

void IconRowsFitter::fit()
{
    if (!table)
        return;
    const int rows = table->rowCount();
    // An empty table has nothing to fit, and the division below needs a row count above zero.
    if (rows == 0)
        return;
    // The table's own height, less its frame: the viewport shrinks when the
    // horizontal bar shows, and that bar stays off.
    const int room = table->height() - 2 * table->frameWidth();
    QHeaderView* header = table->verticalHeader();
    // With room 300, limits 20 and 40: 10 rows get 30 each, 5 get 40, and 30 get 20, which
    // overflows and brings the scroll bar.
    const int row = qBound(qMax(leastRow, header->minimumSectionSize()), room / rows, fullRow);
    if (header->defaultSectionSize() != row)
        header->setDefaultSectionSize(row);
    for (int i = 0; i < rows; ++i)
        if (header->sectionSize(i) != row)
            header->resizeSection(i, row);
    const int icon = qMax(1, row - iconMargin);
    if (table->iconSize() != QSize(icon, icon))
        table->setIconSize(QSize(icon, icon));
    table->setVerticalScrollBarPolicy(row * rows > room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool IconRowsFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table && event->type() == QEvent::Resize)
        fit();
    // The event is only observed; the table still handles its own resize.
    return false;
}
