#include "storage/records/RecordTree.h"

#include "storage/sql/SqlHelpers.h"

#include <QSet>

#include <vector>

using namespace SqlHelpers;

bool RecordTree::readWhole(sqlite3* db, QString* error)
{
    m_children.clear();
    Statement q(db, "SELECT id, parId FROM tMain ORDER BY id");
    if (!q.ok()) {
        ErrorText::set(error, q.errorText());
        return false;
    }
    while (q.next()) {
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
    QSet<qint64> seen(roots.cbegin(), roots.cend());
    QVector<qint64> level = roots;
    for (int depth = 0; !level.isEmpty(); ++depth) {
        if (depth == maxLevels)
            return readWhole(db, error);
        QVector<qint64> next;
        const bool ok = forEachIdChunkOn(db,
            QStringLiteral("SELECT id, parId FROM tMain WHERE parId IN (%1) ORDER BY id"), level, error,
            [&](sqlite3_stmt* row) {
                qint64 id = 0, parId = 0;
                if (columnId(row, 0, id) && columnId(row, 1, parId)) {
                    m_children[parId].append(id);
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        next.append(id);
                    }
                }
                return true;
            });
        if (!ok)
            return false;
        level = next;
    }
    return true;
}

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
