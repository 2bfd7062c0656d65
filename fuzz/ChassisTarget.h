#pragma once
// The runtime settings of a fuzz target that keeps one in-process chassis
// across its inputs. Include it from the target's one source file (it
// defines the sanitizer's default options for the program).

#include "FuzzSupport.h"
#include "platform/Clock.h"

#include <cstdlib>

#include <sys/prctl.h>

// AddressSanitizer keeps freed blocks out of use for a time to catch a use
// after free, 256 MB of them by default. One input here frees thousands of
// small blocks (lock operations, unit lists, timeline events), so with the
// default the process grows by the whole quarantine and every new block is
// a fresh page. 16 MB still holds the blocks of dozens of inputs, far more
// than a use after free within one input needs. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

namespace fuzz_support {

// A sleep of the scaled clock is a few nanoseconds long, but the kernel lets
// a sleeping thread wake up to its timer slack (50 us) late. One nanosecond
// for the calling thread and the threads it starts afterwards (the chassis'
// kernel thread), so a wait costs its system call and nothing more. Call it
// before the chassis is made.
inline void tightTimerSlack()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// At the end of every input. The clock's record of this thread's waits is
// kept for tests that check them; here it would grow to its bound and then
// take and free a block every few waits, so an input could end holding a
// block more than it began with and be run again for the leak check.
inline void endInput()
{
    sp::platform::clock::clearRequestedWaits();
}

// The target's stack (its chassis, engine and plug-ins) made before the
// first input, with the schedule's flags and the tight timer slack, and
// stopped at exit before the libraries' own globals go (the chassis'
// threads).
template <class Stack>
inline Stack* startStack(int* argc, char*** argv)
{
    chassisScheduleFlags(argc, argv);
    tightTimerSlack();
    static Stack* stack = nullptr;
    stack = new Stack;
    std::atexit([] { delete stack; });
    return stack;
}

} // namespace fuzz_support
