// BOB_R_BOBC_SBC: emergency signal and action registers of the SBC_B controller.

#include "hap/bob/bob_frame.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    bob_sbc(info, "SBC_B", mode, data);
    return bob::entryResult(info);
}

} // namespace

extern "C" int BOB_R_BOBC_SBC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_BOBC_SBC", body, mode, para, data);
}
