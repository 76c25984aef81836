/*
 * Lets the user change a private copy of the settings and hands it over only on saving. Language,
 * theme and font changes go into the copy as they happen, through the change handlers; the
 * remaining controls are read in saveAndExit. The constructor's order matters: boxes are filled,
 * texts translated, values loaded, the size fitted, and the signals connected last. Saving goes
 * from disk to the window's settings and then to the look of the whole application.
 */
#include "shell/options/modalOptions.h"

#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "shell/window/MainWindow.h"
#include "ui_modalOptions.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/AccessibleCaption.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace {
void selectByData(QComboBox* box, const QVariant& data)
{
    // A value that is not in the box leaves the current choice as it is, rather than clearing it.
    const int index = box->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
}

QIcon flag(const QString& path, int width)
{
    const QPixmap picture(path);
    // The height follows the picture's proportions: a 200 by 100 picture at width 20 becomes 20 by
    // 10. A picture that can't be loaded gives an empty icon, and its entry shows text only.
    return picture.isNull() ? QIcon() : QIcon(picture.scaledToWidth(width, Qt::SmoothTransformation));
}
} // namespace

modalOptions::modalOptions(MainWindow* window, Settings* settings)
    : sizeSavingDialog(window)
    , ui(new Ui::modalOptions)
    , mainWindow(window)
    , mainSettings(settings)
{
    ui->setupUi(this);
    // The dialog deletes itself when closed, so it must be created with new and not be used by the
    // caller afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    readSize(MainWindow::GetGlobalIniPath(), false, false);

    // Has to precede loadSettings, which fills the controls from this copy.
    editedSettings = *mainSettings;

    // In these boxes the item data is the value that gets stored and that selectByData looks for;
    // the translated text is only for display.
    ui->boxTheme->addItem(Translator::T(QStringLiteral("StandardW")), int(Enums::Standard));
    ui->boxTheme->addItem(Translator::T(QStringLiteral("BlueW")), int(Enums::Blue));

    ui->boxLanguage->clear();
    ui->widget4height->adjustSize();
    const int h = ui->widget4height->sizeHint().height();
    const QIcon russian = flag(QStringLiteral(":/img/img/countries/Russia.png"), h);
    const QIcon english = flag(QStringLiteral(":/img/img/countries/United Kingdom.png"), h);
    // The box would otherwise shrink the flags to its default icon size. The size is that of the
    // scaled picture, or an h by h square if the icon reports none.
    if (!russian.isNull())
        ui->boxLanguage->setIconSize(russian.availableSizes().value(0, QSize(h, h)));
    ui->boxLanguage->addItem(russian, Str2::LocaleLangName(QLocale::Russian), QStringLiteral("ru"));
    ui->boxLanguage->addItem(english, Str2::LocaleLangName(QLocale::English), QStringLiteral("en"));

    ui->boxIconStyle->addItem(Translator::T(QStringLiteral("Icon")), int(Qt::ToolButtonIconOnly));
    ui->boxIconStyle->addItem(Translator::T(QStringLiteral("Text")), int(Qt::ToolButtonTextOnly));
    ui->boxIconStyle->addItem(
        Translator::T(QStringLiteral("Text beside icon")), int(Qt::ToolButtonTextBesideIcon));
    ui->boxIconStyle->addItem(
        Translator::T(QStringLiteral("Text under icon")), int(Qt::ToolButtonTextUnderIcon));

    // Runs before fitContents, because the translated texts determine how much room the layout
    // needs.
    translateUi();
    WidgetStyler::ForHost(window).ApplyStylesheet(ui->vl_Main);
    loadSettings();
    fitContents();
    // Connected last: otherwise loading the stored language or theme would count as a change and
    // bring up the restart message as the dialog opens.
    connectSignalsToSlots();
}

// The form's own minimum size would let a stored size (or the initial one)
// cut the longer labels of another language or a larger font: the dialog is
// never smaller than its layout needs.
void modalOptions::fitContents()
{
    // Polishing applies the style sheet's fonts. Without it the layout would be measured with the
    // fonts in use before the change.
    ensurePolished();
    for (QWidget* child : findChildren<QWidget*>())
        child->ensurePolished();
    layout()->activate();
    // expandedTo takes the larger value of each dimension: a minimum of 400 by 300 and a layout
    // needing 450 by 280 give 450 by 300. The minimum therefore grows but never shrinks while the
    // dialog is open.
    setMinimumSize(minimumSize().expandedTo(layout()->minimumSize()));
    resize(size().expandedTo(minimumSize()));
}

modalOptions::~modalOptions()
{
    delete ui;
}

