/*
 * Writes its four arguments to one info-level trace and returns 0 whatever they are.
 */
#include "rilolink/RiloLink.h"

#include "sptrace/sptrace.h"

extern "C" int execRiloLinkInitialize(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    sp_trace2(SP_TRACE_LEVEL_INFO, 45, 30, 0x5310000, "execRiloLinkInitialize(%u, %u, %u, %u)", a, b, c, d);
    return 0;
}
