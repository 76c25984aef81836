#pragma once

#include <QToolButton>

// The button of one book in the left column. Its text is the book's name,
// shown literally (an "&" is no shortcut) and elided to the button's width,
// with the full name as tool tip while it is cut.
// No Q_OBJECT: the style walk picks a tool button's sheet by its class name.
class BookButton : public QToolButton
{
public:
    BookButton(const QString& name, QWidget* parent);

    // The width that shows the whole name.
    int fullWidth() const;
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A tool tip that shows `text` as it is, also when it looks like markup.
    static QString PlainToolTip(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
};
