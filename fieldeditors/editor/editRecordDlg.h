#pragma once

#include "core/book/Enums.h"
#include "fieldeditors/fields/FieldMakers.h"
#include "fieldeditors/fields/omField.h"
#include "widgets/dialogs/sizeSavingDialog.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace Ui {
class editRecordDlg;
}
class QCompleter;
class RecordPageAccess;
class ScrollAreaFit;

// The record editor: one row per field of a record (caption and an editor
// fitted to the type), saved with one record edit request (code 9) that
// carries the title and the values the user changed.
class editRecordDlg : public sizeSavingDialog, private FieldInputMaker
{
    Q_OBJECT
public:
    editRecordDlg(RecordPageAccess* book, const QString& iniPath, const QString& bookName);
    ~editRecordDlg() override;

    void Init(int recId, FieldMap fields, int focusSeq = -1, int selStart = -1, int selEnd = -1);
    void Clear();
    void HandleEditAnswer(const QString& answer);

    // The stored form of one editor's value, chosen by its class name.
    static QString getCtrlValue(QWidget* control);
    // The input of a field, made through its kind's row of FieldMakers.
    QWidget* createFieldCtrl(omField* field, int seq, int focusSeq, int selStart, int selEnd);

signals:
    void RequestData(Enums::RCode code, QByteArray data);
    void SaveSuccess(int recId, const QString& keyValue, bool eventsChanged);

public slots:
    void keyTextEdited(const QString& text);
    void saveClicked();

private:
    QWidget* lineInput(omField* field, int seq, int focusSeq, int selStart, int selEnd) override;
    QWidget* textInput(omField* field, int seq, int focusSeq, int selStart, int selEnd) override;
    QWidget* numberInput(omField* field, int seq, int focusSeq, int selStart, int selEnd) override;
    QWidget* dateTimeInput(omField* field, int seq, int focusSeq, int selStart, int selEnd) override;
    QWidget* eventInput(omField* field, int seq, int focusSeq, int selStart, int selEnd) override;
    void styleRowWidget(QWidget* widget);
    // Marks the input of a control pink (the comment of an Event editor).
    void markControl(QWidget* control, bool invalid);
    // The input of a control that is marked and focused (the comment of an
    // Event editor, the entry of a Number editor, else the control itself).
    static QWidget* inputOf(QWidget* control);

    QString bookName;
    Ui::editRecordDlg* ui;
    QHash<int, QWidget*> controls;
    QHash<int, Enums::FieldType> fieldTypes;
    // The stored form each editor gave when filled: only values that differ
    // from it are sent.
    QHash<int, QString> shownValues;
    QWidget* keyEdit = nullptr;
    QString keyValue;
    int recId = -1;
    bool eventsChanged = false;
    // The saves sent and not yet answered, oldest first: an answer that comes
    // after the editor moved to another record is still its own save's.
    struct SentSave
    {
        int recId;
        QString title;
        bool eventsChanged;
    };
    QList<SentSave> sentSaves;
    RecordPageAccess* book;
    QCompleter* completer = nullptr;
    // The rows' scroll area at their width and, up to a share of the screen, height.
    ScrollAreaFit* rowsFit = nullptr;
};
