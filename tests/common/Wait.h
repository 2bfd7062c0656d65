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
#include <utility>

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

// The spacing of the looks of a wait with no pause given: the first 10 ms
// apart, then twice as far each time up to kLongestPause. A look often asks
// the simulated chassis or a daemon, or reads a whole file or trace ring,
// and a step of the product takes from milliseconds to many seconds: looks
// 10 ms apart all along cost more CPU than the step (under the emulator
// above all), and one step ends at most kLongestPause before it is seen.
constexpr std::chrono::milliseconds kFirstPause{10}, kLongestPause{100};

// Asks `done` until it holds: success, or, once `bound` has passed, a
// failure that names `what` (a noun phrase: "the host process's ready
// line") and the time waited. The looks are `pause` apart when given,
// otherwise spaced out (kFirstPause to kLongestPause). A wait for a state
// that passes (a job while it runs) gives a short pause: spaced-out looks
// can miss it.
template <class F>
::testing::AssertionResult waitFor(const std::string& what, F&& done, std::chrono::milliseconds bound = hangBound(),
                                   std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    const bool spaced = pause.count() <= 0;
    if (spaced)
        pause = kFirstPause;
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
        if (spaced)
            pause = std::min(pause * 2, kLongestPause);
    }
}

// waitFor for a condition written at the call: the failure names the
// condition by the file and line of the call (whose text is the condition).
template <class F>
::testing::AssertionResult eventually(F&& done, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    const char* base = std::strrchr(file, '/');
    return waitFor(std::string("the condition at ") + (base ? base + 1 : file) + ":" + std::to_string(line),
                   std::forward<F>(done));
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
