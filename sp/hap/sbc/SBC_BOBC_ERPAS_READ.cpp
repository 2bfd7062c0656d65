/*
 * Hands the call to sbc::regset, identified by its HAP name.
 */
#include "hap/sbc/sbc_frame.h"

extern "C" int SBC_BOBC_ERPAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::regset(info, "SBC_BOBC_ERPAS_READ", mode, para, data);
}
