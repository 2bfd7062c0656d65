// Router link check: within a DFE pass, the error stop of the ports whose
// lanes are to be tuned, the bit-slip stop, the MLD receive reset, the DFE
// recipe's SerDes words, the tuning wait, the re-check and the MLD restart.

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

namespace {

// The error-mask words 0x368-0x398 of a stopped port: all ones but the
// bits that keep their configured value.
void stopMasks(const Run& r, uint64_t* w)
{
    for (int i = 0; i < 7; ++i)
        w[i] = ~0ull;
    w[2] = r.opsr(49) | 0xFFFFC0FFFFFFFFFFull;
    w[6] = r.opsr(53) | 0xFFFFFCCFFFFFFFFFull;
}

int errorStop(Run& r, uint32_t tl)
{
    icc::Frame& f = r.f;
    f.print(__LINE__, "RILO-LINK ERROR_STOP");
    r.stopPorts = portsOf(tl);
    if (r.stopPorts == 0)
        return 0;
    auto each = [&](auto fn) -> int {
        for (int p = 0; p < kPorts; ++p)
            if (r.stopPorts & (1u << p)) {
                const int rc = fn(p);
                if (rc < 0)
                    return -1;
                r.carry(rc);
            }
        return 0;
    };
    uint64_t masks[7];
    stopMasks(r, masks);
    if (each([&](int p) {
            f.print(__LINE__, "MASK port %08x %d ErrorMask_Write", r.stopPorts, p);
            f.print(__LINE__, "SET_ERR_MASK_PORT %08x CHEACK %d ADDRESS %016llx", r.stopPorts, p,
                    static_cast<unsigned long long>(td(p, 0x368)));
            return r.csrWriteN(td(p, 0x368), masks, 7);
        }) < 0)
        return -1;
    if (each([&](int p) {
            f.print(__LINE__, "MASK port %08x %d ErrorMask_Mon_Write", r.stopPorts, p);
            f.print(__LINE__, "SET_ERR_MASK_MON_PORT %08x CHEACK %d ADDRESS %016llx", r.stopPorts, p,
                    static_cast<unsigned long long>(td(p, 0x750)));
            return r.csrWrite(td(p, 0x750), ~0ull);
        }) < 0)
        return -1;
    f.print(__LINE__, "RILO-LINK FCPE STOP");
    if (each([&](int p) {
            f.print(__LINE__, "MASK port %d FCPE_STOP", p);
            f.print(__LINE__, "FCPE_STOP_PORT %08x CHEACK %d ADDRESS %016llx", r.checkPorts, p,
                    static_cast<unsigned long long>(td(p, 0x040)));
            return r.csrWrite(td(p, 0x040), 0xFFF);
        }) < 0)
        return -1;
    f.print(__LINE__, "RILO-LINK RSB TRANS CHECK STOP");
    if (each([&](int p) {
            f.print(__LINE__, "MASK port %d RSB COUNTER_RESET", p);
            f.print(__LINE__, "RSB_COUNTER_RESET_PORT %08x CHEACK %d ADDRESS %016llx", r.checkPorts, p,
                    static_cast<unsigned long long>(td(p, 0x1E8)));
            return r.csrMasked(td(p, 0x1E8), kRsbCounter, kRsbCounter);
        }) < 0)
        return -1;
    f.print(__LINE__, "RILO-LINK RSB force slice_not_rcv");
    return each([&](int p) {
        f.print(__LINE__, "MASK port %d RSB FORCE SLICE_NOT_RCV", p);
        f.print(__LINE__, "RSB_SL_NOT_RCV_FORCE_PORT %08x CHEACK %d ADDRESS %016llx", r.checkPorts, p,
                static_cast<unsigned long long>(td(p, 0x1E0)));
        return r.csrMasked(td(p, 0x1E0), kRsbSlice, kRsbSlice);
    });
}

// Whether lane l gets the per-lane SerDes steps: a port whose two lanes
// are both selected gets none, unless forced or B29.
bool laneSteps(const Run& r, uint32_t tl, int l)
{
    const bool both = (tl & portLanes(l / 2)) == portLanes(l / 2);
    return (!both || r.force || r.ctl.B(29)) && (tl & (1u << l));
}

int mldRxDeassert(Run& r, uint32_t tl)
{
    icc::Frame& f = r.f;
    f.print(__LINE__, "MLD_RX_RST DEASSERT AFTER DFE");
    if (tl == 0)
        return 0;
    const uint32_t v = 0x10000000u | tl;
    f.print(__LINE__, "MLD_RX_RST DEASSERT AFTER DFE  %08x", v);
    const int rc = r.i2cWrite(kMldRxCmd, v);
    if (rc < 0)
        return -1;
    r.carry(rc);
    return 0;
}

// Receiver-ready check of the stopped ports (at most three tries).
int readyCheck(Run& r, int step)
{
    icc::Frame& f = r.f;
    uint32_t ready = 0;
    for (int t = 0; t < 3; ++t) {
        if (ready == r.stopPorts) {
            f.print(__LINE__, "SerDes status check rdy PORT %08x PORT_RDY %08x", r.stopPorts, ready);
            return 0;
        }
        f.print(__LINE__, "SerDes rx_rdy check  timing %d loop %d wait 0x%04x", step, t, 0x14);
        if (r.wait(20) < 0)
            return -1;
        ready = 0;
        for (int p = 0; p < kPorts; ++p) {
            if (!(r.stopPorts & (1u << p)))
                continue;
            uint64_t v = 0;
            const int rc = r.csrRead(td(p, 0x4B0), v, 0);
            if (rc < 0)
                return -1;
            r.carry(rc);
            if ((v & 0xCC) == 0xCC)
                ready |= 1u << p;
        }
        f.print(__LINE__, "SerDes status check rdy PORT %08x PORT_RDY %08x", r.stopPorts, ready);
    }
    return 0;
}

int laneLoop(Run& r, uint32_t tl, const char* first, uint32_t word, uint32_t expect)
{
    icc::Frame& f = r.f;
    for (int l = 0; l < kLanes; ++l) {
        const bool both = (tl & portLanes(l / 2)) == portLanes(l / 2);
        if (both && !r.force && !r.ctl.B(29))
            continue;
        f.print(__LINE__, "port %d DFE_EN_PORT %08x EID %08x EN %08x", l, r.checkEnLanes, r.eidLanes, r.dfeLanes);
        if (!(tl & (1u << l)))
            continue;
        f.print(__LINE__, first, l);
        f.print(__LINE__, "DFE_PORT %08x CHEACK %d RCVADDRESS %08x data %08x", r.checkPorts, l, kRcvSbus[l], word);
        uint32_t res = 0;
        const int rc = r.serdes(l, word, res, 2, expect);
        if (rc < 0)
            return -1;
        r.carry(rc);
    }
    return 0;
}

} // namespace

