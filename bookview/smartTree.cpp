/*
 * Shows a book's records as a tree and keeps it in step with later changes to them. The flat table
 * records holds the data; the items name their record by a user data text, "id:seq". A load runs
 * beginRebuild, reads the rows into the table and ends in finishRebuild, which calls fillTree,
 * selects a record and reopens the expanded branches. HandleAnswer changes the table first and
 * then rewrites the items from it. RememberMove must precede a move in the view so that
 * UndoPendingMove can take it back.
 */
#include "bookview/smartTree.h"

#include "bookview/BookPageHost.h"
#include "bookview/treeItem.h"
#include "bookview/treeRows.h"
#include "core/Settings.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalBlocker>
#include <QVector>

#include <algorithm>

namespace {
const QLatin1Char Colon(':');

QString itemUserData(const QTreeWidgetItem* item)
{
    return item->data(0, Qt::UserRole).toString();
}

// Part 0 or 1 of "id:seq"; 0 for anything else.
int userDataPart(const QTreeWidgetItem* item, int part)
{
    int id = 0, seq = 0;
    if (!treeItem::recordOf(item, &id, &seq))
        return 0;
    return part == 0 ? id : seq;
}

// Tells whether an item stands for a record. A treeItem that holds one says so at once; otherwise
// the user data text decides: "12:3" counts, the empty text of an item just dropped does not.
bool hasColon(const QTreeWidgetItem* item)
{
    if (item->type() == treeItem::Type && static_cast<const treeItem*>(item)->holdsRecord())
        return true;
    return itemUserData(item).contains(Colon);
}

// Gives absent for a missing key, for null and for a value that is no number; a 0 in the answer
// stays 0.
int jsonInt(const QJsonObject& obj, const QString& key, int absent)
{
    const QJsonValue v = obj.value(key);
    return v.isUndefined() || v.isNull() ? absent : v.toInt(absent);
}

// What a walk does at an item.
enum class Step { Descend, Skip, Stop };

// The items below parent, depth first in child order, as a recursion would
// meet them but on a stack of its own: a book's tree may be deeper than the
// program's stack. Returns the item at which visit said Stop, else null.
template <typename Visit> QTreeWidgetItem* walkBelow(QTreeWidgetItem* parent, Visit&& visit)
{
    // An entry is a parent and the number of its next child. Below a root with the children A and
    // B, where A holds A1, the visits go A, A1, B; parent itself is not visited.
    QVector<QPair<QTreeWidgetItem*, int>> levels {{parent, 0}};
    while (!levels.isEmpty()) {
        QPair<QTreeWidgetItem*, int>& level = levels.last();
        if (level.second >= level.first->childCount()) {
            levels.removeLast();
            continue;
        }
        // The reference level must not be used after the append below, which may move the vector's
        // storage; that is why the number moves on here already.
        QTreeWidgetItem* child = level.first->child(level.second++);
        const Step step = visit(child);
        if (step == Step::Stop)
            return child;
        if (step == Step::Descend && child->childCount())
            levels.append({child, 0});
    }
    return nullptr;
}

// The same over a model's indexes (an index's child costs no search among
// its siblings, an item's index does). visit is called before an index's
// children and leave after them.
template <typename Visit, typename Leave>
void walkIndexes(const QAbstractItemModel* model, const QModelIndex& top, Visit&& visit, Leave&& leave)
{
    // Unlike walkBelow this visits top as well. An index that visit turns down gets neither its
    // children walked nor a call of leave.
    if (!visit(top))
        return;
    QVector<QPair<QModelIndex, int>> levels {{top, 0}};
    while (!levels.isEmpty()) {
        QPair<QModelIndex, int>& level = levels.last();
        if (level.second >= model->rowCount(level.first)) {
            const QModelIndex done = level.first;
            levels.removeLast();
            leave(done);
            continue;
        }
        const QModelIndex child = model->index(level.second++, 0, level.first);
        if (visit(child))
            levels.append({child, 0});
    }
}
} // namespace

smartTree::~smartTree()
{
    // Nothing of the page hears the items go.
    const QSignalBlocker tree(this);
    // The selection model emits signals of its own, which the blocker on the tree does not hold
    // back. The items go in the destructor's body, while the table they were built with still
    // exists.
    const QSignalBlocker selection(selectionModel());
    clear();
}

