#pragma once

#include <QString>
#include <QTreeWidgetItem>

// A record's item, built by the tree's load. It keeps the key text and the
// record's id and sequence itself instead of in the item's role table, and
// gives them back as the display text and the "<id>:<seq>" user data, so
// that a large book costs one allocation per item less than four. Any other
// role, and user data of another form, are stored as in a plain item.
class treeItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 0x4b42 };

    treeItem(const QString& keyText, int recId, int seq);
    treeItem(const treeItem& other);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;
    QTreeWidgetItem* clone() const override;
    void write(QDataStream& out) const override;

    // The record numbers, while the user data is "<id>:<seq>" in that form.
    bool holdsRecord() const { return ownUserData; }
    int recordId() const { return recId; }
    int sequence() const { return seq; }

    // The record numbers of any item in a tree: false unless its user data
    // is "<id>:<seq>", read without building the text for this kind.
    static bool recordOf(const QTreeWidgetItem* item, int* recId, int* seq);

private:
    treeItem& operator=(const treeItem&) = delete;

    QString keyText;
    int recId;
    int seq;
    bool ownText = true;
    bool ownUserData = true;
};
