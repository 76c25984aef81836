#pragma once

#include <QWidget>

class MainWindow;
class QTextBrowser;

// The news panel shown in the page area while no book page is shown. For
// now it shows the page built into the program.
class sdiPromo : public QWidget
{
    Q_OBJECT
public:
    explicit sdiPromo(MainWindow* window);

private:
    MainWindow* mainWindow;
    QTextBrowser* htmlDetail;
};
