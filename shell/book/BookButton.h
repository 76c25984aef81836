#pragma once

#include <QFont>
#include <QString>
#include <QToolButton>

// The button of one book in the left column. Its text is the book's name,
// shown literally (an "&" is no shortcut) and elided to the button's width,
// with the full name as tool tip while it is cut.
// It carries no style sheet: the column's sheet styles every book button.
class BookButton : public QToolButton
{
public:
    BookButton(const QString& name, QWidget* parent);

    // The width that shows the whole name.
    int fullWidth() const;
    // The text as drawn at the current width.
    QString shownText() const;
    // The advance of the whole name in the button's font.
    int textAdvance() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A tool tip that shows `text` as it is, also when it looks like markup.
    static QString PlainToolTip(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
    // Measures the name once per text and font: the column asks for sizes,
    // shown texts and tool tips of hundreds of buttons at every layout.
    void measure() const;

    mutable QString measuredText;
    mutable QFont measuredFont;
    mutable bool measured = false;
    mutable int advance = 0;
    // What the base's size hint lacks: it measures the name without its "&"s.
    mutable int mnemonicLoss = 0;
};
