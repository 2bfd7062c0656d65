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

// Waits until process `pid` (a child of this process or not) has ended,
// reaping it when it is a child.
inline ::testing::AssertionResult waitForExit(pid_t pid, const std::string& what,
                                              std::chrono::milliseconds bound = hangBound())
{
    return waitFor(what + " (pid " + std::to_string(pid) + ") to end", [pid] {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return true;
        return r < 0 && kill(pid, 0) != 0;
    }, bound, std::chrono::milliseconds(2));
}

} // namespace sp::test::e2e
