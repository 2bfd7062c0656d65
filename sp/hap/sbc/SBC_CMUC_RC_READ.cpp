/*
 * Reads through the shared sbc::rcRead with RcReadBlock::Cmuc; mode is ignored.
 */
#include "hap/sbc/sbc_rcread.h"

extern "C" int SBC_CMUC_RC_READ(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    return sbc::rcRead(info, sbc::RcReadBlock::Cmuc, para, data);
}
