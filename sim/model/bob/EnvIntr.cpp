/*
 * Turns conditions in the simulated chassis into interrupts the firmware can read and clear. A
 * condition enters through an exported function, from a device model or from the console commands
 * here, changes status and latch registers with plain writes, and ends in raiseFactor(). Register
 * hooks set up by install() handle the firmware's side: write 1 to clear, the PSU event queue and
 * the energy counters. Latches live in the controllers' own registers, while queued PSU events and
 * preset energy values live in the state object found under the extension name "bobenv". The
 * functions that change latches take the chassis's recursive mutex, so they may call one another.
 */
#include "model/bob/EnvIntr.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/aoc/AocModel.h"
#include "model/bob/BobModel.h"
#include "model/devices/Devices.h"
#include "model/env/EnvModel.h"
#include "platform/Clock.h"

#include <cstdio>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sp::sim::envintr {

namespace {

constexpr int kBobc = 24;
constexpr int kCmuc0 = 16;

// The chassis controller's queue of PSU events (under the chassis lock).
struct State {
    // Oldest first. A read shows the front entry and leaves it there; a write removes it, so
    // reading twice loses nothing.
    std::deque<uint32_t> psuEvents;
    // Energy registers given a value (by a write): they hold it.
    std::map<uint32_t, uint32_t> energySet;
};

State* stateOf(Chassis& c)
{
    // The cast holds because install() returns a State under this same name. The result can be
    // null, and callers test it before use.
    return static_cast<State*>(c.extension("bobenv").get());
}

uint32_t sliceOf(uint32_t off)
{
    return off & 0x1FFFFFu;
}

// A window offset is the channel above bit 21 and the controller's own offset below it: 0x03110010
// is channel 24, slice offset 0x110010.
int channelOf(uint32_t off)
{
    return static_cast<int>(off >> 21);
}

// A part of a 32-bit register as a read of `width` at `off` sees it.
uint32_t part(uint32_t word, uint32_t off, unsigned width)
{
    // The low two offset bits choose the byte lane: one byte read at lane 1 of 0x44332211 gives
    // 0x22. Width 4 skips the mask because shifting a 32-bit one by 32 is undefined.
    const unsigned shift = 8 * (off & 3u);
    const uint32_t v = word >> shift;
    return width >= 4 ? v : v & ((1u << (8 * width)) - 1u);
}

uint32_t value(uint32_t off, unsigned width, uint32_t v)
{
    // The reverse of part(): written data moves to its byte lane and the other lanes are zero. One
    // byte 0x99 at offset 0xA0209 becomes 0x00009900.
    return width >= 4 ? v << (8 * (off & 3u)) : (v & ((1u << (8 * width)) - 1u)) << (8 * (off & 3u));
}

// Energy counters, following the system clock.
uint64_t energy(int node)
{
    // Higher nodes count faster: node 3 gains 4/16 of a count per millisecond, so 100 ms add 25,
    // while node 15 gains one each millisecond. Multiplying before dividing keeps the fraction
    // from being lost.
    return sp::platform::clock::nowMs() * static_cast<uint64_t>(node + 1) / 16u;
}

uint32_t nodeEnergyWord(int node, uint32_t reg)
{
    const uint64_t e = energy(node);
    switch (reg) {
    case 0xA0204:
        return 0x01;                                   // status: counting
    case 0xA0208:
        return static_cast<uint32_t>(e);
    case 0xA020C:
        // The top byte is fixed at 0x01, which leaves 24 bits for the upper part of the count.
        return static_cast<uint32_t>((e >> 32) & 0xFFFFFFu) | 0x01000000u;   // diff 1
    case 0xA0220:
        return static_cast<uint32_t>(e);
    case 0xA0224:
        return static_cast<uint32_t>(e >> 32);
    case 0xA0228:
        return static_cast<uint32_t>(e / 2);
    case 0xA022C:
        return static_cast<uint32_t>((e / 2) >> 32);
    default:
        // Offsets inside the hooked range that have no case, such as 0xA0210, read 0 until a write
        // gives them a value.
        return 0;
    }
}

// The caller must hold the chassis lock, as several registers are read and rewritten here. The
// state takes every bit passed in; bits open in the mask also go to the detail, close their mask
// bit and raise the factor. With mask 0xDC000000, bits 0xC0000000 leave mask 0x1C000000, so the
// same bits raise nothing more until the firmware opens them again. Plain writes are needed
// because a hooked write to the state or detail would clear bits instead of setting them.
void fire(Chassis& c, int ch, uint32_t bits)
{
    BoardController& bc = c.controller(ch);
    const uint32_t mask = bc.plainRead(kEmgMask, 4);
    bc.plainWrite(kEmgState, 4, bc.plainRead(kEmgState, 4) | bits);
    const uint32_t fired = bits & mask;
    if (fired) {
        bc.plainWrite(kEmgDetail, 4, bc.plainRead(kEmgDetail, 4) | fired);
        bc.plainWrite(kEmgMask, 4, mask & ~fired);
        c.raiseFactor(ch, kFactEmergency);
    }
}

void takePsuEvents(Chassis& c)
{
    // Held over the whole batch so that the events stay together in the queue; psuEvent() takes
    // the same recursive mutex again.
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    bob::BobPower* p = bob::of(c);
    if (!p) {
        return;
    }
    // The pair is event code first, then PSU number, which is the argument order of psuEvent().
    for (const auto& e : p->takeEvents()) {
        psuEvent(c, e.first, e.second);
    }
}

std::shared_ptr<void> install(Chassis& c)
{
    // The hooks below capture the chassis and not this pointer; they look the state up through
    // stateOf() at each access.
    auto st = std::make_shared<State>();
    // The groups' registers of the chassis and CMU controllers.
    RegisterHook groups{
        [&c](uint32_t off, unsigned width) -> uint32_t {
            const uint32_t s = sliceOf(off);
            // The event word has no plain register behind it. Its value is the front of the queue,
            // or 0 when the queue is empty.
            if (channelOf(off) == kBobc && (s & ~3u) == kPsuEvent) {
                State* state = stateOf(c);
                return part(state && !state->psuEvents.empty() ? state->psuEvents.front() : 0, s, width);
            }
            return c.controller(channelOf(off)).read(s, width);
        },
        [&c](uint32_t off, unsigned width, uint32_t v) {
            const int ch = channelOf(off);
            BoardController& bc = c.controller(ch);
            const uint32_t s = sliceOf(off);
            const uint32_t word = s & ~3u;
            if (word == kEmgState || word == kEmgDetail || word == kPresenceChange || word == kFancDetail) {
                // Lanes that were not written are zero in value(), so a narrow write clears
                // nothing outside its own bytes: 0x04 written to byte 0x400C3 clears 0x04000000
                // alone.
                bc.plainWrite(word, 4, bc.plainRead(word, 4) & ~value(s, width, v));
            } else if (word == kPsuEvent) {
                // The written value does not matter; any write takes one event. A write to an
                // empty queue does nothing.
                State* state = stateOf(c);
                if (state && !state->psuEvents.empty()) {
                    state->psuEvents.pop_front();
                    if (!state->psuEvents.empty()) {
                        // Raised again for the next event, so firmware that takes one event per
                        // interrupt still reaches the rest of the queue.
                        bc.raiseFactor(kFactPsu);
                    }
                }
            } else {
                // The mask lies between state and detail, and the presence status lies beside its
                // change register, so their writes arrive here too and keep the controller's
                // normal behaviour.
                bc.write(s, width, v);
            }
        }};
    // Relies on the CMU controllers (16-23) and the chassis controller (24) having consecutive
    // channel numbers.
    for (int ch = kCmuc0; ch <= kBobc; ++ch) {
        const uint32_t base = static_cast<uint32_t>(ch) << 21;
        c.addRegisterHook(base + kPresence, base + kPresenceChange + 4, groups);
        c.addRegisterHook(base + kEmgState, base + kEmgDetail + 4, groups);
    }
    c.addRegisterHook((static_cast<uint32_t>(kBobc) << 21) + kPsuEvent,
                      (static_cast<uint32_t>(kBobc) << 21) + kFancDetail + 4, groups);
    // Energy of the chassis controller and the nodes: moving with the
    // clock; a register written holds what was written (a preset).
    auto energyHook = [&c](std::function<uint32_t(uint32_t)> counter) {
        return RegisterHook{[&c, counter](uint32_t off, unsigned width) -> uint32_t {
                                State* st = stateOf(c);
                                const uint32_t word = off & ~3u;
                                auto it = st ? st->energySet.find(word) : decltype(st->energySet.end()){};
                                // Without a state the iterator is only a default value, so the
                                // null test must come first to keep it from being compared.
                                const bool held = st && it != st->energySet.end();
                                return part(held ? it->second : counter(word), off, width);
                            },
                            [&c, counter](uint32_t off, unsigned width, uint32_t v) {
                                State* st = stateOf(c);
                                if (!st) {
                                    return;
                                }
                                const uint32_t word = off & ~3u;
                                auto it = st->energySet.find(word);
                                // A narrow write freezes the whole word: bytes not written come
                                // from the earlier preset or, on the first write, from the counter
                                // at this moment.
                                uint32_t now = it != st->energySet.end() ? it->second : counter(word);
                                const uint32_t bits = width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1u) << (8 * (off & 3u));
                                // Example: with 0x44332211 held, one byte 0x99 at lane 1 has bits
                                // 0x0000FF00 and leaves 0x44339911.
                                st->energySet[word] = (now & ~bits) | (value(off, width, v) & bits);
                            },
                            true};
    };
    c.addRegisterHook(0x03110010u, 0x03110018u, energyHook([](uint32_t word) {
                          const uint64_t now = sp::platform::clock::nowMs();
                          // The first counter gains one every 16 ms, the second one every 32 ms.
                          return word == 0x03110010u ? static_cast<uint32_t>(now / 16u) : static_cast<uint32_t>(now / 32u);
                      }));
    // The counter function keeps its own copy of n because it is called long after the loop ends.
    // It gets the full offset, so the channel is stripped before the register is chosen.
    for (int n = 0; n < 16; ++n) {
        const uint32_t base = static_cast<uint32_t>(n) << 21;
        c.addRegisterHook(base + 0xA0204u, base + 0xA0230u,
                          energyHook([n](uint32_t word) { return nodeEnergyWord(n, sliceOf(word)); }));
    }
    // Fan units seated (presence bits 16-19 of the chassis controller).
    c.setResetValue(kPresence + 2, 1, 0x0F, kBobc);
    // The power model is optional; without it the queue is filled by direct calls of psuEvent()
    // alone.
    if (bob::BobPower* p = bob::of(c)) {
        p->onEvents([&c] { takePsuEvents(c); });
    }
    return st;
}

