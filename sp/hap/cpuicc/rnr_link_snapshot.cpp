// Router link check: the status snapshot of the ten ports, the DATA words,
// the link event word and the per-port notices.

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

namespace {

// DATA words of port p from its two TD status values.
void fillData(Run& r, int p)
{
    // Bits 5-0 of s1 stay in place, bits 27-16 go to 17-6, bit 28 to 18, bit 31 to 19 and bits
    // 42-32 to 30-20; bit 31 of the word stays 0. For s1 = 0x100010003 the parts are 0x3, 0x40 and
    // 0x100000, so the word is 0x100043.
    const uint64_t s1 = r.status010[p], s2 = r.status020[p];
    uint32_t w = static_cast<uint32_t>(s1 & 0x3F);
    w |= static_cast<uint32_t>((s1 >> 16) & 0xFFF) << 6;
    w |= static_cast<uint32_t>((s1 >> 28) & 1) << 18;
    w |= static_cast<uint32_t>((s1 >> 31) & 1) << 19;
    w |= static_cast<uint32_t>((s1 >> 32) & 0x7FF) << 20;
    r.data[p] = w;
    // Bits 58-36 of s2 fill bits 22-0 and bits 15-8 of s1 fill bits 31-24, which leaves bit 23 at
    // 0.
    r.data[10 + p] = static_cast<uint32_t>((s2 >> 36) & 0x7FFFFF) | (static_cast<uint32_t>((s1 >> 8) & 0xFF) << 24);
    // Bits 31-23 must stay 0 here: step 11 ORs laneState into them, with the PCS bits at 23-24,
    // the DLG status at 25-27 and the lane classes at 28-31.
    r.data[20 + p] = static_cast<uint32_t>(s2 & 0x7FFFFF);
}

} // namespace

