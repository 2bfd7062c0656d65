#include "platform/RunProgram.h"

#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sp::platform {

namespace {

// Starts the program; the child's pid, or -1.
pid_t start(const std::vector<std::string>& args, bool background, bool quiet)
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
    if (pid != 0)
        return pid;
    if (quiet) {
        const int nul = open("/dev/null", O_WRONLY);
        if (nul >= 0) {
            dup2(nul, 1);
            dup2(nul, 2);
        }
    }
    if (background) {
        setsid();
        const pid_t inner = fork();
        if (inner != 0)
            _exit(inner < 0 ? 1 : 0);
    }
    execv(argv[0], argv.data());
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