// The service processor's GPIO line that a fan unit's insertion or removal
// pulses.
constexpr unsigned kFanPresenceGpio = 12;

// Accepts 0 to max inclusive. v is written only on success, so a refused number leaves the
// caller's value as it was.
bool parse(const std::string& s, unsigned long max, unsigned long& v)
{
    long x = 0;
    if (!devices::parseNumber(s, x) || x < 0 || static_cast<unsigned long>(x) > max) {
        return false;
    }
    v = static_cast<unsigned long>(x);
    return true;
}

std::string show(Chassis& c)
{
    std::string out;
    char line[160];
    auto add = [&](int ch, const char* name) {
        BoardController& bc = c.controller(ch);
        snprintf(line, sizeof line,
                 "%-7s factor 0x%08x state 0x%08x mask 0x%08x detail 0x%08x presence 0x%08x changes 0x%08x\n", name,
                 bc.factor(), bc.plainRead(kEmgState, 4), bc.plainRead(kEmgMask, 4), bc.plainRead(kEmgDetail, 4),
                 bc.plainRead(kPresence, 4), bc.plainRead(kPresenceChange, 4));
        out += line;
    };
    add(kBobc, "BOBC");
    for (int k = 0; k < 8; ++k) {
        char name[24];
        snprintf(name, sizeof name, "CMUC#%d", k);
        add(kCmuc0 + k, name);
    }
    State* st = stateOf(c);
    // The queue length comes from the state, since no register holds it; a missing state shows as
    // 0.
    snprintf(line, sizeof line, "PSU events queued %zu, fan controllers 0x%08x\n", st ? st->psuEvents.size() : 0,
             c.controller(kBobc).plainRead(kFancDetail, 4));
    out += line;
    return out;
}

