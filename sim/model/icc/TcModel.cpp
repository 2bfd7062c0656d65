/*
 * Answers CSR accesses to the TC and TD windows: write() and read() work out the unit and offset
 * from the address, then drive that TC's RAM controller state machine or the RBIST engine of that
 * TC or TD. An RBIST result is decided by judge() when a setting or phase word arrives, from the
 * engine's state and the list of injected faults, so reading a result just fetches a stored word.
 * An access that is not taken returns false and is left to plain storage, the same map that
 * traffic() counts in. There is no locking here, so callers have to serialise their calls.
 */
#include "model/icc/TcModel.h"

#include <cstdio>

namespace sp::sim::icc {

// Rbist::phase is the index of the word expected next; 7 means the whole sequence has been seen.
const uint64_t kRbistPhases[7] = {0x0, 0x180, 0x8F, 0x32F, 0x3AF, 0x10F, 0x1005};

namespace {

constexpr uint32_t kRamcCtrl = 0x400, kPort0 = 0x408, kPort2 = 0x418;
constexpr uint32_t kTcSetting = 0x1008, kTcPhase = 0x1010, kTcResult = 0x1018;
constexpr uint32_t kTdSetting = 0xE0, kTdPhase = 0xE8, kTdResult = 0xF0;
constexpr uint32_t kRniCounters = 0x00C00148, kQueueCounters = 0x00000068;

// The registers behind the extended indirect access interface.
constexpr uint32_t kMarked[] = {
    0x448, 0x450, 0x508, 0x510, 0x528, 0x548, 0x550, 0x558,   // OPSR 1, 2, 7, 8, 11-14
    0x470, 0x480, 0x560, 0x568, 0x570, 0x578, 0x580, 0x588,   // EG 0, 6, 3-5, 9-11
};

// Unit n and window offset of an address in the windows at `base` (TC
// 0x08000000, TD 0x09000000), units 1 MiB apart.
bool window(uint32_t a, uint32_t base, unsigned units, unsigned& n, uint32_t& off)
{
    if ((a & 0xFF000000u) != base)
        return false;
    // With base 0x08000000, 0x08301008 gives n = 3 and off = 0x1008, while 0x08600000 gives n = 6
    // and fails for the six TCs. n and off are overwritten even then, so they count only when the
    // result is true.
    n = (a >> 20) & 0xFu;
    off = a & 0xFFFFFu;
    return n < units;
}

bool tcWindow(uint32_t a, unsigned& n, uint32_t& off)
{
    return window(a, 0x08000000u, kTcs, n, off);
}

bool tdWindow(uint32_t a, unsigned& n, uint32_t& off)
{
    return window(a, 0x09000000u, kTds, n, off);
}

int oneHot(uint64_t bits)
{
    // bits & (bits - 1) drops the lowest set bit, so a remainder means several bits: 0x10 gives 4,
    // 0x18 gives -1.
    if (bits == 0 || (bits & (bits - 1)) != 0)
        return -1;
    int k = 0;
    while (!(bits & 1u)) {
        bits >>= 1;
        ++k;
    }
    return k;
}

} // namespace

uint64_t TcModel::ramPattern(unsigned tc, unsigned ram, unsigned entry, unsigned word)
{
    // TC 1, RAM 2, entry 5, word 1 gives 0xA10201005A5A0005, so a wrong unit, RAM, word or entry
    // can be told from the value alone.
    return (static_cast<uint64_t>(0xA0u + tc) << 56) | (static_cast<uint64_t>(ram) << 48) |
           (static_cast<uint64_t>(word) << 40) | (0x5A5Aull << 16) | entry;
}

uint64_t TcModel::ramWord(unsigned tc, unsigned ram, unsigned entry, unsigned word) const
{
    // Wrapping lets a read burst run past entry 0xFFFF on to entry 0, and keeps the entry out of
    // the key's RAM bits.
    entry %= kRamEntries;
    auto it = ram_.find((tc << 20) | (ram << 16) | entry);
    return it != ram_.end() ? it->second[word % 3] : ramPattern(tc, ram, entry, word % 3);
}

bool TcModel::marked(uint32_t off) const
{
    for (uint32_t m : kMarked)
        if (m == off)
            return true;
    return false;
}

void TcModel::ramcWrite(unsigned tc, uint64_t v)
{
    // The state machine moves on writes of the control word. Each transfer needs its own start,
    // and a word that does not fit the present state drops it back to Idle.
    Ramc& r = ramc_[tc];
    r.ctrl = v;
    if (v == 0) {
        r.state = Ramc::Idle;
        return;
    }
    const int ram = oneHot((v >> 5) & 0xFFFu);
    if (ram < 0) {
        r.state = Ramc::Idle;   // no RAM or several: the controller does nothing
        return;
    }
    const bool start = v & 1u, data = ((v >> 3) & 3u) == 3u;
    if (start && data) {
        r.ram = ram;
        // The address is latched now because port 0x418 is used again for the entry's third data
        // word.
        r.address = static_cast<uint32_t>(r.port[2] % kRamEntries);
        r.state = Ramc::Armed;
    } else if (start) {
        r.ram = ram;
        r.state = Ramc::ReadAddress;
    } else if (r.state == Ramc::Armed && ram == r.ram && data) {
        // All three ports are stored at once, so they must hold the data before this control write
        // arrives.
        ram_[(tc << 20) | (static_cast<uint32_t>(ram) << 16) | r.address] = r.port;
        r.state = Ramc::Idle;
    } else if (r.state == Ramc::Armed && ram == r.ram) {
        // Every read phase begins again at the latched address, on each port separately.
        r.next = {};
        r.state = Ramc::ReadData;
    } else {
        r.state = Ramc::Idle;
    }
}

unsigned TcModel::resultSlot(const Rbist& r) const
{
    switch (oneHot(r.unitHot)) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 1;
    // Units 3-6 share slot 0, and a unit field that is not one-hot lands there too.
    default: return 0;
    }
}

