// The ERPAS word of the I/O controller: one ERAS word. No hardware access.

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_ERPAS_READ.cpp");
    f.trace(__LINE__, para, 0, data, 4, mode);
    data[0] = ioc::kErpas;
    return 0;
}

} // namespace

extern "C" int CPUIOC_ERPAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_ERPAS_READ", body, mode, para, data);
}
