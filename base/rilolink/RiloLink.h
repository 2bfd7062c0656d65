#pragma once
// The base software's interconnect configuration entry: initialises the
// routers' link configuration. On this chassis the routers keep their
// configuration in their hardware records, so the entry only records the
// request.

#include <stdint.h>

extern "C" {
// 0 done.
int execRiloLinkInitialize(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
}
