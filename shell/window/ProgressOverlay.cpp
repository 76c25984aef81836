/*
 * Covers a window with a progress panel while the caller keeps working in the same thread. show
 * pins the window's size and schedules the panel, setTitle and update run the event loop briefly
 * so that it can appear and repaint, and hide frees the size and starts the fade. createPanel has
 * to come first: without a panel, show and setTitle return at once.
 */
#include "shell/window/ProgressOverlay.h"

#include "widgets/dialogs/ProgressTimings.h"
#include "widgets/dialogs/panelProgress.h"

#include <QCoreApplication>
#include <QWidget>

namespace {
void letEventsThrough()
{
    // User input is held back, not dropped, so a click cannot start other work in the middle of
    // the caller's.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

ProgressOverlay::ProgressOverlay(QWidget* window)
    : window(window)
{
}

void ProgressOverlay::createPanel()
{
    progressPanel = new panelProgress(window);
    progressPanel->hide();
}

void ProgressOverlay::show(bool white, bool styleFlag, bool showCancel)
{
    if (!progressPanel)
        return;
    // The panel takes the window's size only once, below, and would not follow a resize.
    window->setMinimumSize(window->size());
    window->setMaximumSize(window->size());
    window->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progressPanel->SetStyle(white, styleFlag);
    progressPanel->ShowCancel(showCancel);
    progressPanel->SetLabelText(QString());
    progressPanel->resize(window->size());
    progressPanel->move(0, 0);
    // Work done within a glance never paints the panel; what keeps the
    // event loop longer lets it through with update or setTitle.
    const int glance = ProgressTimings::Get().glance;
    progressPanel->AppearAfter(glance);
    // Without a delay the panel gets its chance to paint now, before the caller's work blocks the
    // loop.
    if (glance <= 0)
        letEventsThrough();
}

void ProgressOverlay::setTitle(const QString& text)
{
    if (!progressPanel)
        return;
    progressPanel->SetLabelText(text);
    letEventsThrough();
}

void ProgressOverlay::hide()
{
    // Back to Qt's unlimited defaults, even when there is no panel.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (progressPanel)
        progressPanel->Fade();
}

void ProgressOverlay::update()
{
    letEventsThrough();
}

bool ProgressOverlay::isVisible() const
{
    return progressPanel && progressPanel->isAppearing();
}
