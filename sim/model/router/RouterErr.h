#pragma once
// The router's error side and link recovery, behind the router model:
//
// Error registers (service-port commands):
//   ERAS 0xB0 + p (h0-h9, write 1 to clear), ERASM 0xBA + p, ERASSET 0xCE + p
//   (raises ERAS bits); router-wide ERAS 0xA2 (write 1 to clear), ERASM
//   0xA3, ERASSET 0xA5. The ERASMs are enables (a set bit lets its error
//   through; all open at reset, the router's stop closes them with 0); the
//   port keeps them as written, the router a copy from the writes it sees.
//   ERPAS 0xA0: an enabled error raised on port p sets
//   bit p (h0-h4) or bit p + 10 (h5-h9), one on the router bit 31; write 1
//   to clear (the network interface's bit 30 stays the port's). 0xFB takes
//   the error-status reset words as the mailbox status register keeps them.
// Captures: CSRs 0x300-0x348 of each port. An error raised with a cause
// sets the port's ERAS bit and the capture bit that the router's cause
// tables give that cause (router, link or optical module) in the group's
// capture register (a register that captured nothing keeps what is
// written); a frozen kind (FRZSET 0xE2 + p bits) keeps its
// captures until released (FRZRLS 0xEC + p).
// Recovery, per port: RXIF 0x000 (bits 12-13 stop it), RXBUS VC0-VC3
// 0x4C8-0x4E0 busy while the port carries traffic, empty a few reads after
// RXIF is stopped; LsmSetting2 0x178 bit 28 once drained; recovery status
// 0x180 bit 24 while the port has no error rate. SerDes interrupts of a
// lane: 0x10000 take-down stop and 0x10005 stop (answer 1), 0x10007 enable (1; ready bits 0xCC of
// 0x4B0 40 ms later), 0x2B0001 RX termination (0x2B), after an enable the
// DFE enable 0x0A0001 answers 10 and the completion 0x40270000 shows bit 4
// 30 ms later; a completed DFE ends the lane's error rate. The DFE enable
// (0x0A0001 or 0x0A0006) after an enable also keeps the lane's tune status
// busy as a recipe word does (for good on a lane whose tune never
// completes).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sp::sim::router {

enum class Cause { Router, Link, Module, None };

struct PortErrors {
    uint32_t mask = 0;   // IMR: enables, closed at AC-on
    std::array<uint64_t, 10> capture{};   // 0x300-0x348
    // recovery
    uint64_t rxif = 0, lsmSetting2 = 0;
    bool stopped = false;                 // RXIF bits 12-13
    int drainReads = 0;                   // RXBUS reads since the stop
    bool neverDrains = false, neverRecovers = false;
};

struct LaneRecovery {
    bool stopped = false, enabled = false;
    uint64_t readyAtMs = 0, dfeAtMs = 0;
    bool dfeRunning = false;
    bool completed = false;   // the re-tune reported complete: the lane is the link's again
    bool neverReady = false, neverComplete = false, commandFails = false;
    bool eidOffFails = false;   // only the DFE enable for electrical idle off answers wrong
};

struct RouterErrors {
    std::array<PortErrors, 10> ports{};
    std::array<LaneRecovery, 20> lanes{};
    uint32_t routerEras = 0, routerMask = 0, pending = 0;   // ERASM closed at AC-on
};

// The capture register (0-9: 0x300 + 8k) and bit a cause of group g (0 A,
// 1 B, 3 C) sets; false when the tables give that cause no bit.
bool causeCapture(Cause c, unsigned g, unsigned& reg, uint64_t& bit);

} // namespace sp::sim::router
