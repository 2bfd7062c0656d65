// Writes the quiet (mask) register of one PBG severity block.

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace {

// Selects the controller, maps para[0] to one of three quiet registers and writes data[0] and
// data[1] to it as one CSR write. The caller must supply both data words.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_QUIET_CTL.cpp");
    f.trace(__LINE__, para, 4, data, 4, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_QUIET_CTL nodeMax = %d", 0x00DFFF00u, 0x00DFFF01u, u) < 0)
        return -1;
    f.print(__LINE__, "node_number:%d", static_cast<int>(u.nodes[0]->getNo()));
    // Names and registers share the index para[0], so the two tables must keep the same order: 0
    // is FE, 1 is UE, 2 is CE.
    static const char* const kNames[3] = {"PBG_FE_QUIET_SP", "PBG_UE_QUIET_SP", "PBG_CE_QUIET_SP"};
    static const uint32_t kRegisters[3] = {ioc::kPbgFeQuiet, ioc::kPbgUeQuiet, ioc::kPbgCeQuiet};
    // Must come before the tables are indexed. para is unsigned, so this one comparison also
    // rejects a -1 passed as 0xFFFFFFFF.
    if (para[0] > 2)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x00DFFF03u, para[0]});
    f.print(__LINE__, "%s", kNames[para[0]]);
    f.print(__LINE__, "csr_addr[0] =%x , csr_addr[1]=%x ", 0xFF000000u, kRegisters[para[0]]);
    f.print(__LINE__, "csr_wdt[0]  =%x , csr_wdt[1] =%x ", data[0], data[1]);
    return ioc::csrWrite(f, u.iocs[0], 0xFF000000u, kRegisters[para[0]], data[0], data[1]);
}

} // namespace

extern "C" int CPUIOC_QUIET_CTL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_QUIET_CTL", body, mode, para, data);
}