smartTree::smartTree(BookPageHost* window, QWidget* parent)
    : QTreeWidget(parent)
    , mainWindow(window)
{
    setObjectName(QStringLiteral("smartTree"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoExpandDelay(500);
    setExpandsOnDoubleClick(false);
    setAnimated(true);
    header()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTreeWidget::clicked, this, &smartTree::nodeClicked);
    // Catches an expansion wherever it came from, a click, a drag or the code: an index at or past
    // MaxExpandedDepth is closed again at once.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (tooDeep(index))
            collapse(index);
    });
    createContextMenu();
}

// ------------------------------------------------------------- building

void smartTree::CreateTree(const QStringList& columns, const QStringList& rows, int selectId)
{
    beginRebuild();
    if (rows.isEmpty()) {
        // beginRebuild turned the updates off and finishRebuild does not run on this path, so they
        // are turned on again before leaving; the tree stays empty.
        setUpdatesEnabled(true);
        return;
    }
    treeRows::Cells<QChar> cells;
    records.reserve(rows.size());
    for (const QString& row : rows) {
        treeRows::splitCells(row, cells);
        treeRows::readRecord(cells, columns.size(), records);
    }
    finishRebuild(selectId);
}

int smartTree::CreateTreeFromText(const QStringList& columns, const QString& tree, int selectId)
{
    return createFromRows(columns, tree.constData(), tree.size(), selectId);
}

int smartTree::CreateTreeFromUtf8(const QStringList& columns, const QByteArray& tree, int selectId)
{
    return createFromRows(columns, tree.constData(), tree.size(), selectId);
}

template <typename Char>
int smartTree::createFromRows(const QStringList& columns, const Char* text, qsizetype size, int selectId)
{
    beginRebuild();
    const int cellCount = columns.size();
    // A row takes at least 22 characters; most take a few more.
    records.reserve(int(size / 24));
    const int rowCount
        = treeRows::forEachRow(text, size, [this, cellCount](const treeRows::Cells<Char>& cells) {
              treeRows::readRecord(cells, cellCount, records);
          });
    if (rowCount == 0) {
        setUpdatesEnabled(true);
        return 0;
    }
    finishRebuild(selectId);
    return rowCount;
}

// The order matters: the expanded state is read from the old items, and the remembered move points
// at one of them, so both are dealt with before clear deletes the items. The table goes last,
// since the items were built with a pointer to it. Updates stay off until finishRebuild or an
// early return of the caller.
void smartTree::beginRebuild()
{
    setUpdatesEnabled(false);
    SaveExpandedState();
    ForgetPendingMove();
    clear();
    records.clear();
}

void smartTree::finishRebuild(int selectId)
{
    // Items expanded by the load itself appear at once: an animation would
    // first paint the new branch into a picture.
    const bool animated = isAnimated();
    setAnimated(false);
    records.finishLoad();
    fillTree(0, nullptr);

    // -1 asks for the first top-level item. When the wanted record is not in the tree, fallbackId
    // is tried; if that fails too, nothing is selected.
    if (selectId == -1) {
        if (QTreeWidgetItem* first = topLevelItem(0)) {
            setCurrentItem(first, 0, QItemSelectionModel::SelectCurrent);
            // Roll-up only collapses, and nothing of the items just built is
            // expanded yet: expanding the first item is all that is left.
            if (mainWindow->GlobalSettings().expandOnClick)
                first->setExpanded(true);
        }
    } else if (!NavigateToItem(selectId)) {
        NavigateToItem(fallbackId);
    }

    RestoreExpandedState();
    setAnimated(animated);
    setUpdatesEnabled(true);
    setFocus(Qt::OtherFocusReason);
}

