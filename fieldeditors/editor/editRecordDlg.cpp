/*
 * Builds a dialog with one row per field of a record, checks what the user typed and sends the
 * title and the changed values as one JSON request. Init fills three maps keyed by field sequence,
 * with 0 for the title, and saveClicked walks them to find what differs from what was shown. Each
 * save sent joins a queue, and HandleEditAnswer takes its oldest entry for an answer, so answers
 * have to come in the order of the requests. Clear has to run before another Init.
 */
#include "fieldeditors/editor/editRecordDlg.h"

#include "fieldeditors/fields/FieldMakers.h"

#include "core/app/AppHost.h"
#include "core/text/Translator.h"
#include "fieldeditors/editor/FieldInput.h"
#include "fieldeditors/editor/RecordPageAccess.h"
#include "fieldeditors/fields/ctrlDateTime.h"
#include "fieldeditors/fields/ctrlEvent.h"
#include "fieldeditors/fields/ctrlNumber.h"
#include "storage/book/Logger.h"
#include "ui_editRecordDlg.h"
#include "widgets/layout/ScrollAreaFit.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/AccessibleCaption.h"

#include <QCompleter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

namespace {
// The look of the host of the page whose record the editor edits.
WidgetStyler lookOf(RecordPageAccess* page)
{
    return WidgetStyler::ForHost(page ? page->Host() : nullptr);
}

// Builds the object name of an input from its class, field type and sequence: QLineEdit, type 2
// and sequence 3 give "QLineEdit__2__3".
QString controlName(const char* cls, int type, int seq)
{
    return QStringLiteral("%1__%2__%3").arg(QLatin1String(cls)).arg(type).arg(seq);
}

// The last widget that takes the focus in the focus chain of `control`
// (itself or a child); null when none does.
QWidget* lastFocusIn(QWidget* control)
{
    QWidget* last = control->focusPolicy() == Qt::NoFocus ? nullptr : control;
    // The focus chain is a ring, so the walk ends where it leaves the subtree of the control or
    // comes back to the control itself. For a composite input the result can be a child entry.
    for (QWidget* w = control->nextInFocusChain(); w != control && control->isAncestorOf(w);
         w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            last = w;
    return last;
}
} // namespace

editRecordDlg::editRecordDlg(RecordPageAccess* book_, const QString& iniPath, const QString& bookName_)
    : sizeSavingDialog(book_ ? book_->PageWidget() : nullptr)
    , bookName(bookName_)
    , ui(new Ui::editRecordDlg)
    , book(book_)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    readSize(iniPath, false, false);
    // The rows scroll: the window follows the remembered size, bounded by
    // the screen (a size kept from a taller screen would hide Save).
    if (const QScreen* screen = this->screen()) {
        const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        // With 1040 pixels of available height and a title bar of 30, a remembered height of 1200
        // becomes 1010, while a smaller one stays.
        resize(size().boundedTo(screen->availableGeometry().size() - QSize(0, titleBar)));
    }
    rowsFit = ScrollAreaFit::Keep(ui->scrollRows);
    setWindowTitle(Translator::T(windowTitle()));
    ui->tabWidget->setTabText(0, Translator::T(ui->tabWidget->tabText(0)));
    ui->scrollRows->setAccessibleName(ui->tabWidget->tabText(0));
    ui->ctrl_Save->setText(Translator::T(ui->ctrl_Save->text()));
    ui->ctrl_Cancel->setText(Translator::T(ui->ctrl_Cancel->text()));
    ui->ctrl_Save->setShortcut(QKeySequence::Save);
    connect(ui->ctrl_Save, &QPushButton::clicked, this, &editRecordDlg::saveClicked);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog's own widgets are styled once; each Init styles only the
    // rows it makes (see styleRowWidget).
    lookOf(book).ApplyStylesheet(ui->vl_Main);
}

editRecordDlg::~editRecordDlg()
{
    delete ui;
}

