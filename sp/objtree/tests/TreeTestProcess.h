#pragma once
// Forked helper processes for the multi-process tests of the component
// tree: a child runs a function and reports steps as single bytes through a
// pipe; the parent waits for each byte with a bound.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <iostream>

#include "testsupport/TempRoot.h"

namespace sp::sysobj::testing {

// Some emulators of the 32-bit target cannot run a forked child or a second
// thread (it dies at once); such tests are skipped there after this probe.
inline bool forkWorks()
{
    static int works = -1;
    if (works < 0) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(7);
        int st = 0;
        works = pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 7;
    }
    return works == 1;
}

struct Child {
    pid_t pid = -1;
    int rd = -1;

    static Child start(const std::function<void(int wr)>& fn)
    {
        int fds[2];
        if (pipe(fds) != 0)
            abort();
        Child c;
        c.pid = fork();
        if (c.pid == 0) {
            close(fds[0]);
            int code = 0;
            try {
                fn(fds[1]);
            } catch (const std::exception& e) {
                std::cerr << "child: " << e.what() << std::endl;
                code = 3;
            } catch (...) {
                code = 3;
            }
            _exit(code);
        }
        close(fds[1]);
        c.rd = fds[0];
        return c;
    }
    // The next byte from the child, or -1 after `ms` without one.
    int next(int ms = 20000) const
    {
        struct pollfd p{rd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
        char ch;
        return read(rd, &ch, 1) == 1 ? ch : -1;
    }
    // Exit code, or 128 + signal.
    int wait() const
    {
        int st = 0;
        waitpid(pid, &st, 0);
        close(rd);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    void kill9() const { ::kill(pid, SIGKILL); }
};

inline void say(int wr, char ch)
{
    if (write(wr, &ch, 1) != 1)
        _exit(4);
}

} // namespace sp::sysobj::testing

#define SKIP_WITHOUT_FORK()                                                        \
    do {                                                                           \
        if (!::sp::sysobj::testing::forkWorks())                                   \
            GTEST_SKIP() << "forked processes do not run under this emulator";     \
    } while (0)

// A process killed inside the lock area's robust mutex is only recovered by
// the kernel's robust futex list, which user-mode emulators of the target do
// not implement; tests that can kill a child there skip under them.
#define SKIP_WITHOUT_ROBUST_MUTEX()                                                \
    do {                                                                           \
        if (::sp::test::underEmulator())                                           \
            GTEST_SKIP() << "robust mutexes are not recovered under this emulator"; \
    } while (0)