// Builds the items of the records below parentId, level by level, detached
// from the view, and hands the top level to the view at once. Siblings come
// in ascending sequence; equal sequences in the order the request engine
// renumbers them (higher id first).
void smartTree::fillTree(int parentId, QTreeWidgetItem* parentItem)
{
    struct Child
    {
        int seq;
        int id;
        const recordTable::Row* record;
    };
    // The table is not changed while the items are built, so pointers into
    // it stay valid.
    // Counted first, so that each list is allocated once at its size.
    QHash<int, int> counts;
    const QVector<recordTable::Row>& rows = records.Rows();
    for (const recordTable::Row& r : rows)
        ++counts[r.parId];
    QHash<int, QVector<Child>> children;
    children.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        children[it.key()].reserve(it.value());
    for (const recordTable::Row& r : rows)
        children[r.parId].append({r.seq, r.recId, &r});
    // Records with (seq, id) of (2, 5), (1, 9) and (2, 8) come out as ids 9, 8, 5.
    for (auto it = children.begin(); it != children.end(); ++it)
        std::sort(it->begin(), it->end(),
            [](const Child& a, const Child& b) { return a.seq != b.seq ? a.seq < b.seq : a.id > b.id; });

    QList<QTreeWidgetItem*> topItems;
    QVector<QPair<int, QTreeWidgetItem*>> pending {{parentId, parentItem}};
    QSet<int> visited;
    while (!pending.isEmpty()) {
        const QPair<int, QTreeWidgetItem*> level = pending.takeLast();
        // A parent id is built once. Without visited, a record with the id 0 and the parent 0
        // would queue its own level without end. A record whose chain of parents does not lead up
        // to parentId is not reached and gets no item.
        auto found = children.constFind(level.first);
        if (found == children.cend() || visited.contains(level.first))
            continue;
        visited.insert(level.first);
        QList<QTreeWidgetItem*> items;
        items.reserve(found->size());
        for (const Child& c : *found) {
            const recordTable::Row& r = *c.record;
            auto* item = new treeItem(&records, r.recId, r.seq);
            if (r.del)
                setHiddenLook(item, true);
            items.append(item);
            if (children.contains(r.recId))
                pending.append({r.recId, item});
        }
        if (level.second)
            level.second->addChildren(items);
        else if (level.first == parentId && !parentItem)
            topItems = items;
    }
    if (!parentItem)
        addTopLevelItems(topItems);
}

// QTreeWidget::clear deletes each item with its branch by recursion; the
// items leave the view first and go leaves first.
void smartTree::clear()
{
    // The selection goes while the items still exist, so a slot run by its change does not meet a
    // half-emptied tree.
    selectionModel()->clear();
    treeItem::deleteBranches(invisibleRootItem()->takeChildren());
    QTreeWidget::clear();
}

bool smartTree::tooDeep(const QModelIndex& index) const
{
    const QTreeWidgetItem* item = itemFromIndex(index);
    // depth counts the ancestors: a top-level item has 0, its child 1. The climb ends at the
    // limit, so a very deep item costs no long walk to the root. An invalid index has no item and
    // is not too deep.
    for (int depth = 0; item; ++depth, item = item->parent())
        if (depth >= MaxExpandedDepth)
            return true;
    return false;
}

void smartTree::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // QTreeView::scrollTo expands the parents of the index to show it. The parent is tested, not
    // the index: an item whose parent may still be expanded can be shown even if it cannot be
    // expanded itself.
    if (!tooDeep(index.parent()))
        QTreeWidget::scrollTo(index, hint);
}

void smartTree::setHiddenLook(QTreeWidgetItem* item, bool hidden)
{
    item->setForeground(0, hidden ? QBrush(Qt::darkGray) : QBrush());
    QFont font = item->font(0);
    font.setItalic(hidden);
    item->setFont(0, font);
}

// ------------------------------------------------------------- lookups

treeRecord smartTree::GetTreeRecord(int recId) const
{
    return records.value(recId);
}

QStringList smartTree::GetRecordKeys(const QStringList& ids) const
{
    QStringList keys;
    keys.reserve(ids.size());
    for (const QString& id : ids)
        keys << records.title(id.toInt());
    return keys;
}

int smartTree::getItemId(const QTreeWidgetItem* item)
{
    return userDataPart(item, 0);
}

int smartTree::getItemSeq(const QTreeWidgetItem* item)
{
    return userDataPart(item, 1);
}

