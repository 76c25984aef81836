// Preloaded into a child process: every write meant for the file at
// $KB_FAIL_WRITE_PATH fails with ENOSPC, as on a full disk: writes into the
// file itself, into a named temporary beside it ("<path>.XXXXXX"), and into
// an unnamed temporary file (O_TMPFILE) of its folder, which is how a file
// written whole is made. Every sync of the file or folder at
// $KB_FAIL_SYNC_PATH fails with EIO. Other files are written and synced as
// usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// The path of the file descriptor into path; false when it has none.
static int pathOf(int fd, char* path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

static int failsFor(int fd)
{
    const char* target = getenv("KB_FAIL_WRITE_PATH");
    char path[4096];
    if (!target || !*target || !pathOf(fd, path, sizeof path))
        return 0;
    if (strncmp(path, target, strlen(target)) == 0)
        return 1;
    const char* slash = strrchr(target, '/');
    const size_t folder = slash ? (size_t)(slash - target) + 1 : 0;
    return folder > 0 && strncmp(path, target, folder) == 0 && path[folder] == '#'
        && strstr(path + folder, " (deleted)") != NULL;
}

static int syncFailsFor(int fd)
{
    const char* target = getenv("KB_FAIL_SYNC_PATH");
    char path[4096];
    return target && *target && pathOf(fd, path, sizeof path) && strcmp(path, target) == 0;
}

typedef int (*SyncFn)(int);

static int failOrSync(int fd, const char* call)
{
    if (syncFailsFor(fd)) {
        errno = EIO;
        return -1;
    }
    SyncFn next = (SyncFn)dlsym(RTLD_NEXT, call);
    return next(fd);
}

int fsync(int fd)
{
    return failOrSync(fd, "fsync");
}

int fdatasync(int fd)
{
    return failOrSync(fd, "fdatasync");
}

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);

#define FAIL_OR_FORWARD(fd, type, call, ...)                                                                 \
    do {                                                                                                     \
        if (failsFor(fd)) {                                                                                  \
            errno = ENOSPC;                                                                                  \
            return -1;                                                                                       \
        }                                                                                                    \
        static type next = NULL;                                                                             \
        if (!next)                                                                                           \
            next = (type)dlsym(RTLD_NEXT, call);                                                             \
        return next(__VA_ARGS__);                                                                            \
    } while (0)

ssize_t write(int fd, const void* buf, size_t n)
{
    FAIL_OR_FORWARD(fd, WriteFn, "write", fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    FAIL_OR_FORWARD(fd, PwriteFn, "pwrite", fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off)
{
    FAIL_OR_FORWARD(fd, PwriteFn, "pwrite64", fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    FAIL_OR_FORWARD(fd, WritevFn, "writev", fd, iov, count);
}
