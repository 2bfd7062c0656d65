/*
 * Simulates the CPU service port of each node as an I2C device, together with the console commands
 * that inspect it and plant faults. PortDevice passes commands from 0x70 on to CpuPort, where a
 * write to 0x81 sets the select word that decides which targets or register copies later transfers
 * mean. Command 0xE0 carries JTAG: a write latches an instruction or loads the selected targets,
 * and a read senses the first of them. Each port has one mutex for this state, and the helpers
 * named Locked, like the core-side hooks, expect it to be held. install() builds the ports, memory
 * sides and debug ports, and the lookups at the end find them through the "cpu" extension.
 */
#include "model/cpu/CpuModel.h"

#include "model/cpu/CoreSide.h"
#include "model/cpu/DebugPort.h"
#include "model/cpu/MemorySide.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/I2c.h"
#include "model/devices/Devices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace sp::sim::cpu {

namespace {

// SENSE instructions that read the register a LOAD instruction writes:
// the register is kept under its LOAD instruction. Cores and the chip
// level (chip, CMGs) pair their instructions differently.
struct Pair {
    // A run of count SENSE codes maps in step onto the LOAD codes: {0x60, 0x40, 20} turns 0x60 to
    // 0x73 into 0x40 to 0x53.
    uint8_t sense, load, count;
};
// The levels need tables of their own because codes clash: 0x11 senses AS on a core but loads AS
// at chip level. Within one table no LOAD code may fall in a SENSE range, or a load would be filed
// under another register.
const Pair kCorePairs[] = {
    {0x16, 0x15, 1}, {0x11, 0x10, 1}, {0x14, 0x13, 1}, {0x18, 0x17, 1},   // AQR, AS, IMR, QUIET
    {0x78, 0x58, 2}, {0x7E, 0x5E, 2}, {0x60, 0x40, 20}, {0xD8, 0xD0, 7},  // DGSR, DBGR, OPSR, CUCR
    {0x1C, 0x1B, 1}, {0xC8, 0xC6, 1}, {0xCD, 0xCB, 1},                    // ERST, DPST, SFST
};
const Pair kChipPairs[] = {   // chip level (select 0) and CMGs
    {0x1B, 0x13, 1}, {0x19, 0x11, 1}, {0x1A, 0x12, 1}, {0x1F, 0x17, 1},   // AQR, AS, IMR, CMG IMR variant 1
    {0x1C, 0x14, 1}, {0x48, 0x40, 2},                                     // QUIET, OPSR 0, 1 and 38
};
const Pair kBlockPairs[] = {  // chip areas 0x02/0x03, banks, 0x0C targets
    {0x7F, 0x5F, 1}, {0x60, 0x40, 18}, {0x18, 0x17, 1},                   // DBGR, OPSR, QUIET
    {0xA1, 0xA0, 1}, {0xA3, 0xA2, 1}, {0x78, 0x58, 2},                    // COEF, DGSR
};

// Picks the table by the top byte of the target and returns the LOAD code. Codes in no SENSE range
// come back unchanged, which is why loads and senses can both pass through here. Core 0x7F becomes
// 0x5F, and chip-level 0x1B becomes 0x13.
uint8_t loadOf(uint32_t target, uint8_t instruction)
{
    const uint32_t group = target >> 24;
    // The block table is the default, so a target group not named below is looked up there.
    const Pair* begin = kBlockPairs;
    const Pair* end = std::end(kBlockPairs);
    if (group == 0x09) {
        begin = kCorePairs;
        end = std::end(kCorePairs);
    } else if (group == 0x00 || group == 0x08) {
        begin = kChipPairs;
        end = std::end(kChipPairs);
    }
    for (const Pair* r = begin; r != end; ++r)
        if (instruction >= r->sense && instruction < r->sense + r->count)
            return static_cast<uint8_t>(r->load + (instruction - r->sense));
    return instruction;
}

// The register's LOAD code fills the low byte, so target 0x09000005 with SENSE 0x7E or LOAD 0x5E
// gives the same key 0x090000055E.
uint64_t key(uint32_t target, uint8_t instruction)
{
    return (static_cast<uint64_t>(target) << 8) | loadOf(target, instruction);
}

// Registers 0xB1 to 0xBF exist once per select word (sub-unit copies).
// MAC m is the selection bit 0x00800000 >> m of a 0x0A select word.
int macOf(uint32_t target)
{
    if ((target >> 24) != 0x0A)
        return -1;
    // The whole word must match, so exactly one controller bit may be set: 0x0A400000 is MAC 1,
    // but 0x0AC00000 gives -1. Callers split a select word with targetsLocked first.
    for (int m = 0; m < 4; ++m)
        if (target == (0x0A000000u | (0x00800000u >> m)))
            return m;
    return -1;
}

uint64_t portKey(uint8_t cmd, uint32_t select)
{
    // 0xB3 under select 0x01000000 is kept as 0x01000000B3, while 0x9D is one register whatever is
    // selected. 0xB0 lies outside the range.
    return cmd >= 0xB1 && cmd <= 0xBF ? (static_cast<uint64_t>(select) << 8) | cmd : cmd;
}

uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Commands from 0x70 on are the CPU's; the bytes below carry no CPU
// register and behave as a plain register file.
constexpr uint8_t kFirstCpuCommand = 0x70;

class PortDevice : public sp::sim::devices::RegFileDevice {
public:
    explicit PortDevice(std::shared_ptr<CpuPort> p) : port_(std::move(p)) {}
    std::string kind() const override { return "cpu-service-port"; }
    I2cResult write(const uint8_t* d, size_t n) override
    {
        // An empty write also goes to the register file, since there is no command byte to look
        // at.
        if (n == 0 || d[0] < kFirstCpuCommand)
            return RegFileDevice::write(d, n);
        return port_->write(d, n) ? I2cResult::Ok : I2cResult::Nak;
    }
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override
    {
        // A CPU read needs exactly one command byte; longer prefixes are left to the register
        // file.
        if (ncmd != 1 || cmd[0] < kFirstCpuCommand)
            return RegFileDevice::read(cmd, ncmd, out, n);
        return port_->read(cmd[0], out, n) ? I2cResult::Ok : I2cResult::Nak;
    }

private:
    std::shared_ptr<CpuPort> port_;
};

// The logs keep the latest entries: a chassis that runs for long (the
// daemon, a benchmark) drops the older half when one is full.
template <typename T>
void append(std::vector<T>& log, T&& entry)
{
    // On reaching 65536 entries the oldest 32768 go at once, so the costly erase is rare.
    // Positions in a log therefore shift and cannot be kept as references to entries.
    constexpr size_t kLogMax = size_t(1) << 16;
    if (log.size() >= kLogMax)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kLogMax / 2));
    log.push_back(std::move(entry));
}

} // namespace

