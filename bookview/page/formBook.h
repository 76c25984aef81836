#pragma once

#include <QByteArray>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "core/book/Enums.h"
#include "core/book/RequestCodes.h"
#include "fieldeditors/editor/RecordPageAccess.h"

class BookPageHost;
class BranchTransfer;
class QMenu;
class QMimeData;
class RecordEditing;
class ctrlBookmarks;
class ctrlFilebox;
class ctrlFilter;
class omField;
class smartFrame;
class smartTree;
namespace Ui {
class formBook;
}

// The page of one open book: record tree, search panel and bookmarks on the
// left, record details and files on the right, the record-template and
// field-type toolboxes. Every request of the book view leaves through
// RequestData; every answer arrives in HandleAnswer. For a book opened
// directly the answer is handled before the emit returns, so each builder
// finishes its own state changes before it emits.
class formBook : public QWidget, public RecordPageAccess
{
    Q_OBJECT
public:
    formBook(
        BookPageHost* window, const QString& bookName, bool protectedBook, int selectRecId, bool openEditor);
    ~formBook() override;

    void Load();
    // Loads the tree again with that record selected.
    void LoadSelecting(int recId)
    {
        currentRecId = recId;
        Load();
    }
    // Branch export and import of this page.
    BranchTransfer* branches();
    void GotoRecord(int recId);
    void UpdateDetail();
    void UpdateFilesCount();
    // Every answer of the book's requests comes here and goes to the part
    // that its row in the table of request codes names; an answer of another
    // code is dropped.
    void HandleAnswer(Enums::RCode code, const QByteArray& data);
    // True for a code of the table of request codes whose taker has an
    // entry.
    static bool HandlesAnswer(Enums::RCode code);
    void UpdateButtons();
    void Close();
    void detailFade();
    void detailUnfade();
    void updateRecordTemplates();

    // The three toolboxes and the drag data each of them gives.
    enum ToolboxKind { RecordToolbox, ImportItem, FieldToolbox };
    static QMimeData* ToolboxMimeData(ToolboxKind kind, int row, const QString& text);

    QString bookName() const { return name; }
    int currentRecordId() const { return currentRecId; }
    bool isProtected() const { return protectedBook; }
    smartTree* tree() const { return recordTree; }
    smartFrame* detail() const { return detailPane; }
    ctrlFilter* filter() const { return searchPanel; }
    ctrlBookmarks* bookmarks() const { return bookmarksList; }
    ctrlFilebox* filebox() const { return fileBox; }

    // Ini file of the book, which keeps the splitter position.
    QString bookIniPath() const;

    // What the record editor and the property dialogs use of the page.
    AppHost* Host() override;
    QWidget* PageWidget() override { return this; }
    QString BookName() const override { return name; }
    int LoadedDetailRecord() const override { return loadedDetailRecId; }
    FieldMap DetailFields() const override;
    QStringList RecordTitles() const override;
    void SendRequest(Enums::RCode code, const QByteArray& data) override;
    void AutoCloseActive(bool active) override;
    void RecordSaved(int recId, const QString& title, bool eventsChanged) override;
    void FieldPropertiesSaved(
        int recId, Enums::FieldType type, int seq, const QHash<QString, QString>& props) override;

signals:
    void RequestData(Enums::RCode code, QByteArray data);

public slots:
    void gotoRecordDelayed(int recId);
    void gotoRecordTimeout();
    void fieldDblClicked(int fieldSeq, int selStart, int selEnd);
    void tabTreeClicked(int idx);
    void createItem(int parentId, int prevSeq, QString recTemplateJson);
    void moveItem(int id, int parentId, int prevSeq);
    void exportBranchClicked(int id, QString name);
    void importIntoTree(int parentId, int prevSeq);
    void treeSelectionChanged();
    void enableControlButtons(bool enable);
    void treeDoubleClicked();
    void filterListSelectionChanged(int id);
    void bookmarkSelectionChanged(int id);
    void removeBookmark(int id);
    void editRecordClicked(int rid = -1, int fieldSeq = -1, int selStart = -1, int selEnd = -1);
    void openRecordClicked();
    void deleteRecord();
    void hideRestoreRecord();
    void openRecordProperties();
    void bookmarkClicked(bool checked);
    void addField(int recId, Enums::FieldType type, int prevSeq, QString fieldTypesStr, QString value);
    void deleteField(int recId, Enums::FieldType type, int seq);
    void openFieldProperties(int recId, int seq, omField* f);
    void setFieldProp(int recId, Enums::FieldType type, int seq, QHash<QString, QString> hashProp);
    void saveSuccess(int recId, QString keyValue, bool eventsChanged);
    void toolboxContextMenu(QPoint pos);
    void saveAsTemplate();
    void deleteTemplateClicked();
    void showDetailHintTimeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void translateUi();
    void restoreSplitters();
    // The construction, step by step.
    void buildRecordTree();
    void buildDetailTabs();
    void buildListTabs();
    void fillRecordToolboxes();
    void connectButtons();
    void fillFieldToolbox();
    void shareIcons();
    // The style walk over the page (before the list panels, then with them).
    void applyStylesheets();
    void saveSplitters();
    void showTemplateHint();
    // An answer as its handler reads it: the bytes as they came, and their
    // text up to the first NUL.
    struct Answer
    {
        Enums::RCode code;
        const QByteArray& data;
        int textLength; // the bytes before the first NUL
        QByteArray head() const;
        QString text() const;
    };
    using AnswerHandler = void (formBook::*)(const Answer& answer);
    // The entry of the part that takes the answers of that row's codes.
    static AnswerHandler takerEntry(RequestCodes::Taker taker);
    void takePageAnswer(const Answer& answer);
    void takeTreeAnswer(const Answer& answer);
    void takeDetailAnswer(const Answer& answer);
    void takeSearchAnswer(const Answer& answer);
    void takeBookmarksAnswer(const Answer& answer);
    void takeEditorAnswer(const Answer& answer);
    void takeFilesAnswer(const Answer& answer);
    // The page's own answers.
    void handleLoadTreeAnswer(const Answer& received);
    void handleDelAnswer(const Answer& answer);
    void handleFieldPropAnswer(const Answer& answer);
    bool detailAnswerFits();
    void detailBuilt();
    void logError(const QString& logName, const QString& text);

    Ui::formBook* ui;
    BookPageHost* mainWindow;
    QString name;
    QString iniPath;
    int currentRecId;
    bool protectedBook;
    bool openEditor;
    bool templateHint = false;
    smartTree* recordTree = nullptr;
    smartFrame* detailPane = nullptr;
    ctrlFilebox* fileBox = nullptr;
    ctrlFilter* searchPanel = nullptr;
    ctrlBookmarks* bookmarksList = nullptr;
    QWidget* detailOverlay = nullptr;
    QMenu* toolboxMenu = nullptr;
    // Last left-button press on each toolbox viewport.
    QHash<QObject*, QPoint> pressPositions;
    int pendingPropSeq = -1;
    int pendingPropType = -1;
    QHash<QString, QString> pendingProps;
    BranchTransfer* branchTransfer = nullptr;
    int delayedGotoId = -1;
    // The record whose detail answer the pane shows; -1 while one loads.
    int loadedDetailRecId = -1;
    // The record of the one detail request on its way (-1: none), and
    // whether the detail was asked for again meanwhile. The detail answer
    // does not name its record: it is taken for the record asked, and only
    // while the pane still shows that record.
    int detailAskedRecId = -1;
    bool detailAskedAgain = false;
    RecordEditing* recordEditing = nullptr;
};
