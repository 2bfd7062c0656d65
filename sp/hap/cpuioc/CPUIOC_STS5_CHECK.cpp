// Waits for the PCIe SerDes micro-controllers to run: bit 5 of all sixteen
// core status words, mailbox registers 0x78 to 0x7F (lane 2k in the low
// half, 2k+1 in the high half).

#include "hap/cpuioc/cpuioc.h"

namespace {

constexpr unsigned kPasses = 100;

bool complete(const uint32_t* w)
{
    for (unsigned i = 0; i < 16; ++i)
        if (!(w[i] & 0x20u))
            return false;
    return true;
}

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    icc::Frame f(info, "CPUIOC_STS5_CHECK.cpp");
    f.trace(__LINE__, nullptr, 0, nullptr, 0, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    f.fetchFlags();
    IccUnits nodes, cpus, iocs;
    const int nn = f.target("NODE", nodes);
    if (nn < 0)
        return -1;
    f.print(__LINE__, "CPUIOC_STS5_CHECK nodeMax = %d", nn);
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0FCFFF00u});
    const int no = static_cast<int>(nodes[0]->getNo());
    const int nc = f.units("CPU", nodes, cpus);
    if (nc < 0)
        return -1;
    const int ni = nc > 0 ? f.units("IOC", cpus, iocs) : 0;
    if (ni < 0)
        return -1;
    if (nc != 1 || ni != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0FCFFF01u});
    uint32_t w[16] = {};
    for (unsigned pass = 0; pass < kPasses; ++pass) {
        f.print(__LINE__, "roop num %d", pass);
        for (unsigned k = 0; k < 8; ++k) {
            uint64_t v = 0;
            if (ioc::read64(f, iocs[0], static_cast<uint8_t>(0x78 + k), v) < 0)
                return -1;
            w[2 * k] = static_cast<uint32_t>(v);
            w[2 * k + 1] = static_cast<uint32_t>(v >> 32);
        }
        for (unsigned i = 0; i < 16; ++i)
            f.print(__LINE__, "rdt[%d] = %x", i, w[i]);
        if (complete(w)) {
            f.print(__LINE__, "node %d o_core_status[5] OK !!", no);
            break;
        }
    }
    if (f.flagBit(DBGW_CPUIOCHAP, 7)) {
        f.print(__LINE__, "PEcor STS5_CHECK END");
        return 0;
    }
    f.print(__LINE__, "%x", f.flag(DBGW_CPUIOCHAP));
    if (complete(w)) {
        f.print(__LINE__, "PEcor STS5_CHECK END");
        return 0;
    }
    return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {0x0FCFFF04u}, iocs[0]);
}

} // namespace

extern "C" int CPUIOC_STS5_CHECK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_STS5_CHECK", body, mode, para, data);
}
