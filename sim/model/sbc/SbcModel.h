#pragma once
// The board controllers' own registers as the board controller plug-in sees
// them, added to every controller of the chassis:
//
// Error registers (32 bits each):
//   ERAS groups: group n (31 at 0x100140, then 0x10 lower per group) has
//   ERAS (+0, write 1 to clear), ERASM (+4, plain) and ERASSET (+8, a write
//   raises those ERAS bits; reads 0). Groups per block: chassis controller
//   31-29, CMU controllers 31-30, node controllers 31-28; other offsets of
//   the range stay plain registers.
//   ERASM and ASGM are enables: a set bit lets its status bit through.
//   ASG 0x100100 (read only): bit n set while group n has an ERAS bit that
//   its ERASM enables; on a node controller bit 27 also while the node's
//   I/O controller holds an alarm (an ERAS bit its mask enables, see
//   asgInput). ASGM 0x100104 plain. ERPAS 0x100110 (read only):
//   the ASG bits that ASGM enables.
//   Alarm status: while ERPAS is non-zero the controller's alarm-status
//   factor bit 9 (0x200) in 0x40100 is set (set when ERPAS becomes
//   non-zero, cleared when it returns to zero). New ERAS bits of
//   a group are captured at 0x100400 + 0x10 * (31 - group) (ERAS value,
//   then a capture count) unless the collection is frozen.
//   SEM 0x100040: write 1 to clear.
//   Register collection: a write to the freeze register 0x10011C freezes
//   the bits written (it reads back the frozen bits), a write to the
//   release register 0x100118 releases them; while any bit is frozen the
//   capture registers 0x100400-0x1005FF keep their values (writes to them,
//   the stand-in for new captures, are ignored).
// RAM engine:
//   control 0x150000 (16 bits, 0x2000 arms the engine for the next run),
//   0x150002 (16), check sum 0x150004 (32), end address 0x150008 (32),
//   status 0x15000C (32; a write clears the bits written, so 0xffffffff
//   clears it; bit 27 busy, bit 30 done, bit 25 error), error bits of a RAM
//   check 0x150010 (8, write 1 to clear).
//   I/O commands: 0x79 initialises (zeroes) the RAM from the address to the
//   end address (what SBC RAM transfers wrote; bytes put in with the core
//   "ramwrite" command stay), 0x78 checks it, 0x7A sums it. The request completes when
//   the run has ended; a run takes time in proportion to its range
//   (kRamEngineBytesPerMs on the system clock). A run without the engine
//   armed leaves the status as it is.
//   Check sum rule: the 32-bit wrapping sum of the little-endian 32-bit
//   words from the address to the end address (a last partial word padded
//   with zeros). The HAP compares sum + 0xAA with the sum stored in RAM, so
//   test images store sum + 0xAA.
//   SBC RAM: 16 MiB on node controllers, 256 MiB on the chassis controller;
//   an SBC RAM transfer past it ends abnormally (status 0x0004).
// Console transmit log: 0x1C0000-0x1C1FFF (read only) holds the last 8 KiB
//   the controller sent on its console line, oldest text first; "sbc <ctl>
//   txlog <text>" appends text (the oldest bytes drop out at the front).
// Node controllers (channels 0-15), what the node firmware sees of them:
//   interrupt requests 0xA0044 (panic) and 0xA0084 (power-off), 32 bits:
//   a write that sets bit 31 raises the request to the node; the bit reads
//   back set until the node has taken the request ("sbc nodeN take");
//   the other bits are plain.
//   Ready notice 0xA00C0 (16 bits): the service processor's ready value
//   (0xc000) for the node; each write is counted.
//   Console transmit ring: 0xDA000-0xDBFFF what the node sent on its console
//   and 0xD8000 (16 bits) the ring's write index (the next byte written,
//   so the oldest byte); "sbc nodeN console <text>" sends text.
// Alarm-status pulse ("sbc <ctl> as-pulse"): the factor bit 9 (0x200) is
//   raised with no error behind it and falls as soon as the driver has
//   taken it (its enable closed by the interrupt handler), so the line has
//   risen but the factor reads clear afterwards: an interrupt without a
//   cause. A factor held by ERPAS is left as it is.
// Faults: check error bits for the next checks, an engine that stays busy
// (never done) or ends with the error bit, a corrupted RAM word.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace sp::sim {

