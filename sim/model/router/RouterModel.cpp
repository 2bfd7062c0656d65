/*
 * Simulates one router per node, with ten ports of two lanes each, answering register accesses,
 * SBus words and operator commands. No timer drives it: entry points whose result depends on time
 * first call advance(), which brings counters and finished tunes or recoveries up to the clock.
 * Register accesses and interrupt words are offered to the error side first (the err... calls),
 * and what it declines is handled here; a false return leaves the access to the caller's own
 * store. Public entry points take the mutex, while helpers such as carries() and interrupt()
 * expect it held. The last part hooks the routers onto the ICC ports and parses the "router"
 * command.
 */
#include "model/router/RouterModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>

namespace sp::sim::router {

namespace {

// Base addresses of the two CSR groups. The first holds the port in bits 20-23 and the register in
// bits 0-19, so 0x09300210 is register 0x210 of port 3; the second holds the port in bits 12-15
// and the register in bits 0-11.
constexpr uint32_t kTd = 0x09000000, kFcs = 0x06000000;
// SBus receivers of lanes 0-19: the SerDes and the MLD/PCS.
constexpr uint8_t kRcv[kLanes] = {0x27, 0x28, 0x25, 0x26, 0x23, 0x24, 0x21, 0x22, 0x1B, 0x1C,
                                  0x19, 0x1A, 0x17, 0x18, 0x15, 0x16, 0x1F, 0x20, 0x1D, 0x1E};
// Lanes 8-15 sit on receivers 13-20 and lanes 16-19 on 9-12, so the number can't be computed from
// the lane. No value appears in both tables, which lets the SBus methods test for an MLD lane
// first and then for a SerDes lane.
constexpr uint8_t kMld[kLanes] = {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20, 9, 10, 11, 12};
// Interrupts the micro-controller answers itself (its start-up checks).
constexpr uint32_t kSpicoOwn[] = {0x4027, 0x3C, 0x00, 0x3F};
constexpr double kRcvPerMs = 1.0;      // receive counter growth of a lane with data
constexpr double kTuningErrorsPerMs = 0.5;
// A recipe keeps its lane busy for 30 ms, the calibration counters move one step per 10 ms, and a
// port recovery takes one second.
constexpr uint64_t kTuneMs = 30, kIcalStepMs = 10, kRecoveryMs = 1000;

int laneOfSerdes(uint8_t rcv)
{
    for (int l = 0; l < kLanes; ++l)
        if (kRcv[l] == rcv)
            return l;
    return -1;
}

int laneOfMld(uint8_t rcv)
{
    for (int l = 0; l < kLanes; ++l)
        if (kMld[l] == rcv)
            return l;
    return -1;
}

// The default cabling: ports 0-1 lead to router n ^ 1, 2-3 to n ^ 2, 4-5 to
// n ^ 4, 6-7 to n ^ 8, 8-9 to n ^ 3, each to the same port number.
int farRouterOf(int n, int p)
{
    static const int kXor[5] = {1, 2, 4, 8, 3};
    // XOR makes the cabling its own inverse: port 2 of router 5 leads to 5 ^ 2 = 7, and port 2 of
    // router 7 leads back to 5. The index p / 2 needs p in 0-9.
    return n ^ kXor[p / 2];
}

} // namespace

Router::Router(int number) : number_(number)
{
    for (int p = 0; p < kPorts; ++p) {
        ports_[p].farRouter = farRouterOf(number, p);
        ports_[p].farPort = p;
        // The starting identifier has the same form as the far end in register 0x010: port 3 of
        // router 5 leads to router 7 and gets 0x73. A write to CSR 0x020 replaces it.
        ports_[p].identifier = static_cast<uint64_t>((ports_[p].farRouter << 4) | p);
    }
    // Without this the first advance() would credit the counters with the time before the router
    // existed.
    lastMs_ = platform::clock::nowMs();
}

// Needs the mutex held. Completions are settled before the counters grow, so the whole interval is
// counted with the state at its end: if nothing touched the router for 100 ms and a tune ended
// after 30, none of the 100 ms adds tuning errors.
void Router::advance()
{
    const uint64_t now = platform::clock::nowMs();
    const double dt = static_cast<double>(now - lastMs_);
    lastMs_ = now;
    advancePower(now);
    for (int p = 0; p < kPorts; ++p) {
        Port& port = ports_[p];
        // Zero means that no recovery runs, so this field is both the deadline and the busy flag
        // that CSR 0x338 shows. Completion ends the error rate of both lanes but leaves
        // needsTuning set, since only a tune clears that.
        if (port.recoveryAtMs && now >= port.recoveryAtMs) {
            port.recoveryAtMs = 0;
            ++port.recoveries;
            for (int l = 2 * p; l < 2 * p + 2; ++l)
                lanes_[l].errorsPerSecond = 0;
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        Lane& lane = lanes_[l];
        // With tuneNeverCompletes the tune stays pending, which keeps interrupt 0x126 answering
        // busy. Once the fault is cleared, the next advance() completes the overdue tune.
        if (lane.tunePending && now >= lane.tuneBusyUntilMs && !lane.tuneNeverCompletes) {
            lane.tunePending = false;
            lane.needsTuning = false;
            ++lane.tunes;
        }
    }
    // Counters of the receive side: lane i shows SerDes lane serdesOf(i).
    for (int p = 0; p < kPorts; ++p)
        if (ports_[p].countersRun && ports_[p].state == LinkState::Up)
            ports_[p].counterC += kRcvPerMs * dt;
    // The counter belongs to register lane i but its growth comes from the SerDes lane behind it.
    // On port 3 with reversal, the counter of lane 6 follows SerDes lane 7 and the other way
    // round.
    for (int i = 0; i < kLanes; ++i) {
        const Lane& s = lanes_[serdesOf(i)];
        Lane& r = lanes_[i];
        Port& port = ports_[i / 2];
        if (carries(serdesOf(i)) && port.countersRun) {
            r.rcv += kRcvPerMs * dt;
            port.pairB[i % 2] += kRcvPerMs * dt;
        }
        // Errors per millisecond: a rate of 2000/s on a lane that needs tuning gives 2.0 + 0.5, so
        // 10 ms add 25. A lane that needs tuning counts errors even while it carries no data; the
        // rate alone counts only on a carrying lane. Unlike rcv, this counter doesn't depend on
        // countersRun.
        double rate = s.errorsPerSecond / 1000.0 + (s.needsTuning ? kTuningErrorsPerMs : 0);
        if (carries(serdesOf(i)) || s.needsTuning)
            r.fcs += rate * dt;
    }
}

// Swaps the two lanes of a reversed port. Since i ^ 1 stays within the port, applying it twice
// gives i again, so it maps in either direction.
int Router::serdesOf(int i) const
{
    return ports_[i / 2].reversed ? (i ^ 1) : i;
}

// Takes a SerDes lane, not a register lane; a caller that starts from a register lane must go
// through serdesOf() first.
bool Router::carries(int l) const
{
    const Port& p = ports_[l / 2];
    return p.state == LinkState::Up && !lanes_[l].dead && !(rxReset_ & (1u << l));
}

// Port number in bits 8-11, link state in the low bits and from bit 16, far end from bit 32. Port
// 3 of router 5, cabled and up with no beacon result, reads 0x7300F00330.
uint64_t Router::status010(int p) const
{
    const Port& port = ports_[p];
    uint64_t v = static_cast<uint64_t>(p) << 8;
    if (port.cabled)
        v |= static_cast<uint64_t>((port.farRouter << 4) | port.farPort) << 32;
    switch (port.state) {
    case LinkState::Up: v |= 0x30 | (0x0F0ull << 16); break;
    case LinkState::Training: v |= 0x30 | (0x003ull << 16); break;
    case LinkState::Beacon: v |= 0x2; break;
    case LinkState::Down:
        // Tells a link that was taken down by a write to 0x018 from one that is merely down, which
        // shows no state bits.
        if (port.takenDown)
            v |= 0x004ull << 16;
        break;
    }
    if (port.beaconOk)
        v |= 0x8;
    if (port.beaconNg)
        v |= 0x4;
    return v;
}

uint64_t Router::status020(int p) const
{
    const Port& port = ports_[p];
    uint64_t v = 0;
    // Bits 0-1 follow the SerDes lanes and are not crossed on a reversed port; bit 2 reports the
    // reversal instead.
    for (int l = 0; l < 2; ++l)
        if (carries(2 * p + l))
            v |= 1u << l;
    if (port.reversed)
        v |= 0x4;
    // Only the low 23 bits of the identifier are shown, in bits 36-58, whatever was written to it.
    v |= (port.identifier & 0x7FFFFFu) << 36;
    return v;
}

bool Router::csrRead(uint32_t a, uint64_t& v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    if (errCsrRead(a, v))
        return true;
    // Has to come before the next test, which matches the same address range and refuses every
    // register except 0x1A0 and 0x1A8. The mask ignores the port field, so 0x06003080 reads the
    // counter of port 3.
    if ((a & 0xFFFF0FFFu) == (kFcs | 0x080)) {
        const int p = static_cast<int>((a >> 12) & 0xF);
        if (p >= kPorts)
            return false;
        v = static_cast<uint64_t>(ports_[p].counterC);
        return true;
    }
    if ((a & 0xFFFF0000u) == kFcs) {
        const int p = static_cast<int>((a >> 12) & 0xF);
        const uint32_t r = a & 0xFFF;
        if (p >= kPorts || (r != 0x1A0 && r != 0x1A8))
            return false;
        v = static_cast<uint64_t>(lanes_[2 * p + (r == 0x1A8)].fcs);
        return true;
    }

    if ((a & 0xFF000000u) != kTd)
        return false;
    const int p = static_cast<int>((a >> 20) & 0xF);
    if (p >= kPorts)
        return false;
    Port& port = ports_[p];
    switch (a & 0xFFFFF) {
    // Bit 1 reports the actual crossing whatever was written there; the other bits read back as
    // written.
    case 0x008: v = (port.reversalReg & ~0x2ull) | (port.reversed ? 0x2 : 0); return true;
    case 0x010: v = status010(p); return true;
    case 0x020: v = status020(p); return true;
    case 0x0C8:
    case 0x748: v = port.events; return true;
    case 0x210: v = static_cast<uint64_t>(lanes_[2 * p].rcv); return true;
    case 0x218: v = static_cast<uint64_t>(lanes_[2 * p + 1].rcv); return true;
    case 0x220: v = static_cast<uint64_t>(port.pairB[0]); return true;
    case 0x228: v = static_cast<uint64_t>(port.pairB[1]); return true;
    case 0x338: v = port.recoveryAtMs ? 0x4000 : 0; return true;
    case 0x1090:
    case 0x1098:
    case 0x10A0: {
        // Row i: q0 = 0xA0 << 56 | port << 40 | i, q1 = 0xB1 << 56 | i << 8 | i,
        // q2 = (0x80000 | i) << 32 | 0xC2C2.
        const uint64_t i = port.historyRow;
        const uint32_t r = a & 0xFFFFF;
        // The row is masked to 8 bits in the low byte of the second word: row 0x123 gives 0x12323
        // there, below the 0xB1 tag.
        v = r == 0x1090   ? (0xA0ull << 56) | (static_cast<uint64_t>(p) << 40) | i
            : r == 0x1098 ? (0xB1ull << 56) | (i << 8) | (i & 0xFF)
                          : ((0x80000ull | i) << 32) | 0xC2C2;
        // Reading the third word moves on to the next row, so a row must be read in the order
        // 0x1090, 0x1098, 0x10A0. The rows wrap after 1024, and a write to 0x1088 goes back to row
        // 0.
        if (r == 0x10A0)
            port.historyRow = (port.historyRow + 1) % 1024;
        return true;
    }
    case 0x510: v = port.state == LinkState::Up ? 0x7 : 0; return true;
    case 0x4B0: {
        v = 0;
        // One lane out of reset is enough to show 0xCC; the bits vanish only when both lanes are
        // held in reset. Bits 10 and 11 give the electrical idle of each lane separately.
        for (int l = 0; l < 2; ++l) {
            if (!(rxReset_ & (1u << (2 * p + l))))
                v |= 0xCCu;
            if (lanes_[2 * p + l].idle)
                v |= 0x400u << l;
        }
        return true;
    }
    default: return false;
    }
}

// True means that the router has consumed the write. False is not a failure: some registers act on
// the value and still return false so that the caller stores it too. Read-only registers return
// true so that the write is swallowed.
bool Router::portCsrWrite(uint32_t a, uint64_t v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    if (errCsrWrite(a, v))
        return true;
    if ((a & 0xFF000000u) != kTd)
        return false;
    const int p = static_cast<int>((a >> 20) & 0xF);
    if (p >= kPorts)
        return false;
    Port& port = ports_[p];
    switch (a & 0xFFFFF) {
    case 0x008:
        port.reversalReg = v;
        return true;
    case 0x018:
        // The take-down value: the link goes down and stays down until its
        // link registers are written again.
        if ((v & ~0x11ull) == 0) {
            // The test ignores bits 0 and 4, so 0, 0x1, 0x10 and 0x11 take the link down and any
            // other value is merely stored.
            port.takenDown = true;
            takeDown(p);
        }
        return false;   // the register keeps the value written as well
    case 0x020:
        port.identifier = v;
        return true;
    case 0x1088:
        port.historyRow = 0;
        return false;   // the register keeps the value written as well
    case 0x1010: {
        // The second write of the loopback pair: a loopback type puts the
        // port into loopback, up without its far end; 0 ends it.
        const uint64_t type = (v >> 32) & 0x380000u;
        // The type is taken from bits 51-53 of the value. The link-up event is raised only on a
        // change to up, so repeating the write doesn't raise it again; a nonzero value without a
        // type changes nothing here.
        if (type) {
            port.loopback = true;
            if (port.state != LinkState::Up)
                port.events |= 0x80;
            port.state = LinkState::Up;
        } else if (v == 0) {
            // Only the flag is dropped; the link state is left as it is.
            port.loopback = false;
        }
        return false;
    }
    case 0x080:
        port.countersRun = (v & 2) != 0;
        // Each write with bit 1 set restarts the receive counters from zero, even when they
        // already run. Clearing the bit freezes them, so their last values can still be read. The
        // lanes' fcs counters are not touched.
        if (port.countersRun) {
            lanes_[2 * p].rcv = lanes_[2 * p + 1].rcv = 0;
            port.pairB[0] = port.pairB[1] = port.counterC = 0;
        }
        return true;
    case 0x0C8:
        // The value replaces the event bits rather than clearing the ones written, so 0
        // acknowledges them. Link events OR their bits in and accumulate until such a write.
        port.events = v;
        return true;
    case 0x338:
        // A request made while a recovery runs is ignored, so polling software that writes the bit
        // again can't push the deadline back.
        if ((v & 0x4000) && !port.recoveryAtMs)
            port.recoveryAtMs = platform::clock::nowMs() + kRecoveryMs;
        return true;
    case 0x010:
    case 0x210:
    case 0x218:
    case 0x220:
    case 0x228:
    case 0x4B0:
    case 0x510:
    case 0x748:
        return true;   // read only
    default:
        return false;
    }
}

// Doesn't call advance(), because the fields read here change through commands and not with time.
bool Router::portRegRead(uint8_t cmd, uint64_t& v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (errRegRead(cmd, v))
        return true;
    if (cmd == 0x89) {
        // A port counts as present while at least one lane lives: with lane 6 dead, bit 3 is still
        // set, and it goes only when lane 7 is dead too. The bits are OR-ed into v, so it should
        // arrive as 0.
        for (int p = 0; p < kPorts; ++p)
            if (ports_[p].cabled && !(lanes_[2 * p].dead && lanes_[2 * p + 1].dead))
                v |= 1u << p;
        return true;
    }
    if (cmd >= 0xB0 && cmd < 0xB0 + kPorts) {
        v = ports_[cmd - 0xB0].eras;
        return true;
    }
    if (cmd >= 0xD8 && cmd < 0xD8 + kPorts) {
        v = ports_[cmd - 0xD8].frozen;
        return true;
    }
    return false;
}

bool Router::portRegWrite(uint8_t cmd, uint64_t v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    const uint32_t w = static_cast<uint32_t>(v);
    if (errRegWrite(cmd, v))
        return true;
    if (cmd >= 0xB0 && cmd < 0xB0 + kPorts) {
        ports_[cmd - 0xB0].eras &= ~w;
        return true;
    }
    // Frozen bits are read at 0xD8 + p, set at 0xE2 + p and released at 0xEC + p. The ranges
    // follow each other without a gap, so they stay apart only while there are at most ten ports.
    if (cmd >= 0xE2 && cmd < 0xE2 + kPorts) {
        ports_[cmd - 0xE2].frozen |= w;
        return true;
    }
    if (cmd >= 0xEC && cmd < 0xEC + kPorts) {
        ports_[cmd - 0xEC].frozen &= ~w;
        return true;
    }
    // Bits 0-19 select lanes, bit 29 puts them into receive reset and bit 28 releases them.
    // 0x200000C0 resets lanes 6 and 7, the pair of port 3, which then carry no data. With both
    // bits set the lanes end up released, as the release is applied second.
    if (cmd == 0x87) {
        const uint32_t lanes = w & 0xFFFFF;
        if (w & 0x20000000u)
            rxReset_ |= lanes;
        if (w & 0x10000000u)
            rxReset_ &= ~lanes;
        return false;   // the register keeps the value written as well
    }
    return false;
}

// The upper half of the word is the interrupt number and the lower half its parameter. The caller
// must have run advance(), so that a finished tune is no longer pending. Numbers and parameters
// that aren't modelled answer with the parameter itself.
uint32_t Router::interrupt(int l, uint32_t word)
{
    Lane& lane = lanes_[l];
    const uint64_t now = platform::clock::nowMs();
    const uint32_t number = word >> 16, param = word & 0xFFFF;
    const bool signal = !lane.dead && !lane.noSignal && ports_[l / 2].state != LinkState::Down;
    switch (number) {
    case 0x2C: {
        // Calibration progress: 0x2303 climbs to 0x40 first, then 0x2305 climbs to 0x20. At 700 ms
        // there are 70 steps, so they answer 0x40 and 6; from 960 ms both are at their end. A lane
        // that never ran one counts as finished.
        const uint64_t steps = lane.icalRan ? (now - lane.icalAtMs) / kIcalStepMs : 0x60;
        if (param == 0x2303)
            return static_cast<uint32_t>(steps >= 0x40 ? 0x40 : steps);
        if (param == 0x2305)
            return static_cast<uint32_t>(steps >= 0x60 ? 0x20 : (steps > 0x40 ? steps - 0x40 : 0));
        return param;
    }
    case 0x126:
        // A lane set to never complete stays busy only after a tune was started on it; before that
        // it answers 0 like any other.
        if (param == 0x0B00)
            return (lane.tuneNeverCompletes && lane.tunePending) || now < lane.tuneBusyUntilMs ? 0x33 : 0;
        if (param == 0x0A00)
            return signal ? 0x000F : 0;
        return param;
    case 0x0A: {
        // The low seven bits choose the recipe. Starting one while another runs replaces the
        // deadline. Only kind 1 restarts the calibration progress and, given a signal, takes the
        // lane out of electrical idle.
        const uint32_t kind = param & 0x7F;
        if (kind == 1 || kind == 2 || kind == 6) {
            lane.tuneBusyUntilMs = now + kTuneMs;
            lane.tunePending = true;
            if (kind == 1) {
                lane.icalAtMs = now;
                lane.icalRan = true;
                if (signal)
                    lane.idle = false;
            }
        }
        return kind == 1 ? 0 : 10;
    }
    default:
        return param;
    }
}

bool Router::sbusWrite(uint8_t rcv, uint8_t da, uint32_t v)
{
    // Only an MLD lane's bit slip and a SerDes lane's interrupt word reach
    // the router; the ring's other words (a whole firmware image word by
    // word) leave it as it is, without bringing it up to date for each.
    const int m = laneOfMld(rcv);
    const int l = laneOfSerdes(rcv);
    // Decided before the lock is taken, which works because the lookups read only constant tables.
    if (m >= 0 ? da != 0x19 : (l < 0 || da != 3))
        return false;
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    if (m >= 0) {
        lanes_[m].bitSlip = v;
        return true;
    }
    // The answer is held back behind one busy read, so a caller that polls sees busy once and then
    // the result.
    if (uint32_t answer = 0; errInterrupt(l, v, answer)) {
        lanes_[l].claimed = true;
        lanes_[l].busyLeft = 1;
        lanes_[l].result = answer;
        if (log_.size() < 65536)
            log_.push_back({l, v});
        return true;
    }
    for (uint32_t own : kSpicoOwn)
        if ((v >> 16) == own) {
            // Gives the result register back to the micro-controller; with the claim still set,
            // the next read would return the answer of an earlier interrupt.
            lanes_[l].claimed = false;
            return false;
        }
    Lane& lane = lanes_[l];
    lane.claimed = true;
    lane.busyLeft = 1;
    lane.result = interrupt(l, v);
    // A full log drops new commands and keeps the old ones, until clearCommands() empties it.
    if (log_.size() < 65536)
        log_.push_back({l, v});
    return true;
}

bool Router::sbusRead(uint8_t rcv, uint8_t da, uint32_t& v)
{
    // As for writes: only the router's own words bring it up to date.
    const int m = laneOfMld(rcv);
    const int l = laneOfSerdes(rcv);
    if (m >= 0 ? (da != 0x19 && da != 0xFE) : (l < 0 || da != 4))
        return false;
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    if (m >= 0) {
        if (da == 0x19) {
            v = lanes_[m].bitSlip;
            return true;
        }
        // An MLD receiver sees the SerDes lane behind the crossing. A lane that carries data but
        // needs tuning reads 0x83 | 0x0C = 0x8F.
        const int s = serdesOf(m);
        v = carries(s) ? 0x83 : 0;
        if (lanes_[s].needsTuning)
            v |= 0x0C;
        return true;
    }
    if (!lanes_[l].claimed)
        return false;
    Lane& lane = lanes_[l];
    // 0x10000 means busy. Results are cut to 16 bits below, so none can be taken for it. The busy
    // count runs down even on a stuck lane, so clearing that fault after a read shows the result
    // at once.
    if (lane.stuckInterrupt || lane.busyLeft > 0) {
        if (lane.busyLeft > 0)
            --lane.busyLeft;
        v = 0x10000;
        return true;
    }
    v = lane.result & 0xFFFF;
    return true;
}

// Returns false for a bad port or an unknown word and then changes nothing but the time-driven
// state.
bool Router::event(int p, const std::string& what)
{
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    if (p < 0 || p >= kPorts)
        return false;
    Port& port = ports_[p];
    if (what == "off") {
        port.state = LinkState::Down;
        port.events |= 0x40;
        for (int l = 2 * p; l < 2 * p + 2; ++l)
            lanes_[l].idle = true;
    } else if (what == "up") {
        port.state = LinkState::Up;
        port.beaconOk = port.beaconNg = false;
        port.events |= 0x80;
    } else if (what == "beacon-ok" || what == "beacon-ng") {
        port.state = LinkState::Beacon;
        port.beaconOk = what == "beacon-ok";
        port.beaconNg = !port.beaconOk;
        port.events |= 0x8000;
    } else if (what == "beacon-clear") {
        // Back in training the lanes are idle again, and stay so until interrupt 0x0A with kind 1
        // finds a signal.
        port.state = LinkState::Training;
        port.beaconOk = port.beaconNg = false;
        port.events |= 0x8000;
        for (int l = 2 * p; l < 2 * p + 2; ++l)
            lanes_[l].idle = true;
    } else {
        return false;
    }
    return true;
}

std::vector<SerdesCommand> Router::commands()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return log_;
}

void Router::clearCommands()
{
    std::lock_guard<std::mutex> lk(mutex_);
    log_.clear();
}

std::string Router::describe()
{
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    // Indexed by the numeric value of LinkState, so the words must keep the order of its
    // enumerators.
    static const char* kStates[] = {"down", "training", "up", "beacon"};
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "router %d\n", number_);
    out += line;
    for (int p = 0; p < kPorts; ++p) {
        const Port& port = ports_[p];
        std::snprintf(line, sizeof line,
                      "  port %d %-8s far %d/%d%s events 0x%04llx recoveries %u%s\n", p,
                      kStates[static_cast<int>(port.state)], port.farRouter, port.farPort,
                      port.reversed ? " reversed" : "", static_cast<unsigned long long>(port.events), port.recoveries,
                      port.recoveryAtMs ? " recovering" : "");
        out += line;
        for (int l = 2 * p; l < 2 * p + 2; ++l) {
            const Lane& lane = lanes_[l];
            std::snprintf(line, sizeof line, "    lane %2d rcv %llu fcs %llu tunes %u%s%s%s%s%s rate %g/s\n", l,
                          static_cast<unsigned long long>(lane.rcv), static_cast<unsigned long long>(lane.fcs),
                          lane.tunes, lane.dead ? " dead" : "", lane.needsTuning ? " needs-tuning" : "",
                          lane.tuneNeverCompletes ? " tune-stuck" : "", lane.noSignal ? " no-signal" : "",
                          lane.stuckInterrupt ? " interrupt-stuck" : "", lane.errorsPerSecond);
            out += line;
        }
    }
    return out;
}

