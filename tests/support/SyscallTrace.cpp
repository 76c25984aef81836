/*
 * Reruns a test or a command under strace, parses the log into a list of calls and answers
 * questions about their order. `runTraced` has the log written to a temporary file, `read` joins
 * the lines strace split and `parse` turns a line into a `Call`; the `Trace` methods then scan
 * that list by index, with ranges that include the first index and exclude the last. `Mark` in the
 * child and `Trace::mark` in the parent must build the same path, as this is how a point of the
 * child's run is found. Failed calls stay in the list, so the sync and name checks test `result`
 * themselves.
 */
#include "tests/support/SyscallTrace.h"

#include "tests/support/CurrentTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace SyscallTrace {

namespace {

const char* const ChildVariable = "KB_TRACE_CHILD_FOLDER";
const QString MarkPrefix = QStringLiteral("/kb-trace-mark/");
// `parse` drops a call it has no branch for, so a name added here needs one there too. Writes are
// not traced: the checks see when a file is created and synced, not when data goes into it.
const QString Calls = QStringLiteral("fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,unlinkat,mkdir,"
                                     "mkdirat,rmdir,open,openat,creat,link,linkat");

// The arguments of one call, split at the commas outside quotes, brackets
// and the path decorations of -y.
QStringList splitArgs(const QString& text)
{
    QStringList args;
    QString current;
    int depth = 0;
    bool quoted = false;
    bool decoration = false;
    // One pass with three states: inside quotes, inside a decoration, or plain text with a bracket
    // depth. For example, 5</tmp/a,b>, "x,y", O_RDONLY gives three arguments, because only the
    // commas in plain text at depth 0 split.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            current += c;
            // The character after a backslash is copied at once, so an escaped quote does not end
            // the string.
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (decoration) {
            current += c;
            if (c == QLatin1Char('>'))
                decoration = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('<') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('/'))
            decoration = true;
        else if (c == QLatin1Char('[') || c == QLatin1Char('{') || c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(']') || c == QLatin1Char('}') || c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            args << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // No comma follows the last argument, so it is added here; an empty argument list adds
    // nothing.
    if (!current.trimmed().isEmpty())
        args << current.trimmed();
    return args;
}

// Undoes strace's quoting of a string argument. An argument that is not quoted, such as NULL,
// gives a null string.
QString unquote(const QString& arg)
{
    if (!arg.startsWith(QLatin1Char('"')))
        return QString();
    // Bytes are collected first and decoded together at the end, because one character of a file
    // name can span several escapes.
    QByteArray bytes;
    const QByteArray raw = arg.toUtf8();
    for (int i = 1; i < raw.size() && raw.at(i) != '"'; ++i) {
        char c = raw.at(i);
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw.at(++i);
            // Up to three octal digits make one byte: \303 is 3, then 3 * 8 + 0 = 24, then 24 * 8
            // + 3 = 195.
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int k = 0; k < 2 && i + 1 < raw.size() && raw.at(i + 1) >= '0' && raw.at(i + 1) <= '7';
                     ++k)
                    value = value * 8 + (raw.at(++i) - '0');
                c = char(value);
            } else if (e == 'x' && i + 2 < raw.size()) {
                c = char(raw.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
        }
        bytes += c;
    }
    return QFile::decodeName(bytes);
}

// The path of a decorated descriptor argument: 5</tmp/x> or AT_FDCWD</tmp>.
QString decoration(const QString& arg)
{
    const int open = arg.indexOf(QLatin1String("</"));
    if (open < 0 || !arg.endsWith(QLatin1Char('>')))
        return QString();
    return arg.mid(open + 1, arg.size() - open - 2);
}

// The number before the decoration: 5</tmp/x> gives 5. AT_FDCWD is not a number and gives -1.
int descriptor(const QString& arg)
{
    bool ok = false;
    const int fd = arg.left(arg.indexOf(QLatin1Char('<'))).toInt(&ok);
    return ok ? fd : -1;
}

QString resolved(const QString& base, const QString& path)
{
    // An empty path stays empty; joined to the base it would wrongly name the base folder itself.
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : base + QLatin1Char('/') + path);
}

