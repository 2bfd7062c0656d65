// PCIESW_I2C_RW: reads ("R") or writes ("W") one 32-bit register of one
// switch port.

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

const char kName[] = "PCIESW_I2C_RW";

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    HAPAPIImpl* a = api(info);
    a->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 3 * 4, data, 4, mode);
    Component* sw = nullptr;
    int n = 0;
    if (serviceUnits(info, kName, sw, n, false) < 0)
        return -1;
    const uint8_t tm = para[2] == 0 ? PSW_MODE_SMBUS : PSW_MODE_PLAIN;
    bool read = a->checkMode(info, mode, "R") || a->checkMode(info, mode, "r");
    bool write = a->checkMode(info, mode, "W") || a->checkMode(info, mode, "w");
    if (!read && !write)
        return -1;
    uint32_t value = write ? data[0] : 0;
    int rc = read ? PCIESW_I2C_RD(info, sw, n, para[0], para[1], &value, tm)
                  : PCIESW_I2C_WT(info, sw, n, para[0], para[1], &value, tm);
    // A port without a command word has made no transfer: a failure too.
    if (rc < 0 || rc > 1)
        return -1;
    if (read)
        data[0] = value;
    return 0;
}

} // namespace

extern "C" int PCIESW_I2C_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
