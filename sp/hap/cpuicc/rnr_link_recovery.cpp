// Router link check: the recovery check of the ports whose link came up.
// A port that receives nothing or whose FCS counter moves is sent into a
// hardware link recovery (TD 0x338 bit 14).

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

int recoveryCheck(Run& r)
{
    icc::Frame& f = r.f;
    if (!r.ctl.B(0))
        return 0;
    r.checkPorts = 0;
    for (int p = 0; p < kPorts; ++p)
        if (r.linkUp[p])
            r.checkPorts |= 1u << p;
    if (r.ctl.B(1))
        r.checkPorts = kAllPorts;
    f.print(__LINE__, "REC Rilo-Link FER CHECK");
    uint32_t bad = 0;
    if (receiveCheck(r, "REC ", bad) < 0)
        return -1;
    if (fcsReading(r, r.fcs1, "REC ", "REC port %d FCS Error Check 1st") < 0)
        return -1;
    if (r.checkPorts && r.wait(5000) < 0)
        return -1;
    if (fcsReading(r, r.fcs2, "REC ", "REC port %d FCS Error Check 2nd") < 0)
        return -1;
    for (int p = 0; p < kPorts; ++p) {
        if (!(r.checkPorts & (1u << p)))
            continue;
        for (int l = 0; l < 2; ++l) {
            const int i = 2 * p + l;
            f.print(__LINE__,
                    l ? "REC PORT %d FCS_ERROR_COUNT LANE1 1st %016llx 2nd %016llx rcv %016llx"
                      : "REC PORT %d FCS_ERROR_COUNT LANE0 1st %016llx 2nd %016llx rcv %016llx",
                    p, static_cast<unsigned long long>(r.fcs1[i]), static_cast<unsigned long long>(r.fcs2[i]),
                    static_cast<unsigned long long>(r.rcvCount[i]));
            if (r.fcs1[i] != r.fcs2[i])
                bad |= 1u << i;
        }
    }
    f.print(__LINE__, "REC CHECK_EN  PORT %08x BAD %08x ", r.checkPorts, bad);
    uint32_t rec = portsOf(bad);
    if (r.ctl.B(1)) {
        f.print(__LINE__, "REC FORCE PORT %08x REC %08x FORCE %08x", r.checkPorts, rec, 0x155u);
        rec |= 0x155;
    }
    for (int p = 0; p < kPorts; ++p) {
        if (!(rec & (1u << p)))
            continue;
        f.print(__LINE__, "REC port %d Recovery_rc set", p);
        const uint64_t a = td(p, 0x338);
        f.print(__LINE__, "REC CHECK_PORT %08x CHEACK %d ADDRESS %016llx DATA %016llx READ", r.checkPorts, p,
                static_cast<unsigned long long>(a), 0ull);
        uint64_t v = 0;
        int rc = r.csrRead(a, v);
        if (rc < 0)
            return -1;
        r.carry(rc);
        v |= 0x4000;
        f.print(__LINE__, "REC CHECK_PORT %08x CHEACK %d ADDRESS %016llx DATA %016llx WRITE", r.checkPorts, p,
                static_cast<unsigned long long>(a), static_cast<unsigned long long>(v));
        rc = r.csrWrite(a, v);
        if (rc < 0)
            return -1;
        r.carry(rc);
    }
    return 0;
}

} // namespace rnrlink
