// The router's error registers, captures and link-recovery behaviour.

#include "model/router/RouterModel.h"

#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>

namespace sp::sim::router {

namespace {

constexpr uint32_t kTdBlock = 0x09000000;
constexpr uint32_t kRxif = 0x000, kLsmSetting2 = 0x178, kRecovStatus = 0x180, kReady = 0x4B0, kRxbus = 0x4C8;
// Both ends are inclusive: (0x348 - 0x300) / 8 = 9, so the capture block is ten 64-bit registers,
// and the array index is the offset from 0x300 divided by 8.
constexpr uint32_t kCapture = 0x300, kCaptureEnd = 0x348, kRecoveryReg = 0x338;
constexpr uint64_t kRecoveryOk = 1ull << 28, kNoRestart = 1ull << 24;
// Counts reads of kRxbus that still answer busy after a stop; the third read is the first that can
// show the port idle.
constexpr int kDrainReads = 2;
constexpr uint64_t kReadyMs = 40, kDfeMs = 30;
constexpr uint64_t kBusyVc = 0x100;

// The capture bit each cause leaves, per group (the router's cause tables:
// capture registers 0x320 + 8k, k 0-1 group C, 2-3 B, 4-5 A).
struct CaptureBit {
    // Group number as errorCommand maps it: 0 for a, 1 for b, 3 for c. 2 is not used.
    unsigned g;
    Cause c;
    unsigned reg;   // index from 0x300
    uint64_t bit;
};
// Each group owns an even/odd pair of capture registers: 4-5 for group 3, 6-7 for group 1, 8-9 for
// group 0. raiseError and errRegWrite rely on this pairing, so a new row must stay inside its
// group's pair. Only group 3 has a Module row.
constexpr CaptureBit kCaptureBits[] = {
    {3, Cause::Router, 4, 1ull << 2},  {3, Cause::Link, 4, 1ull << 0},  {3, Cause::Module, 5, 1ull << 31},
    {1, Cause::Router, 6, 1ull << 10}, {1, Cause::Link, 6, 1ull << 8},
    {0, Cause::Router, 8, 1ull << 2},  {0, Cause::Link, 8, 1ull << 0},
};

// Base 0 lets operators type decimal, 0x or octal numbers. Empty text and trailing characters are
// rejected, but v is overwritten even then, so callers range-check it only after a true result.
bool parse(const std::string& s, long& v)
{
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 0);
    return !s.empty() && end && *end == '\0';
}

} // namespace

// Returns false, leaving reg and bit untouched, for a pair without a row, such as Module in group
// 0.
bool causeCapture(Cause c, unsigned g, unsigned& reg, uint64_t& bit)
{
    for (const CaptureBit& x : kCaptureBits)
        if (x.g == g && x.c == c) {
            reg = x.reg;
            bit = x.bit;
            return true;
        }
    return false;
}

// The caller must hold mutex_. Status bits latch in eras whether masked or not; the mask only
// decides what becomes pending. Bits 0-4 lead to pending bit p and bits 5-9 to bit p + 10: with a
// full mask, 0x42 on port 3 sets pending bits 3 and 13.
void Router::raiseLocked(int p, uint32_t bits)
{
    bits &= 0x3FF;
    ports_[static_cast<size_t>(p)].eras |= bits;
    const uint32_t open = bits & err_.ports[static_cast<size_t>(p)].mask;
    if (open & 0x01F)
        err_.pending |= 1u << p;
    if (open & 0x3E0)
        err_.pending |= 1u << (p + 10);
}

