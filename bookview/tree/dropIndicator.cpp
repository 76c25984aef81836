/*
 * Shows or hides a coloured bar and animates its height: Highlight sets the look and smoothResize
 * moves both height limits to the target within 25 ms.
 */
#include "bookview/tree/dropIndicator.h"

#include <QPropertyAnimation>

namespace {
const int ResizeMs = 25;
}

dropIndicator::dropIndicator(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void dropIndicator::Highlight(bool on, int height)
{
    if (on) {
        setStyleSheet(QStringLiteral("QWidget { background: rgb(90,108,217);}"));
        show();
        smoothResize(height);
        return;
    }
    setStyleSheet(QString());
    hide();
    smoothResize(2);
}

void dropIndicator::smoothResize(int height)
{
    for (const char* property : {"maximumHeight", "minimumHeight"}) {
        auto* animation = new QPropertyAnimation(this, property, this);
        animation->setDuration(ResizeMs);
        // The second letter tells the two names apart, 'a' in maximumHeight and 'i' in
        // minimumHeight, so each animation starts from its own current limit.
        animation->setStartValue(property[1] == 'a' ? maximumHeight() : minimumHeight());
        animation->setEndValue(height);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}