void TcModel::judge(bool tc, unsigned n)
{
    Rbist& r = tc ? tcRbist_[n] : tdRbist_[n];
    uint64_t& result = r.result[tc ? resultSlot(r) : 0];
    // A sequence error reports bit 63 alone, with address and bit fields of zero, and it wins over
    // any injected fault.
    if (r.bad) {
        result = 1ull << 63;
        return;
    }
    // Until the seventh phase word the slot keeps its earlier value.
    if (r.phase < 7)
        return;
    result = 0;
    const int unit = oneHot(r.unitHot);
    for (const Fault& f : faults_) {
        // The size is the last address tested, so a fault at exactly r.size is still found. The
        // first matching fault in the order of the failRam() calls is the one reported.
        if (f.tc != tc || f.n != n || f.ramId != r.ramId || f.address > r.size)
            continue;
        if (tc && static_cast<int>(f.unit) != unit)
            continue;
        // For address 0x12 and bit 5 a TC reports 0x8005001200000000 and a TD 0x8000000000005012.
        result = tc ? (1ull << 63) | (static_cast<uint64_t>(f.bit & 0x7Fu) << 48) |
                          (static_cast<uint64_t>(f.address & 0x3FFu) << 32)
                    : (1ull << 63) | (static_cast<uint64_t>(f.bit & 0x7Fu) << 12) | (f.address & 0x3FFu);
        return;
    }
}

void TcModel::rbistSetting(bool tc, unsigned n, uint64_t v)
{
    Rbist& r = tc ? tcRbist_[n] : tdRbist_[n];
    r.log.push_back(v);
    // The exact values 2, 1 and 0 are tested first: 1 has bit 0 set as well and would otherwise
    // start a test. Other even words are logged and ignored.
    if (v == 2) {
        r.init = true;
        r.active = false;
        r.result = {};
    } else if (v == 1) {
        // init and the results survive the end of a test, so several tests can follow one
        // initialise.
        r.active = false;
    } else if (v == 0) {
        r.init = r.active = false;
    } else if (v & 1u) {
        // On a TC, 0x3FF040B01 selects RAM ID 0x0B, unit 2 (one-hot 0x04) and size 0x3FF.
        r.ramId = static_cast<unsigned>((v >> 8) & 0xFFu);
        r.unitHot = tc ? static_cast<unsigned>((v >> 16) & 0x7Fu) : 0;
        r.size = static_cast<unsigned>((v >> 24) & 0x3FFu);
        r.phase = 0;
        r.active = true;
        r.bad = !r.init;
        // Units 0-2 share their RAMs with the RAM controller, which must be idle.
        const int unit = oneHot(r.unitHot);
        if (tc && unit >= 0 && unit <= 2 && ramc_[n].ctrl != 0)
            r.bad = true;
        judge(tc, n);
    }
}

void TcModel::rbistPhase(bool tc, unsigned n, uint64_t v)
{
    Rbist& r = tc ? tcRbist_[n] : tdRbist_[n];
    r.log.push_back(v);
    if (!r.active)
        return;
    // The bound also protects the table index, and makes an eighth phase word an error. Once set,
    // bad stays until the next setting word that starts a test.
    if (r.phase < 7 && v == kRbistPhases[r.phase])
        ++r.phase;
    else
        r.bad = true;
    judge(tc, n);
}

