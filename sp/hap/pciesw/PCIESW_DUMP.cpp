// PCIESW_DUMP: the whole 4 KB register space of one switch port, word k
// being the register at byte offset 4k.

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

const char kName[] = "PCIESW_DUMP";

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    api(info)->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 2 * 4, data, 0, mode);
    Component* sw = nullptr;
    int n = 0;
    Units nodes;
    if (serviceUnits(info, kName, sw, n, true, &nodes) < 0)
        return -1;
    const uint8_t tm = para[1] == 0 ? PSW_MODE_SMBUS : PSW_MODE_PLAIN;
    PSW_POLLING_STOP(info, nodes[0]);
    // A register that cannot be read repeats the value before it.
    uint32_t value = 0;
    for (uint32_t off = 0; off < 4096; off += 4) {
        PCIESW_I2C_RD(info, sw, n, para[0], off, &value, tm);
        data[off / 4] = value;
    }
    PSW_POLLING_RESTART(info, nodes[0]);
    return 0;
}

} // namespace

extern "C" int PCIESW_DUMP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
