/*
 * Runs the shared setup entry as SetupHap::Diag, ignoring the parameter words.
 */
#include "hap/sbc/sbc_setup.h"

extern "C" int SBC_BOBC_DIAG(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    return sbc::setupEntry(info, sbc::SetupHap::Diag, "SBC_BOBC_DIAG", mode, data);
}
