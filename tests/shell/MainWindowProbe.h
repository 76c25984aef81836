#pragma once

#include "shell/reminders/ActiveReminders.h"
#include "shell/window/MainWindow.h"

// The state the main window keeps to itself, for the tests to read and set.
struct MainWindowProbe
{
    static formBook* bookPage(MainWindow& w) { return w.bookPage; }
    static sdiBooks* controlPage(MainWindow& w) { return w.controlPage; }
    static sdiPromo* newsPanel(MainWindow& w) { return w.newsPanel; }
    static PopUp* popUp(MainWindow& w) { return w.popUp; }
    static WindowToolbar* toolbar(MainWindow& w) { return w.toolbar; }
    static WindowTray* tray(MainWindow& w) { return w.tray; }
    static ProgressOverlay& progress(MainWindow& w) { return w.progress; }
    static BookSession* session(MainWindow& w) { return w.session; }
    static RemoteBookLink* remoteLink(MainWindow& w) { return w.remoteLink; }
    static ActiveReminders* reminders(MainWindow& w) { return w.reminders; }
    static const QMultiHash<QString, bookEvent>& activeEvents(MainWindow& w) { return w.reminders->events(); }
    static modalEventsList* eventsDialog(MainWindow& w) { return w.reminders->list(); }
    static Settings& globalSettings(MainWindow& w) { return w.globalSettings; }
    static QString& booksPath(MainWindow& w) { return w.booksPath; }
    static QString& lastPath(MainWindow& w) { return w.lastPath; }
    static int bookCount(MainWindow& w) { return w.bookCount; }
    static const RecordTemplateCatalogue& templates(MainWindow& w) { return w.templates; }
};
