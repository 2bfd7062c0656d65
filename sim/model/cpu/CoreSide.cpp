// The core side of the CPU model: PLL block, fuse load, history areas,
// core-disable masks, the CPU's state as the sequences leave it, and the
// control, chain-enable and TDR scan chains.

#include "model/cpu/CoreSide.h"
#include "model/cpu/CpuModel.h"

#include "VChassis.h"
#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/devices/Devices.h"
#include "model/env/EnvModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sp::sim::cpu {

namespace {

// Both select words are compared whole, so a word with one more bit set, such as 0x01000001, gets
// none of the PLL behaviour below.
constexpr uint32_t kPllSelect = 0x01000000;
constexpr uint32_t kFuseSelect = 0x02000000;
constexpr uint16_t kControl = 0x12D;
// Chain bits count from the top bit of byte 0, so bit 83 is byte 10, mask 0x80 >> 3 = 0x10.
constexpr size_t kControlBit83Byte = 83 / 8;
constexpr uint8_t kControlBit83Mask = 0x80 >> (83 % 8);
// Node controller register whose byte routes the chain scans (0x80).
constexpr uint32_t kSbcPath = 0x130008;

// The TDR chains: instruction and length in bits.
struct Tdr {
    uint16_t sel;
    unsigned bits;
};
// The position in this table is the chain number used by the tdr console command and as the first
// half of the key in planted, so reordering entries changes what those numbers mean. Each length
// is a multiple of 6, the width of one result field; chain 0 with 84 bits holds 14 fields.
const Tdr kTdrs[17] = {{0x2B1, 84},    {0x271, 192},   {0x2F1, 240},   {0x209, 1920},  {0x289, 72},   {0x229, 360},
                       {0x2A9, 72},    {0x219, 12204}, {0x299, 12204}, {0x259, 12204}, {0x2D9, 12204}, {0x2B9, 768},
                       {0x279, 768},   {0x2F9, 768},   {0x205, 768},   {0x2E5, 1824},  {0x215, 138}};

// Gives the chain number for a scan instruction, or -1 when the instruction is no TDR chain, which
// makes scanOut leave the scan to the chain store.
int tdrIndex(uint16_t instruction)
{
    for (int i = 0; i < 17; ++i)
        if (kTdrs[i].sel == instruction)
            return i;
    return -1;
}

// Writes a six-bit field, highest bit first, at bit position pos and leaves the neighbouring bits
// alone. A field may straddle bytes: value 1 at pos 6 covers bits 6 to 11 and sets only bit 11,
// which is mask 0x10 in byte 1. The buffer must already be large enough.
void setField(std::vector<uint8_t>& buf, unsigned pos, unsigned value)
{
    for (unsigned b = 0; b < 6; ++b) {
        const unsigned s = pos + b;
        const uint8_t m = static_cast<uint8_t>(0x80 >> (s % 8));
        if (value & (0x20u >> b))
            buf[s / 8] |= m;
        else
            buf[s / 8] &= static_cast<uint8_t>(~m);
    }
}

} // namespace

// Called from writeLocked with the mutex held. It only notes side effects; returning false lets
// the write go on to the register store, and the 0xB3 branch of coreRead depends on finding the
// word there.
bool CpuPort::coreWrite(uint8_t cmd, uint64_t v)
{
    const uint32_t w = static_cast<uint32_t>(v);
    if (cmd == 0xF0 && select_ == kPllSelect)
        core_.pllSetting = w;   // the table word of the first PLL
    // A start counts only if a nonzero setting came through 0xF0 before it. Each start clears the
    // read counter, so the lock has to be polled for again.
    if (cmd == 0xB3 && select_ == kPllSelect) {
        if (w == 0x00800000 || w == 0x00A00000) {
            core_.pllRunning = core_.pllSetting != 0;
            core_.pllSecond = w == 0x00A00000;
            core_.pllReads = 0;
        } else if (w == 0x33000000) {
            core_.pllRunning = false;
        }
    }
    if (cmd == 0xBB && select_ == kFuseSelect && w == 0x03000300) {
        core_.fuseRunning = true;
        core_.fuseReads = 0;
    }
    // Choosing an area rewinds the index, so the next history read starts again at word 0.
    if (cmd == 0xA7) {
        core_.histArea = w;
        core_.histIndex = 0;
    }
    return false;   // the register keeps the word written
}

