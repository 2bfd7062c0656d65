// The I/O controller has nothing to reset in its ERAS word: its bits
// clear with the error registers (CPUIOC_RC_RELEASE).

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_ERAS_RESET.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    return 0;
}

} // namespace

extern "C" int CPUIOC_ERAS_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_ERAS_RESET", body, mode, para, data);
}
