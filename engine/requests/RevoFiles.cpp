#include "engine/requests/Revo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/images/BoundedImage.h"
#include "engine/files/AttachedFiles.h"
#include "engine/requests/JsonStringMember.h"
#include "storage/sql/SqliteConnection.h"

namespace {

const QString kRecId = QStringLiteral("recId");
const QString kFileName = QStringLiteral("fileName");
const QString kFileTime = QStringLiteral("fileTime");
const QString kStatus = QStringLiteral("status");

QJsonObject status(bool ok)
{
    return QJsonObject {{kStatus, ok ? 0 : 1}};
}

QJsonObject thumbnailEntry(const QString& name, qlonglong time, const QByteArray& thumb)
{
    return QJsonObject {{kFileName, name}, {kFileTime, QString::number(time)},
        {QStringLiteral("thumb64"), QString::fromLatin1(thumb.toBase64())}};
}

// A whole number of seconds given as a JSON number or a decimal text; 0 otherwise.
qlonglong secondsOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return std::isfinite(d) && std::fabs(d) < 9.0e18 ? qlonglong(d) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qlonglong n = value.toString().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

// Its Base64 text is 2^29 characters long.
const qint64 kStandardFileAnswerLimit = (qint64(1) << 29) / 4 * 3;
std::atomic<qint64> fileAnswerLimit {kStandardFileAnswerLimit};

// The answer of code 21, written by hand as UTF-8: the content can be
// large, and Base64 needs no escaping. The Base64 text is the one
// QByteArray::toBase64 gives, written straight into the answer from pieces
// of the content that `read` hands over in order (false: the content could
// not be read). Content too large for the answer is reported as a failure
// and never read.
class FileAnswer
{
public:
    // A piece of the content: up to `size` bytes into `into`, with `at`
    // bytes read before; false when it could not be read.
    using Reader = std::function<bool(qint64 at, uchar* into, qint64 size)>;

    static QByteArray write(const QJsonValue& recId, bool ok, qint64 size, const Reader& read)
    {
        if (size > fileAnswerLimit) {
            ok = false;
            size = 0;
        }
        QByteArray body;
        if (ok && size > 0 && !encode(size, read, &body)) {
            ok = false;
            body.clear();
        }
        QByteArray recIdText = QJsonDocument(QJsonArray {recId}).toJson(QJsonDocument::Compact);
        recIdText = recIdText.mid(1, recIdText.size() - 2);
        body.prepend("{\"fileContent64\":\"");
        body += "\",\"recId\":" + recIdText + ",\"status\":" + (ok ? "0" : "1")
            + ",\"type\":" + QByteArray::number(int(Enums::RC_OpenEncryptedFile)) + '}';
        return body;
    }

private:
    // The Base64 text of the content into out, with room kept for the head
    // and tail around it.
    static bool encode(qint64 size, const Reader& read, QByteArray* out)
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const qint64 encoded = (size + 2) / 3 * 4;
        out->reserve(int(encoded) + 128);
        out->resize(int(encoded));
        char* w = out->data();
        const qint64 chunk = 3 * 65536;
        std::vector<uchar> buffer(size_t(std::min(size, chunk)));
        for (qint64 at = 0; at < size; at += chunk) {
            const qint64 n = std::min(chunk, size - at);
            if (!read(at, buffer.data(), n))
                return false;
            const uchar* in = buffer.data();
            const uchar* const whole = in + n / 3 * 3;
            for (; in < whole; in += 3, w += 4) {
                const uint v = uint(in[0]) << 16 | uint(in[1]) << 8 | in[2];
                w[0] = kAlphabet[v >> 18];
                w[1] = kAlphabet[(v >> 12) & 63];
                w[2] = kAlphabet[(v >> 6) & 63];
                w[3] = kAlphabet[v & 63];
            }
            if (const qint64 rest = n - n / 3 * 3) {
                // Only the last piece has a rest: the others are whole groups.
                const uint v = uint(in[0]) << 16 | (rest == 2 ? uint(in[1]) << 8 : 0u);
                w[0] = kAlphabet[v >> 18];
                w[1] = kAlphabet[(v >> 12) & 63];
                w[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
                w[3] = '=';
                w += 4;
            }
        }
        return true;
    }
};

} // namespace

qint64 Revo::FileAnswerLimit()
{
    return fileAnswerLimit;
}

void Revo::SetFileAnswerLimit(qint64 bytes)
{
    fileAnswerLimit = bytes > 0 ? std::min(bytes, kStandardFileAnswerLimit) : kStandardFileAnswerLimit;
}