// Raises the group's status bit and records the cause in its capture pair, then tells the hook.
// Call it without mutex_ held, since it locks here and again in notifyPending. A bad port or group
// does nothing.
void Router::raiseError(int p, unsigned g, Cause c)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (p < 0 || p >= kPorts || (g != 0 && g != 1 && g != 3))
            return;
        // Groups 0, 1 and 3 give status bits 0x2, 0x4 and 0x10, the same values errRegWrite tests
        // against frozen.
        const uint32_t f = 2u << g;
        raiseLocked(p, f);
        unsigned reg = 0;
        uint64_t bit = 0;
        PortErrors& e = err_.ports[static_cast<size_t>(p)];
        // Without a cause, or with one the table lacks for this group, the status is still raised
        // and only the capture is skipped.
        if (c != Cause::None && causeCapture(c, g, reg, bit)) {
            // A frozen kind keeps what its group captured first.
            const unsigned first = reg & ~1u;
            const bool held =
                (ports_[static_cast<size_t>(p)].frozen & f) && (e.capture[first] | e.capture[first + 1]) != 0;
            // While not held, causes accumulate: a Router and then a Link error in group 3 leave
            // 0x5 in register 4.
            if (!held)
                e.capture[reg] |= bit;
        }
    }
    notifyPending();
}

bool Router::pending()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return err_.pending != 0;
}

// Reports only changes between nothing pending and something pending; a second error while one is
// already pending causes no call. Without a hook pendingTold_ stays as it was.
void Router::notifyPending()
{
    bool now = false;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        now = err_.pending != 0;
        if (!pendingHook_ || now == pendingTold_)
            return;
        pendingTold_ = now;
    }
    // Called after the lock is released, so a hook that calls pending() does not deadlock on the
    // non-recursive mutex.
    pendingHook_(now);
}

// Returns true when the register is answered here; false leaves v untouched. The address splits
// into block (top byte), port (bits 23-20) and offset (low 20 bits): 0x093004C8 is port 3, offset
// 0x4C8. It takes no lock itself.
bool Router::errCsrRead(uint32_t a, uint64_t& v)
{
    if ((a & 0xFF000000u) != kTdBlock)
        return false;
    const int p = static_cast<int>((a >> 20) & 0xF);
    if (p >= kPorts)
        return false;
    const uint32_t off = a & 0xFFFFF;
    PortErrors& e = err_.ports[static_cast<size_t>(p)];
    const bool traffic = ports_[static_cast<size_t>(p)].state == LinkState::Up;
    // A port that is Up stays busy until it has been stopped and polled kDrainReads times. One
    // that is not Up is idle at once, unless neverDrains holds it busy.
    const bool busy = e.neverDrains || (traffic && !(e.stopped && e.drainReads >= kDrainReads));
    // A capture register shows what an error captured; one that holds
    // nothing is a plain register (0x338 carries the link's hardware
    // recovery bit as well).
    if (off >= kCapture && off <= kCaptureEnd && off % 8 == 0 && e.capture[(off - kCapture) / 8] != 0) {
        v = e.capture[(off - kCapture) / 8];
        if (off == kRecoveryReg && ports_[static_cast<size_t>(p)].recoveryAtMs)
            v |= 0x4000;
        return true;
    }
    switch (off) {
    case kRxif: v = e.rxif; return true;
    case kLsmSetting2:
        // The recovery bit is computed on each read and appears only once the port is stopped and
        // drained, so software must stop, poll the drain and then look here.
        v = e.lsmSetting2 | (e.stopped && !busy && !e.neverRecovers ? kRecoveryOk : 0);
        return true;
    case kRecovStatus: {
        // Port p owns lanes 2p and 2p + 1; both must be free of errors and of tuning needs for the
        // bit to show.
        const Lane& l0 = lanes_[static_cast<size_t>(2 * p)];
        const Lane& l1 = lanes_[static_cast<size_t>(2 * p + 1)];
        const bool clean = l0.errorsPerSecond == 0 && l1.errorsPerSecond == 0 && !l0.needsTuning && !l1.needsTuning;
        v = clean ? kNoRestart : 0;
        return true;
    }
    case kReady: {
        const uint64_t now = platform::clock::nowMs();
        for (int l = 2 * p; l < 2 * p + 2; ++l) {
            const LaneRecovery& r = err_.lanes[static_cast<size_t>(l)];
            // Either lane can hold the port not ready: a stopped one for as long as it stays
            // stopped, an enabled one until readyAtMs. neverReady matters only while the lane is
            // enabled.
            if (r.stopped || (r.enabled && (r.neverReady || now < r.readyAtMs))) {
                v = 0;
                return true;
            }
        }
        // Neither lane is holding readiness back, so the register is left unanswered here.
        return false;
    }
    default: break;
    }
    if (off >= kRxbus && off < kRxbus + 32 && off % 8 == 0) {
        // Only the first of the four registers advances the drain. busy was computed before the
        // increment, so this read still shows the old state.
        if (off == kRxbus && e.stopped && e.drainReads < kDrainReads)
            ++e.drainReads;
        v = busy ? kBusyVc : 0;
        return true;
    }
    return false;
}

