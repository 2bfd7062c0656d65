// BOB_I_BOBC_UNIT_PRSNT: presence status and presence interrupt of the SBC_B controller.

#include "hap/bob/bob_frame.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob_unit_prsnt(info, "SBC_B", mode, para, data);
}

} // namespace

extern "C" int BOB_I_BOBC_UNIT_PRSNT(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_I_BOBC_UNIT_PRSNT", body, mode, para, data);
}
