/*
 * Runs another program by fork and execv, without a shell, and collects its exit status. All three
 * entry points share start; they differ in how they wait and in what they make of the status. The
 * first argument is the program's path and gets the root prefix; there is no search of PATH.
 */
#include "platform/RunProgram.h"

#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace sp::platform {

namespace {

// Starts the program; the child's pid, or -1. With `ownGroup` it leads a
// process group of its own (set on both sides of the fork, so that it holds
// whichever side runs first).
pid_t start(const std::vector<std::string>& args, bool background, bool quiet, bool ownGroup = false)
{
    if (args.empty())
        return -1;
    std::vector<std::string> a = args;
    a[0] = rootPath(a[0]);
    std::vector<char*> argv;
    for (std::string& s : a)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid > 0 && ownGroup)
        setpgid(pid, pid);
    if (pid != 0)
        return pid;
    if (ownGroup)
        setpgid(0, 0);
    if (quiet) {
        const int nul = open("/dev/null", O_WRONLY);
        if (nul >= 0) {
            dup2(nul, 1);
            dup2(nul, 2);
        }
    }
    // The middle process exits at once, so the caller's wait is short and the program itself is
    // not the caller's child. A result of 0 then means only that the second fork worked, not that
    // the program could be started.
    if (background) {
        setsid();
        const pid_t inner = fork();
        if (inner != 0)
            _exit(inner < 0 ? 1 : 0);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails. The caller sees 127, the same as from a program that exits
    // with 127.
    _exit(127);
}

int reap(pid_t pid, int& st)
{
    st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

} // namespace

int runProgramWithin(const std::vector<std::string>& args, unsigned limitMs, bool quiet)
{
    const pid_t pid = start(args, false, quiet, true);
    if (pid < 0)
        return -1;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
    // Looked at often at first (most helpers end at once), then every 20 ms.
    long pauseUs = 200;
    int st = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        // Checked after waitpid, so a child that has already ended is still collected with a limit
        // of 0.
        if (Clock::now() >= end)
            break;
        const timespec pause{0, pauseUs * 1000};
        nanosleep(&pause, nullptr);
        // The pauses go 200, 400, 800 us and so on to 12800, then stay at 20000.
        pauseUs = std::min(pauseUs * 2, 20000L);
    }
    // The negative pid reaches the whole group, helpers of the child included; the second kill
    // covers a child whose group was not set up. The reap then leaves no zombie.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    reap(pid, st);
    return -1;
}

int runProgram(const std::vector<std::string>& args, bool background, bool quiet)
{
    const pid_t pid = start(args, background, quiet);
    int st = 0;
    if (pid < 0 || reap(pid, st) != 0)
        return -1;
    if (background)
        return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int runProgramStatus(const std::vector<std::string>& args, bool quiet, int& waitStatus)
{
    const pid_t pid = start(args, false, quiet);
    if (pid < 0)
        return -1;
    return reap(pid, waitStatus);
}

} // namespace sp::platform
