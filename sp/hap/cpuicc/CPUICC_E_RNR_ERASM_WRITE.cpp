// The router's error masks (ERASM) from port error words: a group is
// masked only when every word bit of the group is set.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

using namespace rnrerr;

// Converts the caller's port words in data into mask registers and writes them port by port, then
// the router's own register. para[0] selects the registers, and data is only read: words 0 to
// kPorts - 1 belong to the ports, word kPorts to the router. With an empty selection no mask is
// written and the call succeeds.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_ERASM_WRITE.cpp");
    f.trace(__LINE__, para, 4, data, 44, mode);
    Component* rnr = nullptr;
    if (selectRnr(f, rnr) < 0)
        return -1;
    const uint32_t sel = para[0];
    if (sel & kSelection) {
        const unsigned count = selectedCount(sel);
        // Only three or more writes are grouped in a block; for one or two registers both
        // blockStart and blockEnd are skipped, so the two tests on batch must stay in step.
        const bool batch = count > 2;
        f.print(__LINE__, "bcnt=%d blk=%d", count, batch ? 1 : 0);
        if (batch && blockStart(f) < 0)
            return -1;
        for (int n = 0; n < kPorts; ++n) {
            if (!(sel & (1u << n)))
                continue;
            const uint32_t w = wordToMask(data[n]);
            f.print(__LINE__, "# Write ERASM_TL[%d]", n);
            f.print(__LINE__, "convert : DATA[%d]=%08x -> %08x", n, data[n], w);
            f.print(__LINE__, "I2C_WRITE32 : cmd=%x write_data=%08x", kMaskPort + n, w);
            if (f.write32(rnr, static_cast<uint8_t>(kMaskPort + n), w) < 0)
                return -1;
        }
        if (sel & kRouterBit) {
            f.print(__LINE__, "# Write ERASM_RNR");
            f.print(__LINE__, "I2C_WRITE32 : cmd=%x write_data=%08x", kMaskRouter, data[kPorts]);
            if (f.write32(rnr, kMaskRouter, data[kPorts]) < 0)
                return -1;
        }
        if (batch && blockEnd(f) < 0)
            return -1;
    }
    f.trace(__LINE__, para, 4, data, 0, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_ERASM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_ERASM_WRITE", body, mode, para, data);
}
