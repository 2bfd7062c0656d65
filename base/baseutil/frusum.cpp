// Checksums of FRU ROM images: the common header and the board (or product)
// area each add up to 0.

#include "baseutil/frusum.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Layout {
    int kind;
    size_t header;
    size_t area;
    size_t areaSize;
};

constexpr size_t kHeaderSize = 8;
constexpr Layout kLayouts[] = {
    {FRUSUM_KIND_BOARD, 6144, 6152, 96},
    {FRUSUM_KIND_CMU, 63488, 63496, 96},
    {FRUSUM_KIND_PSU, 0, 16, 88},
};

bool sumsToZero(const uint8_t* p, size_t n)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    return sum == 0;
}

} // namespace

extern "C" int zqlib_frusum_check(int /*type*/, int kind, const void* image)
{
    if (!image)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (const Layout& l : kLayouts) {
        if (l.kind != kind)
            continue;
        if (!sumsToZero(bytes + l.header, kHeaderSize))
            return 1;
        if (!sumsToZero(bytes + l.area, l.areaSize))
            return 2;
        return 0;
    }
    return -1;
}
