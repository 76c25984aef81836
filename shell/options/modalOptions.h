#pragma once

#include "core/app/Settings.h"
#include "widgets/dialogs/sizeSavingDialog.h"

class MainWindow;
namespace Ui {
class modalOptions;
}

// The options dialog: language, theme, font, button style, the book view's
// behaviours and the auto-close minutes. It edits a copy of the window's
// settings; Save writes them back and applies the look at once.
class modalOptions : public sizeSavingDialog
{
    Q_OBJECT
public:
    modalOptions(MainWindow* window, Settings* settings);
    ~modalOptions() override;

private slots:
    void languageChanged(int index);
    void themeChanged();
    void fontChanged(QString family);
    void fontSizeChanged(int size);
    void saveAndExit();

private:
    void translateUi();
    void loadSettings();
    void connectSignalsToSlots();
    void announceRestart();
    void fitContents();

    Ui::modalOptions* ui;
    MainWindow* mainWindow;
    Settings* mainSettings;
    Settings editedSettings;
};
