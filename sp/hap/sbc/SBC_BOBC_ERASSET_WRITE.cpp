/*
 * Passes its name and all arguments to the shared sbc::regset.
 */
#include "hap/sbc/sbc_frame.h"

extern "C" int SBC_BOBC_ERASSET_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::regset(info, "SBC_BOBC_ERASSET_WRITE", mode, para, data);
}