// Counterpart of errCsrRead with the same address split; true means the write was consumed here.
bool Router::errCsrWrite(uint32_t a, uint64_t v)
{
    if ((a & 0xFF000000u) != kTdBlock)
        return false;
    const int p = static_cast<int>((a >> 20) & 0xF);
    if (p >= kPorts)
        return false;
    const uint32_t off = a & 0xFFFFF;
    PortErrors& e = err_.ports[static_cast<size_t>(p)];
    switch (off) {
    case kRxif: {
        const bool stop = (v & 0x3000) != 0;
        // Only the change from running to stopped restarts the drain count; writing the stop bits
        // again during a drain does not prolong it.
        if (stop && !e.stopped)
            e.drainReads = 0;
        e.stopped = stop;
        e.rxif = v;
        return true;
    }
    // The recovery bit is stripped because reads derive it; a stored copy would show recovery
    // before the drain.
    case kLsmSetting2: e.lsmSetting2 = v & ~kRecoveryOk; return true;
    case kRecovStatus: return true;
    default: break;
    }
    // Writes to the four drain registers are accepted and discarded.
    return off >= kRxbus && off < kRxbus + 32 && off % 8 == 0;
}

bool Router::errRegRead(uint8_t cmd, uint64_t& v)
{
    if (cmd == 0xA0) {
        // ORed in, so bits the caller already placed in v survive, unlike 0xA2 below, which
        // replaces v.
        v |= err_.pending;
        return true;
    }
    if (cmd == 0xA2) {
        v = err_.routerEras;
        return true;
    }
    return false;
}

// True means fully handled; false also covers registers noted here that the caller must still
// process. It neither locks nor calls notifyPending, so a change in pending is not announced from
// here.
bool Router::errRegWrite(uint8_t cmd, uint64_t v)
{
    const uint32_t w = static_cast<uint32_t>(v);
    if (cmd == 0xA0) {
        // Write one to clear, limited to the port bits 0-19 and the router bit 31. Status in eras
        // is not touched, and status still latched there does not set pending again by itself.
        err_.pending &= ~(w & 0x800FFFFFu);
        return true;
    }
    if (cmd == 0xA2) {
        err_.routerEras &= ~w;
        return true;
    }
    if (cmd == 0xA5) {
        err_.routerEras |= w;
        // The mask is tested only at this moment; opening it later does not make an already
        // latched bit pending.
        if (w & err_.routerMask)
            err_.pending |= 1u << 31;
        return true;
    }
    if (cmd == 0xA3) {
        err_.routerMask = w;
        return false;   // the register keeps it as well
    }
    if (cmd >= 0xBA && cmd < 0xBA + kPorts) {
        err_.ports[cmd - 0xBA].mask = w;
        return false;
    }
    if (cmd >= 0xB0 && cmd < 0xB0 + kPorts) {
        // Clearing a group's status lets its captures go, unless the kind
        // is frozen.
        PortErrors& e = err_.ports[cmd - 0xB0];
        const uint32_t frozen = ports_[cmd - 0xB0].frozen;
        for (unsigned g : {0u, 1u, 3u}) {
            // A group has two status bits, five apart: group 3 gives pair 0x210 with f 0x10.
            // Clearing either one empties both captures, but only the lower one is checked for
            // freezing.
            const uint32_t pair = 0x42u << g, f = 2u << g;
            const unsigned first = g == 3 ? 4 : g == 1 ? 6 : 8;
            if ((w & pair) && !(frozen & f))
                e.capture[first] = e.capture[first + 1] = 0;
        }
        return false;   // the status bits themselves: the router's own rule
    }
    if (cmd >= 0xCE && cmd < 0xCE + kPorts) {
        // Goes through raiseLocked, so masks apply as for a real error, but no capture is left.
        raiseLocked(cmd - 0xCE, w);
        return true;
    }
    return false;
}

