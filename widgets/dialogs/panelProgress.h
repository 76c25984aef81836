#pragma once

#include <QBasicTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QMovie;
class QTimer;
namespace Ui {
class panelProgress;
}

// Overlay laid over a window during longer work in the GUI thread: a band
// with a title line, an animation and an optional Cancel line, fading in.
class panelProgress : public QWidget
{
    Q_OBJECT
public:
    explicit panelProgress(QWidget* parent);
    ~panelProgress() override;

    void Appear();
    // Shown at once (covering its parent and taking its clicks) but drawn
    // only once `glanceMs` have passed, from where Appear starts.
    void AppearAfter(int glanceMs);
    void Fade();
    // White or grey bands; the second flag has no effect.
    void SetStyle(bool white, bool styleFlag);

    bool isAppearing() const { return appearing; }
    double opacity() const;

    static constexpr double StartOpacity = 0.05;
    static constexpr int TickMs = 7;

signals:
    void Cancel();

public slots:
    void ShowCancel(bool show);
    void SetLabelText(QString text);
    void updateTimeout();
    void effectOpacityChanged(double opacity);
    void cancelClicked();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void startFadeIn();

    bool appearing = false;
    Ui::panelProgress* ui;
    QMovie* movie;
    QGraphicsOpacityEffect* opacityEffect;
    QTimer* updateTimer;
    // Not a child timer: the fade's ticking timer is the panel's only one.
    QBasicTimer glanceTimer;
    bool hasLabel = false;
};