// Records the select word in force at the time of the call. Refused transfers are logged too, with
// acked false.
void CpuPort::log(bool rd, uint8_t cmd, const uint8_t* d, size_t n, bool acked)
{
    append(transfers_, Transfer{rd, cmd, std::vector<uint8_t>(d, d + n), select_, acked});
}

// Expands the select word into single targets, in the order that decides which one answers a read,
// since reads use only the first. The list can be empty, for example when no group bit is set.
std::vector<uint32_t> CpuPort::targetsLocked() const
{
    std::vector<uint32_t> t;
    const uint32_t top = select_ >> 24;
    // Bit 0x8 of this mask is group 0 and bit 0x1 is group 3, so select 0x09C00000 means groups 0
    // and 1.
    const uint32_t cmgMask = (select_ >> 20) & 0xF;
    switch (top) {
    case 0x08:
        for (int g = 0; g < 4; ++g)
            if (cmgMask & (0x8u >> g))
                t.push_back(cmgTarget(g));
        break;
    case 0x09:
    case 0x89:
        for (int g = 0; g < 4; ++g) {
            if (!(cmgMask & (0x8u >> g)))
                continue;
            // 0x89 takes all 13 cores of a group, 0x09 only those in the bitmap written through
            // 0xB0.
            uint32_t bits = top == 0x89 ? 0xFFF80000u : coreBitmap_[static_cast<size_t>(g)];
            for (int j = 0; j < 13; ++j)
                if (bits & (0x80000000u >> j))
                    t.push_back(coreTarget(g * 13 + j));
        }
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        // Going down from bit 23 puts the lowest-numbered MAC first: 0x0AC00000 gives 0x0A800000,
        // then 0x0A400000.
        for (int b = 23; b >= 0; --b)
            if (select_ & (1u << b))
                t.push_back((top << 24) | (1u << b));
        break;
    default:
        // Other select words are a target themselves, including 0, the chip level.
        t.push_back(select_);
        break;
    }
    return t;
}

