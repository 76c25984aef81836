/*
 * Offers two buttons and reports the choice by a signal, NewBook or NewConnection; creating
 * anything is up to the receiver. Both choices end with result 1, which is QDialog::Accepted, and
 * Cancel rejects. The window supplies the parent widget and must not be null.
 */
#include "management/dialogs/modalNewBookConn.h"

#include "core/app/AppHost.h"
#include "core/text/Translator.h"
#include "ui_modalNewBookConn.h"
#include "widgets/style/WidgetStyler.h"

modalNewBookConn::modalNewBookConn(AppHost* window)
    : QDialog(window->HostWindow())
    , ui(new Ui::modalNewBookConn)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translator::T(windowTitle()));
    for (QLabel* label : {ui->label_Project_Header, ui->label_Book_Description, ui->label_Conn_Header,
             ui->label_Conn_Description})
        label->setText(Translator::T(label->text()));
    ui->ctrl_Cancel->setText(Translator::T(ui->ctrl_Cancel->text()));
    // The icon-only buttons speak by their headers.
    ui->btnProject->setAccessibleName(ui->label_Project_Header->text());
    // Both accessible names are taken before the headers are wrapped in bold tags; afterwards a
    // screen reader would be given the markup too.
    ui->btnConnection->setAccessibleName(ui->label_Conn_Header->text());
    // The headers are rich text; the texts come from our own tables.
    ui->label_Project_Header->setText(QStringLiteral("<b>%1</b>").arg(ui->label_Project_Header->text()));
    ui->label_Conn_Header->setText(QStringLiteral("<b>%1</b>").arg(ui->label_Conn_Header->text()));
    WidgetStyler::ForHost(window).ApplyStylesheet(ui->vl_Main);
    adjustSize();
    connect(ui->btnProject, &QPushButton::clicked, this, &modalNewBookConn::btnBookClicked);
    connect(ui->btnConnection, &QPushButton::clicked, this, &modalNewBookConn::btnConnectionClicked);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

modalNewBookConn::~modalNewBookConn()
{
    delete ui;
}

void modalNewBookConn::btnBookClicked()
{
    // Directly connected slots run here, before this dialog is closed. done then hides it, so the
    // following close finds it invisible and does not turn the result into a rejection.
    emit NewBook();
    done(1);
    close();
}

void modalNewBookConn::btnConnectionClicked()
{
    emit NewConnection();
    done(1);
    close();
}
