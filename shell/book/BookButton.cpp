#include "shell/book/BookButton.h"

#include <QEvent>
#include <QKeySequence>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextDocument>

BookButton::BookButton(const QString& name, QWidget* parent)
    : QToolButton(parent)
{
    setText(name);
    // setText takes "&x" as a mnemonic; a book name is no shortcut, and
    // screen readers read it whole (their default drops the "&").
    setShortcut(QKeySequence());
    setAccessibleName(name);
}

QString BookButton::PlainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

void BookButton::measure() const
{
    if (measured && measuredText == text() && measuredFont == font())
        return;
    measuredText = text();
    measuredFont = font();
    const QFontMetrics fm(measuredFont);
    advance = fm.horizontalAdvance(measuredText);
    mnemonicLoss = measuredText.contains(QLatin1Char('&'))
        ? advance - fm.size(Qt::TextShowMnemonic, measuredText).width()
        : 0;
    measured = true;
}

int BookButton::textAdvance() const
{
    measure();
    return advance;
}

int BookButton::fullWidth() const
{
    // The base caches its own size hint until the text, icon or style change.
    measure();
    return QToolButton::sizeHint().width() + mnemonicLoss;
}

QSize BookButton::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    size.setWidth(fullWidth());
    return size;
}

QSize BookButton::minimumSizeHint() const
{
    return QSize(0, QToolButton::minimumSizeHint().height());
}

QString BookButton::shownText() const
{
    const int missing = fullWidth() - width();
    if (missing <= 0)
        return text();
    const int room = qMax(0, textAdvance() - missing);
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

void BookButton::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = shownText().replace(QLatin1Char('&'), QStringLiteral("&&"));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

// A hidden button's tool tip waits for its show: a new column is polished
// and sized before it is shown, and would measure every name each time.
void BookButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    if (isVisible())
        updateToolTip();
}

void BookButton::showEvent(QShowEvent* event)
{
    QToolButton::showEvent(event);
    updateToolTip();
}

void BookButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && isVisible())
        updateToolTip();
}

void BookButton::updateToolTip()
{
    setToolTip(shownText() == text() ? QString() : PlainToolTip(text()));
}