// The name is the text before the first round bracket, and the result follows the last ") = ", so
// a path that contains the same text does not cut the arguments short. `ok` stays false for a line
// without this shape and for a call that has no branch below.
Call parse(const QString& line, bool* ok)
{
    Call call;
    *ok = false;
    const int open = line.indexOf(QLatin1Char('('));
    const int close = line.lastIndexOf(QLatin1String(") = "));
    if (open <= 0 || close < open)
        return call;
    call.name = line.left(open);
    const QStringList args = splitArgs(line.mid(open + 1, close - open - 1));
    // A returned descriptor is decorated too: 5</tmp/a b> is cut at the space and then at the "<",
    // which leaves 5. A failure such as "-1 ENOENT (...)" gives -1.
    call.result
        = line.mid(close + 4).section(QLatin1Char(' '), 0, 0).section(QLatin1Char('<'), 0, 0).toLong();
    const auto at = [&args](int i) { return i < args.size() ? args.at(i) : QString(); };
    const QString n = call.name;
    if (n == QLatin1String("fsync") || n == QLatin1String("fdatasync") || n == QLatin1String("syncfs")) {
        call.fdPath = decoration(at(0));
        // For the sync calls `flags` holds the descriptor number, not open flags; `unsyncedData`
        // reads it as such.
        call.flags = descriptor(at(0));
    } else if (n == QLatin1String("rename") || n == QLatin1String("link")) {
        // These calls take no folder descriptor, so a relative path is resolved against the
        // current folder of this process, which the child starts in.
        call.paths << resolved(QDir::currentPath(), unquote(at(0)))
                   << resolved(QDir::currentPath(), unquote(at(1)));
    } else if (n == QLatin1String("renameat") || n == QLatin1String("renameat2")
        || n == QLatin1String("linkat")) {
        // A relative path here belongs to the folder descriptor before it, whose path comes from
        // the decoration that -y adds.
        call.paths << resolved(decoration(at(0)), unquote(at(1)))
                   << resolved(decoration(at(2)), unquote(at(3)));
    } else if (n == QLatin1String("unlink") || n == QLatin1String("mkdir") || n == QLatin1String("rmdir")
        || n == QLatin1String("creat")) {
        call.paths << resolved(QDir::currentPath(), unquote(at(0)));
        if (n == QLatin1String("creat"))
            call.flags = O_CREAT;
    } else if (n == QLatin1String("open")) {
        call.paths << resolved(QDir::currentPath(), unquote(at(0)));
        call.flags = at(1).contains(QLatin1String("O_CREAT")) ? O_CREAT : 0;
    } else if (n == QLatin1String("unlinkat") || n == QLatin1String("mkdirat")) {
        call.paths << resolved(decoration(at(0)), unquote(at(1)));
    } else if (n == QLatin1String("openat")) {
        call.paths << resolved(decoration(at(0)), unquote(at(1)));
        call.flags = at(2).contains(QLatin1String("O_CREAT")) ? O_CREAT : 0;
    } else {
        return call;
    }
    *ok = true;
    return call;
}

// Reads the log in file order. A call that strace split over two lines takes its place where it
// resumed, so the list shows it at its completion. A file that cannot be opened gives an empty
// list.
QList<Call> read(const QString& file)
{
    QList<Call> calls;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return calls;
    static const QRegularExpression pidPrefix(QStringLiteral("^(\\d+)\\s+"));
    static const QRegularExpression resumed(QStringLiteral("^<\\.\\.\\. (\\w+) resumed>"));
    QHash<QString, QString> unfinished;
    while (!in.atEnd()) {
        QString line = QString::fromUtf8(in.readLine()).trimmed();
        QString pid;
        const QRegularExpressionMatch m = pidPrefix.match(line);
        if (m.hasMatch()) {
            pid = m.captured(1);
            line = line.mid(m.capturedLength());
        }
        // Lines of process exits ("+++") and signals ("---") are not calls.
        if (line.startsWith(QLatin1String("+++")) || line.startsWith(QLatin1String("---")))
            continue;
        if (line.endsWith(QLatin1String("<unfinished ...>"))) {
            // The marker "<unfinished ...>" is 16 characters long. The start of the call is kept
            // by process id, as calls of other threads can be logged before it resumes.
            unfinished.insert(pid, line.left(line.size() - 16));
            continue;
        }
        const QRegularExpressionMatch r = resumed.match(line);
        // The kept "fsync(5</tmp/x> " and the rest of "<... fsync resumed>) = 0" join to
        // "fsync(5</tmp/x> ) = 0", which `parse` reads like an unsplit line.
        if (r.hasMatch())
            line = unfinished.take(pid) + line.mid(r.capturedLength());
        bool ok = false;
        const Call call = parse(line, &ok);
        if (ok)
            calls << call;
    }
    return calls;
}

// Tells whether the call changed, or may have changed, an entry in a folder. A failed call changed
// none. An open with O_CREAT counts even if the file was there before, since the call alone does
// not show that.
bool isNameOperation(const Call& call)
{
    static const QSet<QString> names {QStringLiteral("rename"), QStringLiteral("renameat"),
        QStringLiteral("renameat2"), QStringLiteral("link"), QStringLiteral("linkat"),
        QStringLiteral("unlink"), QStringLiteral("unlinkat"), QStringLiteral("mkdir"),
        QStringLiteral("mkdirat"), QStringLiteral("rmdir")};
    if (call.result < 0)
        return false;
    return names.contains(call.name) || (call.flags & O_CREAT);
}

