/*
 * Passes its name and all arguments on to the shared sbc::regset.
 */
#include "hap/sbc/sbc_frame.h"

extern "C" int SBC_NODE_SBCH_ERASM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::regset(info, "SBC_NODE_SBCH_ERASM_WRITE", mode, para, data);
}
