/*
 * Freezes through sbc::rcFreezeRelease on RcBlock::Bobc, with the release flag false.
 */
#include "hap/sbc/sbc_rc.h"

extern "C" int SBC_BOBC_RC_FREEZE(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    static const sbc::RcHap hap{"SBC_BOBC_RC_FREEZE", sbc::RcBlock::Bobc, false};
    return sbc::rcFreezeRelease(info, hap, para);
}
