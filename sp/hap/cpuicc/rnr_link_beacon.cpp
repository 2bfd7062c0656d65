// Router link check: beacon clear (debug record, DFE defaults of the
// electrical ports) and the idle-detect sequence, shared with the link close.

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

namespace {

// Tap codes of the DFE default words 3-19.
constexpr uint32_t kTapCode[20] = {0,        0,        0,        0x262200, 0x262100, 0x262000, 0x262300,
                                   0x263000, 0x263100, 0x263200, 0x263300, 0x263400, 0x263500, 0x263600,
                                   0x263700, 0x263800, 0x263900, 0x263A00, 0x263B00, 0x263C00};

} // namespace

// The idle-detect sequence on the ports of `ports` (never 0).
int idleDetect(Run& r, uint32_t ports, bool linkOff)
{
    // Returns 0 when the sequence ran through and -1 at the first failed access. Non-negative
    // return codes go to r.carry, so a warning does not stop the remaining ports. linkOff changes
    // only the trace texts; the words sent are the same for both callers.
    icc::Frame& f = r.f;
    const char* t2 = linkOff ? "LinkOff %08x 1st Enable %d RCVADDRESS %08x data %08x"
                             : "BeaconClr %08x 1st Enable %d RCVADDRESS %08x data %08x";
    const char* t4 = linkOff ? "LinkOff %08x 2nd Enable %d RCVADDRESS %08x data %08x"
                             : "BeaconClr %08x 2nd Enable %d RCVADDRESS %08x data %08x";
    // Control bit B(36) adds bits 7 to 10, so the word is 0x000A0781 with it and 0x000A0001
    // without it. Both rounds below send the same word.
    const uint32_t icalEnable = 0x000A0001u | (r.ctl.B(36) ? 0x780u : 0u);
    const uint32_t lanes = lanesOf(ports);
    // Sends one word to every lane in `mask`, lowest lane first. The first negative code leaves
    // the remaining lanes untouched.
    auto send = [&](uint32_t mask, const char* trace, uint32_t word, uint32_t expect, uint32_t flags) {
        for (int l = 0; l < kLanes; ++l) {
            if (!(mask & (1u << l)))
                continue;
            f.print(__LINE__, trace, mask, l, kRcvSbus[l], word);
            uint32_t res = 0;
            const int rc = r.serdesFlags(l, word, res, 2, expect, flags);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
        return 0;
    };
    // Ports outside `ports` stay 0 in both arrays; the compare loop skips them as well.
    std::array<unsigned long long, kPorts> first{}, second{};
    // Reads register 0x4B0 of the selected ports inside one block. The results go to out[p] by
    // address and are used only after blockEnd has returned, so keep the compare outside this
    // lambda.
    auto status = [&](std::array<unsigned long long, kPorts>& out) {
        f.print(__LINE__, "SerDes status check idle_detect");
        int rc = r.blockStart();
        if (rc < 0)
            return -1;
        r.carry(rc);
        for (int p = 0; p < kPorts; ++p)
            if (ports & (1u << p)) {
                rc = r.csrReadTo(td(p, 0x4B0), &out[p], 0);
                if (rc < 0)
                    return -1;
                r.carry(rc);
            }
        rc = r.blockEnd();
        if (rc < 0)
            return -1;
        r.carry(rc);
        return 0;
    };
    f.print(__LINE__, "SerDes EID_EN for idle_detect");
    // The first status must be taken after the EID word and before the iCAL word, since it is the
    // reference for the second one. The short circuit skips the reading when a send fails.
    if (send(lanes, t2, 0x00200020, 0x20, r.linkregFlags) < 0 || status(first) < 0)
        return -1;
    f.print(__LINE__, linkOff ? "ICAL Enable" : "iCAL Enable");
    // The iCAL word goes out with expect value 0 and flag bit 0 added, unlike the EID word, which
    // expects 0x20 with the plain flags.
    if (send(lanes, t2, icalEnable, 0, r.linkregFlags | 1) < 0)
        return -1;
    f.print(__LINE__, "idle_detect after iCAL Enable");
    if (status(second) < 0)
        return -1;
    uint32_t changed = 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!(ports & (1u << p)))
            continue;
        f.print(__LINE__, "DFE_PORT %08x CHEACK %d idle_detect 1st %016llx 2nd %016llx", ports, p, first[p], second[p]);
        // Only bits 10 and 11 count. Readings 0x400 and 0x800 differ in 0xC00 and mark the port;
        // 0x400 and 0x1400 differ only in bit 12 and do not.
        if ((first[p] ^ second[p]) & 0xC00)
            changed |= 1u << p;
    }
    if (changed == 0)
        return 0;
    // The second round repeats both words, but only on the lanes of ports whose status moved.
    // There is no third reading, so the result of this round is not judged here.
    const uint32_t l2 = lanesOf(changed);
    f.print(__LINE__, "EID Enable");
    if (send(l2, t4, 0x00200020, 0x20, r.linkregFlags) < 0)
        return -1;
    f.print(__LINE__, "ICAL Enable");
    return send(l2, t4, icalEnable, 0, r.linkregFlags | 1);
}

// Keeps the rule that idleDetect never gets an empty mask. The word read from kClockCmd serves as
// a port mask: cand 0x0A with clock 0x08 leaves port 3 only. If no candidate remains, the sequence
// is skipped and that counts as success.
int idleDetectClocked(Run& r, uint32_t cand, bool linkOff)
{
    icc::Frame& f = r.f;
    uint32_t clock = 0;
    if (r.i2cRead(kClockCmd, clock) < 0)
        return -1;
    const uint32_t idle = cand & clock;
    if (idle == 0) {
        f.print(__LINE__, "idle detect check skip");
        f.print(__LINE__, "complete");
        return 0;
    }
    return idleDetect(r, idle, linkOff);
}

