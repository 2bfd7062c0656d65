#include "platform/SharedName.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sp::platform {

namespace {

const char* kindOf(mode_t mode)
{
    return S_ISREG(mode) ? "file" : S_ISDIR(mode) ? "folder" : S_ISFIFO(mode) ? "FIFO" : S_ISLNK(mode) ? "link"
                                                                                                       : "object";
}

// Why the object st at path is not this user's own ("" when it is).
std::string notOwn(const std::string& path, const struct stat& st, const OwnObject& own)
{
    if (S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || (own.rootToo && st.st_uid == 0)) &&
        (st.st_mode & 077 & ~own.othersMay) == 0)
        return "";
    char buf[120];
    std::snprintf(buf, sizeof buf, " is not this user's (%s, owner %u, mode %04o)", kindOf(st.st_mode),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return path + buf;
}

// Removes the object st found at path, unless it has been replaced in the
// meantime (by a process of this user doing the same): 1 removed (or gone),
// 0 replaced, -1 refused.
int removeFound(const std::string& path, const struct stat& st)
{
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0)
        return errno == ENOENT ? 1 : -1;
    if (now.st_ino != st.st_ino || now.st_dev != st.st_dev)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 1 : -1;
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT)
        return 1;
    if (errno != ENOTEMPTY && errno != EEXIST)
        return -1;
    // A folder with something in it: moved aside, under a name no one has.
    unsigned char r[6];
    if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
        return -1;
    char aside[32];
    std::snprintf(aside, sizeof aside, ".foreign.%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
    return ::rename(path.c_str(), (path + aside).c_str()) == 0 ? 1 : -1;
}

} // namespace

int clearForeign(const std::string& path, const OwnObject& own, std::string* note)
{
    for (int round = 0; round < 8; ++round) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : -1;
        const std::string why = notOwn(path, st, own);
        if (why.empty())
            return 0;
        const int removed = removeFound(path, st);
        if (removed == 0)
            continue;
        if (removed < 0) {
            if (note)
                *note = why + ": refused";
            errno = EACCES;
            return -1;
        }
        if (note)
            *note = why + ": removed and made again";
        return 1;
    }
    errno = EAGAIN;
    return -1;
}

namespace {

// The open behind an opener: shm_open of a name, open of a path.
using OpenCall = int (*)(const std::string& where, int flags, mode_t mode);

int shmCall(const std::string& where, int flags, mode_t mode)
{
    return ::shm_open(where.c_str(), flags, mode);
}

int fileCall(const std::string& path, int flags, mode_t mode)
{
    return ::open(path.c_str(), flags, mode);
}

// Why path holds something that is not this user's own ("" when it does
// or when nothing can be seen there).
std::string foundThere(const std::string& path, const OwnObject& own)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? notOwn(path, st, own) : "";
}

// The opener of a name (where, as call takes it) whose object is the file
// path.
int openOwnVia(OpenCall call, const std::string& where, const std::string& path, int flags, const OwnObject& own,
               bool* made, std::string* note)
{
    if (made)
        *made = false;
    const bool create = (flags & O_CREAT) != 0;
    const bool truncate = (flags & O_TRUNC) != 0;
    const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NONBLOCK)) | O_NOFOLLOW | O_CLOEXEC;
    // Each round uses what it finds, clears a stranger's object or makes
    // one; a few rounds cover other processes doing the same at once.
    for (int round = 0; round < 8; ++round) {
        // Never through a link, never waiting on a FIFO.
        const int fd = call(where, base | O_NONBLOCK, 0);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) {
                const int e = errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            const std::string why = notOwn(path, st, own);
            if (why.empty()) {
                if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
                    (truncate && ::ftruncate(fd, 0) != 0)) {
                    const int e = errno;
                    ::close(fd);
                    errno = e;
                    return -1;
                }
                return fd;
            }
            ::close(fd);
            if (!create) {
                if (note)
                    *note = why + ": refused";
                errno = EACCES;
                return -1;
            }
        } else if (errno == ENOENT) {
            if (!create)
                return -1;
            const int fresh = call(where, base | O_CREAT | O_EXCL, 0600);
            if (fresh >= 0) {
                if (made)
                    *made = true;
                return fresh;
            }
            if (errno != EEXIST)
                return -1;
            continue;
        } else if (!create) {
            // A link or a FIFO no one reads: refused, left as it is.
            const int openErrno = errno;
            const std::string why = foundThere(path, own);
            if (why.empty()) {
                errno = openErrno;
                return -1;
            }
            if (note)
                *note = why + ": refused";
            errno = EACCES;
            return -1;
        }
        const int openErrno = errno;
        const int cleared = clearForeign(path, own, note);
        if (cleared < 0)
            return -1;
        if (cleared == 0 && fd < 0) {
            // This user's own, and the open failed for another reason.
            errno = openErrno;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

int shmOpenOwn(const std::string& name, bool* made, std::string* note)
{
    return openOwnVia(shmCall, name, "/dev/shm" + name, O_RDWR | O_CREAT, OwnObject{}, made, note);
}

int openOwn(const std::string& path, int flags, const OwnObject& own, bool* made, std::string* note)
{
    return openOwnVia(fileCall, path, path, flags, own, made, note);
}

} // namespace sp::platform
