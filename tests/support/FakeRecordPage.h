#pragma once

#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>

#include "fieldeditors/editor/RecordPageAccess.h"
#include "tests/support/FakeAppHost.h"

// The book page as the record editor and the property dialogs see it: the
// loaded record and its field objects are set by the test; requests are
// recorded and handed to `onRequest` (an engine, or a canned answer).
class FakeRecordPage : public RecordPageAccess
{
public:
    AppHost* Host() override { return &host; }
    QWidget* PageWidget() override { return &page; }
    QString BookName() const override { return bookName; }
    int LoadedDetailRecord() const override { return loadedRecord; }
    FieldMap DetailFields() const override { return fields; }
    QStringList RecordTitles() const override { return titles; }
    void SendRequest(Enums::RCode code, const QByteArray& data) override
    {
        requests.append({int(code), data});
        if (onRequest)
            onRequest(code, data);
    }
    void AutoCloseActive(bool active) override { autoClose << active; }
    void RecordSaved(int recId, const QString& title, bool eventsChanged) override
    {
        saved.append({recId, title, eventsChanged});
    }
    void FieldPropertiesSaved(
        int recId, Enums::FieldType, int seq, const QHash<QString, QString>& props) override
    {
        propsSaved.append({recId, seq});
        savedProps = props;
    }

    // Deletes the field objects the page owns.
    void clearFields()
    {
        qDeleteAll(fields);
        fields.clear();
    }
    ~FakeRecordPage() override { clearFields(); }

    FakeAppHost host;
    QWidget page;
    QString bookName = QStringLiteral("TestBook");
    int loadedRecord = -1;
    FieldMap fields;
    QStringList titles;
    std::function<void(Enums::RCode, const QByteArray&)> onRequest;

    QList<QPair<int, QByteArray>> requests;
    QList<bool> autoClose;
    struct Saved
    {
        int recId;
        QString title;
        bool eventsChanged;
    };
    QList<Saved> saved;
    QList<QPair<int, int>> propsSaved;
    QHash<QString, QString> savedProps;
};
