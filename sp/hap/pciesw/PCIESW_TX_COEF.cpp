// PCIESW_TX_COEF: the trained transmitter coefficients of the 16 lanes of
// a switch port, near end and far end.

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

// Reads the pre, main and post coefficients of 16 lanes at both ends of the link for the port in
// para[0], prints them and returns them in data. eqStart prepares the switch, node and transfer
// mode, and GET_COEF_STS fills the table that both the printout and the data words come from. A
// failed read leaves the data words unwritten by body.
const char kName[] = "PCIESW_TX_COEF";

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    const uint32_t port = para[0];
    Component* sw = nullptr;
    int n = 0;
    uint8_t tm = 0;
    if (eqStart(info, kName, mode, para, data, sw, n, tm) < 0)
        return -1;
    // Rows 0 to 2 are near-end pre, main and post; rows 3 to 5 are the same for the far end.
    uint8_t c[6][16] = {};
    int rc = GET_COEF_STS(info, sw, n, port, c[0], c[1], c[2], c[3], c[4], c[5], tm);
    if (rc < 0)
        return -1;
    if (rc > 1) {
        ADD_ERR_INFO(info, sw, 0, 0, 0);
        return -1;
    }
    const char* rule = "[%s][port#%d] ----------------------------------";
    PSW_PRINT(info, "[%s][port#%d]", kName, port);
    PSW_PRINT(info, rule, kName, port);
    PSW_PRINT(info, "[%s][port#%d]  lane   side    pre   main   post ", kName, port);
    PSW_PRINT(info, "[%s][port#%d] ------+------+--------------------", kName, port);
    for (int l = 0; l < 16; ++l)
        PSW_PRINT(info, "[%s][port#%d]  %4d   near   0x%02x   0x%02x   0x%02x", kName, port, l, c[0][l], c[1][l],
                  c[2][l]);
    PSW_PRINT(info, "[%s][port#%d] ------+------+--------------------", kName, port);
    for (int l = 0; l < 16; ++l)
        PSW_PRINT(info, "[%s][port#%d]  %4d    far   0x%02x   0x%02x   0x%02x", kName, port, l, c[3][l], c[4][l],
                  c[5][l]);
    PSW_PRINT(info, rule, kName, port);
    PSW_PRINT(info, "[%s][port#%d]", kName, port);
    for (unsigned e = 0; e < 32; ++e) {
        // Near-end entries come first, then far-end, 128 words in all. Entry 17 is lane 1 at the
        // far end: word 68 becomes 0x01000001, and words 69 to 71 come from rows 3 to 5.
        unsigned lane = e & 15, far = e > 15 ? 1 : 0;
        data[4 * e] = lane | far << 24;
        data[4 * e + 1] = c[3 * far][lane];
        data[4 * e + 2] = c[3 * far + 1][lane];
        data[4 * e + 3] = c[3 * far + 2][lane];
    }
    return 0;
}

} // namespace

extern "C" int PCIESW_TX_COEF(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
