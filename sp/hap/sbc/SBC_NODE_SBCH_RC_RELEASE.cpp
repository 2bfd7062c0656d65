/*
 * C entry that passes a fixed NodeSbch descriptor to sbc::rcFreezeRelease; mode and data are
 * ignored.
 */
#include "hap/sbc/sbc_rc.h"

extern "C" int SBC_NODE_SBCH_RC_RELEASE(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    static const sbc::RcHap hap{"SBC_NODE_SBCH_RC_RELEASE", sbc::RcBlock::NodeSbch, true};
    return sbc::rcFreezeRelease(info, hap, para);
}
