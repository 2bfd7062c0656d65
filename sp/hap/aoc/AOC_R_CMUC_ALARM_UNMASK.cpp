// Unmasks the interrupt flags of the selected modules, except those that
// debug word 36 keeps masked. Page 3 stays selected.

#include "hap/aoc/aoc_frame.h"

namespace {

constexpr unsigned short kSettle = 41;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    f.ownUnits();
    f.fetchFlags();
    if (f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    AocUnits modules;
    f.target("AOC", modules, true);
    const uint32_t w = f.flag(36);
    uint8_t lower[5] = {}, upper[6] = {};
    if ((w & 0xFCE0C000u) != 0) {
        const uint8_t b3 = static_cast<uint8_t>(w >> 24), b2 = static_cast<uint8_t>(w >> 16),
                      b1 = static_cast<uint8_t>(w >> 8);
        lower[0] = static_cast<uint8_t>(((b3 & 0x80) ? 0xF0 : 0) | ((b2 & 0x80) ? 0x0F : 0));
        lower[1] = static_cast<uint8_t>(((b3 & 0x40) ? 0xF0 : 0) | ((b3 & 0x20) ? 0x0F : 0));
        lower[2] = static_cast<uint8_t>(((b3 & 0x10) ? 0xF0 : 0) | ((b2 & 0x40) ? 0x0F : 0));
        lower[3] = (b1 & 0x80) ? 0xF0 : 0;
        lower[4] = (b1 & 0x40) ? 0xF0 : 0;
        upper[0] = upper[1] = (b2 & 0x20) ? 0xFF : 0;
        upper[2] = upper[3] = (b3 & 0x08) ? 0xFF : 0;
        upper[4] = upper[5] = (b3 & 0x04) ? 0xFF : 0;
    }
    for (Component* m : modules) {
        if (!aoc::selected(para[0], m))
            continue;
        for (unsigned i = 0; i < 5; ++i)
            if (f.fatal(AOC_WRITE(info, m, 100 + i, 1, &lower[i], kSettle)))
                return -1;
        uint8_t page = 3;
        if (f.fatal(AOC_WRITE(info, m, AOC_REG_PAGE, 1, &page, AOC_PAGE_SETTLE_MS)))
            return -1;
        for (unsigned i = 0; i < 6; ++i)
            if (f.fatal(AOC_WRITE(info, m, 0xF2 + i, 1, &upper[i], kSettle)))
                return -1;
    }
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_ALARM_UNMASK)
{
    return aoc::guard(info, "AOC_R_CMUC_ALARM_UNMASK", body, mode, para, data);
}
