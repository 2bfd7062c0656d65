/*
 * Calls the shared sbc::sbcram with RAM_BOBC as its target.
 */
#include "hap/sbc/sbc_ram.h"

extern "C" int SBC_BOBC_SBCRAM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::sbcram(info, sbc::RAM_BOBC, mode, para, data);
}
