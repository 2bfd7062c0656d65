// The router's power side: PLL and DLL lock, the RT-FR reset (0x88) and
// clock (0x89) with their per-port bits 0-9, the ports' bring-up, and the
// faults a test injects (a lock that never comes, stuck register bits, CSR
// writes the mailbox refuses).
//
// At AC-on every router is cold: PLL and DLL in reset, RT-FR clock and reset
// off, no port clock or link register set, every port down. The power-on,
// start and link-up HAPs of the hardware-control tables bring it up. A port
// goes down when the router's PLL/DLL, RT-FR reset (bit 31) or clock
// (bit 23), or its own clock or reset bit is taken away; the router's reset
// also forgets the ports' link registers. A port trains and comes up a while
// after it is running again: link registers written (0x49000000 of the
// port), clock and reset bits set, router running.

#include "model/router/RouterModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>

namespace sp::sim::router {

namespace {

// Lock comes on the third read of 0x83 after the release (the read-back of
// the release counts as the first).
constexpr int kLockReads = 3;
constexpr uint64_t kTrainMs = 5;
constexpr uint32_t kPortBits = (1u << kPorts) - 1;

uint32_t csrKey(uint32_t a)
{
    return a & 0x3FFFFFFFu;   // the mailbox's form: bit 30 of the CSR address dropped
}

} // namespace

bool Router::regRead(uint8_t cmd, uint64_t& v)
{
    const bool own = portRegRead(cmd, v);
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    powerRead(cmd, v);
    return own;
}

bool Router::regWrite(uint8_t cmd, uint64_t v)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        advance();
        powerWrite(cmd, v);
    }
    const bool own = portRegWrite(cmd, v);
    notifyPending();
    return own;
}

bool Router::csrWrite(uint32_t a, uint64_t v)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        advance();
        powerCsrWrite(a);
    }
    return portCsrWrite(a, v);
}

bool Router::csrWriteFails(uint32_t a)
{
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto& f : power_.csrFails)
        if (f.first == csrKey(a) && f.second != 0) {
            f.second -= f.second > 0;
            return true;
        }
    return false;
}

bool Router::portRunning(int p) const
{
    const auto& w = power_;
    const bool locked = w.pllReleased && w.dllReleased && w.setupWords >= 6 && !w.pllNeverLocks &&
                        !w.dllNeverLocks && w.pllReads >= kLockReads && w.dllReads >= kLockReads;
    const uint32_t bit = 1u << p;
    return locked && (w.rtReset & 0x80000000u) && (w.rtClock & 0x00800000u) && (w.portClock & bit) &&
           (w.rtReset & bit) && (w.programmed & bit);
}

void Router::advancePower(uint64_t now)
{
    for (int p = 0; p < kPorts; ++p) {
        const uint32_t bit = 1u << p;
        Port& port = ports_[p];
        if (!portRunning(p) && !port.loopback) {
            if (port.state != LinkState::Down) {
                port.state = LinkState::Down;
                port.events |= 0x40;
            }
            // A port that stopped trains again once it runs.
            if (!(power_.armed & bit) && port.cabled) {
                power_.armed |= bit;
                power_.trainAtMs[p] = 0;
            }
            continue;
        }
        if (!(power_.armed & bit))
            continue;
        if (!power_.trainAtMs[p]) {
            power_.trainAtMs[p] = now + kTrainMs;
        } else if (now >= power_.trainAtMs[p]) {
            power_.armed &= ~bit;
            power_.trainAtMs[p] = 0;
            port.state = LinkState::Up;
            port.takenDown = false;
            port.beaconOk = port.beaconNg = false;
            port.events |= 0x80;
        }
    }
}

void Router::powerWrite(uint8_t cmd, uint64_t value)
{
    const auto v = static_cast<uint32_t>(value);
    const uint64_t now = platform::clock::nowMs();
    auto& w = power_;
    switch (cmd) {
    case 0x83: {
        const bool pll = v & 0x00800000u, dll = v & 0x00400000u;
        if (pll && !w.pllReleased)
            w.pllReads = 0;
        if (dll && !w.dllReleased)
            w.dllReads = 0;
        w.pllReleased = pll;
        w.dllReleased = dll;
        break;
    }
    case 0x84:
        w.setupWords = 0;
        w.setupReads = 0;
        break;
    case 0xFC:
        w.setup[static_cast<size_t>(w.setupWords % 6)] = value;
        ++w.setupWords;
        break;
    case 0x88:
        if (!(v & 0x80000000u))
            w.programmed = 0;
        w.rtReset = v;
        break;
    case 0x89:
        w.rtClock = v;
        w.portClock = v & kPortBits;
        break;
    default: break;
    }
    advancePower(now);
}

