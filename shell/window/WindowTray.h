#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

// The window's tray icon and its menu, and the window state it comes back
// in when it is shown from the tray.
class WindowTray : public QObject
{
    Q_OBJECT
public:
    explicit WindowTray(QWidget* window);

    // -1 asks the desktop, 0 or 1 forces the answer (desktops without a
    // tray, and tests).
    static void SetAvailability(int available);
    static bool Available();

    // Builds the menu ("Open", "Exit") and shows the icon.
    void create();
    QSystemTrayIcon* icon() const { return trayIcon; }
    QMenu* menu() const { return trayMenu; }

    // Double click: hides a shown window, shows a hidden or minimised one.
    void toggleWindow();
    // Shows and activates the window in the state it had when it went to
    // the tray.
    void showWindow();
    // The window goes to the tray; its state is kept for showWindow.
    void hideWindow();
    // The red icon while reminders are active.
    void setAlert(bool alert);
    void showMessage(const QString& text);

signals:
    void quitRequested();

private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    QWidget* window;
    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    Qt::WindowStates savedWindowState = Qt::WindowNoState;
};