// Walks a lane through stop, enable, tune and completion. The word holds the interrupt number in
// its high half and the parameter in its low half. False means the word is not handled here and
// answer is unchanged.
bool Router::errInterrupt(int l, uint32_t word, uint32_t& answer)
{
    LaneRecovery& r = err_.lanes[static_cast<size_t>(l)];
    const uint64_t now = platform::clock::nowMs();
    const uint32_t number = word >> 16, param = word & 0xFFFF;
    if (number == 0x1 && param == 0) {
        // The receiver stop of a link take-down.
        r.stopped = true;
        // Dropping completed as well lets a later enable run a fresh tune.
        r.enabled = r.dfeRunning = r.completed = false;
        answer = r.commandFails ? 0 : 1;
        return true;
    }
    if (number == 0x1 && (param == 5 || param == 7)) {
        r.stopped = param == 5;
        r.enabled = param == 7;
        r.dfeRunning = r.completed = false;
        r.readyAtMs = now + kReadyMs;
        // commandFails changes only the answer; the lane still becomes enabled and its ready timer
        // runs.
        answer = r.commandFails && param == 7 ? 0 : 1;
        return true;
    }
    // Must precede the check below, which turns completed lanes away; repeated completion polls
    // thus keep getting 0x10.
    if (number == 0x4027 && r.completed) {
        answer = 0x10;
        return true;
    }
    if (!r.enabled || r.completed)
        return false;
    if (number == 0x2B) {
        answer = r.commandFails ? 0 : 0x2B;
        return true;
    }
    if (number == 0x0A && ((param & 0x7F) == 1 || (param & 0x7F) == 6)) {
        // Only parameter 1 starts the timer that the completion poll needs; parameter 6 marks the
        // tune busy but never leads to completion alone. Bit 7 of the parameter is ignored.
        if ((param & 0x7F) == 1) {
            r.dfeRunning = true;
            r.dfeAtMs = now + kDfeMs;
        }
        // The lane's tune status shows the tune busy as for any recipe
        // word (and pending for good on a lane whose tune never completes).
        Lane& lane = lanes_[static_cast<size_t>(l)];
        lane.tuneBusyUntilMs = now + kDfeMs;
        lane.tunePending = true;
        answer = r.eidOffFails && (param & 0x7F) == 6 ? 0 : 10;
        return true;
    }
    if (number == 0x4027) {
        // Completion is noticed by polling, not by a timer: started at 1000 ms, a poll at 1029
        // answers 0 and one at 1030 answers 0x10. The lane's errors end only with that successful
        // poll.
        const bool done = r.dfeRunning && now >= r.dfeAtMs && !r.neverComplete;
        answer = done ? 0x10 : 0;
        if (done) {
            // A completed re-tune ends the lane's error rate; the lane is
            // the link's again.
            lanes_[static_cast<size_t>(l)].errorsPerSecond = 0;
            lanes_[static_cast<size_t>(l)].needsTuning = false;
            r.completed = true;
        }
        return true;
    }
    return false;
}

