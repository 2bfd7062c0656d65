#include "platform/ShmObject.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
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
std::string notOwn(const std::string& path, const struct stat& st)
{
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return "";
    char buf[120];
    std::snprintf(buf, sizeof buf, " is not this user's (%s, owner %u, mode %04o)", kindOf(st.st_mode),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return path + buf;
}

} // namespace

int shmOpenOwn(const std::string& name, bool* made, std::string* note)
{
    if (made)
        *made = false;
    const std::string path = "/dev/shm" + name;
    // Each round uses what it finds, removes a stranger's object or makes
    // one; a few rounds cover other processes doing the same at once.
    for (int round = 0; round < 8; ++round) {
        // Never through a link, never waiting on a FIFO.
        int fd = ::shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        struct stat st {};
        if (fd >= 0) {
            if (::fstat(fd, &st) != 0) {
                const int e = errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            if (notOwn(path, st).empty()) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            ::close(fd);
        } else if (errno == ENOENT) {
            fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                if (made)
                    *made = true;
                return fd;
            }
            if (errno != EEXIST)
                return -1;
            continue;
        } else if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return -1;
        }
        // Not this user's own: removed, unless it has been replaced in the
        // meantime (by a process of this user doing the same).
        const std::string why = notOwn(path, st);
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)
            continue;
        if ((S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0 && errno != ENOENT) {
            if (note)
                *note = why + ": refused";
            errno = EACCES;
            return -1;
        }
        if (note)
            *note = why + ": removed and made again";
    }
    errno = EAGAIN;
    return -1;
}

} // namespace sp::platform