// True means the memory side took the load, and the caller then skips its own register store.
bool CpuPort::sideLoad(uint32_t target, uint8_t instruction, uint32_t v)
{
    const int mac = macOf(target);
    return side_ && mac >= 0 && side_->load(mac, instruction, v);
}

bool CpuPort::sideSense(uint32_t target, uint8_t instruction, uint32_t& v)
{
    const int mac = macOf(target);
    return side_ && mac >= 0 && side_->sense(mac, instruction, v);
}

bool CpuPort::sidePort(bool read, uint8_t command, uint64_t& v)
{
    // The select word is split first because macOf accepts one controller bit only. A read is
    // answered by the first controller; a write is claimed as soon as one of them accepts it,
    // though the loop still visits the rest.
    const std::vector<uint32_t> t = targetsLocked();
    const int mac = t.empty() ? -1 : macOf(t.front());
    if (!side_ || mac < 0)
        return false;
    if (read)
        return side_->portRead(mac, command, v);
    // A write reaches every selected memory controller.
    bool claimed = false;
    for (uint32_t target : t) {
        const int each = macOf(target);
        if (each >= 0 && side_->portWrite(each, command, v))
            claimed = true;
    }
    return claimed;
}

void CpuPort::setJtagSide(std::shared_ptr<JtagSide> side)
{
    std::lock_guard<std::mutex> lock(mutex_);
    side_ = std::move(side);
}

// Returns the value as a SENSE would see it; the caller holds the mutex.
uint32_t CpuPort::senseLocked(uint32_t target, uint8_t instruction)
{
    if (target == 0 && (instruction == 0x38 || instruction == 0x39)) {
        // These two words are worked out from the available cores and not stored; a set bit means
        // the core is missing. 0x38 covers groups 0 and 1, 0x39 groups 2 and 3. With 0xFFF80000 in
        // both groups the word is 0x00070007, and losing core 0 makes it 0x80070007.
        size_t g = instruction == 0x38 ? 0 : 2;
        uint32_t hi = ~(available_[g] >> 16) & 0xFFFF;
        uint32_t lo = ~(available_[g + 1] >> 16) & 0xFFFF;
        return (hi << 16) | lo;
    }
    auto it = jtagRegs_.find(key(target, instruction));
    auto st = stuck_.find(key(target, instruction));
    // Stuck bits are added only on the way out, so the stored value survives and shows again once
    // the mask is set to 0.
    return (it == jtagRegs_.end() ? 0 : it->second) | (st == stuck_.end() ? 0 : st->second);
}

bool CpuPort::write(const uint8_t* d, size_t n)
{
    bool ok = false;
    {
        // The lock ends with this block, before the error line is signalled. The handler set in
        // install() asks the port for errorLine(), and a callback that needs this mutex would
        // deadlock if it were still held.
        std::lock_guard<std::mutex> lock(mutex_);
        ok = writeLocked(d, n);
    }
    signalErrorLine();
    return ok;
}

