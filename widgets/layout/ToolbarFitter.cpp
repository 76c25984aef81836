/*
 * Chooses how a row of tool buttons is drawn by trying looks from the widest to the narrowest and
 * measuring the row after each. setRow and setLook supply the buttons and the wanted look, and fit
 * applies the first look that the width allows. After follow, width changes of the holder and
 * buttons being shown or hidden repeat the fit with the last wish and reserve.
 */
#include "widgets/layout/ToolbarFitter.h"

#include "core/app/usefulFunctions.h"
#include "widgets/style/WidgetStyler.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

ToolbarFitter::ToolbarFitter(usefulFunctions* useful, QObject* parent)
    : QObject(parent)
    , useful(useful)
{
}

void ToolbarFitter::setRow(QLayout* layout, const QList<QToolButton*>& list, int frameWidth)
{
    row = layout;
    for (QToolButton* b : qAsConst(buttons))
        if (b)
            b->removeEventFilter(this);
    // The old buttons lose the filter first, so a button dropped from the row no longer sets off a
    // refit.
    buttons.clear();
    // A button shown or hidden changes the width the row needs.
    for (QToolButton* b : list) {
        buttons << b;
        b->installEventFilter(this);
    }
    frame = frameWidth;
}

void ToolbarFitter::setLook(Qt::ToolButtonStyle wanted, QSize size)
{
    style = wanted;
    iconSize = size;
}

void ToolbarFitter::follow(QWidget* widget)
{
    if (holder)
        holder->removeEventFilter(this);
    holder = widget;
    if (holder)
        holder->installEventFilter(this);
}

// The buttons' minimum widths grow from their measured widths: each is
// measured afresh, so that repeated fits do not widen them again and again.
void ToolbarFitter::apply(Qt::ToolButtonStyle look, bool widen)
{
    QList<QToolButton*> list;
    for (QToolButton* b : qAsConst(buttons))
        if (b) {
            b->setMinimumWidth(0);
            list << b;
        }
    WidgetStyler::AdjustButtons(look, iconSize, list);
    // Without widening, the minimum widths go back to zero, so neededWidth counts the size hints
    // alone.
    if (!widen)
        for (QToolButton* b : qAsConst(list))
            b->setMinimumWidth(0);
}

int ToolbarFitter::neededWidth() const
{
    if (!row)
        return 0;
    // A toolbar hides the buttons it has no room for: those still need
    // theirs. Elsewhere a hidden button takes no room.
    const bool countHidden = qobject_cast<const QToolBar*>(row->parentWidget()) != nullptr;
    const QMargins margins = row->contentsMargins();
    // An unset spacing is negative and counts as zero. Spacing is counted once for each entry,
    // hidden ones included.
    int needed = margins.left() + margins.right() + frame + qMax(0, row->spacing()) * int(buttons.size());
    for (const QToolButton* b : buttons)
        if (b && (countHidden || !b->isHidden()))
            needed += qMax(b->minimumWidth(), b->sizeHint().width());
    return needed;
}

ToolbarFitter::Fit ToolbarFitter::fit(int width, int wish, int reserve)
{
    // Kept even when the fit ends early below, because refit passes them in again.
    lastWish = wish;
    lastReserve = reserve;
    if (!useful || !row)
        return lastFit;
    apply(style, true);
    // With a wish of 120 and a reserve of 80, widened buttons needing 500 want 620. At a width of
    // 600 they fail, while plain ones needing 420 pass with 500.
    if (neededWidth() + qMax(wish, reserve) <= width)
        return lastFit = Widened;
    apply(style, false);
    // When the wanted look is icons only, nothing narrower is left to try, so Plain is the result
    // even if the row is too wide.
    if (neededWidth() + reserve <= width || style == Qt::ToolButtonIconOnly)
        return lastFit = Plain;
    apply(Qt::ToolButtonIconOnly, false);
    return lastFit = IconsOnly;
}

void ToolbarFitter::refit()
{
    if (!holder)
        return;
    int width = holder->contentsRect().width();
    if (const QLayout* layout = holder->layout()) {
        const QMargins margins = layout->contentsMargins();
        width -= margins.left() + margins.right();
    }
    fit(width, lastWish, lastReserve);
}

bool ToolbarFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == holder && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // A change of height alone cannot alter the fit, so it is passed over.
        if (resize->oldSize().width() != resize->size().width())
            refit();
    } else if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        && watched != holder) {
        refit();
    }
    return false;
}
