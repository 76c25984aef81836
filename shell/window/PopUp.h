#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

// Frameless, translucent notice window that fades in, stays for a given time
// and fades out; a left click fades it out at once. Never takes the focus.
class PopUp : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(float popupOpacity READ getPopupOpacity WRITE setPopupOpacity)

public:
    explicit PopUp(QWidget* parent = nullptr);

    // Shows `text` at (x, y) for `duration` ms; with alignRight x is the
    // window's right end.
    void Show(const QString& text, int x, int y, int duration, bool alignRight);
    // Fades out over 200 ms.
    void Hide();

    float getPopupOpacity() const { return popupOpacity; }
    void setPopupOpacity(float opacity);

    // Accessors for the display timer and the fade (read by tests and callers
    // that need to know whether a notice is up).
    bool isDisplayTimerActive() const { return displayTimer.isActive(); }
    int displayTimerInterval() const { return displayTimer.interval(); }
    const QPropertyAnimation& fade() const { return animation; }
    QString text() const { return label.text(); }

public slots:
    void setPopupText(const QString& text);
    void hideAnimation(int duration = 1000);
    void hide();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel label;
    QGridLayout layout;
    QPropertyAnimation animation;
    float popupOpacity = 0;
    QTimer displayTimer;
};