bool Revo::addThumbnail(int recId, qlonglong fileTime, QString fileName, QByteArray thumb)
{
    QSqlQuery q(*db);
    q.prepare(
        QStringLiteral("INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES (?, ?, ?, ?)"));
    q.addBindValue(recId);
    q.addBindValue(fileTime);
    q.addBindValue(fileName);
    // Null bytes reach the NOT NULL column as NULL, so nothing empty is stored.
    q.addBindValue(thumb.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(thumb));
    return q.exec();
}

bool Revo::deleteStoredRows(const QString& table, int recId, const QString& fileName, qlonglong keepRowId)
{
    QSqlQuery q(*db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE recId = ? AND fileName = ? AND rowid != ?").arg(table));
    q.addBindValue(recId);
    q.addBindValue(fileName);
    q.addBindValue(keepRowId);
    return q.exec();
}

void Revo::GetRecordFilesInfo(QByteArray payload)
{
    const int nul = payload.indexOf('\0');
    const int recId = QString::fromUtf8(nul >= 0 ? payload.left(nul) : payload).trimmed().toInt();

    QSqlQuery q(*db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT fileName, fileExt, fileTime FROM files WHERE recId = ?"));
    q.addBindValue(recId);
    const bool ok = q.exec();
    QJsonArray data;
    while (ok && q.next())
        data.append(QJsonObject {{kFileName, q.value(0).toString()},
            {QStringLiteral("fileExt"), q.value(1).toString()},
            {kFileTime, QString::number(q.value(2).toLongLong())}});
    QJsonObject obj = status(ok);
    obj.insert(kRecId, recId);
    obj.insert(QStringLiteral("data"), data);
    answer(Enums::RC_GetRecordFilesInfo, obj);
}

void Revo::GetRecordThumbnail(QByteArray payload)
{
    QJsonObject request;
    if (!readObject(Enums::RC_GetRecordThumbnail, payload, &request))
        return;
    const int recId = request.value(kRecId).toInt(0);
    QStringList names;
    QSet<QString> seen;
    const QJsonArray files = request.value(QStringLiteral("files")).toArray();
    for (const QJsonValue& f : files) {
        const QJsonValue name = f.toObject().value(kFileName);
        if (!name.isString())
            continue;
        const QString text = name.toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            names.append(text);
        }
    }

    // The names go to the statements as one JSON array, whatever their number.
    const QString namesJson
        = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    const QString named = QStringLiteral("fileName IN (SELECT value FROM json_each(?))");
    QJsonArray data;
    bool ok = true;
    if (!names.isEmpty()) {
        QSqlQuery q(*db);
        q.setForwardOnly(true);
        ok = runStatement(q,
            QStringLiteral("SELECT fileName, fileTime, thumb FROM thumbnails WHERE recId = ? AND %1")
                .arg(named),
            {recId, namesJson});
        QSet<QString> served;
        while (ok && q.next()) {
            const QString name = q.value(0).toString();
            data.append(thumbnailEntry(name, q.value(1).toLongLong(), q.value(2).toByteArray()));
            served.insert(name);
        }
        q.finish();

        // Thumbnails still missing are made from the stored content, which
        // is read only within the bound of a picture file that is read.
        QSet<QString> stored;
        QSqlQuery held(*db);
        held.setForwardOnly(true);
        ok = ok
            && runStatement(held,
                QStringLiteral("SELECT fileName FROM files WHERE recId = ? AND %1").arg(named),
                {recId, namesJson});
        while (ok && held.next())
            stored.insert(held.value(0).toString());
        held.finish();
        for (const QString& name : qAsConst(names)) {
            if (!ok || served.contains(name) || !stored.contains(name))
                continue;
            QSqlQuery file(*db);
            file.prepare(
                QStringLiteral("SELECT CASE WHEN length(content) <= ? THEN content END, fileExt, fileTime "
                               "FROM files WHERE recId = ? AND fileName = ? LIMIT 1"));
            file.addBindValue(BoundedImage::MaxBytes);
            file.addBindValue(recId);
            file.addBindValue(name);
            if (!file.exec() || !file.next())
                continue;
            const QByteArray content = file.value(0).toByteArray();
            const qlonglong time = file.value(2).toLongLong();
            if (content.isEmpty())
                continue;
            const QByteArray thumb = thumbnails.fromBytes(content, file.value(1).toString());
            if (!thumb.isEmpty() && addThumbnail(recId, time, name, thumb))
                data.append(thumbnailEntry(name, time, thumb));
        }
    }

    QJsonObject obj = status(ok);
    obj.insert(kRecId, recId);
    obj.insert(QStringLiteral("data"), data);
    answer(Enums::RC_GetRecordThumbnail, obj);
}

void Revo::AddFilesToEncryptedDb(QByteArray payload)
{
    // A remote client's paths would name files of the serving computer.
    if (manager) {
        answer(Enums::RC_AddFilesToEncryptedDb, status(false));
        return;
    }
    QJsonObject request;
    if (!readObject(Enums::RC_AddFilesToEncryptedDb, payload, &request))
        return;
    if (!request.contains(kRecId)) {
        answer(Enums::RC_AddFilesToEncryptedDb, status(false));
        return;
    }
    const int recId = request.value(kRecId).toInt(0);
    // Files of a record gone would belong to no record.
    if (recordMissing(Enums::RC_AddFilesToEncryptedDb, recId))
        return;

    QJsonArray failed;
    const QJsonArray paths = request.value(QStringLiteral("array")).toArray();
    for (const QJsonValue& p : paths) {
        const QString path = p.toString();
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || !info.isReadable())
            continue;
        const qlonglong time = info.lastModified().toMSecsSinceEpoch() / 1000;
        // Replaces an earlier file of that name and its thumbnail.
        if (!AttachedFiles::StoreFile(*db, recId, info.fileName(), time, path, nullptr, thumbnails))
            failed.append(info.fileName());
    }

    QJsonObject obj = status(true);
    obj.insert(kRecId, request.value(kRecId));
    obj.insert(QStringLiteral("failedFiles"), failed);
    answer(Enums::RC_AddFilesToEncryptedDb, obj);
}

