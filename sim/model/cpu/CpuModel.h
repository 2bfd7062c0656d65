#pragma once
// The node CPU as its service port shows it (I2C device 0 of every CPU:
// address 0x16 on bus 0 of its node's board controller, channels 0-15).
//
// Transfers are SMBus block transfers with PEC; the board controller's I2C
// master adds and checks the byte count and PEC, so the port sees the
// command byte and the data. A length other than the command's is not
// acknowledged; an injected PEC error fails the transfer like a NAK.
//   0x80  version word (4 bytes)
//   0x81  select word: what the JTAG command and the target registers reach
//         (chip 0x00000000, chip areas 0x01/0x02/0x03000000, CMGs
//         0x08000000 | mask << 20, cores of the chosen CMGs 0x09000000 |
//         mask << 20 (0x89F00000: every core), MACs 0x0A000000 | bits,
//         CMG sub-units 0x0B000000 | bits, 0x0C000000 | bits)
//   0xB0  core bitmap word of the CMG the select word names (CMG select)
//   0xE0  JTAG: a 1-byte write sets the instruction, a 4-byte read senses
//         the first selected target's register of that instruction, a
//         5-byte write (data word, instruction) loads it into every
//         selected target
//   other commands from 0x70: plain 4- or 8-byte registers (0xB1 to 0xBF
//         one per select word).
// Commands below 0x70 carry no CPU register: there the port is a plain
// 256-byte register file.
// JTAG registers are kept per target and instruction, a SENSE instruction
// of a core register family reading what its LOAD instruction wrote (AQR
// 0x16/0x15, AS 0x11/0x10, IMR 0x14/0x13, QUIET 0x18/0x17, DGSR 0x78/0x58,
// DBGR 0x7E/0x5E, OPSR 0x60/0x40, CUCR 0xD8/0xD0 and on, ERST 0x1C/0x1B,
// DPST 0xC8/0xC6, SFST 0xCD/0xCB; chip and CMGs: AQR 0x1B/0x13, AS
// 0x19/0x11, IMR 0x1A/0x12 and 0x1F/0x17, QUIET 0x1C/0x14, OPSR 0x48/0x40;
// chip areas, banks and 0x0C targets: DBGR 0x7F/0x5F, OPSR 0x60/0x40 and
// on, QUIET 0x18/0x17, COEF 0xA1/0xA0 and 0xA3/0xA2, DGSR 0x78/0x58; a
// bank target is 0x0B000000 | (0x00800000 >> (2k + b))); at chip level the
// instructions 0x38 and 0x39 answer the core status (inverted halves of
// the available-core bitmaps of CMGs 0/1 and 2/3).

