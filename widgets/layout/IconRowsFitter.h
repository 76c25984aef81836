#pragma once

#include <QObject>
#include <QPointer>

class QTableWidget;

// Keeps every row of a one-column table of icons in sight: the rows share
// the table's height, from their full height down to a least one, their
// icons shrinking with them; below that, a scroll bar shows.
class IconRowsFitter : public QObject
{
public:
    // `fullRow` is the rows' height when there is room, `leastRow` the
    // lowest they get; the icons keep `fullRow - iconMargin` of it.
    IconRowsFitter(QTableWidget* table, int fullRow, int leastRow, int iconMargin);

    // Fits the rows into the table's current height.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QTableWidget> table;
    int fullRow;
    int leastRow;
    int iconMargin;
};
