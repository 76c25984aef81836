#include "bookview/tree/treeItem.h"

#include "bookview/tree/recordTable.h"
#include "bookview/tree/smartTree.h"
#include "bookview/tree/treeRows.h"

#include <QDataStream>
#include <QPair>
#include <QVector>

#include <algorithm>

namespace {
bool isText(int column, int role)
{
    return column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole);
}
} // namespace

treeItem::treeItem(const recordTable* table, int recId, int seq)
    : QTreeWidgetItem(Type)
    , table(table)
    , titleId(recId)
    , recId(recId)
    , seq(seq)
{
}

// QTreeWidgetItem's own copy gives the copy the plain type; this one keeps it.
treeItem::treeItem(const treeItem& other)
    : QTreeWidgetItem(Type)
    , table(nullptr)
    , titleId(other.titleId)
    , recId(other.recId)
    , seq(other.seq)
    , tableText(false)
    , ownUserData(other.ownUserData)
    , pending(other.pending)
{
    QTreeWidgetItem::operator=(other);
    if (other.tableText)
        QTreeWidgetItem::setData(0, Qt::DisplayRole, other.data(0, Qt::DisplayRole));
}

QVariant treeItem::data(int column, int role) const
{
    if (tableText && isText(column, role))
        return table->title(titleId);
    if (ownUserData && column == 0 && role == Qt::UserRole)
        return treeRows::userData(recId, seq);
    return QTreeWidgetItem::data(column, role);
}

void treeItem::setData(int column, int role, const QVariant& value)
{
    if (isText(column, role) && value.userType() == QMetaType::QString) {
        // The table's text is read again: the tree changes the table
        // before the item.
        if (table && value.toString() == table->title(titleId)) {
            if (!tableText) {
                QTreeWidgetItem::setData(column, Qt::DisplayRole, QVariant());
                tableText = true;
            }
            emitDataChanged();
            return;
        }
    }
    if (column == 0 && role == Qt::UserRole && value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        const int id = treeRows::userDataPart(text, 0);
        const int s = treeRows::userDataPart(text, 1);
        if (treeRows::userData(id, s) == text) {
            if (ownUserData && id == recId && s == seq)
                return;
            recId = id;
            seq = s;
            ownUserData = true;
            emitDataChanged();
            return;
        }
    }
    if (isText(column, role))
        tableText = false;
    else if (column == 0 && role == Qt::UserRole)
        ownUserData = false;
    QTreeWidgetItem::setData(column, role, value);
}

// Level by level, without recursing: a branch may be deeper than the stack.
// A copy holds the whole branch: children the tree has not built yet are
// built first.
QTreeWidgetItem* treeItem::clone() const
{
    auto* tree = qobject_cast<smartTree*>(treeWidget());
    const auto build = [tree](const QTreeWidgetItem* item) {
        if (tree)
            tree->buildChildren(const_cast<QTreeWidgetItem*>(item));
    };
    build(this);
    auto* copy = new treeItem(*this);
    QVector<QPair<const QTreeWidgetItem*, QTreeWidgetItem*>> pending {{this, copy}};
    while (!pending.isEmpty()) {
        const auto [source, target] = pending.takeLast();
        for (int i = 0; i < source->childCount(); ++i) {
            const QTreeWidgetItem* child = source->child(i);
            build(child);
            QTreeWidgetItem* childCopy = child->type() == Type
                ? new treeItem(*static_cast<const treeItem*>(child))
                : new QTreeWidgetItem(*child);
            target->addChild(childCopy);
            if (child->childCount())
                pending.append({child, childCopy});
        }
    }
    return copy;
}

void treeItem::deleteBranches(const QList<QTreeWidgetItem*>& items)
{
    // Every item in the order a depth-first walk meets it: read backwards,
    // an item comes after all of its descendants, and is the last child
    // left to its parent.
    QVector<QTreeWidgetItem*> all;
    QVector<QTreeWidgetItem*> pending(items.cbegin(), items.cend());
    std::reverse(pending.begin(), pending.end());
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeLast();
        all.append(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.append(item->child(i));
    }
    for (int i = all.size() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = all.at(i);
        if (QTreeWidgetItem* parent = item->parent())
            parent->takeChild(parent->childCount() - 1);
        delete item;
    }
}

// Streams (drags, copies) get the texts in the plain item's form.
void treeItem::write(QDataStream& out) const
{
    QTreeWidgetItem plain(*this);
    plain.setData(0, Qt::DisplayRole, data(0, Qt::DisplayRole));
    plain.setData(0, Qt::UserRole, data(0, Qt::UserRole));
    plain.QTreeWidgetItem::write(out);
}

bool treeItem::recordOf(const QTreeWidgetItem* item, int* recId, int* seq)
{
    if (!item)
        return false;
    if (item->type() == Type) {
        const auto* own = static_cast<const treeItem*>(item);
        if (own->ownUserData) {
            *recId = own->recId;
            *seq = own->seq;
            return true;
        }
    }
    const QString text = item->data(0, Qt::UserRole).toString();
    if (text.count(QLatin1Char(':')) != 1)
        return false;
    *recId = treeRows::userDataPart(text, 0);
    *seq = treeRows::userDataPart(text, 1);
    return true;
}
