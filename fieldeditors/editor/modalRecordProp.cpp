/*
 * Puts up a small dialog whose form texts are passed through Translator. Save emits SaveProp with
 * an empty hash and then accepts; Cancel only rejects.
 */
#include "fieldeditors/editor/modalRecordProp.h"

#include "core/text/Translator.h"
#include "ui_modalRecordProp.h"
#include "widgets/style/WidgetStyler.h"

modalRecordProp::modalRecordProp(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
    , ui(new Ui::modalRecordProp)
{
    // Closing the dialog also deletes it, so it has to be created with new, and its pointer must
    // not be used once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    setWindowTitle(Translator::T(windowTitle()));
    ui->tabWidget->setTabText(0, Translator::T(ui->tabWidget->tabText(0)));
    ui->labelSort->setText(Translator::T(ui->labelSort->text()));
    // A combo box speaks by its current text, empty here: it takes its caption.
    ui->labelSort->setBuddy(ui->boxSortType);
    ui->boxSortType->setAccessibleName(ui->labelSort->text());
    ui->ctrl_Save->setText(Translator::T(ui->ctrl_Save->text()));
    ui->ctrl_Cancel->setText(Translator::T(ui->ctrl_Cancel->text()));
    ui->ctrl_Save->setShortcut(QKeySequence::Save);
    connect(ui->ctrl_Save, &QPushButton::clicked, this, &modalRecordProp::saveClicked);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
    WidgetStyler::ForWidget(this).ApplyStylesheet(ui->vl_Main);
}

modalRecordProp::~modalRecordProp()
{
    delete ui;
}

void modalRecordProp::saveClicked()
{
    // Emitted before accept(), because accepting closes the dialog and so leads to its deletion.
    emit SaveProp({});
    accept();
}
