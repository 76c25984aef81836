/*
 * Holds the identity of one record and shows its key text in a label. SetRecData comes first;
 * CreateDetail then builds the key field from the values it stored, and ClearDetail takes the
 * fields away.
 */
#include "bookview/smartFrame.h"

#include <QLabel>
#include <QVBoxLayout>

smartFrame::smartFrame(QWidget* parent, AppHost* window, const QString& name)
    : QFrame(parent)
    , mainWindow(window)
    , bookName(name)
{
    setObjectName(QStringLiteral("smartFrame"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    keyLabel = new QLabel(this);
    keyLabel->setObjectName(QStringLiteral("labelKey__1__0"));
    // Without this the label would guess the format and could render a key that looks like HTML.
    keyLabel->setTextFormat(Qt::PlainText);
    keyLabel->setWordWrap(true);
    layout->addWidget(keyLabel);
    layout->addStretch(1);
}

smartFrame::~smartFrame()
{
    clearFields();
}

void smartFrame::clearFields()
{
    // The map holds bare pointers, so emptying it alone would leak the fields.
    qDeleteAll(fields);
    fields.clear();
}

void smartFrame::SetRecData(
    int recId, const QString& keyText, const QString& header, const QString& color, bool display)
{
    shownRecId = recId;
    shownKeyText = keyText;
    shownHeader = header;
    shownColor = color;
    if (display)
        showKey();
}

void smartFrame::showKey()
{
    keyLabel->setText(shownRecId == -1 ? QString() : shownKeyText);
}

void smartFrame::CreateDetail(const QString& detail)
{
    detailText = detail;
    ++detailsBuilt;
    // Before the insert: a second entry at 0 would replace the old pointer without deleting its
    // field.
    clearFields();
    auto* key = new omField(shownHeader, shownKeyText, shownColor);
    key->type = Enums::FT_String;
    fields.insert(0, key);
    showKey();
}

void smartFrame::ClearDetail(bool clearRecord)
{
    clearFields();
    detailText.clear();
    // Without clearRecord the id and key text survive, so a later showKey can bring the label
    // back.
    if (clearRecord) {
        shownRecId = -1;
        shownKeyText.clear();
    }
    keyLabel->clear();
}

void smartFrame::HandleAddFieldAnswer(const QString& /*answer*/) { }

void smartFrame::UpdateKeyValue(const QString& text)
{
    shownKeyText = text;
    showKey();
}

bool smartFrame::UpdateKeyFieldProp(const QHash<QString, QString>& props)
{
    if (props.contains(QStringLiteral("name")))
        shownHeader = props.value(QStringLiteral("name"));
    if (props.contains(QStringLiteral("color")))
        shownColor = props.value(QStringLiteral("color"));
    return true;
}
