// Router link check: the monitor error masks, the choice of the check
// ports and the steps before the DFE calibration passes (exit wait, tune
// complete poll, RSB/FCPE restart, iCAL re-read, electrical idle).

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

namespace {

// Exit-wait classes of one reading.
struct IcalClasses {
    uint32_t exec = 0, idle = 0, comp = 0, notcomp = 0, thr1 = 0;
};

IcalClasses classify(const Run& r, uint32_t lanes)
{
    IcalClasses k;
    for (int l = 0; l < kLanes; ++l) {
        if (!(lanes & (1u << l)))
            continue;
        const uint32_t c = r.recheckRetry[l] & 0xFFFF, c2 = r.recheckConsecutive[l] & 0xFFFF;
        if (c == 0) {
            k.idle |= 1u << l;
            continue;
        }
        k.exec |= 1u << l;
        if (c2 == r.icalThr2[l]) {
            k.comp |= 1u << l;
        } else {
            k.notcomp |= 1u << l;
            if (c == r.icalThr1[l])
                k.thr1 |= 1u << l;
        }
    }
    return k;
}

int readCounts(Run& r, uint32_t word, std::array<uint32_t, kLanes>& out)
{
    out.fill(0);
    for (int l = 0; l < kLanes; ++l)
        if (r.checkEnLanes & (1u << l)) {
            const int rc = r.serdes(l, word, out[l]);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    return 0;
}

constexpr const char* kExitTrace =
    "SerDes ICAL_RETRY_COMP  COMPCECHK %08x FLAG %08x MOD %08x EXEC %08x %08x COMP %08x %08x FAIL %08x";

} // namespace

int exitWaitLoop(Run& r)
{
    icc::Frame& f = r.f;
    const uint32_t t = static_cast<uint32_t>(r.opsr(95) >> 16) & 0xFFFF, n = static_cast<uint32_t>(r.opsr(95)) & 0xFFFF;
    uint32_t exitLanes = 0;
    for (int l = 0; l < kLanes; ++l)
        if ((r.checkEnLanes & (1u << l)) && r.icalThr1[l] && r.icalThr2[l])
            exitLanes |= 1u << l;
    if (n == 0)
        return 0;
    if (exitLanes == 0) {
        f.print(__LINE__, kExitTrace, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
        return 0;
    }
    for (uint32_t i = 0;; ++i) {
        f.print(__LINE__, "exit_weait %d msec-wait loop %d", t, i);
        if (r.wait(t) < 0)
            return -1;
        f.print(__LINE__, "SerDes ICAL_RETRY_COUNT %d", i);
        if (readCounts(r, 0x2C2303, r.recheckRetry) < 0)
            return -1;
        f.print(__LINE__, "SerDes ICAL_CONSECUTIVE_RETRY_COUNT %d", i);
        if (readCounts(r, 0x2C2305, r.recheckConsecutive) < 0)
            return -1;
        for (int l = 0; l < kLanes; ++l)
            if (exitLanes & (1u << l))
                f.print(__LINE__, "SerDes ICAL_RETRY_COUNT COMPCECHK %08x LANE %08x  RETRYCOUNT %08x RETRYCOUNT2 %08x",
                        exitLanes, 1u << l, r.recheckRetry[l], r.recheckConsecutive[l]);
        const IcalClasses k = classify(r, exitLanes);
        uint32_t flag = k.comp, mod = 0;
        if (r.ctl.B(61))
            flag = mod = lanesOf(portsOf(k.comp));
        f.print(__LINE__, "SerDes ICAL_RETRY_COUNT COMPCECHK %08x FLAG %08x MOD %08x EXEC %08x %08x COMP %08x %08x FAIL %08x",
                exitLanes, flag, mod, k.exec, k.idle, k.comp, k.notcomp, k.thr1);
        if (i + 1 >= n)
            break;
        if ((flag & exitLanes) == exitLanes) {
            f.print(__LINE__, kExitTrace, exitLanes, exitLanes, mod, k.exec, k.idle, k.comp, k.notcomp, k.thr1);
            break;
        }
    }
    return 0;
}

int tuneCompletePoll(Run& r, uint32_t lanes, bool beforeEid)
{
    icc::Frame& f = r.f;
    uint32_t comp = 0;
    for (int poll = 0; poll < 64; ++poll) {
        if (comp == lanes) {
            if (beforeEid)
                f.print(__LINE__, "SerDes TUNE complete check LANE %08x TUNE_COMP %08x", lanes, comp);
            else
                f.print(__LINE__, "SerDes TUNE complete check LANE %08x TUNE %08x TUNE_COMP %08x", r.checkEnLanes,
                        r.dfeLanes, comp);
            break;
        }
        f.print(__LINE__, "1msec-wait loop %d", poll);
        if (r.wait(1) < 0)
            return -1;
        f.print(__LINE__, "SerDes TUNE complete check");
        std::array<uint32_t, kLanes> st{};
        for (int l = 0; l < kLanes; ++l)
            if (lanes & (1u << l)) {
                const int rc = r.serdes(l, 0x1260B00, st[l]);
                if (rc < 0)
                    return -1;
                r.carry(rc);
            }
        for (int l = 0; l < kLanes; ++l)
            if ((lanes & (1u << l)) && !(st[l] & 0x33))
                comp |= 1u << l;
        if (beforeEid)
            f.print(__LINE__, "SerDes TUNE loop %02d  check LANE %08x TUNE_COMP %08x", poll, lanes, comp);
    }
    if (beforeEid)
        r.tuneCompLanes = comp;
    return 0;
}

int icalReread(Run& r)
{
    icc::Frame& f = r.f;
    f.print(__LINE__, "SerDes ICAL_RETRY_COUNT");
    if (readCounts(r, 0x2C2303, r.recheckRetry) < 0)
        return -1;
    f.print(__LINE__, "SerDes ICAL_CONSECUTIVE_RETRY_COUNT");
    if (readCounts(r, 0x2C2305, r.recheckConsecutive) < 0)
        return -1;
    for (int l = 0; l < kLanes; ++l)
        if (r.checkEnLanes & (1u << l))
            f.print(__LINE__, "SerDes ICAL_RETRY_COUNT LINKCECHK %08x LANE %08x  RETRYCOUNT %08x RETRYCOUNT2 %08x",
                    r.checkEnLanes, 1u << l, r.recheckRetry[l], r.recheckConsecutive[l]);
    return 0;
}

int fcpeStart(Run& r, uint32_t ports, const char* label)
{
    icc::Frame& f = r.f;
    for (int p = 0; p < kPorts; ++p) {
        if (!(ports & (1u << p)))
            continue;
        f.print(__LINE__, "%s %d FCPE_START", label, p);
        f.print(__LINE__, "FCPE_START_PORT %08x CHEACK %d ADDRESS %016llx", r.checkPorts, p,
                static_cast<unsigned long long>(td(p, 0x040)));
        const int rc = r.csrWrite(td(p, 0x040), r.opsr(7));
        if (rc < 0)
            return -1;
        r.carry(rc);
    }
    return 0;
}

// The RSB release: slice_not_rcv clear, flag clear assert and deassert,
// counter reset released. `label` begins the per-port traces.
int rsbRelease(Run& r, uint32_t ports, bool afterStop)
{
    icc::Frame& f = r.f;
    const char* label = afterStop ? "MASK port" : "DFE_COMP";
    struct Step {
        const char* what;
        const char* trace;
        uint32_t reg;
        uint64_t value, mask;
    };
    const Step kSteps[] = {
        {"RSB CLER SLICE_NOT_RCV", "RSB_SL_NOT_RCV_CLR_PORT", 0x1E0, 0, kRsbSlice},
        {"RSB FLAG CLER ASSERT", "RSB_FLAG_CLR_ASSERT_PORT", 0x1E0, kRsbSlice, kRsbSlice},
        {"RSB FLAG CLER DEASSERT", "RSB_FLAG_CLR_DEASSERT_PORT", 0x1E0, 0, kRsbSlice},
        {"RSB COUNTER_RESET", "RSB_SL_NOT_RCV_CLR_PORT", 0x1E8, 0, kRsbCounter},
    };
    f.print(__LINE__, "RILO-LINK RSB clr slice_not_rcv");
    for (size_t s = 0; s < 4; ++s) {
        if (s == 1) {
            f.print(__LINE__, "RILO-LINK RSB Recieve slice_not_rcv");
            if (r.wait(1) < 0)
                return -1;
        }
        for (int p = 0; p < kPorts; ++p) {
            if (!(ports & (1u << p)))
                continue;
            f.print(__LINE__, "%s %d %s", label, p, kSteps[s].what);
            f.print(__LINE__, "%s %08x CHEACK %d ADDRESS %016llx", kSteps[s].trace, r.checkPorts, p,
                    static_cast<unsigned long long>(td(p, kSteps[s].reg)));
            const int rc = r.csrMasked(td(p, kSteps[s].reg), kSteps[s].value, kSteps[s].mask);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    }
    return 0;
}

int checkPorts(Run& r)
{
    icc::Frame& f = r.f;
    // 1. Monitor error masks of all ports.
    for (int p = 0; p < kPorts; ++p) {
        f.print(__LINE__, "MASK port %08x %d ErrorMask_Mon_Read", kAllPorts, p);
        const int rc = r.csrRead(td(p, 0x750), r.errMaskMon[p]);
        if (rc < 0)
            return -1;
        r.carry(rc);
        f.print(__LINE__, "READ_ERR_MASK_MON_PORT %08x CHEACK %d ADDRESS %016llx DATA %016llx", kAllPorts, p,
                static_cast<unsigned long long>(td(p, 0x750)), static_cast<unsigned long long>(r.errMaskMon[p]));
    }
    // 2. Without the port check nothing is checked.
    if (!r.ctl.portCheck())
        return 0;

    // 3. Check ports: by the link-up notices, or the beacon-OK ones (B40).
    for (int p = 0; p < kPorts; ++p) {
        const uint8_t cand = r.ctl.B(40) ? r.beaconOk[p] : r.linkUp[p];
        if (cand || r.ctl.A(50))
            r.checkPorts |= 1u << p;
    }
    r.checkEnLanes = lanesOf(r.checkPorts);

    // 4. INT_BEACON_CHK opened on the check ports.
    for (int p = 0; p < kPorts; ++p) {
        if (!(r.checkPorts & (1u << p)))
            continue;
        f.print(__LINE__, "MASK port %d ErrorMASK_Write for INT_BEACON_CHK", p);
        const uint64_t v = r.errMaskMon[p] & ~0x8000ull;
        f.print(__LINE__, "OPEN INT_BEACON_CHK PORT %08x CHEACK %d ADDRESS %016llx DATA %016llx", r.checkPorts, p,
                static_cast<unsigned long long>(td(p, 0x750)), static_cast<unsigned long long>(v));
        const int rc = r.csrWrite(td(p, 0x750), v);
        if (rc < 0)
            return -1;
        r.carry(rc);
    }

    if (r.checkEnLanes != 0) {
        // 5-6. Exit wait.
        if (r.ctl.B(60) && exitWaitLoop(r) < 0)
            return -1;
        // 7-11. Tune complete, RSB/FCPE restart, iCAL re-read.
        if (r.ctl.B(57) || r.ctl.B(44)) {
            f.print(__LINE__, "SerDes DFE Tune Finished befor EIDOFF");
            if (tuneCompletePoll(r, r.checkEnLanes, true) < 0)
                return -1;
            if (r.ctl.B(60) && r.checkPorts) {
                for (int p = 0; p < kPorts; ++p)
                    if (r.checkPorts & (1u << p)) {
                        f.print(__LINE__, "RSB_COUNTER_RESET_PORT para %016llx target %016llx data %016llx",
                                static_cast<unsigned long long>(td(p, 0x1E8)), static_cast<unsigned long long>(kRsbCounter),
                                static_cast<unsigned long long>(kRsbCounter));
                        const int rc = r.csrMasked(td(p, 0x1E8), kRsbCounter, kRsbCounter);
                        if (rc < 0)
                            return -1;
                        r.carry(rc);
                    }
                for (int p = 0; p < kPorts; ++p)
                    if (r.checkPorts & (1u << p)) {
                        f.print(__LINE__, "RSB_SL_NOT_RCV_FORCE_PORT para %016llx target %016llx data %016llx",
                                static_cast<unsigned long long>(td(p, 0x1E0)), static_cast<unsigned long long>(kRsbSlice),
                                static_cast<unsigned long long>(kRsbSlice));
                        const int rc = r.csrMasked(td(p, 0x1E0), kRsbSlice, kRsbSlice);
                        if (rc < 0)
                            return -1;
                        r.carry(rc);
                    }
                f.print(__LINE__, "RILO-LINK FCPE START");
                int rc = r.blockStart();
                if (rc < 0)
                    return -1;
                r.carry(rc);
                if (fcpeStart(r, r.checkPorts, "DFE_COMP") < 0)
                    return -1;
                rc = r.blockEnd();
                if (rc < 0)
                    return -1;
                r.carry(rc);
                if (rsbRelease(r, r.checkPorts, false) < 0)
                    return -1;
            }
            if (r.ctl.B(58) && icalReread(r) < 0)
                return -1;
        }
    }

    // 12. Electrical idle: lanes whose receiver sees no signal.
    if (!r.ctl.A(53))
        return 0;
    for (int l = 0; l < kLanes; ++l)
        if (r.checkEnLanes & (1u << l)) {
            uint32_t res = 0;
            const int rc = r.serdes(l, 0x1260A00, res, 1);
            if (rc < 0)
                return -1;
            r.carry(rc);
            f.print(__LINE__, "EID_PRE_PORT %08x CHEACK %d RCVADDRESS %08x result_data %08x", r.checkPorts, l,
                    kRcvSbus[l], res);
        }
    for (int l = 0; l < kLanes; ++l)
        if (r.checkEnLanes & (1u << l)) {
            f.print(__LINE__, "EID_OFF_PORT %08x CHEACK %d RCVADDRESS %08x data %08x", r.checkPorts, l, kRcvSbus[l],
                    0x200000u);
            uint32_t res = 0;
            const int rc = r.serdes(l, 0x200000, res, 1);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    if (r.checkPorts && r.wait(1000) < 0)
        return -1;
    r.eidLanes = 0;
    for (int l = 0; l < kLanes; ++l)
        if (r.checkEnLanes & (1u << l)) {
            uint32_t res = 0;
            const int rc = r.serdes(l, 0x1260A00, res, 1);
            if (rc < 0)
                return -1;
            r.carry(rc);
            f.print(__LINE__, "EID_POS_PORT %08x CHEACK %d RCVADDRESS %08x result_data %08x", r.checkPorts, l,
                    kRcvSbus[l], res);
            if ((res & 0xFFFF) != 0x000F)
                r.eidLanes |= 1u << l;
        }
    struct Pcal {
        unsigned bit;
        const char* trace;
        uint32_t word;
    };
    const Pcal kPcal[] = {{47, "EID_OFF_PORT pCAL 1hot %08x CHEACK %d RCVADDRESS %08x data %08x", 0xA0002},
                          {46, "EID_OFF_PORT pCAL Adp  %08x CHEACK %d RCVADDRESS %08x data %08x", 0xA0006}};
    for (const Pcal& k : kPcal) {
        if (!r.ctl.B(k.bit))
            continue;
        for (int l = 0; l < kLanes; ++l)
            if (r.checkEnLanes & (1u << l)) {
                f.print(__LINE__, k.trace, r.checkPorts, l, kRcvSbus[l], k.word);
                uint32_t res = 0;
                const int rc = r.serdes(l, k.word, res, 1, 10);
                if (rc < 0)
                    return -1;
                r.carry(rc);
            }
    }
    return 0;
}

} // namespace rnrlink
