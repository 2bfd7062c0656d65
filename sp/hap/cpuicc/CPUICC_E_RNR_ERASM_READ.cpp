// The router's error masks (ERASM): each selected port's register as a
// port error word, the router-wide register as it is.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

using namespace rnrerr;

// Reads the selected mask registers into a local array first and converts them into data only
// after all reads have succeeded. para[0] is the selection word: one bit per port and kRouterBit
// for the router, whose value goes to data[kPorts]. Words of ports not selected come back as zero,
// while an empty selection returns 0 and leaves data as it was.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_ERASM_READ.cpp");
    f.trace(__LINE__, para, 4, data, 0, mode);
    Component* rnr = nullptr;
    if (selectRnr(f, rnr) < 0)
        return -1;
    const uint32_t sel = para[0];
    if (sel & kSelection) {
        const unsigned count = selectedCount(sel);
        // Three or more selected registers are read inside one blockStart/blockEnd pair, one or
        // two are read singly. Ports 0 and 2 with the router give a count of 3, hence a batch.
        const bool batch = count > 2;
        for (int i = 0; i <= kPorts; ++i)
            data[i] = 0;
        f.print(__LINE__, "bcnt=%d blk=%d", count, batch ? 1 : 0);
        if (batch && blockStart(f) < 0)
            return -1;
        unsigned int value[kPorts + 1] = {};
        for (int n = 0; n < kPorts; ++n) {
            if (!(sel & (1u << n)))
                continue;
            f.print(__LINE__, "# Read ERASM_TL[%d]", n);
            f.print(__LINE__, "I2C_READ32 : cmd=%02x", kMaskPort + n);
            if (read32(f, rnr, static_cast<uint8_t>(kMaskPort + n), &value[n]) < 0)
                return -1;
        }
        if (sel & kRouterBit) {
            f.print(__LINE__, "# Read ERASM_RNR");
            f.print(__LINE__, "I2C_READ32 : cmd=%02x", kMaskRouter);
            if (read32(f, rnr, kMaskRouter, &value[kPorts]) < 0)
                return -1;
        }
        // The batch is closed before any conversion, so a failure here leaves the zeros set above
        // in data.
        if (batch && blockEnd(f) < 0)
            return -1;
        for (int n = 0; n < kPorts; ++n) {
            if (!(sel & (1u << n)))
                continue;
            data[n] = registerToWord(value[n]);
            f.print(__LINE__, "convert : read_data[%d]=%08x -> DATA[%d]=%08x", n, value[n], n, data[n]);
        }
        if (sel & kRouterBit) {
            data[kPorts] = value[kPorts];
            f.print(__LINE__, "DATA[10]=%08x", data[kPorts]);
        }
    }
    f.trace(__LINE__, para, 4, data, 44, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_ERASM_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_ERASM_READ", body, mode, para, data);
}
