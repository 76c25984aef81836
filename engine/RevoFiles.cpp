/*
 * Answers six requests about a record's files with the same failure object, without reading the
 * payload or using the database.
 */
#include "engine/Revo.h"

namespace {
// Status 1 means failure, as in answerFailure, but no "error" text goes with it.
QJsonObject failed() { return QJsonObject{{QStringLiteral("status"), 1}}; }
} // namespace

void Revo::GetRecordFilesInfo(QByteArray) { answer(Enums::RC_GetRecordFilesInfo, failed()); }
void Revo::GetRecordThumbnail(QByteArray) { answer(Enums::RC_GetRecordThumbnail, failed()); }
void Revo::AddFilesToEncryptedDb(QByteArray) { answer(Enums::RC_AddFilesToEncryptedDb, failed()); }
void Revo::OpenEncryptedFile(QByteArray) { answer(Enums::RC_OpenEncryptedFile, failed()); }
void Revo::UpdateFileInEncryptedDb(QByteArray) { answer(Enums::RC_UpdateFileInEncryptedDb, failed()); }
void Revo::DeleteFileInEncryptedDb(QByteArray) { answer(Enums::RC_DeleteFileInEncryptedDb, failed()); }
