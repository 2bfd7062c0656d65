#include "semhelp/SemaphoreLock.h"

#include "platform/Clock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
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
    fd_ = shm_open(n.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = path + ": " + strerror(errno);
        return;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        error_ = path + ": not a lock object of this user";
        release();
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

bool readSmall(const std::string& path, std::string& out)
{
    FILE* f = fopen(path.c_str(), "re");
    if (!f)
        return false;
    char buf[4096];
    const size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    out.assign(buf, n);
    return true;
}

std::string nsLink(const std::string& path)
{
    char buf[128];
    const ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

bool nameMatches(const std::string& dir, const std::string& want)
{
    std::string comm;
    if (readSmall(dir + "/comm", comm)) {
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0'))
            comm.pop_back();
        if (comm == want)
            return true;
    }
    std::string cmd;
    if (readSmall(dir + "/cmdline", cmd) && !cmd.empty()) {
        const std::string arg0 = cmd.substr(0, cmd.find('\0'));
        const size_t slash = arg0.rfind('/');
        const std::string base = slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
        if (base == want)
            return true;
    }
    return false;
}

} // namespace

extern "C" int get_pid_by_name(const char* name, int* pid)
{
    if (!name || !*name || !pid)
        return -1;
    // The process table of the running kernel (not a file under the root).
    DIR* d = opendir("/proc");
    if (!d)
        return -1;
    const std::string want = name;
    const std::string ownNs = nsLink("/proc/self/ns/ipc");
    const pid_t self = getpid();
    int found = -1;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long p = strtol(e->d_name, &end, 10);
        if (!end || *end != '\0' || p <= 0 || p == self)
            continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        if (!nameMatches(dir, want))
            continue;
        if (!ownNs.empty() && nsLink(dir + "/ns/ipc") != ownNs)
            continue;
        std::string stat;
        // A zombie has ended; it will never act on a signal.
        if (readSmall(dir + "/stat", stat)) {
            const size_t rp = stat.rfind(')');
            if (rp != std::string::npos && rp + 2 < stat.size() && stat[rp + 2] == 'Z')
                continue;
        }
        found = static_cast<int>(p);
        break;
    }
    closedir(d);
    if (found < 0)
        return -1;
    *pid = found;
    return 0;
}
