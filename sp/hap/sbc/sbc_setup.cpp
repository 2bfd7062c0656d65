// Single-function entries: the power monitor thresholds, the chassis
// controller's control initialisation, the diagnosis entry and the I2C
// history release of the CMU and node controllers.

#include "hap/sbc/sbc_setup.h"

#include "modelsysobj/ModelTypes.h"

#include <cstring>

namespace {

using sbc::Units;

// pmon accesses this register and the next one two bytes wide.
constexpr uint32_t PMON_THRESHOLD = 0x110008;
constexpr uint32_t PMON_SHUTDOWN = 0x11000C;
constexpr uint32_t BOBC_CONTROL = 0x100024;
constexpr uint32_t BOBC_CONTROL2 = 0x110018;
constexpr uint32_t BOBC_PSUC_EMG = 0x400C0;
constexpr uint32_t BOBC_RC_RELEASE = 0x100118;
// Group 29's status register: 0x100140 + 2 * 0x10.
constexpr uint32_t BOBC_ERAS29 = 0x100160;
constexpr uint32_t NODE_SETTING16 = 0x130002;
constexpr uint32_t NODE_SETTING32 = 0x140004;
constexpr uint32_t HISTORY_RELEASE_1 = 0x120020;
constexpr uint32_t HISTORY_RELEASE_2 = 0x140020;
// Setup data of the system unit: the thresholds (16 bits each).
constexpr unsigned int SETUP_SYSTEM_SIZE = 768;
// Byte offsets into the setup buffer. The two values are neighbours, at bytes 568-569 and 570-571,
// and both must stay inside SETUP_SYSTEM_SIZE.
constexpr unsigned int SETUP_PWKNOB_THRESHOLD = 568;
constexpr unsigned int SETUP_EPO_THRESHOLD = 570;

// Returns 0 only when exactly one unit was found, so callers may use out[0] afterwards. On any
// other result the error has been dealt with here and the caller just returns -1.
int oneTarget(HCEInfo* info, const char* kind, Units& out)
{
    int n = sbc::target(info, SBC_AT, kind, out);
    if (n < 0)
        return -1;
    if (n != 1 || out.size() != 1)
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    return 0;
}

// Folds a negative count into 0, so -1 from here means automatic return and nothing else. Callers
// treat a count below 1 as a missing unit and report it with their own number.
int unitsFrom(HCEInfo* info, const char* kind, Units& from, Units& out)
{
    int n = sbc::api(info)->hapi_get_units(info, SBC_AT, kind, from, out, 0, 0);
    if (sbc::autoRtn(info))
        return -1;
    return n < 0 ? 0 : n;
}

// Serves both threshold registers. READ puts the register into data[0]; WRITE ignores data and
// takes the value from the system unit's setup data.
int pmon(HCEInfo* info, bool shutdown, const char* mode, unsigned int* data)
{
    sbc::Api* a = sbc::api(info);
    a->hapi_trace_hap_arg(info, SBC_AT, nullptr, 0, data, 4, mode);
    Units ctl, sys;
    if (oneTarget(info, sbc::KIND_BOBC, ctl) != 0)
        return -1;
    int n = unitsFrom(info, "SYSTEM", ctl, sys);
    if (n < 0)
        return -1;
    // The controller must lead to exactly one system, since sys[0] supplies the setup data. The
    // check comes before the mode is looked at, so a read needs the system as well.
    if (n != 1 || sys.size() != 1)
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 1);
    const uint32_t reg = shutdown ? PMON_SHUTDOWN : PMON_THRESHOLD;
    if (a->checkMode(info, mode, "READ")) {
        uint32_t v = 0;
        int rc = sbc::rd(info, SBC_AT, ctl, reg, v, 2);
        if (sbc::autoRtn(info))
            return -1;
        if (rc != 0)
            return sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, 1);
        // Only the low 16 bits belong to the register; the upper half of the caller's word becomes
        // 0.
        data[0] = v & 0xFFFF;
        return 0;
    }
    if (!a->checkMode(info, mode, "WRITE"))
        return sbc::fail(info, SBC_AT, HAP_ARG_MODE_CEI, 3);
    unsigned char setup[SETUP_SYSTEM_SIZE] = {};
    a->hapi_get_setup_data(info, SBC_AT, sys[0], setup, sizeof setup);
    if (sbc::autoRtn(info))
        return -1;
    uint16_t threshold = 0;
    // Copying the bytes avoids a misaligned 16-bit access through the char buffer; the value is
    // taken in the host's byte order.
    std::memcpy(&threshold, setup + (shutdown ? SETUP_EPO_THRESHOLD : SETUP_PWKNOB_THRESHOLD), 2);
    if (shutdown)
        a->hapi_print(info, SBC_AT, "PMON SHUTDOWN : %x", threshold);
    else
        a->hapi_print(info, SBC_AT, "PMON : %x", threshold);
    sbc::wr(info, SBC_AT, ctl, reg, threshold, 2);
    return sbc::autoRtn(info) ? -1 : 0;
}

