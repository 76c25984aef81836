#pragma once

#include <QFrame>
#include <QHash>
#include <QMap>
#include <QString>

#include "core/Enums.h"
#include "fieldeditors/omField.h"

class AppHost;
class QLabel;

// The record detail pane: the fields of the record shown. This form keeps
// the record's identity and the last detail answer and shows the key text;
// the field rows come with the pane's own work.
class smartFrame : public QFrame
{
    Q_OBJECT
public:
    smartFrame(QWidget* parent, AppHost* window, const QString& bookName);
    ~smartFrame() override;

    void SetRecData(
        int recId, const QString& keyText, const QString& header, const QString& color, bool display);
    void CreateDetail(const QString& detail);
    void ClearDetail(bool clearRecord);
    void HandleAddFieldAnswer(const QString& answer);
    void UpdateKeyValue(const QString& text);
    bool UpdateKeyFieldProp(const QHash<QString, QString>& props);

    int recId() const { return shownRecId; }
    QString keyText() const { return shownKeyText; }
    QString lastDetail() const { return detailText; }
    int detailCount() const { return detailsBuilt; }

    // The shown record's fields by sequence (0: the key field); owned.
    QMap<int, omField*> fields;

signals:
    void NewField(int recId, Enums::FieldType type, int prevSeq, QString fieldTypesStr, QString value);
    void DeleteField(int recId, Enums::FieldType type, int seq);
    void OpenFieldProp(int recId, int seq, omField* f);
    void GotoRecord(int recId);
    void FieldDblClicked(int fieldSeq, int selStart, int selEnd);

private:
    void clearFields();
    void showKey();

    AppHost* mainWindow;
    QString bookName;
    int shownRecId = -1;
    QString shownKeyText;
    QString shownHeader;
    QString shownColor;
    QString detailText;
    int detailsBuilt = 0;
    QLabel* keyLabel;
};
