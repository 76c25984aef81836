#pragma once

#include <QHash>
#include <QVector>

class recordTable;

// The children of every parent as the last load gave them, read where the
// tree builds the items of a branch it had left unbuilt: one array of
// (sequence, id) pairs in a run per parent, each run put in sibling order
// the first time it is read.
class treeChildren
{
public:
    struct Child
    {
        int seq;
        int id;
    };

    void build(const recordTable& table);
    void clear();
    // Whether the load gave parId any child.
    bool has(int parId) const { return runs.contains(parId); }
    // The children of parId in ascending sequence, equal sequences higher
    // id first (as the request engine renumbers them); valid until the next
    // build or clear.
    QVector<Child> of(int parId) const;

private:
    struct Run
    {
        int start = 0;
        int count = 0;
        bool sorted = false;
    };
    mutable QHash<int, Run> runs;
    mutable QVector<Child> all;
};
