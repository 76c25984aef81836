#include "shell/app/SingleApplication.h"

#include "core/app/Settings.h"
#include "core/text/Translator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The lock file opened for locking: for writing where this user may, else
// for reading (a lock file another user of the folder made); -1 with errno
// set when it cannot be opened or made.
int openLockFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Never inherited: a program started from here must not keep the guard.
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES)
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    return fd;
}

} // namespace

SingleApplication::SingleApplication(int& argc, char* argv[], const QString& appFolder)
    : QApplication(argc, argv)
    , folder(appFolder.isEmpty() ? Settings::AppFolder() : appFolder)
{
    if (tryLock())
        startServing();
    else if (failure == Failure::None)
        runningElsewhere = true;
}

SingleApplication::~SingleApplication()
{
    // Closing the file lets the lock go. The file stays: removing it would
    // let a start that opened it before the removal lock a file no later
    // start can see.
    if (lockFd >= 0)
        ::close(lockFd);
}

QString SingleApplication::OwnerFilePath(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral(".KestBook1_0.lock"));
}

QString SingleApplication::RequestFilePath(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral(".KestBook1_0.show"));
}

bool SingleApplication::tryLock()
{
    const QString path = OwnerFilePath(folder);
    const int fd = openLockFile(path);
    if (fd < 0) {
        fail(Failure::NoLock, path, errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code != EWOULDBLOCK)
            fail(Failure::NoLock, path, code);
        return false;
    }
    lockFd = fd;
    // The holder's process id, for the message of a later start.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    return true;
}

void SingleApplication::fail(Failure kind, const QString& path, int code)
{
    failure = kind;
    failurePath = path;
    failureReason = code ? systemError(code) : QString();
}

qint64 SingleApplication::holderPid() const
{
    QFile file(OwnerFilePath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.read(32).trimmed().toLongLong();
}

void SingleApplication::startServing()
{
    runningElsewhere = false;
    // A request left by a start that found no living holder is void.
    QFile::remove(RequestFilePath(folder));
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SingleApplication::checkForMessage);
    timer->start(PollIntervalMs);
}

bool SingleApplication::HolderDead(const QString& appFolder)
{
    const int fd = ::open(QFile::encodeName(OwnerFilePath(appFolder)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    // Free when a shared lock can be had; the probe lets go again at once.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

bool SingleApplication::sendMessage(const QString& message)
{
    Q_UNUSED(message) // the request only asks for the window
    if (!runningElsewhere)
        return false;
    const QString path = RequestFilePath(folder);
    QFile request(path);
    if (!request.open(QIODevice::WriteOnly) || request.write("1", 1) != 1) {
        const int code = errno;
        fail(Failure::NoRequest, path, code);
        return false;
    }
    return true;
}

bool SingleApplication::waitForAnswer(int timeoutMs)
{
    if (!runningElsewhere)
        return false;
    const QString request = RequestFilePath(folder);
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (!QFileInfo::exists(request))
            return true;
        // A holder that died meanwhile leaves the guard to this start.
        if (tryLock()) {
            startServing();
            return false;
        }
        if (failure != Failure::None || clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

void SingleApplication::checkForMessage()
{
    const QString request = RequestFilePath(folder);
    if (!QFileInfo::exists(request))
        return;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        if (w->objectName() == QLatin1String("MainWindow")) {
            w->activateWindow();
            w->showNormal();
            break;
        }
    }
    QFile::remove(request);
}

bool SingleApplication::HandOver(const QString& message)
{
    if (!runningElsewhere || !sendMessage(message))
        return false;
    if (waitForAnswer(StaleAfterMs))
        return true;
    if (runningElsewhere && failure == Failure::None) {
        // A living holder that does not answer is not taken over: two
        // instances would work on one folder.
        QFile::remove(RequestFilePath(folder));
        failure = Failure::NoAnswer;
        failurePath = OwnerFilePath(folder);
    }
    return false;
}

QString SingleApplication::guardError() const
{
    const QString where = QDir::toNativeSeparators(folder);
    const QString file = QDir::toNativeSeparators(failurePath);
    switch (failure) {
    case Failure::None:
        break;
    case Failure::NoLock:
        return Translator::T(
            QStringLiteral("KestBook cannot start from the folder %1: the file %2, which keeps "
                           "a second start on the folder from running, cannot be locked (%3)."))
            .arg(where, file, failureReason);
    case Failure::NoRequest:
        return Translator::T(
            QStringLiteral("KestBook is already running from the folder %1, but it cannot be "
                           "asked to show its window: the file %2 cannot be written (%3)."))
            .arg(where, file, failureReason);
    case Failure::NoAnswer: {
        const qint64 pid = holderPid();
        return Translator::T(
            QStringLiteral("KestBook is already running from the folder %1 (process %2), but it "
                           "does not answer. Close it, or end that process, and start again."))
            .arg(where, pid > 0 ? QString::number(pid) : QStringLiteral("?"));
    }
    }
    return QString();
}
