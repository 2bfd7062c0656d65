// Contents of the simulated FRU ROMs: the BIOU's 8 KiB ROM (on the service
// processor's bus 0) holds a board area and the BIOU's generation; each
// CMU's 64 KiB ROM holds a board
// area (identity strings) and the internal-use area that describes the CMU
// and its two CPUs (kind, revision and generations of each CPU and of its
// interconnect and I/O parts, cores, memory controllers, memory stacks,
// operating points). Multi-byte numbers are stored big-endian, as in the
// ROM parts. The LSI area (bytes 1040 on: the HBM repair records and page
// records of CPU 0, then of CPU 1, 26624 bytes each) is blank, as on a new
// board; `vchassis dev` pokes records into it.

#include "model/devices/Devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sp::sim::devices {

namespace {

// Places in the CMU ROM.
constexpr size_t kCmuRomSize = 65536;
constexpr size_t kCommonHeader = 63488;
constexpr size_t kBoardArea = 63496;
constexpr size_t kBoardAreaSize = 96;
constexpr size_t kInternalArea = 63592;
constexpr size_t kCpuEntries = kInternalArea + 82;
constexpr size_t kCpuEntrySize = 688;   // head 16, CPU part 656, I/O part 16
constexpr size_t kCpuPart = 16;
constexpr size_t kIocPart = 16 + 656;

void be16(std::vector<uint8_t>& img, size_t at, uint16_t v)
{
    img[at] = static_cast<uint8_t>(v >> 8);
    img[at + 1] = static_cast<uint8_t>(v);
}

void be32(std::vector<uint8_t>& img, size_t at, uint32_t v)
{
    be16(img, at, static_cast<uint16_t>(v >> 16));
    be16(img, at + 2, static_cast<uint16_t>(v));
}

void be64(std::vector<uint8_t>& img, size_t at, uint64_t v)
{
    be32(img, at, static_cast<uint32_t>(v >> 32));
    be32(img, at + 4, static_cast<uint32_t>(v));
}

// Sets the last byte of [at, at + n) so that the bytes add up to 0.
void zeroSum(std::vector<uint8_t>& img, size_t at, size_t n)
{
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < n; ++i)
        sum = static_cast<uint8_t>(sum + img[at + i]);
    img[at + n - 1] = static_cast<uint8_t>(-sum);
}

// A type/length byte (text, length in the low six bits) and the text,
// blank-padded to `width`.
size_t field(std::vector<uint8_t>& img, size_t at, const char* text, size_t width)
{
    img[at] = static_cast<uint8_t>(0xC0 | width);
    std::memset(&img[at + 1], ' ', width);
    std::memcpy(&img[at + 1], text, std::min(width, std::strlen(text)));
    return at + 1 + width;
}

void cpuEntry(std::vector<uint8_t>& img, int cmu, int k)
{
    const size_t e = kCpuEntries + kCpuEntrySize * static_cast<size_t>(k);
    // Head: mounted, the CPU kind and revision letters, the generations of
    // the CPU, its interconnect interface, router and I/O controller.
    img[e + 0] = 0;
    img[e + 1] = FRU_CPU_TYPE;
    be16(img, e + 2, FRU_CPU_REV);
    be16(img, e + 4, FRU_CPU_GENERATION);
    be16(img, e + 6, FRU_CPU_GENERATION);
    be16(img, e + 8, FRU_CPU_GENERATION);
    be16(img, e + 10, FRU_CPU_GENERATION);

    const size_t c = e + kCpuPart;
    char serial[16];
    std::snprintf(serial, sizeof serial, "CP%07d", 2400100 + 2 * cmu + k);
    std::memcpy(&img[c], serial, 9);
    be16(img, c + 12, 2000);   // base frequency, MHz
    be16(img, c + 14, 2200);   // boost frequency
    img[c + 16] = 48;          // cores
    img[c + 17] = 4;           // assist cores
    for (int g = 0; g < 4; ++g)
        be16(img, c + 18 + 2 * static_cast<size_t>(g), 0xfff8);   // 13 cores in every group
    be16(img, c + 32, 1024);   // TLB entries
    be16(img, c + 34, 1024);
    be16(img, c + 112, 64);    // first-level caches
    be16(img, c + 114, 256);
    img[c + 116] = 4;
    be16(img, c + 118, 64);
    be16(img, c + 120, 256);
    img[c + 122] = 4;
    be16(img, c + 208, 8192);  // second-level cache
    be16(img, c + 210, 256);
    be16(img, c + 212, 16);
    const uint32_t pll[10] = {0x81200000, 0x81200000, 0x81200000, 0x81200000, 0x80c80000,
                              0x80c80000, 0x80640000, 0x80640000, 0, 0};
    for (size_t i = 0; i < 10; ++i)
        be32(img, c + 288 + 4 * i, pll[i]);
    const uint16_t volt[8] = {1260, 1170, 1080, 990, 900, 810, 720, 630};
    const uint8_t freq[8] = {0x16, 0x14, 0x12, 0x10, 0x0e, 0x0c, 0x0a, 0x08};
    for (size_t i = 0; i < 8; ++i) {
        be16(img, c + 336 + 2 * i, volt[i]);
        img[c + 352 + i] = freq[i];
    }
    be16(img, c + 384, 900);   // SRAM test voltages
    be16(img, c + 386, 810);
    img[c + 496] = 0xf0;       // memory controllers 0 to 3
    for (size_t j = 0; j < 4; ++j) {
        const size_t m = c + 528 + 32 * j;
        img[m + 0] = 0;        // mounted
        img[m + 1] = 0x01;
        img[m + 2] = 0x03;
        img[m + 3] = 0x21;
        be16(img, m + 4, 0x2411);
        be64(img, m + 8, 0x00a1b2c300000000ull | static_cast<uint64_t>((2 * cmu + k) * 4 + j + 1));
        be16(img, m + 16, 2400);
    }
    img[e + kIocPart] = 0x80;  // the I/O controller is available
}

