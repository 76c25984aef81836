/*
 * Collects what an archive export needs and hands it over as a projectInfo; writing the archive is
 * left to whoever receives Export. The constructor proposes a path and a name, and choosing or
 * typing a path runs pathChanged, which marks the field. exportClicked checks the input, asks
 * before replacing a file, then emits. The window pointer is used during construction and must not
 * be null.
 */
#include "management/dialogs/modalExport.h"

#include "core/app/AppHost.h"
#include "core/text/Translator.h"
#include "management/books/BookDescriptor.h"
#include "ui_modalExport.h"
#include "widgets/dialogs/FileChooser.h"
#include "widgets/style/WidgetStyler.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegExpValidator>
#include <QRegularExpression>

modalExport::modalExport(const QString& name, const projectInfo& given, AppHost* window, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::modalExport)
    , mainWindow(window)
    , cleanName(StripName(name))
    , id(given.id)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    setWindowTitle(Translator::T(windowTitle()));
    for (QLabel* label : {ui->labelPath, ui->labelName, ui->labelRemarks})
        label->setText(Translator::T(label->text()));
    for (QPushButton* button : {ui->ctrl_Ok, ui->ctrl_Cancel})
        button->setText(Translator::T(button->text()));
    WidgetStyler::ForHost(mainWindow).ApplyStylesheet(ui->verticalLayout);
    // The validator restricts typing; text set by code, such as the proposed name below, does not
    // pass through it.
    ui->editName->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("([^|<>=\"&:;*?\\\\/]+$)")), this));

    // Connected before the first setText, so the proposed path is marked at once when that file
    // already exists.
    connect(ui->editPath, &QLineEdit::textChanged, this, &modalExport::pathChanged);
    // With the name "Plan: 1/2", cleanName is "Plan 12" and the proposed file is "Plan 12.kbook"
    // in the last used folder.
    ui->editPath->setText(QDir(window->LastPath()).filePath(cleanName + QStringLiteral(".kbook")));
    ui->editPath->setCursorPosition(0);
    if (!given.name.isEmpty()) {
        ui->editName->setText(given.name);
        ui->plainTextRemarks->setPlainText(given.comment);
    } else {
        ui->editName->setText(cleanName);
    }
    ui->editName->setCursorPosition(0);

    ui->editPath->adjustSize();
    ui->goto_Tree->setFixedHeight(ui->editPath->sizeHint().height());
    // The icon-only button speaks by what it does.
    ui->goto_Tree->setAccessibleName(Translator::T(QStringLiteral("Choose a file")));
    connect(ui->goto_Tree, &QPushButton::clicked, this, &modalExport::pathClicked);
    connect(ui->ctrl_Ok, &QPushButton::clicked, this, &modalExport::exportClicked);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &modalExport::reject);
}

modalExport::~modalExport()
{
    delete ui;
}

QString modalExport::StripName(QString name)
{
    // The backslash in the pattern escapes the colon and is not itself in the set: "a/b:c" becomes
    // "abc", while a backslash in a name stays.
    static const QRegularExpression strip(QStringLiteral("([\"/\\:*?<>|])"));
    return name.remove(strip);
}

void modalExport::pathChanged(const QString& path)
{
    const QString trimmed = path.trimmed();
    WidgetStyler::ForHost(mainWindow).YellowSs(ui->editPath, trimmed.isEmpty() || QFileInfo::exists(trimmed));
}

void modalExport::pathClicked()
{
    // The chooser's own overwrite question is switched off because exportClicked asks it, which
    // also covers a typed path.
    const QString chosen = FileChooser::SaveFileName(this, Translator::T(QStringLiteral("Choose a file")),
        ui->editPath->text(), QStringLiteral("Kest book (*.kbook)"), QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    mainWindow->SetLastPath(QFileInfo(chosen).absolutePath());
    ui->editPath->setText(QDir::toNativeSeparators(chosen));
    ui->editPath->setCursorPosition(0);
}

void modalExport::exportClicked()
{
    const QString name = ui->editName->text().trimmed();
    const QString path = ui->editPath->text();
    if (name.isEmpty() || path.isEmpty())
        return;
    // Any answer but Yes returns with the dialog still open, so another path can be given.
    if (QFileInfo::exists(path)
        && mainWindow->Question(Translator::T(QStringLiteral("Confirmation")),
               Translator::T(QStringLiteral("Replace existing file?")),
               Translator::T(QStringLiteral("Replace")), Translator::T(QStringLiteral("Cancel")), true, this)
            != QMessageBox::Yes)
        return;
    projectInfo result;
    result.name = name;
    result.path = path;
    result.version = BookDescriptor::FormatVersion;
    result.comment = ui->plainTextRemarks->toPlainText().trimmed().remove(QLatin1Char('&'));
    result.id = id;
    result.seq = -1;
    // The dialog is hidden first, so it is out of sight while directly connected slots run, and
    // accept comes last.
    hide();
    emit Export(result);
    accept();
}
