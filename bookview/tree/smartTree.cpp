#include "bookview/tree/smartTree.h"

#include "bookview/page/BookPageHost.h"
#include "bookview/tree/treeItem.h"
#include "bookview/tree/treeRows.h"
#include "core/app/Settings.h"

#include <QHeaderView>
#include <QSet>
#include <QSignalBlocker>
#include <QVector>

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

bool hasColon(const QTreeWidgetItem* item)
{
    if (item->type() == treeItem::Type && static_cast<const treeItem*>(item)->holdsRecord())
        return true;
    return itemUserData(item).contains(Colon);
}

// What a walk does at an item.
enum class Step { Descend, Skip, Stop };

// The items below parent, depth first in child order, as a recursion would
// meet them but on a stack of its own: a book's tree may be deeper than the
// program's stack. Returns the item at which visit said Stop, else null.
template <typename Visit> QTreeWidgetItem* walkBelow(QTreeWidgetItem* parent, Visit&& visit)
{
    QVector<QPair<QTreeWidgetItem*, int>> levels {{parent, 0}};
    while (!levels.isEmpty()) {
        QPair<QTreeWidgetItem*, int>& level = levels.last();
        if (level.second >= level.first->childCount()) {
            levels.removeLast();
            continue;
        }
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
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        buildChildren(itemFromIndex(index));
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

void smartTree::beginRebuild()
{
    setUpdatesEnabled(false);
    SaveExpandedState();
    ForgetPendingMove();
    clear();
    childIndex.clear();
    records.clear();
}

void smartTree::finishRebuild(int selectId)
{
    // Items expanded by the load itself appear at once: an animation would
    // first paint the new branch into a picture.
    const bool animated = isAnimated();
    setAnimated(false);
    records.finishLoad();
    childIndex.build(records);
    addTopLevelItems(makeItems(0));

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

// The items of parentId's children, detached from the view. A child with
// children of its own shows that it can expand; their items wait until it
// does. Record 0 is a top-level record and no parent: records under 0 are
// the top level.
QList<QTreeWidgetItem*> smartTree::makeItems(int parentId)
{
    const QVector<treeChildren::Child> children = childIndex.of(parentId);
    QList<QTreeWidgetItem*> items;
    items.reserve(children.size());
    for (const treeChildren::Child& c : children) {
        // A record that moved away since the load has its item elsewhere.
        const recordTable::Row* r = qAsConst(records).find(c.id);
        if (!r || r->parId != parentId)
            continue;
        auto* item = new treeItem(&records, r->recId, r->seq);
        if (r->del)
            setHiddenLook(item, true);
        if (r->recId != 0 && childIndex.has(r->recId)) {
            item->setChildrenPending(true);
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        items.append(item);
    }
    return items;
}

bool smartTree::buildChildren(QTreeWidgetItem* item)
{
    if (!item || item->type() != treeItem::Type)
        return false;
    auto* own = static_cast<treeItem*>(item);
    if (!own->childrenPending())
        return false;
    own->setChildrenPending(false);
    QList<QTreeWidgetItem*> items = makeItems(own->builtFor());
    if (item->childCount() == 0) {
        item->insertChildren(0, items);
    } else {
        // Children given to the item before keep their places; the built
        // ones go among them in sibling order, each record once.
        QSet<int> present;
        for (int i = 0; i < item->childCount(); ++i)
            present.insert(getItemId(item->child(i)));
        const auto before = [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            const int sa = getItemSeq(a), sb = getItemSeq(b);
            return sa != sb ? sa < sb : getItemId(a) > getItemId(b);
        };
        int at = 0;
        for (int i = 0; i < items.size();) {
            if (present.contains(getItemId(items.at(i)))) {
                delete items.at(i++);
                continue;
            }
            while (at < item->childCount() && !before(items.at(i), item->child(at)))
                ++at;
            QList<QTreeWidgetItem*> run;
            for (; i < items.size() && (at == item->childCount() || before(items.at(i), item->child(at)));
                 ++i)
                if (!present.contains(getItemId(items.at(i))))
                    run.append(items.at(i));
                else
                    delete items.at(i);
            item->insertChildren(at, run);
            at += run.size();
        }
    }
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return true;
}

// QTreeWidget::clear deletes each item with its branch by recursion; the
// items leave the view first and go leaves first.
void smartTree::clear()
{
    selectionModel()->clear();
    treeItem::deleteBranches(invisibleRootItem()->takeChildren());
    QTreeWidget::clear();
}

bool smartTree::tooDeep(const QModelIndex& index) const
{
    const QTreeWidgetItem* item = itemFromIndex(index);
    for (int depth = 0; item; ++depth, item = item->parent())
        if (depth >= MaxExpandedDepth)
            return true;
    return false;
}

void smartTree::scrollTo(const QModelIndex& index, ScrollHint hint)
{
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

// The path from the top down by the table's parents, each branch on it
// built; where the items differ from the table (a move whose answer has not
// come), the built items are searched.
QTreeWidgetItem* smartTree::itemFor(int recId)
{
    QVector<int> path;
    for (int id = recId;;) {
        const recordTable::Row* r = qAsConst(records).find(id);
        // A parent cycle is never shown.
        if (!r || path.size() > records.size()) {
            path.clear();
            break;
        }
        path.append(id);
        if (id == 0 || r->parId == 0)
            break;
        id = r->parId;
    }
    QTreeWidgetItem* parent = invisibleRootItem();
    for (int i = path.size() - 1; parent && i >= 0; --i) {
        buildChildren(parent);
        QTreeWidgetItem* next = nullptr;
        for (int c = 0; c < parent->childCount() && !next; ++c) {
            QTreeWidgetItem* child = parent->child(c);
            if (hasColon(child) && getItemId(child) == path.at(i))
                next = child;
        }
        parent = next;
    }
    if (parent && parent != invisibleRootItem())
        return parent;
    return findByRecId(recId, invisibleRootItem());
}

bool smartTree::NavigateToItem(int recId)
{
    clearSelection();
    QTreeWidgetItem* found = itemFor(recId);
    if (!found)
        return false;
    setCurrentItem(found, 0, QItemSelectionModel::SelectCurrent);
    return true;
}

// The item an answer about recId acts on: the current item when it is that
// record's (always so when requests run in this process), else the record's
// own item; the current item when it has none, null without a current item.
QTreeWidgetItem* smartTree::itemOfRecord(int recId)
{
    QTreeWidgetItem* current = currentItem();
    if (!current || !hasColon(current) || getItemId(current) == recId)
        return current;
    if (QTreeWidgetItem* found = itemFor(recId))
        return found;
    return current;
}

// Built items as they stand, the records below an unbuilt one as loaded.
QStringList smartTree::RecordTitles() const
{
    QStringList titles;
    const auto addLoaded = [this, &titles](int parentId) {
        QVector<int> ids;
        const auto push = [this, &ids](int id) {
            const QVector<treeChildren::Child> children = childIndex.of(id);
            for (int i = children.size() - 1; i >= 0; --i) {
                const recordTable::Row* r = records.find(children.at(i).id);
                if (r && r->parId == id)
                    ids.append(r->recId);
            }
        };
        push(parentId);
        while (!ids.isEmpty()) {
            const int id = ids.takeLast();
            titles << records.title(id);
            // Records under 0 are the top level.
            if (id != 0)
                push(id);
        }
    };
    walkBelow(invisibleRootItem(), [&titles, &addLoaded](QTreeWidgetItem* item) {
        titles << item->text(0);
        if (item->type() == treeItem::Type && static_cast<const treeItem*>(item)->childrenPending())
            addLoaded(static_cast<const treeItem*>(item)->builtFor());
        return Step::Descend;
    });
    return titles;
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
    rollupIfNeeded(item);
    item->setExpanded(true);
}

// The item a drop created for the new record: it has no record data yet.
// That is the current item when requests run in this process; on the remote
// road the user may have selected another item meanwhile.
QTreeWidgetItem* smartTree::itemOfNewRecord()
{
    QTreeWidgetItem* current = currentItem();
    if (!current || !hasColon(current))
        return current;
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
    if (update(item) == Step::Descend)
        walkBelow(item, update);
}

// ------------------------------------------------------ item updates

void smartTree::HideRestoreRecord(int recId, bool hide)
{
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
    ForgetPendingMove();
    // Out of the tree first; then its branch goes without recursing.
    if (QTreeWidgetItem* parent = current->parent())
        parent->takeChild(parent->indexOfChild(current));
    else
        takeTopLevelItem(indexOfTopLevelItem(current));
    treeItem::deleteBranches({current});
}
