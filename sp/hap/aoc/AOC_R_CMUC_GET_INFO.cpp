// The inventory block of each selected module (17 words at DATA[17n]):
// serial number, vendor, part number, OUI, revision, rate select, date code.

#include "hap/aoc/aoc_ident.h"
#include "hap/aoc/aoc_frame.h"

namespace {

constexpr unsigned kWords = 17;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    f.ownUnits();
    if (f.checkModes(mode, {"READ"}) < 0)
        return -1;
    AocUnits modules;
    f.target("AOC", modules, true);
    // The module number picks both the PARA[0] bit and the output block, so a number outside 0 to
    // AOC_MODULES - 1 is skipped before it can index DATA.
    for (Component* m : modules) {
        const int n = m->getNo();
        if (n < 0 || n >= static_cast<int>(AOC_MODULES) || !aoc::selected(para[0], m))
            continue;
        // Page 0 has to be selected before the reads below, which rely on it staying selected.
        uint8_t page = 0;
        if (f.fatal(AOC_WRITE(info, m, AOC_REG_PAGE, 1, &page, AOC_PAGE_SETTLE_MS)))
            return -1;
        // Registers in the order they are read.
        struct Field {
            uint32_t first;
            unsigned count;
        };
        // The buffer is indexed by register address, so bytes land at their own offset; the
        // highest one read is 0xD4 + 7 = 0xDB.
        static const Field kFields[] = {{0xC4, 16}, {0x94, 16}, {0xA8, 16}, {0xA5, 3},
                                        {0xB8, 2},  {0x57, 2},  {0xD4, 8}};
        uint8_t b[256] = {};
        for (const Field& fld : kFields)
            for (unsigned i = 0; i < fld.count; ++i)
                if (f.fatal(AOC_READ(info, m, fld.first + i, 1, &b[fld.first + i])))
                    return -1;
        // Blocks are placed by module number, not by loop position: module 2 starts at data[34]
        // even when it is the only one selected.
        unsigned int* w = data + kWords * static_cast<unsigned>(n);
        for (unsigned i = 0; i < 4; ++i) {
            w[i] = aoc::packed(b + 0xC4 + 4 * i);
            w[4 + i] = aoc::packed(b + 0x94 + 4 * i);
            w[8 + i] = aoc::packed(b + 0xA8 + 4 * i);
        }
        // The first register is the most significant: bytes 0x12, 0x34, 0x56 give 0x00123456.
        w[12] = static_cast<uint32_t>(b[0xA5]) << 16 | static_cast<uint32_t>(b[0xA6]) << 8 | b[0xA7];
        w[13] = static_cast<uint32_t>(b[0xB8]) << 8 | b[0xB9];
        w[14] = static_cast<uint32_t>(b[0x57]) << 8 | b[0x58];
        w[15] = aoc::packed(b + 0xD4);
        w[16] = aoc::packed(b + 0xD8);
    }
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_GET_INFO)
{
    return aoc::guard(info, "AOC_R_CMUC_GET_INFO", body, mode, para, data);
}
