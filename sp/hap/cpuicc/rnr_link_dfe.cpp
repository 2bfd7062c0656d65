// Router link check: the DFE calibration passes. Each pass measures the
// ports under check (PA clear, lane reversal, data receive, HI-BER, FCS
// counts), selects the lanes to tune and decides whether the loop ends.

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

// dfePasses calls this ahead of the other measurements of a pass. Only ports under check are
// written, and the first failure ends the walk.
int paClear(Run& r)
{
    icc::Frame& f = r.f;
    for (int p = 0; p < kPorts; ++p) {
        if (!(r.checkPorts & (1u << p)))
            continue;
        f.print(__LINE__, "port %d PA Clear", p);
        f.print(__LINE__, "PA CLEAR_PORT %08x CHEACK %d", r.checkPorts, p);
        f.print(__LINE__, "PA CLEAR_PORT %08x CHEACK %d ADDRESS %016llx", r.checkPorts, p,
                static_cast<unsigned long long>(td(p, 0x080)));
        const int rc = r.csrWrite(td(p, 0x080), 3);
        if (rc < 0)
            return -1;
        r.carry(rc);
    }
    return 0;
}

int reversalCheck(Run& r)
{
    icc::Frame& f = r.f;
    // Rebuilt from 0 on each call, so a reversal seen in an earlier pass does not linger.
    r.revLanes = 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!(r.checkPorts & (1u << p)))
            continue;
        f.print(__LINE__, "port %d Lane Reversal Check", p);
        f.print(__LINE__, "REVERSAL CHECK_PORT %08x CHEACK %d", r.checkPorts, p);
        f.print(__LINE__, "REVERSAL CHECK_PORT %08x CHEACK %d ADDRESS %016llx", r.checkPorts, p,
                static_cast<unsigned long long>(td(p, 0x008)));
        uint64_t v = 0;
        const int rc = r.csrRead(td(p, 0x008), v);
        if (rc < 0)
            return -1;
        r.carry(rc);
        // Either bit 1 or bit 8 is enough, and the result is per port: the lanes of the port are
        // marked together.
        if (v & 0x102)
            r.revLanes |= portLanes(p);
    }
    // Gives the ports 5000 ms before receiveCheck reads its counts in the same pass. With no port
    // under check there is nothing to wait for.
    if (r.checkPorts && r.wait(5000) < 0)
        return -1;
    return 0;
}

// Data-receive check of the check ports: a lane that received nothing is bad.
int receiveCheck(Run& r, const char* prefix, uint32_t& bad)
{
    icc::Frame& f = r.f;
    // This clears the caller's mask. dfePasses passes r.badLanes, so this check has to run before
    // hiberCheck and fcsCheck, which only add bits; run later, it would wipe their findings.
    bad = 0;
    for (int p = 0; p < kPorts; ++p) {
        // Cleared for ports that are not checked too, so no count of an earlier pass survives.
        r.rcvCount[2 * p] = r.rcvCount[2 * p + 1] = 0;
        if (!(r.checkPorts & (1u << p)))
            continue;
        f.print(__LINE__, "%sport %d Data Receieve Check", prefix, p);
        for (int l = 0; l < 2; ++l) {
            const uint64_t a = td(p, l ? 0x218 : 0x210);
            f.print(__LINE__, "%sDATA CHECK_PORT %08x CHEACK %d ADDRESS %016llx", prefix, r.checkPorts, p,
                    static_cast<unsigned long long>(a));
            const int rc = r.csrRead(a, r.rcvCount[2 * p + l]);
            if (rc < 0)
                return -1;
            r.carry(rc);
            // Lane l of port p is bit 2p + l. A zero count in lane 1 of port 3 sets bit 7, mask
            // 0x80.
            if (r.rcvCount[2 * p + l] == 0)
                bad |= 1u << (2 * p + l);
        }
    }
    return 0;
}

