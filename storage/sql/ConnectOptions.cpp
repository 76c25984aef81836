/*
 * Splits the option text at semicolons and sets one field per known item, where a later key item
 * overrides an earlier one.
 */
#include "storage/sql/ConnectOptions.h"

ConnectOptions ConnectOptions::parse(const QString& options)
{
    ConnectOptions result;
    int pos = 0;
    while (pos <= options.size()) {
        int end = options.indexOf(QLatin1Char(';'), pos);
        if (end < 0)
            end = options.size();
        QString item = options.mid(pos, end - pos);
        const int eq = item.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? item : item.left(eq)).remove(QLatin1Char(' '));
        if (eq >= 0 && name == QLatin1String("QSQLITE_UPDATE_KEY")) {
            result.keyMode = KeyUpdate;
            // `item` still has its blanks here, so `eq` fits the full text too. Blanks and
            // semicolons stay in the password: "QSQLITE_UPDATE_KEY=a b;c" gives "a b;c".
            result.newPassword = options.mid(pos + eq + 1);
            break;
        }
        item.remove(QLatin1Char(' '));
        if (item.startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT="))) {
            bool ok = false;
            // 21 is the length of "QSQLITE_BUSY_TIMEOUT="; a value that is not a whole number
            // leaves busyTimeout as it was.
            const int value = item.midRef(21).toInt(&ok);
            if (ok)
                result.busyTimeout = value;
        } else if (item == QLatin1String("QSQLITE_OPEN_READONLY")) {
            result.readOnly = true;
        } else if (item == QLatin1String("QSQLITE_OPEN_URI")) {
            result.openUri = true;
        } else if (item == QLatin1String("QSQLITE_ENABLE_SHARED_CACHE")) {
            result.sharedCache = true;
        } else if (item == QLatin1String("QSQLITE_CREATE_KEY")) {
            result.keyMode = KeyCreate;
        } else if (item == QLatin1String("QSQLITE_REMOVE_KEY")) {
            result.keyMode = KeyRemove;
        }
        pos = end + 1;
    }
    return result;
}
