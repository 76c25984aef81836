#pragma once

#include <QApplication>
#include <QString>

// The application object with the single-instance guard of an application
// folder. The guard's authority is a lock file in that folder
// (".KestBook1_0.lock"), locked by the instance that runs for as long as it
// lives and let go by the system when it ends in any way: every start on the
// folder meets it, whatever its temporary folder, its environment or the
// spelling of the folder's path. A later start asks the holder to show its
// window by leaving a request file beside it (".KestBook1_0.show"), which
// the holder, polling every second, serves and removes.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    // An empty folder stands for the application folder
    // (Settings::AppFolder), which needs the application object first.
    SingleApplication(int& argc, char* argv[], const QString& appFolder);
    ~SingleApplication() override;

    // The lock file of an application folder's guard, and the file of a
    // later start's request.
    static QString OwnerFilePath(const QString& appFolder);
    static QString RequestFilePath(const QString& appFolder);

    // Another living instance holds the guard.
    bool isRunning() const { return runningElsewhere; }
    // What keeps this start from running guarded or from reaching the
    // instance that runs (translated); empty when nothing does. A start
    // with an error neither runs nor counts as handed over.
    QString guardError() const;
    bool failed() const { return failure != Failure::None; }

    // Asks the instance that holds the guard to show its window. Returns
    // false, writing nothing, when no other instance was found, and when
    // the request cannot be left (guardError says why).
    bool sendMessage(const QString& message);
    // Waits up to `timeoutMs` for the holder to serve the request written by
    // sendMessage. True when it did; false when it did not, or when it died
    // meanwhile and this process took the guard over (isRunning is then
    // false).
    bool waitForAnswer(int timeoutMs);
    // True when the folder's guard is free: no living process holds it.
    // Asking changes nothing.
    static bool HolderDead(const QString& appFolder);
    // A later start: asks the holder to show its window and waits for it.
    // True when the holder answered (this process should end). False when
    // the holder died and this process took over as the first one, and
    // when the holder does not answer (guardError says so).
    bool HandOver(const QString& message);

    // How long a later start waits for a living holder to answer: several
    // of its polls, so that a holder slowed by a busy machine is not taken
    // for a hung one.
    static constexpr int StaleAfterMs = 6000;
    static constexpr int PollIntervalMs = 1000;

public slots:
    void checkForMessage();

private:
    enum class Failure {
        None,
        NoLock, // the lock file cannot be made or locked
        NoRequest, // the request file cannot be left
        NoAnswer, // the living holder did not serve the request
    };

    // Tries the lock: true when this process holds it now; false while a
    // living process holds it, or with the failure noted when it cannot be had.
    bool tryLock();
    void startServing();
    void fail(Failure kind, const QString& path, int code);
    // The process id written in the lock file by its holder; 0 when unknown.
    qint64 holderPid() const;

    QString folder;
    int lockFd = -1;
    bool runningElsewhere = false;
    Failure failure = Failure::None;
    QString failurePath; // the file the failure met
    QString failureReason; // the system's text of its error
};
