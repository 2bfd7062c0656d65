// BOB_R_CMUC_SBC: emergency signal and action registers of the SBC_C controller.

#include "hap/bob/bob_frame.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    bob_sbc(info, "SBC_C", mode, data);
    return bob::entryResult(info);
}

} // namespace

extern "C" int BOB_R_CMUC_SBC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_CMUC_SBC", body, mode, para, data);
}
