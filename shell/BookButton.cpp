/*
 * Draws a book's name literally and cuts it to the button's width. fullWidth is the measure the
 * rest builds on: sizeHint asks for it, shownText compares it with the real width, and painting
 * and the tool tip both use shownText, so they agree on whether the name is cut.
 */
#include "shell/BookButton.h"

#include <QEvent>
#include <QKeySequence>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextDocument>

BookButton::BookButton(const QString& name, QWidget* parent)
    : QToolButton(parent)
{
    setText(name);
    // setText takes "&x" as a mnemonic; a book name is no shortcut.
    setShortcut(QKeySequence());
}

QString BookButton::PlainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

int BookButton::fullWidth() const
{
    // The base measures the text as a mnemonic text, without its "&"s.
    const QFontMetrics fm = fontMetrics();
    // For "R&D" the base counts "RD"; the difference adds the missing "&".
    return QToolButton::sizeHint().width() + fm.horizontalAdvance(text())
        - fm.size(Qt::TextShowMnemonic, text()).width();
}

QSize BookButton::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    size.setWidth(fullWidth());
    return size;
}

QSize BookButton::minimumSizeHint() const
{
    // A zero minimum lets a layout make the button narrower than its name.
    return QSize(0, QToolButton::minimumSizeHint().height());
}

QString BookButton::shownText() const
{
    const int missing = fullWidth() - width();
    if (missing <= 0)
        return text();
    const QFontMetrics fm = fontMetrics();
    // What is not text (icon, margins) keeps its width, so the whole shortage comes off the text.
    const int room = qMax(0, fm.horizontalAdvance(text()) - missing);
    return fm.elidedText(text(), Qt::ElideRight, room);
}

void BookButton::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws "&&" as one "&"; a single one would underline the next letter.
    option.text = shownText().replace(QLatin1Char('&'), QStringLiteral("&&"));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void BookButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    updateToolTip();
}

void BookButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateToolTip();
}

void BookButton::updateToolTip()
{
    setToolTip(shownText() == text() ? QString() : PlainToolTip(text()));
}
