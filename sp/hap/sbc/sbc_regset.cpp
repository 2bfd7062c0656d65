// The register-set entries of the three blocks. Every entry is a row of
// one table: the block's unit type, the lowest ERAS group it has, and the
// member (which register, read or write).

#include "hap/sbc/sbc_frame.h"

#include <cstring>

namespace sbc {
namespace {

// Single registers take one 32-bit access per call, with the value in data[0]; para is not read
// for them.
constexpr uint32_t ASG = 0x100100;
constexpr uint32_t ASGM = 0x100104;
constexpr uint32_t ERPAS = 0x100110;
// Group n's ERAS, ERASM and ERASSET lie 0x10 apart per group, group 31 first.
constexpr uint32_t ERAS_BASE = 0x100140;
// A group's register is the base plus 0x10 times its distance from group 31. Group 29's ERASM is
// 0x100144 + 0x10 * (31 - 29) = 0x100164.
constexpr uint32_t ERASM_BASE = 0x100144;
constexpr uint32_t ERASSET_BASE = 0x100148;
// The node controllers' channel block (groups 31 and 30).
constexpr uint32_t SBCH_ERPAS = 0x100120;
// The channel block uses the same spacing from its own base, so its group 30 ERAS is at 0x100210.
constexpr uint32_t SBCH_ERAS_BASE = 0x100200;
constexpr uint32_t SBCH_ERASM_BASE = 0x100204;
constexpr uint32_t SBCH_ERASSET_BASE = 0x100208;

// Single moves data[0], Group walks the groups selected in para[0], and History only traces its
// arguments and succeeds without a register access.
enum class Member { Single, Group, History };

struct Row {
    const char* hap;
    const char* kind;
    // Ends the group loop in run: select bits below it are ignored without an error. The value 29
    // together with ERASSET_BASE also turns on the bit mask for group 29, so a new row with that
    // pair gets the mask too.
    int lowestGroup;   // 29 BOBC, 30 CMUC, 28 node controllers
    Member member;
    // History rows hold 0 here, which is not used because run returns before any access.
    uint32_t offset;   // register, or group 31's register of a group member
    // The direction comes from this flag alone; the caller's mode string is only traced.
    bool write;
    // The channel block traces no input words and one data word.
    bool narrowTrace = false;
};

// Names must be unique, since rowOf returns the first match. The ERAS_RESET rows write the
// caller's words to the status register itself, so the caller decides which bits go out.
constexpr Row kRows[] = {
    {"SBC_BOBC_ASG_READ", KIND_BOBC, 29, Member::Single, ASG, false},
    {"SBC_BOBC_ASGM_READ", KIND_BOBC, 29, Member::Single, ASGM, false},
    {"SBC_BOBC_ASGM_WRITE", KIND_BOBC, 29, Member::Single, ASGM, true},
    {"SBC_BOBC_ERPAS_READ", KIND_BOBC, 29, Member::Single, ERPAS, false},
    {"SBC_BOBC_ERAS_READ", KIND_BOBC, 29, Member::Group, ERAS_BASE, false},
    {"SBC_BOBC_ERASM_READ", KIND_BOBC, 29, Member::Group, ERASM_BASE, false},
    {"SBC_BOBC_ERASM_WRITE", KIND_BOBC, 29, Member::Group, ERASM_BASE, true},
    {"SBC_BOBC_ERASSET_WRITE", KIND_BOBC, 29, Member::Group, ERASSET_BASE, true},
    {"SBC_BOBC_ERAS_RESET", KIND_BOBC, 29, Member::Group, ERAS_BASE, true},
    {"SBC_BOBC_HISTORY_READ", KIND_BOBC, 29, Member::History, 0, false},
    {"SBC_CMUC_ASG_READ", KIND_CMUC, 30, Member::Single, ASG, false},
    {"SBC_CMUC_ASGM_READ", KIND_CMUC, 30, Member::Single, ASGM, false},
    {"SBC_CMUC_ASGM_WRITE", KIND_CMUC, 30, Member::Single, ASGM, true},
    {"SBC_CMUC_ERPAS_READ", KIND_CMUC, 30, Member::Single, ERPAS, false},
    {"SBC_CMUC_ERAS_READ", KIND_CMUC, 30, Member::Group, ERAS_BASE, false},
    {"SBC_CMUC_ERASM_READ", KIND_CMUC, 30, Member::Group, ERASM_BASE, false},
    {"SBC_CMUC_ERASM_WRITE", KIND_CMUC, 30, Member::Group, ERASM_BASE, true},
    {"SBC_CMUC_ERASSET_WRITE", KIND_CMUC, 30, Member::Group, ERASSET_BASE, true},
    {"SBC_CMUC_ERAS_RESET", KIND_CMUC, 30, Member::Group, ERAS_BASE, true},
    {"SBC_CMUC_HISTORY_READ", KIND_CMUC, 30, Member::History, 0, false},
    {"SBC_NODE_ASG_READ", KIND_NODE, 28, Member::Single, ASG, false},
    {"SBC_NODE_ASGM_READ", KIND_NODE, 28, Member::Single, ASGM, false},
    {"SBC_NODE_ASGM_WRITE", KIND_NODE, 28, Member::Single, ASGM, true},
    {"SBC_NODE_CTL_ERPAS_READ", KIND_NODE, 28, Member::Single, ERPAS, false},
    {"SBC_NODE_CTL_ERAS_READ", KIND_NODE, 28, Member::Group, ERAS_BASE, false},
    {"SBC_NODE_CTL_ERASM_READ", KIND_NODE, 28, Member::Group, ERASM_BASE, false},
    {"SBC_NODE_CTL_ERASM_WRITE", KIND_NODE, 28, Member::Group, ERASM_BASE, true},
    {"SBC_NODE_CTL_ERASSET_WRITE", KIND_NODE, 28, Member::Group, ERASSET_BASE, true},
    {"SBC_NODE_CTL_ERAS_RESET", KIND_NODE, 28, Member::Group, ERAS_BASE, true},
    {"SBC_NODE_CTL_HISTORY_READ", KIND_NODE, 28, Member::History, 0, false},
    {"SBC_NODE_SBCH_ERPAS_READ", KIND_NODE, 30, Member::Single, SBCH_ERPAS, false, true},
    {"SBC_NODE_SBCH_ERAS_READ", KIND_NODE, 30, Member::Group, SBCH_ERAS_BASE, false, true},
    {"SBC_NODE_SBCH_ERASM_READ", KIND_NODE, 30, Member::Group, SBCH_ERASM_BASE, false, true},
    {"SBC_NODE_SBCH_ERASM_WRITE", KIND_NODE, 30, Member::Group, SBCH_ERASM_BASE, true, true},
    {"SBC_NODE_SBCH_ERASSET_WRITE", KIND_NODE, 30, Member::Group, SBCH_ERASSET_BASE, true, true},
    {"SBC_NODE_SBCH_ERAS_RESET", KIND_NODE, 30, Member::Group, SBCH_ERAS_BASE, true, true},
    {"SBC_NODE_SBCH_HISTORY_READ", KIND_NODE, 30, Member::History, 0, false, true},
};

// The name must match exactly, including case, and must not be null because strcmp reads it.
const Row* rowOf(const char* hap)
{
    for (const Row& r : kRows) {
        if (std::strcmp(r.hap, hap) == 0)
            return &r;
    }
    return nullptr;
}

// Traces the arguments, resolves the units and then does one access, or one per selected group.
// For group rows data is indexed by group number up to data[31], so the caller must supply 32
// words, the 128 bytes that are traced.
int run(HCEInfo* info, const Row& r, const char* mode, const unsigned int* para, unsigned int* data)
{
    Api* a = api(info);
    if (r.member == Member::History) {
        a->hapi_trace_hap_arg(info, SBC_AT, para, 0, data, r.narrowTrace ? 4 : 0, mode);
        return 0;
    }
    const bool group = r.member == Member::Group;
    if (r.narrowTrace)
        a->hapi_trace_hap_arg(info, SBC_AT, para, 0, data, 4, mode);
    else
        a->hapi_trace_hap_arg(info, SBC_AT, para, group ? 4 : 0, data, group ? 128 : 4, mode);
    Units units;
    // A negative count ends the call without a new error here; an empty result is reported as a
    // unit argument error.
    int n = target(info, SBC_AT, r.kind, units);
    if (n < 0)
        return -1;
    if (n < 1 || units.empty())
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);