// router <n> error <port> router|link|module|none a|b|c
// router <n> error <port> raw <bits>
// router <n> recov <port> nodrain|noreach|clear
// router <n> serdes <lane> notready|nocomplete|fail|eidfail|clear
// router <n> errors
bool Router::errorCommand(const std::vector<std::string>& a, std::string& out)
{
    if (a.size() < 3)
        return false;
    const std::string& what = a[2];
    long x = -1;
    if (what == "errors" && a.size() == 3) {
        // Held for the whole listing, so the ports and the pending word belong to one moment.
        std::lock_guard<std::mutex> lk(mutex_);
        char line[160];
        std::snprintf(line, sizeof line, "router %d pending 0x%08x eras 0x%08x\n", number_, err_.pending,
                      err_.routerEras);
        out = line;
        for (int p = 0; p < kPorts; ++p) {
            const PortErrors& e = err_.ports[static_cast<size_t>(p)];
            std::snprintf(line, sizeof line, "  port %d eras 0x%03x mask 0x%03x rxif %s captures", p,
                          ports_[static_cast<size_t>(p)].eras, e.mask, e.stopped ? "stopped" : "running");
            out += line;
            for (uint64_t c : e.capture) {
                std::snprintf(line, sizeof line, " %llx", static_cast<unsigned long long>(c));
                out += line;
            }
            out += "\n";
        }
        return true;
    }
    long bits = 0;
    if (what == "error" && a.size() == 6 && a[4] == "raw" && parse(a[3], x) && x >= 0 && x < kPorts &&
        parse(a[5], bits) && bits >= 0 && bits <= 0x3FF) {
        // Register bits h0-h9 as an ERASSET write raises them (no capture).
        {
            std::lock_guard<std::mutex> lk(mutex_);
            raiseLocked(static_cast<int>(x), static_cast<uint32_t>(bits));
        }
        notifyPending();
        out = "ok\n";
        return true;
    }
    if (what == "error" && a.size() == 5 + 1 && parse(a[3], x) && x >= 0 && x < kPorts) {
        static const std::pair<const char*, Cause> kCauses[] = {
            {"router", Cause::Router}, {"link", Cause::Link}, {"module", Cause::Module}, {"none", Cause::None}};
        const std::string& g = a[5];
        // 9 marks an unknown letter and leads to the usage text. A raw command with bits out of
        // range also lands in this branch and gets the same text.
        const unsigned group = g == "a" ? 0 : g == "b" ? 1 : g == "c" ? 3 : 9;
        for (const auto& [name, cause] : kCauses)
            if (a[4] == name && group != 9) {
                // mutex_ must not be held here, because raiseError takes it.
                raiseError(static_cast<int>(x), group, cause);
                out = "ok\n";
                return true;
            }
        out = "router: error <port> router|link|module|none a|b|c, or error <port> raw <bits 0-0x3ff>\n";
        return true;
    }
    if (what == "recov" && a.size() == 5 && parse(a[3], x) && x >= 0 && x < kPorts) {
        std::lock_guard<std::mutex> lk(mutex_);
        PortErrors& e = err_.ports[static_cast<size_t>(x)];
        if (a[4] == "nodrain")
            e.neverDrains = true;
        else if (a[4] == "noreach")
            e.neverRecovers = true;
        else if (a[4] == "clear")
            e.neverDrains = e.neverRecovers = false;
        else {
            out = "router: recov <port> nodrain|noreach|clear\n";
            return true;
        }
        out = "ok\n";
        return true;
    }
    if (what == "serdes" && a.size() == 5 && parse(a[3], x) && x >= 0 && x < kLanes) {
        std::lock_guard<std::mutex> lk(mutex_);
        // The switches add up until clear, which resets only them and leaves the lane's stop,
        // enable and tune progress alone.
        LaneRecovery& r = err_.lanes[static_cast<size_t>(x)];
        if (a[4] == "notready")
            r.neverReady = true;
        else if (a[4] == "nocomplete")
            r.neverComplete = true;
        else if (a[4] == "fail")
            r.commandFails = true;
        else if (a[4] == "eidfail")
            r.eidOffFails = true;
        else if (a[4] == "clear")
            r.neverReady = r.neverComplete = r.commandFails = r.eidOffFails = false;
        else {
            out = "router: serdes <lane> notready|nocomplete|fail|eidfail|clear\n";
            return true;
        }
        out = "ok\n";
        return true;
    }
    // Unknown words, wrong argument counts and out-of-range ports or lanes end here with out
    // untouched.
    return false;
}

} // namespace sp::sim::router