// Sequence of the sibling just before item, or 0 when item comes first or is not found there.
// Among siblings with the sequences 1, 2 and 4 the last one gets 2. A null parent means the top
// level.
int smartTree::getPrevSeq(QTreeWidgetItem* parent, QTreeWidgetItem* item) const
{
    if (parent) {
        if (parent->childCount() < 2)
            return 0;
        for (int i = 1; i < parent->childCount(); ++i)
            if (parent->child(i) == item)
                return getItemSeq(parent->child(i - 1));
        return 0;
    }
    const int index = indexOfTopLevelItem(item);
    if (index <= 0)
        return 0;
    return getItemSeq(topLevelItem(index - 1));
}

// Looks below parent only; NavigateToItem and itemOfRecord compare the top-level item themselves.
// An item without a record is passed over with its whole branch.
QTreeWidgetItem* smartTree::findByRecId(int recId, QTreeWidgetItem* parent) const
{
    if (!parent)
        return nullptr;
    return walkBelow(parent, [recId](QTreeWidgetItem* child) {
        if (!hasColon(child))
            return Step::Skip;
        return getItemId(child) == recId ? Step::Stop : Step::Descend;
    });
}

QTreeWidgetItem* smartTree::findByUserData(const QVariant& value, QTreeWidgetItem* parent) const
{
    if (!parent)
        return nullptr;
    return walkBelow(parent, [&value](QTreeWidgetItem* child) {
        return child->data(0, Qt::UserRole) == value ? Step::Stop : Step::Descend;
    });
}

QTreeWidgetItem* smartTree::findByUserDataTopLevel(const QVariant& value) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (top->data(0, Qt::UserRole) == value)
            return top;
        if (QTreeWidgetItem* found = findByUserData(value, top))
            return found;
    }
    return nullptr;
}

bool smartTree::NavigateToItem(int recId)
{
    // Cleared before the search, so a record not found leaves nothing selected, while the current
    // item stays as it was.
    clearSelection();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (!hasColon(top))
            continue;
        QTreeWidgetItem* found = getItemId(top) == recId ? top : findByRecId(recId, top);
        if (found) {
            setCurrentItem(found, 0, QItemSelectionModel::SelectCurrent);
            return true;
        }
    }
    return false;
}

// The item an answer about recId acts on: the current item when it is that
// record's (always so when requests run in this process), else the record's
// own item; null without a current item.
QTreeWidgetItem* smartTree::itemOfRecord(int recId)
{
    QTreeWidgetItem* current = currentItem();
    if (!current || !hasColon(current) || getItemId(current) == recId)
        return current;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (!hasColon(top))
            continue;
        if (getItemId(top) == recId)
            return top;
        if (QTreeWidgetItem* found = findByRecId(recId, top))
            return found;
    }
    return current;
}

// ------------------------------------------------------ expanded state

void smartTree::SaveExpandedState()
{
    expanded.clear();
    const QModelIndex root;
    const int rows = model()->rowCount(root);
    for (int i = 0; i < rows; ++i)
        saveExpandedOnLevel(model()->index(i, 0, root));
}

// The expanded items, each below an expanded parent.
void smartTree::saveExpandedOnLevel(const QModelIndex& index)
{
    walkIndexes(
        model(), index,
        [this](const QModelIndex& i) {
            if (!isExpanded(i))
                return false;
            expanded << i.data(Qt::UserRole).toString();
            return true;
        },
        [](const QModelIndex&) {});
}

void smartTree::RestoreExpandedState()
{
    // finishRebuild calls this with the updates off; putting back the former state, not true,
    // keeps the tree from painting before the load is done.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    const QSet<QString> wanted(expanded.cbegin(), expanded.cend());
    const QModelIndex root;
    const int rows = model()->rowCount(root);
    for (int i = 0; i < rows; ++i)
        restoreExpandedOnLevel(model()->index(i, 0, root), wanted);
    setUpdatesEnabled(updates);
}

void smartTree::restoreExpandedOnLevel(const QModelIndex& index, const QSet<QString>& wanted)
{
    walkIndexes(
        model(), index,
        [this, &wanted](const QModelIndex& i) {
            // Compares the whole user data text, sequence included. The walk may end at a miss,
            // since SaveExpandedState stored an item only below stored parents.
            if (!wanted.contains(i.data(Qt::UserRole).toString()))
                return false;
            expand(i);
            return true;
        },
        [](const QModelIndex&) {});
}