class Chassis;

namespace sbc {

constexpr uint32_t kNodeRamSize = 0x01000000;
constexpr uint32_t kBobcRamSize = 0x10000000;
constexpr uint64_t kRamEngineBytesPerMs = 1u << 20;   // 1 MiB per system millisecond

// SBC RAM size of a channel's controller: 16 MiB for the node controllers,
// 256 MiB for the chassis controller, none for the CMU controllers.
uint32_t ramSize(int channel);
// The model's check sum over [from, end] of a controller's RAM.
uint32_t checkSum(Chassis& c, int channel, uint32_t from, uint32_t end);
// Appends text to a controller's console transmit log.
void appendTxLog(Chassis& c, int channel, const std::string& text);

enum class EngineFault { None, StayBusy, EndWithError };

struct ChannelState {
    uint8_t checkErrorBits = 0;   // error bits the next check reports
    EngineFault engine = EngineFault::None;
    // 64 KiB pages of RAM that SBC RAM transfers wrote (what an
    // initialisation has to zero).
    std::set<uint32_t> writtenPages;
    // SBC RAM transfers refused because they reach past the RAM.
    uint64_t outsideTransfers = 0;
    // The console transmit log window (zero where nothing was sent).
    std::array<uint8_t, 8192> txLog{};
    // Node controllers: interrupt requests raised (and not yet taken by
    // the node) and the ready notices written.
    uint64_t panicRequests = 0, poffRequests = 0, readyNotices = 0;
    bool panicPending = false, poffPending = false;
    // Alarm-status factor bits raised as a pulse, until the driver takes them.
    uint32_t pulse = 0;
    // ASG bits held by devices behind the controller (the node's I/O
    // controller: kIocAsgBit).
    uint32_t asgInputs = 0;
};

// Node controller ASG bit of the node's I/O controller alarm.
constexpr uint32_t kIocAsgBit = 0x08000000;

// Node controller register offsets (inside the controller's slice).
constexpr uint32_t kNodePanicRequest = 0xA0044;
constexpr uint32_t kNodePoffRequest = 0xA0084;
constexpr uint32_t kNodeReadyNotice = 0xA00C0;
constexpr uint32_t kNodeTxIndex = 0xD8000;
constexpr uint32_t kNodeTxRing = 0xDA000;
constexpr uint32_t kNodeTxRingSize = 0x2000;

// What node n's firmware takes from its controller: the interrupt
// requests pending (cleared by taking them) and the last ready notice.
struct NodeRequests {
    bool panic = false;
    bool poff = false;
    uint16_t ready = 0;
};
NodeRequests takeNodeRequests(Chassis& c, int node);
// Node n sends text on its console: into the controller's transmit ring.
void nodeConsole(Chassis& c, int node, const std::string& text);
// Raises the alarm-status pulse of a controller (0-24).
void alarmPulse(Chassis& c, int channel);
// A device behind a controller raises (on) or drops ASG bits; the ASG,
// ERPAS and the alarm-status factor follow as for the controller's own
// groups. Takes the chassis lock.
void asgInput(Chassis& c, int channel, uint32_t bits, bool on);

class SbcModel {
public:
    std::array<ChannelState, 25> channels{};
};

// Installs the registers on a chassis (done once by the extension registrar
// for every chassis); of() finds the model again.
std::shared_ptr<SbcModel> install(Chassis& c);
SbcModel* of(Chassis& c);

} // namespace sbc
} // namespace sp::sim