bool isSync(const Call& call)
{
    return (call.name == QLatin1String("fsync") || call.name == QLatin1String("fdatasync"))
        && call.result == 0;
}

// A sync of a whole file system: the data and names of every file written
// before it reach the disk.
bool isFileSystemSync(const Call& call)
{
    return call.name == QLatin1String("syncfs") && call.result == 0;
}

// The descriptor number of a /proc/self/fd/N path, or -1.
int procDescriptor(const QString& path)
{
    static const QRegularExpression fdPath(QStringLiteral("^/proc/(self|\\d+)/fd/(\\d+)$"));
    const QRegularExpressionMatch m = fdPath.match(path);
    return m.hasMatch() ? m.captured(2).toInt() : -1;
}

QString describe(const Call& call)
{
    return call.name + QLatin1Char('(') + call.paths.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

bool InChild()
{
    // `RunThisTest` sets this variable for the child alone, which lets the same test function tell
    // its two roles apart.
    return qEnvironmentVariableIsSet(ChildVariable);
}

QString ChildFolder()
{
    return qEnvironmentVariable(ChildVariable);
}

void Mark(const char* name)
{
    const QByteArray path = QFile::encodeName(MarkPrefix) + name;
    // The attempt to open is what the trace records, so it does not matter that it fails.
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd >= 0)
        ::close(fd);
}

int Trace::mark(const char* name) const
{
    const QString path = MarkPrefix + QString::fromLatin1(name);
    for (int i = 0; i < calls.size(); ++i) {
        // The result is not looked at, because the open of a mark is expected to fail. The first
        // match wins when a name is marked twice.
        if (calls.at(i).paths.value(0) == path)
            return i;
    }
    return calls.size();
}

// The folder is compared as text with the path strace prints for the descriptor, so it has to be
// absolute and free of symbolic links to match.
int Trace::folderSyncs(const QString& folder, int from, int to) const
{
    const QString clean = QDir::cleanPath(folder);
    int count = 0;
    for (int i = std::max(0, from); i < std::min(to, int(calls.size())); ++i) {
        if (isSync(calls.at(i)) && calls.at(i).fdPath == clean)
            ++count;
    }
    return count;
}

// Takes each name operation in the range and looks for a sync after it: first of a whole file
// system, then of the folder that holds the name. With a rename inside /d at index 10 and `end` at
// 15, an fsync of /d at 12 covers it, but one at 8 does not.
QStringList Trace::unsyncedNames(const std::function<bool(const QString&)>& matters, int from, int end) const
{
    QStringList unsynced;
    for (int i = std::max(0, from); i < std::min(end, int(calls.size())); ++i) {
        const Call& call = calls.at(i);
        if (!isNameOperation(call))
            continue;
        bool laterFileSystemSync = false;
        for (int k = i + 1; k < std::min(end, int(calls.size())) && !laterFileSystemSync; ++k)
            laterFileSystemSync = isFileSystemSync(calls.at(k));
        // A rename has two paths, and the folders of both must be synced. The call is listed once
        // for each path that fails, so it can appear twice.
        for (const QString& path : call.paths) {
            // A /proc path stands for an open descriptor, not for a name in a folder on disk.
            if (procDescriptor(path) >= 0 || !matters(path) || laterFileSystemSync)
                continue;
            if (folderSyncs(QFileInfo(path).absolutePath(), i + 1, end) == 0)
                unsynced << describe(call);
        }
    }
    return unsynced;
}

