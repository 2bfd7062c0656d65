// Router link check: reopening of the ports a DFE pass stopped (FCPE start,
// RSB release, capture release, error clears, error masks restored).

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

// The error status group of a port (FATAL0 .. NOT1 and MON), traced.
int errorDump(Run& r, int p, const char* kind)
{
    icc::Frame& f = r.f;
    uint64_t w[10] = {}, mon = 0;
    int rc = r.csrReadN(td(p, 0x300), w, 10);
    if (rc < 0)
        return -1;
    r.carry(rc);
    rc = r.csrRead(td(p, 0x748), mon);
    if (rc < 0)
        return -1;
    r.carry(rc);
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    f.print(__LINE__, "DISP %s PORT %d FATAL0/1/2 RETRY 0x%016llx 0x%016llx 0x%016llx 0x%016llx ", kind, p, u(w[0]),
            u(w[1]), u(w[2]), u(w[3]));
    f.print(__LINE__, "DISP %s PORT %d MAJ0/1    MNR0/1 0x%016llx 0x%016llx 0x%016llx 0x%016llx ", kind, p, u(w[4]),
            u(w[5]), u(w[6]), u(w[7]));
    f.print(__LINE__, "DISP %s PORT %d NOT0/1 MON       0x%016llx 0x%016llx 0x%016llx ", kind, p, u(w[8]), u(w[9]),
            u(mon));
    return 0;
}

namespace {

int dumps(Run& r, uint32_t ports, const char* kind)
{
    if (!r.ctl.B(39))
        return 0;
    for (int p = 0; p < kPorts; ++p)
        if ((ports & (1u << p)) && errorDump(r, p, kind) < 0)
            return -1;
    return 0;
}


} // namespace

int erasClear(Run& r, uint32_t ports, uint32_t* notMonitor)
{
    icc::Frame& f = r.f;
    for (int p = 0; p < kPorts; ++p) {
        if (!(ports & (1u << p)))
            continue;
        f.print(__LINE__, "port %d RILO-LINK ErrorClear ERAS", p);
        uint32_t s = 0;
        if (r.i2cRead(portCmd(kEras, p), s) < 0)
            return -1;
        f.print(__LINE__, "port %d RILO-LINK ErrorClear ERAS ERASSTS %08x ERASRLS %08x", p, s, kRcRelease);
        if (r.put(portCmd(kEras, p), kRcRelease) < 0)
            return -1;
        if (notMonitor && (s & 0x21) == 0)
            *notMonitor |= 1u << p;
        if (r.i2cRead(portCmd(kEras, p), s) < 0)
            return -1;
        if (notMonitor)
            f.print(__LINE__, "port %d RILO-LINK ErrorClear ERAS ERASSTS %08x ERASRLS %08x notMonitor %08x", p, s,
                    kRcRelease, *notMonitor);
        else
            f.print(__LINE__, "port %d RILO-LINK ErrorClear ERAS ERASSTS %08x ERASRLS %08x", p, s, kRcRelease);
    }
    return 0;
}

int statusClear(Run& r, uint32_t ports)
{
    icc::Frame& f = r.f;
    r.errStatusWord |= ports << 16;
    f.print(__LINE__, "RILO-LINK ErrorClear ErrorStatusRegister %08x", r.errStatusWord);
    if (r.put(kErrStatusCmd, r.errStatusWord) < 0)
        return -1;
    f.print(__LINE__, "TD Debug Packet Status Register Clear");
    f.print(__LINE__, "TD Debug Packet Status Register Clear %08x", ports);
    return r.put(kDebugPacketCmd, ports);
}

int reopen(Run& r)
{
    icc::Frame& f = r.f;
    const uint32_t ports = r.stopPorts;
    // 1. FCPE start.
    f.print(__LINE__, "RILO-LINK FCPE START");
    if (fcpeStart(r, ports, "MASK port") < 0)
        return -1;
    // 2-4. RSB release between dumps.
    if (dumps(r, ports, "DFE") < 0 || rsbRelease(r, ports, true) < 0 || dumps(r, ports, "DFE") < 0)
        return -1;
    // 5. Capture release.
    for (int p = 0; p < kPorts; ++p) {
        if (!(ports & (1u << p)))
            continue;
        f.print(__LINE__, "port %d RILO-LINK RC RELEASE", p);
        uint32_t s = 0;
        if (r.i2cRead(portCmd(kFrzSts, p), s) < 0)
            return -1;
        f.print(__LINE__, "port %d linkup exec Error Clear FRZSTS %08x FRZSET %08x FRZRLS %08x", p, s, kRcRelease,
                kRcRelease);
        if (r.put(portCmd(kFrzSet, p), s | kRcRelease) < 0 || r.put(portCmd(kFrzRls, p), kRcRelease) < 0)
            return -1;
    }
    // 6-8. ERAS clear, error status register, TD debug packet status.
    uint32_t notMonitor = 0;
    if (erasClear(r, ports, &notMonitor) < 0 || statusClear(r, ports) < 0)
        return -1;
    // 9. TD error reporting parts of the ports not monitored.
    f.print(__LINE__, "TD Error Reportting Parts AS Clear");
    uint32_t as = 0;
    for (int p = 0; p < kPorts; ++p)
        if (notMonitor & ports & (1u << p))
            as |= 0x401u << p;
    f.print(__LINE__, "TD Error Reportting Parts AS Clear Clear %08x", as);
    if (r.put(kErrPartsCmd, as) < 0)
        return -1;
    // 10. Error masks open again.
    f.print(__LINE__, "RILO-LINK ERROR_OPEN FATAL/RETRY/MAJOR/MONITOR");
    uint64_t masks[7];
    for (int i = 0; i < 7; ++i)
        masks[i] = r.opsr(47 + i);
    for (int pass = 0; pass < 2; ++pass)
        for (int p = 0; p < kPorts; ++p) {
            if (!(ports & (1u << p)))
                continue;
            f.print(__LINE__, "MASK port %d ErrorMASK_Write", p);
            f.print(__LINE__, "OFF_ERR_MASK_PORT %08x CHEACK %d ADDRESS %016llx", ports, p,
                    static_cast<unsigned long long>(td(p, pass ? 0x750 : 0x368)));
            const int rc = pass ? r.csrWrite(td(p, 0x750), r.errMaskMon[p] & ~0x8000ull) : r.csrWriteN(td(p, 0x368), masks, 7);
            if (rc < 0)
                return -1;
            r.carry(rc);
        }
    // 11.
    return dumps(r, ports, "DFE");
}

} // namespace rnrlink
