// Clears the PBG error status bits behind the ERAS bits of in[32]. CE
// first clears the single-bit errors of the SerDes ring: the SerDes lanes
// SERDES_STATUS_REG flags (bits 47-32) and the SBus master.

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace {

int clearSerdes(icc::Frame& f, Component* io)
{
    uint32_t hi = 0, lo = 0;
    if (ioc::csrRead(f, io, 0xFF000000u, ioc::kSerdesStatus, hi, lo) < 0)
        return -1;
    for (unsigned lane = 0; lane < 16; ++lane) {
        if (!(hi >> lane & 1u))
            continue;
        f.print(__LINE__, "Clear SerDes SBE");
        if (ioc::sbusWrite(f, io, (2 * lane + 1) << 8 | 0x0C, 0x40000000u) < 0)
            return -1;
    }
    if (ioc::csrRead(f, io, 0xFF000000u, ioc::kSbusMasterStatus, hi, lo) < 0)
        return -1;
    if (hi >> 31) {
        f.print(__LINE__, "Clear SbusMaster SBE");
        const unsigned int in[2] = {0xFD16u, 2};
        unsigned int d[1] = {0};
        if (LOCAL_IOC_SBUS_RW(f.info, io, in, d) < 0 || f.failed())
            return -1;
        if (ioc::sbusWrite(f, io, 0xFD16u, 1) < 0)
            return -1;
    }
    return 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_RC_RELEASE.cpp");
    f.trace(__LINE__, para, 132, data, 0, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    if (para[0] != ioc::kErpas || para[32] == 0)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x008FFF00u});
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_RC_RELEASE nodeMax = %d", 0x008FFF01u, 0x008FFF02u, u) < 0)
        return -1;
    f.print(__LINE__, "node_number:%d", static_cast<int>(u.nodes[0]->getNo()));
    Component* io = u.iocs[0];
    for (const ioc::ErasBit& b : ioc::kErasBits) {
        if (!(para[32] >> b.bit & 1u))
            continue;
        if (b.bit == 28 && clearSerdes(f, io) < 0)
            return -1;
        f.print(__LINE__, "%s", b.clearText);
        if (ioc::csrWrite(f, io, 0xFF000000u, b.statusRegister, b.clearHigh, b.clearLow) < 0)
            return -1;
        if (b.bit == 31 && ioc::write32(f, io, 0x1C, 0x80000000u) < 0)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_RC_RELEASE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_RC_RELEASE", body, mode, para, data);
}
