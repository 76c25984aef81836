/*
 * Static accessors that take a MainWindow and hand back its inner parts, so a test holds no probe
 * object. Settings, paths and the progress overlay come back as mutable references, so a write
 * changes the window itself; pointers and the book count are copies.
 */
#pragma once

#include "shell/reminders/ActiveReminders.h"
#include "shell/window/MainWindow.h"

// The frame's parts the main window keeps to itself, for the tests to read
// and set; the open book's are the book's own (`book(w)->page()`).
struct MainWindowProbe
{
    static OpenedBook* book(MainWindow& w) { return w.book; }
    static sdiBooks* controlPage(MainWindow& w) { return w.controlPage; }
    static sdiPromo* newsPanel(MainWindow& w) { return w.newsPanel; }
    // Reached through hints, which must already exist.
    static PopUp* popUp(MainWindow& w) { return w.hints->popUp(); }
    static WindowToolbar* toolbar(MainWindow& w) { return w.toolbar; }
    static WindowTray* tray(MainWindow& w) { return w.tray; }
    static ProgressOverlay& progress(MainWindow& w) { return w.progress; }
    static ActiveReminders* reminders(MainWindow& w) { return w.reminders; }
    // A reference to the live hash, not a snapshot: it is valid only as long as the reminders
    // object.
    static const QMultiHash<QString, bookEvent>& activeEvents(MainWindow& w) { return w.reminders->events(); }
    static modalEventsList* eventsDialog(MainWindow& w) { return w.reminders->list(); }
    static Settings& globalSettings(MainWindow& w) { return w.globalSettings; }
    static QString& booksPath(MainWindow& w) { return w.booksPath; }
    static QString& lastPath(MainWindow& w) { return w.lastPath; }
    static int bookCount(MainWindow& w) { return w.bookCount; }
    static const RecordTemplateCatalogue& templates(MainWindow& w) { return w.templates; }
};
