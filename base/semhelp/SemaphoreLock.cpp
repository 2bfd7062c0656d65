#include "semhelp/SemaphoreLock.h"

#include "platform/Clock.h"
#include "platform/SharedName.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

std::string shmName(const char* name)
{
    std::string n = name ? name : "";
    if (n.empty() || n[0] != '/')
        n.insert(n.begin(), '/');
    // Further slashes are not allowed in a POSIX IPC name.
    for (size_t i = 1; i < n.size(); ++i)
        if (n[i] == '/')
            n[i] = '_';
    return n;
}

} // namespace

SemaphoreLock::SemaphoreLock(const char* name, int mode)
{
    const std::string n = shmName(name);
    const std::string path = "/dev/shm" + n;
    // Another user's object under the name is removed and made again: its
    // maker could hold the lock for ever.
    std::string note;
    fd_ = sp::platform::shmOpenOwn(n, nullptr, &note);
    if (!note.empty())
        fprintf(stderr, "SemaphoreLock: %s\n", note.c_str());
    if (fd_ < 0) {
        error_ = errno == EACCES && !note.empty() ? note : path + ": " + strerror(errno);
        return;
    }
    if (mode <= 0) {
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = path + ": " + strerror(errno);
                return;
            }
        }
        locked_ = true;
        return;
    }
    // Bounded wait: poll the lock in short steps of the system clock.
    const uint64_t deadline = sp::platform::clock::nowMs() + static_cast<uint64_t>(mode);
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = path + ": " + strerror(errno);
            return;
        }
        if (sp::platform::clock::nowMs() >= deadline)
            return;
        sp::platform::clock::sleepMs(1);
    }
}

SemaphoreLock::~SemaphoreLock()
{
    release();
}

void SemaphoreLock::release()
{
    if (fd_ >= 0) {
        if (locked_)
            flock(fd_, LOCK_UN);
        close(fd_);
    }
    fd_ = -1;
    locked_ = false;
}

namespace {

// The first bytes (at most 4 KiB) of a small /proc file; false when it
// cannot be read (the process has gone).
bool readSmall(const char* path, std::string& out)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n;
    do
        n = read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0)
        return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

std::string nsLink(const char* path)
{
    char buf[128];
    const ssize_t n = readlink(path, buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

// What a look-up compares each process with.
struct Wanted {
    std::string name;
    std::string ownNs;  // the caller's IPC namespace
    pid_t self;
    bool tidsToo;       // ids not listed by /proc (threads) may come up
};

// Whether process p is the wanted one: its command name or the base name of
// its first argument, in the caller's IPC namespace, not a zombie, and (when
// ids of threads may come up) a process, not a thread of one.
bool isWanted(long p, const Wanted& w)
{
    if (p <= 0 || p == w.self)
        return false;
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%ld", p);
    char path[96];
    std::string text;
    snprintf(path, sizeof path, "%s/comm", dir);
    if (!readSmall(path, text))
        return false; // gone, or never there
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    bool named = text == w.name;
    if (!named) {
        snprintf(path, sizeof path, "%s/cmdline", dir);
        if (readSmall(path, text) && !text.empty()) {
            const std::string arg0 = text.substr(0, text.find('\0'));
            const size_t slash = arg0.rfind('/');
            named = (slash == std::string::npos ? arg0 : arg0.substr(slash + 1)) == w.name;
        }
    }
    if (!named)
        return false;
    snprintf(path, sizeof path, "%s/ns/ipc", dir);
    if (!w.ownNs.empty() && nsLink(path) != w.ownNs)
        return false;
    if (w.tidsToo) {
        snprintf(path, sizeof path, "%s/status", dir);
        if (readSmall(path, text)) {
            const size_t at = text.find("\nTgid:");
            if (at != std::string::npos && strtol(text.c_str() + at + 6, nullptr, 10) != p)
                return false; // a thread of some process
        }
    }
    snprintf(path, sizeof path, "%s/stat", dir);
    // A zombie has ended; it will never act on a signal.
    if (readSmall(path, text)) {
        const size_t rp = text.rfind(')');
        if (rp != std::string::npos && rp + 2 < text.size() && text[rp + 2] == 'Z')
            return false;
    }
    return true;
}

Wanted wanted(const char* name, bool tidsToo)
{
    return Wanted{name, nsLink("/proc/self/ns/ipc"), getpid(), tidsToo};
}

// Ids from one look-up to the next beyond which a walk of the whole process
// table is cheaper than looking at each id.
constexpr long MAX_IDS_LOOKED_AT = 256;

} // namespace

extern "C" int get_pid_by_name(const char* name, int* pid)
{
    if (!name || !*name || !pid)
        return -1;
    // The process table of the running kernel (not a file under the root).
    DIR* d = opendir("/proc");
    if (!d)
        return -1;
    const Wanted w = wanted(name, false);
    int found = -1;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long p = strtol(e->d_name, &end, 10);
        if (!end || *end != '\0' || p <= 0)
            continue;
        if (isWanted(p, w)) {
            found = static_cast<int>(p);
            break;
        }
    }
    closedir(d);
    if (found < 0)
        return -1;
    *pid = found;
    return 0;
}

extern "C" int get_pid_by_name_made_after(const char* name, long after, long upTo, int* pid)
{
    if (!name || !*name || !pid || after < 0 || upTo < after)
        return -1;
    if (upTo - after > MAX_IDS_LOOKED_AT)
        return get_pid_by_name(name, pid);
    const Wanted w = wanted(name, true);
    for (long p = after + 1; p <= upTo; ++p)
        if (isWanted(p, w)) {
            *pid = static_cast<int>(p);
            return 0;
        }
    return -1;
}
