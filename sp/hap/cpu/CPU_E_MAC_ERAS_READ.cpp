/*
 * work reads the CPU's HAP data once, builds the run's Settings and gives each visited MAC its own
 * MacFaults, whose handle turns the masked status into the word to report. handle runs the
 * failing-bit step before the row step, since the row step drops report bits not noted in keep_.
 * Both steps edit the shared HAP data in place and write out just the changed part through store.
 * Recorded failing bits and soft-repair rows are also noted in the MAC's flags.
 */
#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/cpu_mac_err.h"

#include <memory>

CPU_MAC_ERR_ENTRY(CPU_E_MAC_ERAS_READ, 1, PerMac, 4, 128)

// Error status of the MACs of PARA[0]: DATA[31 - i] = the status of MAC i
// to report. Correctable HBM errors are handled first where the rescue
// settings allow: failing bits go to the stack's Repair rows, failing rows
// to its soft-repair table, else to its page list, all in the CPU's HAP
// data, which the next power-on applies. What is not handled moves to its
// report bit.
namespace {

using namespace cpu::macerr;
using cpu::mem::MemFrame;

constexpr uint32_t bit(unsigned n)
{
    return 1u << n;
}
// The union of the two masks below; a bit added to either must be added here too, or handle will
// not start the handling for it.
constexpr uint32_t kHandled = 0x002CA080;     // bits 7, 13, 15, 18, 19, 21
constexpr uint32_t kFailingBits = 0x00242000; // bits 13, 18, 21
constexpr uint32_t kRowErrors = 0x00088080;   // bits 7, 15, 19
// Keeps the row errors 7, 15 and 19 and their report bits 3, 11 and 22. It drops the failing-bit
// classes and also their report bits 9 and 17, which survive only through keep_.
constexpr uint32_t kRowReport = 0xEC48CDCF;
// Handling flags of a MAC.
constexpr uint32_t kFlagRow = bit(0), kFlagBits = bit(1), kFlagMoved23 = bit(2);

// The rescue settings of one run.
struct Settings {
    uint32_t h = 0, f = 0;
    unsigned pageLimit = 0, rowLimit = 0, bitLimit = 0;
    uint32_t nibbles = 0;

    Settings(const current_cpu_hard_info_t& hard, uint32_t flag20)
        : h(hard.gendata.hbm_rescue_setting[0]), f(flag20), nibbles(hard.gendata.rcr[0][3])
    {
        pageLimit = (h >> 16) & 0xF;
        // Bit 27 of the flag word makes its own code override the one in the rescue setting. Codes
        // 0 to 4 give a limit of four rows per step, so 3 means 12; codes 5 to 7 give 2048.
        const unsigned k = (f & bit(27)) ? (f >> 24) & 7 : (h >> 20) & 7;
        rowLimit = k <= 4 ? 4 * k : 2048;
        bitLimit = (h >> 24) & 3;
    }
    bool has(unsigned n) const { return (h & bit(n)) != 0; }
    uint32_t nibble(unsigned ch) const
    {
        // Channels share nibbles in pairs: channels 5 and 7 both use nibble 3, bits 15 to 12.
        static const unsigned kNibble[8] = {0, 1, 0, 1, 2, 3, 2, 3};
        return (nibbles >> (4 * kNibble[ch & 7])) & 0xF;
    }
};

// One MAC's handling.
class MacFaults {
public:
    MacFaults(MacRun& run, const Settings& s, current_cpu_hap_info_t& hap, unsigned mac)
        : run_(run), f_(run.mac()), s_(s), hap_(hap), stack_(hap.fru_lsi_info_area.hbm[mac]), mac_(mac),
          mem_(run.hard().fru_intnl_use_area.mem[mac])
    {
    }
    int handle(uint32_t& v);

private:
    int writeFlags() { return f_.load(FLAGS_W, c_); }
    // part must lie inside hap_, and callers change it in memory before they store it.
    int store(uint8_t* part, unsigned size)
    {
        f_.api->hapi_set_fruhap_data(f_.info, f_.at(), __LINE__, run_.cpu(), part, size, size,
                                     reinterpret_cast<unsigned char*>(&hap_), sizeof hap_);
        return f_.failed() ? -1 : 0;
    }
    int failingBits(uint32_t& v);
    void reportFailingBits(uint32_t& v)
    {
        const uint32_t before = v;
        move(v, 21, 17);
        move(v, 13, 9);
        // Only bits that the moves newly set are kept: bit 21 moved to 17 leaves bit 17 in keep_.
        keep_ |= v & ~before;
    }
    int failingBitsOf(unsigned k, uint32_t& v);
    int rows(uint32_t& v);
    int captureRows(unsigned c, uint32_t a, bool& r, uint32_t& q);
    uint8_t* slotEntry(unsigned ch, unsigned h, unsigned b) { return stack_.SPPR[ch][h][b]; }
    // Each bank has two 4-byte slots, and bit 31 marks a slot as used, so the result is 0 to 2.
    unsigned used(unsigned ch, unsigned h, unsigned b)
    {
        const uint8_t* e = slotEntry(ch, h, b);
        return ((cpu::hbm::le32(e) >> 31) & 1u) + ((cpu::hbm::le32(e + 4) >> 31) & 1u);
    }
    bool applied(unsigned ch, unsigned h, unsigned b)
    {
        const uint8_t* e = slotEntry(ch, h, b);
        // The top two bits give a slot's state: 3 counts as applied, while rows counts state 2
        // against the row limit.
        return (cpu::hbm::le32(e) >> 30) == 3 || (cpu::hbm::le32(e + 4) >> 30) == 3;
    }

