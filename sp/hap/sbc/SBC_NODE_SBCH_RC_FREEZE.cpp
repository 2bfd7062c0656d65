/*
 * Freezes through sbc::rcFreezeRelease on RcBlock::NodeSbch; the mode and data arguments are
 * ignored.
 */
#include "hap/sbc/sbc_rc.h"

extern "C" int SBC_NODE_SBCH_RC_FREEZE(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    static const sbc::RcHap hap{"SBC_NODE_SBCH_RC_FREEZE", sbc::RcBlock::NodeSbch, false};
    return sbc::rcFreezeRelease(info, hap, para);
}
