#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class modalPassword;
}

// Asks for the password of a protected book. Wrong passwords are not
// reported here: the caller shows the prompt again.
class modalPassword : public QDialog
{
    Q_OBJECT
public:
    modalPassword(QWidget* parent, bool showNote);
    ~modalPassword() override;

    // The password exactly as typed.
    QString GetValue() const;

private slots:
    void btnOkClicked();
    void btnCancelClicked();

private:
    Ui::modalPassword* ui;
};
