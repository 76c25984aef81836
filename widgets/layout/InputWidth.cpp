#include "widgets/layout/InputWidth.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>

namespace {
// A width wide enough for any style's fixed parts, so that what the style
// leaves for the text is the probe less those parts.
const int Probe = 2000;
// A line edit keeps this margin on either side of its text, inside its
// contents (QLineEdit's own constant), and a pixel for the cursor at the end.
const int LineEditMargin = 2;
const int Cursor = 1;

// The room a line edit keeps around its text; `polish`: in its polished
// style and font (else as they are now).
int aroundLineText(QLineEdit* edit, bool polish)
{
    if (polish)
        edit->ensurePolished();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = QRect(0, 0, Probe, edit->sizeHint().height());
    option.lineWidth
        = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins text = edit->textMargins();
    return Probe - contents.width() + text.left() + text.right() + 2 * LineEditMargin + Cursor;
}

// The room the style keeps around the edit field of a spin box or of a date
// edit with a calendar drop-down, as the widget itself places its line edit.
int aroundSpinField(QAbstractSpinBox* spin)
{
    const int height = spin->sizeHint().height();
    auto* dates = qobject_cast<QDateTimeEdit*>(spin);
    QRect field;
    if (dates && dates->calendarPopup()) {
        QStyleOptionComboBox option;
        option.initFrom(spin);
        option.rect = QRect(0, 0, Probe, height);
        option.editable = true;
        option.frame = spin->hasFrame();
        option.subControls = QStyle::SC_ComboBoxEditField;
        field
            = spin->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, spin);
    } else {
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.rect = QRect(0, 0, Probe, height);
        option.buttonSymbols = spin->buttonSymbols();
        option.frame = spin->hasFrame();
        option.subControls = QStyle::SC_SpinBoxEditField;
        if (spin->buttonSymbols() != QAbstractSpinBox::NoButtons)
            option.subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        field = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spin);
    }
    return Probe - field.width();
}

// The room around the current text of a combo box; its label is drawn a
// pixel inside the edit field on either side.
int aroundComboField(QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.rect = QRect(0, 0, Probe, box->sizeHint().height());
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect field
        = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    return Probe - field.width() + 2;
}

QChar widestDigit(const QFontMetrics& fm)
{
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    return widest;
}

QLineEdit* innerLineEdit(QWidget* input)
{
    return input->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}
} // namespace

namespace {
int bareWidth(QWidget* input, bool polish)
{
    if (polish)
        input->ensurePolished();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(input))
        return aroundSpinField(spin);
    if (auto* box = qobject_cast<QComboBox*>(input))
        return aroundComboField(box) - 2;
    return 0;
}

int leastWidth(QWidget* input, const QStringList& texts, bool polish)
{
    if (polish)
        input->ensurePolished();
    QWidget* textHolder = input;
    int around = 0;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(input)) {
        around = aroundSpinField(spin);
        if (QLineEdit* edit = innerLineEdit(spin)) {
            around += aroundLineText(edit, polish);
            textHolder = edit;
        }
    } else if (auto* box = qobject_cast<QComboBox*>(input)) {
        around = aroundComboField(box);
        if (box->isEditable() && box->lineEdit()) {
            around += aroundLineText(box->lineEdit(), polish);
            textHolder = box->lineEdit();
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(input)) {
        around = aroundLineText(edit, polish);
    }
    if (polish)
        textHolder->ensurePolished();
    const QFontMetrics fm = textHolder->fontMetrics();
    const QChar digit = widestDigit(fm);
    // The texts of a date format differ mostly in their digits: each text
    // as measured (at the widest digit) is measured once.
    QSet<QString> measured;
    measured.reserve(texts.size());
    int widest = 0;
    for (QString text : texts) {
        for (QChar& c : text)
            if (c.isDigit())
                c = digit;
        if (measured.contains(text))
            continue;
        widest = qMax(widest, fm.horizontalAdvance(text));
        measured.insert(text);
    }
    return widest + around;
}
} // namespace

int InputWidth::Bare(QWidget* input)
{
    return bareWidth(input, true);
}

int InputWidth::Least(QWidget* input, const QStringList& texts)
{
    return leastWidth(input, texts, true);
}

QStringList InputWidth::DateTimeTexts(const QDateTimeEdit* edit)
{
    // The texts depend on the locale and the format alone, and many inputs
    // share both: worked out once for each pair (the widgets live in the
    // GUI thread).
    static QHash<QString, QStringList> known;
    const QLocale locale = edit->locale();
    const QString format = edit->displayFormat();
    const QString key = locale.name() + QLatin1Char('\n') + format;
    auto found = known.constFind(key);
    if (found != known.constEnd())
        return found.value();
    QStringList texts;
    // Each month with each weekday, in the morning and the afternoon.
    for (int month = 1; month <= 12; ++month)
        for (int day = 22; day <= 28; ++day)
            for (int hour : {1, 13}) {
                const QString text
                    = locale.toString(QDateTime(QDate(2000, month, day), QTime(hour, 0)), format);
                if (!texts.contains(text))
                    texts.append(text);
            }
    known.insert(key, texts);
    return texts;
}

InputWidth::InputWidth(QWidget* input_, const QStringList& texts_, QDateTimeEdit* dates_, bool leastOnly_)
    : QObject(input_)
    , input(input_)
    , texts(texts_)
    , dates(dates_)
    , leastOnly(leastOnly_)
{
    input->installEventFilter(this);
    refit();
}

InputWidth* InputWidth::Keep(QWidget* input, const QStringList& texts)
{
    return new InputWidth(input, texts, nullptr);
}

InputWidth* InputWidth::Keep(QDateTimeEdit* edit)
{
    return new InputWidth(edit, QStringList(), edit);
}

InputWidth* InputWidth::KeepAtLeast(QWidget* input, const QStringList& texts)
{
    return new InputWidth(input, texts, nullptr, true);
}

void InputWidth::setShowsText(bool shows)
{
    showsText = shows;
    measured = false; // what is shown changed: measured now, polished or not
    refit();
}

void InputWidth::refit()
{
    // Setting the width may polish the input again.
    if (fitting)
        return;
    // An input not yet polished is measured in the style and font it has,
    // once, and again when it is polished: polishing it here would polish it
    // twice, once more when it gets its style sheet.
    const bool polished = input->testAttribute(Qt::WA_WState_Polished);
    if (!polished && measured)
        return;
    fitting = true;
    measured = true;
    if (leastOnly)
        input->setMinimumWidth(qMin(input->maximumWidth(), leastWidth(input, texts, polished)));
    else if (showsText)
        input->setFixedWidth(leastWidth(input, dates ? DateTimeTexts(dates) : texts, polished));
    else
        input->setFixedWidth(bareWidth(input, polished));
    fitting = false;
}

bool InputWidth::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == input) {
        switch (event->type()) {
        case QEvent::Polish: {
            // The style polishes the input as it takes this event: measured
            // once the input has it.
            static_cast<QObject*>(input)->event(event);
            refit();
            return true;
        }
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LocaleChange:
            refit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