    MacRun& run_;
    MemFrame& f_;
    const Settings& s_;
    current_cpu_hap_info_t& hap_;
    // Refers into hap_, so changes made here are the ones store writes out.
    lsi_area_org_cpu_hbm_t& stack_;
    const unsigned mac_;
    const intnl_use_area_cpumem_t& mem_;
    uint32_t c_ = 0;   // handling flags
    // Rows seen in this run by capture, half and bank, used to spot a repeat in an odd capture.
    uint32_t rowTable_[4][2][32] = {};
    uint32_t keep_ = 0;   // report bits the failing-bit step set
};

int MacFaults::handle(uint32_t& v)
{
    uint32_t status = 0, mask = 0;
    if (f_.block(true) < 0 || run_.select(mac_) < 0 || f_.sense(ERAS, &status) < 0 || f_.sense(ERASM, &mask) < 0 ||
        f_.sense(FLAGS, &c_) < 0 || f_.block(false) < 0)
        return -1;
    // Masked errors are neither handled nor reported.
    v = status & mask;
    // The flag lives in the MAC, so bit 23 is treated as a row error on bit 15 once; while the
    // flag stays set, a later bit 23 is reported as it is.
    if ((s_.f & bit(19)) && (v & bit(23)) && !(c_ & kFlagMoved23)) {
        c_ |= kFlagMoved23;
        move(v, 23, 15);
        if (writeFlags() < 0)
            return -1;
    }
    // Setting bit 30 turns handling off and leaves the status as read. Bit 31 records nothing and
    // goes straight to the report bits.
    if (!s_.has(30) && (v & kHandled)) {
        if (s_.has(31)) {
            move(v, 21, 17);
            move(v, 13, 9);
            move(v, 15, 11);
            move(v, 7, 3);
            move(v, 19, 22);
        } else {
            if ((v & kFailingBits) && failingBits(v) < 0)
                return -1;
            if ((v & kRowErrors) && rows(v) < 0)
                return -1;
        }
    }
    // These moves come last so that they also catch bit 17 when the handling above has just set
    // it.
    if (s_.f & bit(31)) {
        move(v, 17, 25);
        move(v, 16, 25);
    }
    if (s_.f & bit(30)) {
        move(v, 21, 25);
        move(v, 13, 25);
    }
    return 0;
}

int MacFaults::failingBits(uint32_t& v)
{
    for (unsigned k = 0; k < 4; ++k) {
        // Once the failing-bit classes are reported there is nothing left
        // to record.
        if (!(v & kFailingBits))
            break;
        // Bits 13 and 21 are barred by setting bit 2 and bit 18 by setting bit 6; a bit limit of 0
        // bars both groups.
        if ((v & (bit(13) | bit(21))) && (s_.has(2) || s_.bitLimit == 0)) {
            reportFailingBits(v);
            continue;
        }
        if ((v & bit(18)) && (s_.has(6) || s_.bitLimit == 0)) {
            reportFailingBits(v);
            continue;
        }
        if (failingBitsOf(k, v) < 0)
            return -1;
    }
    return 0;
}

// The record attempt of capture k; clears the failing-bit classes from v
// (through a report move) when a half holds more bits than the limit.
int MacFaults::failingBitsOf(unsigned k, uint32_t& v)
{
    HalfMap old[2] = {}, fresh[2] = {};
    const uint32_t view = k << 29;
    for (unsigned h = 0; h < 2; ++h) {
        // The earlier bits come from one of two places: with bit 18 from the MAC's position
        // register, otherwise from the stack's stored Repair rows.
        if (v & bit(18)) {
            uint32_t positions = 0;
            if (f_.load(CHANNEL, view) < 0 || f_.sense(static_cast<uint8_t>(0x6A + h), &positions) < 0)
                return -1;
            for (unsigned b = 0; b < 3; ++b) {
                if (!(positions & bit(29 + b)))
                    continue;
                // Three 8-bit positions sit in the low bytes, with valid bits 29 to 31: 0x20000045
                // names just position 0x45, which is 69.
                const unsigned q = (positions >> (8 * b)) & 0xFF;
                // The map holds 160 positions; a larger byte names none.
                if (q >= 160) {
                    f_.api->hapi_print(f_.info, f_.at(), __LINE__,
                                       "MAC#%u capture %u half %u: failing-bit position %u ignored\n", mac_, k, h, q);
                    continue;
                }
                setMapBit(old[h], q);
            }
        } else {
            for (unsigned w = 0; w < 5; ++w) {
                const uint64_t word = cpu::hbm::le64(stack_.Repair[k][w]);
                // Half 0 is the upper 32 bits of each stored word and half 1 the lower; the write
                // below packs them the same way.
                old[h][w] = static_cast<uint32_t>(h == 0 ? word >> 32 : word);
            }
        }
        for (unsigned w = 0; w < 5; ++w) {
            const uint8_t reg = static_cast<uint8_t>(0x60 + 5 * h + w);
            uint32_t x = 0, y = 0;
            // The register is read in two views and their OR is loaded back into the matching
            // register from 0xE0 on. Only the first view counts as fresh failing bits.
            if (f_.load(CHANNEL, view | 0x10000000u) < 0 || f_.sense(reg, &x) < 0 || f_.load(CHANNEL, view) < 0 ||
                f_.sense(reg, &y) < 0 || f_.load(static_cast<uint8_t>(0xE0 + 5 * h + w), x | y) < 0)
                return -1;
            fresh[h][w] = w == 0 ? x & 0xFFFF : x;
        }
        old[h][0] &= 0xFFFF;
    }
    // Both halves are checked before anything is stored, so one half over the limit reports the
    // whole capture. With a limit of 2, one old and two fresh bits make 3 and are reported.
    for (unsigned h = 0; h < 2; ++h)
        if (countBits(old[h]) + countBits(fresh[h]) > s_.bitLimit) {
            reportFailingBits(v);
            return 0;
        }
    // With bit 18 alone the spread maps stay empty, and just the old positions are written.
    HalfMap spread[2] = {};
    if (v & (bit(13) | bit(21)))
        for (unsigned h = 0; h < 2; ++h)
            spread[h] = spreadMap(fresh[h], old[h]);
    // The flag was sensed from the MAC, so bits recorded in an earlier run are not written again
    // while it is set.
    if (c_ & kFlagBits)
        return 0;
    for (unsigned w = 0; w < 5; ++w)
        cpu::hbm::putLe64(stack_.Repair[k][w], static_cast<uint64_t>(old[0][w] | spread[0][w]) << 32 |
                                                  (old[1][w] | spread[1][w]));
    if (store(stack_.Repair[k][0], sizeof stack_.Repair[k]) < 0)
        return -1;
    c_ |= kFlagBits;
    return writeFlags();
}

int MacFaults::rows(uint32_t& v)
{
    const uint32_t u = v;
    // The failing-bit step's report bits stay.
    v &= kRowReport | keep_;
    const bool rowClass = (u & (bit(7) | bit(15))) != 0;
    const bool rowClass19 = (u & bit(19)) != 0;

    // r says that soft repair may still be used, and g below says the same of the page list.
    // Either can turn false during the captures and then stays false for the rest.
    bool r = !((rowClass && (s_.has(1) || s_.rowLimit == 0)) || (rowClass19 && (s_.has(5) || s_.rowLimit == 0)));
    uint32_t q = 0;
    if (r) {
        for (unsigned ch = 0; ch < 8; ++ch)
            for (unsigned h = 0; h < 2; ++h)
                for (unsigned e = 0; e < 32; ++e) {
                    unsigned usedSoFar = 0;
                    for (unsigned slot = 0; slot < 2; ++slot) {
                        const uint32_t w = cpu::hbm::le32(slotEntry(ch, h, e) + 4 * slot);
                        if (!(w & bit(31)))
                            continue;
                        ++usedSoFar;
                        if ((w >> 30) == 2)
                            ++q;
                        // captureRows uses half 1 for vendor 1 only, so a used slot there is
                        // unexpected data for vendor 6.
                        if (h == 1 && mem_.cpuHBMVendor == 6)
                            return f_.hwFail(HAP_HW_UNEXP_DATA_UE, {1, 1, 7, usedSoFar, 6, 0, ch, 1, e});
                    }
                }
        // One capture serves up to four channels, so room for four more rows is required: with a
        // limit of 12, at most 8 may be pending.
        r = q + 4 <= s_.rowLimit;
    }
    unsigned n = 0;
    for (const auto& page : stack_.OsPage)
        if (cpu::hbm::le32(page) & bit(31))
            ++n;
    // A full list still passes, so that a page already on it can be recognised; adding one needs n
    // below the limit.
    bool g = n <= s_.pageLimit;
    if ((rowClass && (s_.has(0) || s_.pageLimit == 0)) || (rowClass19 && (s_.has(4) || s_.pageLimit == 0)))
        g = false;

    if (!r && !g) {
        // With the row flag set, errors 15 and 7 keep their own bits here, while 19 is moved
        // either way.
        if (!(c_ & kFlagRow)) {
            move(v, 15, 11);
            move(v, 7, 3);
        }
        move(v, 19, 22);
        return 0;
    }
    for (unsigned c = 0; c < 4; ++c) {
        uint32_t r40 = 0, a = 0, r57 = 0, r5b = 0, rc = 0;
        if (f_.block(true) < 0 || f_.load(CHANNEL, c << 29) < 0 || f_.sense(0x40, &r40) < 0 ||
            f_.sense((v & bit(19)) ? 0x44 : 0x41, &a) < 0 || f_.sense(0x57, &r57) < 0 || f_.sense(0x5B, &r5b) < 0 ||
            f_.sense(static_cast<uint8_t>(0x18 + c), &rc) < 0 || f_.block(false) < 0)
            return -1;
        // A capture counts only if one of its registers shows an error and bit 31 of its address
        // word is clear.
        const bool counts = ((r40 & bit(31)) || (r40 & 0x4000C000u) || (r5b & 0x40400000u) || (rc & bit(19))) &&
                            !(a & bit(31));
        if (!counts)
            continue;
        if (r && captureRows(c, a, r, q) < 0)
            return -1;
        bool paged = false;
        // captureRows may just have cleared r, in which case the same capture falls through to the
        // page list.
        if (!r && g) {
            const uint32_t page = pageRecord(a, mem_.cpuHBMCapacity, (r57 & bit(19)) != 0);
            bool known = false;
            for (const auto& p : stack_.OsPage)
                known = known || cpu::hbm::le32(p) == page;
            // The page is already listed, so it is not added twice; the error is reported instead,
            // and later captures no longer try the list.
            if (known) {
                g = false;
            } else if (n < s_.pageLimit) {
                cpu::hbm::putLe32(stack_.OsPage[n], page);
                if (store(stack_.OsPage[n], sizeof stack_.OsPage[n]) < 0)
                    return -1;
                ++n;
                paged = true;
            } else {
                g = false;
            }
        }
        if (!r && !paged) {
            move(v, 15, 11);
            move(v, 7, 3);
            move(v, 19, 22);
        }
    }
    return 0;
}

// The row of capture c in the soft-repair table of each channel it serves.
int MacFaults::captureRows(unsigned c, uint32_t a, bool& r, uint32_t& q)
{
    const uint32_t row = rowRecord(a);
    const uint32_t bank = (a >> 20) & 0xFF;
    const unsigned vendor = mem_.cpuHBMVendor;
    const unsigned* channels = capturedChannels(c);
    for (unsigned x = 0; x < 4 && r; ++x) {
        const unsigned ch = channels[x];
        unsigned b = 0, h = 0;
        if (vendor == 1) {
            b = (s_.nibble(ch) ^ bank) & 0x1F;
            h = c % 2 == 0 ? 1 : 0;
        } else {
            // Other vendors work with bank pairs that differ in bit 1. With nibble 5 and bank 0x13
            // the XOR is 0x16: vendor 1 uses 0x16, the others start at 0x14 and go to 0x16 once
            // both slots of 0x14 are used.
            b = (s_.nibble(ch) ^ bank) & 0x1D;
            if (used(ch, 0, b) == 2)
                b |= 2;
        }
        // An odd capture that repeats the row of the even one before it is skipped, so the row
        // takes neither a second slot nor a second count.
        if (c % 2 == 1 && rowTable_[c - 1][h][b] == row)
            continue;
        rowTable_[c][h][b] = row;
        const unsigned uses = used(ch, h, b);
        if (uses > 2)
            return f_.hwFail(HAP_HW_UNEXP_DATA_UE, {1, 1, 7, uses, vendor, row, ch, h, b});
        ++q;
        // q already includes this row. Soft repair ends when that passes the limit or when both
        // slots of the bank are taken.
        if (q > s_.rowLimit || uses + 1 >= 3)
            r = false;
        // For vendor 6, unless setting bit 15 allows it, a bank takes no new row once it or its
        // partner b ^ 2 has an applied one.
        if (r && vendor == 6 && !s_.has(15) && (applied(ch, h, b) || applied(ch, h, b ^ 2)))
            r = false;
        if (!r)
            break;
        uint8_t* e = slotEntry(ch, h, b);
        // The first slot is used while it is free, then the second; both are stored together as 8
        // bytes.
        uint8_t* slot = (cpu::hbm::le32(e) & bit(31)) ? e + 4 : e;
        cpu::hbm::putLe32(slot, cpu::hbm::le32(slot) | row);
        if (store(e, 8) < 0)
            return -1;
        c_ |= kFlagRow;
        if (writeFlags() < 0)
            return -1;
    }
    return 0;
}

int work(cpu::macerr::MacRun& run, const unsigned int* para, unsigned int* data)
{
    MemFrame& f = run.mac();
    // The flags must be fetched before flag(20) is read for the settings.
    f.fetchFlags();
    const Settings settings(run.hard(), f.flag(20));
    auto hap = std::make_unique<current_cpu_hap_info_t>();
    // One copy serves all MACs of the run, so the changes made for one are still in it when the
    // next is handled.
    f.api->hapi_get_currenthap_data(f.info, f.at(), __LINE__, run.cpu(), reinterpret_cast<unsigned char*>(hap.get()),
                                    sizeof(current_cpu_hap_info_t));
    if (f.failed())
        return -1;
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i) {
        if (!run.visits(i))
            continue;
        uint32_t v = 0;
        // A new object per MAC keeps flags, seen rows and kept report bits from leaking into the
        // next one.
        MacFaults faults(run, settings, *hap, i);
        if (faults.handle(v) < 0)
            return -1;
        // Stored after handling has succeeded; a failure ends the run, with the words of earlier
        // MACs already in DATA.
        data[dataIndex(i)] = v;
        f.traceIn(para, 1, data, 16, kMember.name);
    }
    return 0;
}

} // namespace
