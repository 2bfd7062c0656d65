// FRU ROM image checksums: the common header and the board (or product)
// area of each image kind add up to 0.

#include "baseutil/frusum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Kind {
    int kind;
    size_t size;
    size_t header;
    size_t area;
    size_t areaSize;
};

const Kind kKinds[] = {
    {FRUSUM_KIND_BOARD, 8192, 6144, 6152, 96},
    {FRUSUM_KIND_CMU, 65536, 63488, 63496, 96},
    {FRUSUM_KIND_PSU, 256, 0, 16, 88},
};

void sumTo0(std::vector<uint8_t>& img, size_t at, size_t n)
{
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < n; ++i)
        sum = static_cast<uint8_t>(sum + img[at + i]);
    img[at + n - 1] = static_cast<uint8_t>(-sum);
}

// An image with both areas filled with varied bytes and right checksums;
// the bytes outside them are 0xA5 (never summed).
std::vector<uint8_t> image(const Kind& k)
{
    std::vector<uint8_t> img(k.size, 0xA5);
    for (size_t i = 0; i < 8; ++i)
        img[k.header + i] = static_cast<uint8_t>(i * 37 + 1);
    for (size_t i = 0; i < k.areaSize; ++i)
        img[k.area + i] = static_cast<uint8_t>(i * 13 + 7);
    sumTo0(img, k.header, 8);
    sumTo0(img, k.area, k.areaSize);
    return img;
}

TEST(Frusum, EachKindChecksItsHeaderAndItsArea)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.kind);
        std::vector<uint8_t> img = image(k);
        EXPECT_EQ(zqlib_frusum_check(0, k.kind, img.data()), 0);
        // Bytes outside the two areas do not count.
        img[k.area + k.areaSize] ^= 0xFF;
        EXPECT_EQ(zqlib_frusum_check(0, k.kind, img.data()), 0);

        std::vector<uint8_t> badHeader = image(k);
        badHeader[k.header + 2] ^= 0x01;
        EXPECT_EQ(zqlib_frusum_check(0, k.kind, badHeader.data()), 1);

        std::vector<uint8_t> badArea = image(k);
        badArea[k.area + k.areaSize - 1] ^= 0x80;   // the checksum byte itself
        EXPECT_EQ(zqlib_frusum_check(0, k.kind, badArea.data()), 2);
    }
}

TEST(Frusum, UnknownKindAndNoImageAreRefused)
{
    const std::vector<uint8_t> img(65536, 0);
    for (int kind : {0, 12, 14, 16, 27, 29, -1})
        EXPECT_EQ(zqlib_frusum_check(0, kind, img.data()), -1) << kind;
    EXPECT_EQ(zqlib_frusum_check(0, FRUSUM_KIND_CMU, nullptr), -1);
}

} // namespace