bool CpuPort::writeLocked(const uint8_t* d, size_t n)
{
    // Each planted failure uses up one transfer, and reads and writes draw on the same counters.
    // Pending NAKs go first, bad PECs after them. A write without data fails as well.
    if (n < 2 || nakNext_ > 0 || badPecNext_ > 0) {
        if (nakNext_ > 0)
            --nakNext_;
        else if (badPecNext_ > 0)
            --badPecNext_;
        log(false, n ? d[0] : 0, n ? d + 1 : d, n ? n - 1 : 0, false);
        return false;
    }
    const uint8_t cmd = d[0];
    const size_t count = n - 1;
    const uint8_t* p = d + 1;
    if (cmd == 0xE0) {
        // One byte only latches the instruction for a later 0xE0 read.
        if (count == 1) {
            instruction_ = p[0];
        } else if (count == 5) {
            // Five bytes are a big-endian value and then the instruction: 00 80 00 00 5E loads
            // 0x00800000 with instruction 0x5E. The instruction is latched here too, so a read
            // after it senses that same register.
            uint32_t v = be32(p);
            instruction_ = p[4];
            std::vector<uint32_t> t = targetsLocked();
            errTouched_ = true;
            // The memory side is asked first, then the error registers. Only an unclaimed load is
            // stored and passed to coreLoad, so a claimed one leaves no trace in jtagRegs_.
            for (uint32_t target : t)
                if (!sideLoad(target, p[4], v) && !errLoad(target, p[4], v)) {
                    jtagRegs_[key(target, p[4])] = v;
                    coreLoad(target, p[4], v);
                }
            // One entry stands for the whole load with all its targets, and it is added even when
            // the list is empty.
            append(jtag_, JtagAccess{true, p[4], v, t});
        } else {
            log(false, cmd, p, count, false);
            return false;
        }
        log(false, cmd, p, count, true);
        return true;
    }
    // Ordinary registers take 4 or 8 data bytes; any other length is refused before state changes.
    if (count != 4 && count != 8) {
        log(false, cmd, p, count, false);
        return false;
    }
    // Logging comes before the effect, so a write to 0x81 is recorded under the previous select
    // word.
    log(false, cmd, p, count, true);
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i)
        v = (v << 8) | p[i];
    // The order of this chain matters: a branch that claims the write keeps it from the ones
    // below. coreWrite does not claim, it sits here so that its side effects happen before the
    // word is stored.
    if (cmd == 0x81) {
        select_ = static_cast<uint32_t>(v);
    } else if (arrayWrite(cmd, p, count)) {
    } else if (coreWrite(cmd, v)) {
    } else if (cmd == 0xB0 && (select_ >> 24) == 0x08) {
        // One write sets the same bitmap in each selected group, and targetsLocked uses it to list
        // cores from then on.
        const uint32_t mask = (select_ >> 20) & 0xF;
        for (int g = 0; g < 4; ++g)
            if (mask & (0x8u >> g))
                coreBitmap_[static_cast<size_t>(g)] = static_cast<uint32_t>(v);
    } else if (!sidePort(false, cmd, v)) {
        portRegs_[portKey(cmd, select_)] = v;
        errTouched_ = errTouched_ || cmd == 0x9D || cmd == 0x9E;
    }
    return true;
}

bool CpuPort::read(uint8_t cmd, uint8_t* out, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A length other than 4 or 8 is refused, and it uses up a planted failure only if one is
    // pending.
    if (nakNext_ > 0 || badPecNext_ > 0 || (count != 4 && count != 8)) {
        // A corrupted PEC fails the transfer at the controller's master.
        if (nakNext_ > 0)
            --nakNext_;
        else if (badPecNext_ > 0)
            --badPecNext_;
        log(true, cmd, nullptr, 0, false);
        return false;
    }
    // The answer is built in a buffer of its own, so out is left untouched when the read fails.
    std::vector<uint8_t> data(count, 0);
    if (arrayRead(cmd, data.data(), count)) {
    } else if (cmd == 0xE0) {
        if (count != 4) {
            log(true, cmd, nullptr, 0, false);
            return false;
        }
        std::vector<uint32_t> t = targetsLocked();
        uint32_t v = 0;
        // Only the first selected target answers. With no target the value stays 0 and the read
        // still succeeds.
        if (!t.empty() && !sideSense(t.front(), instruction_, v) && !errSense(t.front(), instruction_, v))
            v = senseLocked(t.front(), instruction_);
        for (size_t i = 0; i < 4; ++i)
            data[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        append(jtag_, JtagAccess{false, instruction_, v, t});
    } else {
        uint64_t v = 0;
        // The memory side comes before coreRead so that a selected controller answers with its own
        // history window, and coreRead comes before the version default so that a planted version
        // wins.
        if (cmd == 0x81) {
            v = select_;
        } else if (sidePort(true, cmd, v)) {
            // A memory controller's own registers (its history window too).
        } else if (coreRead(cmd, v)) {
        } else if (cmd == 0xB0 && (select_ >> 24) == 0x08) {
            // Several groups may be selected, but only the lowest-numbered one is read back.
            const uint32_t mask = (select_ >> 20) & 0xF;
            for (int g = 0; g < 4; ++g)
                if (mask & (0x8u >> g)) {
                    v = coreBitmap_[static_cast<size_t>(g)];
                    break;
                }
        } else if (cmd == 0x80 && !portRegs_.count(cmd)) {
            // The default holds only until a version word is written, even if that word is 0.
            v = kDefaultVersion;
        } else if (cmd == 0x9D) {
            // The root AS is worked out by rootAsLocked at each read; portReg returns the stored
            // word instead.
            v = rootAsLocked();
        } else {
            auto it = portRegs_.find(portKey(cmd, select_));
            v = it == portRegs_.end() ? 0 : it->second;
        }
        // The value goes out big-endian and right-aligned: 0x12345678 read as 8 bytes is four zero
        // bytes, then 12 34 56 78.
        for (size_t i = 0; i < count; ++i)
            data[count - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
    memcpy(out, data.data(), count);
    log(true, cmd, data.data(), count, true);
    return true;
}

// Looks in the port's own registers, so values kept by the memory side or the error registers do
// not show here. Either code of a SENSE/LOAD pair may be given.
uint32_t CpuPort::reg(uint32_t target, uint8_t instruction)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return senseLocked(target, instruction);
}

// Stores the value without the effects of a bus load: setting instruction 0x80 of a CMG this way
// does not change which cores are available.
void CpuPort::setReg(uint32_t target, uint8_t instruction, uint32_t v)
{
    std::lock_guard<std::mutex> lock(mutex_);
    jtagRegs_[key(target, instruction)] = v;
}

// The select argument matters only for 0xB1 to 0xBF. Reading here does not advance the PLL, fuse
// or history counters as a bus read does.
uint64_t CpuPort::portReg(uint8_t command, uint32_t select)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (command == 0x81)
        return select_;
    auto it = portRegs_.find(portKey(command, select));
    if (it == portRegs_.end())
        return command == 0x80 ? kDefaultVersion : 0;
    return it->second;
}

// Goes round the hooks of a bus write, so it starts no PLL or fuse load and adds no log entry. The
// lock is released before signalling, as in write().
void CpuPort::setPortReg(uint8_t command, uint64_t v, uint32_t select)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (command == 0x81)
            select_ = static_cast<uint32_t>(v);
        else
            portRegs_[portKey(command, select)] = v;
        errTouched_ = errTouched_ || command == 0x9D || command == 0x9E;
    }
    signalErrorLine();
}

