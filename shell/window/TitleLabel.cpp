/*
 * Keeps the full text apart from the shortened one that QLabel holds. A new text, a resize or a
 * change of font or style leads to showElided, which cuts the text to the current width; only a
 * new text also calls the registered callback.
 */
#include "shell/window/TitleLabel.h"

#include "shell/book/BookButton.h"

#include <QEvent>

TitleLabel::TitleLabel(QWidget* parent)
    : QLabel(parent)
{
    QLabel::setTextFormat(Qt::PlainText);
}

void TitleLabel::setText(const QString& text)
{
    if (text == full)
        return;
    full = text;
    showElided();
    if (changed)
        changed();
}

QSize TitleLabel::sizeHint() const
{
    // Independent of the text: an average character of 7 px gives a hint of 28 px.
    return QSize(fontMetrics().averageCharWidth() * 4, QLabel::sizeHint().height());
}

QSize TitleLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TitleLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showElided();
}

void TitleLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showElided();
}

void TitleLabel::showElided()
{
    // A few pixels for the frame the style sheet draws.
    const int room = contentsRect().width() - 2 * margin() - 4;
    const QString shown = fontMetrics().elidedText(full, Qt::ElideRight, qMax(0, room));
    // Setting the same text again would only trigger another layout pass.
    if (shown != QLabel::text())
        QLabel::setText(shown);
    setToolTip(shown == full ? QString() : BookButton::PlainToolTip(full));
}
