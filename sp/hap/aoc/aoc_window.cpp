// The one-byte window on a module's registers (AOC_R_CMUC_READ and
// AOC_R_CMUC_WRITE): the first selected installed module, one transfer with
// the plug-in's retries.

#include "hap/aoc/aoc_window.h"

namespace aoc {

int window(HCEInfo* info, const char* file, bool write, const char* mode, const unsigned int* para, unsigned int* data)
{
    // No argument trace for the window.
    Frame f(info, file, nullptr, nullptr, nullptr, 0, false);
    f.ownUnits();
    if (f.api->checkMode(info, mode, write ? "WRITE" : "READ") == 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0, 0, 0, AOC_BAD_MODE + (para[1] << 16)}, &f.own);
    // The window moves one byte: a longer transfer would run past it.
    if (para[2] != 1)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_VALUE}, &f.own);
    AocUnits modules;
    f.target("AOC", modules, true);
    Component* m = nullptr;
    for (Component* u : modules)
        if (selected(para[0], u)) {
            m = u;
            break;
        }
    if (!m)
        return 0;
    uint8_t byte = write ? static_cast<uint8_t>(data[0]) : 0;
    const unsigned int offset = para[1] << 24;
    auto once = [&] {
        return write ? f.api->hapi_i2c_write(info, file, __LINE__, m, 0, offset, 1, &byte, 1, 0)
                     : f.api->hapi_i2c_read(info, file, __LINE__, m, 0, offset, 1, &byte, 1, 0);
    };
    if (once() == 0) {
        if (write)
            f.api->hapi_wait(info, file, __LINE__, 41);
        else
            data[0] = byte;
        return 0;
    }
    retry(info, f.api, file, m, 8, para[1], 1, &byte, 0, false, once);
    return -1;
}

} // namespace aoc