    if (!group) {
        uint32_t v = r.write ? data[0] : 0;
        int rc = r.write ? wr(info, SBC_AT, units, r.offset, v, 4) : rd(info, SBC_AT, units, r.offset, v, 4);
        // Automatic return is tested before rc, so in that case run ends with -1 and does not call
        // fail.
        if (autoRtn(info))
            return -1;
        if (rc != 0)
            return fail(info, SBC_AT, HAP_HW_ACCESS_UE, 1);
        if (!r.write)
            data[0] = v;
        return 0;
    }

    // Bit g selects group g. With 0xC0000000 on a row whose lowest group is 29, groups 31 and 30
    // are accessed, while group 29 is skipped and data[29] stays as it was.
    const uint32_t select = para[0];
    for (int g = 31; g >= r.lowestGroup; --g) {
        if (!(select & (1u << g)))
            continue;
        // Group 28 of the ERAS rows gives 0x100140 + 0x10 * 3 = 0x100170.
        const uint32_t off = r.offset + 0x10u * static_cast<uint32_t>(31 - g);
        uint32_t v = r.write ? data[g] : 0;
        // The chassis controller's group 29 takes only its bit 30 as a set request.
        if (r.write && r.offset == ERASSET_BASE && r.lowestGroup == 29 && g == 29)
            v &= 0x40000000u;
        int rc = r.write ? wr(info, SBC_AT, units, off, v, 4) : rd(info, SBC_AT, units, off, v, 4);
        if (autoRtn(info))
            return -1;
        // The last argument tells which group failed: 1 for group 31 up to 4 for group 28. The
        // first failure ends the loop, so higher selected groups have already been accessed and
        // lower ones are not touched.
        if (rc != 0)
            return fail(info, SBC_AT, HAP_HW_ACCESS_UE, static_cast<unsigned int>(32 - g));
        if (!r.write)
            data[g] = v;
    }
    return 0;
}

} // namespace

// A name without a row returns -1 before guard is entered, so nothing is traced for it.
int regset(HCEInfo* info, const char* hap, const char* mode, const unsigned int* para, unsigned int* data)
{
    const Row* r = rowOf(hap);
    if (!r)
        return -1;
    return guard(info, hap, [&] { return run(info, *r, mode, para, data); });
}

} // namespace sbc
