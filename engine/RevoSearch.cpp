/*
 * Gives fixed answers to two requests, one success and one failure, ignoring their payloads.
 */
#include "engine/Revo.h"

void Revo::ApplyFilter(QByteArray) { answer(Enums::RC_ApplyFilter, QJsonObject{{QStringLiteral("status"), 0}}); }
void Revo::GetTagsList(QByteArray) { answerFailure(Enums::RC_GetTagsList, QStringLiteral("Not available")); }
