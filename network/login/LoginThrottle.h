#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// Slows down the guessing of passwords: after a refused login, the next
// login of the same origin (a client address, or a login through the relay)
// is checked only once a penalty has passed, and the refusal itself is
// answered then. The penalty doubles with each refusal the origin holds, of
// any login, from `first` up to `cap` milliseconds. An accepted login drops
// the refusals of that login only; the others keep the origin's penalty.
// Times are milliseconds of one steady clock, given by the caller.
class LoginThrottle
{
public:
    LoginThrottle(int firstMs, int capMs);

    // Milliseconds until a login of `origin` may be checked; 0 when at once.
    qint64 wait(const QString& origin, qint64 now) const;
    // Records a refusal of `login`; the penalty (ms) before the next check,
    // after which the refusal is answered. `triedAt` is when the refused
    // login was taken up: the time its check took does not count as the
    // origin being quiet.
    int refused(const QString& origin, const QString& login, qint64 now, qint64 triedAt);
    void accepted(const QString& origin, const QString& login);
    // Origins remembered (their penalty passed less than `cap` ago).
    int size() const { return origins.size(); }

private:
    struct Origin
    {
        QHash<QString, int> failures; // by login
        int total = 0;
        qint64 until = 0;
    };
    void forgetOld(qint64 now);

    int first;
    int cap;
    QHash<QString, Origin> origins;
};