// ------------------------------------------------------------- roll-up

void smartTree::rollupIfNeeded(QTreeWidgetItem* item)
{
    // Closes what lies beside the item. Take the top-level items A, with A1 and A2, and B. For A2,
    // B and A1 are closed and A2 keeps its state; for A, B is closed and so are A1 and A2. An item
    // outside this tree has no index here, hence the early return.
    if (!item || item->treeWidget() != this || !mainWindow->GlobalSettings().rollUpInactive)
        return;
    QTreeWidgetItem* top = item;
    while (top->parent())
        top = top->parent();
    const QModelIndex topIndex = indexFromItem(top);
    const QModelIndex root;
    const int topRows = model()->rowCount(root);
    for (int i = 0; i < topRows; ++i)
        if (i != topIndex.row())
            collapseBranch(model()->index(i, 0, root));
    const QModelIndex itemIndex = item == top ? topIndex : indexFromItem(item);
    const QModelIndex parent = itemIndex.parent();
    if (!parent.isValid()) {
        const int rows = model()->rowCount(itemIndex);
        for (int i = 0; i < rows; ++i)
            collapseBranch(model()->index(i, 0, itemIndex));
    } else {
        const int rows = model()->rowCount(parent);
        for (int i = 0; i < rows; ++i)
            if (i != itemIndex.row())
                collapseBranch(model()->index(i, 0, parent));
    }
}

void smartTree::collapseItemAndChildren(QTreeWidgetItem* item)
{
    if (item && item->treeWidget() == this)
        collapseBranch(indexFromItem(item));
}

// Children first, then the index itself; only what is expanded is touched,
// so a large collapsed branch costs a look at each index and nothing more.
void smartTree::collapseBranch(const QModelIndex& index)
{
    // The walk enters collapsed branches as well: Qt keeps the expanded state of items hidden
    // under a collapsed one, and they would show open again at the next expansion.
    walkIndexes(
        model(), index, [](const QModelIndex&) { return true; },
        [this](const QModelIndex& i) {
            if (isExpanded(i))
                collapse(i);
        });
}

void smartTree::nodeClicked(const QModelIndex& index)
{
    if (!mainWindow->GlobalSettings().expandOnClick)
        return;
    QTreeWidgetItem* item = itemFromIndex(index);
    if (!item)
        return;
    // Before the expansion: for a top-level item the roll-up closes its children, then the item
    // itself opens.
    rollupIfNeeded(item);
    item->setExpanded(true);
}

// ------------------------------------------------------------- answers

void smartTree::HandleAnswer(Enums::RCode code, const QString& answer)
{
    const QJsonObject obj = QJsonDocument::fromJson(answer.toUtf8()).object();
    if (code == Enums::RC_AddRecord) {
        treeRecord r;
        r.recId = jsonInt(obj, QStringLiteral("recId"), -1);
        r.parId = jsonInt(obj, QStringLiteral("parId"), -1);
        r.seq = jsonInt(obj, QStringLiteral("seq"), -1);
        r.keyText = obj.value(QStringLiteral("keyText")).toString();
        r.header = obj.value(QStringLiteral("header")).toString();
        r.color = obj.value(QStringLiteral("color")).toString();
        records.insert(r.recId, r);

        const QJsonValue hash = obj.value(QStringLiteral("hashIdSeq"));
        // isObject is passed along because a missing hash and an empty one convert to the same
        // empty object: empty means no sibling took a new number, missing means the numbers must
        // be worked out here.
        applyRenumbering(r.recId, r.parId, r.seq, hash.toObject(), hash.isObject());

        // Looked up before its user data is written: the item is recognised by having none.
        QTreeWidgetItem* item = itemOfNewRecord();
        if (!item)
            return;
        item->setData(0, Qt::UserRole, treeRows::userData(r.recId, r.seq));
        updateTreeWidgetData();
        // Deselected first, so that selecting it again counts as a change even if it was the
        // current item; listeners then read it with its new record.
        item->setSelected(false);
        setCurrentItem(item, 0, QItemSelectionModel::SelectCurrent);
        return;
    }
    if (code == Enums::RC_MoveRecord) {
        // A refused move has not touched the table, so putting the item back in the view is
        // enough.
        if (obj.value(QStringLiteral("status")).toInt(0) == 1) {
            UndoPendingMove();
            return;
        }
        const QJsonObject data = obj.value(QStringLiteral("data")).toObject();
        const int movedId = jsonInt(data, QStringLiteral("id"), -1);
        const int updateSeq = jsonInt(data, QStringLiteral("updateSeq"), -1);
        const int parentId = jsonInt(data, QStringLiteral("parentId"), -1);
        const QJsonObject hashIdSeq = data.value(QStringLiteral("hashIdSeq")).toObject();
        // The hash maps ids to new sequences. With id 7, parentId 3, updateSeq 2 and a hash that
        // names 7 and gives 9 the number 3, record 7 goes below 3 at sequence 2 and record 9 takes
        // 3. Ids the table does not hold are passed over.
        for (auto it = hashIdSeq.begin(); it != hashIdSeq.end(); ++it) {
            const int id = it.key().toInt();
            recordTable::Row* found = records.find(id);
            if (!found)
                continue;
            if (id == movedId) {
                found->parId = parentId;
                found->seq = updateSeq;
            } else {
                found->seq = it.value().toInt();
            }
        }
        updateTreeWidgetData();
        ForgetPendingMove();
    }
}

