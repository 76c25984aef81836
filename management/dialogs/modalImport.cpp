/*
 * Lets the user confirm the name for an archive's content before it is imported. The constructor
 * derives a starting name from the descriptor or, failing that, from the archive's file name.
 * nameChanged and confirm both judge the trimmed text through acceptable, so the pink mark and the
 * final check agree. The result leaves by ImportConfirm or ImportCancel.
 */
#include "management/dialogs/modalImport.h"

#include "core/text/Translator.h"
#include "management/books/BookName.h"
#include "management/dialogs/modalExport.h"
#include "ui_modalImport.h"
#include "widgets/style/WidgetStyler.h"

#include <QFileInfo>
#include <QRegExpValidator>

modalImport::modalImport(const QString& archivePath, const projectInfo& given,
    const QStringList& existingNames, bool branchImport, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::modalImport)
    , info(given)
    , existing(existingNames)
    , branch(branchImport)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    setWindowTitle(Translator::T(branch ? QStringLiteral("Branch import") : windowTitle()));
    ui->labelName->setText(Translator::T(branch ? QStringLiteral("Branch name") : ui->labelName->text()));
    for (QLabel* label : {ui->labelRemarks, ui->labelKestVersion})
        label->setText(Translator::T(label->text()));
    for (QPushButton* button : {ui->ctrl_Ok, ui->ctrl_Cancel})
        button->setText(Translator::T(button->text()));
    ui->editName->setReadOnly(branch);
    WidgetStyler::ForWidget(this).ApplyStylesheet(ui->vl_Main);
    ui->editName->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("([^|<>=\"&:*?\\\\/]+$)")), this));
    connect(ui->editName, &QLineEdit::textChanged, this, &modalImport::nameChanged);

    // A name that cannot be used is replaced by the archive's own base name,
    // never by its path.
    QString name = modalExport::StripName(info.name).trimmed();
    // The empty list leaves existing names out of this test: a valid name that is already in use
    // stays in the field and is marked, not replaced. A branch name is replaced just when nothing
    // is left of it. For "/tmp/My.Plan.kbook" the fallback is "My.Plan".
    if (name.isEmpty() || (!branch && !BookName::Acceptable(name, {})))
        name = modalExport::StripName(QFileInfo(archivePath).completeBaseName()).trimmed();
    ui->editName->setText(name);
    ui->editName->setCursorPosition(0);
    // Called directly because textChanged does not fire when the text stays the same, as with an
    // empty name in an empty field.
    nameChanged(ui->editName->text());

    ui->plainTextRemarks->setPlainText(info.comment);
    ui->editKestVersion->setText(info.version);
    connect(ui->ctrl_Ok, &QPushButton::clicked, this, &modalImport::confirm);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &modalImport::cancel);
}

modalImport::~modalImport()
{
    delete ui;
}

bool modalImport::acceptable(const QString& name) const
{
    if (name.isEmpty())
        return false;
    // A branch name does not have to pass the folder name rules; it must differ from the existing
    // names, ignoring case.
    if (branch)
        return !existing.contains(name, Qt::CaseInsensitive);
    // The name becomes a folder directly inside the Books folder.
    return BookName::Acceptable(name, existing);
}

void modalImport::nameChanged(const QString& name)
{
    WidgetStyler::ForWidget(this).PinkStylesheet(ui->editName, !acceptable(name.trimmed()));
}

void modalImport::confirm()
{
    const QString name = ui->editName->text().trimmed();
    if (!acceptable(name)) {
        WidgetStyler::ForWidget(this).PinkStylesheet(ui->editName, true);
        ui->editName->setFocus(Qt::OtherFocusReason);
        return;
    }
    info.name = name;
    // Deletion on close is deferred to the event loop, so info is still valid for the signal after
    // accept. Apart from the name, it goes out as the constructor received it.
    accept();
    emit ImportConfirm(info);
}

void modalImport::cancel()
{
    emit ImportCancel();
    reject();
}
