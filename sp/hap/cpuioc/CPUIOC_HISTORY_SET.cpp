// Writes one history register of the I/O controller (index 0 to 34).

#include "hap/cpuioc/cpuioc.h"

namespace {

// Selects in two stages, so that the node number is tested before a CPU or IOC is looked up:
// selectNode, then the number, then selectCpuIoc. Only nodes 2, 4 and 10 are accepted.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_HISTORY_SET.cpp");
    f.trace(__LINE__, para, 4, data, 8, mode);
    ioc::Units u;
    if (ioc::selectNode(f, "CPUIOC_HISTORY_SET nodeMax = %d", 0x00AFFF00u, u) < 0)
        return -1;
    const unsigned no = u.nodes[0]->getNo();
    f.print(__LINE__, "node_number:%d", static_cast<int>(no));
    if (no != 2 && no != 4 && no != 10)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x00AFFF01u});
    if (ioc::selectCpuIoc(f, 0x00AFFF02u, u) < 0)
        return -1;
    // The two data words are copied to a local pair, while para, which holds the register index,
    // is passed on as it came.
    unsigned int value[2] = {data[0], data[1]};
    return LOCAL_IOC_HISTORY_SET(info, u.iocs[0], para, value) < 0 || f.failed() ? -1 : 0;
}

} // namespace

extern "C" int CPUIOC_HISTORY_SET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_HISTORY_SET", body, mode, para, data);
}
