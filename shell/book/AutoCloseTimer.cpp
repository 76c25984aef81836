/*
 * Two timers take turns: the period timer runs out once per start, and if a modal loop is then
 * running, the hold timer polls until it has ended and start() begins a whole new period. Both
 * stop without a signal once the page remembered by start() is no longer shown.
 */
#include "shell/book/AutoCloseTimer.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

namespace {
int g_minuteMs = 60000;
// How often a held period looks whether the loop has ended.
const int HoldPollMs = 200;
} // namespace

AutoCloseTimer::AutoCloseTimer(
    std::function<QObject*()> shownPage, std::function<int()> minutes, QObject* parent)
    : QObject(parent)
    , m_shownPage(std::move(shownPage))
    , m_minutes(std::move(minutes))
    , m_period(new QTimer(this))
    , m_hold(new QTimer(this))
{
    m_period->setObjectName(QStringLiteral("autoCloseTimer"));
    connect(m_period, &QTimer::timeout, this, &AutoCloseTimer::periodEnded);
    m_hold->setInterval(HoldPollMs);
    connect(m_hold, &QTimer::timeout, this, &AutoCloseTimer::holdCheck);
}

void AutoCloseTimer::SetMinuteMs(int ms)
{
    g_minuteMs = ms > 0 ? ms : 60000;
}

bool AutoCloseTimer::modalLoopRunning()
{
    // Level 1 is the application's own event loop; a deeper one also reveals loops without a modal
    // or popup widget.
    return QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || QThread::currentThread()->loopLevel() > 1;
}

void AutoCloseTimer::start()
{
    m_hold->stop();
    m_page = m_shownPage();
    m_period->start(qMax(1, m_minutes()) * g_minuteMs);
}

void AutoCloseTimer::stop()
{
    m_hold->stop();
    m_period->stop();
    m_page = nullptr;
}

bool AutoCloseTimer::isActive() const
{
    return m_period->isActive();
}

int AutoCloseTimer::interval() const
{
    return m_period->interval();
}

bool AutoCloseTimer::isHeld() const
{
    return m_hold->isActive();
}

bool AutoCloseTimer::startedPageShown() const
{
    QObject* shown = m_shownPage();
    // A destroyed page turns m_page null, so the null test keeps "no page" from matching it.
    return shown && shown == m_page;
}

void AutoCloseTimer::periodEnded()
{
    // The timer repeats by default; stopping it makes each period end once.
    m_period->stop();
    if (!startedPageShown())
        return;
    if (modalLoopRunning()) {
        m_hold->start();
        return;
    }
    // Cleared before the signal, so that a slot calling start() keeps its new page.
    m_page = nullptr;
    emit expired();
}

void AutoCloseTimer::holdCheck()
{
    if (!startedPageShown()) {
        m_hold->stop();
        return;
    }
    if (!modalLoopRunning())
        start();
}
