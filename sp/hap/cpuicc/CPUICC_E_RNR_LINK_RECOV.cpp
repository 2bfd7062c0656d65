// The router's link recovery of the ports in PARA[0] bits 0-9: masks their
// errors, stops FCPE and RXIF, drains the receive bus, restarts and
// re-tunes the SerDes of the ports that need it with the equalisation set
// of their optical module's vendor, checks that data arrives and reopens
// the ports with their normal masks. The mode is not interpreted; DATA is
// not used.
//
// The tree hands the router and its CMU controller; a router has no link
// to its node's CPU in the tree, so the CPU is the one that holds the
// router's RNR unit when no CPU is handed.

#include "hap/cpuicc/rnr_err.h"
#include "hap/cpuicc/rnr_recov.h"

namespace rnrrecov {

// Takes the selected ports out of service step by step, each step done for all of them before the
// next begins. stopAndDrain collects module data, raises the masks, stops traffic, waits for busy
// receive buses to empty and works out in recovPorts which ports need the restart. Its findings
// stay in Run, which restart and reopen are given too. It returns -1 on failure, 0 to go on with
// restart and 1 to skip it; body looks up the units, checks the selection and chains the three.
int stopAndDrain(Run& r)
{
    icc::Frame& f = r.f;
    const uint32_t sel = r.selected;
    auto each = [&](uint32_t ports, auto&& fn) -> int {
        for (int p = 0; p < kPorts; ++p)
            if ((ports >> p) & 1u)
                if (fn(p) < 0)
                    return -1;
        return 0;
    };

    f.print(__LINE__, "AOC_PORT check");
    unsigned int word = 0, aoc = 0, reversed = 0;
    // A negative result counts only if the frame has recorded an error; otherwise the check's
    // words are used as they are.
    if (CPUICC_COM_AOC_CHK(f.info, r.router, "READ", &word, &aoc) < 0 && f.failed())
        return -1;
    r.aocPorts = aoc;
    f.print(__LINE__, "AOC_PORT result %08x", aoc);
    f.print(__LINE__, "LANE REVERSAL check");
    // The lane reversal result is only logged.
    if (CPUICC_COM_LANEREV_CHK(f.info, r.router, "READ", &word, &reversed) < 0 && f.failed())
        return -1;
    f.print(__LINE__, "LANE REVERSAL result %08x", reversed);

    // Module identification of the selected optical ports.
    const uint32_t opt = sel & r.aocPorts;
    // Bit 0 stands for the module on port 7, bit 1 for port 5 and bit 2 for port 1. With optical
    // ports 1 and 7 selected this gives 5.
    r.aocInfoSelect = ((opt >> 1) & 1u) << 2 | ((opt >> 5) & 1u) << 1 | ((opt >> 7) & 1u);
    unsigned int info[62] = {};
    unsigned int select = r.aocInfoSelect;
    // Errors of this call are judged here: HAP_HW_ACCESS_UE ends the recovery, HAP_HW_ACCESS_CEI
    // is only noted in aocInfoError, and after any other the code goes on with info, which starts
    // as zeros.
    f.api->setAutoErrRtn(f.info, 0);
    const int rc = f.api->hapi_exec_hap(f.info, r.cmuc, "AOC_R_CMUC_GET_INFO", "READ", &select, info);
    f.api->setAutoErrRtn(f.info, 1);
    if (rc != 0) {
        HAP_ERR_T e{};
        f.api->getHAPErr(f.info, &e);
        if (e.code == HAP_HW_ACCESS_UE)
            return -1;
        if (e.code == HAP_HW_ACCESS_CEI)
            r.aocInfoError = true;
    }
    // The four vendor words of a module start at 4 + 17 * select bit number: word 4 for port 7, 21
    // for port 5 and 38 for port 1.
    struct Optical {
        int port, word;
    } const kOptical[] = {{1, 38}, {5, 21}, {7, 4}};
    for (const Optical& o : kOptical)
        if ((opt >> o.port) & 1u)
            for (int i = 0; i < 4; ++i)
                r.vendor[static_cast<size_t>(o.port)][static_cast<size_t>(i)] = info[o.word + i];
    for (int p = 0; p < kPorts; ++p) {
        if (!((sel >> p) & 1u))
            continue;
        // Vendor words are filled in only for ports 1, 5 and 7, so any other port gets
        // equalisation set 0, as an electrical port does.
        const bool module = ((opt >> p) & 1u) && (p == 1 || p == 5 || p == 7);
        const int k = module ? eqSetOf(r.vendor[static_cast<size_t>(p)].data()) : 0;
        for (int j = 0; j < 32; ++j)
            r.eq[static_cast<size_t>(p)][static_cast<size_t>(j)] = r.txEq(k, j);
        f.print(__LINE__, "port %d eq set %d", p, k);
    }

    f.print(__LINE__, "Monitor_MASK_SAVE");
    // The monitor masks must be read before the next steps, which overwrite them with ones.
    if (each(sel, [&](int p) {
            f.print(__LINE__, "MASK port %08x %d ErrorMask_Mon_Read", sel, p);
            if (r.read(at(kErrorMaskMon, p), &r.maskMon[static_cast<size_t>(p)]) < 0)
                return -1;
            f.print(__LINE__, "READ_ERR_MASK_MON_PORT %08x CHEACK %d ADDRESS %016llx DATA %016llx", sel, p,
                    static_cast<unsigned long long>(at(kErrorMaskMon, p)),
                    static_cast<unsigned long long>(r.maskMon[static_cast<size_t>(p)]));
            return 0;
        }) < 0)
        return -1;

    f.print(__LINE__, "RECOVERY_Start");
    // Every bit of the port's ten mask words is set. This comes before FCPE and RXIF are stopped,
    // so the errors are already masked when traffic is cut.
    const uint64_t ones[10] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
    if (each(sel, [&](int p) {
            f.print(__LINE__, "RECOV port %08x %d ErrorMask_Write", sel, p);
            f.print(__LINE__, "SET_ERR_MASK_PORT %08x CHECK %d ADDRESS %016llx", sel, p,
                    static_cast<unsigned long long>(at(kErrorMask, p)));
            return r.write(at(kErrorMask, p), ones, 10) < 0 ? -1 : 0;
        }) < 0 ||
        each(sel, [&](int p) {
            f.print(__LINE__, "RECOV port %08x %d ErrorMask_Mon_Write", sel, p);
            return r.write1(at(kErrorMaskMon, p), ~0ull) < 0 ? -1 : 0;
        }) < 0)
        return -1;

    f.print(__LINE__, "RILO-LINK FCPE STOP");
    if (each(sel, [&](int p) {
            f.print(__LINE__, "RECOV port %08x %d FCPE_STOP", sel, p);
            return r.write1(at(kFcpe, p), 0xFFF) < 0 ? -1 : 0;
        }) < 0)
        return -1;

    f.print(__LINE__, "RILO-LINK RXIF STOP");
    if (each(sel, [&](int p) {
            f.print(__LINE__, "RECOV port %08x %d RXIF_STOP", sel, p);
            // The value before the stop is kept in rxifSaved; the stop itself only adds bits 12
            // and 13, so 0x41 becomes 0x3041.
            uint64_t& v = r.rxifSaved[static_cast<size_t>(p)];
            if (r.read(at(kRxif, p), &v) < 0)
                return -1;
            f.print(__LINE__, "RXIF_STOP_PORT %08x CHECK %d ADDRESS %016llx DATA %016llx", sel, p,
                    static_cast<unsigned long long>(at(kRxif, p)), static_cast<unsigned long long>(v));
            f.print(__LINE__, "RXIF_STOP_PORT %08x CHECK %d ADDRESS %016llx DATA %016llx", sel, p,
                    static_cast<unsigned long long>(at(kRxif, p)), static_cast<unsigned long long>(v | 0x3000));
            return r.write1(at(kRxif, p), v | 0x3000) < 0 ? -1 : 0;
        }) < 0)
        return -1;

    // Receive-bus check.
    if (r.wait(1) < 0)
        return -1;
    f.print(__LINE__, "RX_BUS empty check");
    auto readBus = [&](int p, uint64_t vc[4], const char* text) -> int {
        if (r.read(at(kRxbus, p), vc, 4) < 0)
            return -1;
        for (int n = 0; n < 4; ++n)
            f.print(__LINE__, "%s %08x CHECK %d ADDRESS %016llx VC%d_DATA %016llx", text, sel, p,
                    static_cast<unsigned long long>(at(kRxbus, p) + 8u * static_cast<unsigned>(n)), n,
                    static_cast<unsigned long long>(vc[n]));
        return 0;
    };
    if (each(sel, [&](int p) {
            f.print(__LINE__, "RECOV port %08x %d RXBUS_CHECK", sel, p);
            uint64_t vc[4] = {};
            if (readBus(p, vc, "RXBUS_USE_CHECK") < 0)
                return -1;
            for (uint64_t v : vc)
                if (!vcIdle(v))
                    r.busyPorts |= 1u << p;
            return 0;
        }) < 0)
        return -1;

    // Only busy ports go through the forced state and the drain loop; with none busy both are
    // skipped.
    if (r.busyPorts == 0) {
        f.print(__LINE__, "LSM Control State_Overwrite Skip %08x", 0u);
        f.print(__LINE__, "RX_BUS empty check Skip %08x", 0u);
    } else {
        auto lsm = [&](int p, uint64_t v, const char* text) -> int {
            f.print(__LINE__, "LSM Control port %08x %d %s", sel, p, text);
            if (r.write1(at(kLsmState, p), v) < 0)
                return -1;
            f.print(__LINE__, "Write LSM_STATE PORT %08x CHEACK %d ADDRESS %016llx DATA %016llx", sel, p,
                    static_cast<unsigned long long>(at(kLsmState, p)), static_cast<unsigned long long>(v));
            return 0;
        };
        // The state value goes to every busy port first without bit 12 and then again with it;
        // after the loop a write of 0 clears the forced state.
        if (each(r.busyPorts, [&](int p) { return lsm(p, 0x220, "Write Port_Normal"); }) < 0 ||
            each(r.busyPorts, [&](int p) { return lsm(p, 0x1220, "Write Port_Normal VALID"); }) < 0)
            return -1;
        // Up to 16 passes of one wait each. Ports that do not empty raise no error: after the last
        // pass the code goes on in the same way.
        for (int it = 0; it < 16; ++it) {
            f.print(__LINE__, "WAIT for RX_BUS empty");
            if (r.wait(1) < 0)
                return -1;
            f.print(__LINE__, "FULL check");
            uint64_t full[9] = {};
            // These XB readings are only logged and do not decide when the loop ends, but a failed
            // read still ends the call.
            if (r.read(kXbFull1, full, 3) < 0)
                return -1;
            for (int i = 0; i < 3; ++i)
                f.print(__LINE__, "XB_FULL_CHECK %08x CHECK ADDRESS %016llx DATA %016llx", sel,
                        static_cast<unsigned long long>(kXbFull1 + 8u * static_cast<unsigned>(i)),
                        static_cast<unsigned long long>(full[i]));
            for (const char* which : {"1st", "2nd"}) {
                if (r.read(kXbFull2, full, 9) < 0)
                    return -1;
                for (int i = 0; i < 9; ++i)
                    f.print(__LINE__, "XB_FULL_CHECK %08x CHECK ADDRESS %016llx %s DATA %016llx", sel,
                            static_cast<unsigned long long>(kXbFull2 + 8u * static_cast<unsigned>(i)), which,
                            static_cast<unsigned long long>(full[i]));
            }
            f.print(__LINE__, "RX_BUS empty check");
            if (each(r.busyPorts, [&](int p) {
                    f.print(__LINE__, "RECOV port %08x %d RXIF_STOP", sel, p);
                    uint64_t vc[4] = {};
                    if (readBus(p, vc, "RXBUS_STOP_CHECK") < 0)
                        return -1;
                    bool empty = true;
                    // Only bits 8 to 17 count here: 0x000FF passes as empty, 0x00100 does not.
                    for (uint64_t v : vc)
                        empty = empty && (v & 0x3FF00) == 0;
                    // All four VCs must be empty in the same pass, but a port seen empty once
                    // stays counted in later passes.
                    if (empty)
                        r.drainedPorts |= 1u << p;
                    return 0;
                }) < 0)
                return -1;
            if (it < 15 && r.drainedPorts == r.busyPorts) {
                f.print(__LINE__, "RX_BUS empty check complete Port %08x Complete %08x", r.para[0], r.drainedPorts);
                break;
            }
        }
        if (each(r.busyPorts, [&](int p) { return lsm(p, 0, "Write Force clear"); }) < 0)
            return -1;
        if (each(r.busyPorts, [&](int p) {
                uint64_t v = 0;
                if (r.read(at(kLsmSetting2, p), &v) < 0)
                    return -1;
                f.print(__LINE__, "RECOVERY_PORT %d LsmSetting2 PA %016llx READ  %016llx", p,
                        static_cast<unsigned long long>(at(kLsmSetting2, p)), static_cast<unsigned long long>(v));
                // Only the busy ports get bit 61; the rest of the register is kept as read.
                v |= 1ull << 61;
                if (r.write1(at(kLsmSetting2, p), v) < 0)
                    return -1;
                f.print(__LINE__, "RECOVERY_PORT %d LsmSetting2 PA %016llx WRITE %016llx", p,
                        static_cast<unsigned long long>(at(kLsmSetting2, p)), static_cast<unsigned long long>(v));
                return 0;
            }) < 0)
            return -1;
    }

    // Recovery-state check.
    f.print(__LINE__, "RECOVERY_OK check");
    // Without this switch the state is not examined: every selected port is recovered and the
    // caller goes straight on to restart.
    if (!r.enabled(28)) {
        r.recovPorts = sel;
        r.recovLanes = rnrlink::lanesOf(r.recovPorts);
        return 0;
    }
    r.recovPorts = 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!((sel >> p) & 1u))
            continue;
        uint64_t v = 0;
        const int rc = r.readNoted(at(kRecovStatus, p), &v);
        if (rc < 0)
            return -1;
        // A noted error does not stop the scan; endNotes judges them together once all ports are
        // read.
        if (rc)
            r.note(p);
        // Bit 24 clear means that the port needs recovery.
        if (!((v >> 24) & 1u))
            r.recovPorts |= 1u << p;
    }
    if (r.endNotes(kMarkState, r.notedPorts))
        return r.report(__LINE__);
    r.recovLanes = rnrlink::lanesOf(r.recovPorts);
    uint32_t ok = 0;
    for (int poll = 0; poll < 16; ++poll) {
        // The test comes before the reads, so with no port to recover the first pass returns 0 at
        // once. ok only gains bits: a port seen once with bit 28 set need not show it again.
        if ((ok & r.recovPorts) == r.recovPorts)
            return 0;
        uint32_t failing = 0;
        for (int p = 0; p < kPorts; ++p) {
            if (!((r.recovPorts >> p) & 1u))
                continue;
            uint64_t v = 0;
            const int rc = r.readNoted(at(kLsmSetting2, p), &v);
            if (rc < 0)
                return -1;
            if (rc) {
                r.note(p);
                failing |= 1u << p;
            }
            if ((v >> 28) & 1u)
                ok |= 1u << p;
        }
        if (r.endNotes(kMarkState, failing))
            return r.report(__LINE__);
        f.print(__LINE__, "RECOVERY_PORT %08x RECOVERY_OK %08x Loop %d", r.recovPorts, ok, poll);
    }
    return 1;   // never reached: the restart is skipped
}

} // namespace rnrrecov

