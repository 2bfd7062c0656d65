// The I/O controller's error registers hold their capture by themselves:
// there is nothing to freeze.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_RC_FREEZE.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    return 0;
}

} // namespace

extern "C" int CPUIOC_RC_FREEZE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_RC_FREEZE", body, mode, para, data);
}
