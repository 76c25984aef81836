/*
 * Returns one changed copy to its book by one of two roads. The copy is first checked and hashed;
 * when the book's connection is valid in this process, the file is written through it, otherwise
 * its content goes out in a request and the answer is read back from the shared OpenedCopies.
 * Either road records the new stored hash on success, so the copy then counts as unchanged. The
 * pointers are borrowed and must outlive this object.
 */
#include "fieldeditors/files/CopyReturn.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>

#include "core/text/Translator.h"
#include "engine/files/AttachedFiles.h"
#include "engine/requests/Revo.h"
#include "fieldeditors/files/FileBoxHost.h"

CopyReturn::CopyReturn(
    OpenedCopies* copies_, FileBoxHost* host_, QWidget* parent_, Request request_, Failures failures_)
    : copies(copies_)
    , host(host_)
    , parent(parent_)
    , request(std::move(request_))
    , failures(std::move(failures_))
{
}

bool CopyReturn::Send(const QString& path)
{
    QSqlDatabase local = host->LocalBookDatabase();
    OpenedCopies::Outgoing out;
    // A valid connection asks for the hash only, since the file is read again while it is written.
    // The request road needs the content in memory, up to the limit.
    switch (
        copies->PrepareSend(path, &out, local.isValid() ? OpenedCopies::ByPieces : Revo::FileAnswerLimit())) {
    case OpenedCopies::Unreadable:
    // Nothing is reported to the user here; the caller learns of it only from the false result.
    case OpenedCopies::NotACopy:
        return false;
    case OpenedCopies::AlreadyStored:
        return true;
    case OpenedCopies::TooLarge:
        // Shifting by 20 turns bytes into whole MiB: 8388608 would be shown as 8.
        host->msgBox(Translator::T(QStringLiteral("The changes to %1 stay in its copy %2: a file larger "
                                                  "than %3 MiB is not sent over the network."))
                         .arg(out.fileName, QDir::toNativeSeparators(path))
                         .arg(Revo::FileAnswerLimit() >> 20),
            Enums::MT_Error, parent);
        return false;
    case OpenedCopies::ToSend:
        break;
    }
    return local.isValid() ? storeFromCopy(local, path, out) : sendRequest(path, out);
}

void CopyReturn::showProgress(const QString& fileName)
{
    host->ShowProgress(true, false, false);
    host->SetProgressTitle(Translator::T(QStringLiteral("Updating file %1")).arg(fileName));
}

bool CopyReturn::sendRequest(const QString& path, const OpenedCopies::Outgoing& out)
{
    showProgress(out.fileName);
    // Must precede the request: SendStored ignores an answer while no send is pending, and the
    // acceptance flag has to be cleared of an earlier send.
    copies->SendStarted(path, out);
    // An empty file is sent as a JSON null instead of an empty string.
    const QJsonValue content64 = out.content.isEmpty()
        ? QJsonValue(QJsonValue::Null)
        : QJsonValue(QString::fromLatin1(out.content.toBase64()));
    request(Enums::RC_UpdateFileInEncryptedDb,
        QJsonDocument(
            QJsonObject {{QStringLiteral("recId"), out.recId}, {QStringLiteral("fileName"), out.fileName},
                {QStringLiteral("fileTime"), OpenedCopies::TimeOf(path)},
                {QStringLiteral("fileContent64"), content64}})
            .toJson(QJsonDocument::Compact));
    // Three outcomes are possible once the request call returns. Accepted gives true. Not accepted
    // and no longer pending is a refusal, reported below. Still pending means that no answer has
    // come yet: the result is false, but no failure is reported and the progress stays up.
    const bool stored = copies->TakeAccepted();
    if (!stored && !copies->SendPending()) {
        // Answered and refused: the copy keeps its changes.
        host->HideProgress();
        failures({out.fileName});
    }
    return stored;
}

// The copy's content replaces the stored file's, read from the copy a piece
// at a time; a file the book no longer holds, or could not hold, is not
// stored and the copy keeps its changes.
bool CopyReturn::storeFromCopy(QSqlDatabase db, const QString& path, const OpenedCopies::Outgoing& out)
{
    // The largest size depends on the file's name as well as on the connection's limit. It is
    // checked before the progress is shown, so this early return has none to hide.
    const qint64 limit = AttachedFiles::LengthLimit(&db);
    if (out.size > AttachedFiles::LargestStorable(out.fileName, limit)) {
        host->msgBox(AttachedFiles::TooLargeMessage({out.fileName}, limit), Enums::MT_Error, parent);
        return false;
    }
    showProgress(out.fileName);
    const bool written
        = AttachedFiles::UpdateStoredFromFile(db, out.recId, out.fileName, OpenedCopies::TimeOf(path), path);
    // The hash taken by PrepareSend becomes the stored one only after a successful write;
    // recording it earlier would make an unsaved copy look stored.
    if (written)
        copies->AddStoredHash(path, out.recId, out.fileName, out.hash);
    host->HideProgress();
    if (!written)
        failures({out.fileName});
    return written;
}