// Called with the mutex held; true means v holds the answer, false sends the caller on to the
// plain registers.
bool CpuPort::coreRead(uint8_t cmd, uint64_t& v)
{
    // A planted version of 0 or more wins over a written word and over the default, because this
    // runs before both are looked up. -1 means nothing is planted.
    if (cmd == 0x80 && core_.faults.version >= 0) {
        v = static_cast<uint64_t>(core_.faults.version);
        return true;
    }
    if (cmd == 0xB3 && select_ == kPllSelect) {
        // The key is built as portKey builds it for 0xB1 to 0xBF; a different layout here would
        // miss the word that the write stored.
        auto it = portRegs_.find((static_cast<uint64_t>(select_) << 8) | cmd);
        uint32_t w = it == portRegs_.end() ? 0 : static_cast<uint32_t>(it->second);
        // Lock appears on the second status read after a start: the first read gives just the
        // written word, the second adds 0x80000000, or 0x88000000 when the second PLL was started
        // too. The counter stands last in the condition, so it does not advance while the PLLs are
        // stopped or the no-lock fault is set.
        if (core_.pllRunning && !core_.faults.pllNoLock && ++core_.pllReads >= 2)
            w |= core_.pllSecond ? 0x88000000u : 0x80000000u;
        v = w;
        return true;
    }
    if (cmd == 0xBC && select_ == kFuseSelect) {
        v = 0;
        // Two reads answer 0 and the third gives the end status, 0xC300 or, with fault 1, 0xC3C3.
        // Fault 2 stops the counter, so the load stays busy for as long as it is set.
        if (core_.fuseRunning && core_.faults.fuse != 2 && ++core_.fuseReads >= 3)
            v = core_.faults.fuse == 1 ? 0x0000C3C3u : 0x0000C300u;
        return true;
    }
    // Core selects must be tested before the general 0xA7 case, which would otherwise answer them
    // without the core number or the chosen halves.
    if (cmd == 0xA7 && (select_ >> 24) == 0x09) {
        v = coreHistoryWord(core_.histArea, core_.histIndex++);
        return true;
    }
    // With area 0x12 and select 0x08800000 the sixth read gives 0x12000000 ^ 0x00880000 ^ 5 =
    // 0x12880005.
    if (cmd == 0xA7) {
        // A history word: area, select word's unit bits and the index.
        v = (core_.histArea << 24) ^ ((select_ >> 4) & 0x00FF0000u) ^ core_.histIndex++;
        return true;
    }
    return false;
}

// A core's history word: the buffer number, the core, the half chosen by
// DBGR register 0 bit 22 (while its bit 30 splits buffers 32 to 34), the
// half chosen by DBGR register 1 bit 30, and the index.
uint32_t CpuPort::coreHistoryWord(uint32_t buffer, uint32_t index)
{
    // Only one core answers: the lowest selected group that has a bit in its bitmap, then the
    // highest bit in it. Group mask 0x4 with bitmap 0x40000000 means g = 1, j = 1, so core 14, and
    // buffer 0x20 then starts at 0x200E0000.
    int core = -1;
    const uint32_t mask = (select_ >> 20) & 0xF;
    for (int g = 0; g < 4 && core < 0; ++g)
        if (mask & (0x8u >> g))
            for (int j = 0; j < 13 && core < 0; ++j)
                if (coreBitmap_[static_cast<size_t>(g)] & (0x80000000u >> j))
                    core = g * 13 + j;
    if (core < 0)
        return 0;
    // Reads the register map directly, so it must name the LOAD instruction, under which key()
    // files the register. The SENSE codes 0x7E and 0x7F would find nothing here.
    auto dbgr = [&](uint8_t load) {
        auto it = jtagRegs_.find((static_cast<uint64_t>(coreTarget(core)) << 8) | load);
        return it == jtagRegs_.end() ? 0u : it->second;
    };
    const uint32_t d0 = dbgr(0x5E), d1 = dbgr(0x5F);
    const bool upper0 = (d0 & 0x40000000u) && (d0 & 0x00400000u);
    // The index keeps 14 bits and wraps to 0 after 0x3FFF, so it cannot run into the two half bits
    // above it.
    return (buffer << 24) | (static_cast<uint32_t>(core) << 16) | (upper0 ? 0x8000u : 0) |
           ((d1 & 0x40000000u) ? 0x4000u : 0) | (index & 0x3FFFu);
}