namespace {

struct RouterModel {
    std::array<std::shared_ptr<Router>, icc::kNodes> routers;
};

// Base 0 accepts decimal, 0x hex and octal with a leading zero, so "010" is 8. Trailing characters
// are refused, and so is the empty string, which strtol alone would turn into 0.
bool number(const std::string& s, long& v)
{
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 0);
    return !s.empty() && end && *end == '\0';
}

// router <n> show | event <port> off|up|beacon-ok|beacon-ng|beacon-clear |
// lane <lane> dead|nosignal|tune|tunestuck|stuck|rate <errors/s>|clear |
// reversal <port> on|off | mailbox <k>
bool routerCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    // The return value says whether the command was meant for this model, and ok whether it
    // succeeded; a refused command returns true with a message and leaves ok alone.
    if (a.empty() || a[0] != "router")
        return false;
    long n = -1, x = -1;
    Router* r = a.size() >= 3 && number(a[1], n) ? router(c, static_cast<int>(n)) : nullptr;
    if (!r) {
        out = "usage: router <0-15> show|event|lane|reversal|mailbox ...\n";
        return true;
    }
    const std::string what = a[2];
    if (what == "show" && a.size() == 3) {
        out = r->describe();
    } else if (what == "event" && a.size() == 5 && number(a[3], x) && r->event(static_cast<int>(x), a[4])) {
        out = "ok\n";
    } else if (what == "lane" && a.size() >= 5 && number(a[3], x) && x >= 0 && x < kLanes) {
        const std::string f = a[4];
        double rate = 0;
        if (f == "rate") {
            if (a.size() != 6) {
                out = "router: rate needs errors per second\n";
                return true;
            }
            rate = std::strtod(a[5].c_str(), nullptr);
        }
        bool known = true;
        r->with([&](std::array<Port, kPorts>&, std::array<Lane, kLanes>& lanes) {
            Lane& l = lanes[static_cast<size_t>(x)];
            // Faults add up on a lane until clear removes them together; clear doesn't touch the
            // faults set by the serdes command.
            if (f == "dead") l.dead = true;
            else if (f == "nosignal") l.noSignal = true;
            else if (f == "tune") l.needsTuning = true;
            else if (f == "tunestuck") l.tuneNeverCompletes = true;
            else if (f == "stuck") l.stuckInterrupt = true;
            else if (f == "rate") l.errorsPerSecond = rate;
            else if (f == "clear") {
                l.dead = l.noSignal = l.needsTuning = l.tuneNeverCompletes = l.stuckInterrupt = false;
                l.errorsPerSecond = 0;
            } else known = false;
            return 0;
        });
        if (!known) {
            out = "router: unknown lane fault " + f + "\n";
            return true;
        }
        out = "ok\n";
    } else if (what == "reversal" && a.size() == 5 && number(a[3], x) && x >= 0 && x < kPorts &&
               (a[4] == "on" || a[4] == "off")) {
        r->with([&](std::array<Port, kPorts>& ports, std::array<Lane, kLanes>&) {
            ports[static_cast<size_t>(x)].reversed = a[4] == "on";
            return 0;
        });
        out = "ok\n";
    } else if (r->errorCommand(a, out)) {
        // The error commands report a refusal through their text: output that starts with
        // "router:" means failure.
        ok = out.rfind("router:", 0) != 0;
        return true;
    } else if (what == "mailbox" && a.size() == 4 && number(a[3], x) && x >= 0) {
        icc::port(c, static_cast<int>(n))->injectCsrFail(static_cast<int>(x));
        out = "ok\n";
    } else {
        out = "router: bad command\n";
        return true;
    }
    ok = true;
    return true;
}

