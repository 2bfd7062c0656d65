// Clears the router's error status: the selected port and router status
// registers, then their error-status reset words, then the ERPAS pending
// bits, all in one batch.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

using namespace rnrerr;

// Clears status from the words the caller passes in data: word n for port n, word kPorts for the
// router. Selected ports and the router are visited twice, first for their status register and
// then for their reset word, and ERPAS follows last. The first failed write ends the call, and
// with nothing selected no register is written.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_ERAS_RESET.cpp");
    f.trace(__LINE__, para, 4, data, 44, mode);
    Component* rnr = nullptr;
    if (selectRnr(f, rnr) < 0)
        return -1;
    const uint32_t sel = para[0];
    // Register writes below pass through here so that each is logged before it is sent.
    auto put = [&](uint8_t cmd, uint32_t v) {
        f.print(__LINE__, "I2C_WRITE32 : cmd=%x write_data=%08x", cmd, v);
        return f.write32(rnr, cmd, v);
    };
    if (sel & kSelection) {
        if (blockStart(f) < 0)
            return -1;
        for (int n = 0; n < kPorts; ++n) {
            if (!(sel & (1u << n)))
                continue;
            const uint32_t w = wordToClear(data[n]);
            f.print(__LINE__, "# Reset ERAS_TL%d", n);
            f.print(__LINE__, "convert : DATA[%d]=%08x -> %08x", n, data[n], w);
            if (put(static_cast<uint8_t>(kErasPort + n), w) < 0)
                return -1;
        }
        if (sel & kRouterBit) {
            f.print(__LINE__, "# Reset ERAS_RNR");
            if (put(kErasRouter, data[kPorts]) < 0)
                return -1;
        }
        for (int n = 0; n < kPorts; ++n) {
            if (!(sel & (1u << n)))
                continue;
            f.print(__LINE__, "# Reset Error Status TL%d", n);
            // The reset words all go to the same command, so the port number has to be part of the
            // word.
            if (put(kStatusReset, portResetWord(n, data[n])) < 0)
                return -1;
        }
        if (sel & kRouterBit) {
            f.print(__LINE__, "# Reset Error Status RNR");
            if (put(kStatusReset, routerResetWord(data[kPorts])) < 0)
                return -1;
        }
        f.print(__LINE__, "# Reset ERPAS");
        // This word depends on the selection alone, not on data. With port 0 and the router
        // selected it is the fifth and last write.
        if (put(kErpas, erpasReset(sel)) < 0)
            return -1;
        if (blockEnd(f) < 0)
            return -1;
    }
    f.trace(__LINE__, para, 4, data, 0, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_ERAS_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_ERAS_RESET", body, mode, para, data);
}