// Uses the text already on each control as the key for its translation, so it is meant to run
// once, on the form's original texts.
void modalOptions::translateUi()
{
    setWindowTitle(Translator::T(windowTitle()));
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        ui->tabWidget->setTabText(i, Translator::T(ui->tabWidget->tabText(i)));
    for (QLabel* label : ui->tabWidget->findChildren<QLabel*>())
        label->setText(Translator::T(label->text()));
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty())
            button->setText(Translator::T(button->text()));
    }
    // Follows the loop over the labels, so that the toggles are named with the translated
    // captions.
    AccessibleCaption::NameToggles(ui->labelShowDeleted->text(), {ui->radio_ShowDelYes, ui->radio_ShowDelNo});
    AccessibleCaption::NameToggles(
        ui->labelExpandOnClick->text(), {ui->radio_ExpandOnClickYes, ui->radio_ExpandOnClickNo});
    AccessibleCaption::NameToggles(
        ui->labelRollupInactive->text(), {ui->radio_RollupInactiveYes, ui->radio_RollupInactiveNo});
}

void modalOptions::loadSettings()
{
    selectByData(ui->boxLanguage, editedSettings.lang);
    const int font = ui->boxFontName->findText(editedSettings.fontFamily, Qt::MatchExactly);
    if (font >= 0)
        ui->boxFontName->setCurrentIndex(font);
    ui->spinFontSize->setValue(int(editedSettings.fontSize));
    selectByData(ui->boxIconStyle, editedSettings.toolButtonStyle);
    // Shows the theme chosen for the next start, which can differ from the one now in use.
    selectByData(ui->boxTheme, editedSettings.nextTheme);
    (editedSettings.showDeleted ? ui->radio_ShowDelYes : ui->radio_ShowDelNo)->setChecked(true);
    (editedSettings.expandOnClick ? ui->radio_ExpandOnClickYes : ui->radio_ExpandOnClickNo)->setChecked(true);
    (editedSettings.rollUpInactive ? ui->radio_RollupInactiveYes : ui->radio_RollupInactiveNo)
        ->setChecked(true);
    ui->spinAutoclose->setValue(editedSettings.autoCloseMinutes);
}

// Button style, the yes/no choices and the auto-close minutes have no handler here, because
// saveAndExit reads them from their controls.
void modalOptions::connectSignalsToSlots()
{
    connect(ui->boxLanguage, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &modalOptions::languageChanged);
    connect(ui->boxTheme, qOverload<int>(&QComboBox::currentIndexChanged), this, &modalOptions::themeChanged);
    connect(ui->boxFontName, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) { fontChanged(ui->boxFontName->itemText(index)); });
    connect(ui->spinFontSize, qOverload<int>(&QSpinBox::valueChanged), this, &modalOptions::fontSizeChanged);
    connect(ui->ctrl_Save, &QPushButton::clicked, this, &modalOptions::saveAndExit);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->ctrl_Save->setShortcut(QKeySequence::Save);
}

void modalOptions::announceRestart()
{
    mainWindow->msgBox(
        Translator::T(QStringLiteral("The changes will take effect after restart of the program.")),
        Enums::MT_Information, nullptr);
}

void modalOptions::languageChanged(int index)
{
    editedSettings.lang = ui->boxLanguage->itemData(index).toString();
    announceRestart();
}

void modalOptions::themeChanged()
{
    editedSettings.nextTheme = ui->boxTheme->currentData().toInt();
    announceRestart();
}

void modalOptions::fontChanged(QString family)
{
    editedSettings.fontFamily = family;
    // The preview is limited to this dialog; the application's style sheet changes only on saving,
    // so cancelling leaves nothing to undo.
    setStyleSheet(editedSettings.GetStyle());
    fitContents();
}

void modalOptions::fontSizeChanged(int size)
{
    editedSettings.SetFontSize(unsigned(size));
    setStyleSheet(editedSettings.GetStyle());
    // Adapts the dialog to the new font first; fitContents then raises the size wherever the
    // layout needs more.
    adjustSize();
    fitContents();
}

void modalOptions::saveAndExit()
{
    editedSettings.showDeleted = ui->radio_ShowDelYes->isChecked();
    editedSettings.expandOnClick = ui->radio_ExpandOnClickYes->isChecked();
    editedSettings.rollUpInactive = ui->radio_RollupInactiveYes->isChecked();
    editedSettings.autoCloseMinutes = ui->spinAutoclose->value();
    editedSettings.toolButtonStyle = ui->boxIconStyle->currentData().toInt();

    // Kept on the disk first: a change that cannot be kept is said so, and
    // the dialog stays open with it.
    QString error;
    if (!editedSettings.WriteCommonSettings(MainWindow::GetGlobalIniPath(), &error)) {
        mainWindow->msgBox(error, Enums::MT_Error, this);
        // Returns before the window's settings are touched, so the running program keeps its
        // previous values.
        return;
    }
    *mainSettings = editedSettings;
    mainSettings->SetFontSize(editedSettings.fontSize);
    // Closing only schedules the deletion of the dialog, so its members can still be used in the
    // lines below.
    accept();
    qApp->setPalette(mainSettings->GetPalette());
    qApp->setStyleSheet(mainSettings->GetStyle());
    // Measured in the new font: the buttons are sized to their texts.
    mainWindow->UpdateButtons();
}
