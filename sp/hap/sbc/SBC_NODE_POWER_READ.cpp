// The six 16-bit power values of a node's board controller.

#include "hap/sbc/sbc_frame.h"

extern "C" int SBC_NODE_POWER_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    static constexpr uint32_t kRegs[] = {0x110000, 0x110002, 0x110004, 0x110006, 0x110008, 0x110020};
    return sbc::guard(info, "SBC_NODE_POWER_READ", [&] {
        sbc::api(info)->hapi_trace_hap_arg(info, SBC_AT, para, 0, data, 16, mode);
        sbc::Units units;
        if (sbc::target(info, SBC_AT, sbc::KIND_NODE, units) < 0)
            return -1;
        if (units.empty())
            return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
        for (unsigned i = 0; i < 6; ++i) {
            // A read that fails with automatic return off leaves 0.
            uint32_t v = 0;
            sbc::rd(info, SBC_AT, units, kRegs[i], v, 2);
            if (sbc::autoRtn(info))
                return -1;
            data[i] = v & 0xFFFF;
        }
        return 0;
    });
}