#include "model/LevelLine.h"

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sp::sim {

class Chassis;

namespace cpu {

constexpr uint8_t kPortAddr = 0x16;   // 7-bit (0x2C on the wire)
constexpr int kNodes = 16;
constexpr int kCores = 52;
constexpr uint32_t kDefaultVersion = 0x10110000;

// One service-port transfer as the port saw it (acknowledged or not).
struct Transfer {
    bool read;
    uint8_t command;
    std::vector<uint8_t> data;   // data bytes (without count and PEC)
    uint32_t select;             // select word in force
    bool acked;
};

// One JTAG access: a SENSE reads the first target, a LOAD writes all.
struct JtagAccess {
    bool load;
    uint8_t instruction;
    uint32_t value;
    std::vector<uint32_t> targets;
};

// The memory side behind the MAC targets (select word 0x0A000000 | bits):
// JTAG instructions it claims do not reach the plain register store. Called
// under the port's lock; it must not call back into the port.
class JtagSide {
public:
    virtual ~JtagSide() = default;
    // mac 0 to 3 (bit 0x00800000 >> mac of the select word).
    virtual bool load(int mac, uint8_t instruction, uint32_t value) = 0;
    virtual bool sense(int mac, uint8_t instruction, uint32_t& value) = 0;
    // Service-port commands it claims while a MAC is selected.
    virtual bool portWrite(int, uint8_t, uint64_t) { return false; }
    virtual bool portRead(int, uint8_t, uint64_t&) { return false; }
};

// Core side of the CPU (CoreSide.cpp): what the PLL start, reset release
// and clock and processor sequences leave, and the faults vchassis plants.
//   PLL block (select 0x01000000): 0xF0/0xF1 the two PLL settings, 0xB3 the
//   control word; a start (0x00800000, 0x00A00000 with the second PLL) with
//   a nonzero first setting locks after two reads of 0xB3 (lock bits
//   0x80000000, 0x88000000 with the second PLL); 0x33000000 stops.
//   Fuse load (select 0x02000000): 0xBB = 0x03000300 starts it, 0xBC reads
//   the status, 0x0000C300 (clean) from the third read on.
//   History: chip status SENSE 0x0F reads what LOAD 0x24/0x25 wrote; 0xA7
//   takes an area word (32-34) and answers generated words.
//   JTAG LOAD 0x80 at a CMG: the core-disable mask, which the core status
//   (0x38/0x39) then shows.
//   Chains (scan code 0x22): 0x12D the control chain (scans in recorded),
//   0x291 the chain enable, the 17 TDR chains whose 6-bit result fields read
//   1 (good) while bit 83 of 0x12D is clear, but where planted.
struct CoreFaults {
    bool pllNoLock = false;
    int fuse = 0;            // 0 clean, 1 unclean (0xC3C3), 2 never done
    int64_t version = -1;    // forced version word read with 0x80
};
struct CoreState {
    bool pllRunning = false, pllSecond = false;
    uint32_t pllSetting = 0;
    int pllReads = 0;
    bool fuseRunning = false;
    int fuseReads = 0;
    uint32_t histArea = 0, histIndex = 0;
    std::map<std::pair<int, unsigned>, unsigned> planted;   // (chain index, field) -> value
    std::vector<std::vector<uint8_t>> controlScans;
    unsigned routedScans = 0, bareScans = 0;   // chain scans with the SBC path byte 0x80 / without
    bool arrayAccess = false;                  // the rings show their cells and segments (ScanRing.cpp)
    CoreFaults faults;
};

// A core group's scan ring (ScanRing.cpp): the cells, the open segments and
// what each segment was given.
constexpr unsigned kRingCells = 2034;
struct RingSegment {
    std::vector<bool> inputs;
    uint32_t address = 0;
    bool requested = false;
    int64_t readyMs = 0;
};
struct Ring {
    std::vector<uint8_t> cells = std::vector<uint8_t>(kRingCells, 0);
    std::vector<bool> open = std::vector<bool>(kRingCells, false);
    std::map<unsigned, RingSegment> segments;
    unsigned scans = 0;
};

class CpuPort {
public:
    // Target keys: a core is 0x09000000 | core number; a CMG 0x08000000 |
    // (0x00800000 >> g); a bitwise selection (0x0A, 0x0B, 0x0C) its top
    // byte with one selected bit; any other select word itself.
    static uint32_t coreTarget(int core) { return 0x09000000u | static_cast<uint32_t>(core); }
    static uint32_t cmgTarget(int g) { return 0x08000000u | (0x00800000u >> g); }

    // Service-port side.
    bool write(const uint8_t* d, size_t n);
    bool read(uint8_t command, uint8_t* out, size_t n);

    // Test and vchassis side.
    uint32_t reg(uint32_t target, uint8_t instruction);
    void setReg(uint32_t target, uint8_t instruction, uint32_t v);
    // Plain service-port registers; 0xB1 to 0xBF are kept per select word.
    uint64_t portReg(uint8_t command, uint32_t select = 0);
    void setPortReg(uint8_t command, uint64_t v, uint32_t select = 0);
    // A stuck bit: every SENSE of the register answers with `orMask` set
    // (a register loaded with the bit clear then fails its read-back).
    void stickBits(uint32_t target, uint8_t instruction, uint32_t orMask);
    void setCoreAvailable(int core, bool available);
    bool coreAvailable(int core);
    uint32_t select();
    std::vector<uint32_t> targets();
    std::vector<Transfer> transfers();
    std::vector<JtagAccess> jtag();
    void clearLog();
    void injectNak(int count);
    void injectBadPec(int count);
    std::string describe();
    void setJtagSide(std::shared_ptr<JtagSide> side);

    // Core side (CoreSide.cpp).
    CoreFaults coreFaults();
    void setCoreFaults(const CoreFaults& f);
    void plantTdr(int chain, unsigned field, unsigned value);
    std::vector<std::vector<uint8_t>> controlScans();
    // Chain scans counted by the SBC path byte in force (0x80 routed).
    void notePathScan(bool routed);
    std::pair<unsigned, unsigned> pathScans();
    // A scan-in of chain `instruction` (code 0x22) as the board controller
    // carried it; a scan-out's answer where the core side has one.
    void scanIn(uint16_t instruction, const uint8_t* bits, size_t bytes);
    bool scanOut(uint16_t instruction, const std::vector<uint8_t>& control, std::vector<uint8_t>& out);
    std::string coreState();

    // Error registers (CoreErr.cpp): raises AS bits of a core, the chip or
    // a CMG (target keys as above) or of the root word (target 0xFFFFFFFF).
    void raiseError(uint32_t target, uint32_t bits);
    std::string errorState();
    // The CPU's error line to its node controller: up while the root AS
    // (its latched bits and the summaries of the unmasked core, CMG and
    // chip errors) has a bit of the root summary that the root IMR lets
    // through. `fn` is called, with no lock of the port held, whenever the
    // line may have changed.
    bool errorLine();
    void onErrorLine(std::function<void()> fn);
    // Capture arrays (request 0xA8, data 0xE1 8 bytes a read): the bytes
    // of read `index` of array `number` of a target (the first target of
    // the select word in force at the request, the select word itself
    // when it names none); the last read of a request echoes the 8 bytes
    // written with 0xE1 after it (zero without).
    static void captureArrayRead(uint32_t target, unsigned number, unsigned index, uint32_t seed, uint8_t out[8]);
    // The content seed ("fill a capture") and a marker echoed with its
    // byte 5 inverted.
    void setCaptureSeed(uint32_t seed);
    // The group scan rings (ScanRing.cpp): ring instructions 0x219, 0x299,
    // 0x259, 0x2D9 of core groups 0 to 3; a cell's segment length; field
    // `field` (`width` bits) an array delivers for an address.
    static int ringGroup(uint16_t instruction);
    static unsigned segmentLength(unsigned cell);
    static uint32_t arrayField(unsigned group, unsigned cell, uint32_t address, unsigned field, unsigned width);
    // Scans of a ring fail (the board controller reports the transfer).
    bool ringFails(uint16_t instruction);
    void setRingFault(bool on);
    std::vector<bool> ringOpen(int group);
    std::vector<uint8_t> ringCells(int group);
    void setMarkerFault(bool on);
    // The wide core rings (ScanRing.cpp): instructions 0x2C0, 0x220, 0x2A0
    // and 0x260 of core groups 0 to 3, 5,771,685 bits each, core c's part
    // 377,227 x c bits lower than core 0's. A ring holds generated content
    // until it is first scanned (made on first use). A core's buffer
    // selection (a one-hot field of eight bits at 5,362,866 and the two
    // enable bits 5,426,412 and 5,431,134 set) makes the buffer deliver
    // its eight 72-bit entries (from 5,365,394 - 72k on) once the control
    // chain 0x12D has taken the buffer read command with its strobe bits
    // set (89 without 91, then all seven) and cleared again.
    static constexpr unsigned kWideBits = 5771685;
    static constexpr unsigned kWideCoreOffset = 377227;
    static int wideGroup(uint16_t instruction);
    // Entry k of a core's buffer for selection s: bits 0-31, 32-63 and
    // 64-71 (in bits 31-24) of the entry.
    static void wideEntry(unsigned group, unsigned core, unsigned selection, unsigned k, uint32_t out[3]);
    std::vector<uint8_t> wideRing(int group);
    // Scans into the wide ring of a group so far.
    unsigned wideScansIn(int group);
    // The next `count` scans (in or out) of chain `instruction` fail.
    void failScans(uint16_t instruction, unsigned count);

private:
    bool ringScanOut(uint16_t instruction, std::vector<uint8_t>& out);
    void ringScanIn(uint16_t instruction, const uint8_t* img, size_t bytes);
    std::array<Ring, 4> rings_;
    bool ringFault_ = false;
    bool wideScanOut(uint16_t instruction, std::vector<uint8_t>& out);
    void wideScanIn(uint16_t instruction, const uint8_t* img, size_t bytes);
    void commandScan(const uint8_t* img, size_t bytes);
    std::vector<uint8_t>& wideLocked(int group);
    std::array<std::vector<uint8_t>, 4> wide_;
    std::array<unsigned, 4> wideIn_{};
    int strobeStep_ = 0;
    std::map<uint16_t, unsigned> scanFaults_;
    bool arrayWrite(uint8_t cmd, const uint8_t* p, size_t n);
    bool arrayRead(uint8_t cmd, uint8_t* out, size_t n);
    struct Capture {
        uint32_t target = 0, number = 0, reads = 0, index = 0, seed = 0;
        uint8_t marker[8] = {};
        bool markerSet = false, markerFault = false;
    } capture_;
    bool errLoad(uint32_t target, uint8_t instruction, uint32_t v);
    bool errSense(uint32_t target, uint8_t instruction, uint32_t& v);
    bool coreWrite(uint8_t cmd, uint64_t v);
    bool coreRead(uint8_t cmd, uint64_t& v);
    uint32_t coreHistoryWord(uint32_t buffer, uint32_t index);
    void coreLoad(uint32_t target, uint8_t instruction, uint32_t v);
    std::string coreStateLocked();
    CoreState core_;

    std::vector<uint32_t> targetsLocked() const;
    uint32_t senseLocked(uint32_t target, uint8_t instruction);
    bool sideLoad(uint32_t target, uint8_t instruction, uint32_t v);
    bool sideSense(uint32_t target, uint8_t instruction, uint32_t& v);
    bool sidePort(bool read, uint8_t command, uint64_t& v);
    void log(bool read, uint8_t cmd, const uint8_t* d, size_t n, bool acked);

    std::mutex mutex_;
    uint32_t select_ = 0;
    uint8_t instruction_ = 0;
    std::array<uint32_t, 4> coreBitmap_{};     // loaded with command 0xB0 per CMG
    std::array<uint32_t, 4> available_{0xFFF80000u, 0xFFF80000u, 0xFFF80000u, 0xFFF80000u};
    std::map<uint64_t, uint32_t> jtagRegs_;
    std::map<uint64_t, uint64_t> portRegs_;
    std::map<uint64_t, uint32_t> stuck_;
    std::vector<Transfer> transfers_;
    std::vector<JtagAccess> jtag_;
    int nakNext_ = 0;
    int badPecNext_ = 0;
    std::shared_ptr<JtagSide> side_;
    bool writeLocked(const uint8_t* d, size_t n);
    uint32_t rootAsLocked();
    void raiseErrorLocked(uint32_t target, uint32_t bits);
    bool errorLineLocked();
    void signalErrorLine();
    LevelLine line_;
    bool errTouched_ = false;   // a JTAG load or a root word written since the line was looked at
};

class DebugPort;
class MemorySide;

struct CpuModel {
    std::array<std::shared_ptr<CpuPort>, kNodes> ports;
    std::vector<std::shared_ptr<DebugPort>> debugPorts;
    std::array<std::shared_ptr<MemorySide>, kNodes> memory;
};

std::shared_ptr<CpuModel> install(Chassis& c);
// The service port of the node's CPU; null without the extension.
CpuPort* port(Chassis& c, int node);
// The memory controllers of the node's CPU; null without the extension.
MemorySide* memory(Chassis& c, int node);
// The JTAG debug port of the node's CPU; null without the extension.
DebugPort* debugPort(Chassis& c, int node);
// A number of a vchassis command (decimal, 0x-hex or 0-octal, whole text).
bool parseNumber(const std::string& s, unsigned long long& v);

} // namespace cpu
} // namespace sp::sim
