// Router link check: the link close of the ports that went off (debug
// record, error masks, IMR, crossbar interface, idle detect).

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

// The debug record is written first and does not depend on linkOff; it goes by bit 56 of gp1Word0.
// Everything after it works on the mask `off` and is skipped when no port went off.
int linkClose(Run& r)
{
    icc::Frame& f = r.f;
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    // A. Debug record; a register that already holds the link-up bit keeps
    // it and gets no count fields (the short form).
    if (r.ctl.B(62))
        for (int p = 0; p < kPorts; ++p) {
            if (!((r.gp1Word0[p] >> 56) & 1))
                continue;
            uint64_t now = 0;
            const unsigned long long a = td(p, 0x0C0);
            int rc = r.csrRead(a, now);
            if (rc < 0)
                return -1;
            r.carry(rc);
            f.print(__LINE__, "TD General-Pourpus1 DebugRead 0x0c0 port %d %016llx %016llx %016llx", p, a,
                    u(now >> 32), u(now & 0xFFFFFFFFu));
            // The choice rests on the value just read from the register, not on gp1Word0, so the
            // read has to come before the write.
            const bool shortForm = (now >> 57) & 1;
            const int l0 = 2 * p, l1 = l0 + 1;
            r.gp1Word1[p] |= gp1Hiber(r.mldPcs[p][0], r.mldPcs[p][1]);
            r.gp1Word2[p] |= gp1Counts(r.icalRetry[l0], r.icalConsecutive[l0], r.icalRetry[l1], r.icalConsecutive[l1]);
            r.gp1Word3[p] |= gp1Rsb(r.rsbErrlog[p]);
            uint64_t v, mask;
            if (shortForm) {
                v = r.gp1Word0[p] | r.gp1Word1[p] | r.gp1Word3[p];
                // Covers bits 44 to 60 except bit 57, so the masked write does not touch the
                // link-up bit. gp1Word2 has been filled above but stays out of v in this form.
                mask = 0x1DFFF00000000000ull;
            } else {
                v = r.gp1Word0[p] | r.gp1Word1[p] | r.gp1Word2[p] | r.gp1Word3[p];
                mask = kGp1DebugMask;
            }
            f.print(__LINE__, "TD General-Pourpus1 DebugWrite 0x0c0 port %d %016llx %016llx %016llx", p, a, u(v), u(mask));
            rc = r.csrMasked(a, v, mask);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }

    // B. Link close.
    uint32_t off = 0;
    for (int p = 0; p < kPorts; ++p)
        if (r.linkOff[p])
            off |= 1u << p;
    if (off == 0)
        return 0;
    if (r.ctl.B(33)) {
        f.print(__LINE__, "RILO-LINK ERROR_MASK");
        uint64_t w[10];
        for (int i = 0; i < 10; ++i)
            w[i] = ~0ull;
        // Bits 40 to 45 come from opsr(49) and the other bits are 1. In w[9] only bits 36, 37, 40
        // and 41 come from opsr(53). Word i pairs with opsr(44 + i), which fits afterLoop, where
        // opsr(47) to opsr(53) are written from 0x368, three 8-byte words after 0x350.
        w[5] = r.opsr(49) | 0xFFFFC0FFFFFFFFFFull;
        w[9] = r.opsr(53) | 0xFFFFFCCFFFFFFFFFull;
        for (int p = 0; p < kPorts; ++p) {
            if (!(off & (1u << p)))
                continue;
            f.print(__LINE__, "MASK port %d ErrorMASK_Write", p);
            f.print(__LINE__, "OFF_ERR_MASK_PORT %08x CHEACK %d ADDRESS %016llx", off, p, u(td(p, 0x350)));
            const int rc = r.csrWriteN(td(p, 0x350), w, 10);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    }
    for (int p = 0; p < kPorts; ++p) {
        // Only ports that are both off and optical get this write.
        if (!(off & r.aocPorts & (1u << p)))
            continue;
        f.print(__LINE__, "MASK port %d MonitorErrorMASK_Write Beacon", p);
        f.print(__LINE__, "OFF_ERR_MASK_PORT %08x CHEACK %d ADDRESS %016llx", r.checkPorts, p, u(td(p, 0x750)));
        // Bit 15 is written as 0 whatever opsr(81) holds; the other bits pass through.
        const int rc = r.csrWrite(td(p, 0x750), r.opsr(81) & ~0x8000ull);
        if (rc < 0)
            return -1;
        r.carry(rc);
    }
    f.print(__LINE__, "RILO-LINK IMR-CLOSE %08x", off);
    int rc = r.blockStart();
    if (rc < 0)
        return -1;
    r.carry(rc);
    for (int p = 0; p < kPorts; ++p) {
        if (!(off & (1u << p)))
            continue;
        // Only bits 0 and 5 of the port's IMR value can remain, so 0x3FF becomes 0x21. The opening
        // in afterLoop keeps the low ten bits instead.
        const uint32_t v = r.portImr(p) & 0x21;
        f.print(__LINE__, "port %d IMR-CLOSE %08x", p, v);
        rc = r.i2cWrite(portCmd(kImr, p), v);
        if (rc < 0)
            return -1;
        r.carry(rc);
    }
    rc = r.blockEnd();
    if (rc < 0)
        return -1;
    r.carry(rc);
    f.print(__LINE__, "XB-TD Interface offline %08x", off);
    uint32_t x = 0;
    if (r.i2cRead(kXbTdCmd, x) < 0)
        return -1;
    // The port bits sit in the upper half. x = 0x00FF1234 with off = 0x05 gives 0x00FA0000: ports
    // 0 and 2 are cleared, other ports keep their state, and the lower half is written as 0.
    const uint32_t w = x & 0xFFFF0000u & ~(off << 16);
    f.print(__LINE__, "XB-TD Interface Offline Read %08x Write %08x", x, w);
    rc = r.i2cWrite(kXbTdCmd, w);
    if (rc < 0)
        return -1;
    r.carry(rc);
    f.print(__LINE__, "linkoff clock check");
    // `off` is not 0 here because of the early return above; ports without their clock bit are
    // dropped in the called function.
    return idleDetectClocked(r, off, true);
}

} // namespace rnrlink