void Revo::OpenEncryptedFile(QByteArray payload)
{
    QJsonObject request;
    if (!readObject(Enums::RC_OpenEncryptedFile, payload, &request))
        return;
    if (!request.contains(kRecId) || !request.contains(kFileName)) {
        answer(Enums::RC_OpenEncryptedFile, status(false));
        return;
    }
    const int recId = request.value(kRecId).toInt(0);
    const QString name = request.value(kFileName).toString();
    QByteArray text;
    if (sqlite3* connection = sqliteConnectionOf(*db)) {
        // The length first: content too large for the answer is not read;
        // what is carried is read a piece at a time into the answer.
        static const char* const kSql
            = "SELECT rowid, typeof(content), CASE typeof(content) "
              "WHEN 'text' THEN length(CAST(content AS BLOB)) ELSE length(content) END "
              "FROM files WHERE recId = ? AND fileName = ? LIMIT 1";
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(connection, kSql, -1, &stmt, nullptr);
        // A name longer than the library binds names no stored file.
        if (rc == SQLITE_OK && qint64(name.size()) * 2 > INT_MAX)
            rc = SQLITE_DONE;
        else if (rc == SQLITE_OK) {
            sqlite3_bind_int(stmt, 1, recId);
            sqlite3_bind_text16(stmt, 2, name.utf16(), name.size() * 2, SQLITE_STATIC);
            rc = sqlite3_step(stmt);
        }
        const bool found = rc == SQLITE_ROW;
        const qint64 rowId = found ? sqlite3_column_int64(stmt, 0) : 0;
        const QByteArray kind
            = found ? QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) : QByteArray();
        const qint64 size = found && kind != "null" ? sqlite3_column_int64(stmt, 2) : 0;
        sqlite3_finalize(stmt);
        const bool ok = rc == SQLITE_DONE || (found && (kind == "blob" || kind == "text" || kind == "null"));
        sqlite3_blob* blob = nullptr;
        const bool opened = ok && size > 0 && size <= fileAnswerLimit
            && sqlite3_blob_open(connection, "main", "files", "content", rowId, 0, &blob) == SQLITE_OK;
        text = FileAnswer::write(request.value(kRecId), ok && (size == 0 || size > fileAnswerLimit || opened),
            size, [blob](qint64 at, uchar* into, qint64 n) {
                return blob && sqlite3_blob_read(blob, into, int(n), int(at)) == SQLITE_OK;
            });
        sqlite3_blob_close(blob);
    } else {
        QSqlQuery q(*db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT content FROM files WHERE recId = ? AND fileName = ? LIMIT 1"));
        q.addBindValue(recId);
        q.addBindValue(name);
        const bool ok = q.exec();
        QByteArray content;
        if (ok && q.next())
            content = q.value(0).toByteArray();
        q.finish();
        text = FileAnswer::write(
            request.value(kRecId), ok, content.size(), [&content](qint64 at, uchar* into, qint64 n) {
                std::memcpy(into, content.constData() + at, size_t(n));
                return true;
            });
    }
    response(Enums::RC_OpenEncryptedFile, std::move(text));
}

