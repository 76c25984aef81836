/*
 * Gives fixed answers to three requests, two failure objects and the text "-1", without reading
 * the arguments.
 */
#include "engine/Revo.h"

void Revo::AddField(QByteArray) { answerFailure(Enums::RC_AddField, QStringLiteral("Not available")); }
QString Revo::DelField(QStringList) { return QStringLiteral("-1"); }
void Revo::SetFieldProp(QByteArray) { answerFailure(Enums::RC_SetFieldProp, QStringLiteral("Not available")); }
