// Puts the I/O controller into its stopped state: only the fatal error
// stays open in the ERAS mask, the PE core is held in reset with fatal
// error reporting kept, and the SBus master and SerDes parity checks are
// off. The three mailbox writes go out as one I2C block.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_STOP.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    ioc::Units u;
    const int nn = f.target("NODE", u.nodes);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x011FFF00u});
    const int nc = f.target("CPU", u.cpus);
    if (nc < 0)
        return -1;
    const int ni = nc > 0 ? f.units("IOC", u.cpus, u.iocs) : 0;
    if (ni < 0)
        return -1;
    f.print(__LINE__, "cpulist=%d , ioclist=%d ", nc, ni);
    if (nc != 1 || ni != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x011FFF01u});
    f.fetchFlags();
    if (f.flagBit(DBGW_CPUIOCHAP, 8)) {
        f.print(__LINE__, "FORCE_NIO_MODE = %x ", 0x100u);
        return 0;
    }
    unsigned int in[32] = {}, out[32] = {};
    f.api->hapi_exec_hap(info, u.nodes[0], "CPUIOC_PECORE_UNUSED", "", in, out);
    if (f.failed())
        return -1;
    if (out[0] != 0)
        return 0;
    Component* io = u.iocs[0];
    if (ioc::blockStart(f) < 0)
        return -1;
    f.print(__LINE__, "IMR Close (except fatal)");
    unsigned int mask[1] = {0x80000000u};
    if (LOCAL_IOC_ERASMASK_WRITE(info, io, mask) < 0 || f.failed())
        return -1;
    f.print(__LINE__, "PE Core Reset but AS(fatal) enable");
    if (ioc::write32(f, io, 0x00, 0x87000000u) < 0)
        return -1;
    f.print(__LINE__, "sbus_master/serdes parity error check disable");
    if (ioc::write32(f, io, 0x1D, 0x60000000u) < 0)
        return -1;
    return ioc::blockEnd(f);
}

} // namespace

extern "C" int CPUIOC_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_STOP", body, mode, para, data);
}
