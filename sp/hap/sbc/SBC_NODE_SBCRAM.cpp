/*
 * C entry that runs the shared RAM routine with the node controller's descriptor.
 */
#include "hap/sbc/sbc_ram.h"

extern "C" int SBC_NODE_SBCRAM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::sbcram(info, sbc::RAM_NODE, mode, para, data);
}
