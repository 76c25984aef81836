/*
 * Breaks the items into lines and places them with one routine, place(), which heightForWidth runs
 * as a mere measurement and setGeometry runs to move the items. Since both take the same path, the
 * height promised for a width matches the lines later laid out in it. The layout owns its items
 * until takeAt hands one out. The functions given to setShareWidth are called in both runs, so
 * their answer should change only together with an invalidate().
 */
#include "widgets/layout/WrapLayout.h"

#include <QWidget>

#include <vector>

WrapLayout::WrapLayout(QWidget* parent)
    : QLayout(parent)
{
}

WrapLayout::~WrapLayout()
{
    // takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem* item)
{
    items.append(item);
    invalidate();
}

int WrapLayout::count() const
{
    return items.size();
}

QLayoutItem* WrapLayout::itemAt(int index) const
{
    // An index out of range gives null, which is how callers stepping through a QLayout find its
    // end.
    return items.value(index);
}

QLayoutItem* WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= items.size())
        return nullptr;
    QLayoutItem* item = items.takeAt(index);
    // The entry is keyed by the bare pointer, so it must go with the item; a later widget at the
    // same address would otherwise inherit the function.
    if (item->widget())
        shareWidths.remove(item->widget());
    invalidate();
    return item;
}

void WrapLayout::setShareWidth(QWidget* widget, std::function<int()> width)
{
    shareWidths.insert(widget, std::move(width));
    invalidate();
}

int WrapLayout::shareWidth(QLayoutItem* item) const
{
    // The item's minimum is the floor: with a minimum of 80, a function that answers 50 still
    // yields 80.
    const int least = item->minimumSize().width();
    if (shareWidths.isEmpty() || !item->widget())
        return least;
    const auto found = shareWidths.constFind(item->widget());
    return found == shareWidths.cend() ? least : qMax(least, (*found)());
}

Qt::Orientations WrapLayout::expandingDirections() const
{
    Qt::Orientations directions;
    for (const QLayoutItem* item : items)
        directions |= item->expandingDirections();
    // Vertical expansion is masked out, as the height follows from the width alone.
    return directions & Qt::Horizontal;
}

int WrapLayout::heightForWidth(int width) const
{
    // The rect may have no height, because place() reads only its position and width.
    return place(QRect(0, 0, width, 0), false);
}

// As wide as the widest item, each item on a line of its own.
QSize WrapLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Every item on one line at its size hint.
QSize WrapLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = qMax(height, hint.height());
        ++shown;
    }
    // Gaps count only between items that show: three of them take two gaps. A negative spacing
    // counts as 0, as in place().
    if (shown > 1)
        width += (shown - 1) * qMax(0, spacing());
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Fills lines greedily: each line is closed before its widths are handed out, so growth never
// pushes an item to the next line.
int WrapLayout::place(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = qMax(0, spacing());
    const int room = qMax(1, area.width());

    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items)
        if (!item->isEmpty())
            shown.push_back(item);

    int y = area.top();
    size_t first = 0;
    while (first < shown.size()) {
        // The items of this line: at least one, then as many as fit at the
        // widths they ask beside others.
        size_t end = first + 1;
        // The first item is taken at its minimum, not its share width, so a line can never stay
        // empty. Its width is cut to the room while `used` keeps the full minimum: with a minimum
        // of 120 in a room of 100 it gets 100, nothing joins it, and `left` becomes -20, which
        // skips both growth steps.
        std::vector<int> widths {qMin(shown[first]->minimumSize().width(), room)};
        int used = shown[first]->minimumSize().width();
        while (end < shown.size()) {
            const int asked = shareWidth(shown[end]);
            if (used + gap + asked > room)
                break;
            used += gap + asked;
            widths.push_back(asked);
            ++end;
        }
        int left = room - used;
        // First towards the size hints, then the expanding items share.
        for (size_t i = first; i < end && left > 0; ++i) {
            // Earlier items are served first. With a room of 300, a gap of 10, minimums of 50 and
            // 60 and hints of 100 and 150, `left` starts at 180, the items grow by 50 and 90, and
            // 40 remain to be shared.
            const int grow = qMin(left, qMax(0, shown[i]->sizeHint().width() - widths[i - first]));
            widths[i - first] += grow;
            left -= grow;
        }
        std::vector<size_t> expanding;
        for (size_t i = first; i < end; ++i)
            if (shown[i]->expandingDirections() & Qt::Horizontal)
                expanding.push_back(i);
        for (size_t n = 0; n < expanding.size() && left > 0; ++n) {
            const size_t i = expanding[n];
            // Dividing by the items still to come passes on what rounding or a maximum width left
            // over: 10 pixels among three items go out as 3, 3 and 4.
            const int share = left / int(expanding.size() - n);
            const int grow = qMin(share, qMax(0, shown[i]->maximumSize().width() - widths[i - first]));
            widths[i - first] += grow;
            left -= grow;
        }
        int height = 0;
        std::vector<int> heights;
        for (size_t i = first; i < end; ++i) {
            QLayoutItem* item = shown[i];
            const int w = widths[i - first];
            int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
            h = qBound(item->minimumSize().height(), h, item->maximumSize().height());
            heights.push_back(h);
            height = qMax(height, h);
        }
        if (apply) {
            int x = area.left();
            for (size_t i = first; i < end; ++i) {
                const int w = widths[i - first];
                QLayoutItem* item = shown[i];
                // An item that can be as tall as the line takes its height.
                const int h = qMin(height, qMax(heights[i - first], item->maximumSize().height()));
                item->setGeometry(QRect(x, y + (height - h) / 2, w, h));
                x += w + gap;
            }
        }
        y += height + gap;
        first = end;
    }
    // The loop adds a gap after the last line too, which is taken off here: lines of 30 and 20
    // with a gap of 5 move y by 60 and use 55.
    const int used = shown.empty() ? 0 : y - gap - area.top();
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}
