#pragma once
// The system clock. Every sleep, wait and time-out of the system goes
// through here. On a chassis it is real time. In the simulator all
// processes run on scaled time: SP_TIME_SCALE=N makes every wait N times
// shorter in real time (a 10 s power sequence at N=1000 takes 10 ms), and
// nowMs() runs N times faster. vchassisd uses the same scale. Waits on a
// peer that works in real time (below: sleepPeerUs, peerNowMs) are not
// scaled.
//
// Each thread keeps a record of the waits it asked for (in the system's own
// units, before scaling), so tests check what was waited without timing it.
// Time stamps written into logs and records stay wall-clock time: use
// time()/clock_gettime(CLOCK_REALTIME) for those, never this clock.

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace sp::platform::clock {

// The scale in force (SP_TIME_SCALE read once per process; default 1;
// values below 1 or unreadable count as 1).
double timeScale();

// Monotonic time on the system's clock, in milliseconds / microseconds.
uint64_t nowMs();
uint64_t nowUs();

// Sleeps, recorded in this thread's wait record.
void sleepMs(uint64_t ms);
void sleepUs(uint64_t us);
// Waits on a real-time peer. A peer whose work takes real time whatever the
// scale (a process holding a file lock; a mail server over the network; a
// child process doing such an exchange; the process at the other end of a
// message queue) is waited for, and timed out, in real time: these waits
// are not shortened by SP_TIME_SCALE. Recorded like the others.
//
// A wait for another process to let go of what it holds (a file lock).
void sleepPeerUs(uint64_t us);
// Monotonic time for the deadline of a wait on a real-time peer, in
// milliseconds / seconds. A test that waits for such a time-out shortens
// these deadlines (and sp_clock_peer_poll_timeout) with SP_PEER_TIME_SCALE
// (read as SP_TIME_SCALE; default 1; set by nothing but tests), and
// peerTimeScale() gives it.
uint64_t peerNowMs();
uint32_t peerNowSec();
double peerTimeScale();

// The real duration of a wait of `ms` on the system's clock.
std::chrono::nanoseconds realDuration(uint64_t ms);

// An absolute CLOCK_MONOTONIC deadline `ms` system milliseconds from now,
// for pthread_cond_timedwait with a monotonic condattr or sem_clockwait.
struct timespec monotonicDeadline(uint64_t ms);
// The same for interfaces that only take CLOCK_REALTIME deadlines
// (sem_timedwait, mq_timedreceive).
struct timespec realtimeDeadline(uint64_t ms);

// Records a wait without sleeping (for waits done by poll/select/semtimedop
// with a converted time-out).
void recordWait(uint64_t us);

// Condition wait with a time-out in system milliseconds. Returns pred().
template <class Pred>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t ms, Pred pred)
{
    recordWait(ms * 1000);
    return cv.wait_for(lock, realDuration(ms), pred);
}

// This thread's wait record, oldest first, in microseconds; and its reset.
// The record keeps the last 4096 waits.
std::vector<uint64_t> requestedWaitsUs();
void clearRequestedWaits();

// Re-reads SP_TIME_SCALE and SP_PEER_TIME_SCALE (tests that change them).
void reloadScale();

} // namespace sp::platform::clock

extern "C" {
#endif

uint64_t sp_clock_now_ms(void);
void sp_clock_sleep_ms(uint32_t ms);
void sp_clock_sleep_us(uint32_t us);
// Real milliseconds for a system wait of `ms` (at least 1 when ms > 0), for
// poll() and similar time-outs; the wait is recorded.
int sp_clock_poll_timeout(int ms);
// The same for a wait on a real-time peer (see peerNowMs): `ms` real
// milliseconds, not scaled by SP_TIME_SCALE.
int sp_clock_peer_poll_timeout(int ms);

#ifdef __cplusplus
}
#endif