// Fills the dialog for one record: drops the state of the previous one, adds a row per non-null
// field, then settles tab order and layout. Only the maps are emptied here, so the old row widgets
// must already be gone through Clear. With focusSeq -1 the title takes the focus; otherwise
// textInput may set a selection and the focus.
void editRecordDlg::Init(int recId_, FieldMap fields, int focusSeq, int selStart, int selEnd)
{
    controls.clear();
    fieldTypes.clear();
    shownValues.clear();
    keyEdit = nullptr;
    recId = recId_;

    delete completer;
    // Made before the rows, because lineInput hands it to the Link rows. With the settings below,
    // typing "port" offers a title such as "Airport list".
    completer = new QCompleter(book ? book->RecordTitles() : QStringList(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);

    bool hasText = false;
    int r = 0;
    QWidget* lastControl = nullptr;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it, ++r) {
        omField* field = it.value();
        if (!field)
            continue;
        const int seq = it.key();
        QWidget* c = createFieldCtrl(field, seq, focusSeq, selStart, selEnd);
        if (seq == 0) {
            keyEdit = c;
            if (focusSeq == -1) {
                auto* edit = static_cast<QLineEdit*>(c);
                // The edit is the timer's context object, so a row deleted within the 100 ms takes
                // the pending call with it.
                QTimer::singleShot(100, edit, [edit] {
                    edit->setFocus();
                    edit->selectAll();
                });
            }
        }
        if (field->type == Enums::FT_Text && seq != 0)
            hasText = true;
        auto* label = new QLabel(field->header, ui->tab1);
        if (field->header.isEmpty())
            label->setMaximumWidth(0);
        AccessibleCaption::Name(c,
            seq == 0 ? AccessibleCaption::SpokenTitle(field->header)
                     : AccessibleCaption::Spoken(field->header, field->type));
        styleRowWidget(label);
        styleRowWidget(c);
        ui->gridLayout->addWidget(label, r, 0);
        ui->gridLayout->addWidget(c, r, 1);
        controls.insert(seq, c);
        if (QWidget* focus = lastFocusIn(c))
            lastControl = focus;
        fieldTypes.insert(seq, seq == 0 ? Enums::FT_String : Enums::FieldType(field->type));
        // Read back from the input rather than from the field, so a value that the input merely
        // reformats does not count as a change on save.
        shownValues.insert(seq, getCtrlValue(c));
    }
    // Tab goes from the last row on to the buttons below it, as on screen.
    if (lastControl) {
        setTabOrder(lastControl, ui->ctrl_Save);
        setTabOrder(ui->ctrl_Save, ui->ctrl_Cancel);
    }
    // Without a text row, which stretches by itself, this spacer takes the spare height and keeps
    // the rows together at the top. It spans both columns, and Clear recognises it by that.
    if (!hasText)
        ui->gridLayout->addItem(
            new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), r, 0, 1, 2);
    // Polished and laid out before it shows (which polishes it anyway), so
    // that the window is placed on the screen at its final size.
    ensurePolished();
    rowsFit->refit();
    layout()->activate();
}

// What styling the whole dialog gives a row's widget, given to the widget
// alone and before it joins the grid: a style sheet set on the tab or on a
// shown widget restyles everything below it, which for a record of 200
// fields cost most of the editor's opening time.
void editRecordDlg::styleRowWidget(QWidget* widget)
{
    if (widget->objectName() == QLatin1String("lineColor"))
        return;
    WidgetStyler look = lookOf(book);
    look.applyWidgetStyleSheet(widget);
    look.ApplyStylesheet(widget->layout());
}

QWidget* editRecordDlg::createFieldCtrl(omField* field, int seq, int focusSeq, int selStart, int selEnd)
{
    // The title is a line of text whatever its field's type; a type without
    // an input of its own gets one too.
    const FieldMakers* kind = FieldMakers::of(seq == 0 ? int(Enums::FT_String) : field->type);
    // The table holds pointers to members of FieldInputMaker, a private base, so the call goes
    // through a base reference. It still lands in this dialog's overrides, since the functions are
    // virtual.
    FieldInputMaker& inputs = *this;
    if (!kind)
        return inputs.lineInput(field, seq, focusSeq, selStart, selEnd);
    return (inputs.*(kind->input))(field, seq, focusSeq, selStart, selEnd);
}

