// BOB_R_BOBC_STBYSW: reads or switches the stand-by power of the CMUs and
// GIOUs.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    // At least one switch: a bit below 8 for the CMUs or below 2 for the
    // GIOUs.
    if ((para[0] & 0xFF) == 0 && (para[1] & 0x3) == 0)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    switch (modeIndex(info, mode, {"READ", "WRITE"})) {
    case 0:
        bob_bmcgpio_bobc_stbysw_read(info, para, data);
        break;
    case 1:
        bob_bmcgpio_bobc_stbysw_write(info, para, data);
        break;
    default:
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    }
    return entryResult(info);
}

} // namespace

extern "C" int BOB_R_BOBC_STBYSW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_BOBC_STBYSW", body, mode, para, data);
}
