/*
 * Freezes through sbc::rcFreezeRelease on RcBlock::Cmuc; mode and data are ignored.
 */
#include "hap/sbc/sbc_rc.h"

extern "C" int SBC_CMUC_RC_FREEZE(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    static const sbc::RcHap hap{"SBC_CMUC_RC_FREEZE", sbc::RcBlock::Cmuc, false};
    return sbc::rcFreezeRelease(info, hap, para);
}
