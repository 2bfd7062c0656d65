/*
 * Keeps one small text file per daemon name under the root prefix, holding the daemon's pid.
 * Writing goes through a side file and a rename. Removal and lookup both read the file back
 * through readOwnPidFile, which gives a pid only for an existing process of the same effective
 * user. The lookup then also compares the kernel's process name, since a pid number can be used
 * again.
 */
#include "platform/DaemonPid.h"

#include "platform/RootPath.h"

#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sp::platform {

namespace {

constexpr const char* kRunDir = "/var/run/zug";

std::string pidFile(const std::string& name)
{
    return rootPath(std::string(kRunDir) + "/" + name + ".pid");
}

// The kernel's name of a process ("Name:" of its status), "" when gone.
std::string processName(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char buf[256] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    // The name is on the first line of the status file, so one short read holds it whole.
    if (n <= 0 || strncmp(buf, "Name:\t", 6) != 0)
        return "";
    const char* nl = strchr(buf + 6, '\n');
    return std::string(buf + 6, nl ? static_cast<size_t>(nl - (buf + 6)) : strlen(buf + 6));
}

} // namespace

pid_t readOwnPidFile(const std::string& path)
{
    // A link is refused and a FIFO does not hold the open. The checks below use fstat on the
    // descriptor, so they speak of the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    char buf[32] = {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    char* end = nullptr;
    errno = 0;
    const long v = strtol(buf, &end, 10);
    // "1234\n" gives 1234; "12x", an empty line and "1" give -1. Zero and negative numbers must
    // not get out, because kill() takes them as process groups.
    if (errno != 0 || end == buf || (*end != '\n' && *end != '\0') || v <= 1 || v > INT_MAX)
        return -1;
    const std::string proc = "/proc/" + std::to_string(v);
    struct stat ps {};
    if (::stat(proc.c_str(), &ps) != 0 || ps.st_uid != ::geteuid())
        return -1;
    return static_cast<pid_t>(v);
}

bool writeDaemonPidFile(const std::string& name)
{
    const std::string path = pidFile(name);
    if (!makeDirs(path.substr(0, path.rfind('/')), 0755))
        return false;
    // The pid in the side name keeps two processes that write the same daemon's file from sharing
    // one side file.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void removeDaemonPidFile(const std::string& name)
{
    const std::string path = pidFile(name);
    // A later instance may have put its own pid here; that file stays.
    if (readOwnPidFile(path) == ::getpid())
        ::unlink(path.c_str());
}

pid_t daemonPid(const std::string& name)
{
    const pid_t pid = readOwnPidFile(pidFile(name));
    if (pid <= 0)
        return -1;
    // A pid the system handed to another program since is not the daemon.
    if (processName(pid) != name.substr(0, 15))
        return -1;
    return pid;
}

} // namespace sp::platform