// A negative result of an access ends the snapshot with -1 at once. A positive one is only handed
// to r.carry, and the reading goes on, so a return of 0 does not mean that every register was
// read.
int snapshot(Run& r)
{
    icc::Frame& f = r.f;
    // 1. Ports with an optical module.
    f.print(__LINE__, "AOC_PORT check");
    {
        const unsigned int arg[1] = {0};
        unsigned int res[1] = {0};
        CPUICC_COM_AOC_CHK(f.info, r.router, "READ", arg, res);
        if (f.failed())
            return -1;
        // Bits outside the port mask are dropped before lanesOf turns the ports into lanes.
        r.aocPorts = res[0] & kAllPorts;
        r.aocLanes = lanesOf(r.aocPorts);
        f.print(__LINE__, "AOC_PORT result %08x AOC LANE result %08x", r.aocPorts, r.aocLanes);
    }

    // 2. TD status of every port, in one block; any failure zeroes them all.
    f.print(__LINE__, "TD status read 0x010");
    // The results of the block start, the twenty reads and the block end are ORed into one flag,
    // and the status values are not used until the block has ended.
    int fail = r.blockStart();
    if (fail < 0)
        return -1;
    for (int p = 0; p < kPorts; ++p) {
        f.print(__LINE__, "TD status read 0x010 port %d %016llx", p, static_cast<unsigned long long>(td(p, 0x010)));
        int rc = r.csrReadTo(td(p, 0x010), &r.status010[p]);
        if (rc < 0)
            return -1;
        fail |= rc;
        f.print(__LINE__, "TD status read 0x020 port %d %016llx", p, static_cast<unsigned long long>(td(p, 0x020)));
        rc = r.csrReadTo(td(p, 0x020), &r.status020[p]);
        if (rc < 0)
            return -1;
        fail |= rc;
    }
    const int end = r.blockEnd();
    if (end < 0)
        return -1;
    fail |= end;
    r.carry(fail);
    // Zeroing both arrays keeps fillData and the beacon test of step 13 from working on a mix of
    // good and failed readings.
    if (fail)
        r.status010.fill(0), r.status020.fill(0);

    // 3. DATA words.
    for (int p = 0; p < kPorts; ++p) {
        const unsigned long long s1 = r.status010[p], s2 = r.status020[p];
        f.print(__LINE__, "PORT%x DATA0 %016llx  %016llx", p, s1, s2);
        f.print(__LINE__, "PORT%x DATA0 %08x %08x %08x %08x", p, static_cast<unsigned>(s1 >> 32),
                static_cast<unsigned>(s1), static_cast<unsigned>(s2 >> 32), static_cast<unsigned>(s2));
        fillData(r, p);
    }

    // 4. General-Purpose1.
    for (int p = 0; p < kPorts; ++p) {
        // The value is kept because its bits 63-62 choose the port's threshold set in step 6.
        const int rc = r.csrRead(td(p, 0x0C0), r.tdGp1[p]);
        if (rc < 0)
            return -1;
        r.carry(rc);
        f.print(__LINE__, "TD General-Pourpus1 read 0x0c0 port %d %016llx %016llx", p,
                static_cast<unsigned long long>(td(p, 0x0C0)), static_cast<unsigned long long>(r.tdGp1[p]));
    }

    // 5. RSB error log: the minor log replaces the major one.
    if (r.ctl.B(62)) {
        for (int p = 0; p < kPorts; ++p) {
            uint64_t v = 0;
            const int rc = r.csrRead(td(p, 0x5D0), v);
            if (rc < 0)
                return -1;
            r.carry(rc);
            f.print(__LINE__, "TD RSBErrlog_major read 0x5d0 port %d %016llx %016llx", p,
                    static_cast<unsigned long long>(td(p, 0x5D0)), static_cast<unsigned long long>(v));
            // Both loops store into the same element, so the major value lives on only in the line
            // printed above.
            r.rsbErrlog[p] = v;
        }
        for (int p = 0; p < kPorts; ++p) {
            uint64_t v = 0;
            const int rc = r.csrRead(td(p, 0x5D8), v);
            if (rc < 0)
                return -1;
            r.carry(rc);
            f.print(__LINE__, "TD RSBErrlog_minor read 0x5d0 port %d %016llx %016llx", p,
                    static_cast<unsigned long long>(td(p, 0x5D8)), static_cast<unsigned long long>(v));
            r.rsbErrlog[p] = v;
        }
    }

    // 6. Thresholds: set 0 for port 3, else 1 + GP1 bits 63-62.
    uint32_t icalCheck = 0;
    for (int p = 0; p < kPorts; ++p) {
        // Bits 63-62 give 0 to 3, so k runs from 1 to 4: the value binary 10 selects set 3. Port 3
        // ignores its bits and uses set 0.
        const int k = p == 3 ? 0 : 1 + static_cast<int>(r.tdGp1[p] >> 62);
        // Port p owns lanes 2p and 2p+1, and both get the same pair of thresholds.
        for (int l = 2 * p; l < 2 * p + 2; ++l) {
            r.icalThr1[l] = r.txEq(k, 24);
            r.icalThr2[l] = r.txEq(k, 27);
            // A lane with a zero threshold is left out of the retry reads and of step 8, so a
            // count of 0 can't match a threshold of 0, and the lane adds no class bits to
            // laneState.
            if (r.icalThr1[l] && r.icalThr2[l])
                icalCheck |= 1u << l;
        }
        f.print(__LINE__, "Threshold1 port %d %08x", p, r.icalThr1[2 * p]);
        f.print(__LINE__, "Threshold2 port %d %08x", p, r.icalThr2[2 * p]);
    }

    // 7. iCAL retry counters; E gathers the routines' results from here on.
    f.print(__LINE__, "SerDes ICAL_RETRY_COUNT");
    for (int l = 0; l < kLanes; ++l)
        if (icalCheck & (1u << l)) {
            const int rc = r.serdes(l, 0x2C2303, r.icalRetry[l]);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    // The retry count reads above were carried one by one; the results from here to the link event
    // word are ORed together and carried once, after step 12.
    int e = 0;
    f.print(__LINE__, "SerDes ICAL_CONSECUTIVE_RETRY_COUNT");
    for (int l = 0; l < kLanes; ++l)
        if (icalCheck & (1u << l)) {
            const int rc = r.serdes(l, 0x2C2305, r.icalConsecutive[l]);
            if (rc < 0)
                return -1;
            e |= rc;
        }

    // 8. Classes of the first reading: comp 01, exec 10, idle 11, thr1 00.
    for (int l = 0; l < kLanes; ++l) {
        if (!(icalCheck & (1u << l)))
            continue;
        f.print(__LINE__, "SerDes ICAL_RETRY_COUNT COMPCECHK %08x LANE %08x  RETRYCOUNT %08x RETRYCOUNT2 %08x", icalCheck,
                1u << l, r.icalRetry[l], r.icalConsecutive[l]);
        // Only the low 16 bits of both counters take part in the comparisons.
        const uint32_t c = r.icalRetry[l] & 0xFFFF, c2 = r.icalConsecutive[l] & 0xFFFF;
        uint32_t cls = 0;
        // The order of the tests decides when several match. With thresholds 5 and 3, a count of 5
        // with a consecutive count of 3 gives class 1, since the second threshold is tested first;
        // a count of 0 gives class 3 whatever the consecutive counter holds.
        if (c == 0)
            cls = 3;
        else if (c2 == r.icalThr2[l])
            cls = 1;
        else if (c == r.icalThr1[l])
            cls = 0;
        else
            cls = 2;
        // The even lane of a port uses bits 29-28 and the odd one bits 31-30: lane 7 lands in
        // laneState[3] at bit 30. The class is ORed in, so these bits must be 0 beforehand.
        r.laneState[l / 2] |= cls << (28 + 2 * (l & 1));
    }

    // 9. DLG status.
    for (int p = 0; p < kPorts; ++p) {
        uint64_t v = 0;
        const int rc = r.csrRead(td(p, 0x510), v);
        if (rc < 0)
            return -1;
        e |= rc;
        f.print(__LINE__, "TD DLGStatus read 0x510 port %d %016llx %016llx", p,
                static_cast<unsigned long long>(td(p, 0x510)), static_cast<unsigned long long>(v));
        // The low three status bits go to bits 27-25, just below the lane classes.
        r.laneState[p] |= static_cast<uint32_t>(v & 7) << 25;
    }

    // 10. MLD/PCS status of each lane.
    for (int p = 0; p < kPorts; ++p)
        for (int l = 0; l < 2; ++l) {
            uint32_t v = 0;
            const int rc = r.mldRead(2 * p + l, 0xFE, v);
            if (rc < 0)
                return -1;
            e |= rc;
            f.print(__LINE__,
                    l ? "MLD_PCS_STATUS_ADDRESS CHEACK %d LANE1 ADDRESS %08x DATA %08x"
                      : "MLD_PCS_STATUS_ADDRESS CHEACK %d LANE0 ADDRESS %08x DATA %08x",
                    p, kMldPcsSbus[2 * p + l], v);
            r.mldPcs[p][l] = v;
            // Bits 7, 1 and 0 must all be set: 0x83 marks the lane, 0x81 does not. Lane 0 is
            // marked in bit 23 and lane 1 in bit 24.
            if ((v & 0x83) == 0x83)
                r.laneState[p] |= 1u << (23 + l);
        }

    // 11. DATA is final.
    for (int p = 0; p < kPorts; ++p) {
        // laneState is complete only after steps 8 to 10, so this merge has to follow them.
        r.data[20 + p] |= r.laneState[p];
        f.print(__LINE__, "PORT%x DATA %08x %08x %08x", p, r.data[p], r.data[10 + p], r.data[20 + p]);
    }

    // 12. Link event word. A port keeps the events its own accesses read and
    // wrote back; one whose read failed loses none: it raises no notice
    // and its General-Purpose2 is left as it is.
    for (int p = 0; p < kPorts; ++p) {
        uint64_t v = 0;
        // With A(48) clear the events come from General-Purpose2, which is then written back; with
        // it set they come from MonitorStatus, which is only read.
        if (!r.ctl.A(48)) {
            int rc = r.csrRead(td(p, 0x0C8), v);
            if (rc < 0)
                return -1;
            e |= rc;
            f.print(__LINE__, "TD General-Pourpus2 read 0x0c8 port %d %016llx %016llx", p,
                    static_cast<unsigned long long>(td(p, 0x0C8)), static_cast<unsigned long long>(v));
            if (rc != 0) {
                r.linkEvent[p] = 0;
                continue;
            }
            // The write back clears bits 23-0, where the events tested in step 13 lie, and keeps
            // the rest: 0x5010080C0 becomes 0x501000000.
            const uint64_t w = v & ~0xFFFFFFull;
            f.print(__LINE__, "TD General-Pourpus2 write 0x0c8 port %d %016llx %016llx", p,
                    static_cast<unsigned long long>(td(p, 0x0C8)), static_cast<unsigned long long>(w));
            rc = r.csrWrite(td(p, 0x0C8), w);
            if (rc < 0)
                return -1;
            e |= rc;
            // The value from before the write is kept, because the register no longer holds the
            // events. It also stands when the write gave a positive result.
            r.linkEvent[p] = v;
        } else {
            const int rc = r.csrRead(td(p, 0x748), v);
            if (rc < 0)
                return -1;
            e |= rc;
            f.print(__LINE__, "TD MonitorStatus read 0x748 port %d %016llx %016llx", p,
                    static_cast<unsigned long long>(td(p, 0x748)), static_cast<unsigned long long>(v));
            // A failed read stores 0, so step 13 finds no event for the port.
            r.linkEvent[p] = rc == 0 ? v : 0;
        }
    }
    r.carry(e);

    // 13. Notices.
    for (int p = 0; p < kPorts; ++p) {
        // The tests are independent, so one word can raise several notices: 0x80C0 has bits 15, 7
        // and 6 and raises link off, link up and a beacon notice. Each flag has its own bit in
        // gp1Word0, from 56 to 60.
        const uint32_t w = static_cast<uint32_t>(r.linkEvent[p]);
        if (w & 0x40) {
            r.linkOff[p] = 1;
            r.gp1Word0[p] |= 1ull << 56;
        }
        if (w & 0x80) {
            r.linkUp[p] = 1;
            r.gp1Word0[p] |= 1ull << 57;
        }
        if (w & 0x8000) {
            // The event says only that the beacon state matters; which notice is raised depends on
            // bits 3 and 2 of the status read in step 2. Both set raise OK and NG together, and
            // clear needs both at 0.
            const bool b3 = (r.status010[p] >> 3) & 1, b2 = (r.status010[p] >> 2) & 1;
            if (b3) {
                r.beaconOk[p] = 1;
                r.gp1Word0[p] |= 1ull << 58;
            }
            if (b2) {
                r.beaconNg[p] = 1;
                r.gp1Word0[p] |= 1ull << 59;
            }
            if (!b2 && !b3) {
                r.beaconClear[p] = 1;
                r.gp1Word0[p] |= 1ull << 60;
            }
        }
    }

    // 14. Forced notices (debugging): the forcing word is PARA word 0, the
    // one word every caller passes (a port mask: bits 14-12 are 0 there),
    // port mask in bits 9-0, notice 1-5 in bits 14-12.
    if (f.flagBit(29, 8) && r.para) {
        // For 0x2005, n is 2 and the ports are 0 and 2: they get linkUp = 1 and the other four
        // flags 0. Values 6 and 7 clear all five flags of the chosen ports. The bits already set
        // in gp1Word0 are not changed here.
        const uint32_t force = r.para[0];
        const uint32_t n = (force >> 12) & 7;
        if (n != 0)
            for (int p = 0; p < kPorts; ++p) {
                if (!(force & (1u << p)))
                    continue;
                r.linkOff[p] = n == 1;
                r.linkUp[p] = n == 2;
                r.beaconOk[p] = n == 3;
                r.beaconNg[p] = n == 4;
                r.beaconClear[p] = n == 5;
            }
    }
    return 0;
}

} // namespace rnrlink
