/*
 * Shows an overlay with a progress animation that fades in while work goes on. Appear starts the
 * fade at once, whereas AppearAfter shows the panel fully transparent and leaves the start to the
 * glance timer; from then on updateTimer raises the opacity tick by tick until Fade hides the
 * panel. The `appearing` flag ties these together: it is set while the panel is up, makes a second
 * Appear do nothing, and is cleared by Fade.
 */
#include "widgets/dialogs/panelProgress.h"

#include "core/text/Translator.h"
#include "ui_panelProgress.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMovie>
#include <QTimer>
#include <QTimerEvent>

panelProgress::panelProgress(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::panelProgress)
{
    ui->setupUi(this);
    ui->btnCancel->setText(Translator::T(ui->btnCancel->text()));
    movie = new QMovie(QStringLiteral(":img/img/progress.gif"), QByteArray(), this);
    ui->labelGif->setMovie(movie);
    ui->labelTitle->setTextFormat(Qt::PlainText);
    ui->frameCancel->hide();
    connect(ui->btnCancel, &QPushButton::clicked, this, &panelProgress::cancelClicked);
    opacityEffect = new QGraphicsOpacityEffect(this);
    connect(
        opacityEffect, &QGraphicsOpacityEffect::opacityChanged, this, &panelProgress::effectOpacityChanged);
    // The widget takes the effect over; its opacity applies to the panel and all it contains.
    setGraphicsEffect(opacityEffect);
    updateTimer = new QTimer(this);
    connect(updateTimer, &QTimer::timeout, this, &panelProgress::updateTimeout);
}

panelProgress::~panelProgress()
{
    delete ui;
}

double panelProgress::opacity() const
{
    return opacityEffect->opacity();
}

void panelProgress::Appear()
{
    // True during the glance too, so Appear does not cut short a wait already begun.
    if (appearing)
        return;
    appearing = true;
    show();
    raise();
    startFadeIn();
}

void panelProgress::AppearAfter(int glanceMs)
{
    if (glanceMs <= 0) {
        Appear();
        return;
    }
    if (appearing)
        return;
    appearing = true;
    // Fully transparent, the effect draws nothing.
    opacityEffect->setOpacity(0);
    show();
    raise();
    glanceTimer.start(glanceMs, Qt::PreciseTimer, this);
}

void panelProgress::startFadeIn()
{
    movie->start();
    opacityEffect->setOpacity(StartOpacity);
    updateTimer->start(TickMs);
}

void panelProgress::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != glanceTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // This timer repeats by itself, so it is stopped at its first event.
    glanceTimer.stop();
    if (appearing)
        startFadeIn();
}

// Hides at once, without a fade. Stopping the glance timer keeps a panel whose work ended early
// from starting its animation while hidden, and clearing `appearing` lets it be shown again.
void panelProgress::Fade()
{
    glanceTimer.stop();
    movie->stop();
    updateTimer->stop();
    appearing = false;
    hide();
}

void panelProgress::updateTimeout()
{
    if (!appearing)
        return;
    double value = opacityEffect->opacity();
    // The first part is quick, four times as quick with a label; from 0.6 the last 0.4 takes about
    // 80 ticks of 0.005.
    if (value < 0.6)
        value += hasLabel ? 0.08 : 0.02;
    else
        value += 0.005;
    opacityEffect->setOpacity(qMin(value, 1.0));
    QCoreApplication::sendPostedEvents();
    // User input waits, but other events run inside this call and may even reach Fade, so code
    // added after it must not rely on the panel's state.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void panelProgress::SetStyle(bool white, bool /*styleFlag*/)
{
    // The grey #dcdcdc is 220 in each channel, the same as in the gradients below; the two must
    // change together.
    const QString color = white ? QStringLiteral("#ffffff") : QStringLiteral("#dcdcdc");
    const QString band = QStringLiteral("QFrame {background-color: %1}").arg(color);
    ui->frameButton->setStyleSheet(band);
    ui->frameProgress->setStyleSheet(band);
    ui->frameCancel->setStyleSheet(band);
    if (white) {
        ui->top->setStyleSheet(QStringLiteral(
            "QFrame#top {background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
            "stop:0 rgba(254, 254, 254, 0), stop:0.8 rgba(255, 255, 255, 1), stop:1 rgba(255, "
            "255, 255, 255));}"));
        ui->bottom->setStyleSheet(
            QStringLiteral("QFrame#bottom {background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, "
                           "y2:1, stop:0 rgba(255, 255, 255, 255), stop:0.2 rgba(255, 255, 255, 1), stop:1 "
                           "rgba(254, 254, 254, 0));}"));
    } else {
        ui->top->setStyleSheet(
            QStringLiteral("QFrame#top {background-color: qlineargradient(spread:pad, x1:0, y1:0, "
                           "x2:0, y2:1, stop:0 rgba(254, 254, 254, %1), stop:0.8 rgba(220, 220, "
                           "220, 1), stop:1 rgba(220, 220, 220, 255));}")
                .arg(0));
        ui->bottom->setStyleSheet(
            QStringLiteral("QFrame#bottom {background-color: qlineargradient(spread:pad, x1:0, "
                           "y1:0, x2:0, y2:1, stop:0 rgba(220, 220, 220, 255), stop:0.2 rgba(220, "
                           "220, 220, 1), stop:1 rgba(254, 254, 254, %1));}")
                .arg(0));
    }
}

void panelProgress::ShowCancel(bool show)
{
    ui->frameCancel->setVisible(show);
}

void panelProgress::SetLabelText(QString text)
{
    ui->labelTitle->setText(text);
    hasLabel = !text.isEmpty();
}

void panelProgress::effectOpacityChanged(double /*opacity*/) { }

void panelProgress::cancelClicked()
{
    // Directly connected receivers run before the next lines, which still use the panel's widgets,
    // so they must not delete it.
    emit Cancel();
    ui->labelTitle->setTextFormat(Qt::PlainText);
    ui->frameCancel->hide();
}
