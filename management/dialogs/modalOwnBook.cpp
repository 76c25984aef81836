/*
 * Turns the properties of a book into form controls and back into a bookOwn. The constructor
 * prepares an empty form, and for an existing book Init must follow to load the values and free
 * the book's own name. While the user edits, nameEdited marks the name and typeChanged switches
 * the network controls. save builds a fresh bookOwn and emits it with the edit flag and the former
 * name, by which the receiver can tell a rename.
 */
#include "management/dialogs/modalOwnBook.h"

#include "core/app/AppHost.h"
#include "core/app/usefulFunctions.h"
#include "core/book/Enums.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "management/books/BookNameInput.h"
#include "ui_modalOwnBook.h"
#include "widgets/layout/LayoutWalk.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/AccessibleCaption.h"

#include <iterator>

namespace {
// The dialog tests this pointer for null and calls nothing through it; without an instance the
// network controls are left as they are.
usefulFunctions* uf()
{
    return usefulFunctions::s_pInstance;
}
} // namespace

modalOwnBook::modalOwnBook(QWidget* parent, AppHost* window, QStringList taken, const QString& iniPath,
    bool edit, bool networkChoiceOff)
    : sizeSavingDialog(parent)
    , ui(new Ui::modalOwnBook)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    readSize(iniPath, false, false);
    translateUi();
    ui->tab_General->adjustSize();
    ui->tabWidget->adjustSize();
    WidgetStyler::ForHost(window).ApplyStylesheet(ui->vl_Main);
    mainWindow = window;
    takenNames = taken;
    editMode = edit;
    oldName.clear();
    bookType = -1;
    ui->editName->setFocus(Qt::OtherFocusReason);
    // The higher index goes first, since removing tab 1 would shift tab 2 down. removeTab does not
    // delete the page, so the ui pointers to its controls stay valid.
    ui->tabWidget->removeTab(2);
    ui->tabWidget->removeTab(1);
    ui->tabWidget->setCurrentIndex(0);
    if (uf()) {
        LayoutWalk::EnableLayoutControls(ui->gridAdditional, false);
        LayoutWalk::EnableLayoutControls(ui->gridYandex, false);
    }
    // Disabling stops the user from choosing it, but Init can still check it for a book that is
    // already a network one.
    ui->radio_Server->setEnabled(!networkChoiceOff);
    connect(ui->editName, &QLineEdit::textEdited, this, &modalOwnBook::nameEdited);
    connect(ui->radio_Local, &QToolButton::clicked, this, &modalOwnBook::typeChanged);
    connect(ui->radio_Server, &QToolButton::clicked, this, &modalOwnBook::typeChanged);
    ui->ctrl_Save->setShortcut(QKeySequence::Save);
    connect(ui->ctrl_Save, &QPushButton::clicked, this, &modalOwnBook::save);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

modalOwnBook::~modalOwnBook()
{
    delete ui;
}

void modalOwnBook::translateUi()
{
    setWindowTitle(Translator::T(windowTitle()));
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        ui->tabWidget->setTabText(i, Translator::T(ui->tabWidget->tabText(i)));
    for (QLabel* label : {ui->labelName, ui->labelState, ui->labelAutoArchive, ui->labelEvents,
             ui->labelStartType, ui->labelInactivityTime, ui->labelOnChange, ui->labelStorageType})
        label->setText(Translator::T(label->text()));
    for (QAbstractButton* button :
        std::initializer_list<QAbstractButton*> {ui->radio_EventsNo, ui->radio_EventsYes, ui->radio_Local,
            ui->radio_Server, ui->radio_StartAuto, ui->radio_StartManual, ui->ctrl_Save, ui->ctrl_Cancel})
        button->setText(Translator::T(button->text()));
    // Has to follow the loops above, so that the caption passed on is the translated one.
    AccessibleCaption::NameToggles(ui->labelEvents->text(), {ui->radio_EventsNo, ui->radio_EventsYes});
    // The form's rows in order, each carrying its period (the value stored
    // under "AutoArchive") and showing that period's text.
    const Enums::AutoArchiveType periods[]
        = {Enums::AA_None, Enums::AA_Daily, Enums::AA_Weekly, Enums::AA_Monthly};
    // Stops at the shorter of the form's rows and the table. Row 2, for example, carries
    // AA_Weekly; Init and save work with that stored value, so the shown text can be translated
    // freely.
    for (int i = 0; i < ui->boxArchive->count() && i < int(std::size(periods)); ++i) {
        ui->boxArchive->setItemData(i, int(periods[i]), Qt::UserRole);
        ui->boxArchive->setItemText(i, Str2::AutoArchive(periods[i]));
    }
}

