#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <thread>

namespace sp::platform::clock {
namespace {

std::atomic<double> g_scale{0.0};
std::atomic<double> g_peerScale{0.0};

double readScale(const char* name = "SP_TIME_SCALE")
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || v < 1.0) {
        return 1.0;
    }
    return v;
}

constexpr size_t kRecordMax = 4096;

std::deque<uint64_t>& record()
{
    thread_local std::deque<uint64_t> waits;
    return waits;
}

uint64_t realMonotonicNs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

struct timespec addNs(clockid_t id, uint64_t ns)
{
    struct timespec ts {};
    clock_gettime(id, &ts);
    uint64_t total = static_cast<uint64_t>(ts.tv_nsec) + ns % 1000000000ull;
    ts.tv_sec += static_cast<time_t>(ns / 1000000000ull + total / 1000000000ull);
    ts.tv_nsec = static_cast<long>(total % 1000000000ull);
    return ts;
}

void realSleepNs(uint64_t ns)
{
    struct timespec req {static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
    struct timespec rem {};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) {
        req = rem;
    }
}

} // namespace

double timeScale()
{
    double s = g_scale.load(std::memory_order_relaxed);
    if (s == 0.0) {
        s = readScale();
        g_scale.store(s, std::memory_order_relaxed);
    }
    return s;
}

double peerTimeScale()
{
    double s = g_peerScale.load(std::memory_order_relaxed);
    if (s == 0.0) {
        s = readScale("SP_PEER_TIME_SCALE");
        g_peerScale.store(s, std::memory_order_relaxed);
    }
    return s;
}

void reloadScale()
{
    g_scale.store(readScale(), std::memory_order_relaxed);
    g_peerScale.store(readScale("SP_PEER_TIME_SCALE"), std::memory_order_relaxed);
}

uint64_t peerNowMs()
{
    return static_cast<uint64_t>(static_cast<double>(realMonotonicNs()) * peerTimeScale() / 1e6);
}

uint32_t peerNowSec()
{
    return static_cast<uint32_t>(peerNowMs() / 1000);
}

uint64_t nowUs()
{
    return static_cast<uint64_t>(static_cast<double>(realMonotonicNs()) * timeScale() / 1000.0);
}

uint64_t nowMs()
{
    return nowUs() / 1000;
}

std::chrono::nanoseconds realDuration(uint64_t ms)
{
    double ns = static_cast<double>(ms) * 1e6 / timeScale();
    return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

void recordWait(uint64_t us)
{
    auto& r = record();
    if (r.size() >= kRecordMax) {
        r.pop_front();
    }
    r.push_back(us);
}

void sleepUs(uint64_t us)
{
    recordWait(us);
    realSleepNs(static_cast<uint64_t>(static_cast<double>(us) * 1000.0 / timeScale()));
}

void sleepPeerUs(uint64_t us)
{
    recordWait(us);
    realSleepNs(us * 1000);
}

void sleepMs(uint64_t ms)
{
    sleepUs(ms * 1000);
}

struct timespec monotonicDeadline(uint64_t ms)
{
    return addNs(CLOCK_MONOTONIC, static_cast<uint64_t>(realDuration(ms).count()));
}

struct timespec realtimeDeadline(uint64_t ms)
{
    return addNs(CLOCK_REALTIME, static_cast<uint64_t>(realDuration(ms).count()));
}

std::vector<uint64_t> requestedWaitsUs()
{
    auto& r = record();
    return {r.begin(), r.end()};
}

void clearRequestedWaits()
{
    record().clear();
}

} // namespace sp::platform::clock

namespace ck = sp::platform::clock;

extern "C" uint64_t sp_clock_now_ms(void)
{
    return ck::nowMs();
}

extern "C" void sp_clock_sleep_ms(uint32_t ms)
{
    ck::sleepMs(ms);
}

extern "C" void sp_clock_sleep_us(uint32_t us)
{
    ck::sleepUs(us);
}

namespace {

// A poll() time-out of `ms` milliseconds on a clock running `scale` times
// faster than real time (at least 1 when ms > 0); the wait is recorded.
int pollTimeout(int ms, double scale)
{
    if (ms < 0) {
        return ms;
    }
    ck::recordWait(static_cast<uint64_t>(ms) * 1000);
    if (ms == 0) {
        return 0;
    }
    const double real = static_cast<double>(ms) / scale;
    return real < 1.0 ? 1 : static_cast<int>(real);
}

} // namespace

extern "C" int sp_clock_poll_timeout(int ms)
{
    return pollTimeout(ms, ck::timeScale());
}

extern "C" int sp_clock_peer_poll_timeout(int ms)
{
    return pollTimeout(ms, ck::peerTimeScale());
}
