/*
 * Translates between a module's byte registers and a 32-bit word with one bit per alarm condition,
 * and holds the shared steps for running register functions on one module. Reading goes from
 * page-2 bytes and the saved flag buffer through erasWord; masks go from bytes to conditions in
 * maskedConditions and back in maskBytes. These three conversions touch no hardware, while the
 * byte helpers do so through a Frame, whose fatal rule decides whether to go on. A page must be
 * selected before its bytes are accessed. The entry runners check the API object before a register
 * function can build a Frame.
 */
#include "hap/aoc/aoc_eras.h"

#include <stdio.h>

#include <exception>

namespace aoc {

namespace {

bool any(uint8_t v, uint8_t bits) { return (v & bits) != 0; }
// Unlike any(), this needs the full bit group, so a partly masked group doesn't count as masked.
bool all(uint8_t v, uint8_t bits) { return (v & bits) == bits; }

// Page-2 forced-mask bit of each condition: byte (0 = 212, 1 = 213,
// 2 = 214) and bit.
struct Forced {
    int condition;
    int byte;
    uint8_t bit;
};
// The bit positions match those erasWord tests in page-2 bytes 128-130, so the two lists must be
// changed together.
constexpr Forced kForced[] = {{31, 0, 0x80}, {28, 0, 0x40}, {29, 0, 0x20}, {30, 0, 0x10}, {27, 0, 0x08},
                              {26, 0, 0x04}, {23, 1, 0x80}, {22, 1, 0x40}, {21, 1, 0x20}, {24, 2, 0x80},
                              {25, 2, 0x40}};

} // namespace

// A condition is on if its page-2 bit is set or one of its lanes has a saved flag; conditions 24
// and 25 have only the page-2 bit. With p2 all zero and s[3] = 0x0F as the only flag, the word is
// 0x00800000 (bit 23).
uint32_t erasWord(const uint8_t p2[3], const uint8_t s[15])
{
    const uint8_t b128 = p2[0], b129 = p2[1], b130 = p2[2];
    uint32_t w = 0;
    auto set = [&](int bit, bool on) {
        if (on)
            w |= 1u << bit;
    };
    set(31, any(b128, 0x80) || any(s[3], 0xF0));
    set(28, any(b128, 0x40) || any(s[4], 0xF0));
    set(29, any(b128, 0x20) || any(s[4], 0x0F));
    set(30, any(b128, 0x10) || any(s[5], 0xF0));
    set(27, any(b128, 0x08) || s[11] || s[12]);
    set(26, any(b128, 0x04) || s[13] || s[14]);
    set(23, any(b129, 0x80) || any(s[3], 0x0F));
    set(22, any(b129, 0x40) || any(s[5], 0x0F));
    set(21, any(b129, 0x20) || s[9] || s[10]);
    set(24, any(b130, 0x80));
    set(25, any(b130, 0x40));
    return w;
}

// A condition counts as masked only when all its lanes are: low[0] = 0xF7 sets bit 31 but not bit
// 23, as 0x08 is missing from the lower half.
uint32_t maskedConditions(const uint8_t low[5], const uint8_t p3[6])
{
    uint32_t m = 0;
    auto set = [&](int bit, bool on) {
        if (on)
            m |= 1u << bit;
    };
    set(31, all(low[0], 0xF0));
    set(23, all(low[0], 0x0F));
    set(28, all(low[1], 0xF0));
    set(29, all(low[1], 0x0F));
    set(30, all(low[2], 0xF0));
    set(22, all(low[2], 0x0F));
    set(24, all(low[3], 0xC0));
    set(25, all(low[4], 0xC0));
    set(21, all(p3[0], 0xCC) || all(p3[1], 0xCC));
    set(27, all(p3[2], 0xCC) || all(p3[3], 0xCC));
    set(26, all(p3[4], 0xCC) || all(p3[5], 0xCC));
    return m;
}

// Writes at least the bits maskedConditions tests, so a mask written this way reads back as the
// same conditions: bit 24 gives low[3] = 0xF0, which contains the 0xC0 tested there.
MaskBytes maskBytes(uint32_t m)
{
    auto on = [&](int bit) { return (m >> bit) & 1u; };
    MaskBytes b{};
    b.low[0] = static_cast<uint8_t>((on(31) ? 0xF0 : 0) | (on(23) ? 0x0F : 0));
    b.low[1] = static_cast<uint8_t>((on(28) ? 0xF0 : 0) | (on(29) ? 0x0F : 0));
    b.low[2] = static_cast<uint8_t>((on(30) ? 0xF0 : 0) | (on(22) ? 0x0F : 0));
    b.low[3] = on(24) ? 0xF0 : 0;
    b.low[4] = on(25) ? 0xF0 : 0;
    b.page3[0] = b.page3[1] = on(21) ? 0xFF : 0;
    b.page3[2] = b.page3[3] = on(27) ? 0xFF : 0;
    b.page3[4] = b.page3[5] = on(26) ? 0xFF : 0;
    // Conditions can share a byte, so the bits are collected with OR: 28 and 29 together give
    // forced[0] = 0x60.
    for (const Forced& f : kForced)
        if (on(f.condition))
            b.forced[f.byte] |= f.bit;
    return b;
}

bool readByte(Frame& f, Component* m, uint8_t reg, uint8_t& value)
{
    return f.fatal(AOC_READ(f.info, m, reg, 1, &value));
}

bool writeByte(Frame& f, Component* m, uint8_t reg, uint8_t value)
{
    return f.fatal(AOC_WRITE(f.info, m, reg, 1, &value, AOC_REG_SETTLE_MS));
}

bool selectPage(Frame& f, Component* m, uint8_t page)
{
    return f.fatal(AOC_WRITE(f.info, m, AOC_REG_PAGE, 1, &page, AOC_PAGE_SETTLE_MS));
}

// The result has the opposite sense to the byte helpers: true is success here. The word is
// assigned only at the end, so a failure leaves the caller's value alone.
bool readEras(Frame& f, Component* m, uint32_t& word)
{
    uint8_t p2[3] = {};
    if (selectPage(f, m, 2))
        return false;
    for (int i = 0; i < 3; ++i)
        if (readByte(f, m, static_cast<uint8_t>(128 + i), p2[i]))
            return false;
    // Indexed by flag byte number as erasWord expects; entries 0 to 2 are not read and stay 0.
    uint8_t saved[15] = {};
    for (uint8_t b = 3; b <= 14; ++b)
        if (f.fatal(AOC_BUFFER_READ(f.info, m, b, &saved[b])))
            return false;
    word = erasWord(p2, saved);
    return true;
}

Component* registerModule(Frame& f, const unsigned int* para, int module)
{
    if (para[0] != AOC_SELECT_GROUP31)
        return nullptr;
    AocUnits modules;
    // A failed lookup and an empty one both end as null, so the caller can't tell them from a
    // module that is not installed.
    if (f.target("AOC", modules, true) <= 0)
        return nullptr;
    for (Component* m : modules)
        if (m->getNo() == module)
            return m;
    return nullptr;
}

// The API check comes first because the register functions take a usable one for granted. A
// standard exception is printed to stderr and becomes -1, and a positive result is folded to 0.
int runFor(HCEInfo* info, const char* name, RegisterFn fn, const char* mode, const unsigned int* para,
           unsigned int* data, int module)
{
    if (!info || !dynamic_cast<Api*>(info->getAPI()))
        return -1;
    try {
        return fn(info, mode, para, data, module) < 0 ? -1 : 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s: %s\n", name, e.what());
        return -1;
    }
}

int traceOnly(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    // The null test has to come before getAPI is called; a null mode is traced as an empty string.
    Api* api = info ? dynamic_cast<Api*>(info->getAPI()) : nullptr;
    if (!api)
        return -1;
    api->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 0, data, 0, mode ? mode : "");
    return 0;
}

} // namespace aoc