// The siblings behind a new record took new numbers in the book. The answer
// names them when the engine sends them; otherwise the engine's rule is
// repeated on the records the tree holds.
void smartTree::applyRenumbering(int newId, int parId, int seq, const QJsonObject& hashIdSeq, bool given)
{
    if (given) {
        for (auto it = hashIdSeq.begin(); it != hashIdSeq.end(); ++it) {
            recordTable::Row* found = records.find(it.key().toInt());
            if (found && found->recId != newId)
                found->seq = it.value().toInt();
        }
        return;
    }
    // For a new record at sequence 2 and siblings with (seq, id) of (2, 5), (2, 8) and (4, 6), the
    // order is 8, 5, 6 and they become 3, 4, 5. Siblings before the new sequence keep theirs, and
    // gaps behind it close. The pointers stay good because no row is added in between.
    QVector<recordTable::Row*> behind;
    for (recordTable::Row& r : records.Rows())
        if (r.parId == parId && r.recId != newId && r.seq >= seq)
            behind.append(&r);
    std::sort(behind.begin(), behind.end(), [](const recordTable::Row* a, const recordTable::Row* b) {
        return a->seq != b->seq ? a->seq < b->seq : a->recId > b->recId;
    });
    int next = seq + 1;
    for (recordTable::Row* r : behind)
        r->seq = next++;
}

// The item a drop created for the new record: it has no record data yet.
// That is the current item when requests run in this process; on the remote
// road the user may have selected another item meanwhile.
QTreeWidgetItem* smartTree::itemOfNewRecord()
{
    QTreeWidgetItem* current = currentItem();
    if (!current || !hasColon(current))
        return current;
    // An invalid QVariant equals the data of an item that has none, which is how the fresh item is
    // told apart.
    if (QTreeWidgetItem* fresh = findByUserDataTopLevel(QVariant()))
        return fresh;
    return current;
}

void smartTree::updateTreeWidgetData()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        updateItemData(topLevelItem(i));
}

// The item and its branch, down to items without a record of the table.
void smartTree::updateItemData(QTreeWidgetItem* item)
{
    const auto update = [this](QTreeWidgetItem* i) {
        int id = 0, seq = 0;
        if (!treeItem::recordOf(i, &id, &seq))
            return Step::Skip;
        const recordTable::Row* found = qAsConst(records).find(id);
        if (!found)
            return Step::Skip;
        i->setData(0, Qt::UserRole, treeRows::userData(found->recId, found->seq));
        return Step::Descend;
    };
    // walkBelow leaves out its starting item, so that one is updated first; if it has no record in
    // the table, its branch is left alone.
    if (update(item) == Step::Descend)
        walkBelow(item, update);
}

