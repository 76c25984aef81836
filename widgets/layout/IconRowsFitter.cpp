#include "widgets/layout/IconRowsFitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {
// Draws a row's icon alone, centred: the rows keep their texts (for drags
// and tool tips), which a narrow column would show as a sliver.
class IconOnlyDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text.clear();
        option->features &= ~QStyleOptionViewItem::HasDisplay;
        option->decorationAlignment = Qt::AlignCenter;
        // Centred in the part of the cell in sight.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option->widget))
            option->rect.setRight(qMin(option->rect.right(), view->viewport()->rect().right()));
    }
};
} // namespace

IconRowsFitter::IconRowsFitter(QTableWidget* table, int fullRow, int leastRow, int iconMargin)
    : QObject(table)
    , table(table)
    , fullRow(fullRow)
    , leastRow(leastRow)
    , iconMargin(iconMargin)
{
    table->setItemDelegate(new IconOnlyDelegate(table));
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
    if (rows == 0)
        return;
    // The table's own height, less its frame: the viewport shrinks when the
    // horizontal bar shows, and that bar stays off.
    const int room = table->height() - 2 * table->frameWidth();
    QHeaderView* header = table->verticalHeader();
    const int row = qBound(qMax(leastRow, header->minimumSectionSize()), room / rows, fullRow);
    if (header->defaultSectionSize() != row)
        header->setDefaultSectionSize(row);
    for (int i = 0; i < rows; ++i)
        if (header->sectionSize(i) != row)
            header->resizeSection(i, row);
    const bool scrolls = row * rows > room;
    // The icons fit the view's width as well, beside the scroll bar when
    // the rows need one.
    int across = table->width() - 2 * table->frameWidth();
    if (scrolls)
        across -= table->verticalScrollBar()->sizeHint().width();
    const int icon = qMax(1, qMin(row, across) - iconMargin);
    if (table->iconSize() != QSize(icon, icon))
        table->setIconSize(QSize(icon, icon));
    table->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool IconRowsFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table && event->type() == QEvent::Resize)
        fit();
    return false;
}
