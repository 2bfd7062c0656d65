// Puts the I/O controller back into reset: all resets on, the PLL setting
// parity check off and the PE interrupt mask closed, in one I2C block.

#include "hap/cpuioc/cpuioc.h"

namespace {

// Finds exactly one CPU with exactly one IOC below it, then undoes in one I2C block what
// CPUIOC_PLL_START switched on. The reset comes first, followed by the parity check and the
// interrupt mask.
int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    icc::Frame f(info, "CPUIOC_PLL_STOP.cpp");
    f.trace(__LINE__, nullptr, 0, nullptr, 0, mode);
    IccUnits cpus, iocs;
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    f.print(__LINE__, "INIT cpuMax = %d", nc);
    if (nc != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x013FFF00u});
    const int ni = f.units("IOC", cpus, iocs);
    if (ni < 0)
        return -1;
    if (ni != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x013FFF01u});
    Component* u = iocs[0];
    if (ioc::blockStart(f) < 0)
        return -1;
    f.print(__LINE__, "PLL reset on ");
    // The same word that the start sequence writes for its full reset: bits 25 and 31, which the
    // start sets step by step, are clear again.
    if (ioc::write32(f, u, 0x00, 0x68000000u) < 0 || ioc::wait(f, 10) < 0)
        return -1;
    f.print(__LINE__, "pll setting parity error check disable");
    // The start writes 0x60000000 here, so only bit 29 is dropped.
    if (ioc::write32(f, u, 0x1D, 0x40000000u) < 0)
        return -1;
    f.print(__LINE__, "PE IMR close");
    unsigned int mask[1] = {0};
    // A negative return or an error recorded in the frame stops the sequence before the block is
    // closed.
    if (LOCAL_IOC_ERASMASK_WRITE(info, u, mask) < 0 || f.failed())
        return -1;
    if (ioc::blockEnd(f) < 0)
        return -1;
    f.print(__LINE__, "PEcor PLL STOP END");
    return 0;
}

} // namespace

extern "C" int CPUIOC_PLL_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_PLL_STOP", body, mode, para, data);
}