void modalOwnBook::Init(bookOwn base, int tab)
{
    ui->tabWidget->setCurrentIndex(tab);
    // setText does not emit textEdited, so loading the name does not run nameEdited.
    ui->editName->setText(base.name);
    bookType = base.type;
    ui->radio_Server->setChecked(base.type == Enums::BT_Network);
    ui->radio_Local->setChecked(base.type != Enums::BT_Network);
    const bool server = ui->radio_Server->isChecked();
    // setChecked does not emit clicked, so typeChanged has not run and the network controls must
    // be switched here.
    if (uf()) {
        LayoutWalk::EnableLayoutControls(ui->gridAdditional, server);
        LayoutWalk::EnableLayoutControls(ui->gridYandex, server);
    }
    // findData gives -1 for a period that no row carries; the box then keeps its current row.
    const int archive = ui->boxArchive->findData(base.autoArchive, Qt::UserRole, Qt::MatchExactly);
    if (archive >= 0)
        ui->boxArchive->setCurrentIndex(archive);
    // Without this the book's own name would count as taken and saving it unchanged would be
    // refused.
    const int own = takenNames.indexOf(base.name);
    if (own >= 0)
        takenNames.removeAt(own);
    oldName = base.name;
    ui->radio_EventsYes->setChecked(base.checkEvents);
    ui->radio_EventsNo->setChecked(!base.checkEvents);
    ui->spinIdleTimeMin->setValue(int(base.inactivityMinutes));
    // A value matching neither case leaves the buttons as the form has them; the storage choice
    // below works the same way.
    if (base.changeReaction == Enums::CR_MessageBox)
        ui->radio_MessageBox->setChecked(true);
    else if (base.changeReaction == Enums::CR_AutoUpdate)
        ui->radio_AutoUpdate->setChecked(true);
    if (base.fileStorage == Enums::FS_LocalDrive)
        ui->radio_StorageLocal->setChecked(true);
    else if (base.fileStorage == Enums::FS_YandexDisk)
        ui->radio_StorageYandex->setChecked(true);
}

void modalOwnBook::nameEdited(QString name)
{
    BookNameInput::Mark(ui->editName, name, takenNames);
}

void modalOwnBook::typeChanged()
{
    const bool server = ui->radio_Server->isChecked();
    if (uf()) {
        LayoutWalk::EnableLayoutControls(ui->gridAdditional, server);
        LayoutWalk::EnableLayoutControls(ui->gridYandex, server);
    }
}

void modalOwnBook::save()
{
    // An empty result means there is no usable name: nothing is emitted and the dialog stays open.
    const QString name = BookNameInput::Take(ui->editName, takenNames);
    if (name.isEmpty())
        return;
    bookOwn base;
    base.name = name;
    base.checkEvents = ui->radio_EventsYes->isChecked();
    base.autoArchive = ui->boxArchive->currentData(Qt::UserRole).toInt();
    base.type = ui->radio_Server->isChecked() ? Enums::BT_Network : Enums::BT_Local;
    base.autoStart = ui->radio_StartAuto->isChecked();
    // quint16 ends at 65535, so the spin box range has to stay within it: 65536 would be stored as
    // 0.
    base.inactivityMinutes = quint16(ui->spinIdleTimeMin->value());
    base.changeReaction = Enums::CR_MessageBox;
    base.fileStorage = Enums::FS_LocalDrive;
    emit SaveBook(editMode, oldName, base);
    done(1);
}