QWidget* editRecordDlg::textInput(omField* field, int seq, int focusSeq, int selStart, int selEnd)
{
    const int type = field->type;
    auto* edit = new QPlainTextEdit(ui->tab1);
    edit->setObjectName(controlName("QPlainTextEdit", type, seq));
    // Tab moves on to the next field, as in every form.
    edit->setTabChangesFocus(true);
    edit->setPlainText(field->value);
    if (seq == focusSeq && selStart != -1 && selEnd != -1) {
        QTextCursor cursor = edit->textCursor();
        // characterCount includes the closing paragraph mark, hence the minus one: "abc" counts 4
        // and allows positions 0 to 3, so a selEnd of 10 becomes 3.
        const int length = edit->document()->characterCount() - 1;
        cursor.setPosition(qBound(0, selStart, length));
        cursor.setPosition(qBound(0, selEnd, length), QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
        QTimer::singleShot(100, edit, [edit] { edit->setFocus(); });
    }
    return edit;
}

QWidget* editRecordDlg::numberInput(omField* field, int, int, int, int)
{
    return new ctrlNumber(ui->tab1, field->value);
}

QWidget* editRecordDlg::dateTimeInput(omField* field, int, int, int, int)
{
    return new ctrlDateTime(ui->tab1, field->value);
}

QWidget* editRecordDlg::eventInput(omField* field, int seq, int focusSeq, int selStart, int selEnd)
{
    if (auto* event = dynamic_cast<omEventField*>(field))
        return new ctrlEvent(ui->tab1, event);
    return lineInput(field, seq, focusSeq, selStart, selEnd);
}

QWidget* editRecordDlg::lineInput(omField* field, int seq, int, int, int)
{
    const int type = seq == 0 ? int(Enums::FT_String) : field->type;
    auto* edit = new QLineEdit(ui->tab1);
    edit->setObjectName(controlName("QLineEdit", type, seq));
    edit->setText(field->value);
    // setText leaves the cursor at the end, which would scroll a long value away from its start.
    edit->setCursorPosition(0);
    // textEdited fires for typing but not for setText, so filling the row does not run the check.
    if (seq == 0)
        connect(edit, &QLineEdit::textEdited, this, &editRecordDlg::keyTextEdited);
    else if (type == Enums::FT_Link)
        edit->setCompleter(completer);
    else if (type == Enums::FT_Tags && field->value.isEmpty())
        edit->setPlaceholderText(Translator::T(QStringLiteral("tag")) + QStringLiteral("1, ")
            + Translator::T(QStringLiteral("tag")) + QStringLiteral("2"));
    return edit;
}

// Removes the rows Init added, both the single-column widgets and the spacer. The maps still hold
// the old pointers afterwards, so Init has to follow before a save reads them.
void editRecordDlg::Clear()
{
    // Runs backwards, because takeAt shifts the items behind the one taken.
    for (int i = ui->gridLayout->count() - 1; i >= 0; --i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        ui->gridLayout->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (columnSpan != 1 && !(columnSpan == 2 && column == 0))
            continue;
        QLayoutItem* item = ui->gridLayout->takeAt(i);
        delete item->widget();
        delete item;
    }
    keyEdit = nullptr;
}

// Picks the reader by the exact class name of the meta object. A subclass with a Q_OBJECT of its
// own, or a new kind of input, matches no branch and reads as empty text, so it needs a branch
// here.
QString editRecordDlg::getCtrlValue(QWidget* control)
{
    if (!control)
        return QString();
    const QLatin1String cls(control->metaObject()->className());
    if (cls == QLatin1String("QLineEdit"))
        return static_cast<QLineEdit*>(control)->text();
    if (cls == QLatin1String("QPlainTextEdit"))
        return static_cast<QPlainTextEdit*>(control)->document()->toPlainText();
    if (cls == QLatin1String("ctrlDateTime"))
        return static_cast<ctrlDateTime*>(control)->GetValueForDb();
    if (cls == QLatin1String("ctrlEvent"))
        return static_cast<ctrlEvent*>(control)->GetValueForDb();
    if (cls == QLatin1String("ctrlNumber"))
        return static_cast<ctrlNumber*>(control)->GetValueForDb();
    return QString();
}

// The children are found by object name, so these names must match the ones set in ctrlEvent and
// ctrlNumber. The result is null when no child has the name.
QWidget* editRecordDlg::inputOf(QWidget* control)
{
    if (!control)
        return nullptr;
    const QLatin1String cls(control->metaObject()->className());
    if (cls == QLatin1String("ctrlEvent"))
        return control->findChild<QWidget*>(QStringLiteral("editComment"));
    if (cls == QLatin1String("ctrlNumber"))
        return control->findChild<QWidget*>(QStringLiteral("editNumber"));
    return control;
}

void editRecordDlg::markControl(QWidget* control, bool invalid)
{
    if (!control)
        return;
    if (qobject_cast<ctrlDateTime*>(control))
        return; // marks its own entries
    if (QWidget* input = inputOf(control))
        lookOf(book).PinkStylesheet(input, invalid);
}

void editRecordDlg::keyTextEdited(const QString& text)
{
    lookOf(book).PinkStylesheet(keyEdit, text.trimmed().isEmpty() || FieldInput::HasDelimiter(text));
}

// Marks the inputs that cannot be stored and sends a request only when none was refused. The title
// goes along even when unchanged; another value goes only when it differs from the one shown. The
// dialog stays open until HandleEditAnswer gets a success.
void editRecordDlg::saveClicked()
{
    eventsChanged = std::find(fieldTypes.cbegin(), fieldTypes.cend(), Enums::FT_Event) != fieldTypes.cend();

    // The keys of a QHash come in no fixed order. Once sorted, the first refused input is the one
    // with the lowest sequence.
    QList<int> seqs = controls.keys();
    std::sort(seqs.begin(), seqs.end());
    QHash<QString, QString> map;
    // The first input the user has to correct; it takes the focus.
    QWidget* refused = nullptr;
    QString title;
    for (int s : seqs) {
        QWidget* c = controls.value(s);
        if (!fieldTypes.contains(s))
            continue;
        const Enums::FieldType t = fieldTypes.value(s);
        QString v = getCtrlValue(c);
        if (t == Enums::FT_Link)
            v = v.trimmed();
        if (s == 0) {
            const bool bad = v.trimmed().isEmpty() || FieldInput::HasDelimiter(v);
            markControl(c, bad);
            if (bad) {
                if (!refused)
                    refused = c;
                continue;
            }
            title = v;
        } else {
            // Checked before the comparison: a part that does not read counts
            // as empty and may leave the value as it was shown.
            QWidget* unreadable = nullptr;
            if (auto* dt = qobject_cast<ctrlDateTime*>(c)) {
                if (!dt->CheckInput())
                    unreadable = dt->UnreadableEntry();
            } else if (auto* ev = qobject_cast<ctrlEvent*>(c)) {
                if (!ev->CheckInput())
                    unreadable = ev->UnreadableEntry();
            }
            // Trimmed like the value read above, so spaces around a link alone are no change: "
            // Bank " shown and "Bank" read compare equal.
            QString shown = shownValues.value(s);
            if (t == Enums::FT_Link)
                shown = shown.trimmed();
            if (!unreadable && v == shown)
                continue;
            QString checked = v;
            // An Event gives a JSON object as its value. Only its "value" text is checked for
            // delimiters, while the whole object is sent.
            if (t == Enums::FT_Event)
                checked
                    = QJsonDocument::fromJson(v.toUtf8()).object().value(QStringLiteral("value")).toString();
            const bool delimited = FieldInput::HasDelimiter(checked);
            markControl(c, delimited);
            if (unreadable || delimited) {
                if (!refused)
                    refused = unreadable ? unreadable : inputOf(c);
                continue;
            }
        }
        // The key carries sequence and type: sequence 3 of type 2 becomes "s3_2".
        map.insert(QStringLiteral("s%1_%2").arg(s).arg(int(t)), v);
    }
    if (refused) {
        refused->setFocus(Qt::OtherFocusReason);
        return;
    }
    keyValue = title;
    map.insert(QStringLiteral("recId"), QString::number(recId));
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    // Queued before the signal, since HandleEditAnswer drops an answer that finds the queue empty,
    // and one might arrive while the signal is still being handled.
    sentSaves.append({recId, title, eventsChanged});
    emit RequestData(Enums::RC_EditRecord, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void editRecordDlg::HandleEditAnswer(const QString& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    if (!doc.isObject() || sentSaves.isEmpty())
        return;
    const SentSave saved = sentSaves.takeFirst();
    // Closes only the editor of the record saved, not one opened since.
    const bool current = isVisible() && saved.recId == recId;
    const QJsonObject obj = doc.object();
    const QJsonValue status = obj.value(QStringLiteral("status"));
    // A missing status converts to 0 as well, so its type is tested first. Without that, an answer
    // holding only an error would pass as a success.
    if (status.isDouble() && status.toDouble() == 0) {
        emit SaveSuccess(saved.recId, saved.title, saved.eventsChanged);
        if (current)
            accept();
    }
    // An error can come together with status 0. It is then only logged, as the save itself
    // succeeded.
    if (obj.contains(QStringLiteral("error"))) {
        const QString text = obj.value(QStringLiteral("error")).toString();
        Logger::ProgramLog(bookName, text);
        // A refused save is shown: the user's input stays in the dialog.
        if (!(status.isDouble() && status.toDouble() == 0) && book && book->Host())
            book->Host()->msgBox(text, Enums::MT_Error, this);
    }
}