const char* const kUsage =
    "usage: envintr show | leak a|b|both | pwok | poweroff | powerevent | cmu <0-7> pull|insert |\n"
    "       giou <0-1> pull|insert | fanu <0-3> pull|insert | psu <slot 0-17> <code 1-10> |\n"
    "       fanc <0|1> | rail <cmu 0-7> <bit 0-24>... | aoc <cmu 0-7> <0-2> pull|insert | thermal <node 0-15> [status]\n";

// The return value says whether the words belong to this command, and ok says whether it was
// carried out. Returning false lets commands() try the next handler.
bool command(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || a[0] != "envintr") {
        return false;
    }
    // Failure with the usage text is the starting point. Each branch checks its arguments in its
    // condition, so a bad one falls through to the last else with these values still in place.
    ok = false;
    out = kUsage;
    if (a.size() < 2) {
        return true;
    }
    const std::string& k = a[1];
    unsigned long x = 0, y = 0;
    auto pullInsert = [&](const std::string& s, bool& present) {
        present = s == "insert";
        return s == "insert" || s == "pull";
    };
    bool present = false;
    if (k == "show" && a.size() == 2) {
        out = show(c);
    } else if (k == "leak" && a.size() == 3 && (a[2] == "a" || a[2] == "b" || a[2] == "both")) {
        // Both detectors at once fire in one interrupt, as a flood reaching
        // both does; each detector stays wet until `water <d> dry`.
        // A detector already wet gets wet again (dried first), so the leak
        // is raised each time.
        const uint32_t d = a[2] == "a" ? kLeakA : a[2] == "b" ? kLeakB : kLeakA | kLeakB;
        leak(c, d, false);
        leak(c, d, true);
        out = "leak " + a[2] + "\n";
    } else if ((k == "pwok" || k == "poweroff" || k == "powerevent") && a.size() == 2) {
        // These bits go straight to the latch. Unlike a leak, they do not show in the signal
        // status, and there is nothing to release afterwards.
        emergency(c, kBobc, k == "pwok" ? 0x10000000u : k == "poweroff" ? 0x08000000u : 0x04000000u);
        out = k + "\n";
    } else if ((k == "cmu" || k == "giou" || k == "fanu") && a.size() == 4 &&
               parse(a[2], k == "cmu" ? 7 : k == "giou" ? 1 : 3, x) && pullInsert(a[3], present)) {
        seat(c, k == "cmu" ? Seat::Cmu : k == "giou" ? Seat::Giou : Seat::FanUnit, static_cast<int>(x), present);
        out = k + " " + a[2] + " " + a[3] + "\n";
    } else if (k == "psu" && a.size() == 4 && parse(a[2], bob::kSlots - 1, x) && parse(a[3], 10, y) && y >= 1) {
        // The command line gives the slot first but psuEvent() wants the code first: "psu 4 7"
        // passes code 7, PSU 4 and queues 0x0407.
        psuEvent(c, static_cast<int>(y), static_cast<int>(x));
        out = "psu " + a[2] + " event " + a[3] + "\n";
    } else if (k == "fanc" && a.size() == 3 && parse(a[2], 1, x)) {
        BoardController& bc = c.controller(kBobc);
        // The two controllers' bit sets do not overlap, so both can be pending in the detail and
        // be cleared separately.
        bc.plainWrite(kFancDetail, 4, bc.plainRead(kFancDetail, 4) | (x == 0 ? 0x23u : 0x4Cu));
        c.raiseFactor(kBobc, kFactFanc);
        out = "fanc " + a[2] + "\n";
    } else if (k == "rail" && a.size() >= 4 && parse(a[2], 7, x)) {
        // Several bits fire together, in one interrupt.
        uint32_t bits = 0;
        out = "rail CMU#" + a[2] + " bit";
        for (size_t i = 3; i < a.size(); ++i) {
            // Nothing is raised until every bit has been parsed, so one bad number refuses the
            // whole command. "rail 3 20 0" collects 0x00100001 and raises it on channel 19.
            if (!parse(a[i], 24, y)) {
                out = kUsage;
                return true;
            }
            bits |= 1u << y;
            out += " " + a[i];
        }
        out += "\n";
        emergency(c, kCmuc0 + static_cast<int>(x), bits);
    } else if (k == "aoc" && a.size() == 5 && parse(a[2], 7, x) && parse(a[3], 2, y) && pullInsert(a[4], present)) {
        seatModule(c, static_cast<int>(x), static_cast<int>(y), present);
        out = "aoc CMU#" + a[2] + " " + a[3] + " " + a[4] + "\n";
    } else if (k == "thermal" && (a.size() == 3 || a.size() == 4) && parse(a[2], 15, x) &&
               (a.size() == 3 || parse(a[3], 0xFFFFFFFFul, y))) {
        // A given status replaces the whole thermal register, including 0, and the factor is
        // raised whatever the value is.
        thermalInterrupt(c, static_cast<int>(x), a.size() == 3 ? kNodeOverTemperature : static_cast<uint32_t>(y));
        out = "thermal node " + a[2] + "\n";
    } else {
        return true;
    }
    ok = true;
    return true;
}

