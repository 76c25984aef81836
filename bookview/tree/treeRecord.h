#pragma once

#include <QString>

// One record of the tree as the last load-tree answer gave it.
struct treeRecord
{
    int recId = -1;
    int parId = -1;
    int seq = -1;
    QString keyText;
    bool del = false;
    QString header;
    QString color;
};
