// The machinery the register collection reads share: block headers, the
// word tables read section by section with their traces, the error sum,
// the SEM clear, the memory error clear and the history release.

#include "hap/sbc/sbc_rcread.h"

#include <algorithm>

namespace {

using sbc::RcBlockDef;
using sbc::RcField;
using sbc::RcSrc;
using sbc::Units;

constexpr uint32_t RC_MEM_ERROR = 0x150010;
constexpr unsigned int RC_READ_IN_BYTES = 33 * 4;
constexpr unsigned int RC_READ_DATA_BYTES = 4096;
constexpr unsigned int RC_HISTORY_WORDS = 1024;

struct RcReader {
    HCEInfo* info;
    Units& ctl;
    Units& bobc;   // the chassis controller (the SEM of CMU and node reads)
    Units& psuc;
    unsigned int* data;
    const unsigned int* para;
    uint32_t flagWord1;
};

void put(unsigned int* data, const RcField& f, uint32_t v)
{
    if (f.width == 4) {
        data[f.word] = v;
        return;
    }
    const uint32_t mask = (f.width == 1 ? 0xFFu : 0xFFFFu) << f.shift;
    data[f.word] = (data[f.word] & ~mask) | ((v << f.shift) & mask);
}

int readPsuc(RcReader& r, const RcField& f, uint32_t& v)
{
    sbc::Api* a = sbc::api(r.info);
    const unsigned int cmd = f.off << 24;
    if (f.width == 1) {
        unsigned char b = 0;
        int rc = a->hapi_i2c_read(r.info, SBC_AT, r.psuc, 0, cmd, 1, &b, 1, 3);
        v = b;
        return rc;
    }
    if (f.width == 2) {
        unsigned short h = 0;
        int rc = a->hapi_i2c_read16(r.info, SBC_AT, r.psuc, 0, cmd, 1, &h, 2, 3);
        v = h;
        return rc;
    }
    unsigned int w = 0;
    int rc = a->hapi_i2c_read32(r.info, SBC_AT, r.psuc, 0, cmd, 1, &w, 4, 3);
    v = w;
    return rc;
}

// One field: -1 when automatic return ends the read, else 0 with `failed`
// counting a failed access.
int readField(RcReader& r, const RcField& f, int& failed)
{
    uint32_t v = 0;
    int rc = 0;
    switch (f.src) {
    case RcSrc::Zero:
        r.data[f.word] = 0;
        return 0;
    case RcSrc::SemW1C:
    case RcSrc::BobcSemW1C:
        rc = sbc::wr(r.info, SBC_AT, f.src == RcSrc::SemW1C ? r.ctl : r.bobc, f.off, 0xFFFFFFFF, 4);
        break;
    case RcSrc::Sbc:
    case RcSrc::BobcSbc:
        rc = sbc::rd(r.info, SBC_AT, f.src == RcSrc::Sbc ? r.ctl : r.bobc, f.off, v, f.width);
        break;
    case RcSrc::Psuc:
        rc = readPsuc(r, f, v);
        break;
    }
    if (sbc::autoRtn(r.info))
        return -1;
    failed += rc != 0;
    if (f.src != RcSrc::SemW1C && f.src != RcSrc::BobcSemW1C)
        put(r.data, f, v);
    return 0;
}

bool isRegisterRead(const RcField& f)
{
    return f.src == RcSrc::Sbc || f.src == RcSrc::BobcSbc;
}

// The register reads fields[0..n) (all of one source), each as readField
// reads it, handed to the device together: -1 when automatic return ends
// the read, else 0 with `failed` counting the failed reads.
int readRegisters(RcReader& r, const RcField* fields, size_t n, int& failed)
{
    constexpr size_t kRun = 64;
    Units& units = fields[0].src == RcSrc::Sbc ? r.ctl : r.bobc;
    unsigned int offsets[kRun], values[kRun];
    unsigned char sizes[kRun];
    size_t at = 0;
    while (at < n) {
        const size_t m = std::min(n - at, kRun);
        for (size_t i = 0; i < m; ++i) {
            offsets[i] = fields[at + i].off;
            sizes[i] = static_cast<unsigned char>(fields[at + i].width);
            values[i] = 0;
        }
        size_t done = 0;
        const int rc =
            sbc::api(r.info)->hapi_sbc_intnl_read_list(r.info, SBC_AT, units, offsets, sizes, values, m, done);
        for (size_t i = 0; i < done; ++i)
            put(r.data, fields[at + i], values[i]);
        if (sbc::autoRtn(r.info))
            return -1;
        if (rc == 0) {
            at += m;
            continue;
        }
        // Read `done` failed: its word takes zero, as a failed single read
        // leaves it, and the reads go on behind it.
        ++failed;
        put(r.data, fields[at + done], 0);
        at += done + 1;
    }
    return 0;
}

// The fields[0..n) of a section in order: runs of register reads of one
// source together, the others one by one. -1 when automatic return ends
// the read.
int readFields(RcReader& r, const RcField* fields, size_t n, int& failed)
{
    size_t i = 0;
    while (i < n) {
        if (!isRegisterRead(fields[i])) {
            if (readField(r, fields[i], failed) != 0)
                return -1;
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < n && fields[end].src == fields[i].src)
            ++end;
        if (readRegisters(r, fields + i, end - i, failed) != 0)
            return -1;
        i = end;
    }
    return 0;
}

// Header and sections of one block. Returns -1 when automatic return ended
// the read, else the number of failed accesses of its counted sections.
int readBlock(RcReader& r, const RcBlockDef& b)
{
    sbc::Api* a = sbc::api(r.info);
    r.data[b.first] = 0x2000;
    r.data[b.first + 1] = b.kind;
    r.data[b.first + 2] = b.headerWord2;
    r.data[b.first + 3] = 1;
    a->hapi_print(r.info, SBC_AT, b.headerTrace, b.first + 3);
    int counted = 0;
    for (size_t s = 0; s < b.count; ++s) {
        const sbc::RcSection& sec = b.sections[s];
        int failed = 0;
        if (sec.psuc && (r.flagWord1 & 0x2)) {
            a->hapi_print(r.info, SBC_AT, "PSUC access is skipped.(%x) / end_idx = %d", r.flagWord1, sec.endWord);
            continue;
        }
        if (sec.selectBit >= 0) {
            if (!(r.para[0] & (1u << sec.selectBit)))
                continue;
            RcField history[RC_HISTORY_WORDS];
            for (unsigned int i = 0; i < RC_HISTORY_WORDS; ++i)
                history[i] = RcField{static_cast<uint16_t>(sec.bufferWord + i), RcSrc::Sbc, sec.bufferFrom + 4 * i, 4, 0};
            if (readRegisters(r, history, RC_HISTORY_WORDS, failed) != 0)
                return -1;
        }
        if (readFields(r, sec.fields, sec.count, failed) != 0)
            return -1;
        if (sec.trace)
            a->hapi_print(r.info, SBC_AT, sec.trace, sec.endWord);
        if (sec.counted)
            counted += failed;
    }
    return counted;
}

struct RcReadDef {
    const char* name;
    const char* kind;
    const RcBlockDef& hk;
    const RcBlockDef& sk;
    bool psuc;             // reads the PSU controller (the chassis controller)
    uint8_t clearUe;       // memory error clear values (0: no clear)
    uint8_t clearCe;
    bool historyRelease;
};

int chainUnits(HCEInfo* info, const char* kind, Units& from, Units& out)
{
    int n = sbc::api(info)->hapi_get_units(info, SBC_AT, kind, from, out, 0, 0);
    if (sbc::autoRtn(info))
        return -1;
    if (n < 1 || out.empty())
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    return 0;
}

int readCollection(HCEInfo* info, const RcReadDef& def, const unsigned int* para, unsigned int* data)
{
    sbc::Api* a = sbc::api(info);
    a->hapi_trace_hap_arg(info, SBC_AT, para, RC_READ_IN_BYTES, data, RC_READ_DATA_BYTES, "RC_READ");
    Units all, ctl, sys, bobcUnit, bobc, psuc;
    if (def.historyRelease) {
        int n = sbc::target(info, SBC_AT, "", all);
        if (n < 0)
            return -1;
        if (n < 1)
            return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    }
    int n = sbc::target(info, SBC_AT, def.kind, ctl);
    if (n < 0)
        return -1;
    if (n < 1 || ctl.empty())
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    if (def.psuc) {
        bobc = ctl;
        n = sbc::target(info, SBC_AT, "PSUC", psuc);
        if (n < 0)
            return -1;
        if (n < 1 || psuc.empty())
            return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    } else if (chainUnits(info, "SYSTEM", ctl, sys) != 0 || chainUnits(info, "BOBC", sys, bobcUnit) != 0 ||
               chainUnits(info, sbc::KIND_BOBC, bobcUnit, bobc) != 0) {
        return -1;
    }
    debug_flags_t flags{};
    if (def.psuc)
        a->hapi_get_debug_flags(&flags);
    RcReader r{info, ctl, bobc, psuc, data, para, flags.debug_flag[1]};
    const int hk = readBlock(r, def.hk);
    if (hk < 0)
        return -1;
    const int sk = readBlock(r, def.sk);
    if (sk < 0)
        return -1;
    if (hk + sk != 0)
        return sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, 3);
    // The RAM check error bits the collected error reports are cleared.
    if (def.clearUe && (para[0] & 0x40000000)) {
        uint8_t clear = 0;
        if (para[31] & 0x20000000)
            clear = def.clearUe;
        else if (para[31] & 0x05000000)
            clear = def.clearCe;
        if (clear) {
            a->hapi_print(info, SBC_AT, "Memory Error W1C(%02x)", clear);
            sbc::wr(info, SBC_AT, ctl, RC_MEM_ERROR, clear, 1);
            if (sbc::autoRtn(info))
                return -1;
        }
    }
    if (def.historyRelease && (para[0] & 0x30000000)) {
        a->hapi_print(info, SBC_AT, "HISTORY RELEASED");
        a->hapi_exec_hap(info, all, "SBC_NODE_I2C_HISTORY_RELEASE", nullptr, nullptr, nullptr);
        if (sbc::autoRtn(info))
            return -1;
    }
    return 0;
}

const RcReadDef RC_READ_BOBC{"SBC_BOBC_RC_READ", sbc::KIND_BOBC, sbc::RC_BOBC_HK, sbc::RC_BOBC_SK, true, 0xA0, 0x5C,
                             false};
const RcReadDef RC_READ_CMUC{"SBC_CMUC_RC_READ", sbc::KIND_CMUC, sbc::RC_CMUC_HK, sbc::RC_CMUC_SK, false, 0, 0, false};
const RcReadDef RC_READ_NODE{"SBC_NODE_CTL_RC_READ", sbc::KIND_NODE, sbc::RC_NODE_HK, sbc::RC_NODE_SK, false, 0xA0,
                             0x50, true};

} // namespace

namespace sbc {

int rcRead(HCEInfo* info, RcReadBlock block, const unsigned int* para, unsigned int* data)
{
    const RcReadDef& def =
        block == RcReadBlock::Bobc ? RC_READ_BOBC : (block == RcReadBlock::Cmuc ? RC_READ_CMUC : RC_READ_NODE);
    return guard(info, def.name, [&] { return readCollection(info, def, para, data); });
}

} // namespace sbc