namespace {

using namespace rnrrecov;

// Finds the one router, CPU, CMUC and RNR unit, loads the flags and the hardware record, then runs
// stopAndDrain, restart and reopen in that order. The lookups come first, so a wrong unit count is
// refused before any port is touched.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Run r(info, mode, para);
    icc::Frame& f = r.f;
    f.trace(__LINE__, para, 4, data, 0, mode);

    IccUnits routers, cpus, cmucs, rnrs;
    const int nr = rnrerr::routerOf(f, routers);
    if (nr < 0)
        return -1;
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
    r.router = routers[0];
    const int nc = rnrerr::cpuOf(f, r.router, cpus);
    if (nc < 0)
        return -1;
    // CPU and CMUC are both looked up before either count is tested; if both counts are wrong, the
    // CPU is the one reported.
    const int nm = f.target("CMUC", cmucs);
    if (nm < 0)
        return -1;
    if (nc != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    if (nm != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CMUC});
    const int nn = f.units("RNR", cpus[0], rnrs);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR});
    r.cmuc = cmucs[0];
    r.rnr = rnrs[0];

    f.fetchFlags();
    // This flag has two effects: 0x10 in linkregFlags here and rdyIgnore below.
    if (f.flagBit(29, 30))
        r.linkregFlags |= 0x10;
    if (f.flagBit(29, 27))
        r.linkregFlags |= 0x01;
    if (f.flagBit(29, 26))
        r.linkregFlags |= 0x02;
    r.serdesIgnore = f.flagBit(29, 31);
    r.rdyIgnore = f.flagBit(29, 30);

    f.print(__LINE__, "Get Gendata");
    f.api->hapi_get_currenthard_data(info, f.file, __LINE__, r.rnr, r.record.data(), kRecordBytes);
    if (f.failed())
        return -1;

    // Bits above the ten ports are dropped, so 0x400 selects nothing and the call succeeds without
    // touching a port.
    r.selected = para[0] & rnrlink::kAllPorts;
    if (r.selected == 0) {
        f.trace(__LINE__, para, 4, data, 0, mode);
        return 0;
    }
    const int drained = stopAndDrain(r);
    if (drained < 0)
        return -1;
    // A result of 1 skips the restart, yet the ports are still reopened; a failure in either step
    // returns before reopen.
    if (drained == 0 && restart(r) < 0)
        return -1;
    return reopen(r);
}

} // namespace

extern "C" int CPUICC_E_RNR_LINK_RECOV(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_LINK_RECOV", body, mode, para, data);
}
