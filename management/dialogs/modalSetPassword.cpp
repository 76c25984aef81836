/*
 * Lets the user set, change or remove the password of one book. The constructor translates the
 * form, brings the confirmation field in line with the show/hide choice and wires the buttons.
 * Saving goes through btnSetClicked, which compares the two fields, covers the dialog with a
 * progress panel and calls the host's Encrypt synchronously. Success closes the dialog, while a
 * mismatch or a refusal leaves it open for another try.
 */
#include "management/dialogs/modalSetPassword.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QTimer>

#include "core/text/Translator.h"
#include "management/dialogs/PasswordHost.h"
#include "ui_modalSetPassword.h"
#include "widgets/dialogs/panelProgress.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/AccessibleCaption.h"

modalSetPassword::modalSetPassword(
    PasswordHost* window, const QString& name, const QString& current, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::modalSetPassword)
    , mainWindow(window)
    , bookName(name)
    , currentPassword(current)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // Closing deletes the object, so it has to be created with new and not be used by the caller
    // after it closes.
    setAttribute(Qt::WA_DeleteOnClose);

    // The form's own texts serve as the lookup texts for the translator, so this must follow
    // setupUi.
    ui->tabWidget->setTabText(0, Translator::T(ui->tabWidget->tabText(0)));
    for (QLabel* label :
        {ui->label_Password, ui->labelConfirmation, ui->label_ShowPassword, ui->labelComment})
        label->setText(Translator::T(label->text()));
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*> {
             ui->radio_ShowPassNo, ui->radio_ShowPassYes, ui->ctrl_Save, ui->ctrl_Cancel})
        button->setText(Translator::T(button->text()));
    // Uses the label's text after its translation, hence the place below the loops.
    AccessibleCaption::NameToggles(
        ui->label_ShowPassword->text(), {ui->radio_ShowPassNo, ui->radio_ShowPassYes});
    setWindowTitle(bookName);

    ui->tab_General->adjustSize();
    ui->tabWidget->adjustSize();
    setMinimumHeight(ui->tabWidget->height());
    // The edit field is the timer's context object: if the dialog is gone before the 100 ms pass,
    // the call is dropped.
    QTimer::singleShot(100, ui->editPassword, [this] { ui->editPassword->setFocus(); });
    WidgetStyler::ForHost(mainWindow).ApplyStylesheet(ui->vl_Main);

    showPassChanged();
    progress = new panelProgress(this);
    progress->hide();

    connect(ui->editPasswordConfirm, &QLineEdit::textEdited, this, &modalSetPassword::passwordConfirmEdited);
    connect(ui->radio_ShowPassNo, &QToolButton::clicked, this, &modalSetPassword::showPassChanged);
    connect(ui->radio_ShowPassYes, &QToolButton::clicked, this, &modalSetPassword::showPassChanged);
    connect(ui->ctrl_Save, &QPushButton::clicked, this, &modalSetPassword::btnSetClicked);
    ui->ctrl_Save->setShortcut(QKeySequence::Save);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
}

modalSetPassword::~modalSetPassword()
{
    delete ui;
}

void modalSetPassword::showPassChanged()
{
    // With the password visible there is nothing to confirm, so the second field is emptied and
    // disabled, and btnSetClicked skips the comparison.
    const bool shown = ui->radio_ShowPassYes->isChecked();
    ui->editPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    if (shown)
        ui->editPasswordConfirm->clear();
    ui->labelConfirmation->setEnabled(!shown);
    ui->editPasswordConfirm->setEnabled(!shown);
}

void modalSetPassword::passwordConfirmEdited()
{
    // Runs on typing in the confirmation field only; textEdited is not emitted by clear() or
    // setText().
    WidgetStyler::ForHost(mainWindow)
        .PinkStylesheet(ui->editPasswordConfirm, ui->editPasswordConfirm->text() != ui->editPassword->text());
}

void modalSetPassword::btnSetClicked()
{
    const QString password = ui->editPassword->text();
    // Two empty fields match and pass on an empty password, which is reported below as a removal.
    if (ui->radio_ShowPassNo->isChecked() && password != ui->editPasswordConfirm->text()) {
        WidgetStyler::ForHost(mainWindow).PinkStylesheet(ui->editPasswordConfirm, true);
        return;
    }
    showProgress();
    QStringList problems;
    if (mainWindow->Encrypt(bookName, currentPassword, password, &problems)) {
        hideProgress();
        QString text = Translator::T(password.isEmpty() ? QStringLiteral("Password removed")
                                                        : QStringLiteral("Password successfully set"));
        if (!problems.isEmpty())
            text += QStringLiteral("\n\n") + problems.join(QLatin1Char('\n'));
        mainWindow->msgBox(text, Enums::MT_Information, nullptr);
        accept();
        return;
    }
    // A refusal (a file the book could not hold) comes with its reason.
    QString text = Translator::T(QStringLiteral("Failed to set password"));
    if (!problems.isEmpty())
        text += QStringLiteral("\n\n") + problems.join(QLatin1Char('\n'));
    mainWindow->msgBox(Translator::T(QStringLiteral("Error")), text, Enums::MT_Error, nullptr);
    hideProgress();
}

void modalSetPassword::showProgress()
{
    // The panel is sized once and is in no layout, so the dialog must keep its size while it is
    // covered.
    setFixedSize(size());
    progress->SetLabelText(QString());
    progress->resize(size());
    progress->move(0, 0);
    progress->show();
    progress->raise();
    progress->Appear();
    QCoreApplication::sendPostedEvents();
    // Encrypt blocks the event loop, so the panel has to be painted now. User input is held back,
    // which keeps a second click on Save from starting another run inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void modalSetPassword::hideProgress()
{
    // Undoes setFixedSize, which had pinned both the minimum and the maximum size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    progress->Fade();
    progress->hide();
}
