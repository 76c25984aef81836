#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "core/book/Enums.h"

class QMainWindow;
class QMenu;
class QWidget;
class QToolBar;
class QToolButton;
class Settings;
class TitleLabel;
class ToolbarFitter;

// The main window's toolbar: Control, Events, the book's title, Network and
// the Tools menu, in the look of the settings, every button kept in the bar
// at the window's width.
class WindowToolbar : public QObject
{
    Q_OBJECT
public:
    WindowToolbar(QMainWindow* window, const Settings& settings);

    // Builds the bar anew; the old bar and its buttons go.
    void build();
    // Fits the bar to the window's width and its height to the buttons.
    void fit();
    // The network button for that kind of work: hidden for a book of this
    // computer, disabled for none.
    void showWork(Enums::WorkType work);
    // The work information pop-up, right-aligned under the network button.
    void showWorkInfo(const QList<QPair<QString, QString>>& rows);

    QToolBar* bar() const { return mainToolBar; }
    QToolButton* control() const { return btnControl; }
    QToolButton* events() const { return btnEvents; }
    QToolButton* work() const { return btnWork; }
    QToolButton* tools() const { return btnSettings; }
    TitleLabel* title() const { return titleLabel; }

signals:
    void controlClicked(bool checked);
    void eventsClicked(bool checked);
    void workClicked();
    void settingsChosen();
    void helpChosen();
    void aboutChosen();
    void exitChosen();

private:
    QMenu* toolsMenu(QWidget* button);
    QList<QToolButton*> buttons() const;
    void adjustButtons();

    QMainWindow* window;
    const Settings& settings;
    QToolBar* mainToolBar = nullptr;
    QToolButton* btnControl = nullptr;
    QToolButton* btnEvents = nullptr;
    QToolButton* btnWork = nullptr;
    QToolButton* btnSettings = nullptr;
    TitleLabel* titleLabel = nullptr;
    ToolbarFitter* toolbarFitter = nullptr;
};
