/*
 * Tracks Shift through key presses and releases, keeping the flag and the Delete entry's label in
 * step.
 */
#include "bookview/tree/smartContextMenu.h"

#include "core/text/Translator.h"

#include <QAction>
#include <QKeyEvent>

smartContextMenu::smartContextMenu(QWidget* parent)
    : QMenu(parent)
{
}

void smartContextMenu::SetShift(bool shift)
{
    // Null until SetActionDel is called; the flag is still recorded then.
    if (actionDel)
        actionDel->setText(
            Translator::T(QStringLiteral("Delete")) + (shift ? QString() : QStringLiteral(" ?")));
    shiftFlag = shift;
}

void smartContextMenu::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        SetShift(true);
    // Shift is passed on too; without this call the menu loses its arrow, Enter and Escape keys.
    QMenu::keyPressEvent(event);
}

void smartContextMenu::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        SetShift(false);
    QWidget::keyReleaseEvent(event);
}