// Runs with the mutex held, after writeLocked has stored the value, once for each target that
// neither the memory side nor the error registers claimed.
void CpuPort::coreLoad(uint32_t target, uint8_t instruction, uint32_t v)
{
    const uint32_t top = target >> 24;
    if (top == 0x08 && instruction == 0x80) {
        // Core-disable mask of a CMG: its cores leave the core status.
        for (int g = 0; g < 4; ++g)
            if (target == cmgTarget(g))
                available_[static_cast<size_t>(g)] = ~v & 0xFFF80000u;
    }
    // Both instructions are mirrored into one register, so a chip-level SENSE of 0x0F shows
    // whichever was loaded last.
    if (target == 0 && (instruction == 0x24 || instruction == 0x25))
        jtagRegs_[(static_cast<uint64_t>(0) << 8) | 0x0F] = v;   // history status
}

CoreFaults CpuPort::coreFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return core_.faults;
}

// Replaces the whole set. The console therefore fetches a copy, changes one entry and hands all of
// it back, which keeps the other faults as they were.
void CpuPort::setCoreFaults(const CoreFaults& f)
{
    std::lock_guard<std::mutex> lock(mutex_);
    core_.faults = f;
}

// A planted value stays until the same field is planted again; planting 1 brings back the default.
// The ranges of chain and field are checked by coreCommand, not here.
void CpuPort::plantTdr(int chain, unsigned field, unsigned value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    core_.planted[{chain, field}] = value & 0x3F;
}

void CpuPort::notePathScan(bool routed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++(routed ? core_.routedScans : core_.bareScans);
}

std::pair<unsigned, unsigned> CpuPort::pathScans()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {core_.routedScans, core_.bareScans};
}

std::vector<std::vector<uint8_t>> CpuPort::controlScans()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return core_.controlScans;
}

// The record stops growing at 4096 control scans, but ringScanIn still gets each scan after that.
// It is called with the mutex held.
void CpuPort::scanIn(uint16_t instruction, const uint8_t* bits, size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (instruction == kControl && core_.controlScans.size() < 4096)
        core_.controlScans.emplace_back(bits, bits + bytes);
    ringScanIn(instruction, bits, bytes);
}

// Returns true when the model makes up the answer and false when the caller should ask the next
// handler. Ring chains are tried first. A control chain too short to hold bit 83, such as one not
// scanned yet, counts as having the bit clear.
bool CpuPort::scanOut(uint16_t instruction, const std::vector<uint8_t>& control, std::vector<uint8_t>& out)
{
    if (ringScanOut(instruction, out))
        return true;
    const int i = tdrIndex(instruction);
    if (i < 0)
        return false;
    // With bit 83 of the control chain set the chain reads as stored.
    if (control.size() > kControlBit83Byte && (control[kControlBit83Byte] & kControlBit83Mask))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const unsigned bits = kTdrs[i].bits;
    out.assign((bits + 7) / 8, 0);
    // A field without a planted value reads 1, the good result. Four good fields in a row give the
    // bytes 0x04 0x10 0x41. Chain 0 needs 11 bytes for its 84 bits, and the last 4 bits stay 0.
    for (unsigned k = 0; k < bits / 6; ++k) {
        auto it = core_.planted.find({i, k});
        setField(out, 6 * k, it == core_.planted.end() ? 1 : it->second);
    }
    return true;
}

std::string CpuPort::coreState()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return coreStateLocked();
}

// The caller holds the mutex. describe() comes here for that reason, since coreState() would try
// to lock it a second time.
std::string CpuPort::coreStateLocked()
{
    auto reg = [&](uint8_t cmd, uint32_t sel) -> unsigned long long {
        auto it = portRegs_.find(cmd >= 0xB1 && cmd <= 0xBF ? (static_cast<uint64_t>(sel) << 8) | cmd : cmd);
        return it == portRegs_.end() ? 0 : it->second;
    };
    // This is the condition coreRead uses, but without counting a read, so showing the state does
    // not move the PLLs forward. They show as starting until the status has been read twice.
    const bool locked = core_.pllRunning && !core_.faults.pllNoLock && core_.pllReads >= 2;
    const unsigned long long run = reg(0x84, 0);
    const char* proc = run == 0x00080000 ? "running" : run == 0x000C0000 ? "stopping" : "held";
    const char* fuse = !core_.fuseRunning ? "not started"
                       : core_.faults.fuse == 2 || core_.fuseReads < 3 ? "busy"
                       : core_.faults.fuse == 1                          ? "done unclean"
                                                                         : "done";
    char b[512];
    snprintf(b, sizeof b,
             "PLLs %s%s  clocks %s  processor %s  fuse load %s  control scans %zu\n"
             "0x84 0x%08llx  0x87 0x%08llx  0x88 0x%08llx  0xA1 0x%08llx  root AS 0x%08llx  root IMR 0x%08llx\n",
             locked ? "locked" : core_.pllRunning ? "starting" : "stopped",
             locked && core_.pllSecond ? " (both)" : "", reg(0xB1, 0) == 0x30000000 ? "on" : "off", proc, fuse,
             core_.controlScans.size(), run, reg(0x87, 0), reg(0x88, 0), reg(0xA1, 0), reg(0x9D, 0), reg(0x9E, 0));
    return b;
}

