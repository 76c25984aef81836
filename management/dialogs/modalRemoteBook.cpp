/*
 * Edits the name, login and password of a connection and emits them as a bookRemote. For an
 * existing connection Init must be called after construction; it loads the values and frees the
 * connection's own name. Edits only colour the fields, while save repeats the checks and refuses
 * to close until they pass.
 */
#include "management/dialogs/modalRemoteBook.h"

#include "core/text/Translator.h"
#include "management/books/BookNameInput.h"
#include "ui_modalRemoteBook.h"
#include "widgets/style/WidgetStyler.h"

modalRemoteBook::modalRemoteBook(QWidget* parent, QStringList taken, const QString& iniPath, bool edit)
    : sizeSavingDialog(parent)
    , ui(new Ui::modalRemoteBook)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    readSize(iniPath, false, false);
    takenNames = taken;
    editMode = edit;
    oldName.clear();
    setWindowTitle(Translator::T(windowTitle()));
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        ui->tabWidget->setTabText(i, Translator::T(ui->tabWidget->tabText(i)));
    for (QLabel* label : {ui->labelName, ui->labelLogin, ui->labelPass})
        label->setText(Translator::T(label->text()));
    ui->ctrl_Save->setText(Translator::T(ui->ctrl_Save->text()));
    ui->ctrl_Cancel->setText(Translator::T(ui->ctrl_Cancel->text()));
    ui->editName->setFocus(Qt::OtherFocusReason);
    WidgetStyler::ForWidget(this).ApplyStylesheet(ui->vl_Main);
    ui->tabWidget->setCurrentIndex(0);
    ui->ctrl_Save->setShortcut(QKeySequence::Save);
    connect(ui->editName, &QLineEdit::textEdited, this, &modalRemoteBook::nameTextEdited);
    connect(ui->editLogin, &QLineEdit::textEdited, this, &modalRemoteBook::credentialEdited);
    connect(ui->editPass, &QLineEdit::textEdited, this, &modalRemoteBook::credentialEdited);
    connect(ui->ctrl_Save, &QPushButton::clicked, this, &modalRemoteBook::save);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

modalRemoteBook::~modalRemoteBook()
{
    delete ui;
}

void modalRemoteBook::Init(bookRemote conn)
{
    // setText does not emit textEdited, so loaded values are not marked until the user edits a
    // field or saves.
    ui->editName->setText(conn.name);
    ui->editLogin->setText(conn.login);
    ui->editPass->setText(conn.password);
    // The connection's own name leaves the taken list, so that it can be saved again unchanged.
    const int own = takenNames.indexOf(conn.name);
    if (own >= 0)
        takenNames.removeAt(own);
    oldName = conn.name;
}

bool modalRemoteBook::CredentialAcceptable(const QString& text)
{
    // An empty text passes; "ann" is accepted and "ann:1" is not.
    return !text.contains(QLatin1Char(':'));
}

void modalRemoteBook::nameTextEdited(QString name)
{
    BookNameInput::Mark(ui->editName, name, takenNames);
}

void modalRemoteBook::credentialEdited()
{
    markCredentials();
}

void modalRemoteBook::markCredentials()
{
    // Both fields are judged on each call, so a mark goes away once its colon is removed.
    WidgetStyler::ForWidget(this).PinkStylesheet(ui->editLogin, !CredentialAcceptable(ui->editLogin->text()));
    WidgetStyler::ForWidget(this).PinkStylesheet(ui->editPass, !CredentialAcceptable(ui->editPass->text()));
}

void modalRemoteBook::save()
{
    const QString name = BookNameInput::Take(ui->editName, takenNames);
    if (name.isEmpty())
        return;
    // The login loses its outer spaces, while the password is kept as typed because spaces may
    // belong to it. Trimming cannot remove a colon, so the marks, made from the untrimmed login,
    // agree with this check.
    const QString login = ui->editLogin->text().trimmed();
    const QString password = ui->editPass->text();
    if (!CredentialAcceptable(login) || !CredentialAcceptable(password)) {
        // Focus goes to the login when it is at fault, even if the password is too; otherwise to
        // the password.
        markCredentials();
        (CredentialAcceptable(login) ? ui->editPass : ui->editLogin)->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The values were copied into locals and deletion on close is deferred, so emitting after
    // accept still works.
    accept();
    emit SaveBookConn(editMode, oldName, bookRemote {name, login, password});
}
