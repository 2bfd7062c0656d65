/*
 * Runs the shared setup entry as SetupHap::Pmon, without parameter words.
 */
#include "hap/sbc/sbc_setup.h"

extern "C" int SBC_BOBC_PMON(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    return sbc::setupEntry(info, sbc::SetupHap::Pmon, "SBC_BOBC_PMON", mode, data);
}
