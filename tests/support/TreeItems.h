#pragma once

#include "bookview/tree/smartTree.h"

#include <QVector>

// The record tree builds the items of a branch when it first expands; tests
// that read items of branches nobody opened reach them through these.
namespace TreeItems {

// Every item of the tree built, without recursing.
inline void buildAll(QTreeWidget* view)
{
    auto* tree = qobject_cast<smartTree*>(view);
    if (!tree)
        return;
    QVector<QTreeWidgetItem*> pending {tree->invisibleRootItem()};
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeLast();
        tree->buildChildren(item);
        for (int i = 0; i < item->childCount(); ++i)
            pending.append(item->child(i));
    }
}

// The first built item with this text, else the item of the first record of
// the table with this title (built on the way); null when there is neither.
inline QTreeWidgetItem* byKey(QTreeWidget* view, const QString& key)
{
    const auto found = view->findItems(key, Qt::MatchExactly | Qt::MatchRecursive);
    if (!found.isEmpty())
        return found.first();
    auto* tree = qobject_cast<smartTree*>(view);
    if (!tree)
        return nullptr;
    for (const recordTable::Entry& e : tree->Records())
        if (e.record.keyText == key)
            if (QTreeWidgetItem* item = tree->itemFor(e.key))
                return item;
    return nullptr;
}

} // namespace TreeItems
