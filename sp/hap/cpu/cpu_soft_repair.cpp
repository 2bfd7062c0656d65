/*
 * Makes two passes over the chains marked in cpuSRAMchain: the first scans zeros and then both
 * patterns into each chain, the second reads each one back and logs its odd fields, restoring the
 * control chain after every read. The caller hands in both forms of the control chain and the HAP
 * data copy through Repair. Each scan needs its own sbcPath write of 0x80 just before it, and the
 * path returns to 0x00 at the end. With no chain marked, neither voltage nor path is touched.
 */
#include "hap/cpu/cpu_seq.h"

#include <string.h>

#include <string>
#include <vector>

// SRAM soft repair by TDR chains, a step of the PLL start: marked chains
// are driven through their patterns at the SRAM test voltage, read back
// with bit 83 of the control chain cleared, and every 6-bit result field
// other than 1 stored in the CPU's current HAP data.
namespace cpu {

// The position in this table is the chain's bit number in cpuSRAMchain, so the order must not
// change. The tdr number is what goes into the stored repair entries.
const TdrChain kTdrChains[17] = {
    {0x2B1, 84, 13},    {0x271, 192, 14},   {0x2F1, 240, 15},   {0x209, 1920, 16},  {0x289, 72, 17},
    {0x229, 360, 20},   {0x2A9, 72, 21},    {0x219, 12204, 24}, {0x299, 12204, 25}, {0x259, 12204, 26},
    {0x2D9, 12204, 27}, {0x2B9, 768, 29},   {0x279, 768, 30},   {0x2F9, 768, 31},   {0x205, 768, 32},
    {0x2E5, 1824, 39},  {0x215, 138, 40},
};

int sbcPath(Seq& s, Component* sbc, unsigned char v)
{
    s.f.api->hapi_sbc_intnl_write(s.f.info, s.f.at(), __LINE__, sbc, kSbcPath, &v, 1);
    return s.after();
}

namespace {

void dump(Frame& f, const unsigned char* buf, unsigned bytes)
{
    for (unsigned at = 0; at < bytes; at += 8) {
        std::string line;
        char hex[3];
        for (unsigned j = at; j < bytes && j < at + 8; ++j) {
            snprintf(hex, sizeof hex, "%02x", buf[j]);
            line += hex;
        }
        f.api->hapi_print(f.info, f.at(), __LINE__, "%s", line.c_str());
    }
}

bool marked(const current_cpu_hard_info_t& hard, unsigned i)
{
    // Bits count from the top of each byte: chain 0 is 0x80 of byte 0, chain 9 is 0x40 of byte 1,
    // and chain 16 is 0x80 of byte 2.
    return hard.fru_intnl_use_area.cpuSRAMchain[i / 8] & (0x80u >> (i % 8));
}

// Writes four bytes of the area back, one call per byte.
int writeBack(Repair& r, unsigned offset)
{
    for (unsigned k = 0; k < 4; ++k) {
        unsigned char* at = r.h + kSoftRepairArea + offset + k;
        r.s.f.api->hapi_set_fruhap_data(r.s.f.info, r.s.f.at(), __LINE__, r.s.cpu, at, 1, 4, r.h, kHapInfoSize);
        if (r.s.after() < 0)
            return -1;
    }
    return 0;
}

} // namespace

int softRepair(Repair& r, bool& two)
{
    Seq& s = r.s;
    Frame& f = s.f;
    const intnl_use_area_cpu_t& fru = r.hard.fru_intnl_use_area;
    for (unsigned j = 0; j < 3; ++j)
        f.api->hapi_print(f.info, f.at(), __LINE__, "  cpuSRAMchain[%d]:  %02x", j, fru.cpuSRAMchain[j]);
    const int flag = (fru.cpuSRAMchain[0] | fru.cpuSRAMchain[1] | fru.cpuSRAMchain[2]) ? 1 : 0;
    f.api->hapi_print(f.info, f.at(), __LINE__, "  TDR soft repair flag:  %d", flag);
    if (!flag)
        return 0;
    r.p[0] = 1;
    f.api->hapi_print(f.info, f.at(), __LINE__, "  cpuSRAMBistVolt[0]: %04x", fru.cpuSRAMBistVolt[0]);
    f.api->hapi_print(f.info, f.at(), __LINE__, "  cpuSRAMBistVolt[1]: %04x", fru.cpuSRAMBistVolt[1]);
    // The first voltage word is the one applied; the second is only printed. The wait lets 1 ms
    // pass before the first scan.
    unsigned int volt[32] = {fru.cpuSRAMBistVolt[0]};
    if (s.exec(r.router, "BOB_R_ROUTER_POL", "WRITE_VID_BY_VOUT", r.p, volt) < 0 || s.wait(1) < 0)
        return -1;

    for (unsigned i = 0; i < 17; ++i) {
        if (!marked(r.hard, i))
            continue;
        const TdrChain& t = kTdrChains[i];
        // Rounds up to whole bytes: 84 bits take 11.
        const unsigned bytes = (t.bits + 7u) / 8u;
        std::vector<unsigned char> buf(bytes, 0);
        f.api->hapi_print(f.info, f.at(), __LINE__, "TDR%02d soft repair execute", t.tdr);
        f.api->hapi_print(f.info, f.at(), __LINE__, " SEL_TDR: %03x SIB0_LEN: %5d SIB0_BYTE: %4d", t.sel, t.bits,
                          bytes);
        if (sbcPath(s, r.sbc, 0x80) < 0 || s.scanIn(t.sel, buf.data(), t.bits) < 0)
            return -1;
        for (int pattern = 1; pattern <= 2; ++pattern) {
            tdrPattern(buf.data(), t.bits, pattern);
            f.api->hapi_print(f.info, f.at(), __LINE__, "  TDR_scanin: ");
            dump(f, buf.data(), bytes);
            if (sbcPath(s, r.sbc, 0x80) < 0 || s.scanIn(t.sel, buf.data(), t.bits) < 0)
                return -1;
        }
    }

    // The offset runs on across chains, so all entries form one list of four-byte records.
    unsigned offset = 0;
    for (unsigned i = 0; i < 17; ++i) {
        if (!marked(r.hard, i))
            continue;
        const TdrChain& t = kTdrChains[i];
        const unsigned bytes = (t.bits + 7u) / 8u;
        std::vector<unsigned char> buf(bytes, 0);
        f.api->hapi_print(f.info, f.at(), __LINE__, "TDR%02d scanout", t.tdr);
        if (sbcPath(s, r.sbc, 0x80) < 0 || s.scanIn(kControlChain, r.d, kControlBits) < 0 ||
            sbcPath(s, r.sbc, 0x80) < 0 || s.scanOut(t.sel, buf.data(), t.bits) < 0)
            return -1;
        dump(f, buf.data(), bytes);
        for (unsigned k = 0; k < t.bits / 6u; ++k) {
            unsigned int v = 0;
            SUB_CPU_PSCAN(buf.data(), bytes, &v, 6 * k, 6);
            // The field is taken from the top six bits of the word: 0x04000000 becomes 1.
            v >>= 26;
            if (v == 1)
                continue;
            if (v == 2)
                two = true;
            // At most 319 entries: the end marker always fits the area.
            if (offset <= kSoftRepairAreaSize - 5) {
                // The last entry can start at 1272, which leaves bytes 1276 to 1279 for the
                // marker. Once the area is full, further fields are still examined and can still
                // set the flag.
                unsigned char* e = r.h + kSoftRepairArea + offset;
                e[0] = t.tdr;
                // The field index is stored high byte first: 300 becomes 01 2C.
                e[1] = static_cast<unsigned char>(k >> 8);
                e[2] = static_cast<unsigned char>(k & 0xFF);
                e[3] = static_cast<unsigned char>(v);
                if (writeBack(r, offset) < 0)
                    return -1;
                offset += 4;
            }
        }
        // The marker follows the last entry after every chain, and the next chain's first entry
        // overwrites it. The list is therefore already terminated if a later chain fails.
        memset(r.h + kSoftRepairArea + offset, 0xFF, 4);
        if (writeBack(r, offset) < 0)
            return -1;
        // The buffer is cleared so that the chain is left holding zeros once the control chain is
        // back as it was read.
        std::fill(buf.begin(), buf.end(), 0);
        if (sbcPath(s, r.sbc, 0x80) < 0 || s.scanIn(kControlChain, r.a, kControlBits) < 0 ||
            sbcPath(s, r.sbc, 0x80) < 0 || s.scanIn(t.sel, buf.data(), t.bits) < 0)
            return -1;
    }
    r.p[0] = 1;
    if (s.exec(r.router, "BOB_R_ROUTER_POL", "WRITE_DEFAULT_VID", r.p, r.w) < 0 || s.wait(1) < 0 ||
        sbcPath(s, r.sbc, 0x00) < 0)
        return -1;
    return 0;
}

} // namespace cpu
