// Test plug-in (module CPUIOCT): runs the internal routines of the I/O
// controller plug-in inside a real HAP execution on the HAP's node.
//
// CPUIOCT_CALL, mode:
//   REG_RW      PARA[0..2] the routine's input; DATA[0..1]
//   REG_RMW     PARA[0..1]; DATA[0..3]
//   SBUS_RW     PARA[0..1]; DATA[0]
//   SERDES_INT  PARA[0..2]; DATA[0..7]
//   HIS_SET     PARA[0]; DATA[0..1]
//   BIST        PARA[0..1]
//   POLL_STOP, POLL_RESTART   on the node
//   CSR_ADR     PARA[0..1] address high, low; DATA[0] its mailbox form
//   HIS_MAP     PARA[0] index; DATA[0..1]
// PARA[63] bit 0: automatic return off for the call.

#include "hap/cpuioc/cpuioc.h"

#include <string>

namespace {

int call(HCEInfo* info, const char* modeText, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOCT_CALL.cpp");
    const std::string m = modeText ? modeText : "";
    IccUnits nodes, cpus, iocs;
    if (f.target("NODE", nodes) != 1 || f.target("CPU", cpus) != 1 || f.units("IOC", cpus, iocs) != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0xEEEE});
    if (para[63] & 1u)
        f.api->setAutoErrRtn(info, 0);
    Component* u = iocs[0];
    if (m == "REG_RW")
        return LOCAL_IOC_REG_RW(info, u, para, data);
    if (m == "REG_RMW")
        return LOCAL_IOC_REG_RMW(info, u, para, data);
    if (m == "SBUS_RW")
        return LOCAL_IOC_SBUS_RW(info, u, para, data);
    if (m == "SERDES_INT")
        return LOCAL_IOC_SERDES_INT(info, u, para, data);
    if (m == "HIS_SET")
        return LOCAL_IOC_HISTORY_SET(info, u, para, data);
    if (m == "BIST")
        return LOCAL_IOC_BIST(info, u, para, data);
    if (m == "CSR_ADR") {
        data[0] = SUB_CPUIOC_CSR_ADR(static_cast<unsigned long long>(para[0]) << 32 | para[1]);
        return 0;
    }
    if (m == "HIS_MAP")
        return SUB_CPUIOC_HIS_REG_MAP(para[0], data);
    if (m == "POLL_STOP")
        return CPSW_POLLING_STOP(info, nodes[0]);
    if (m == "POLL_RESTART")
        return CPSW_POLLING_RESTART(info, nodes[0]);
    return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0xEEEE});
}

} // namespace

extern "C" int CPUIOCT_CALL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOCT_CALL", call, mode, para, data);
}
