/*
 * Splits the text of a login frame at its colons once, in the constructor, and hands the fields
 * out from there. WellFormed() has to hold before FillInfo() or Shown() is called, since both
 * index the fields directly.
 */
#include "network/login/LoginPayload.h"

#include <QByteArray>

#include "core/text/Str2.h"
#include "network/login/LoginStore.h"
#include "network/server/ClientSession.h"

LoginPayload::LoginPayload(const QByteArray& data)
{
    const int zero = data.indexOf('\0');
    QString text = QString::fromUtf8(zero < 0 ? data : data.left(zero));
    parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    LoginStore::Wipe(text);
}

LoginPayload::~LoginPayload()
{
    for (QString& part : parts)
        LoginStore::Wipe(part);
}

void LoginPayload::FillInfo(ClientInfo* info, const QList<int>& kindsWithUser) const
{
    info->login = parts[0];
    info->password = parts[1];
    info->clientVersion = parts[4];
    info->osKind = parts.size() == 6 ? parts[5].toInt() : 1;
    if (kindsWithUser.contains(info->osKind)) {
        // For "PC\ann" the backslash is at 2: the device becomes "PC", the OS user "ann".
        const int slash = parts[2].indexOf(QLatin1Char('\\'));
        info->device = slash < 0 ? QString() : parts[2].left(slash);
        info->osUser = slash < 0 ? QString() : parts[2].mid(slash + 1);
    } else {
        info->device = parts[2];
    }
}

QString LoginPayload::Shown() const
{
    QStringList shown = parts;
    shown[1].clear();
    return Str2::ToBase64(shown.join(QLatin1Char(':')));
}
