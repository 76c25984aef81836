#pragma once

#include <QLayout>
#include <QList>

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

    QList<QLayoutItem*> items;
};
