/*
 * Runs the shared setup entry as SetupHap::PcmuInit; parameter words are ignored.
 */
#include "hap/sbc/sbc_setup.h"

extern "C" int SBC_BOBC_PCMU_INIT(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    return sbc::setupEntry(info, sbc::SetupHap::PcmuInit, "SBC_BOBC_PCMU_INIT", mode, data);
}
