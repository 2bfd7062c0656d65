/*
 * Writes and reads back a daemon's pid file, and vets the place and the file for its log. The
 * functions share no state: failures come back as false with a message in error, except that
 * reading a pid gives just -1. For a log, logPathUnderRoot turns a system path into one below the
 * root and makes its folder; prepareLogFile makes no folders, so it needs that step done first.
 */
#include "DaemonFiles.h"

#include "platform/DaemonPid.h"
#include "platform/RootPath.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sp::sim {

namespace {

std::string sysError(const std::string& what, const std::string& path)
{
    // Reads errno, so call it straight after the failing call, before any cleanup such as unlink
    // can change the value.
    return what + " " + path + ": " + strerror(errno);
}

std::string realDir(const std::string& dir)
{
    char buf[PATH_MAX];
    return ::realpath(dir.c_str(), buf) ? std::string(buf) : std::string();
}

bool isUnder(const std::string& path, const std::string& top)
{
    // The character after the prefix must be a slash: with top "/srv/root", "/srv/rootkit" has 'k'
    // at index 9 and is refused. A top of "/" already ends in the slash, hence its own case.
    return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                           (top == "/" || path[top.size()] == '/'));
}

// Where the deepest existing folder on the way to dir resolves ("" when
// none does): the folders still to be made go under it.
std::string realExistingAncestor(std::string dir)
{
    for (;;) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) ? realDir(dir) : std::string();
        // Only a missing entry sends the search upwards; any other error, such as a denied search,
        // ends it with "".
        if (errno != ENOENT || dir == "/" || dir.empty())
            return std::string();
        const size_t slash = dir.find_last_of('/');
        // "/a/b" becomes "/a", then "/"; without the slash == 0 case the last step would give an
        // empty string.
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
}

} // namespace

bool writePidFile(const std::string& path, pid_t pid, std::string& error)
{
    // The temporary file sits in the same folder as path, so the rename replaces the old file in
    // one step and a reader never sees half a pid.
    const std::string tmp = path + ".new." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = sysError("cannot create", tmp);
        return false;
    }
    const std::string text = std::to_string(pid) + "\n";
    // The umask can take bits away from the mode given to open; fchmod sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok)
        error = sysError("cannot write", tmp);
    // Close runs even after a failed write, but its error is reported only if nothing failed
    // earlier, so the first message stays.
    if (::close(fd) != 0 && ok) {
        error = sysError("cannot write", tmp);
        ok = false;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = sysError("cannot rename to", path);
        ok = false;
    }
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

pid_t readPidFile(const std::string& path)
{
    // A pid file of this user naming a process of this user.
    const pid_t v = sp::platform::readOwnPidFile(path);
    if (v < 0)
        return -1;
    const std::string proc = "/proc/" + std::to_string(v);
    // Its program is vchassisd: the first argument, or a later one where an
    // emulator runs it (qemu-arm ... /path/vchassisd).
    FILE* f = fopen((proc + "/cmdline").c_str(), "re");
    if (!f)
        return -1;
    char args[4096];
    const size_t got = fread(args, 1, sizeof args - 1, f);
    fclose(f);
    args[got] = '\0';
    bool named = false;
    // The arguments are separated by NUL bytes, so each strlen + 1 steps to the next: after
    // "qemu-arm" at 0 comes offset 9. An empty cmdline skips the loop and gives -1.
    for (size_t at = 0; at < got && !named; at += strlen(args + at) + 1) {
        const char* slash = strrchr(args + at, '/');
        named = strcmp(slash ? slash + 1 : args + at, "vchassisd") == 0;
    }
    return named ? v : -1;
}

bool logPathUnderRoot(const std::string& systemPath, std::string& resolved, std::string& error)
{
    if (systemPath.empty() || systemPath[0] != '/') {
        error = "log path " + systemPath + " is not an absolute system path";
        return false;
    }
    size_t pos = 0;
    while (pos < systemPath.size()) {
        size_t next = systemPath.find('/', pos + 1);
        const std::string step = systemPath.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        // Compares whole components, so "/var/../x" is refused while a file named "a..b" passes.
        if (step == "..") {
            error = "log path " + systemPath + " leaves the root";
            return false;
        }
        // After the last component next is npos, which is not below size() and ends the loop.
        pos = next;
    }
    const std::string full = sp::platform::rootPath(systemPath);
    const size_t slash = full.find_last_of('/');
    const std::string dir = slash == 0 ? "/" : full.substr(0, slash);
    if (slash == std::string::npos || slash + 1 == full.size()) {
        error = "log path " + systemPath + " names no file";
        return false;
    }
    // Where the folder resolves is checked before any folder is made (a
    // link on the way must not have us create folders outside the root),
    // and again once it exists.
    const std::string top = realDir(sp::platform::rootPath("/"));
    const std::string base = realExistingAncestor(dir);
    if (top.empty() || base.empty() || !isUnder(base, top)) {
        error = "log path " + full + " is outside the root " + sp::platform::rootPrefix();
        return false;
    }
    if (!sp::platform::makeDirs(dir)) {
        error = sysError("cannot create", dir);
        return false;
    }
    const std::string where = realDir(dir);
    if (where.empty() || !isUnder(where, top)) {
        error = "log path " + full + " is outside the root " + sp::platform::rootPrefix();
        return false;
    }
    // Set only on success, and to the path as built, not to its form with links resolved.
    resolved = full;
    return true;
}

bool prepareLogFile(const std::string& path, std::string& error)
{
    // O_NONBLOCK makes opening a FIFO without a reader fail instead of hanging; O_NOFOLLOW refuses
    // a link as the last component. Existing log text is kept.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = sysError("cannot open log", path);
        return false;
    }
    struct stat st {};
    // Checks the opened descriptor rather than the name, so the answer concerns the very file that
    // was opened. An older log with mode 0644 is then cut to 0600, the owner's bits staying as
    // they were.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (!ok)
        error = "log " + path + " is not a regular file of this user";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        error = sysError("cannot restrict log", path);
        ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace sp::sim