// Stages A and B also take beacon-clear ports that went off; only stage C leaves them out. Each
// stage returns -1 on the first failed access, so later ports and stages are then not reached.
int beaconClear(Run& r)
{
    icc::Frame& f = r.f;
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    // A. Debug record of the beacon-clear ports, from the first readings.
    if (r.ctl.B(62))
        for (int p = 0; p < kPorts; ++p) {
            // Needs bit 60 set and bit 56 clear. Ports with bit 56 set get their record in
            // linkClose, so no port is written by both.
            if (!((r.gp1Word0[p] >> 60) & 1) || ((r.gp1Word0[p] >> 56) & 1))
                continue;
            const int a = 2 * p, b = a + 1;
            // The fields are ORed into the words, so bits set earlier stay. The sources are mldPcs
            // and the ical counters, whereas afterLoop takes hiber and the recheck counters for
            // its ports.
            r.gp1Word1[p] |= gp1Hiber(r.mldPcs[p][0], r.mldPcs[p][1]);
            r.gp1Word2[p] |= gp1Counts(r.icalRetry[a], r.icalConsecutive[a], r.icalRetry[b], r.icalConsecutive[b]);
            r.gp1Word3[p] |= gp1Rsb(r.rsbErrlog[p]);
            const uint64_t v = r.gp1Word0[p] | r.gp1Word1[p] | r.gp1Word2[p] | r.gp1Word3[p];
            f.print(__LINE__, "TD General-Pourpus1 DebugWrite 0x0c0 port %d %016llx %016llx %016llx", p, u(td(p, 0x0C0)),
                    u(v), u(kGp1DebugMask));
            const int rc = r.csrMasked(td(p, 0x0C0), v, kGp1DebugMask);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    uint32_t clearPorts = 0;
    for (int p = 0; p < kPorts; ++p)
        if (r.beaconClear[p])
            clearPorts |= 1u << p;
    // B. DFE defaults: every beacon-clear lane, then the tap words of the
    // electrical ports (not optical, not port 3).
    if (r.ctl.B(40) && clearPorts) {
        const uint32_t lanes = lanesOf(clearPorts);
        f.print(__LINE__, "ELECTRICAL_PORT check");
        // The XOR acts as "all ports except these" as long as aocPorts lies within kAllPorts. With
        // aocPorts 0xA2, 0xAA is taken out, and of ports 0 to 7 the ports 0, 2, 4 and 6 remain.
        const uint32_t electrical = (r.aocPorts | 0x8) ^ kAllPorts;
        // This loop finishes for all beacon-clear lanes, optical ones included, before the first
        // tap word goes out. Merging it with the next loop would change that order.
        for (int l = 0; l < kLanes; ++l) {
            if (!(lanes & (1u << l)))
                continue;
            f.print(__LINE__, "port %d DFE_DEF_SET for BeaconClr", l);
            f.print(__LINE__, "DFE_PORT %08x CHEACK %d RCVADDRESS %08x data %08x", r.checkPorts, l, kRcvSbus[l],
                    0x000AFFFFu);
            uint32_t res = 0;
            const int rc = r.serdes(l, 0x000AFFFF, res, 2, 10);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
        f.print(__LINE__, "SerDes DFE Calibration DFE tap-set for electrical-port");
        for (int l = 0; l < kLanes; ++l) {
            f.print(__LINE__, "SerDes DFE Calibration DFE def tap-set port %d", l);
            if (!(lanes & (1u << l)))
                continue;
            for (int k = 3; k <= 19; ++k) {
                f.print(__LINE__, "SerDes DFE Calibration DFE def tap-set port %d data %d", l, k);
                // A lane of a port that is not electrical gets w = 0, which fails the bit 15 test
                // below, so no tap word is sent to it.
                const uint32_t w = (electrical & (1u << (l / 2))) ? r.txEq(1, k) : 0;
                // Bit 15 of the table word marks the entry as one to send; without it the tap is
                // left alone.
                if (!(w & 0x8000))
                    continue;
                // Bit 14 of w becomes bit 15 of the command, and the low byte is the value. For k
                // = 3 and w = 0xC012 this gives 0x26A212. For k = 19 bit 15 of w is taken over
                // too, and the test above ensures it is set: w = 0x8005 gives 0x26BC05.
                const uint32_t v = kTapCode[k] | (k == 19 ? (w & 0x80FF) : (w & 0xFF)) | ((w & 0x4000) ? 0x8000 : 0);
                uint32_t res = 0;
                const int rc = r.serdes(l, v, res, 2, 0);
                if (rc < 0)
                    return -1;
                r.carry(rc);
            }
        }
    }
    // C. Idle detect of the beacon-clear ports that did not go off.
    uint32_t cand = 0;
    // Ports that also went off are left to linkClose, which runs the same sequence with the
    // LinkOff traces.
    for (int p = 0; p < kPorts; ++p)
        if (r.beaconClear[p] && !r.linkOff[p])
            cand |= 1u << p;
    if (cand == 0)
        return 0;
    f.print(__LINE__, "beaconclr clock check");
    return idleDetectClocked(r, cand, false);
}

} // namespace rnrlink
