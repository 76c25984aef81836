// A library preloaded into a child process that fails one file-system call
// under a folder, as a failing disk would: the Nth read, write, sync, rename
// or open for writing of a file there (or every one from the Nth on). Set by
// the environment (see FailingCalls.h); each failed call is noted in the
// report file, so that a test knows its failure was met.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// Counts the calls of the chosen kind under the folder, over all threads of the process; atomic,
// so that two threads cannot both be the Nth.
static atomic_int calls;

// An empty variable counts as unset, so a test can switch a setting off by blanking it.
static const char* setting(const char* name)
{
    const char* value = getenv(name);
    return value && *value ? value : NULL;
}

// The character after the prefix must end the path or a folder name: with "/tmp/a", both "/tmp/a"
// and "/tmp/a/x" match, but "/tmp/ab" does not. Paths are compared as given, so the folder has to
// be set without a closing slash.
static int isUnder(const char* path)
{
    const char* folder = setting("KB_FAIL_UNDER");
    if (!folder || !path)
        return 0;
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

// A descriptor carries no path, so its link in /proc is read. Pipes and sockets have link texts
// such as "pipe:[123]", which are not under a folder path.
static int fdUnder(int fd)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    // readlink does not end the text; the byte kept free above makes room for this.
    path[n] = '\0';
    return isUnder(path);
}

static void note(const char* call, const char* what)
{
    const char* report = setting("KB_FAIL_REPORT");
    if (!report)
        return;
    FILE* out = fopen(report, "a");
    if (!out)
        return;
    fprintf(out, "%s %s\n", call, what ? what : "");
    fclose(out);
}

// True when this call of that kind is one to fail (errno then set).
static int fails(const char* call, int under, const char* what)
{
    // Calls of other kinds or outside the folder leave before the counter, so N counts matching
    // calls alone.
    const char* chosen = setting("KB_FAIL_CALL");
    if (!under || !chosen || strcmp(chosen, call) != 0)
        return 0;
    const char* nth = setting("KB_FAIL_NTH");
    const int target = nth ? atoi(nth) : 1;
    // The fetch gives the value before the addition, hence the + 1: the first match is 1. With
    // KB_FAIL_NTH at 3, calls 1 and 2 pass and 3 fails; 4 and later fail too only if KB_FAIL_KEEP
    // is set.
    const int count = atomic_fetch_add(&calls, 1) + 1;
    const int keep = setting("KB_FAIL_KEEP") != NULL;
    if (count != target && !(keep && count > target))
        return 0;
    const char* error = setting("KB_FAIL_ERRNO");
    // Noted before errno is set, because the report's own file calls may change errno.
    note(call, what);
    errno = error ? atoi(error) : EIO;
    return 1;
}

// RTLD_NEXT finds the definition after this library's own; calling the plain name here would
// recurse into the wrapper.
#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t read(int fd, void* buf, size_t count)
{
    if (fails("read", fdUnder(fd), NULL))
        return -1;
    return NEXT(read)(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count)
{
    if (fails("write", fdUnder(fd), NULL))
        return -1;
    return NEXT(write)(fd, buf, count);
}

int fsync(int fd)
{
    if (fails("fsync", fdUnder(fd), NULL))
        return -1;
    return NEXT(fsync)(fd);
}

int fdatasync(int fd)
{
    // Goes under the name "fsync" too, so both kinds of sync share one count and one setting.
    if (fails("fsync", fdUnder(fd), NULL))
        return -1;
    return NEXT(fdatasync)(fd);
}

int rename(const char* from, const char* to)
{
    // Moving a file into the folder or out of it counts as well; the report names the target.
    if (fails("rename", isUnder(from) || isUnder(to), to))
        return -1;
    return NEXT(rename)(from, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to)
{
    if (fails("rename", isUnder(from) || isUnder(to), to))
        return -1;
    return NEXT(renameat)(fromFd, from, toFd, to);
}

// O_RDONLY has no bit of its own to test, so an open counts as writing when one of these is set.
// Purely reading opens pass uncounted.
static int forWriting(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// Expands to bare statements and not to a block, so that the mode stays in scope for the forwarded
// call. The flags must be the function's last named parameter, as va_start requires.
#define OPEN_MODE(flags, mode)                                                                               \
    mode_t mode = 0;                                                                                         \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                   \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        mode = va_arg(args, mode_t);                                                                         \
        va_end(args);                                                                                        \
    }

int open(const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    if (forWriting(flags) && fails("open", isUnder(path), path))
        return -1;
    return NEXT(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    if (forWriting(flags) && fails("open", isUnder(path), path))
        return -1;
    return NEXT(open64)(path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    if (forWriting(flags) && fails("open", isUnder(path), path))
        return -1;
    return NEXT(openat)(dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    if (forWriting(flags) && fails("open", isUnder(path), path))
        return -1;
    return NEXT(openat64)(dirFd, path, flags, mode);
}