const char* const kSeatUsage =
    "  cmu <0-7> pull|insert          a CMU pulled from or seated in the chassis (its presence,\n"
    "                                 latched, raises the chassis controller's presence factor)\n"
    "  giou <0-1> pull|insert         a GIOU pulled or seated, as a CMU\n"
    "  fanu <0-3> pull|insert         a fan unit pulled or seated, as a CMU (and its presence input)\n"
    "  water a|b wet|dry              a water detector getting wet (raises its leak) or drying\n";

// The seats and the water detectors as the hardware has them: a unit
// pulled or seated, a detector getting wet or drying.
bool seatCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || (a[0] != "cmu" && a[0] != "giou" && a[0] != "fanu" && a[0] != "water")) {
        return false;
    }
    ok = false;
    out = "usage:\n" + usageOfTopic(kSeatUsage, a[0]);
    if (a.size() != 3) {
        return true;
    }
    const std::string& k = a[0];
    if (k == "water") {
        if ((a[1] != "a" && a[1] != "b") || (a[2] != "wet" && a[2] != "dry")) {
            return true;
        }
        // No drying first, unlike envintr leak: wetting a detector that is already wet raises
        // nothing new.
        leak(c, a[1] == "a" ? kLeakA : kLeakB, a[2] == "wet");
        out = "water detector " + a[1] + " " + a[2] + "\n";
        ok = true;
        return true;
    }
    unsigned long x = 0;
    if (!parse(a[1], k == "cmu" ? 7 : k == "giou" ? 1 : 3, x) || (a[2] != "pull" && a[2] != "insert")) {
        return true;
    }
    seat(c, k == "cmu" ? Seat::Cmu : k == "giou" ? Seat::Giou : Seat::FanUnit, static_cast<int>(x), a[2] == "insert");
    out = (k == "cmu" ? "CMU#" : k == "giou" ? "GIOU#" : "FANU#") + a[1] + (a[2] == "insert" ? " seated\n" : " pulled\n");
    ok = true;
    return true;
}

