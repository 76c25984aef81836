/*
 * Prompts for a password and leaves checking it to the caller. The dialog does not delete itself
 * on close, so the caller can read GetValue after it has ended, and must look at the result first,
 * as the text is still there after Cancel.
 */
#include "management/dialogs/modalPassword.h"

#include "core/text/Translator.h"
#include "ui_modalPassword.h"
#include "widgets/style/WidgetStyler.h"

#include <QTimer>

modalPassword::modalPassword(QWidget* parent, bool showNote)
    : QDialog(parent)
    , ui(new Ui::modalPassword)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    WidgetStyler::ForWidget(this).ApplyStylesheet(ui->vl_Main);

    setWindowTitle(Translator::T(windowTitle()));
    ui->tabWidget->setTabText(0, Translator::T(ui->tabWidget->tabText(0)));
    for (QLabel* label : {ui->label_Password, ui->labelChangePass})
        label->setText(Translator::T(label->text()));
    for (QPushButton* button : {ui->ctrl_Ok, ui->ctrl_Cancel})
        button->setText(Translator::T(button->text()));

    ui->labelChangePass->setVisible(showNote);
    // Resized after the note is shown or hidden, so a hidden note takes no room.
    adjustSize();
    // The field is the timer's context object: if it is destroyed within the 100 ms, the lambda
    // does not run.
    QTimer::singleShot(100, ui->editPassword, [this] { ui->editPassword->setFocus(); });

    connect(ui->ctrl_Ok, &QPushButton::clicked, this, &modalPassword::btnOkClicked);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &modalPassword::btnCancelClicked);
}

modalPassword::~modalPassword()
{
    delete ui;
}

QString modalPassword::GetValue() const
{
    return ui->editPassword->text();
}

void modalPassword::btnOkClicked()
{
    setResult(QDialog::Accepted);
    accept();
}

void modalPassword::btnCancelClicked()
{
    setResult(QDialog::Rejected);
    reject();
}
