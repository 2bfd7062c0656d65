// Asserts ("ON"/"on") or releases ("OFF"/"off") the I/O controller's
// core-memory reset (control bit 30) with the matching SerDes core reset
// (SBus register 0x09 of every SerDes), then reads it back from lane 0.

#include "hap/cpuioc/ioc_pll.h"

namespace {

// Selects the one IOC through the router, writes a fixed control word, then sets or clears bit 30
// by read-modify-write before the matching SerDes write. Register 0x00 holds other control bits
// too, so the value read back is what gets changed. With 0x8B000000 read, ON writes 0xCB000000 and
// OFF writes 0x8B000000 again. The first failing step ends the sequence with -1. The value read at
// the end goes to the trace only: it is neither compared nor stored in data.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_COREMEM_CNT.cpp");
    f.trace(__LINE__, para, 8, data, 16, mode);
    IccUnits iocs;
    if (ioc::selectRouterIoc(f, "CPUIOC_COREMEM_CNT routerMax = %d", 0x0FBFFF00u, 0x0FBFFF01u, true, iocs) < 0)
        return -1;
    Component* u = iocs[0];
    f.print(__LINE__, "CORE_SBUS_RESET = 0 ");
    if (ioc::write32(f, u, 0x00, 0x8B000000u) < 0)
        return -1;
    // The order of this list carries meaning: indexes 0 and 1 are the ON spellings, 2 and 3 the
    // OFF spellings, and `m < 2` below relies on it.
    const int m = f.modeIndex(mode, {"ON", "on", "OFF", "off"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0x0FBFFF02u});
    const bool on = m < 2;
    f.print(__LINE__, "4Byte access I2C address = %x", 0);
    uint32_t v = 0;
    if (ioc::read32(f, u, 0x00, v) < 0)
        return -1;
    v = on ? (v | 0x40000000u) : (v & 0xBFFFFFFFu);
    if (ioc::write32(f, u, 0x00, v) < 0)
        return -1;
    f.print(__LINE__, on ? "core_mem_rst = 1" : "core_mem_rst = 0");
    if (ioc::sbusWrite(f, u, 0x0000FF09u, on ? 8 : 0) < 0)
        return -1;
    f.print(__LINE__, "READ core_mem_rst");
    const unsigned int in[2] = {0x00000109u, 2};
    unsigned int d[1] = {0};
    const int rc = LOCAL_IOC_SBUS_RW(info, u, in, d);
    f.print(__LINE__, "READ data = %x ", d[0]);
    return rc < 0 ? -1 : 0;
}

} // namespace

extern "C" int CPUIOC_COREMEM_CNT(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_COREMEM_CNT", body, mode, para, data);
}
