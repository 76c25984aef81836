#pragma once

#include <QHash>
#include <QLayout>
#include <QList>

#include <functional>

// Lays its items out left to right and starts a new line below where the
// next item's least width does not fit in what is left of the line. On each
// line the items grow to their size hints as far as the room allows, then
// the items that expand share the rest; an item of a line lower than the
// line is centred in its height.
class WrapLayout : public QLayout
{
public:
    explicit WrapLayout(QWidget* parent = nullptr);
    ~WrapLayout() override;

    // The room `widget` asks of a line it shares with the items before it,
    // read as the layout places it: where the line leaves less, the widget
    // starts a new line, where it takes what the line has down to its least
    // width. The layout's least width stays the items' least widths.
    void setShareWidth(QWidget* widget, std::function<int()> width);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (or only measures) and gives the height used.
    int place(const QRect& rect, bool apply) const;
    // The width `item` needs beside the items before it on a line.
    int shareWidth(QLayoutItem* item) const;

    QList<QLayoutItem*> items;
    QHash<QWidget*, std::function<int()>> shareWidths;
};
