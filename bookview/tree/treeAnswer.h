#pragma once

#include <QByteArray>
#include <QString>

// The members of a load-tree answer that the page reads. The answer is a
// flat JSON object of texts; the common form (no escapes in any text) is
// read straight from the UTF-8 bytes, every other form through the JSON
// document. treeUtf8 then shares the bytes of the answer given to read.
struct treeAnswer
{
    QString columns;
    // The rows: as UTF-8 bytes of the answer when they needed no unescaping
    // (treeUtf8 non-null), else as text.
    QByteArray treeUtf8;
    QString tree;
    QString filterTypes;
    QString bookmarks;
    // A member among columns, tree and filterTypes was JSON null.
    bool hasNull = false;
    // The tree did not read ("status" 1): the engine's "error", and whether
    // the book's file is "damaged".
    bool failed = false;
    bool damaged = false;
    QString error;

    static treeAnswer read(const QByteArray& json);

private:
    static bool readPlain(const QByteArray& json, treeAnswer& out);
};