// Node controller n's alarm-status factor bit 8 (0x100): its CPU's error
// line, which the router's pending errors drive.
void interconnectFactor(Chassis& c, int n, bool on)
{
    c.setFactorSource(n, 0x100u, "router", on);
}

std::shared_ptr<RouterModel> install(Chassis& c)
{
    auto m = std::make_shared<RouterModel>();
    for (int n = 0; n < icc::kNodes; ++n) {
        auto r = std::make_shared<Router>(n);
        m->routers[static_cast<size_t>(n)] = r;
        icc::IccPort* p = icc::port(c, n);
        // The router of a node without an ICC port still exists and can be reached by command, but
        // nothing is hooked to it.
        if (!p)
            continue;
        p->attach(r);
        // The error masks are enables, all closed at AC-on: the router's
        // start opens ERASM and the link-up the ports' IMRs (the router
        // keeps its own copy from the writes it sees).
        p->setReg(0xA3, 0);
        for (int port = 0; port < kPorts; ++port)
            p->setReg(static_cast<uint8_t>(0xBA + port), 0);
        // The hooks and the callback keep this raw pointer, so the router must outlive them.
        Router* raw = r.get();
        raw->onPendingChange([&c, raw, n](bool) {
            // Asks for the pending state when it runs instead of using the callback's argument, so
            // a deferred update can't set a value that has changed since.
            c.nowOrOnTimeline([&c, raw, n] { interconnectFactor(c, n, raw->pending()); });
        });
        p->withRing(icc::Icc, [raw](icc::SbusRing& ring) {
            ring.writeHook = [raw](uint8_t rcv, uint8_t da, uint32_t v) { return raw->sbusWrite(rcv, da, v); };
            ring.readHook = [raw](uint8_t rcv, uint8_t da, uint32_t& v) { return raw->sbusRead(rcv, da, v); };
            return 0;
        });
    }
    return m;
}

