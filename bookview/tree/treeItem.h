#pragma once

#include <QList>
#include <QString>
#include <QTreeWidgetItem>

class recordTable;

// A record's item, built by the tree's load. It keeps the record's id and
// sequence itself instead of in the item's role table, and reads its key
// text from the tree's record table, giving them back as the display text
// and the "<id>:<seq>" user data: a record costs the item and nothing more.
// Any other role, a text set that differs from the table's, and user data
// of another form are stored as in a plain item.
class treeItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 0x4b42 };

    // The table outlives the item (the tree that owns both deletes its
    // items first); a copy made by clone holds its text itself.
    treeItem(const recordTable* table, int recId, int seq);
    treeItem(const treeItem& other);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;
    QTreeWidgetItem* clone() const override;
    void write(QDataStream& out) const override;

    // The record numbers, while the user data is "<id>:<seq>" in that form.
    bool holdsRecord() const { return ownUserData; }
    int recordId() const { return recId; }
    int sequence() const { return seq; }

    // The record has children whose items the tree has not built yet: the
    // item shows that it can expand, and the tree builds them when a user
    // or a walk first needs them.
    bool childrenPending() const { return pending; }
    // The record the item was built for, whatever user data it took since.
    int builtFor() const { return titleId; }
    void setChildrenPending(bool value) { pending = value; }

    // The record numbers of any item in a tree: false unless its user data
    // is "<id>:<seq>", read without building the text for this kind.
    static bool recordOf(const QTreeWidgetItem* item, int* recId, int* seq);

    // Deletes items that belong to no tree and no parent, with all their
    // descendants, leaves first: an item's own destructor deletes its
    // children by recursion, as deep as the branch goes.
    static void deleteBranches(const QList<QTreeWidgetItem*>& items);

private:
    treeItem& operator=(const treeItem&) = delete;

    const recordTable* table;
    // The record whose title the item shows, whatever user data it is given.
    int titleId;
    int recId;
    int seq;
    bool tableText = true;
    bool ownUserData = true;
    bool pending = false;
};