int stopAndRetune(Run& r)
{
    icc::Frame& f = r.f;
    const uint32_t tl = r.dfeLanes & r.checkEnLanes;
    // 1. Error stop.
    if (r.ctl.B(30) && errorStop(r, tl) < 0)
        return -1;
    // 2. Bit-slip stop: MLD and SerDes.
    if (r.ctl.B(2)) {
        for (int l = 0; l < kLanes; ++l) {
            f.print(__LINE__, "port %d MLD BIT_SLIP_STOP %08x EID %08x EN %08x", l, r.checkEnLanes, r.eidLanes,
                    r.dfeLanes);
            if (!(tl & (1u << l)))
                continue;
            f.print(__LINE__, "DFE_PORT %08x CHEACK %d RCVADDRESS %08x DTADDRESS %08x data %08x", r.checkPorts, l,
                    kMldPcsSbus[l], 0x19u, 0x3Eu);
            const int rc = r.mldWrite(l, 0x19, 0x3E);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
        for (int l = 0; l < kLanes; ++l) {
            f.print(__LINE__, "port %d SDS BIT_SLIP_STOP %08x EID %08x EN %08x", l, r.checkEnLanes, r.eidLanes,
                    r.dfeLanes);
            if (!(tl & (1u << l)))
                continue;
            f.print(__LINE__, "DFE_PORT %08x CHEACK %d RCVADDRESS %08x DTADDRESS %08x data %08x", r.checkPorts, l,
                    kRcvSbus[l], 3u, 0xC0000u);
            uint32_t res = 0;
            const int rc = r.serdes(l, 0xC0000, res, 1);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    }
    // 3. MLD receive reset of the tuned lanes.
    if (r.ctl.B(57)) {
        f.print(__LINE__, "MLD_RX_RST ASSERT BEFORE DFE");
        if (tl) {
            const uint32_t v = 0x20000000u | tl;
            f.print(__LINE__, "MLD_RX_RST ASSERT BEFORE DFE  %08x", v);
            const int rc = r.i2cWrite(kMldRxCmd, v);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    }
    bool tuned = false;
    if (r.pass == 0 && r.ctl.B(59)) {
        // The first pass of a four-pass run makes no DFE steps.
        if (r.ctl.B(57) && mldRxDeassert(r, tl) < 0)
            return -1;
        if (!r.ctl.B(29) && r.checkEnLanes && r.wait(5000) < 0)
            return -1;
    } else {
        // 4. DFE steps of the recipe.
        tuned = true;
        const int R = r.recipe;
        if (r.checkEnLanes && r.wait(5000) < 0)
            return -1;
        const uint32_t* row = kRecipe[R];
        f.print(__LINE__, "NUM %d MAX %d %08x %08x %08x %08x %08x", R, kRecipeLength[R], row[0], row[1], row[2], row[3],
                row[4]);
        for (int s = 0; s < kRecipeLength[R]; ++s) {
            if (kRecipeRdyStep[R] != 0 && kRecipeRdyStep[R] == s && readyCheck(r, s) < 0)
                return -1;
            f.print(__LINE__, "DFE_EN_PORT %08x EID %08x EN %08x", r.checkEnLanes, r.eidLanes, r.dfeLanes);
            for (int l = 0; l < kLanes; ++l) {
                if (!laneSteps(r, tl, l))
                    continue;
                f.print(__LINE__, "port %d DFE_EN", l);
                uint32_t w = row[s];
                if (s == kRecipeLength[R] - 1 && r.ctl.B(36) && !((r.aocLanes & (1u << l)) && r.ctl.A(61)))
                    w |= 0x780;
                f.print(__LINE__, "DFE_PORT %08x CHEACK %d RCVADDRESS %08x data %08x", r.checkPorts, l, kRcvSbus[l], w);
                uint32_t res = 0;
                const int rc = r.serdes(l, w, res);
                if (rc < 0)
                    return -1;
                r.carry(rc);
            }
        }
        if (r.ctl.B(57) && mldRxDeassert(r, tl) < 0)
            return -1;
        if (!r.ctl.B(29) && r.checkEnLanes && r.wait(5000) < 0)
            return -1;
    }

    if (tuned && r.checkEnLanes) {
        // 5. Tuning wait.
        if (r.ctl.B(44) || r.ctl.B(38) || r.ctl.B(37) || r.ctl.B(31) || r.ctl.A(61) || r.ctl.B(57)) {
            if (r.ctl.B(60) && exitWaitLoop(r) < 0)
                return -1;
            f.print(__LINE__, "SerDes DFE Tune Finished");
            if (tuneCompletePoll(r, tl, false) < 0)
                return -1;
            if (r.ctl.B(58)) {
                f.print(__LINE__, "SerDes ICAL_RETRY_COUNT WAIT 1msec");
                if (r.wait(1) < 0 || icalReread(r) < 0)
                    return -1;
            }
        } else if (r.ctl.B(3) || r.ctl.B(2)) {
            if (r.wait(5000) < 0)
                return -1;
        }
    }
    if (tuned) {
        // 6. After iCAL.
        const uint32_t x = r.ctl.B(36) ? 0x780 : 0;
        if (r.ctl.B(37) && laneLoop(r, tl, "port %d DFE_pCAL_EN after iCAL", x | 0x0A0006, 10) < 0)
            return -1;
        if (r.ctl.B(38) && laneLoop(r, tl, "port %d DFE_pCAL_EN after iCAL", x | 0x0A0002, 10) < 0)
            return -1;
        if (r.ctl.B(57)) {
            if (laneLoop(r, tl, "port %d EID_OFF after iCAL", 0x200000, 0) < 0 ||
                laneLoop(r, tl, "port %d DFE_pCAL_EN after iCAL", x | 0x0A0006, 10) < 0)
                return -1;
        }
        // 7. Re-check.
        if (r.ctl.B(45)) {
            if (paClear(r) < 0 || reversalCheck(r) < 0 || receiveCheck(r, "", r.badLanes) < 0 || fcsCheck(r, true) < 0)
                return -1;
        }
    }
    // 8. Bit-slip start.
    if (r.ctl.B(2)) {
        for (int l = 0; l < kLanes; ++l) {
            f.print(__LINE__, "port %d MLD BIT_SLIP_START %08x EID %08x EN %08x", l, r.checkEnLanes, r.eidLanes,
                    r.dfeLanes);
            if (!(tl & (1u << l)))
                continue;
            f.print(__LINE__, "DFE_PORT %08x CHEACK %d RCVADDRESS %08x DTADDRESS %08x data %08x", r.checkPorts, l,
                    kMldPcsSbus[l], 0x19u, 0x3Cu);
            const int rc = r.mldWrite(l, 0x19, 0x3C);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    }
    // 9. MLD receive enable.
    if (r.ctl.B(3)) {
        const uint32_t v = 0x10000000u | tl;
        f.print(__LINE__, "MLD RX enable  %08x", v);
        const int rc = r.i2cWrite(kMldRxCmd, v);
        if (rc < 0)
            return -1;
        r.carry(rc);
    }
    return 0;
}

} // namespace rnrlink