void CpuPort::stickBits(uint32_t target, uint8_t instruction, uint32_t orMask)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A new mask replaces the old one for that register; the two are not combined.
    stuck_[key(target, instruction)] = orMask;
}

void CpuPort::setCoreAvailable(int core, bool available)
{
    if (core < 0 || core >= kCores)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Each group keeps its 13 cores in the top bits of its word: core 14 is group 1, bit
    // 0x40000000.
    uint32_t bit = 0x80000000u >> (core % 13);
    uint32_t& w = available_[static_cast<size_t>(core / 13)];
    w = available ? (w | bit) : (w & ~bit);
}

bool CpuPort::coreAvailable(int core)
{
    if (core < 0 || core >= kCores)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return available_[static_cast<size_t>(core / 13)] & (0x80000000u >> (core % 13));
}

uint32_t CpuPort::select()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return select_;
}

std::vector<uint32_t> CpuPort::targets()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return targetsLocked();
}

// Returns a copy, so the caller can walk through it while transfers go on.
std::vector<Transfer> CpuPort::transfers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_;
}

std::vector<JtagAccess> CpuPort::jtag()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return jtag_;
}

void CpuPort::clearLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    transfers_.clear();
    jtag_.clear();
}

// Sets the number of failures still to come and does not add to it, so 0 cancels them.
void CpuPort::injectNak(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nakNext_ = count;
}

void CpuPort::injectBadPec(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    badPecNext_ = count;
}

std::string CpuPort::describe()
{
    std::lock_guard<std::mutex> lock(mutex_);
    char line[160];
    // The count test keeps operator[] from inserting a zero version, which would replace the
    // default on later reads.
    snprintf(line, sizeof line, "select 0x%08x  version 0x%08llx  available %08x %08x %08x %08x\n", select_,
             static_cast<unsigned long long>(portRegs_.count(0x80) ? portRegs_[0x80] : kDefaultVersion),
             available_[0], available_[1], available_[2], available_[3]);
    return line + coreStateLocked();
}

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so 010 is 8. The whole text must be a
// number. strtoull turns -1 into the largest value and saturates on overflow, so limits are up to
// the caller. v is changed even when the result is false.
bool parseNumber(const std::string& s, unsigned long long& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    v = strtoull(s.c_str(), &end, 0);
    return end && *end == '\0';
}

