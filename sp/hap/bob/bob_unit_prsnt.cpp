// Unit presence latched by the board controllers.

#include "hap/bob/bob_frame.h"

#include <cstring>

namespace {
constexpr uint32_t kPrsntStatus = 0x40010;
constexpr uint32_t kPrsntInt = 0x40014;
} // namespace

int bob_unit_prsnt(HCEInfo* info, const char* kind, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace bob;
    std::vector<Component*> list;
    const int n = target(info, BOB_AT, kind, list);
    if (n < 0)
        return -1;
    if (n != 1 || list.size() != 1) {
        print(info, BOB_AT, "UNIT NG max_unit=%d", n);
        api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_UNIT_CEI);
        return -1;
    }
    // A CMU controller latches three optical modules in one byte; the
    // chassis controller eight CMUs and two GIOUs in 16 bits.
    const unsigned bytes = std::strcmp(kind, "SBC_C") == 0 ? 1 : 2;
    const uint32_t widthMask = bytes == 1 ? 0xFFu : 0xFFFFu;
    const int m = modeIndex(info, mode, {"READ_PRSNTINT", "WRITE_PRSNTINT", "READ_PRSNTSTATUS"});
    if (m == 0 || m == 2) {
        if (!data)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        uint32_t v = 0;
        sbcRead(info, BOB_AT, list, m == 0 ? kPrsntInt : kPrsntStatus, v, bytes);
        if (autoRtn(info))
            return -1;
        data[0] = v & widthMask;
        return 0;
    }
    if (m == 1) {
        if (!para)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        sbcWrite(info, BOB_AT, list, kPrsntInt, para[0] & widthMask, bytes);
        return autoRtn(info) ? -1 : 0;
    }
    return argError(info, BOB_AT, HAP_ARG_MODE_CEI, &list);
}

int bob_stbyon_cmugiou_prsnt(HCEInfo* info, uint16_t* presence)
{
    using namespace bob;
    std::vector<Component*> list;
    if (target(info, BOB_AT, "SBC_B", list) < 0)
        return -1;
    // Any count is taken; the list form reads the first unit, and an empty
    // list is the API's to refuse.
    uint32_t v = 0;
    sbcRead(info, BOB_AT, list, kPrsntStatus, v, 2);
    if (autoRtn(info))
        return -1;
    if (presence)
        *presence = static_cast<uint16_t>(v);
    return 0;
}
