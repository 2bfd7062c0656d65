// The router ports whose lanes are reversed by the router's position: bit 7
// odd X, bit 5 odd Y, bit 1 odd Z.

#include "hap/cpuicc/cpuicc.h"

int CPUICC_COM_LANEREV_CHK(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                           unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_LANEREV_CHK.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    IccUnits routers;
    const int n = f.units("ROUTER", unit, routers);
    if (n < 0)
        return -1;
    uint32_t mask = 0;
    if (n == 1) {
        unsigned char hard[512] = {};
        if (f.api->hapi_get_currenthard_data(info, f.file, __LINE__, routers[0], hard, sizeof hard) < 0 || f.failed())
            return -1;
        f.print(__LINE__, "Router X: %02x Y: %02x Z: %02x", hard[0], hard[1], hard[2]);
        for (unsigned i = 0; i < 3; ++i)
            if (hard[i] & 1u)
                mask |= kPortBit[i];
    }
    f.print(__LINE__, "Reversal Port: %08x", mask);
    data[0] = mask;
    f.trace(__LINE__, para, 0, data, 4, mode);
    return 0;
}
