/*
 * Drives the modules' side-band output register over I2C and holds the table of each module's bits
 * in it. gpioUpdate finds the expander, takes the old value from gpioRead, merges the caller's
 * bits and passes the result to gpioWrite. The transfers share the caller's Frame, whose
 * automatic-return test ends the chain with -1.
 */
#include "hap/aoc/aoc_lines.h"

namespace aoc {

// Indexed by module number, though the nibbles do not ascend: module 0 has bits 8-11, module 1
// bits 12-15, module 2 bits 0-3.
const LineBits kLineBits[AOC_MODULES] = {
    {0x0100, 0x0200, 0x0400, 0x0800},
    {0x1000, 0x2000, 0x4000, 0x8000},
    {0x0001, 0x0002, 0x0004, 0x0008},
};

int gpioRead(Frame& f, Component* gpio, uint16_t& value, bool block)
{
    unsigned short v = 0;
    if (block) {
        f.api->hapi_i2c_block_start(f.info, f.file, __LINE__);
        if (f.failed())
            return -1;
    }
    f.api->hapi_i2c_read16(f.info, f.file, __LINE__, gpio, 0, AOC_GPIO_OUTPUT, 1, &v, 2, 0);
    if (f.failed())
        return -1;
    if (block) {
        f.api->hapi_i2c_block_end(f.info, f.file, __LINE__);
        if (f.failed())
            return -1;
    }
    value = v;
    return 0;
}

int gpioWrite(Frame& f, Component* gpio, uint16_t value)
{
    unsigned short v = value;
    f.api->hapi_i2c_block_start(f.info, f.file, __LINE__);
    if (f.failed())
        return -1;
    f.api->hapi_i2c_write16(f.info, f.file, __LINE__, gpio, 0, AOC_GPIO_OUTPUT, 1, &v, 2, 0);
    if (f.failed())
        return -1;
    f.api->hapi_i2c_block_end(f.info, f.file, __LINE__);
    return f.failed() ? -1 : 0;
}

int gpioUpdate(Frame& f, uint16_t keep, uint16_t set, unsigned int* same)
{
    AocUnits gpios;
    if (f.target("GPIO", gpios) < 0)
        return -1;
    // Only the first four units are looked at, and never past a shorter list.
    for (size_t i = 0; i < gpios.size() && i < AOC_GPIO_SEARCH; ++i) {
        if (gpios[i]->getNo() != AOC_GPIO_LINES)
            continue;
        uint16_t old = 0;
        if (gpioRead(f, gpios[i], old, true) < 0)
            return -1;
        // `set` wins over `keep`: old 0x0302 with keep 0xFFFF and set 0x0400 gives 0x0702.
        const uint16_t now = static_cast<uint16_t>((old & keep) | set);
        if (same)
            *same = now == old ? 1 : 0;
        if (gpioWrite(f, gpios[i], now) < 0)
            return -1;
    }
    return 0;
}

} // namespace aoc
