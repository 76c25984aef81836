/*
 * Builds a map from parent id to child ids and walks it to list descendants. A read collects the
 * rows below the roots with one recursive statement and, when these reach the depth limit, starts
 * over with the whole table. The walk runs on the map alone, so read() has to come first.
 */
#include "storage/records/RecordTree.h"

#include "storage/sql/SqlHelpers.h"

#include <QSet>

#include <vector>

using namespace SqlHelpers;

bool RecordTree::readWhole(sqlite3* db, QString* error)
{
    // Rows taken before the limit was met are in the map already and would otherwise be listed
    // twice.
    m_children.clear();
    Statement q(db, "SELECT id, parId FROM tMain ORDER BY id");
    return take(db, q, error, -1);
}

bool RecordTree::take(sqlite3* db, Statement& q, QString* error, int maxLevels)
{
    if (!q.ok()) {
        ErrorText::set(error, q.errorText());
        return false;
    }
    while (q.next()) {
        // With the limit at 32, a row of depth 32 means the recursion stopped there and deeper
        // records may exist; a cycle of parents gets here as well. readWhole() passes -1, so the
        // switch happens once at most.
        if (maxLevels >= 0 && sqlite3_column_int64(q.get(), 2) >= maxLevels)
            return readWhole(db, error);
        qint64 id = 0, parId = 0;
        if (columnId(q.get(), 0, id) && columnId(q.get(), 1, parId))
            m_children[parId].append(id);
    }
    if (q.failed())
        ErrorText::set(error, q.errorText());
    return !q.failed();
}

bool RecordTree::read(QSqlDatabase* database, const QVector<qint64>& roots, QString* error, int maxLevels)
{
    sqlite3* db = handleOrError(database, error);
    if (!db)
        return false;
    if (roots.isEmpty())
        return true;
    if (maxLevels == 0)
        return readWhole(db, error);
    // Every record below the roots in one pass of one recursive statement,
    // each with its depth; a tree reaching maxLevels is read whole, which is
    // cheaper than following it. A negative maxLevels reads the roots'
    // children only.
    Statement q(db,
        "WITH RECURSIVE below(id, parId, depth) AS ("
        " SELECT DISTINCT value, NULL, 0 FROM json_each(?1)"
        " UNION ALL SELECT t.id, t.parId, below.depth + 1 FROM below CROSS JOIN tMain t"
        "  ON t.parId = below.id WHERE below.depth < ?2)"
        " SELECT id, parId, depth FROM below WHERE depth > 0 ORDER BY id");
    QStringList texts;
    for (qint64 root : roots)
        texts << QString::number(root);
    const QByteArray list = '[' + texts.join(QLatin1Char(',')).toLatin1() + ']';
    if (q.ok()) {
        q.bindText(1, list.constData(), list.size());
        q.bindInt(2, maxLevels < 0 ? 1 : maxLevels);
    }
    return take(db, q, error, maxLevels);
}

// If 1 has the children 2 and 3, and 2 has the child 4, the output is 2, 3, 4.
void RecordTree::appendDescendants(qint64 root, QVector<qint64>& out) const
{
    QSet<qint64> seen {root};
    struct Frame
    {
        QVector<qint64> kids;
        int next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](qint64 id) {
        Frame f;
        for (qint64 kid : m_children.value(id)) {
            // Besides cycles, this drops repeats from nested roots: with 3 and its child 5 as
            // roots, a child 9 of 5 is found from both and stands in the map twice.
            if (seen.contains(kid))
                continue;
            seen.insert(kid);
            f.kids.append(kid);
            out.append(kid);
        }
        stack.push_back(std::move(f));
    };
    enter(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.kids.size()) {
            const qint64 kid = top.kids.at(top.next++);
            enter(kid);
        } else {
            stack.pop_back();
        }
    }
}
