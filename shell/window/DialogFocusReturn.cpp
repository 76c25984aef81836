#include "shell/window/DialogFocusReturn.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

DialogFocusReturn::DialogFocusReturn(QWidget* mainWindow)
    : QObject(mainWindow)
    , m_main(mainWindow)
{
    qApp->installEventFilter(this);
}

DialogFocusReturn::~DialogFocusReturn()
{
    qApp->removeEventFilter(this);
}

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && !m_pending && qobject_cast<QDialog*>(watched)
        && static_cast<QWidget*>(watched)->isWindow()) {
        // After the hide is done and the dialog's own loop has returned.
        m_pending = true;
        QTimer::singleShot(0, this, &DialogFocusReturn::giveBack);
    }
    return false;
}

void DialogFocusReturn::giveBack()
{
    m_pending = false;
    // A window the user no longer sees (the closed pop-up of an input's
    // completer, which some window systems activate) does not hold the
    // keyboard.
    QWidget* active = QApplication::activeWindow();
    if (!m_main || (active && active->isVisible()) || QApplication::activePopupWidget())
        return;
    QWidget* target = QApplication::activeModalWidget();
    if (!target)
        target = m_main;
    if (!target->isVisible() || target->isMinimized())
        return;
    QPointer<QWidget> focus = target->focusWidget();
    if (focus && (!focus->isVisible() || !focus->isEnabled()))
        focus = nullptr;
    if (!focus) {
        for (QWidget* w = target->nextInFocusChain(); w && w != target; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()
                && w->window() == target) {
                focus = w;
                break;
            }
    }
    target->activateWindow();
    if (!focus)
        return;
    // The activation comes later (from the window system); the focus goes
    // to the widget chosen here as the window gets the keyboard back.
    auto* once = new QMetaObject::Connection;
    *once = connect(qApp, &QApplication::focusChanged, this, [focus, once](QWidget* old, QWidget* now) {
        QObject::disconnect(*once);
        delete once;
        if (!old && focus && now != focus && now && now->window() == focus->window())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    });
}
