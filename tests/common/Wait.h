#pragma once
// Waits of the end-to-end tests for an event: a condition asked again until
// it holds. The bound only stops a hang: a step that takes many seconds on a
// slow machine shared with other builds is still waited for, and a wait that
// runs out says what it waited for and how long.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace sp::test::e2e {

// How long a wait for an event may last before it counts as a hang: 180 s
// (SP_TEST_HANG_SECONDS sets another), far beyond what any step needs on a
// loaded machine and within every test program's time limit.
inline std::chrono::milliseconds hangBound()
{
    long s = 180;
    if (const char* env = std::getenv("SP_TEST_HANG_SECONDS")) {
        char* end = nullptr;
        const long v = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && v > 0)
            s = v;
    }
    return std::chrono::milliseconds(s * 1000);
}

// Asks `done` every `pause` until it holds: success, or, once `bound` has
// passed, a failure that names `what` (a noun phrase: "the host process's
// ready line") and the time waited.
template <class F>
::testing::AssertionResult waitFor(const std::string& what, F&& done, std::chrono::milliseconds bound = hangBound(),
                                   std::chrono::milliseconds pause = std::chrono::milliseconds(10))
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (done())
            return ::testing::AssertionSuccess();
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= bound) {
            std::ostringstream s;
            s << "waited "
              << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 1000.0
              << " s for " << what << " (the bound of a hang)";
            return ::testing::AssertionFailure() << s.str();
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, bound - waited));
    }
}

// waitFor for a condition written at the call: the failure names the
// condition by the file and line of the call (whose text is the condition).
// The looks start 10 ms apart and space out to 100 ms as the wait goes on
// (a look often reads a whole trace ring or every mail again).
template <class F>
::testing::AssertionResult eventually(F&& done, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    const char* base = std::strrchr(file, '/');
    auto pause = std::chrono::milliseconds(10);
    return waitFor(std::string("the condition at ") + (base ? base + 1 : file) + ":" + std::to_string(line), [&] {
        if (done())
            return true;
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
        std::this_thread::sleep_for(pause - std::chrono::milliseconds(10));
        return false;
    });
}

// Whether process `pid` has ended: gone, or a zombie whose parent (a
// daemon's, which may be no reaper) has not collected it.
inline bool processEnded(pid_t pid)
{
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(st, line))
        return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits until process `pid` (a child of this process or not) has ended,
// reaping it when it is a child.
inline ::testing::AssertionResult waitForExit(pid_t pid, const std::string& what,
                                              std::chrono::milliseconds bound = hangBound())
{
    return waitFor(what + " (pid " + std::to_string(pid) + ") to end", [pid] {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        return r == pid || (r < 0 && processEnded(pid));
    }, bound, std::chrono::milliseconds(2));
}

} // namespace sp::test::e2e
