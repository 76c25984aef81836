#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QJsonArray;

// The opened copies of a protected book's files, "<record id>_<name>" in a
// private folder of this user, with the content the book holds of each. A
// copy whose content differs is sent back, one at a time; a copy left from
// an earlier opening is settled against what the book holds.
class OpenedCopies
{
public:
    // The private folder of a book's copies (mode 0700, made when missing);
    // empty when no such folder can be had safely.
    static QString Folder(const QString& bookFolder);

    // Takes the folder (empty: no copies can be made) and lists the copies
    // left in it.
    void Open(const QString& folder);
    QString folder() const { return copiesFolder; }
    // Where the copy of a record's file goes; empty without a folder.
    QString PathOf(int recId, const QString& fileName) const;

    // A copy whose content is the stored one.
    void AddStored(const QString& path, int recId, const QString& fileName, const QByteArray& content);
    // The same, by the SHA-256 hash of the stored content.
    void AddStoredHash(const QString& path, int recId, const QString& fileName, const QByteArray& sha256);
    // A copy whose stored content is unknown (a leftover newer than the book's file).
    void AddUnsettled(const QString& path, int recId, const QString& fileName);
    bool Contains(const QString& path) const { return copies.contains(path); }
    QStringList Paths() const { return copies.keys(); }
    void Forget(const QString& path) { copies.remove(path); }
    // The file holds what the book holds.
    bool IsClean(const QString& path) const;

    // What a send-back of a copy carries.
    struct Outgoing
    {
        int recId = -1;
        QString fileName;
        qint64 size = 0;
        QByteArray content; // empty when the copy goes a piece at a time
        QByteArray hash;
    };
    enum Check {
        Unreadable, // the file does not open
        AlreadyStored, // its content is the stored one
        NotACopy, // unknown, and its name is not a copy's
        ToSend, // *out is filled; SendStarted once it goes to the book
        TooLarge // larger than the content asked for; *out names it, unread
    };
    // The content is read into `out` up to `largestContent` bytes (a larger
    // copy is TooLarge); with ByPieces only its hash is taken, a piece at a
    // time, for a road that reads the file itself.
    static constexpr qint64 ByPieces = 0;
    Check PrepareSend(const QString& path, Outgoing* out, qint64 largestContent) const;
    // The prepared copy goes to the book now and awaits its answer. Kept
    // apart from PrepareSend: what runs in between (the progress shown) may
    // let another send through, which must not take this one's place.
    void SendStarted(const QString& path, const Outgoing& out);
    // The book's answer to the awaited send.
    void SendStored();
    void SendRefused() { pendingPath.clear(); }
    bool SendPending() const { return !pendingPath.isEmpty(); }
    // Whether the book stored the latest send before this call; reset by it.
    bool TakeAccepted();

    // The records with leftover copies, the first time only.
    QList<int> LeftoversToAsk();
    bool HasLeftovers(int recId) const { return leftovers.contains(recId); }
    QStringList TakeLeftovers(int recId) { return leftovers.take(recId); }

    // A copy's modification time in whole seconds since the epoch, as the
    // book stores a file's time.
    static qint64 TimeOf(const QString& path);
    // The record id and stored name of a copy's file name "<id>_<name>".
    static bool SplitName(const QString& fileName, int* recId, QString* name);
    // The stored file that the copy at `path` stands for, in a record's
    // listing (objects with "fileName" and "fileTime"): its time in seconds,
    // and its name in `name`; -1 when the book no longer has it.
    static qint64 StoredTimeOf(const QString& path, const QJsonArray& stored, QString* name);

private:
    struct Copy
    {
        int recId = -1;
        QString fileName;
        QByteArray storedHash; // of the content the book holds
    };

    QString copiesFolder;
    QHash<QString, Copy> copies; // by path
    QString pendingPath; // the copy whose answer is awaited
    QByteArray pendingHash;
    bool accepted = false;
    QHash<int, QStringList> leftovers; // by record id, paths
    bool leftoversAsked = false;
};
