/*
 * Reads through the shared sbc::rcRead with RcReadBlock::Node; mode is ignored.
 */
#include "hap/sbc/sbc_rcread.h"

extern "C" int SBC_NODE_CTL_RC_READ(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    return sbc::rcRead(info, sbc::RcReadBlock::Node, para, data);
}