bool TcModel::write(uint32_t a, uint64_t v)
{
    unsigned n = 0;
    uint32_t off = 0;
    if (tcWindow(a, n, off)) {
        if (off == kRamcCtrl) {
            ramcWrite(n, v);
            return true;
        }
        if (off >= kPort0 && off <= kPort2 && off % 8 == 0) {
            ramc_[n].port[(off - kPort0) / 8] = v;
            return true;
        }
        // Returning true keeps the value out of plain storage. With the control word at 0 the
        // offset falls through to false and is stored as usual.
        if (marked(off) && ramc_[n].ctrl != 0)
            return true;   // the interface is busy: the write is lost
        if (off == kTcSetting) {
            rbistSetting(true, n, v);
            return true;
        }
        if (off == kTcPhase) {
            rbistPhase(true, n, v);
            return true;
        }
        return off >= kTcResult && off < kTcResult + 0x20;   // read-only
    }
    if (tdWindow(a, n, off)) {
        if (off == kTdSetting) {
            rbistSetting(false, n, v);
            return true;
        }
        if (off == kTdPhase) {
            rbistPhase(false, n, v);
            return true;
        }
        return off == kTdResult;
    }
    return false;
}

bool TcModel::read(uint32_t a, uint64_t& v)
{
    unsigned n = 0;
    uint32_t off = 0;
    if (tcWindow(a, n, off)) {
        Ramc& r = ramc_[n];
        if (off == kRamcCtrl) {
            v = r.ctrl;
            return true;
        }
        if (off >= kPort0 && off <= kPort2 && off % 8 == 0) {
            const unsigned p = (off - kPort0) / 8;
            // Reading has a side effect: only the port that is read steps on, so one read of each
            // port gives the three words of one entry.
            if (r.state == Ramc::ReadData)
                v = ramWord(n, static_cast<unsigned>(r.ram), r.address + r.next[p]++, p);
            else if (r.state == Ramc::ReadAddress && p == 2)
                v = r.address;
            else
                v = r.port[p];
            return true;
        }
        if (marked(off) && r.ctrl != 0) {
            v = 0xDEADBEEF00000000ull | (r.ctrl << 12) | off;   // garbage
            return true;
        }
        if (off >= kTcResult && off < kTcResult + 0x20 && off % 8 == 0) {
            v = tcRbist_[n].result[(off - kTcResult) / 8];
            return true;
        }
        return false;
    }
    if (tdWindow(a, n, off) && off == kTdResult) {
        v = tdRbist_[n].result[0];
        return true;
    }
    return false;
}

void TcModel::failRam(bool tc, unsigned n, unsigned unit, unsigned ramId, unsigned address, unsigned bit)
{
    // The fault counts from the next judge() call; results already stored do not change. The unit
    // is not compared for a TD.
    faults_.push_back(Fault{tc, n, unit, ramId, address, bit});
}

const std::vector<uint64_t>& TcModel::rbistLog(bool tc, unsigned n) const
{
    // An n out of range needs an empty log that outlives the call, since a reference is returned.
    static const std::vector<uint64_t> none;
    if (tc)
        return n < kTcs ? tcRbist_[n].log : none;
    return n < kTds ? tdRbist_[n].log : none;
}

void TcModel::traffic(unsigned rni, uint64_t packets, int queue)
{
    // RNI numbers share the range of the TCs; others are ignored. For 10 packets the first
    // interface counter gains 10 and the seventeenth 170.
    if (rni >= kTcs)
        return;
    // Each counter moves by its own multiple, so a swapped register shows.
    for (uint32_t i = 0; i < 17; ++i)
        csrs_[kRniCounters + (rni << 24) + 8 * i] += packets * (i + 1);
    if (queue >= 0 && queue < 256)
        for (uint32_t i = 0; i < 4; ++i)
            csrs_[kQueueCounters + (rni << 24) + (static_cast<uint32_t>(queue) << 16) + 8 * i] += packets * (i + 1);
}

std::string TcModel::describe() const
{
    std::string out;
    char b[160];
    for (unsigned n = 0; n < kTcs; ++n) {
        const Rbist& r = tcRbist_[n];
        // Slot 3 is printed first because it belongs to unit 0.
        snprintf(b, sizeof b, "TC%u ramc %016llx rbist results %016llx %016llx %016llx %016llx\n", n,
                 static_cast<unsigned long long>(ramc_[n].ctrl), static_cast<unsigned long long>(r.result[3]),
                 static_cast<unsigned long long>(r.result[2]), static_cast<unsigned long long>(r.result[1]),
                 static_cast<unsigned long long>(r.result[0]));
        out += b;
    }
    for (const Fault& f : faults_) {
        snprintf(b, sizeof b, "RAM fault: %s%u unit %u RAM ID 0x%02x address 0x%x bit %u\n", f.tc ? "TC" : "TD", f.n,
                 f.unit, f.ramId, f.address, f.bit);
        out += b;
    }
    return out;
}

} // namespace sp::sim::icc
