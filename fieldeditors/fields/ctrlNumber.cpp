/*
 * Shows a number value in a line edit that accepts only digits, points and commas, and hands the
 * trimmed text back for storing.
 */
#include "fieldeditors/fields/ctrlNumber.h"

#include "ui_ctrlNumber.h"
#include "widgets/style/SharedIcons.h"

#include <QProcess>
#include <QRegExpValidator>

ctrlNumber::ctrlNumber(QWidget* parent, const QString& value)
    : QWidget(parent)
    , ui(new Ui::ctrlNumber)
{
    ui->setupUi(this);
    SharedIcons::Apply(this);
    ui->editNumber->setText(value);
    ui->btn_Calc->hide();
    ui->editNumber->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[\\d.,]*")), ui->editNumber));
    // The line edit must take its hinted size first: the button below copies its height.
    ui->editNumber->adjustSize();
    ui->btn_Calc->setFixedHeight(ui->editNumber->height());
    ui->btn_Calc->setFixedWidth(51);
    connect(ui->btn_Calc, &QPushButton::clicked, this, &ctrlNumber::btnCalcClicked);
}

ctrlNumber::~ctrlNumber()
{
    delete ui;
}

QString ctrlNumber::GetValueForDb() const
{
    return ui->editNumber->text().trimmed();
}

void ctrlNumber::btnCalcClicked()
{
    QProcess::startDetached(QStringLiteral("calc.exe"), {});
}