bool commands(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    // The order is not critical, because the two handlers accept different first words.
    return command(c, a, out, ok) || seatCommand(c, a, out, ok);
}

// Registered when this static object is constructed. The name must stay the same as the one
// stateOf() looks up.
const ModelExtensionRegistrar registrar(
    ModelExtension{"bobenv", install, commands,
                   std::string(kSeatUsage) +
                   "  envintr show                   environment interrupt registers of the chassis and CMU "
                   "controllers\n"
                   "  envintr leak a|b|both | pwok | poweroff | powerevent   the chassis controller's emergency bits\n"
                   "  envintr cmu|giou|fanu <n> pull|insert   the same presence change as cmu/giou/fanu\n"
                   "  envintr psu <slot> <code 1-10>  a PSU event (the PSU model also makes them)\n"
                   "  envintr fanc <0|1>             a fan controller's interrupt\n"
                   "  envintr rail <cmu> <bit 0-24>...  CMU rail failures (the bits at once)\n"
                   "  envintr aoc <cmu> <0-2> pull|insert   the optical module pulled or seated, as aoc ... pull\n"
                   "  envintr thermal <node> [status]   node thermal interrupt (status 0x10 by default; raw: the\n"
                   "                                 node's own trip is env thrm <router> 1 temp 126)\n"},
    "bob");

} // namespace

void emergency(Chassis& c, int ch, uint32_t bits)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    fire(c, ch, bits);
}

void seat(Chassis& c, Seat unit, int n, bool present)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    // The presence word holds CMUs from bit 0, GIOUs from bit 8 and fan units from bit 16: GIOU 1
    // is 0x200 and fan unit 3 is 0x80000.
    unsigned bit = static_cast<unsigned>(n);
    if (unit == Seat::Giou) {
        bit += 8;
    } else if (unit == Seat::FanUnit) {
        bit += 16;
        // A fan unit's seat is also its presence input on the chassis
        // board's expander 81 (pin u, high while the unit is seated), which
        // the firmware reads for the units present: set before the
        // interrupt is raised.
        if (env::EnvDevices* d = env::of(c)) {
            d->board[1]->setInput(static_cast<unsigned>(n), present);
        }
        // The change also pulses the service processor's fan-presence
        // line (GPIO 12), which its interrupt loop waits on.
        if (devices::SpGpio* g = devices::gpioOf(c)) {
            // High then low, so the line rests low and the next change gives a new edge. The pulse
            // is sent on every fan unit call, even when presence() then finds no change.
            g->setInput(kFanPresenceGpio, 1);
            g->setInput(kFanPresenceGpio, 0);
        }
    }
    presence(c, kBobc, 1u << bit, present);
}

