#include "shell/window/PopUp.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

// A notice of its owner's: kept above the owner window only (not above other
// programs), never focused, and without a taskbar entry of its own (the
// splash type is the one that window managers keep off the taskbar while
// stacking it with its owner).
PopUp::PopUp(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_X11NetWmWindowTypeSplash);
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
    if (alignRight)
        x -= width();
    setGeometry(x, y, width(), height());
    // Stacked with the owner's window, which may have been made after this one.
    if (QWidget* owner = parentWidget()) {
        if (QWindow* ownerWindow = owner->window()->windowHandle()) {
            winId();
            if (windowHandle()->transientParent() != ownerWindow)
                windowHandle()->setTransientParent(ownerWindow);
        }
    }
    QWidget::show();
    animation.start();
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

void PopUp::hide()
{
    if (popupOpacity == 0.0f)
        QWidget::hide();
}

void PopUp::Hide()
{
    hideAnimation(200);
}

// Where the platform activates it anyway, the owner gets the focus back.
bool PopUp::event(QEvent* event)
{
    const bool done = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && parentWidget())
        parentWidget()->window()->activateWindow();
    return done;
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
    path.addRoundedRect(QRectF(4, 4, width() - 8, height() - 8), 11, 11);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
