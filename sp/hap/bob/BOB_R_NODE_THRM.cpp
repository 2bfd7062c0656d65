// BOB_R_NODE_THRM: the node controller's thermal status register (bit 0x10:
// over-temperature). Mode "READ_STATUS", input {1} (one word), one data
// word.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

constexpr uint32_t kThermalStatus = 0x40090;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (targetOne(info, BOB_AT, "SBC_N", list, false) < 0)
        return -1;
    if (modeIndex(info, mode, {"READ_STATUS"}) < 0)
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    if (!para || para[0] != 1 || !data)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    uint32_t v = 0;
    sbcRead(info, BOB_AT, list, kThermalStatus, v, 4);
    if (autoRtn(info))
        return -1;
    data[0] = v;
    return entryResult(info);
}

} // namespace

extern "C" int BOB_R_NODE_THRM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_NODE_THRM", body, mode, para, data);
}
