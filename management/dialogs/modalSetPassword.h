#pragma once

#include <QDialog>
#include <QString>

class PasswordHost;
class panelProgress;
namespace Ui {
class modalSetPassword;
}

// Sets, changes or removes the password of a book through the main window's
// password operation. It deletes itself when it closes.
class modalSetPassword : public QDialog
{
    Q_OBJECT
public:
    modalSetPassword(
        PasswordHost* window, const QString& bookName, const QString& currentPassword, QWidget* parent);
    ~modalSetPassword() override;

private slots:
    void passwordConfirmEdited();
    void showPassChanged();
    void btnSetClicked();

private:
    void showProgress();
    void hideProgress();

    Ui::modalSetPassword* ui;
    panelProgress* progress;
    PasswordHost* mainWindow;
    QString bookName;
    QString currentPassword;
};
