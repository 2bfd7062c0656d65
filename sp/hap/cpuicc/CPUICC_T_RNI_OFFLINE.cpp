// Takes the network interface logically off-line: closes the error mask
// first (bit 30 kept), then clears the online bits (bits 25-16 kept).

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

namespace {

using namespace icc::rni;

// Each write depends on the value just read into v, so a failed read skips its write. If closing
// the mask fails, the online bits are not touched.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_T_RNI_OFFLINE.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    Component *node = nullptr, *rni = nullptr;
    if (selectWithNode(f, node, rni) < 0)
        return -1;
    uint32_t v = 0;
    f.print(__LINE__, "1.ICC ERASM_RNI Close");
    if (tracedRead(f, rni, kErasMask, "ERASM_RNI", v) < 0 ||
        tracedWrite(f, rni, kErasMask, "ERASM_RNI", v & 0x40000000u) < 0)
        return -1;
    f.print(__LINE__, "2. ICC Logical Online RNI OFF");
    // Bits 31-26 and 15-0 go to 0: 0xFC120001 is written back as 0x00120000.
    if (tracedRead(f, rni, kLogOnline, "LOG_ONLINE", v) < 0 ||
        tracedWrite(f, rni, kLogOnline, "LOG_ONLINE", v & 0x03FF0000u) < 0)
        return -1;
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNI_OFFLINE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNI_OFFLINE", body, mode, para, data);
}