namespace {


// Scans of code 0x22 on a node channel: the control chain's scans in are
// recorded, the TDR chains answer their result fields; the chain store
// below keeps every chain as scanned.
class CoreScanCommand : public IoCommand {
public:
    // The next handler is shared, while the chassis and the chain store are held by reference and
    // must outlive this object.
    CoreScanCommand(std::shared_ptr<IoCommand> next, Chassis& c, devices::JtagModel& store)
        : next_(std::move(next)), c_(c), store_(store)
    {
    }
    uint32_t dataLength(uint32_t cmd, uint32_t addr, uint32_t ctrlLen, bool write) override
    {
        return next_ ? next_->dataLength(cmd, addr, ctrlLen, write) : ctrlLen;
    }
    // The path is tallied before the ring fault is tested, so a failed read still counts as a
    // scan. A node without a CPU port goes straight to the next handler.
    uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t n) override
    {
        CpuPort* p = port(c_, bc.channel());
        std::vector<uint8_t> v;
        // The chain instruction sits in bits 8 to 23 of the command: 0x0002B100 gives 0x2B1.
        const uint16_t instruction = static_cast<uint16_t>((cmd >> 8) & 0xFFFF);
        if (p)
            p->notePathScan(routed(bc));
        if (p && p->ringFails(instruction))
            return 0x0004;
        if (p && p->scanOut(instruction, store_.chain(bc.channel(), 0x22, kControl), v)) {
            // Fills exactly n bytes: a longer chain is cut, a shorter one is padded with zeros.
            for (size_t i = 0; i < n; ++i)
                out[i] = i < v.size() ? v[i] : 0;
            return 0;
        }
        return next_ ? next_->read(bc, cmd, addr, out, n) : 0x0004;
    }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t n) override
    {
        CpuPort* fp = port(c_, bc.channel());
        if (fp && fp->ringFails(static_cast<uint16_t>((cmd >> 8) & 0xFFFF)))
            return 0x0004;
        // The store takes the scan first, and the port records it only on return code 0, so the
        // two hold the same scans. The first data byte is not part of the chain and is skipped.
        const uint16_t rc = next_ ? next_->write(bc, cmd, addr, in, n) : 0x0004;
        CpuPort* p = port(c_, bc.channel());
        if (p)
            p->notePathScan(routed(bc));
        if (rc == 0 && p && n > 1)
            p->scanIn(static_cast<uint16_t>((cmd >> 8) & 0xFFFF), in + 1, n - 1);
        return rc;
    }

private:
    static bool routed(BoardController& bc) { return (bc.plainRead(kSbcPath, 1) & 0xFF) == 0x80; }
    std::shared_ptr<IoCommand> next_;
    Chassis& c_;
    devices::JtagModel& store_;
};

const ChassisExtensionRegistrar chassisRegistrar("cpu-core", [](VChassis& vc) {
    devices::ChassisDevices& d = devices::devicesOf(vc);
    Chassis& c = vc.model();
    // The present 0xA2 handler is fetched as an argument before the new one replaces it, which
    // makes it the next in line. The chassis lock covers both steps.
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    c.registerIoCommand(0xA2, std::make_shared<CoreScanCommand>(c.ioCommand(0xA2), c, d.jtag()));
});

} // namespace