void seatModule(Chassis& c, int cmu, int module, bool present)
{
    // With the module model there, the controller's bit must not be set here as well: the model
    // reports the change itself. The direct call below serves a chassis without that model.
    if (aoc::AocDevices* d = aoc::of(c)) {
        // The module's own seat: it stops (or starts) answering and its
        // presence reaches the CMU controller through presence().
        d->module[cmu][module]->setPresent(present);
        return;
    }
    presence(c, kCmuc0 + cmu, 1u << module, present);
}

void leak(Chassis& c, uint32_t detectors, bool wet)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(kBobc);
    const uint32_t now = bc.plainRead(kEmgSignal, 4);
    const uint32_t next = wet ? now | detectors : now & ~detectors;
    bc.plainWrite(kEmgSignal, 4, next);
    // A detector's leak latches as it gets wet (the detectors are wired to
    // the active state directly, not through the check enable).
    if (const uint32_t rising = next & ~now) {
        fire(c, kBobc, rising);
    }
}

void signal(Chassis& c, int ch, uint32_t bits, bool on)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(ch);
    const uint32_t now = bc.plainRead(kEmgSignal, 4);
    const uint32_t next = on ? now | bits : now & ~bits;
    bc.plainWrite(kEmgSignal, 4, next);
    // The check enable is consulted only at the moment a signal asserts. One that came on while
    // its bit was clear has no edge left here when the bit is set later; it must be released and
    // asserted again to latch. Releasing a signal does not undo a latch.
    const uint32_t rising = next & ~now & bc.plainRead(kEmgCheckEnable, 4);
    if (rising) {
        fire(c, ch, rising);
    }
}

void presence(Chassis& c, int ch, uint32_t bits, bool present)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(ch);
    const uint32_t now = bc.plainRead(kPresence, 4);
    const uint32_t next = present ? now | bits : now & ~bits;
    // Seating a seated unit or pulling an absent one ends here, with no latch and no interrupt.
    if (next == now) {
        return;
    }
    bc.plainWrite(kPresence, 4, next);
    // The exclusive-or marks bits that moved in either direction, so pulls and insertions latch
    // alike: 0x000F03FF to 0x000F03FB latches 0x4. Earlier changes stay until the firmware clears
    // them.
    bc.plainWrite(kPresenceChange, 4, bc.plainRead(kPresenceChange, 4) | (now ^ next));
    c.raiseFactor(ch, kFactPresence);
}

void psuEvent(Chassis& c, int code, int psu)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    State* st = stateOf(c);
    // With no queue to hold the event, the factor is not raised either, as the firmware would find
    // nothing to read.
    if (!st) {
        return;
    }
    // Code and PSU number are each cut to one byte so that neither can spill into the other's
    // field.
    st->psuEvents.push_back(static_cast<uint32_t>(code & 0xFF) | static_cast<uint32_t>(psu & 0xFF) << 8);
    c.raiseFactor(kBobc, kFactPsu);
}

void thermalInterrupt(Chassis& c, int node, uint32_t status)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    // The status is replaced, not merged, so a caller that wants to keep other bits must pass them
    // in. No mask applies: each call raises the factor.
    c.controller(node).plainWrite(kNodeThermal, 4, status);
    c.raiseFactor(node, kFactEmergency);
}

void nodeThermalTrip(Chassis& c, int node, bool on)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(node);
    const uint32_t now = bc.plainRead(kNodeThermal, 4);
    // Acts on the change to over-temperature, so a node that stays hot is not raised again after
    // the firmware has taken the interrupt. The other status bits are passed along and survive.
    if (on && !(now & kNodeOverTemperature)) {
        thermalInterrupt(c, node, now | kNodeOverTemperature);
    } else if (!on) {
        // Cooling down clears the status bit and does not touch the factor, so an interrupt not
        // yet taken stays pending.
        bc.plainWrite(kNodeThermal, 4, now & ~kNodeOverTemperature);
    }
}

} // namespace sp::sim::envintr
