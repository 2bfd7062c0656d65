// The router's capture release conditions, from the error kinds named in
// PARA[1..11]; router kinds other than bits 31 and 30 alone also release
// the crossbar history.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

using namespace rnrerr;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_RC_RELEASE.cpp");
    f.trace(__LINE__, para, 48, data, 0, mode);
    Component* rnr = nullptr;
    if (conditionUnits(f, "RNR_RC_RELEASE", rnr) < 0)
        return -1;
    uint32_t words[kPorts + 1];
    conditionWords(para, words);
    for (int i = 0; i <= kPorts; ++i)
        f.print(__LINE__, "WRITE DATA,PARA%d %x", i, words[i]);
    for (int i = 0; i <= kPorts; ++i)
        if (f.write32(rnr, static_cast<uint8_t>(i < kPorts ? kReleasePort + i : kReleaseRouter), words[i]) < 0) {
            f.print(__LINE__, "HAP ERR");
            return -1;
        }
    if (releasesCrossbar(para[11])) {
        CPUICC_COM_XB_HISTORY_RELEASE(info, rnr);
        if (f.failed())
            return -1;
    }
    f.print(__LINE__, "END");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_RC_RELEASE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_RC_RELEASE", body, mode, para, data);
}