namespace {

// The node signals of node n: bits of output port 1 (register 0x03) of
// expander 0 of router n, in the signal order of the node signal HAP.
const struct {
    const char* name;
    unsigned bit;
} kSignals[6] = {{"M_RESET/PLL_RESET_L", 2}, {"TRST_L", 7},           {"NODE_I2C_CLK_EN", 4},
                 {"TCK_DRV_EN", 3},          {"POWER_ON_RESET_L", 5}, {"P_TAP_SEL", 6}};

std::string signalsOf(Chassis& c, CpuPort& p, int node)
{
    std::string out;
    env::EnvDevices* e = env::of(c);
    if (e && node >= 0 && node < 16 && e->router[node][0]) {
        // Port 1 is the second byte of the outputs. A value of 0x84 there shows
        // M_RESET/PLL_RESET_L (bit 2) and TRST_L (bit 7) on and the other four off.
        const unsigned port1 = (e->router[node][0]->outputs() >> 8) & 0xFF;
        out = "node signals:";
        for (const auto& s : kSignals)
            out += std::string(" ") + s.name + ((port1 >> s.bit) & 1 ? " on" : " off");
        out += "\n";
    } else {
        out = "node signals: no router expander\n";
    }
    unsigned path = 0;
    {
        // The chassis lock covers only the register read and is released before pathScans takes
        // the port's own mutex.
        std::lock_guard<std::recursive_mutex> lk(c.mutex());
        path = c.controller(node).plainRead(kSbcPath, 1) & 0xFF;
    }
    const auto scans = p.pathScans();
    char b[128];
    snprintf(b, sizeof b, "SBC path 0x%02x  chain scans routed %u, not routed %u\n", path, scans.first, scans.second);
    return out + b;
}

} // namespace

// False means the action is not handled here and cpuCommand goes on looking; true means out and ok
// are final, even for a usage error.
bool coreCommand(Chassis& c, CpuPort& p, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.size() < 3)
        return false;
    const std::string& what = a[2];
    unsigned long long node = 0;
    if (errCommand(p, a, out, ok))
        return true;
    if (what == "signals" && a.size() == 3 && parseNumber(a[1], node) && node < static_cast<unsigned>(kNodes)) {
        out = signalsOf(c, p, static_cast<int>(node));
        ok = true;
        return true;
    }
    unsigned long long x = 0, y = 0, z = 0;
    // Only pll, fuse and version change this copy and reach setCoreFaults at the end. The other
    // actions change state elsewhere and return early.
    CoreFaults f = p.coreFaults();
    if (what == "pll" && a.size() == 4 && (a[3] == "nolock" || a[3] == "ok")) {
        f.pllNoLock = a[3] == "nolock";
        out = "pll " + a[3] + "\n";
    } else if (what == "fuse" && a.size() == 4 && (a[3] == "clean" || a[3] == "unclean" || a[3] == "endless")) {
        f.fuse = a[3] == "clean" ? 0 : a[3] == "unclean" ? 1 : 2;
        out = "fuse " + a[3] + "\n";
    } else if (what == "version" && a.size() == 4 && (a[3] == "ok" || (parseNumber(a[3], x) && x <= 0xFFFFFFFFull))) {
        f.version = a[3] == "ok" ? -1 : static_cast<int64_t>(x);
        out = "version " + a[3] + "\n";
    } else if (what == "tdr" && a.size() == 6 && parseNumber(a[3], x) && x < 17 && parseNumber(a[4], y) &&
               y < kTdrs[x].bits / 6 && parseNumber(a[5], z) && z < 64) {
        // The field limit depends on the chain, so the chain number is checked before it indexes
        // the table. Chain 0 takes fields 0 to 13.
        p.plantTdr(static_cast<int>(x), static_cast<unsigned>(y), static_cast<unsigned>(z));
        out = "tdr planted\n";
        ok = true;
        return true;
    } else if (what == "ring" && a.size() == 4 && (a[3] == "fail" || a[3] == "ok")) {
        p.setRingFault(a[3] == "fail");
        out = "ring scans " + a[3] + "\n";
        ok = true;
        return true;
    } else if (what == "scan" && a.size() == 6 && parseNumber(a[3], x) && x <= 0xFFFF && a[4] == "fail" &&
               parseNumber(a[5], y) && y <= 1000000) {
        p.failScans(static_cast<uint16_t>(x), static_cast<unsigned>(y));
        out = "the next " + a[5] + " scans of chain " + a[3] + " fail\n";
        ok = true;
        return true;
    } else if (what == "pll" || what == "fuse" || what == "version" || what == "tdr" || what == "ring" ||
               what == "scan") {
        // A known action with bad arguments ends here, so the user sees this usage text and not
        // "unknown cpu action".
        out = "usage: cpu <node> pll nolock|ok | fuse clean|unclean|endless | version <word>|ok | tdr <chain 0-16> "
              "<field> <value 0-63> | ring fail|ok | scan <chain> fail <count>\n";
        ok = false;
        return true;
    } else {
        return false;
    }
    p.setCoreFaults(f);
    ok = true;
    return true;
}

} // namespace sp::sim::cpu
