/*
 * Calls the shared sbc::maskEntry as MaskEntry::NodeSbchOpen, with all arguments passed on.
 */
#include "hap/sbc/sbc_mask.h"

extern "C" int SBC_NODE_SBCH_MASK_OPEN(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::maskEntry(info, "SBC_NODE_SBCH_MASK_OPEN", sbc::MaskEntry::NodeSbchOpen, mode, para, data);
}