// Walks from the chassis controller to its system, the nodes and the node controllers before the
// first write, so a missing level ends the call with no register changed. The chassis controller
// is then written before the node controllers.
int pcmuInit(HCEInfo* info, const char* mode)
{
    sbc::Api* a = sbc::api(info);
    a->hapi_trace_hap_arg(info, SBC_AT, nullptr, 0, nullptr, 0, mode);
    Units ctl, sys, nodes, nodeCtl;
    if (oneTarget(info, sbc::KIND_BOBC, ctl) != 0)
        return -1;
    debug_flags_t flags{};
    a->hapi_get_debug_flags(&flags);
    int n = unitsFrom(info, "SYSTEM", ctl, sys);
    if (n < 0)
        return -1;
    // Unlike pmon, this accepts more than one system; all those found go into the node lookup.
    if (n < 1)
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 1, ctl[0]);
    n = unitsFrom(info, "NODE", sys, nodes);
    if (n < 0)
        return -1;
    if (n < 1) {
        sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 2);
        // The units added to the error are the parents whose children were not found, as there is
        // no child to name. The same is done for the nodes below.
        a->pushErrUnit(info, sys);
        return -1;
    }
    n = unitsFrom(info, sbc::KIND_NODE, nodes, nodeCtl);
    if (n < 0)
        return -1;
    if (n < 1) {
        sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 3);
        a->pushErrUnit(info, nodes);
        return -1;
    }
    // Bit 0 of debug word 1 picks the pseudo branch, both here and in the node loop.
    const bool pseudo = flags.debug_flag[1] & 1;
    int sum = 0;
    if (!pseudo) {
        // Debug word 44 passes through with bit 9 added: 0x10800 is written as 0x10A00.
        const uint32_t v = flags.debug_flag[44] | 0x200;
        a->hapi_print(info, SBC_AT, "NORMAL_MODE : WriteData = 0x%08x", v);
        int rc = sbc::wr(info, SBC_AT, ctl, BOBC_CONTROL, v, 4);
        if (sbc::autoRtn(info))
            return -1;
        if (rc != 0)
            return sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, 1);
        rc = sbc::wr(info, SBC_AT, ctl, BOBC_CONTROL2, 0xFF00, 2);
        if (sbc::autoRtn(info))
            return -1;
        if (rc != 0)
            return sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, 1);
    } else {
        // Bits 0 to 7 and bit 9 are replaced by 0x23B, while bit 8 and the bits above 9 come from
        // debug word 44. For example, 0x10900 becomes 0x10B3B.
        const uint32_t v = (flags.debug_flag[44] & ~0x2FFu) | 0x23B;
        a->hapi_print(info, SBC_AT, "PSEUDO_CMU_MODE : WriteData = 0x%08x", v);
        sbc::wr(info, SBC_AT, ctl, BOBC_CONTROL, v, 4);
        if (sbc::autoRtn(info))
            return -1;
        sbc::wr(info, SBC_AT, ctl, BOBC_CONTROL2, 0xFF00, 2);
        if (sbc::autoRtn(info))
            return -1;
        a->hapi_print(info, SBC_AT, "PSEUDO_CMU_MODE : PSUC_EMG CLEAR(0x%08x)", 0x10000000u);
        sbc::wr(info, SBC_AT, ctl, BOBC_PSUC_EMG, 0x10000000, 4);
        if (sbc::autoRtn(info))
            return -1;
        a->hapi_print(info, SBC_AT, "PSEUDO_CMU_MODE : BOBC_RC RELEASE(0x%08x)", 0xFFFFFFFFu);
        sbc::wr(info, SBC_AT, ctl, BOBC_RC_RELEASE, 0xFFFFFFFF, 4);
        if (sbc::autoRtn(info))
            return -1;
        a->hapi_print(info, SBC_AT, "PSEUDO_CMU_MODE : BOBC_ERAS CLEAR(0x%08x)", 0xFFFFFFFFu);
        // A failure here is counted instead of returned, so the node controllers are still written
        // and it is reported together with theirs.
        sum += sbc::wr(info, SBC_AT, ctl, BOBC_ERAS29, 0xFFFFFFFF, 4) != 0;
        if (sbc::autoRtn(info))
            return -1;
    }
    // Every node controller is written; their failures are reported once.
    a->setAutoErrRtn(info, 0);
    // Each controller is addressed alone, so a failure on one adds to the sum and the loop goes on
    // to the next.
    for (Component* u : nodeCtl) {
        Units one{u};
        // This 16-bit setting is written in pseudo mode only, ahead of the 32-bit one that goes to
        // each controller in both modes.
        if (pseudo)
            sum += sbc::wr(info, SBC_AT, one, NODE_SETTING16, 0x0209, 2) != 0;
        sum += sbc::wr(info, SBC_AT, one, NODE_SETTING32, 0x5505, 4) != 0;
    }
    // Must be reached after the loop: a return added inside it would leave automatic return off
    // for the caller. It is switched on again before fail is called.
    a->setAutoErrRtn(info, 1);
    return sum != 0 ? sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, 1) : 0;
}

