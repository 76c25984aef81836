#pragma once

#include <QApplication>
#include <QLockFile>
#include <QSharedMemory>
#include <QString>

// The application object with the single-instance guard: a one-byte shared
// segment keyed by the application folder. "0" means idle; a later start
// writes "1", and the first instance, polling every second, brings its main
// window back and writes "0" again. The holder also keeps a lock file with
// its process id, so that a later start knows at once when the holder is dead.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    // An empty key stands for the key of the application folder
    // (Settings::AppFolder), which needs the application object first.
    SingleApplication(int& argc, char* argv[], const QString& key);
    ~SingleApplication() override;

    // The guard key of an application folder: Base64 of its UTF-8 path.
    static QString KeyFor(const QString& appFolder);

    bool isRunning() const { return runningElsewhere; }
    // Asks the instance that holds the guard to show its window. Returns
    // false, writing nothing, when no other instance was found.
    bool sendMessage(const QString& message);
    // Waits up to `timeoutMs` for the holder of the guard to serve the
    // request written by sendMessage. False when it did not answer: the
    // segment is stale (its owner crashed or hangs).
    bool waitForAnswer(int timeoutMs);
    // Takes over a stale segment: drops it and creates the guard anew, as the
    // first instance. True when this process now holds the guard.
    bool takeOver();
    // True when the process that held the guard of `key` has died. False
    // while it lives, and when no holder left its process id (an unknown
    // holder is waited for, as before).
    static bool HolderDead(const QString& key);
    // The file that names the holder of the guard of `key`.
    static QString OwnerFilePath(const QString& key);
    // A later start: asks the holder to show its window and waits for it.
    // True when the holder answered (this process should end); false when
    // the segment was stale and this process took over as the first one.
    // A dead holder is not waited for.
    bool HandOver(const QString& message);

    // How long a later start waits for a living holder before taking over:
    // several of its polls, so that a holder slowed by a busy machine is
    // not taken for a hung one (a dead holder is known at once).
    static constexpr int StaleAfterMs = 6000;
    static constexpr int PollIntervalMs = 1000;

public slots:
    void checkForMessage();

private:
    bool createGuard();

    QSharedMemory guardMemory;
    QLockFile ownerFile;
    bool runningElsewhere = false;
};
