/*
 * Releases through sbc::rcFreezeRelease on RcBlock::Cmuc, with the last descriptor field true.
 */
#include "hap/sbc/sbc_rc.h"

extern "C" int SBC_CMUC_RC_RELEASE(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    static const sbc::RcHap hap{"SBC_CMUC_RC_RELEASE", sbc::RcBlock::Cmuc, true};
    return sbc::rcFreezeRelease(info, hap, para);
}
