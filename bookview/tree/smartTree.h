#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>

#include "bookview/tree/recordTable.h"
#include "bookview/tree/smartTreeChildren.h"
#include "bookview/tree/treeRecord.h"
#include "bookview/tree/treeRows.h"
#include "core/book/Enums.h"

class BookPageHost;
class QAction;
class smartContextMenu;

// The record tree of the book page: the records' key texts in a tree,
// siblings in ascending sequence order. Each item's user data is
// "<record id>:<sequence>". Beside the items it keeps a record table of the
// last load so that the page reads titles, headers, colours and hidden flags
// without a request. The load builds the items of the top level only; the
// items of a branch are built when it first expands or when a walk needs
// them (itemFor, buildChildren), so a record may be in the table before its
// item exists.
class smartTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit smartTree(BookPageHost* window, QWidget* parent = nullptr);
    ~smartTree() override;

    // Hides QTreeWidget::clear, which deletes the items by recursion: these
    // go without, however deep the tree.
    void clear();
    // The view lays its expanded items out by recursion: no item deeper than
    // this many levels below the top is expanded, nor are the parents of
    // one expanded to bring it into sight.
    static constexpr int MaxExpandedDepth = 1000;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    void CreateTree(const QStringList& columns, const QStringList& rows, int selectId);
    // The same from the answer's whole "tree" text (rows joined by "||:"),
    // read in place; returns the number of rows the text held.
    int CreateTreeFromText(const QStringList& columns, const QString& tree, int selectId);
    // The same from the UTF-8 bytes of the answer's "tree" member.
    int CreateTreeFromUtf8(const QStringList& columns, const QByteArray& tree, int selectId);
    // The record's item, built with the items of its ancestors' branches if
    // need be; null when the tree shows no such record.
    QTreeWidgetItem* itemFor(int recId);
    // Builds the items of the item's children if they are not built yet;
    // true when it built them.
    bool buildChildren(QTreeWidgetItem* item);
    // The titles of every record the tree shows, built or not, in tree order.
    QStringList RecordTitles() const;
    treeRecord GetTreeRecord(int recId) const;
    QStringList GetRecordKeys(const QStringList& ids) const;
    bool NavigateToItem(int recId);
    void HandleAnswer(Enums::RCode code, const QString& answer);
    void HideRestoreRecord(int recId, bool hide);
    bool UpdateKeyValue(int recId, const QString& text);
    bool UpdateKeyFieldProp(int recId, const QHash<QString, QString>& props);
    int GetSelectRecIdAfterDel(int recId = -1);
    void UpdateAfterDel(const QStringList& ids = QStringList());
    void SaveExpandedState();
    void RestoreExpandedState();

    // A record dragged within the tree: the drop calls RememberMove before it
    // moves the item, so that a refused move can be put back.
    void RememberMove(QTreeWidgetItem* item);
    // Puts the remembered item back where it was; false when nothing is
    // remembered (or the item is gone).
    bool UndoPendingMove();
    bool HasPendingMove() const { return pendingMove.item != nullptr; }
    // How many move answers the tree has taken.
    int MovesAnswered() const { return movesAnswered; }
    void ForgetPendingMove() { pendingMove = PendingMove(); }

    static int getItemId(const QTreeWidgetItem* item);
    static int getItemSeq(const QTreeWidgetItem* item);
    int getPrevSeq(QTreeWidgetItem* parent, QTreeWidgetItem* item) const;
    QTreeWidgetItem* findByRecId(int recId, QTreeWidgetItem* parent) const;
    QTreeWidgetItem* findByUserData(const QVariant& value, QTreeWidgetItem* parent) const;
    QTreeWidgetItem* findByUserDataTopLevel(const QVariant& value) const;
    void rollupIfNeeded(QTreeWidgetItem* item);
    struct DropPlace
    {
        int parentId;
        int prevSeq;
    };
    DropPlace selectDropped(QTreeWidgetItem* item);
    void collapseItemAndChildren(QTreeWidgetItem* item);
    void updateItemData(QTreeWidgetItem* item);
    void updateTreeWidgetData();

    // Record to select when a reload cannot select the wanted one.
    int fallbackId = -1;
    int recordCount() const { return records.size(); }
    // Every record of the last load, by record id.
    const recordTable& Records() const { return records; }

signals:
    // Emitted by the drag and drop and the context menu of the tree.
    void NewItem(int parentId, int prevSeq, QString recTemplateJson);
    void MoveItem(int id, int parentId, int prevSeq);
    void ImportIntoTree(int parentId, int prevSeq);
    void ExportBranch(int id, QString name);
    void DeleteRecord();
    void HideRestoreRecord();
    void SaveAsTemplate();
    void EditRecord();
    void OpenRecordProperties();
    // The book refused a change that the tree asked for (the answer's error).
    void AnswerRefused(QString error);

public slots:
    void nodeClicked(const QModelIndex& index);
    // The context menu and its entries.
    void treeContextMenu(QPoint pos);
    void hideRestoreClicked();
    void deleteRecordClicked();
    void exportBranchClicked();

protected:
    // Drag and drop of records and toolbox items, the Shift key of Delete.
    void keyPressEvent(QKeyEvent* event) override;
    // A press may expand the item under it: its children are built first,
    // so that the view lays them out (and animates them) as it expands.
    void mousePressEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QStringList mimeTypes() const override;
    bool dropMimeData(
        QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action) override;

private:
    void beginRebuild();
    template <typename Char>
    int createFromRows(const QStringList& columns, const Char* text, qsizetype size, int selectId);
    void finishRebuild(int selectId);
    void createContextMenu();
    void dropImport(QDropEvent* event);
    void dropMove(QDropEvent* event);
    void dropNewRecord(QDropEvent* event);
    bool moveDroppedItems(QDropEvent* event);
    QTreeWidgetItem* droppedNewItem(QPoint pos, bool besideRow);
    void endDrop();

    // The items of the records below parentId, in sibling order.
    QList<QTreeWidgetItem*> makeItems(int parentId);
    // More than MaxExpandedDepth levels below the top.
    bool tooDeep(const QModelIndex& index) const;
    void saveExpandedOnLevel(const QModelIndex& index);
    void restoreExpandedOnLevel(const QModelIndex& index, const QSet<QString>& wanted);
    void collapseBranch(const QModelIndex& index);
    void applyRenumbering(int newId, int parId, int seq, const QJsonObject& hashIdSeq, bool given);
    QTreeWidgetItem* itemOfNewRecord();
    QTreeWidgetItem* itemOfRecord(int recId);
    static void setHiddenLook(QTreeWidgetItem* item, bool hidden);

    // The item's place before a drag moved it. Forgotten whenever items are
    // destroyed (reload, delete), so the pointers never dangle.
    struct PendingMove
    {
        QTreeWidgetItem* item = nullptr;
        QTreeWidgetItem* oldParent = nullptr;
        int oldRow = -1;
        bool expanded = false;
    };

    BookPageHost* mainWindow;
    // The record table; it also gives the key texts.
    recordTable records;
    // The children of each record as loaded, for the branches not built.
    treeChildren childIndex;
    QStringList expanded;
    PendingMove pendingMove;
    int movesAnswered = 0;
    smartContextMenu* contextMenu = nullptr;
    QAction* actionHideRestore = nullptr;
    QAction* actionDelete = nullptr;
    QAction* actionExport = nullptr;
};
