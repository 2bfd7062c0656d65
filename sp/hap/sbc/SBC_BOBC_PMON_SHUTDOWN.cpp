/*
 * Runs the shared setup entry as SetupHap::PmonShutdown; parameter words are not used.
 */
#include "hap/sbc/sbc_setup.h"

extern "C" int SBC_BOBC_PMON_SHUTDOWN(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    return sbc::setupEntry(info, sbc::SetupHap::PmonShutdown, "SBC_BOBC_PMON_SHUTDOWN", mode, data);
}
