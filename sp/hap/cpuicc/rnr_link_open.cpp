// Router link check, after the DFE passes: TD register 0x018, the debug
// record in General-Purpose1 and the opening of the link-up ports.

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

// The steps run from recording to opening: registers and debug record first, then freeze release,
// error clearing, the crossbar interface, the error masks and last the IMR. A failed access
// returns -1 at once, and ports opened up to then are not closed again here.
int afterLoop(Run& r)
{
    icc::Frame& f = r.f;
    // 1. TD register 0x018 of the check ports that ask for it.
    if (r.dfeLoopRan && r.ctl.B(40))
        for (int p = 0; p < kPorts; ++p)
            if ((r.tdGp1[p] & 1) && (r.checkPorts & (1u << p))) {
                // The value is 0x30 or 0x31, since only bit 0 of opsr(2) is taken over.
                const int rc = r.csrWrite(td(p, 0x018), (r.opsr(2) & 1) | 0x30, 0);
                if (rc < 0)
                    return -1;
                r.carry(rc);
            }
    // 2. Debug record of each link-up port.
    if (r.ctl.B(62))
        for (int p = 0; p < kPorts; ++p) {
            // Bit 57 marks a link-up port. linkClose tests the same bit in the register to choose
            // its short form.
            if (!((r.gp1Word0[p] >> 57) & 1))
                continue;
            const int a = 2 * p, b = a + 1;
            // Uses the readings of the last DFE pass and the recheck counters, so it has to come
            // after the loop.
            r.gp1Word1[p] |= gp1Hiber(r.hiber[a], r.hiber[b]);
            r.gp1Word2[p] |= gp1Counts(r.recheckRetry[a], r.recheckConsecutive[a], r.recheckRetry[b], r.recheckConsecutive[b]);
            r.gp1Word3[p] |= gp1Rsb(r.rsbErrlog[p]);
            auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
            f.print(__LINE__, "TD General-Pourpus1 DebugWrite 0x0c0 port %d %08x %08x %08x %08x %016llx", p, r.hiber[a],
                    r.hiber[b], r.recheckRetry[a], r.recheckConsecutive[a], u(r.rsbErrlog[p]));
            f.print(__LINE__, "TD General-Pourpus1 DebugWrite 0x0c0 port %d %016llx %016llx %016llx %016llx", p,
                    u(r.gp1Word0[p]), u(r.gp1Word1[p]), u(r.gp1Word2[p]), u(r.gp1Word3[p]));
            const uint64_t v = r.gp1Word0[p] | r.gp1Word1[p] | r.gp1Word2[p] | r.gp1Word3[p];
            f.print(__LINE__, "TD General-Pourpus1 DebugWrite 0x0c0 port %d %016llx %016llx %016llx", p,
                    u(td(p, 0x0C0)), u(v), u(kGp1DebugMask));
            const int rc = r.csrMasked(td(p, 0x0C0), v, kGp1DebugMask);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    // 3. Debugging: open nothing.
    if (f.flagBit(31, 27))
        return 0;
    uint32_t up = 0;
    // A(49) selects every port, whether or not its link came up.
    for (int p = 0; p < kPorts; ++p)
        if (r.linkUp[p] || r.ctl.A(49))
            up |= 1u << p;
    for (int p = 0; p < kPorts; ++p) {
        if (!(up & (1u << p)))
            continue;
        uint32_t s = 0;
        if (r.i2cRead(portCmd(kFrzSts, p), s) < 0)
            return -1;
        // The set word keeps the bits just read and adds the release bits, while the release word
        // carries kRcRelease alone.
        const uint32_t set = s | kRcRelease;
        f.print(__LINE__, "port %d linkup exec Error Clear FRZSTS %08x FRZSET %08x FRZRLS %08x", p, s, kRcRelease,
                kRcRelease);
        // Set comes before release for each port, and the pair is written twice. A failed set
        // skips its release and ends the function.
        for (int twice = 0; twice < 2; ++twice)
            if (r.put(portCmd(kFrzSet, p), set) < 0 || r.put(portCmd(kFrzRls, p), kRcRelease) < 0)
                return -1;
    }
    // 4. Dumps.
    if (r.ctl.B(39))
        for (int p = 0; p < kPorts; ++p)
            if ((up & (1u << p)) && errorDump(r, p, "SEL") < 0)
                return -1;
    // 5. ERAS clear and the opening.
    if (erasClear(r, up, nullptr) < 0)
        return -1;
    // erasClear has run by now, even for an empty mask; the remaining steps need at least one
    // port.
    if (up == 0)
        return 0;
    // Comes before the interface goes online and the masks open, so that old status is cleared
    // before errors can be reported again.
    if (statusClear(r, up) < 0)
        return -1;
    f.print(__LINE__, "XB-TD Interface Online");
    uint32_t x = 0;
    if (r.i2cRead(kXbTdCmd, x) < 0)
        return -1;
    // Counterpart of the clearing in linkClose, except that the lower half is kept. x = 0x00100000
    // with up = 0x05 gives 0x00150000, so ports already online stay online.
    x |= (up & kAllPorts) << 16;
    f.print(__LINE__, "XB-TD Interface Online %08x", x);
    if (r.put(kXbTdCmd, x) < 0)
        return -1;
    if (r.ctl.B(33)) {
        f.print(__LINE__, "RILO-LINK ERROR_OPEN");
        uint64_t masks[7];
        // masks[0] to masks[6] take opsr(47) to opsr(53) unchanged, where linkClose forces most
        // bits of its words to 1.
        for (int i = 0; i < 7; ++i)
            masks[i] = r.opsr(47 + i);
        for (int p = 0; p < kPorts; ++p) {
            if (!(up & (1u << p)))
                continue;
            f.print(__LINE__, "RiloLink port %d ErrorMASK_Write", p);
            f.print(__LINE__, "OFF_ERR_MASk_PORT %08x CHEACK %d ADDRESS %016llx", up, p,
                    static_cast<unsigned long long>(td(p, 0x368)));
            const int rc = r.csrWriteN(td(p, 0x368), masks, 7);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    }
    f.print(__LINE__, "RILO-LINK IMR-OPEN");
    for (int p = 0; p < kPorts; ++p) {
        if (!(up & (1u << p)))
            continue;
        // Ten bits may be set here, against the two that linkClose lets through.
        const uint32_t v = r.portImr(p) & 0x3FF;
        f.print(__LINE__, "port %d IMR-OPEN %08x", p, v);
        if (r.put(portCmd(kImr, p), v) < 0)
            return -1;
    }
    // Same dump as before the opening, repeated so that the state on both sides of it can be
    // compared.
    if (r.ctl.B(39))
        for (int p = 0; p < kPorts; ++p)
            if ((up & (1u << p)) && errorDump(r, p, "SEL") < 0)
                return -1;
    return 0;
}

} // namespace rnrlink
