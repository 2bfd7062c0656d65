// The router's link train: the CPU and its RNR unit are checked; the
// training itself is the hardware's, so nothing is accessed.

#include "hap/cpuicc/cpuicc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_RNR_LINK_TRAIN.cpp");
    f.trace(__LINE__, para, 4, data, 0, mode);
    IccUnits cpus, rnrs;
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    if (nc != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU}, &rnrs);
    const int nr = f.units("RNR", cpus[0], rnrs);
    if (nr < 0)
        return -1;
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR}, &rnrs);
    return 0;
}

} // namespace

extern "C" int CPUICC_RNR_LINK_TRAIN(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_RNR_LINK_TRAIN", body, mode, para, data);
}
