// The machinery the register collection reads share: block headers, the
// word tables read section by section with their traces, the error sum of
// the HK block, the SEM clear and the memory error clear.

#include "hap/sbc/sbc_rcread.h"

namespace {

using sbc::RcBlockDef;
using sbc::RcField;
using sbc::RcSrc;
using sbc::Units;

constexpr uint32_t RC_MEM_ERROR = 0x150010;
constexpr unsigned int RC_READ_IN_BYTES = 33 * 4;
constexpr unsigned int RC_READ_DATA_BYTES = 4096;

struct RcReader {
    HCEInfo* info;
    Units& ctl;
    Units* psuc;
    unsigned int* data;
    uint32_t flagWord1;
};

// One field: returns -1 when automatic return ends the read, else 0 with
// `failed` counting a failed access.
int readField(RcReader& r, const RcField& f, int& failed)
{
    sbc::Api* a = sbc::api(r.info);
    uint32_t v = 0;
    int rc = 0;
    switch (f.src) {
    case RcSrc::Zero:
        r.data[f.word] = 0;
        return 0;
    case RcSrc::SemW1C:
        rc = sbc::wr(r.info, SBC_AT, r.ctl, f.off, 0xFFFFFFFF, 4);
        break;
    case RcSrc::Sbc:
        rc = sbc::rd(r.info, SBC_AT, r.ctl, f.off, v, f.width);
        break;
    case RcSrc::Psuc: {
        const unsigned int cmd = f.off << 24;
        if (f.width == 1) {
            unsigned char b = 0;
            rc = a->hapi_i2c_read(r.info, SBC_AT, *r.psuc, 0, cmd, 1, &b, 1, 3);
            v = b;
        } else if (f.width == 2) {
            unsigned short h = 0;
            rc = a->hapi_i2c_read16(r.info, SBC_AT, *r.psuc, 0, cmd, 1, &h, 2, 3);
            v = h;
        } else {
            unsigned int w = 0;
            rc = a->hapi_i2c_read32(r.info, SBC_AT, *r.psuc, 0, cmd, 1, &w, 4, 3);
            v = w;
        }
        break;
    }
    }
    if (sbc::autoRtn(r.info))
        return -1;
    failed += rc != 0;
    if (f.src == RcSrc::SemW1C)
        return 0;
    if (f.width == 4) {
        r.data[f.word] = v;
    } else {
        const uint32_t mask = (f.width == 1 ? 0xFFu : 0xFFFFu) << f.shift;
        r.data[f.word] = (r.data[f.word] & ~mask) | ((v << f.shift) & mask);
    }
    return 0;
}

// Header and sections of one block. Returns -1 when automatic return ended
// the read, else the number of failed accesses.
int readBlock(RcReader& r, const RcBlockDef& b)
{
    sbc::Api* a = sbc::api(r.info);
    r.data[b.first] = 0x2000;
    r.data[b.first + 1] = b.kind;
    r.data[b.first + 2] = b.headerWord2;
    r.data[b.first + 3] = 1;
    a->hapi_print(r.info, SBC_AT, b.headerTrace, b.first + 3);
    int failed = 0;
    for (size_t s = 0; s < b.count; ++s) {
        const sbc::RcSection& sec = b.sections[s];
        if (sec.psuc && (r.flagWord1 & 0x2)) {
            a->hapi_print(r.info, SBC_AT, "PSUC access is skipped.(%x) / end_idx = %d", r.flagWord1, sec.endWord);
            continue;
        }
        for (size_t i = 0; i < sec.count; ++i) {
            if (readField(r, sec.fields[i], failed) != 0)
                return -1;
        }
        if (sec.trace)
            a->hapi_print(r.info, SBC_AT, sec.trace, sec.endWord);
    }
    return failed;
}

} // namespace

namespace sbc {

int rcReadBobc(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    Api* a = api(info);
    a->hapi_trace_hap_arg(info, SBC_AT, para, RC_READ_IN_BYTES, data, RC_READ_DATA_BYTES, "RC_READ");
    Units ctl, psuc;
    int n = target(info, SBC_AT, KIND_BOBC, ctl);
    if (n < 0)
        return -1;
    if (n < 1 || ctl.empty())
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    n = target(info, SBC_AT, "PSUC", psuc);
    if (n < 0)
        return -1;
    if (n < 1 || psuc.empty())
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    debug_flags_t flags{};
    a->hapi_get_debug_flags(&flags);
    RcReader r{info, ctl, &psuc, data, flags.debug_flag[1]};
    const int failed = readBlock(r, RC_BOBC_HK);
    if (failed < 0)
        return -1;
    if (readBlock(r, RC_BOBC_SK) < 0)
        return -1;
    if (failed != 0)
        return fail(info, SBC_AT, HAP_HW_ACCESS_UE, 3);
    // The RAM check error bits the collected error reports are cleared.
    if (para[0] & 0x40000000) {
        uint8_t clear = 0;
        if (para[31] & 0x20000000)
            clear = 0xA0;
        else if (para[31] & 0x05000000)
            clear = 0x5C;
        if (clear) {
            a->hapi_print(info, SBC_AT, "Memory Error W1C(%02x)", clear);
            wr(info, SBC_AT, ctl, RC_MEM_ERROR, clear, 1);
            if (autoRtn(info))
                return -1;
        }
    }
    return 0;
}

} // namespace sbc
