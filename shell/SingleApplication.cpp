/*
 * Keeps one running instance per key by means of a shared memory segment and a lock file. The
 * first instance creates the segment, locks the file and polls the segment's first byte. A later
 * one attaches, and HandOver writes a request there and waits for the owner to set the byte back
 * to idle. If the owner is dead or silent, the later instance tries to become the owner itself.
 */
#include "shell/SingleApplication.h"

#include "core/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {
const char IdleByte = '0';
const char ShowByte = '1';
} // namespace

namespace {
QLockFile* configured(QLockFile* file)
{
    // Only a dead holder makes the file stale, never its age.
    file->setStaleLockTime(0);
    return file;
}
} // namespace

SingleApplication::SingleApplication(int& argc, char* argv[], const QString& key)
    : QApplication(argc, argv)
    , ownerFile(OwnerFilePath(key.isEmpty() ? KeyFor(Settings::AppFolder()) : key))
{
    configured(&ownerFile);
    // Must be the key ownerFile was built from, since HandOver finds the lock file again through
    // guardMemory.key().
    guardMemory.setKey(key.isEmpty() ? KeyFor(Settings::AppFolder()) : key);
    if (guardMemory.attach(QSharedMemory::ReadWrite)) {
        runningElsewhere = true;
        return;
    }
    runningElsewhere = false;
    createGuard();
}

SingleApplication::~SingleApplication() = default;

QString SingleApplication::KeyFor(const QString& appFolder)
{
    // Different spellings of one folder give one key: /opt/app/ and /opt/app/../app both become
    // /opt/app.
    const QString path = QDir::cleanPath(QDir(appFolder).absolutePath());
    return QString::fromLatin1(path.toUtf8().toBase64());
}

QString SingleApplication::OwnerFilePath(const QString& key)
{
    // Base64 text may contain a slash; the hex digest is a plain file name part of 40 characters.
    const QByteArray id = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(QDir::tempPath()).filePath(QStringLiteral("kestbook-%1.owner").arg(QString::fromLatin1(id)));
}

bool SingleApplication::HolderDead(const QString& key)
{
    const QString path = OwnerFilePath(key);
    if (!QFileInfo::exists(path))
        return false;
    QLockFile probe(path);
    configured(&probe);
    // The lock is only free when its holder's process is gone (its stale
    // file is removed then); the probe lets go again at once.
    return probe.tryLock(0);
}

bool SingleApplication::createGuard()
{
    if (!guardMemory.create(1, QSharedMemory::ReadWrite))
        return false; // runs unguarded
    ownerFile.tryLock(0);
    guardMemory.lock();
    static_cast<char*>(guardMemory.data())[0] = IdleByte;
    guardMemory.unlock();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SingleApplication::checkForMessage);
    timer->start(PollIntervalMs);
    return true;
}

bool SingleApplication::sendMessage(const QString& message)
{
    if (!runningElsewhere)
        return false;
    QByteArray bytes;
    bytes.append(ShowByte);
    bytes.append(message.toUtf8());
    bytes.append('\0');
    guardMemory.lock();
    // The copy is cut to the segment. For "ab" the bytes are 1, a, b and a zero; a one-byte
    // segment takes just the 1, which is all checkForMessage acts on.
    const int n = qMin(bytes.size(), guardMemory.size());
    std::memcpy(guardMemory.data(), bytes.constData(), size_t(n));
    guardMemory.unlock();
    return true;
}

bool SingleApplication::waitForAnswer(int timeoutMs)
{
    if (!runningElsewhere)
        return false;
    QElapsedTimer clock;
    clock.start();
    // The byte is read before the clock is tested, so even a timeout of 0 gets one look.
    while (true) {
        guardMemory.lock();
        const char first = static_cast<const char*>(guardMemory.constData())[0];
        guardMemory.unlock();
        if (first == IdleByte)
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

bool SingleApplication::takeOver()
{
    // Detaching the last attachment removes the stale segment; a segment
    // still attached by a hung owner stays, and this instance runs unguarded.
    guardMemory.detach();
    runningElsewhere = false;
    return createGuard();
}

void SingleApplication::checkForMessage()
{
    guardMemory.lock();
    const QByteArray content(static_cast<const char*>(guardMemory.constData()), guardMemory.size());
    guardMemory.unlock();
    if (content.isEmpty() || content.at(0) == IdleByte)
        return;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        if (w->objectName() == QLatin1String("MainWindow")) {
            w->activateWindow();
            w->showNormal();
            break;
        }
    }
    // Reset only after the window was raised, because this byte is the answer waitForAnswer is
    // looking for.
    guardMemory.lock();
    static_cast<char*>(guardMemory.data())[0] = IdleByte;
    guardMemory.unlock();
}

// True only when the other instance answered. A dead holder is looked for first, which spares the
// wait of StaleAfterMs; after either takeOver the result is false, whether or not the guard could
// be created.
bool SingleApplication::HandOver(const QString& message)
{
    if (!runningElsewhere)
        return false;
    if (HolderDead(guardMemory.key())) {
        takeOver();
        return false;
    }
    if (!sendMessage(message))
        return false;
    if (waitForAnswer(StaleAfterMs))
        return true;
    takeOver();
    return false;
}
