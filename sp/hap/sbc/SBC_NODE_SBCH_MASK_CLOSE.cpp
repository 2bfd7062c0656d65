/*
 * Calls the shared sbc::maskEntry as MaskEntry::NodeSbchClose, with all arguments passed on.
 */
#include "hap/sbc/sbc_mask.h"

extern "C" int SBC_NODE_SBCH_MASK_CLOSE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::maskEntry(info, "SBC_NODE_SBCH_MASK_CLOSE", sbc::MaskEntry::NodeSbchClose, mode, para, data);
}