namespace {

// cpu <node> mac show | mac <m> sbus busy|ok|result <code>
bool macCommand(MemorySide& mem, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    unsigned long long m = 0, x = 0;
    // These two get the first look at mac commands; the branches below see only what they decline.
    if (macErrorCommand(mem, a, out, ok) || macBringUpCommand(mem, a, out, ok))
        return true;
    if (a.size() == 4 && a[3] == "show") {
        out = mem.describe();
    } else if (a.size() >= 6 && parseNumber(a[3], m) && m < static_cast<unsigned>(kMacs) && a[4] == "sbus") {
        // Changes a copy and writes it back, so setting busy keeps a planted result code. "ok"
        // clears both, with -1 meaning no planted result.
        MacFaults f = mem.faults(static_cast<int>(m));
        if (a.size() == 6 && a[5] == "busy") {
            f.sbusBusy = true;
        } else if (a.size() == 6 && a[5] == "ok") {
            f.sbusBusy = false;
            f.sbusResult = -1;
        } else if (a.size() == 7 && a[5] == "result" && parseNumber(a[6], x) && x <= 7) {
            f.sbusResult = static_cast<int>(x);
        } else if (a.size() == 6 && (a[5] == "spico-busy" || a[5] == "spico-ok")) {
            mem.setSpicoStuck(static_cast<int>(m), a[5] == "spico-busy");
        } else {
            out = "usage: cpu <node> mac <m> sbus busy|ok|spico-busy|spico-ok|result <0-7>\n";
            // ok is still false from cpuCommand, so returning true here means a handled command
            // that failed.
            return true;
        }
        mem.setFaults(static_cast<int>(m), f);
        out = "MAC#" + std::to_string(m) + " sbus " + a[5] + "\n";
    } else if (a.size() == 6 && parseNumber(a[3], m) && m < static_cast<unsigned>(kMacs) && a[4] == "wrapper" &&
               (a[5] == "busy" || a[5] == "stuck" || a[5] == "ok")) {
        // Both flags are set from the one word, so choosing one fault drops the other and "ok"
        // clears both.
        mem.withPhy(static_cast<int>(m), [&](Phy& p) {
            p.faults.stepBusy = a[5] == "busy";
            p.faults.ackStuck = a[5] == "stuck";
            return 0;
        });
        out = "MAC#" + std::to_string(m) + " wrapper " + a[5] + "\n";
    } else if (a.size() == 6 && parseNumber(a[3], m) && m < static_cast<unsigned>(kMacs) && a[4] == "firmware" &&
               (a[5] == "error" || a[5] == "never" || a[5] == "ok")) {
        mem.withFirmware(static_cast<int>(m), [&](PhyFirmware& fw) {
            fw.faults.opError = a[5] == "error";
            fw.faults.opNever = a[5] == "never";
            return 0;
        });
        out = "MAC#" + std::to_string(m) + " firmware " + a[5] + "\n";
    } else if (a.size() == 6 && parseNumber(a[3], m) && m < static_cast<unsigned>(kMacs) && a[4] == "bist" &&
               parseNumber(a[5], x) && x <= 0xFFFF) {
        // The comma expression stores the result and then returns 0, as the other callbacks do.
        mem.withFirmware(static_cast<int>(m), [&](PhyFirmware& fw) { return fw.bistResult = static_cast<uint16_t>(x), 0; });
        out = "MAC#" + std::to_string(m) + " bist result " + a[5] + "\n";
    } else if (a.size() == 8 && parseNumber(a[3], m) && m < static_cast<unsigned>(kMacs) && a[4] == "stack" &&
               a[5] == "vendor" && parseNumber(a[6], x) && x <= 0xF) {
        unsigned long long part = 0;
        // The part is checked apart from the rest so that a bad one gets its own message.
        if (!parseNumber(a[7], part) || part > 0x7F) {
            out = "bad part: " + a[7] + "\n";
            return true;
        }
        mem.withPhy(static_cast<int>(m), [&](Phy& p) {
            p.identity.vendor = static_cast<uint8_t>(x);
            p.identity.part = static_cast<uint8_t>(part);
            return 0;
        });
        out = "MAC#" + std::to_string(m) + " stack vendor " + std::to_string(x) + " part " + std::to_string(part) + "\n";
    } else {
        out = "usage: cpu <node> mac show|<m 0-3> sbus busy|ok|result <0-7>|wrapper busy|stuck|ok|firmware error|never|ok|bist <word>|"
              "stack vendor <v> <part>\n";
        return true;
    }
    ok = true;
    return true;
}

// cpu <node> show | core <n> on|off | nak <k> | badpec <k> | port <cmd> <value>
bool cpuCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    // False leaves the command to other handlers; from here on the function answers true and tells
    // success through ok.
    if (a.empty() || a[0] != "cpu")
        return false;
    // Starts as a failure, so the early returns need only fill in a message.
    ok = false;
    unsigned long long node = 0;
    if (a.size() < 3 || !parseNumber(a[1], node) || node >= static_cast<unsigned>(kNodes)) {
        out = "usage: cpu <node 0-15> show|core <n> on|off|nak <k>|badpec <k>|port <cmd> <value>|stick <target> "
              "<instr> <mask>\n";
        return true;
    }
    CpuPort* p = port(c, static_cast<int>(node));
    if (!p) {
        out = "no CPU model\n";
        return true;
    }
    const std::string& what = a[2];
    unsigned long long x = 0, y = 0;
    if (what == "show" && a.size() == 3) {
        out = p->describe();
    } else if (what == "core" && a.size() == 5 && parseNumber(a[3], x) && x < static_cast<unsigned>(kCores) &&
               (a[4] == "on" || a[4] == "off")) {
        p->setCoreAvailable(static_cast<int>(x), a[4] == "on");
        out = "CORE#" + std::to_string(x) + " " + (a[4] == "on" ? "available" : "unavailable") + "\n";
    } else if ((what == "nak" || what == "badpec") && a.size() == 4 && parseNumber(a[3], x) && x <= 1000) {
        if (what == "nak")
            p->injectNak(static_cast<int>(x));
        else
            p->injectBadPec(static_cast<int>(x));
        out = what + " " + std::to_string(x) + "\n";
    } else if (what == "stick" && a.size() == 6 && parseNumber(a[3], x) && x <= 0xFFFFFFFFull && parseNumber(a[4], y) &&
               y <= 0xFF) {
        unsigned long long mask = 0;
        // The mask is parsed here and not in the condition, so that a wrong one is named in the
        // message.
        if (!parseNumber(a[5], mask) || mask > 0xFFFFFFFFull) {
            out = "bad mask: " + a[5] + "\n";
            return true;
        }
        p->stickBits(static_cast<uint32_t>(x), static_cast<uint8_t>(y), static_cast<uint32_t>(mask));
        out = "stuck\n";
    } else if (what == "dp" && a.size() == 5 && (a[3] == "wait" || a[3] == "fault") && parseNumber(a[4], x) &&
               x <= 1000) {
        // p was found, so the "cpu" extension exists and the node is in range. install() fills the
        // debug ports and memory sides for the same nodes, which is why neither pointer is tested
        // here or in the mac branch.
        DebugPort* d = debugPort(c, static_cast<int>(node));
        if (a[3] == "wait")
            d->injectWait(static_cast<int>(x));
        else
            d->injectFault(static_cast<int>(x));
        out = "debug port " + a[3] + " " + std::to_string(x) + "\n";
    } else if (what == "dp" && a.size() == 6 && a[3] == "sticky" && parseNumber(a[4], x) && x <= 0x32 &&
               parseNumber(a[5], y) && y <= 1000000) {
        debugPort(c, static_cast<int>(node))->injectSticky(static_cast<uint32_t>(x), static_cast<int>(y));
        out = "debug port sticky\n";
    } else if (coreCommand(c, *p, a, out, ok)) {
        // coreCommand has already set out and ok; falling through would turn its failures into
        // successes.
        return true;
    } else if (what == "mac" && a.size() >= 4) {
        return macCommand(*memory(c, static_cast<int>(node)), a, out, ok);
    } else if (what == "port" && a.size() == 5 && parseNumber(a[3], x) && x <= 0xFF && parseNumber(a[4], y)) {
        // Sets the register directly, so writing a PLL or fuse command this way does not start
        // anything.
        p->setPortReg(static_cast<uint8_t>(x), y);
        out = "port register set\n";
    } else {
        out = "unknown cpu action: " + what + "\n";
        return true;
    }
    ok = true;
    return true;
}

