/*
 * Runs the shared setup entry as SetupHap::NodeHistoryRelease; the parameter words are ignored.
 */
#include "hap/sbc/sbc_setup.h"

extern "C" int SBC_NODE_I2C_HISTORY_RELEASE(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    return sbc::setupEntry(info, sbc::SetupHap::NodeHistoryRelease, "SBC_NODE_I2C_HISTORY_RELEASE", mode, data);
}
