/*
 * Keeps, per origin, the refusals held and the moment its penalty ends; their number sets the next
 * penalty. Entries that have run out are cleared when a refusal is recorded, so no timer is
 * needed.
 */
#include "network/login/LoginThrottle.h"

LoginThrottle::LoginThrottle(int firstMs, int capMs)
    : first(qMax(0, firstMs))
    , cap(qMax(first, capMs))
{
}

qint64 LoginThrottle::wait(const QString& origin, qint64 now) const
{
    const auto found = origins.constFind(origin);
    return found == origins.constEnd() ? 0 : qMax<qint64>(0, found->until - now);
}

int LoginThrottle::refused(const QString& origin, const QString& login, qint64 now, qint64 triedAt)
{
    forgetOld(qMin(triedAt, now));
    Origin& o = origins[origin];
    qint64 penalty = first;
    // With first 1000 and cap 30000, 0, 1 and 2 refusals held give 1000, 2000 and 4000; 5 give
    // 32000, cut to 30000.
    for (int i = 0; i < o.total && penalty < cap; ++i)
        penalty *= 2;
    penalty = qMin<qint64>(penalty, cap);
    ++o.failures[login];
    ++o.total;
    o.until = now + penalty;
    return int(penalty);
}

void LoginThrottle::accepted(const QString& origin, const QString& login)
{
    const auto found = origins.find(origin);
    if (found == origins.end())
        return;
    // take() gives 0 for a login without refusals, which leaves the total unchanged.
    found->total -= found->failures.take(login);
    if (found->total <= 0)
        origins.erase(found);
}

// An origin quiet for longer than the longest penalty starts afresh, so the
// table holds only the origins refused lately.
void LoginThrottle::forgetOld(qint64 now)
{
    for (auto it = origins.begin(); it != origins.end();) {
        if (now - it->until > cap)
            it = origins.erase(it);
        else
            ++it;
    }
}
