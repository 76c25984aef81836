/*
 * Shows a short text in a frameless, rounded window that fades in, stays for a while and fades
 * out. One animation drives popupOpacity both ways, and a timer or a left click starts the way
 * out. The end of either fade calls hide(), which tells them apart by the opacity reached.
 */
#include "shell/PopUp.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

PopUp::PopUp(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    animation.setTargetObject(this);
    animation.setPropertyName("popupOpacity");
    connect(&animation, &QAbstractAnimation::finished, this, &PopUp::hide);

    label.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label.setTextFormat(Qt::AutoText);
    label.setStyleSheet(QStringLiteral("QLabel { color : black; margin-top: 6px;margin-bottom: "
                                       "6px;margin-left: 10px;margin-right: 10px; }"));
    label.setFont(QApplication::font());
    layout.addWidget(&label, 0, 0);
    setLayout(&layout);

    connect(&displayTimer, &QTimer::timeout, this, [this]() { hideAnimation(); });
}

void PopUp::setPopupText(const QString& text)
{
    label.setText(text);
    adjustSize();
}

void PopUp::setPopupOpacity(float opacity)
{
    popupOpacity = opacity;
    setWindowOpacity(opacity);
}

void PopUp::Show(const QString& text, int x, int y, int duration, bool alignRight)
{
    setPopupText(text);
    setWindowOpacity(0.0);
    animation.stop();
    animation.setDuration(150);
    animation.setStartValue(0.0f);
    animation.setEndValue(1.0f);
    // The text was set and the size adjusted above, so width() is final here: x 500 with a width
    // of 120 gives 380.
    if (alignRight)
        x -= width();
    setGeometry(x, y, width(), height());
    QWidget::show();
    animation.start();
    // The time includes the 150 ms fade-in: a duration of 3000 leaves 2850 ms at full opacity. A
    // new Show restarts it.
    displayTimer.start(duration);
}

void PopUp::hideAnimation(int duration)
{
    displayTimer.stop();
    animation.stop();
    animation.setDuration(duration);
    animation.setStartValue(1.0f);
    animation.setEndValue(0.0f);
    animation.start();
}

// Runs after the fade-in too, where the opacity is 1 and the window must stay. The fade-out ends
// at exactly 0, so the plain comparison holds.
void PopUp::hide()
{
    if (popupOpacity == 0.0f)
        QWidget::hide();
}

void PopUp::Hide()
{
    hideAnimation(200);
}

void PopUp::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        hideAnimation(1000);
    QWidget::mousePressEvent(event);
}

void PopUp::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRect roundedRect(5, 5, width() - 10, height() - 10);
    painter.setBrush(QBrush(QColor(252, 243, 207, 180)));
    painter.setPen(QPen(QColor(50, 50, 50, 180), 0.5));
    painter.drawRoundedRect(roundedRect, 10, 10);
}

// Cuts the window to its rounded box, so that desktops without compositing
// do not show the transparent corners as black.
void PopUp::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QPainterPath path;
    // One pixel outside the painted box, so its outline is not cut: at a width of 100 the mask
    // spans 4 to 96, the box 5 to 95.
    path.addRoundedRect(QRectF(4, 4, width() - 8, height() - 8), 11, 11);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
