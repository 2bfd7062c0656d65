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
    if (ioc::selectNode(f, nullptr, 0x011FFF00u, u) < 0 || ioc::selectCpuIoc(f, 0x011FFF01u, u) < 0)
        return -1;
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
    return ioc::stopBlock(f, u.iocs[0]);
}

} // namespace

extern "C" int CPUIOC_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_STOP", body, mode, para, data);
}
