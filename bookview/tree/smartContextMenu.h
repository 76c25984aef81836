#pragma once

#include <QMenu>

class QAction;

// The record tree's context menu. Holding Shift while it or the tree has
// the keyboard turns Delete into a delete without question.
class smartContextMenu : public QMenu
{
public:
    explicit smartContextMenu(QWidget* parent = nullptr);

    void SetActionDel(QAction* action) { actionDel = action; }
    void SetShift(bool shift);
    bool shiftHeld() const { return shiftFlag; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool shiftFlag = false;
    QAction* actionDel = nullptr;
};
