// The ERAS word of the I/O controller (mailbox register 0x18) into DATA[31].

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace ioc {

// Holds the two steps that the ERAS entry points share, and the ERAS read built on them. erasStart
// accepts a request only if para[0] is kErpas, then selects the controller. It takes a base code
// and uses three in a row: 0x001FFF00 for a bad para, with 0x001FFF01 and 0x001FFF02 passed to
// selectIoc.
int erasStart(icc::Frame& f, const unsigned int* para, const char* countText, uint32_t code, Units& u)
{
    if (para[0] != kErpas)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {code});
    return selectIoc(f, countText, code + 1, code + 2, u);
}

// Needs the units that erasStart filled in. data[31] is set only after a good read, so a failed
// one leaves it as it was.
int erasWord(icc::Frame& f, const Units& u, uint8_t reg, unsigned int* data)
{
    uint32_t v = 0;
    if (read32(f, u.iocs[0], reg, v) < 0)
        return -1;
    data[31] = v;
    return 0;
}

} // namespace ioc

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_ERAS_READ.cpp");
    f.trace(__LINE__, para, 4, data, 128, mode);
    // Tested ahead of erasStart, which makes the same test but leaves data alone: here a wrong
    // word also clears data[31].
    if (para[0] != ioc::kErpas) {
        data[31] = 0;
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x001FFF00u});
    }
    f.fetchFlags();
    ioc::Units u;
    if (ioc::erasStart(f, para, "CPUIOC_ERAS_READ nodeMax = %d", 0x001FFF00u, u) < 0)
        return -1;
    return ioc::erasWord(f, u, 0x18, data);
}

} // namespace

extern "C" int CPUIOC_ERAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_ERAS_READ", body, mode, para, data);
}