// ------------------------------------------------------ moves undone

void smartTree::RememberMove(QTreeWidgetItem* item)
{
    // Must run while the item is still at its old place: parent and row are read here. The old
    // entry is dropped first, so a null or foreign item leaves no move pending. A null oldParent
    // stands for the top level.
    pendingMove = PendingMove();
    if (!item || item->treeWidget() != this)
        return;
    pendingMove.item = item;
    pendingMove.expanded = item->isExpanded();
    pendingMove.oldParent = item->parent();
    pendingMove.oldRow = item->parent() ? item->parent()->indexOfChild(item) : indexOfTopLevelItem(item);
}

bool smartTree::UndoPendingMove()
{
    const PendingMove move = pendingMove;
    pendingMove = PendingMove();
    QTreeWidgetItem* item = move.item;
    // The remembered pointers are followed here, so code that deletes items has to call
    // ForgetPendingMove before, as beginRebuild and UpdateAfterDel do.
    if (!item || item->treeWidget() != this)
        return false;
    if (move.oldParent && move.oldParent->treeWidget() != this)
        return false;
    // Taken out before the row is used. If B at row 1 of A, B, C was moved to the end, the order
    // is A, C, B; without B it is A, C, and inserting at 1 gives A, B, C again. qBound covers
    // siblings that have gone meanwhile.
    if (QTreeWidgetItem* parent = item->parent())
        parent->takeChild(parent->indexOfChild(item));
    else
        takeTopLevelItem(indexOfTopLevelItem(item));
    if (move.oldParent)
        move.oldParent->insertChild(qBound(0, move.oldRow, move.oldParent->childCount()), item);
    else
        insertTopLevelItem(qBound(0, move.oldRow, topLevelItemCount()), item);
    // The view forgets the expanded state of an item taken out, so it is set again after the
    // insert.
    item->setExpanded(move.expanded);
    setCurrentItem(item, 0, QItemSelectionModel::SelectCurrent);
    return true;
}

// ------------------------------------------------------ item updates

void smartTree::HideRestoreRecord(int recId, bool hide)
{
    // itemOfRecord is null without a current item, and setHiddenLook follows its argument, hence
    // the check.
    if (!currentItem() || recId == -1)
        return;
    setHiddenLook(itemOfRecord(recId), hide);
    treeRecord r = records.value(recId);
    r.del = hide;
    records.insert(recId, r);
}

bool smartTree::UpdateKeyValue(int recId, const QString& text)
{
    if (!currentItem())
        return false;
    treeRecord r = records.value(recId);
    r.keyText = text;
    records.insert(recId, r);
    itemOfRecord(recId)->setText(0, text);
    return true;
}

bool smartTree::UpdateKeyFieldProp(int recId, const QHash<QString, QString>& props)
{
    treeRecord r = records.value(recId);
    // Properties missing from props keep their value. Only the table changes; the item's text
    // stays as it is.
    if (props.contains(QStringLiteral("name")))
        r.header = props.value(QStringLiteral("name"));
    if (props.contains(QStringLiteral("color")))
        r.color = props.value(QStringLiteral("color"));
    records.insert(recId, r);
    return true;
}

int smartTree::GetSelectRecIdAfterDel(int /*recId*/)
{
    QTreeWidgetItem* current = currentItem();
    if (!current)
        return -1;
    // itemAbove goes by the rows on screen: it may be the parent or the last open descendant of
    // the sibling before. The search starts from the current item, whatever id is passed, so it
    // has to run before UpdateAfterDel takes that item away.
    QTreeWidgetItem* above = itemAbove(current);
    if (!above || !hasColon(above))
        return -1;
    return getItemId(above);
}

void smartTree::UpdateAfterDel(const QStringList& /*ids*/)
{
    QTreeWidgetItem* current = currentItem();
    if (!current)
        return;
    // The remembered move may point into the branch about to be deleted.
    ForgetPendingMove();
    // Out of the tree first; then its branch goes without recursing.
    if (QTreeWidgetItem* parent = current->parent())
        parent->takeChild(parent->indexOfChild(current));
    else
        takeTopLevelItem(indexOfTopLevelItem(current));
    treeItem::deleteBranches({current});
}
