#pragma once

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

private:
    bool appearing = false;
    Ui::panelProgress* ui;
    QMovie* movie;
    QGraphicsOpacityEffect* opacityEffect;
    QTimer* updateTimer;
    bool hasLabel = false;
};
