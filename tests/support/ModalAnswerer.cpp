/*
 * Polls every 20 ms for the active modal widget, which works while a dialog's exec() blocks the
 * test because its nested event loop still fires timers. A poll records the widget's texts, lets
 * the handler act and then closes what is still open.
 */
#include "tests/support/ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

ModalAnswerer::ModalAnswerer(QDialogButtonBox::StandardButton answer, QObject* parent)
    : QObject(parent)
    , m_answer(answer)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::poll()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == m_last || (m_ready && !m_ready(w)))
        return;
    QPointer<QWidget> guard(w);
    // Set before the handler runs: if the handler spins an event loop, the next poll sees the same
    // widget and leaves it alone.
    m_last = w;
    if (auto* box = qobject_cast<QMessageBox*>(w))
        m_texts << box->text();
    else
        m_texts << w->windowTitle();
    m_titles << w->windowTitle();
    if (m_handler)
        m_handler(w);
    // A handler that answered the box itself (a click, a key) leaves it closed.
    if (!guard || !w->isVisible()) {
        m_last = nullptr;
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        QAbstractButton* b = m_answer != QDialogButtonBox::NoButton
            ? box->button(static_cast<QMessageBox::StandardButton>(m_answer))
            : nullptr;
        if (b)
            b->click();
        else if (box->escapeButton())
            box->escapeButton()->click();
        else
            box->reject();
        // A click may leave the box open or delete it, hence the guard before closing it for good.
        if (guard)
            box->done(0);
    } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
        if (m_answer == QDialogButtonBox::Ok || m_answer == QDialogButtonBox::Yes)
            dlg->accept();
        else
            dlg->reject();
    } else {
        w->close();
    }
    m_last = nullptr;
}