// Writes one zero byte to each of the two release registers of the single controller found for
// kind. Automatic return after the first write leaves the second register untouched.
int historyRelease(HCEInfo* info, const char* kind, const char* mode)
{
    sbc::api(info)->hapi_trace_hap_arg(info, SBC_AT, nullptr, 0, nullptr, 0, mode);
    Units ctl;
    if (oneTarget(info, kind, ctl) != 0)
        return -1;
    sbc::wr(info, SBC_AT, ctl, HISTORY_RELEASE_1, 0, 1);
    if (sbc::autoRtn(info))
        return -1;
    int rc = sbc::wr(info, SBC_AT, ctl, HISTORY_RELEASE_2, 0, 1);
    if (sbc::autoRtn(info))
        return -1;
    return rc != 0 ? sbc::fail(info, SBC_AT, HAP_HW_ACCESS_UE, 1) : 0;
}

} // namespace

namespace sbc {

// Only the two power monitor entries use data; the others pass null to the trace and never read or
// write it.
int setupEntry(HCEInfo* info, SetupHap which, const char* hap, const char* mode, unsigned int* data)
{
    return guard(info, hap, [&]() -> int {
        switch (which) {
        case SetupHap::Pmon:
            return pmon(info, false, mode, data);
        case SetupHap::PmonShutdown:
            return pmon(info, true, mode, data);
        case SetupHap::PcmuInit:
            return pcmuInit(info, mode);
        // Traces the call and succeeds without looking up a unit or touching hardware.
        case SetupHap::Diag:
            api(info)->hapi_trace_hap_arg(info, SBC_AT, nullptr, 0, nullptr, 0, mode);
            return 0;
        case SetupHap::CmucHistoryRelease:
            return historyRelease(info, KIND_CMUC, mode);
        // Takes NodeHistoryRelease and also any value added to SetupHap without a case of its own,
        // so a new entry needs its case above.
        default:
            return historyRelease(info, KIND_NODE, mode);
        }
    });
}

} // namespace sbc
