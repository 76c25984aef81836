/*
 * Applies the engine's JSON answers to the record table and then to the tree, for records added,
 * hidden or restored, and moved. A refused hide or move changes no record here and is passed on as
 * a signal; a refused move also puts the dragged item back. For that, RememberMove must run before
 * the drop takes the item out, and the answer then undoes or forgets the pending move.
 */
#include "bookview/tree/smartTree.h"

#include "bookview/tree/treeRows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <algorithm>

namespace {
// A missing or null member, a text or a fraction such as 1.5 gives `absent`.
int jsonInt(const QJsonObject& obj, const QString& key, int absent)
{
    const QJsonValue v = obj.value(key);
    return v.isUndefined() || v.isNull() ? absent : v.toInt(absent);
}
} // namespace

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

        // An empty object counts as given and renumbers nothing; the fallback rule runs only when
        // the member is not an object.
        const QJsonValue hash = obj.value(QStringLiteral("hashIdSeq"));
        applyRenumbering(r.recId, r.parId, r.seq, hash.toObject(), hash.isObject());

        QTreeWidgetItem* item = itemOfNewRecord();
        if (!item)
            return;
        item->setData(0, Qt::UserRole, treeRows::userData(r.recId, r.seq));
        updateTreeWidgetData();
        item->setSelected(false);
        setCurrentItem(item, 0, QItemSelectionModel::SelectCurrent);
        return;
    }
    if (code == Enums::RC_HideRestoreRecord) {
        if (obj.contains(QStringLiteral("error"))) {
            emit AnswerRefused(obj.value(QStringLiteral("error")).toString());
            return;
        }
        HideRestoreRecord(
            obj.value(QStringLiteral("recId")).toInt(-1), obj.value(QStringLiteral("del")).toInt(1) == 1);
        return;
    }
    if (code == Enums::RC_MoveRecord) {
        // Counted before the status is read, so refused moves count too.
        ++movesAnswered;
        if (obj.value(QStringLiteral("status")).toInt(0) == 1) {
            emit AnswerRefused(obj.value(QStringLiteral("error")).toString());
            UndoPendingMove();
            return;
        }
        const QJsonObject data = obj.value(QStringLiteral("data")).toObject();
        const int movedId = jsonInt(data, QStringLiteral("id"), -1);
        const int updateSeq = jsonInt(data, QStringLiteral("updateSeq"), -1);
        const int parentId = jsonInt(data, QStringLiteral("parentId"), -1);
        const QJsonObject hashIdSeq = data.value(QStringLiteral("hashIdSeq")).toObject();
        for (auto it = hashIdSeq.begin(); it != hashIdSeq.end(); ++it) {
            const int id = it.key().toInt();
            recordTable::Row* found = records.find(id);
            if (!found)
                continue;
            // The moved record takes its parent and sequence from the answer's own members, the
            // others just a new sequence from the hash.
            if (id == movedId) {
                found->parId = parentId;
                found->seq = updateSeq;
            } else {
                found->seq = it.value().toInt();
            }
        }
        updateTreeWidgetData();
        // An accepted move must not stay pending, or a later refusal could undo it.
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
    QVector<recordTable::Row*> behind;
    for (recordTable::Row& r : records.Rows())
        if (r.parId == parId && r.recId != newId && r.seq >= seq)
            behind.append(&r);
    std::sort(behind.begin(), behind.end(), [](const recordTable::Row* a, const recordTable::Row* b) {
        return a->seq != b->seq ? a->seq < b->seq : a->recId > b->recId;
    });
    // Numbers run on without gaps: for a new record at 3, siblings 8 and 12 both at 3 and one at 7
    // become 12 at 4, 8 at 5 and the last at 6.
    int next = seq + 1;
    for (recordTable::Row* r : behind)
        r->seq = next++;
}

// ------------------------------------------------------ moves undone

void smartTree::RememberMove(QTreeWidgetItem* item)
{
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
    // Taken and cleared before any test, so one move is undone at most once.
    const PendingMove move = pendingMove;
    pendingMove = PendingMove();
    QTreeWidgetItem* item = move.item;
    if (!item || item->treeWidget() != this)
        return false;
    if (move.oldParent && move.oldParent->treeWidget() != this)
        return false;
    // The item comes out before the old row is used, as that row was counted with the item in
    // place: B from row 1 of A, B, C leaves A, C and returns to 1.
    if (QTreeWidgetItem* parent = item->parent())
        parent->takeChild(parent->indexOfChild(item));
    else
        takeTopLevelItem(indexOfTopLevelItem(item));
    // insertChild ignores a row out of range, which would leave the item in no tree; the bound
    // covers an old parent that has lost children since.
    if (move.oldParent)
        move.oldParent->insertChild(qBound(0, move.oldRow, move.oldParent->childCount()), item);
    else
        insertTopLevelItem(qBound(0, move.oldRow, topLevelItemCount()), item);
    // The view keeps the expansion and drops it when the item is taken out, so it is set again
    // after the insertion.
    item->setExpanded(move.expanded);
    setCurrentItem(item, 0, QItemSelectionModel::SelectCurrent);
    return true;
}
