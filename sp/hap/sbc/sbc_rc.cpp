// Freeze and release of the controllers' register collection: one table of
// steps per block; a release writes the values its freeze wrote.

#include "hap/sbc/sbc_rc.h"

#include "hce/GoOn.h"

namespace {

constexpr uint32_t RC_FREEZE_REG = 0x10011C;
constexpr uint32_t RC_RELEASE_REG = 0x100118;
// The node controllers' channel block has a freeze and release pair of its own.
constexpr uint32_t SBCH_RC_FREEZE_REG = 0x10012C;
constexpr uint32_t SBCH_RC_RELEASE_REG = 0x100128;
constexpr unsigned int RC_IN_BYTES = 33 * 4;

struct RcStep {
    int group;         // select bit of in[0]
    uint32_t testMask; // on the group's value word; 0: the select bit alone
    uint32_t value;
    unsigned int point;
};

constexpr RcStep RC_BOBC_STEPS[] = {
    {31, 0x60000000, 0x80000000, 1}, {31, 0x0DC00000, 0x00008000, 2}, {30, 0x60000000, 0x80000000, 3},
    {30, 0x0DC00000, 0x00008000, 4}, {29, 0, 0x80000000, 5},
};
constexpr RcStep RC_CMUC_STEPS[] = {
    {31, 0x60000000, 0x80000000, 1},
    {31, 0x0DC00000, 0x00008000, 2},
    {30, 0x60000000, 0x00000080, 3},
    {30, 0x0DC00000, 0x00000008, 4},
};
constexpr RcStep RC_NODE_STEPS[] = {
    {31, 0x60000000, 0x80000000, 1}, {31, 0x0DC00000, 0x00008000, 2}, {30, 0x60000000, 0x80000000, 3},
    {30, 0x0DC00000, 0x00008000, 4}, {29, 0x60000000, 0x00000080, 5}, {29, 0x08000000, 0x00000040, 9},
    {29, 0x05C00000, 0x00000008, 6}, {28, 0x60000000, 0x00000080, 7}, {28, 0x08000000, 0x00000040, 10},
    {28, 0x05C00000, 0x00000008, 8},
};

constexpr RcStep RC_SBCH_STEPS[] = {
    {31, 0x60000000, 0x80000000, 1},
    {31, 0x0DC00000, 0x00008000, 2},
    {30, 0x60000000, 0x80000000, 3},
    {30, 0x0DC00000, 0x00008000, 4},
};

struct RcTable {
    const char* kind;
    const RcStep* steps;
    size_t count;
    uint32_t freeze = RC_FREEZE_REG;
    uint32_t release = RC_RELEASE_REG;
};

template <size_t N>
constexpr RcTable rcTable(const char* kind, const RcStep (&t)[N], uint32_t freeze = RC_FREEZE_REG,
                          uint32_t release = RC_RELEASE_REG)
{
    return {kind, t, N, freeze, release};
}

RcTable rcTableOf(sbc::RcBlock b)
{
    switch (b) {
    case sbc::RcBlock::Bobc:
        return rcTable(sbc::KIND_BOBC, RC_BOBC_STEPS);
    case sbc::RcBlock::Cmuc:
        return rcTable(sbc::KIND_CMUC, RC_CMUC_STEPS);
    case sbc::RcBlock::NodeSbch:
        return rcTable(sbc::KIND_NODE, RC_SBCH_STEPS, SBCH_RC_FREEZE_REG, SBCH_RC_RELEASE_REG);
    default:
        return rcTable(sbc::KIND_NODE, RC_NODE_STEPS);
    }
}

bool applies(const RcStep& s, const unsigned int* para)
{
    if (!(para[0] & (1u << s.group)))
        return false;
    return s.testMask == 0 || (para[1 + s.group] & s.testMask) != 0;
}

// The chassis controller's release clears the PSU controller's capture
// registers in place of the plain group-29 write; every access is made
// (automatic return off: a NAKed PSU controller must not keep the capture
// frozen) and a failure of any is reported once, as error point 5.
int releasePsuc(HCEInfo* info, sbc::Units& ctl, sbc::Units& psuc)
{
    sbc::Api* a = sbc::api(info);
    a->hapi_print(info, SBC_AT, "PSUC RC CLEAR");
    int sum = 0;
    {
        sp::hce::hce::AutoReturnOff off(info, a);
        for (uint32_t reg : {0x18u, 0x38u, 0x58u, 0xB2u}) {
            unsigned short v = 0xFFFF;
            sum += a->hapi_i2c_write16(info, SBC_AT, psuc, 0, reg << 24, 1, &v, 2, 3) != 0;
        }
        sum += sbc::wr(info, SBC_AT, ctl, RC_RELEASE_REG, 0x80000000, 4) != 0;
    }
    return sum != 0 ? sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, 5) : 0;
}

int rcWrite(HCEInfo* info, const sbc::RcHap& hap, const unsigned int* para)
{
    sbc::api(info)->hapi_trace_hap_arg(info, SBC_AT, para, RC_IN_BYTES, nullptr, 0, hap.release ? "RELEASE" : "FREEZE");
    const RcTable table = rcTableOf(hap.block);
    sbc::Units ctl;
    int n = sbc::target(info, SBC_AT, table.kind, ctl);
    if (n < 0)
        return -1;
    if (n < 1 || ctl.empty())
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    const bool bobc = hap.block == sbc::RcBlock::Bobc;
    const uint32_t reg = hap.release ? table.release : table.freeze;
    for (const RcStep* t = table.steps; t != table.steps + table.count; ++t) {
        if (!applies(*t, para))
            continue;
        if (bobc && hap.release && t->group == 29) {
            // The PSU controller is needed only for this step, so a
            // release of the other groups never depends on it.
            sbc::Units psuc;
            n = sbc::target(info, SBC_AT, "PSUC", psuc);
            if (n < 0)
                return -1;
            if (n < 1 || psuc.empty())
                return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
            if (releasePsuc(info, ctl, psuc) != 0)
                return -1;
            continue;
        }
        int rc = sbc::wr(info, SBC_AT, ctl, reg, t->value, 4);
        if (sbc::autoRtn(info))
            return -1;
        if (rc != 0)
            return sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, t->point);
    }
    return 0;
}

} // namespace

namespace sbc {

int rcFreezeRelease(HCEInfo* info, const RcHap& hap, const unsigned int* para)
{
    return guard(info, hap.name, [&] { return rcWrite(info, hap, para); });
}

} // namespace sbc
