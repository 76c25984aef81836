/*
 * Stores the rows of a query result in one flat vector, row after row, so a position becomes an
 * offset by multiplying with the column count. A derived class calls init before reading; the
 * fetch methods then move within the stored rows or pull the next one through cacheNext, which
 * calls gotoNext. After a failed read cacheNext asks no more until the cache is reset. A
 * forward-only result has one row slot that is overwritten, so it can't move back.
 */
#include "storage/sql/SqlCachedResult.h"

#include <QSqlDriver>

#include <algorithm>

namespace {
constexpr int initialRows = 128;
constexpr int maxGrowth = 10000;
} // namespace

class SqlCachedResultPrivate
{
public:
    QVector<QVariant> cache;
    int filledValues = 0;
    int columnCount = 0;
    bool forwardOnly = false;
    bool endReached = false;

    void init(int count, bool fwdOnly)
    {
        cleanup();
        forwardOnly = fwdOnly;
        columnCount = count;
        if (forwardOnly) {
            cache.resize(count);
            // Counts the single row as filled at once, because data and isNull check offsets
            // against filledValues and nextIndex doesn't advance it in this mode.
            filledValues = count;
        } else {
            cache.resize(initialRows * count);
        }
    }

    void cleanup()
    {
        cache.clear();
        filledValues = 0;
        columnCount = 0;
        forwardOnly = false;
        endReached = false;
    }

    // Index of the place for the next row, growing the cache when needed.
    int nextIndex()
    {
        if (forwardOnly)
            return 0;
        const int newIdx = filledValues;
        if (cache.size() - newIdx < columnCount) {
            const int size = cache.size();
            // Doubles the vector but adds at most maxGrowth values, and makes room for at least
            // one row. With 3 columns the 384 starting slots hold 128 rows; the next row grows
            // them to 768.
            cache.resize(std::max(std::min(size * 2, size + maxGrowth), newIdx + columnCount));
        }
        filledValues += columnCount;
        return newIdx;
    }

    void revertLast()
    {
        if (forwardOnly)
            return;
        filledValues -= columnCount;
    }

    bool canSeek(int row) const
    {
        if (forwardOnly || row < 0)
            return false;
        return filledValues >= (row + 1) * columnCount;
    }

    int cacheCount() const
    {
        if (columnCount <= 0)
            return 0;
        return filledValues / columnCount;
    }
};

SqlCachedResult::SqlCachedResult(const QSqlDriver* driver)
    : QSqlResult(driver)
    , d(new SqlCachedResultPrivate)
{
}

SqlCachedResult::~SqlCachedResult()
{
    delete d;
}

void SqlCachedResult::init(int columnCount)
{
    // The mode is sampled here, so a later change to forward-only takes effect at the next init.
    d->init(columnCount, isForwardOnly());
}

void SqlCachedResult::cleanup()
{
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    d->cleanup();
}

void SqlCachedResult::clearValues()
{
    setAt(QSql::BeforeFirstRow);
    d->filledValues = 0;
    d->endReached = false;
}

int SqlCachedResult::colCount() const
{
    return d->columnCount;
}

QVector<QVariant>& SqlCachedResult::cache()
{
    return d->cache;
}

bool SqlCachedResult::cacheNext()
{
    if (d->endReached)
        return false;
    // A forward-only result reuses its one row: a successful read overwrites
    // every column, and a failed one keeps the last row for fetchLast.
    const int idx = d->nextIndex();
    if (!gotoNext(d->cache, idx)) {
        d->revertLast();
        d->endReached = true;
        return false;
    }
    setAt(at() + 1);
    return true;
}

bool SqlCachedResult::fetch(int i)
{
    if (!isActive() || i < 0)
        return false;
    if (at() == i)
        return true;
    if (d->forwardOnly) {
        if (at() > i || at() == QSql::AfterLastRow)
            return false;
        // Skipped rows are passed over with index -1 and not stored: going from row 2 to row 5
        // skips 3 and 4, then cacheNext reads 5.
        while (at() < i - 1) {
            if (!gotoNext(d->cache, -1))
                return false;
            setAt(at() + 1);
        }
        return cacheNext();
    }
    if (d->canSeek(i)) {
        setAt(i);
        return true;
    }
    // Jumps to the last stored row first, since cacheNext numbers the row it appends as at() + 1;
    // from elsewhere the number would be wrong.
    if (d->cacheCount() > 0)
        setAt(d->cacheCount() - 1);
    while (at() < i) {
        if (!cacheNext())
            return d->canSeek(i) ? (setAt(i), true) : false;
    }
    return true;
}

bool SqlCachedResult::fetchNext()
{
    if (d->canSeek(at() + 1)) {
        setAt(at() + 1);
        return true;
    }
    return cacheNext();
}

bool SqlCachedResult::fetchPrevious()
{
    return fetch(at() - 1);
}

bool SqlCachedResult::fetchFirst()
{
    if (d->forwardOnly && at() != QSql::BeforeFirstRow)
        return false;
    if (d->canSeek(0)) {
        setAt(0);
        return true;
    }
    return cacheNext();
}

bool SqlCachedResult::fetchLast()
{
    if (d->endReached) {
        if (d->forwardOnly)
            return false;
        return fetch(d->cacheCount() - 1);
    }
    int i = at();
    while (fetchNext())
        ++i;
    // A read that hits the end may leave the position after the last row, though the slot still
    // holds row i. Putting the position back keeps its values readable through data.
    if (d->forwardOnly && at() == QSql::AfterLastRow) {
        setAt(i);
        return true;
    }
    return fetch(i);
}

QVariant SqlCachedResult::data(int i)
{
    const int idx = d->forwardOnly ? i : at() * d->columnCount + i;
    if (i < 0 || i >= d->columnCount || at() < 0 || idx >= d->filledValues)
        return QVariant();
    return d->cache.at(idx);
}

bool SqlCachedResult::isNull(int i)
{
    const int idx = d->forwardOnly ? i : at() * d->columnCount + i;
    if (i < 0 || i >= d->columnCount || at() < 0 || idx >= d->filledValues)
        return true;
    return d->cache.at(idx).isNull();
}

void SqlCachedResult::virtual_hook(int id, void* data)
{
    QSqlResult::virtual_hook(id, data);
}

void SqlCachedResult::detachFromResultSet() { }

void SqlCachedResult::setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy)
{
    QSqlResult::setNumericalPrecisionPolicy(policy);
    // Besides dropping the rows this makes the result inactive, so fetch refuses every row until
    // it is active again.
    cleanup();
}