void Router::powerRead(uint8_t cmd, uint64_t& v)
{
    auto& w = power_;
    if (cmd == 0x83) {
        ++w.pllReads;
        ++w.dllReads;
        const bool pllLock = w.pllReleased && w.setupWords >= 6 && !w.pllNeverLocks && w.pllReads >= kLockReads;
        const bool dllLock = pllLock && w.dllReleased && !w.dllNeverLocks && w.dllReads >= kLockReads;
        v = (v & ~0x30ull) | (pllLock ? 0x20u : 0) | (dllLock ? 0x10u : 0);
    } else if (cmd == 0xFC) {
        v = w.setup[static_cast<size_t>(w.setupReads++ % 6)];
    } else if (cmd == 0x89) {
        v &= ~static_cast<uint64_t>(kPortBits & ~w.portClock);
    }
    const auto& s = w.stuck[cmd];
    if (s.first)
        v = (v & ~static_cast<uint64_t>(s.first)) | (s.second & s.first);
}

void Router::powerCsrWrite(uint32_t a)
{
    if ((a & 0xFF0FFFFFu) == 0x09000000u) {
        const int p = static_cast<int>((a >> 20) & 0xF);
        if (p < kPorts)
            power_.programmed |= 1u << p;
    }
}

void Router::takeDown(int p)
{
    Port& port = ports_[p];
    power_.programmed &= ~(1u << p);
    port.loopback = false;
    if (port.state != LinkState::Down) {
        port.state = LinkState::Down;
        port.events |= 0x40;
    }
}

void Router::neverLocks(bool dll, bool on)
{
    std::lock_guard<std::mutex> lk(mutex_);
    (dll ? power_.dllNeverLocks : power_.pllNeverLocks) = on;
    advance();
}

void Router::stuckBits(uint8_t cmd, uint32_t mask, uint32_t value)
{
    std::lock_guard<std::mutex> lk(mutex_);
    power_.stuck[cmd] = {mask, value};
}

void Router::failCsrWrites(uint32_t address, int count)
{
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto& f : power_.csrFails)
        if (f.first == csrKey(address)) {
            f.second = count;
            return;
        }
    power_.csrFails.emplace_back(csrKey(address), count);
}

std::string Router::describePower()
{
    std::lock_guard<std::mutex> lk(mutex_);
    advance();
    char line[256];
    const auto& w = power_;
    std::snprintf(line, sizeof line,
                  "router %d power: pll %s%s dll %s%s setup %d rt-reset 0x%08x rt-clock 0x%08x port-clock 0x%03x "
                  "programmed 0x%03x training 0x%03x\n",
                  number_, w.pllReleased ? "released" : "reset", w.pllNeverLocks ? " (never locks)" : "",
                  w.dllReleased ? "released" : "reset", w.dllNeverLocks ? " (never locks)" : "", w.setupWords,
                  w.rtReset, w.rtClock, w.portClock, w.programmed, w.armed);
    std::string out = line;
    for (int p = 0; p < kPorts; ++p) {
        static const char* kStates[] = {"down", "training", "up", "beacon"};
        std::snprintf(line, sizeof line, "  port %d %s\n", p, kStates[static_cast<int>(ports_[p].state)]);
        out += line;
    }
    return out;
}

namespace {

bool powerNumber(const std::string& s, long long& v)
{
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    return !s.empty() && end && *end == '\0';
}

// rnrpower <n> show | pll|dll nolock|lock | stuck <cmd> <mask> <value> |
// csrfail <address> <count>
bool powerCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || a[0] != "rnrpower")
        return false;
    long long n = -1, x = 0, y = 0, z = 0;
    Router* r = a.size() >= 3 && powerNumber(a[1], n) ? router(c, static_cast<int>(n)) : nullptr;
    if (!r) {
        out = "usage: rnrpower <0-15> show|pll|dll|stuck|csrfail ...\n";
        return true;
    }
    const std::string what = a[2];
    if (what == "show" && a.size() == 3) {
        out = r->describePower();
    } else if ((what == "pll" || what == "dll") && a.size() == 4 && (a[3] == "nolock" || a[3] == "lock")) {
        r->neverLocks(what == "dll", a[3] == "nolock");
        out = "ok\n";
    } else if (what == "stuck" && a.size() == 6 && powerNumber(a[3], x) && x >= 0 && x < 256 && powerNumber(a[4], y) &&
               powerNumber(a[5], z)) {
        r->stuckBits(static_cast<uint8_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
        out = "ok\n";
    } else if (what == "csrfail" && a.size() == 5 && powerNumber(a[3], x) && powerNumber(a[4], y)) {
        r->failCsrWrites(static_cast<uint32_t>(x), static_cast<int>(y));
        out = "ok\n";
    } else {
        out = "rnrpower: bad command\n";
        return true;
    }
    ok = true;
    return true;
}

const ModelExtensionRegistrar powerRegistrar(
    ModelExtension{"routerpower", [](Chassis&) -> std::shared_ptr<void> { return std::make_shared<int>(0); },
                   powerCommand,
                   "  rnrpower <n> show                the router's PLL/DLL, RT-FR bits and port bring-up\n"
                   "  rnrpower <n> pll|dll nolock|lock   a PLL or DLL that never locks (or locks again)\n"
                   "  rnrpower <n> stuck <cmd> <mask> <value>  register bits that read as value (mask 0 clears)\n"
                   "  rnrpower <n> csrfail <address> <count>  CSR writes to the address fail (-1 always, 0 clears)\n"},
    "router");

} // namespace

} // namespace sp::sim::router
