/*
 * Opens the record editor and the property dialogs modally over a book page, and carries their
 * requests to the page and the answers back. A dialog emits a signal, the page sends the request,
 * and HandleAnswer later picks the answer up by its code. The record editor is made once and
 * refilled, while a property dialog is made anew for each opening. The last property change sent
 * is remembered here, because its answer is read only for a status or an error.
 */
#include "fieldeditors/editor/RecordEditing.h"

#include "core/app/AppHost.h"
#include "fieldeditors/editor/RecordPageAccess.h"
#include "fieldeditors/editor/editRecordDlg.h"
#include "fieldeditors/editor/modalFieldProp.h"
#include "fieldeditors/editor/modalRecordProp.h"
#include "storage/book/Logger.h"

#include <QJsonDocument>
#include <QJsonObject>

RecordEditing::RecordEditing(RecordPageAccess* page_, const QString& iniPath_, QObject* parent)
    : QObject(parent)
    , page(page_)
    , iniPath(iniPath_)
{
}

bool RecordEditing::OpenEditor(int recId, int focusSeq, int selStart, int selEnd)
{
    if (recId < 0 || page->LoadedDetailRecord() != recId)
        return false;
    if (!editor) {
        editor = new editRecordDlg(page, iniPath, page->BookName());
        connect(editor, &editRecordDlg::RequestData, this,
            [this](Enums::RCode code, QByteArray data) { page->SendRequest(code, data); });
        connect(editor, &editRecordDlg::SaveSuccess, this,
            [this](int id, const QString& title, bool events) { page->RecordSaved(id, title, events); });
    }
    // Init only adds rows, so those of the previous record have to go first.
    if (editorUsed)
        editor->Clear();
    editorUsed = true;
    editor->Init(recId, page->DetailFields(), focusSeq, selStart, selEnd);
    // exec blocks until the dialog closes, which is what makes this pair of calls span the whole
    // edit.
    page->AutoCloseActive(false);
    editor->exec();
    page->AutoCloseActive(true);
    return true;
}

bool RecordEditing::OpenFieldProperties(int recId, int seq)
{
    if (recId < 0 || page->LoadedDetailRecord() != recId)
        return false;
    omField* field = page->DetailFields().value(seq);
    if (!field)
        return false;
    auto* dialog = new modalFieldProp(page->PageWidget(), recId, seq, field);
    connect(dialog, &modalFieldProp::SaveProp, this, &RecordEditing::setFieldProp);
    page->AutoCloseActive(false);
    dialog->exec();
    page->AutoCloseActive(true);
    return true;
}

void RecordEditing::OpenRecordProperties()
{
    auto* dialog = new modalRecordProp(page->PageWidget());
    page->AutoCloseActive(false);
    dialog->exec();
    page->AutoCloseActive(true);
}

QByteArray RecordEditing::FieldPropPayload(int recId, int type, int seq, const QHash<QString, QString>& props)
{
    QJsonObject obj;
    for (auto it = props.constBegin(); it != props.constEnd(); ++it)
        obj.insert(it.key(), it.value());
    // Inserted after the properties, so that a property of the same name cannot replace these
    // three. Sequence 3 goes out as the text "3".
    obj.insert(QStringLiteral("recId"), QString::number(recId));
    obj.insert(QStringLiteral("type"), QString::number(type));
    obj.insert(QStringLiteral("seq"), QString::number(seq));
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

void RecordEditing::setFieldProp(int recId, Enums::FieldType type, int seq, QHash<QString, QString> hashProp)
{
    // Set before the request is sent, so that HandleAnswer finds them whenever the answer comes.
    propRecId = recId;
    propType = type;
    propSeq = seq;
    props = hashProp;
    page->SendRequest(Enums::RC_SetFieldProp, FieldPropPayload(recId, type, seq, hashProp));
}

bool RecordEditing::HandleAnswer(Enums::RCode code, const QByteArray& data)
{
    if (code == Enums::RC_EditRecord) {
        if (editor)
            editor->HandleEditAnswer(QString::fromUtf8(data));
        return true;
    }
    if (code != Enums::RC_SetFieldProp)
        return false;
    const QJsonObject obj = QJsonDocument::fromJson(data).object();
    if (obj.contains(QStringLiteral("error"))) {
        const QString text = obj.value(QStringLiteral("error")).toString();
        Logger::ProgramLog(page->BookName(), text);
        if (AppHost* host = page->Host())
            host->msgBox(text, Enums::MT_Error, page->PageWidget());
        return true;
    }
    // A missing or non-numeric status reads as -1 and does not count as success, so the page is
    // not told of a change.
    if (obj.value(QStringLiteral("status")).toInt(-1) == 0)
        page->FieldPropertiesSaved(propRecId, Enums::FieldType(propType), propSeq, props);
    return true;
}
