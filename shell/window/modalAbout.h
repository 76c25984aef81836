#pragma once

#include <QDialog>

class MainWindow;
namespace Ui {
class modalAbout;
}

// The About box: name, version and build date, the notice, the copyright
// line and a link to the maker's site.
class modalAbout : public QDialog
{
    Q_OBJECT
public:
    explicit modalAbout(MainWindow* window);
    ~modalAbout() override;

    // The day the program was built, as the box shows it.
    static QDate BuildDate();

private:
    void translateUi();
    QString getSite() const;

    Ui::modalAbout* ui;
    MainWindow* mainWindow;
};