// The name "cpu" must match the one used in memory(), debugPort() and port(). They cast the stored
// void pointer to CpuModel, so the object returned by install() must be of that type.
const ModelExtensionRegistrar registrar(ModelExtension{
    "cpu", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, cpuCommand,
    "  cpu <node> show                the CPU service port: select word, version, available cores\n"
    "  cpu <node> core <n> on|off     mark a core available or not\n"
    "  cpu <node> nak|badpec <k>      the next k transfers are not acknowledged / read with a bad PEC\n"
    "  cpu <node> port <cmd> <value>  set a service-port register (0x9D root AS, 0x80 version ...)\n"
    "  cpu <node> dp wait|fault <n>   the next n debug-port accesses answer WAIT / FAULT\n"
    "  cpu <node> dp sticky <bits> <n> CTRL/STAT gets the sticky bits after n more DRW accesses\n"
    "  cpu <node> mac show            the memory controllers: channel, SBus commands, faults\n"
    "  cpu <node> mac <m> sbus busy|ok|result <code>  SBus commands of MAC m never complete /\n"
    "                                 work again / complete with that result code\n"
    "  cpu <node> mac <m> sbus spico-busy|spico-ok  the SBus master's interrupts never end / end\n"
    "  cpu <node> mac <m> wrapper busy|stuck|ok  the PHY's wrapper steps are never acknowledged /\n"
    "                                 their acknowledge never clears / work again\n"
    "  cpu <node> mac <m> firmware error|never|ok  PHY firmware operations end in error / never end\n"
    "  cpu <node> mac <m> stack vendor <v> <part>  the stack's identification: manufacturer, part\n"
    CORE_SIDE_HELP
    "  cpu <node> mac <m> inject <bit> <address> <channel> [<half>:<pos> ...]  a correctable HBM error\n"
    "                                 (class bit 7, 13, 15, 18, 19, 21, 23) with its capture\n"
    "  cpu <node> mac <m> errors      the MAC's error status, mask and handling flags\n"
    "  cpu <node> stick <target> <instr> <mask>  SENSE of the register answers with the mask bits set\n"
    "                                 (target: 0x09000000|core, 0x08800000>>g CMG, a select word)\n"});

} // namespace