// Replays the calls while keeping the names and descriptors whose data is synced, then checks the
// source of each rename or link against them. A file counts as unsynced from the open that creates
// it.
QStringList Trace::unsyncedData(const std::function<bool(const QString&)>& matters, int from, int end) const
{
    QStringList unsynced;
    QSet<QString> syncedNames;
    QSet<int> syncedDescriptors;
    QSet<QString> folders;
    // The files created, by name and by descriptor, for a sync of the file system.
    QSet<QString> createdNames;
    QSet<int> createdDescriptors;
    // The replay starts at 0, not at `from`, because a file renamed in the range may have been
    // created and synced earlier; `from` limits only what is reported.
    for (int i = 0; i < std::min(end, int(calls.size())); ++i) {
        const Call& call = calls.at(i);
        if (call.result < 0)
            continue;
        if (call.name.startsWith(QLatin1String("mkdir")))
            folders.insert(call.paths.value(0));
        if (call.flags & O_CREAT) {
            // An earlier sync of the same name or descriptor number says nothing about the file
            // opened now, as both can be reused.
            syncedNames.remove(call.paths.value(0));
            syncedDescriptors.remove(int(call.result));
            createdNames.insert(call.paths.value(0));
            createdDescriptors.insert(int(call.result));
        } else if (isFileSystemSync(call)) {
            // A file system sync covers what was created up to this point; files created later are
            // not in these sets yet.
            syncedNames.unite(createdNames);
            syncedDescriptors.unite(createdDescriptors);
        } else if (isSync(call)) {
            syncedDescriptors.insert(call.flags);
            syncedNames.insert(call.fdPath);
        } else if (call.name.startsWith(QLatin1String("rename"))
            || call.name.startsWith(QLatin1String("link"))) {
            const QString source = call.paths.value(0);
            const QString to = call.paths.value(1);
            const int fd = procDescriptor(source);
            // A source like /proc/self/fd/7 is looked up by its descriptor, 7, and another source
            // by its name.
            const bool synced = fd >= 0 ? syncedDescriptors.contains(fd) : syncedNames.contains(source);
            // Folders have no file data to sync. The set knows those made during the trace; the
            // look at the disk, after the child has ended, also finds a target folder that was
            // there before.
            const bool folder = folders.contains(source) || QFileInfo(to).isDir();
            if (i >= from && !folder && !synced && matters(to))
                unsynced << describe(call);
            // A rename takes the old name away, while a link leaves it valid and still synced.
            if (call.name.startsWith(QLatin1String("rename")))
                syncedNames.remove(source);
            createdNames.insert(to);
            // The new name takes over the state of its source, so a chain of renames is followed,
            // and a synced file replaced by an unsynced one loses its state.
            if (synced)
                syncedNames.insert(to);
            else
                syncedNames.remove(to);
        }
    }
    return unsynced;
}

QStringList Trace::names(const QString& call) const
{
    QStringList list;
    for (const Call& c : calls) {
        if (c.name == call)
            list << c.paths.join(QStringLiteral(" -> "));
    }
    return list;
}

namespace {

// `error` says why a run gave no usable trace. `runnable` turns true only after the probe, so a
// caller can tell a machine that cannot trace from a child that failed.
Trace runTraced(
    const QString& program, const QStringList& args, const QProcessEnvironment& env, const QByteArray& input)
{
    Trace trace;
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        trace.error = QStringLiteral("strace is not installed");
        return trace;
    }
    {
        // Tracing can be forbidden although strace is installed, so a trivial command is traced
        // first, and strace's own message is kept as the reason.
        QProcess probe;
        probe.start(strace,
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("true")});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
            trace.error = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
            return trace;
        }
    }
    trace.runnable = true;
    QTemporaryDir out;
    // The log has its own file, apart from the child's output, and the folder is removed on
    // return, so it must be read before that.
    const QString log = out.filePath(QStringLiteral("trace"));
    QProcess child;
    QProcessEnvironment childEnv = env;
    // The leak check stops the process's threads by ptrace, which a traced
    // process cannot do.
    childEnv.insert(QStringLiteral("ASAN_OPTIONS"),
        childEnv.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(childEnv);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // -f follows threads and child processes, and -y adds the descriptor paths that `decoration`
    // needs.
    child.start(strace,
        QStringList {QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-o"),
            log, QStringLiteral("-e"), QStringLiteral("trace=") + Calls, program}
            + args);
    child.write(input);
    // A program that reads its input to the end would not finish without this.
    child.closeWriteChannel();
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        trace.error = QStringLiteral("the traced child did not end");
        return trace;
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        trace.error = QStringLiteral("the traced child failed:\n") + output;
        return trace;
    }
    trace.calls = read(log);
    // A run with no parsed call counts as failed; otherwise the order checks would pass on an
    // empty list.
    trace.ok = !trace.calls.isEmpty();
    if (!trace.ok)
        trace.error = QStringLiteral("the trace is empty");
    return trace;
}

} // namespace

Trace RunThisTest(const QString& folder)
{
    const QString function = CurrentTestName();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable the child would take the parent's role and start another trace.
    env.insert(QString::fromLatin1(ChildVariable), QDir(folder).absolutePath());
    env.insert(QStringLiteral("TMPDIR"), QDir(folder).absolutePath());
    Trace trace = runTraced(QCoreApplication::applicationFilePath(), {function}, env, QByteArray());
    // After a failed run the list is empty and both marks are 0.
    trace.from = trace.mark("start");
    trace.done = trace.mark("done");
    return trace;
}

Trace RunCommand(const QString& program, const QStringList& args, const QByteArray& input)
{
    return runTraced(program, args, QProcessEnvironment::systemEnvironment(), input);
}

std::function<bool(const QString&)> Under(const QString& root)
{
    const QString clean = QDir::cleanPath(QDir(root).absolutePath());
    // The added slash keeps /tmp/ab from counting as below /tmp/a. The cleaned root is captured by
    // value, so the predicate can outlive the argument.
    return
        [clean](const QString& path) { return path == clean || path.startsWith(clean + QLatin1Char('/')); };
}

} // namespace SyscallTrace