const ModelExtensionRegistrar registrar(
    ModelExtension{"router", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, routerCommand,
                   "  router <n> show                  the router's ports, lanes and counters\n"
                   "  router <n> event <port> off|up|beacon-ok|beacon-ng|beacon-clear  a link event\n"
                   "  router <n> lane <lane> dead|nosignal|tune|tunestuck|stuck|rate <errors/s>|clear\n"
                   "                                   a lane fault (tune: needs tuning; tunestuck: its tune\n"
                   "                                   never completes; stuck: its SerDes interrupts stay busy)\n"
                   "  router <n> reversal <port> on|off  cross the port's lanes\n"
                   "  router <n> mailbox <k>           the next k mailbox CSR writes fail\n"
                   "  router <n> error <port> router|link|module|none a|b|c  a port error of a cause\n"
                   "  router <n> error <port> raw <bits>  raise register bits h0-h9 (0-0x3ff) as ERASSET does\n"
                   "  router <n> recov <port> nodrain|noreach|clear  a receive bus that never drains,\n"
                   "                                   a recovery state never reached\n"
                   "  router <n> serdes <lane> notready|nocomplete|fail|eidfail|clear  SerDes faults of a lane\n"
                   "                                   (eidfail: only the DFE enable for idle off fails)\n"
                   "  router <n> errors                the error registers and captures\n"},
    "icc");

} // namespace

// Returns a borrowed pointer, or null when the extension is absent or n is out of range. The cast
// relies on install() having stored a RouterModel under this name, as the type is lost in the void
// pointer.
Router* router(Chassis& c, int n)
{
    auto m = static_cast<RouterModel*>(c.extension("router").get());
    if (!m || n < 0 || n >= icc::kNodes)
        return nullptr;
    return m->routers[static_cast<size_t>(n)].get();
}

} // namespace sp::sim::router
