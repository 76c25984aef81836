#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "core/book/Enums.h"
#include "core/images/Thumbnails.h"
#include "engine/requests/RevoOwner.h"

class QJsonArray;
class QSqlDatabase;
class QSqlQuery;

// The request engine: executes one data request (codes 4 to 23) on a book
// database and hands its answer back to the requester, either the main window
// (synchronously) or the server of a served book (to the client with the key
// and packet number of the request).
//
// Helpers shared by the operation files (Revo*.cpp):
//   dbOpen()             the bound database exists and is open
//   hasDelimiter(text)   text holds "||:", "||," or "||;", which the tree and
//                        detail answers cannot carry; such texts are refused
//                        with delimiterError() and nothing is stored
//   answer(code, obj)    sends obj with "type" = code (compact JSON, or
//                        indented when asked)
//   answerFailure(code, error)  sends {"type":code,"status":1,"error":error}
//   beginTransaction(&error)    starts a transaction on db; false (and the
//                        database's error text) when it did not start
//   logOn()              the owner's log switch
//   booksPath()          the "Books" folder of the owner
//   dateFormat()         the owner's short date format, in which the dates
//                        of a search are read
//   jsonText(obj, indented)     the JSON text of obj
//   runStatement(query, sql, values)  prepares, binds (in order) and runs;
//                        false on failure with the query's error kept (also
//                        a failed prepare's)
//   readObject(code, payload, &obj)  the payload's JSON object; false (the
//                        request answered as failed) when it names a key twice
//   recordExists(id, &error)  tMain holds record id; false with `error` set
//                        when the look-up failed
//   recordMissing(code, id)   answers that record id does not exist when it
//                        does not (or the look-up failed); true then
//   fitsAnswer(text)     the text can go into an answer (its JSON escaped
//                        UTF-8 within AnswerLimit()); valueTooLargeError()
class Revo : public QObject
{
    Q_OBJECT
public:
    explicit Revo(RevoWindowOwner* window);
    explicit Revo(RevoServerOwner* manager);
    ~Revo() override;

    void SetCurrentBook(QString name, QSqlDatabase* db);
    void HandleRequest(
        Enums::RCode code, QByteArray payload, const QString& clientKey, unsigned char clientPN);
    void response(Enums::RCode code, QString text);
    // An answer written as UTF-8 bytes: the window takes them as they are.
    void response(Enums::RCode code, QByteArray utf8);
    void log(QString text);

    // The largest stored file the answer of code 21 carries, in bytes (its
    // Base64 text within 2^29 characters: 384 MiB); a larger one is refused.
    // Settable for tests (0: the standard limit again).
    static qint64 FileAnswerLimit();
    static void SetFileAnswerLimit(qint64 bytes);
    // The largest answer a served book's frame carries, in bytes (the frame's
    // 1 GiB less room for its own fields); a value whose escaped text would
    // not fit is refused before it is stored, and a tree that would not fit
    // is answered as a failure. Settable for tests (0: the standard limit).
    static constexpr qint64 StandardAnswerLimit = qint64(1024) * 1024 * 1024 - 64 * 1024;
    static qint64 AnswerLimit();
    static void SetAnswerLimit(qint64 bytes);
    static bool fitsAnswer(const QString& text);
    static bool fitsAnswer(const QByteArray& utf8);

    // records and tree
    QByteArray LoadTree(bool showHidden);
    void AddRecord(QByteArray payload);
    void HideRestoreRecord(QByteArray payload);
    void DelRecord(QByteArray payload);
    QString MoveRecord(QStringList args);
    void EditRecord(QByteArray payload);
    QString LoadDetail(int recId);
    void SetBookmark(QByteArray payload);

    // fields, search, files
    void ApplyFilter(QByteArray payload);
    void AddField(QByteArray payload);
    QString DelField(QStringList args);
    void SetFieldProp(QByteArray payload);
    void GetTagsList(QByteArray payload);
    void GetRecordFilesInfo(QByteArray payload);
    void GetRecordThumbnail(QByteArray payload);
    void AddFilesToEncryptedDb(QByteArray payload);
    void OpenEncryptedFile(QByteArray payload);
    void UpdateFileInEncryptedDb(QByteArray payload);
    void DeleteFileInEncryptedDb(QByteArray payload);

    const QString& currentBookName() const { return bookName; }
    // True when the text holds "||:", "||," or "||;": the engine refuses to
    // store such a text (views can mark such input invalid up front).
    static bool hasDelimiter(const QString& text);
    static bool hasDelimiter(const QByteArray& utf8);
    // Why a text from a request is refused: it holds a delimiter, or it is
    // larger than an answer can carry.
    static QString delimiterError();
    static QString valueTooLargeError();

private:
    bool dbOpen() const;
    static QString jsonText(const QJsonObject& obj, bool indented = false);
    static bool runStatement(QSqlQuery& query, const QString& sql, const QVariantList& values);
    void answer(Enums::RCode code, QJsonObject obj, bool indented = false);
    void answerFailure(Enums::RCode code, const QString& error);
    bool beginTransaction(QString* error);
    bool readObject(Enums::RCode code, const QByteArray& payload, QJsonObject* obj);
    bool recordExists(int recId, QString* error);
    bool recordMissing(Enums::RCode code, int recId);
    bool logOn() const;
    QString booksPath() const;
    QString dateFormat() const;

    // records and tree
    bool renumberSiblings(int parentId, int base, int excludeId, QJsonObject* hashIdSeq, QString* error);
    void addRecordFailed(const QString& error, const QString& message);
    // Removes the attached-files folders of these record ids (links
    // themselves, never what they point at).
    void removeRecordFolders(const QStringList& ids);
    bool addedRecordBase(int parentId, int prevSeq, int* base, QString* error);
    bool insertRecordRow(
        int parentId, int sequence, const QString& keyText, int* newId, QString* error, QString* message);
    bool writeTemplateFields(int recId, const QJsonArray& fields, QString* error);
    bool isInBranch(int recId, int candidate, QString* error);
    void answerError(Enums::RCode code, const QString& error);
    bool readRecordIdOrAnswer(Enums::RCode code, const QByteArray& payload, int* recId);

    // fields, search, files
    QStringList foldTexts(const QStringList& texts);
    // The ids a search group finds appended to ids; false (and error) when
    // the group cannot be searched.
    bool textSearchIds(const QJsonObject& group, QList<int>* ids, QString* error);
    bool tagSearchIds(const QJsonObject& group, QList<int>* ids, QString* error);
    bool dateSearchIds(const QJsonObject& group, QList<int>* ids, QString* error);
    bool addThumbnail(int recId, qlonglong fileTime, QString fileName, QByteArray thumb);
    // Deletes the rows of one stored file in `table` except the row keepRowId.
    bool deleteStoredRows(const QString& table, int recId, const QString& fileName, qlonglong keepRowId);

    QString clientKey;
    unsigned char clientPN = 0;
    RevoWindowOwner* window = nullptr;
    QSqlDatabase* db = nullptr;
    RevoServerOwner* manager = nullptr;
    QString bookName;
    // Makes the thumbnails of stored pictures; handed to the file functions.
    const Thumbnails& thumbnails = Thumbnails::Standard();
};
