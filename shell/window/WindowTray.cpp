/*
 * Puts a tray icon with a small menu beside the window and moves the window between screen and
 * tray. A double click on the icon toggles the window, the menu's Open shows it, and Exit only
 * emits quitRequested, leaving the quitting to whoever listens. Before create there is no icon,
 * and setAlert and showMessage do nothing.
 */
#include "shell/window/WindowTray.h"

#include "core/text/Translator.h"
#include "shell/window/Const.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {
// Negative means not forced, so Available asks the system; one value serves the whole process.
int g_trayAvailability = -1;
}

WindowTray::WindowTray(QWidget* window)
    : QObject(window)
    , window(window)
{
}

void WindowTray::SetAvailability(int available)
{
    g_trayAvailability = available;
}

bool WindowTray::Available()
{
    if (g_trayAvailability >= 0)
        return g_trayAvailability > 0;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void WindowTray::create()
{
    // Menu and actions belong to the window, as its other actions do.
    auto* open = new QAction(Translator::T(QStringLiteral("Open")), window);
    open->setObjectName(QStringLiteral("action_Open"));
    connect(open, &QAction::triggered, this, &WindowTray::showWindow);
    auto* exit = new QAction(Translator::T(QStringLiteral("Exit")), window);
    exit->setObjectName(QStringLiteral("action_Exit"));
    connect(exit, &QAction::triggered, this, &WindowTray::quitRequested);

    trayMenu = new QMenu(window);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    trayMenu->addAction(open);
    trayMenu->addSeparator();
    trayMenu->addAction(exit);

    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/img/img/kbook_tray.png")), window);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setToolTip(Const::AppName());
    connect(trayIcon, &QSystemTrayIcon::activated, this, &WindowTray::activated);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setVisible(true);
}

void WindowTray::activated(QSystemTrayIcon::ActivationReason reason)
{
    // Other activations are ignored here; the icon opens its context menu by itself.
    if (reason == QSystemTrayIcon::DoubleClick)
        toggleWindow();
}

void WindowTray::toggleWindow()
{
    // A minimised window does not count as hidden for Qt, so both are checked.
    if (!window->isHidden() && !window->isMinimized())
        window->hide();
    else
        showWindow();
}

void WindowTray::showWindow()
{
    // Drops the minimised flag but keeps the rest: saved as maximised and minimised, the window
    // comes back maximised and active.
    window->setWindowState((savedWindowState & ~(Qt::WindowMinimized | Qt::WindowActive)) | Qt::WindowActive);
    window->show();
    window->activateWindow();
}

void WindowTray::hideWindow()
{
    window->hide();
    // Must be read before the next line, which clears every flag but minimised; otherwise a
    // maximised window would lose that state.
    savedWindowState = window->windowState();
    window->setWindowState(window->windowState() & Qt::WindowMinimized);
}

void WindowTray::setAlert(bool alert)
{
    if (trayIcon)
        trayIcon->setIcon(QIcon(alert ? QStringLiteral(":/img/img/kbook_tray_red.png")
                                      : QStringLiteral(":/img/img/kbook_tray.png")));
}

void WindowTray::showMessage(const QString& text)
{
    if (trayIcon)
        trayIcon->showMessage(Const::AppName(), text, QSystemTrayIcon::Information, 3000);
}
