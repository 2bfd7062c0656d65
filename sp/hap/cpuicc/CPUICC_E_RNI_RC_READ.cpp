// Dumps what the network interface captured for the selected error kinds:
// one 8 KB record per error bit, in a fixed order, with the TC's captured
// registers and, for groups 2 to 4, the TC's RAM sets; the crossbar bit adds
// the crossbar router monitor.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

#include <vector>

namespace {

using namespace icc::rni;

// Walks the error bits in the order of kOrder and appends one record for each bit that is in
// para[1] or was added by extended. The bit number gives the rest: divided by 6 it picks the row
// of kKinds, and the remainder is the TC. That row names the registers to read and the slice of
// kSets to fetch from the RAMs. Data sits at fixed words: registers from 4, the crossbar dump from
// 12, RAM data from 36.
constexpr unsigned kRecordWords = 2048, kRamFrom = 36;
constexpr unsigned long long kTcStep = 0x100000;
// Bit 31 comes first, then groups 4 down to 0. Bit 30 is not listed, so selecting it gives no
// record.
constexpr unsigned char kOrder[31] = {31, 24, 25, 26, 27, 28, 29, 18, 19, 20, 21, 22, 23, 12, 13, 14,
                                      15, 16, 17, 6,  7,  8,  9,  10, 11, 0,  1,  2,  3,  4,  5};

// firstSet and sets mark a slice of kSets: group 4 uses sets 0 to 4, group 3 sets 5 to 7 and group
// 2 sets 8 to 11. Moving a set means changing these numbers.
struct Kind {
    uint32_t size, kind, third;
    std::vector<unsigned long long> registers;
    unsigned firstSet, sets;
};
// Groups 0 to 4 (kind + TC number), then the crossbar.
const Kind kKinds[6] = {
    {0x30, 0x60, 0x20, {0x48000160}, 0, 0},
    {0x30, 0x50, 0x20, {0x48000148}, 0, 0},
    {0x2000, 0x40, 0x80, {0x48000028, 0x48000030, 0x48000038, 0x480000D0, 0x480000D8}, 8, 4},
    {0x2000, 0x30, 0x80, {0x48000130}, 5, 3},
    {0x2000, 0x20, 0x80, {0x48000000, 0x48000008, 0x48000010, 0x48000018, 0x48000020, 0x480000C0, 0x480000C8}, 0, 5},
    {0x1A40, 0x10, 0x20, {0x4A000100}, 0, 0},
};

struct RamSet {
    unsigned ram, passes;
    std::vector<std::pair<unsigned, unsigned>> entries;   // (start, values per pass)
};
const RamSet kSets[12] = {
    {0, 3, {{0x0, 3}, {0x10, 1}}},
    {1, 3, {{0x0, 3}, {0x10, 1}}},
    {2, 3, {{0x0, 4}, {0x100, 16}, {0x200, 1}, {0x300, 1}}},
    {3, 3,
     {{0x0, 28}, {0x1000, 6}, {0x2000, 3}, {0x2084, 3}, {0x2108, 3}, {0x218C, 3}, {0x2210, 3}, {0x2294, 3},
      {0x3000, 1}, {0x4000, 1}}},
    {4, 3, {{0x0, 166}, {0xC0, 4}}},
    {5, 3, {{0x0, 9}, {0x10, 12}}},
    {6, 3, {{0x0, 10}, {0x11, 1}, {0x100, 36}, {0x130, 40}, {0x160, 2}, {0x200, 1}, {0x300, 5}}},
    {11, 3, {{0x0, 9}, {0x1000, 3}, {0x2000, 128}}},
    {8, 1, {{0x0, 12}, {0x10, 2}}},
    {9, 1, {{0x0, 16}, {0x20, 10}, {0x30, 35}}},
    {10, 1, {{0x0, 6}, {0x100, 39}}},
    {7, 1, {{0x0, 8}}},
};

// The selection widened by groups 2 to 4 of every TC with a selected bit.
uint32_t extended(uint32_t s)
{
    // For s = 1, TC 0 gets bits 12, 18 and 24 added, so x = 0x01041001 and four records result.
    // Bit 31 adds nothing, and alone it leaves x at 0, which is why body tests s | x.
    uint32_t x = 0;
    for (unsigned b = 0; b < 30; ++b)
        if (s & (1u << b)) {
            const unsigned i = b % 6;
            x |= s | (1u << (12 + i)) | (1u << (18 + i)) | (1u << (24 + i));
        }
    return x;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNI_RC_READ.cpp");
    f.trace(__LINE__, para, 8, data, 0, mode);
    Component* rni = nullptr;
    if (select(f, rni) < 0)
        return -1;
    const uint32_t s = para[1], x = extended(s);
    f.print(__LINE__, "ret_para1:%08x", x);
    std::vector<unsigned long long> buffer(32768 / 8, 0);
    unsigned r = 0, i = 0;
    for (unsigned pos = 0; pos < 31; ++pos) {
        const unsigned e = kOrder[pos];
        f.print(__LINE__, "main loop:%d, ear_bit:%d", pos, e);
        if (e != 31)
            i = e % 6;
        if (!((s | x) & (1u << e)))
            continue;
        const Kind& k = kKinds[e == 31 ? 5 : e / 6];
        // r counts the records written, not the positions walked, so records lie one after another
        // without gaps. The caller's buffer needs 8 KB for each bit left after the widening, up to
        // 31 records.
        unsigned int* rec = data + static_cast<size_t>(r) * kRecordWords;
        const unsigned base = r * kRecordWords;
        rec[0] = k.size;
        rec[1] = e == 31 ? k.kind : k.kind + i;
        rec[2] = k.third;
        if (e == 31) {
            // Fills 472 words, 12 to 483 of the record, clear of the header and of the one
            // register stored at words 4 and 5.
            const int rc = CPUICC_COM_XB_RT_RD(info, rni, rec + 12);
            if (f.ends())
                return -1;
            f.goOn(rc);
        }
        rec[3] = 4;
        f.print(__LINE__, "DATA[%08d:%08d]:%08x/%08x/%08x/%08x", base, base + 3, rec[0], rec[1], rec[2], rec[3]);
        // Tests s and not x: a record that is there only through the widening gets its header and
        // RAM data but no register reads.
        if (s & (1u << e)) {
            for (size_t n = 0; n < k.registers.size(); ++n) {
                // The table holds the addresses of TC 0. Bit 26 is group 4, TC 2, so 0x48000000
                // becomes 0x48200000 and rec[1] is 0x22. The crossbar register has no TC and takes
                // no offset.
                const unsigned long long a = k.registers[n] + (e == 31 ? 0 : i * kTcStep);
                unsigned long long v = 0, aux = 0;
                if (goOnCsr(f, rni, "READ", {a, 1, 0}, &v, &aux) < 0)
                    return -1;
                rec[4 + 2 * n] = static_cast<uint32_t>(v >> 32);
                rec[5 + 2 * n] = static_cast<uint32_t>(v);
                f.print(__LINE__, "DATA[%08d:%08d]:%08x/%08x", base + 4 + 2 * static_cast<unsigned>(n),
                        base + 5 + 2 * static_cast<unsigned>(n), rec[4 + 2 * n], rec[5 + 2 * n]);
            }
        }
        if (e >= 12 && e < 30 && (x & (1u << e))) {
            // The start is fixed, whatever the number of registers; the longest list, seven, ends
            // at word 17. Group 3 is the largest: 256 entries at 5 words each make 1280, so it
            // ends before word 1316 of 2048.
            unsigned w = kRamFrom;
            for (unsigned si = k.firstSet; si < k.firstSet + k.sets; ++si) {
                const RamSet& set = kSets[si];
                for (const auto& entry : set.entries) {
                    const unsigned long long req[9] = {i, set.ram, 2, 0, entry.first, entry.second, set.passes, 0, 0};
                    f.print(__LINE__, "TC_RAMC PARA:%llx/%llx/%llx/%llx/%llx/%llx", req[0], req[1], req[2], req[3],
                            req[4], req[5]);
                    if (goOnRamc(f, rni, req, buffer.data()) < 0)
                        return -1;
                    const unsigned n = storeRamPasses(buffer.data(), set.passes, entry.second, rec + w);
                    for (unsigned q = 0; q < n; ++q)
                        f.print(__LINE__, "blk:%d, RAMC DATA:%llx, offset:%d, r:%d, q:%d", si,
                                static_cast<unsigned long long>(rec[w + q]), w + q, r, q);
                    w += n;
                }
            }
        }
        ++r;
    }
    f.trace(__LINE__, para, 8, data, 0, "HAP_OUT");
    return f.finish();
}

} // namespace

extern "C" int CPUICC_E_RNI_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_RC_READ", body, mode, para, data);
}