std::shared_ptr<CpuModel> install(Chassis& c)
{
    auto m = std::make_shared<CpuModel>();
    for (int n = 0; n < kNodes; ++n) {
        // Appended in node order, so the index in the list is the node number.
        m->debugPorts.push_back(std::make_shared<DebugPort>());
        m->ports[static_cast<size_t>(n)] = std::make_shared<CpuPort>();
        m->memory[static_cast<size_t>(n)] = std::make_shared<MemorySide>();
        // The port and the model share one memory side, so faults planted from the console show up
        // in bus transfers.
        m->ports[static_cast<size_t>(n)]->setJtagSide(m->memory[static_cast<size_t>(n)]);
        // The CPU's error line is the node controller's factor bit 8.
        CpuPort* raw = m->ports[static_cast<size_t>(n)].get();
        // The handler is kept by the port itself, so it holds a plain pointer; a shared one would
        // make the port keep itself alive. The chassis is held by reference and must outlive the
        // handler.
        raw->onErrorLine([&c, raw, n] {
            // The level is read inside the inner function, so the factor gets the line's state
            // when that runs and not when the change was signalled.
            c.nowOrOnTimeline([&c, raw, n] { c.setFactorSource(n, 0x100u, "cpu", raw->errorLine()); });
        });
        c.controller(n).i2cBus(0).attachPinned(kPortAddr, std::make_shared<PortDevice>(m->ports[static_cast<size_t>(n)]));
    }
    // Comes after the loop because it is handed the complete list of debug ports.
    installDebugPorts(c, m->debugPorts);
    return m;
}

// Null when the model is not installed or the node is out of range. The pointer belongs to the
// model, so callers must not delete it.
MemorySide* memory(Chassis& c, int node)
{
    auto m = static_cast<CpuModel*>(c.extension("cpu").get());
    if (!m || node < 0 || node >= kNodes)
        return nullptr;
    return m->memory[static_cast<size_t>(node)].get();
}

DebugPort* debugPort(Chassis& c, int node)
{
    auto m = static_cast<CpuModel*>(c.extension("cpu").get());
    if (!m || node < 0 || node >= kNodes)
        return nullptr;
    return m->debugPorts[static_cast<size_t>(node)].get();
}

// The scan handler calls this with a bare channel number and takes null as a node without a CPU,
// passing such scans on unchanged.
CpuPort* port(Chassis& c, int node)
{
    auto m = static_cast<CpuModel*>(c.extension("cpu").get());
    if (!m || node < 0 || node >= kNodes)
        return nullptr;
    return m->ports[static_cast<size_t>(node)].get();
}

} // namespace sp::sim::cpu