// Fills `out` for both lanes of each port under check and sets the other ports to 0. `text` is
// used as a format string and must take exactly one int, the port number.
int fcsReading(Run& r, std::array<uint64_t, kLanes>& out, const char* prefix, const char* text)
{
    icc::Frame& f = r.f;
    for (int p = 0; p < kPorts; ++p) {
        out[2 * p] = out[2 * p + 1] = 0;
        if (!(r.checkPorts & (1u << p)))
            continue;
        f.print(__LINE__, text, p);
        for (int l = 0; l < 2; ++l) {
            const uint64_t a = fcs(p, l ? 0x1A8 : 0x1A0);
            f.print(__LINE__, "%sERR CHECK_PORT %08x CHEACK %d ADDRESS %016llx", prefix, r.checkPorts, p,
                    static_cast<unsigned long long>(a));
            const int rc = r.csrRead(a, out[2 * p + l]);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    }
    return 0;
}

// FCS counts read twice 5000 ms apart; a lane whose count moved is bad.
// `recheck`: the re-check after tuning (its own traces, no HI-BER field).
int fcsCheck(Run& r, bool recheck)
{
    icc::Frame& f = r.f;
    // The two readings stay in r.fcs1 and r.fcs2. The wait between them is what makes a moving
    // count visible, and it is dropped when no port is under check.
    if (fcsReading(r, r.fcs1, "", "port %d FCS Error Check") < 0)
        return -1;
    if (r.checkPorts && r.wait(5000) < 0)
        return -1;
    if (fcsReading(r, r.fcs2, "", "port %d FCS Error Check") < 0)
        return -1;
    if (recheck)
        f.print(__LINE__, "DFE_AFTER_CHECK LOOP %d ", r.pass);
    for (int p = 0; p < kPorts; ++p) {
        if (!(r.checkPorts & (1u << p)))
            continue;
        for (int l = 0; l < 2; ++l) {
            const int i = 2 * p + l;
            const auto a = static_cast<unsigned long long>(r.fcs1[i]), b = static_cast<unsigned long long>(r.fcs2[i]),
                       c = static_cast<unsigned long long>(r.rcvCount[i]);
            // The traces differ by mode, and in pass 0 control bit B(59) silences the normal one.
            // The comparison below runs in each case.
            if (recheck)
                f.print(__LINE__,
                        l ? "LOOP %d PORT %d FCS_ERROR_COUNT LANE1 1st %016llx 2nd %016llx rcv %016llx"
                          : "LOOP %d PORT %d FCS_ERROR_COUNT LANE0 1st %016llx 2nd %016llx rcv %016llx",
                        r.pass, p, a, b, c);
            else if (!(r.pass == 0 && r.ctl.B(59)))
                f.print(__LINE__,
                        l ? "LOOP %d PORT %d FCS_ERROR_COUNT LANE1 1st %016llx 2nd %016llx rcv %016llx ber %08x"
                          : "LOOP %d PORT %d FCS_ERROR_COUNT LANE0 1st %016llx 2nd %016llx rcv %016llx ber %08x",
                        r.pass, p, a, b, c, r.hiber[i]);
            // Tests for any difference, so a count that wrapped or was reset also marks the lane.
            // Readings 5 and 5 pass although errors exist; 5 and 6 mark it bad.
            if (r.fcs1[i] != r.fcs2[i])
                r.badLanes |= 1u << i;
        }
    }
    return 0;
}

namespace {

// Adds to r.badLanes and keeps the raw readings in r.hiber. fcsCheck prints them and afterLoop
// puts them into the debug record, so this has to run before both.
int hiberCheck(Run& r)
{
    icc::Frame& f = r.f;
    for (int p = 0; p < kPorts; ++p) {
        if (!(r.checkPorts & (1u << p)))
            continue;
        f.print(__LINE__, "port %d MLD HI-BER Check", p);
        for (int l = 0; l < 2; ++l) {
            const int i = 2 * p + l;
            const int rc = r.mldRead(i, 0xFE, r.hiber[i]);
            if (rc < 0)
                return -1;
            r.carry(rc);
            f.print(__LINE__, "HI-BER CHECK_PORT %08x CHEACK %d ADDRESS %08x DATA %08x", r.checkPorts, p,
                    kMldPcsSbus[i], r.hiber[i]);
            // Bit 2 or bit 3 marks the lane: 0x04 is bad, 0x03 is not.
            if (r.hiber[i] & 0x0C)
                r.badLanes |= 1u << i;
        }
    }
    return 0;
}

} // namespace

// Returns -1 only for a failed access. Ending at passLimit with bad lanes left still returns 0,
// and the masks then hold the last measurement. The loop counter is a member because fcsCheck
// prints it and uses it to choose its traces.
int dfePasses(Run& r)
{
    icc::Frame& f = r.f;
    r.dfeLoopRan = true;
    r.badLanes = r.revLanes = 0;
    r.force = r.brk = false;
    for (r.pass = 0; r.pass < r.passLimit; ++r.pass) {
        f.print(__LINE__, "DFE_Calibration %d time", r.pass);
        // Without A(54) nothing is measured, so badLanes and revLanes are still 0 from the start
        // and the selection rests on eidLanes.
        if (r.ctl.A(54)) {
            if (paClear(r) < 0 || reversalCheck(r) < 0)
                return -1;
            // The order matters: receiveCheck starts the bad mask afresh and supplies the counts,
            // hiberCheck supplies the readings, and fcsCheck prints both.
            if (receiveCheck(r, "", r.badLanes) < 0 || hiberCheck(r) < 0 || fcsCheck(r, false) < 0)
                return -1;
        }
        r.dfeLanes = selectLanes(r.eidLanes, r.badLanes, r.revLanes);
        auto breakTrace = [&]() {
            f.print(__LINE__, "BREAK CHECK_EN %08x EID %08x BAD %08x REV %08x DFE %08x FORCE %d BREAK %d", r.checkEnLanes,
                    r.eidLanes, r.badLanes, r.revLanes, r.dfeLanes, r.force, r.brk);
        };
        // brk was set by the pass before. This pass therefore measures once more if A(54) is on,
        // and leaves before any further tuning.
        if (r.brk) {
            breakTrace();
            break;
        }
        // With neither A(54) nor A(53) the lanes are not chosen by measurement. A(50) takes all
        // lanes and sets force, otherwise every lane under check is taken. brk limits this to one
        // tuning pass.
        if (!r.ctl.A(54) && !r.ctl.A(53)) {
            if (r.ctl.A(50)) {
                r.dfeLanes = kAllLanes;
                r.force = true;
            } else {
                r.dfeLanes = r.checkEnLanes;
            }
            r.brk = true;
        } else if (r.dfeLanes == 0) {
            // No lane to tune normally ends the loop. The exception is pass 0 with A(55), which
            // goes on so that adaptation is stopped once, and brk then ends the loop in pass 1.
            if (r.pass != 0 || !r.ctl.A(55)) {
                breakTrace();
                break;
            }
            r.brk = true;
        } else {
            r.brk = false;
        }
        f.print(__LINE__, "CHECK_EN %08x EID %08x BAD %08x REV %08x DFE %08x FORCE %d BREAK %d", r.checkEnLanes,
                r.eidLanes, r.badLanes, r.revLanes, r.dfeLanes, r.force, r.brk);

        // Stop adaptive equalisation of every lane under check (first pass).
        if (r.pass == 0 && r.ctl.A(55)) {
            f.print(__LINE__, "STOP_ADP_PORT %08x EID %08x BAD %08x EN %08x", r.checkEnLanes, r.eidLanes, r.badLanes,
                    r.dfeLanes);
            // Goes over checkEnLanes, not dfeLanes, so lanes that need no tuning are stopped as
            // well. Each lane gets both words of kRecipe[6] in order before the next lane starts.
            for (int l = 0; l < kLanes; ++l) {
                if (!(r.checkEnLanes & (1u << l)))
                    continue;
                f.print(__LINE__, "port %d DFE_Stop_Adaptive", l);
                for (int s = 0; s < 2; ++s) {
                    const uint32_t w = kRecipe[6][s];
                    f.print(__LINE__, "DFE_PORT %08x CHEACK %d RCVADDRESS %08x data %08x", r.checkPorts, l,
                            kRcvSbus[l], w);
                    uint32_t res = 0;
                    const int rc = r.serdes(l, w, res);
                    if (rc < 0)
                        return -1;
                    r.carry(rc);
                }
            }
        }
        if (r.ctl.portCheckWithoutA55()) {
            if (stopAndRetune(r) < 0)
                return -1;
            // reopen runs only after stopAndRetune has succeeded, and only while r.stopPorts is
            // not 0.
            if (r.ctl.B(30) && r.stopPorts && reopen(r) < 0)
                return -1;
        }
        if (r.ctl.A(53) || r.ctl.A(50)) {
            for (int l = 0; l < kLanes; ++l) {
                if (!(r.checkEnLanes & (1u << l)))
                    continue;
                uint32_t res = 0;
                // The result is only traced; it does not feed the lane selection of the next pass.
                const int rc = r.serdes(l, 0x1260A00, res, 1);
                if (rc < 0)
                    return -1;
                r.carry(rc);
                f.print(__LINE__, "EID_DFE_PORT %08x CHEACK %d RCVADDRESS %08x result_data %08x", r.checkPorts, l,
                        kRcvSbus[l], res);
            }
        }
        // The EID lanes count for the selection of pass 0 only. From pass 1 on, just the bad and
        // reversed lanes can call for tuning.
        if (r.pass == 0)
            r.eidLanes = 0;
    }
    return 0;
}

} // namespace rnrlink
