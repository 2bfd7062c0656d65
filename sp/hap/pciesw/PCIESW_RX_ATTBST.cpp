// PCIESW_RX_ATTBST: the receiver attenuation and boost of the 16 lanes of a
// switch port.

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

// Reads the attenuation and boost of all 16 lanes of the port in para[0], prints them as a table
// and returns them in data. The entry runs body under guard; eqStart supplies the switch, node
// number and transfer mode that GET_ATTBST then uses. The data words are filled only after the
// read has succeeded.
const char kName[] = "PCIESW_RX_ATTBST";

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    const uint32_t port = para[0];
    Component* sw = nullptr;
    int n = 0;
    uint8_t tm = 0;
    if (eqStart(info, kName, mode, para, data, sw, n, tm) < 0)
        return -1;
    uint8_t att[16] = {}, bst[16] = {};
    int rc = GET_ATTBST(info, sw, n, port, att, bst, tm);
    if (rc < 0)
        return -1;
    // Results 0 and 1 both count as success; above 1 the error is recorded here against the
    // switch.
    if (rc > 1) {
        ADD_ERR_INFO(info, sw, 0, 0, 0);
        return -1;
    }
    PSW_PRINT(info, "[%s][port#%d]", kName, port);
    PSW_PRINT(info, "[%s][port#%d] --------------------", kName, port);
    PSW_PRINT(info, "[%s][port#%d]  lane    att    bst ", kName, port);
    PSW_PRINT(info, "[%s][port#%d] ------+------+------", kName, port);
    for (int l = 0; l < 16; ++l)
        PSW_PRINT(info, "[%s][port#%d]  %4d   0x%02x   0x%02x", kName, port, l, att[l], bst[l]);
    PSW_PRINT(info, "[%s][port#%d] --------------------", kName, port);
    PSW_PRINT(info, "[%s][port#%d]", kName, port);
    for (unsigned l = 0; l < 16; ++l) {
        // Each lane takes four words, so data must hold 64: lane 5 fills words 20 to 23.
        data[4 * l] = l;
        data[4 * l + 1] = att[l];
        data[4 * l + 2] = bst[l];
        data[4 * l + 3] = 0;
    }
    return 0;
}

} // namespace

extern "C" int PCIESW_RX_ATTBST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
