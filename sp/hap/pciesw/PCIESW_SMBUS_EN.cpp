// PCIESW_SMBUS_EN: switches the switch's management interface to SMBus
// (the pair of writes the initialisation makes).

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

// Writes 0xD70 and then 0xD71 to the register smbusEnableReg gives for the node, stopping at the
// first write that fails.
const char kName[] = "PCIESW_SMBUS_EN";

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    api(info)->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 0, data, 0, mode);
    Component* sw = nullptr;
    int n = 0;
    if (serviceUnits(info, kName, sw, n, false) < 0)
        return -1;
    // Only nodes 2, 4 and 10 go on, before a register is chosen.
    if (n != 4 && n != 2 && n != 10)
        return -1;
    const uint32_t reg = smbusEnableReg(n);
    for (uint32_t v : {0xD70u, 0xD71u}) {
        // Both writes are plain transfers; once the pair is through, the switch no longer
        // acknowledges plain ones.
        int rc = PCIESW_I2C_WT(info, sw, n, 0, reg, &v, PSW_MODE_PLAIN);
        if (rc < 0 || rc > 1)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" int PCIESW_SMBUS_EN(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
