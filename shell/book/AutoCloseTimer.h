#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;

// The auto-close period of a protected book's page. Started on behalf of
// the page shown at that moment, it tells when the period has run out
// while that page is still shown. A dialog, message box, menu, file dialog
// or drag running its own loop holds it: the period starts again once the
// loop has ended.
class AutoCloseTimer : public QObject
{
    Q_OBJECT
public:
    // `shownPage` names the page shown now (null: none), `minutes` the
    // period in force (at least one minute is used).
    AutoCloseTimer(std::function<QObject*()> shownPage, std::function<int()> minutes, QObject* parent);

    // Milliseconds per minute of the period (tests shorten it; 0 or less
    // brings back 60000).
    static void SetMinuteMs(int ms);
    // Whether a modal loop of its own is running now.
    static bool modalLoopRunning();

    // Starts the period anew for the page shown now.
    void start();
    // Ends the period and any hold.
    void stop();

    bool isActive() const;
    int interval() const;
    // Whether a modal loop is holding the period.
    bool isHeld() const;

signals:
    // The period ran out on the page it was started for, no loop running.
    void expired();

private:
    void periodEnded();
    void holdCheck();
    bool startedPageShown() const;

    std::function<QObject*()> m_shownPage;
    std::function<int()> m_minutes;
    QTimer* m_period = nullptr;
    QTimer* m_hold = nullptr;
    QPointer<QObject> m_page;
};
