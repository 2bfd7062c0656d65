// The router's error set registers (ERASSET): each register bit from any
// of its word bits; the router-wide word as it is.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

using namespace rnrerr;

// Writes the set registers of the ports and router chosen in para[0], port by port from 0 up and
// the router last. Any selection, even of a single register, goes out as one block. The first
// failing step ends the call with -1, and later registers are not written.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_ERASSET_WRITE.cpp");
    f.trace(__LINE__, para, 4, data, 44, mode);
    Component* rnr = nullptr;
    if (selectRnr(f, rnr) < 0)
        return -1;
    const uint32_t sel = para[0];
    // An empty selection succeeds here without opening a block or writing the closing trace.
    if (!(sel & kSelection))
        return 0;
    if (blockStart(f) < 0)
        return -1;
    for (int n = 0; n < kPorts; ++n)
        if ((sel & (1u << n)) && f.write32(rnr, static_cast<uint8_t>(kSetPort + n), wordToSet(data[n])) < 0)
            return -1;
    if ((sel & kRouterBit) && f.write32(rnr, kSetRouter, data[kPorts]) < 0)
        return -1;
    if (blockEnd(f) < 0)
        return -1;
    f.trace(__LINE__, para, 4, data, 44, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_ERASSET_WRITE(HCEInfo* info, const char* mode, const unsigned int* para,
                                          unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_ERASSET_WRITE", body, mode, para, data);
}
