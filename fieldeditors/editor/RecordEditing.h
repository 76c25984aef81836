#pragma once

#include "core/book/Enums.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class RecordPageAccess;
class editRecordDlg;

// The record editor and the property dialogs of one book page: opens them on
// the record whose detail has loaded, sends their requests (codes 9 and 14)
// through the page and handles the answers.
class RecordEditing : public QObject
{
    Q_OBJECT
public:
    RecordEditing(RecordPageAccess* page, const QString& iniPath, QObject* parent = nullptr);

    // Opens the record editor on `recId` when that record's detail has loaded
    // (false, and nothing opens, otherwise). The editor is made at the first
    // edit and kept.
    bool OpenEditor(int recId, int focusSeq = -1, int selStart = -1, int selEnd = -1);
    // The properties of field `seq` (0: the record) of the loaded record.
    bool OpenFieldProperties(int recId, int seq);
    void OpenRecordProperties();

    // Answers of codes 9 and 14; false for any other code.
    bool HandleAnswer(Enums::RCode code, const QByteArray& data);

    // The set-field-properties payload: the properties plus "recId", "type"
    // and "seq", all texts.
    static QByteArray FieldPropPayload(int recId, int type, int seq, const QHash<QString, QString>& props);

    editRecordDlg* Editor() const { return editor; }

public slots:
    void setFieldProp(int recId, Enums::FieldType type, int seq, QHash<QString, QString> hashProp);

private:
    RecordPageAccess* page;
    QString iniPath;
    editRecordDlg* editor = nullptr;
    bool editorUsed = false;
    // The property change waiting for its answer.
    int propRecId = -1;
    int propType = -1;
    int propSeq = -1;
    QHash<QString, QString> props;
};
