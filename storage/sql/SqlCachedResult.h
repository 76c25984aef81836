#pragma once

#include <QSqlResult>
#include <QVariant>
#include <QVector>

class SqlCachedResultPrivate;

// A QSqlResult that keeps the rows it has read, so that a scrollable result
// can move back and forth without stepping the statement again. A
// forward-only result keeps only its current row. Derived classes read one
// row at a time through gotoNext.
class SqlCachedResult : public QSqlResult
{
public:
    ~SqlCachedResult() override;

protected:
    explicit SqlCachedResult(const QSqlDriver* driver);

    // Reads the next row into values, starting at index. A negative index
    // asks only to skip the row. Returns false at the end or on error.
    virtual bool gotoNext(QVector<QVariant>& values, int index) = 0;

    // Sets up the cache for a result of count columns.
    void init(int columnCount);
    // Empties the cache and puts the result before its first row.
    void cleanup();
    // Empties the cached rows only.
    void clearValues();

    int colCount() const;
    QVector<QVariant>& cache();

    QVariant data(int i) override;
    bool isNull(int i) override;
    bool fetch(int i) override;
    bool fetchNext() override;
    bool fetchPrevious() override;
    bool fetchFirst() override;
    bool fetchLast() override;
    void virtual_hook(int id, void* data) override;
    void detachFromResultSet() override;
    void setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy) override;

private:
    bool cacheNext();
    SqlCachedResultPrivate* d;
};