void Revo::UpdateFileInEncryptedDb(QByteArray payload)
{
    const QString contentKey = QStringLiteral("fileContent64");
    // The content is decoded from the payload where it lies (a content named
    // twice is not taken there); the JSON parser reads the rest.
    QJsonObject request;
    QByteArray content;
    QByteArray rest;
    QByteArray raw;
    QByteArray base64;
    if (JsonStringMember::take(payload, contentKey.toLatin1(), &rest, &raw)
        && JsonStringMember::unescape(raw, &base64)) {
        if (!readObject(Enums::RC_UpdateFileInEncryptedDb, rest, &request))
            return;
        content = QByteArray::fromBase64(base64);
        base64.clear();
    } else {
        if (!readObject(Enums::RC_UpdateFileInEncryptedDb, payload, &request))
            return;
        content = QByteArray::fromBase64(request.value(contentKey).toString().toLatin1());
    }
    if (!request.contains(kRecId) || !request.contains(kFileName) || !request.contains(kFileTime)
        || !request.contains(contentKey)) {
        answer(Enums::RC_UpdateFileInEncryptedDb, status(false));
        return;
    }
    const int recId = request.value(kRecId).toInt(0);
    const QString name = request.value(kFileName).toString();
    const qlonglong time = secondsOf(request.value(kFileTime));
    // Content that the answer of code 21 could not carry is not stored.
    if (content.size() > FileAnswerLimit()) {
        answerFailure(Enums::RC_UpdateFileInEncryptedDb,
            QStringLiteral("The file is larger than an answer can carry (%1 bytes)").arg(FileAnswerLimit()));
        return;
    }

    QSqlQuery q(*db);
    q.prepare(QStringLiteral(
        "UPDATE files SET fileTime = ?, content = ?, fileSize = ? WHERE recId = ? AND fileName = ?"));
    q.addBindValue(time);
    q.addBindValue(content);
    q.addBindValue(qlonglong(content.size()));
    q.addBindValue(recId);
    q.addBindValue(name);
    // A file the book no longer holds is not stored again by an update: the
    // answer says so, and the copy that sent it keeps its changes.
    const bool ok = q.exec() && q.numRowsAffected() > 0;
    if (ok) {
        // The thumbnail follows the new content.
        QSqlQuery ext(*db);
        ext.prepare(QStringLiteral("SELECT fileExt FROM files WHERE recId = ? AND fileName = ? LIMIT 1"));
        ext.addBindValue(recId);
        ext.addBindValue(name);
        const bool stored = ext.exec() && ext.next();
        const QString suffix = stored ? ext.value(0).toString() : QString();
        ext.finish();
        if (stored)
            deleteStoredRows(QStringLiteral("thumbnails"), recId, name, -1);
        const QByteArray thumb = stored ? thumbnails.fromBytes(content, suffix) : QByteArray();
        if (!thumb.isEmpty())
            addThumbnail(recId, time, name, thumb);
    }

    QJsonObject obj = status(ok);
    obj.insert(kRecId, request.value(kRecId));
    answer(Enums::RC_UpdateFileInEncryptedDb, obj);
}

void Revo::DeleteFileInEncryptedDb(QByteArray payload)
{
    QJsonObject request;
    if (!readObject(Enums::RC_DeleteFileInEncryptedDb, payload, &request))
        return;
    const int recId = request.value(kRecId).toInt(0);
    const QString name = request.value(kFileName).toString();

    QSqlQuery q(*db);
    q.prepare(QStringLiteral("DELETE FROM files WHERE recId = ? AND fileName = ?"));
    q.addBindValue(recId);
    q.addBindValue(name);
    const bool ok = q.exec();
    if (ok)
        deleteStoredRows(QStringLiteral("thumbnails"), recId, name, -1);

    QJsonObject obj = status(ok);
    if (request.contains(kRecId))
        obj.insert(kRecId, request.value(kRecId));
    answer(Enums::RC_DeleteFileInEncryptedDb, obj);
}