// The board area of a ROM: identity strings and the serial number.
void boardArea(std::vector<uint8_t>& img, size_t area, const char* product, const char* serial, const char* part)
{
    size_t at = area;
    img[at++] = 0x01;                                   // format
    img[at++] = static_cast<uint8_t>(kBoardAreaSize / 8);
    img[at++] = 0x00;                                   // language
    img[at++] = 0x40;                                   // manufacturing time, minutes
    img[at++] = 0x2c;
    img[at++] = 0xc1;
    at = field(img, at, "QZ COMPUTING", 15);
    at = field(img, at, product, 12);
    at = field(img, at, serial, 12);
    at = field(img, at, part, 40);
    img[at++] = 0xC0;                                   // FRU file id: none
    img[at++] = 0xC1;                                   // end of fields
    zeroSum(img, area, kBoardAreaSize);
}

// Common header: format 1, internal-use area and board area offsets in
// 8-byte units from the header.
void commonHeader(std::vector<uint8_t>& img, size_t header, size_t internal, size_t board)
{
    img[header + 0] = 0x01;
    img[header + 1] = static_cast<uint8_t>((internal - header) / 8);
    img[header + 3] = static_cast<uint8_t>((board - header) / 8);
    zeroSum(img, header, 8);
}

} // namespace

std::vector<uint8_t> biouFruImage()
{
    // An 8 KiB board ROM: header at 6144, board area at 6152, internal-use
    // area at 6248 with the board identifier and the BIOU's generation,
    // which chooses its generation data (watch times, error masks).
    constexpr size_t kHeader = 6144, kBoard = 6152, kInternal = 6248;
    std::vector<uint8_t> img(8192, 0);
    commonHeader(img, kHeader, kInternal, kBoard);
    boardArea(img, kBoard, "BIOU-A64", "BI2400000001", "CA07564-B001 01");
    img[kInternal] = 0x01;
    be16(img, kInternal + 18, 0x0020);
    be16(img, kInternal + 20, FRU_BIOU_GENERATION);
    return img;
}

std::vector<uint8_t> cmuFruImage(int cmu)
{
    std::vector<uint8_t> img(kCmuRomSize, 0);
    // Common header: format 1, internal-use area and board area offsets in
    // 8-byte units from the header.
    commonHeader(img, kCommonHeader, kInternalArea, kBoardArea);
    char serial[16];
    std::snprintf(serial, sizeof serial, "CM24%08d", 100 + cmu);
    boardArea(img, kBoardArea, "CMU-A64", serial, "CA07563-B001 01");

    // Internal-use area: board identifier and the CMU's generation, then
    // the two CPUs.
    img[kInternalArea] = 0x01;
    be16(img, kInternalArea + 18, 0x0010);
    be16(img, kInternalArea + 20, FRU_CMU_GENERATION);
    cpuEntry(img, cmu, 0);
    cpuEntry(img, cmu, 1);
    return img;
}

} // namespace sp::sim::devices
