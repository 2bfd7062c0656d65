// The router's port error word, its conversions and the cause tables.

#include "hap/cpuicc/rnr_err.h"

namespace rnrerr {

namespace {

constexpr uint32_t bit(unsigned n) { return 1u << n; }

} // namespace

uint32_t registerToWord(uint32_t r)
{
    // 0x2D6 keeps h1, h2, h4, h6, h7 and h9 at their own positions; h0, h3, h5 and h8 are left out
    // because they appear only as d15 or d14. The steps below add the upper bits: r = 0x042 ends
    // as 0x11110042, the whole of group A.
    uint32_t w = r & 0x2D6;
    if (r & bit(9))
        w |= bit(31) | bit(13);
    if (r & bit(7))
        w |= bit(29);
    if (r & bit(6))
        w |= bit(28);
    if (r & bit(4))
        w |= bit(27) | bit(23) | bit(19);
    if (r & bit(2))
        w |= bit(25) | bit(21) | bit(17);
    if (r & bit(1))
        w |= bit(24) | bit(20) | bit(16);
    // Both register bits share one word bit, so the word no longer tells them apart: register
    // 0x001 gives d15, and wordToSet() turns d15 into 0x021.
    if (r & (bit(0) | bit(5)))
        w |= kD15;
    if (r & (bit(3) | bit(8)))
        w |= kD14;
    return w;
}

uint32_t wordToSet(uint32_t w)
{
    struct Rule {
        uint32_t words, reg;
    };
    // Each row holds the word bits that registerToWord() makes from one register bit, and any one
    // of them sets it. d14 and d15 occur twice because each stands for two register bits.
    static constexpr Rule kRules[] = {
        {kD15, bit(0)},       {0x01110002, bit(1)}, {0x02220004, bit(2)}, {kD14, bit(3)},
        {0x08880010, bit(4)}, {kD15, bit(5)},       {0x10000040, bit(6)}, {0x20000080, bit(7)},
        {kD14, bit(8)},       {0x80002200, bit(9)},
    };
    uint32_t r = 0;
    for (const Rule& x : kRules)
        if (w & x.words)
            r |= x.reg;
    return r;
}

namespace {

struct Pair {
    uint32_t words, regs;
};
// The register masks do not overlap and together cover all ten bits (0x3FF). wordToClear() and
// wordToMask() share this table and differ only in their test.
constexpr Pair kPairs[] = {
    {kGroupA, 0x042}, {kGroupB, 0x084}, {kGroupC, 0x210}, {kD14, 0x108}, {kD15, 0x021},
};

} // namespace

uint32_t wordToClear(uint32_t w)
{
    uint32_t r = 0;
    // One bit of a group is enough: w = 0x00000002 clears both h1 and h6 (0x042).
    for (const Pair& p : kPairs)
        if (w & p.words)
            r |= p.regs;
    return r;
}

uint32_t wordToMask(uint32_t w)
{
    uint32_t r = 0;
    // The full group is required: 0x01110002 lacks d28 and d6 and gives 0, while 0x11110042 gives
    // 0x042. For d14 and d15, single bits, this equals the test in wordToClear().
    for (const Pair& p : kPairs)
        if ((w & p.words) == p.words)
            r |= p.regs;
    return r;
}

uint32_t portResetWord(int n, uint32_t w)
{
    // The port's select bit is set even when w is 0. n must be 0-9, since bit 27 selects the
    // router in routerResetWord(). Port 3 with only d14 gives 0x00080004.
    uint32_t v = bit(16 + static_cast<unsigned>(n));
    // This mask is groups A, B and C together and the next one is B and C, so a group C bit sets
    // bits 0, 1 and 3. d15 alone sets none of the low bits.
    if (w & 0xBBBB22D6)
        v |= bit(0);
    if (w & 0xAAAA2294)
        v |= bit(1);
    if (w & kD14)
        v |= bit(2);
    if (w & kGroupC)
        v |= bit(3);
    return v;
}

uint32_t routerResetWord(uint32_t w)
{
    // Bit 27 is always set. The masks overlap, so one error can set several reset bits: w = bit 13
    // gives 0x08001E00, while bit 30 alone gives 0x08000800.
    uint32_t v = bit(27);
    if (w & 0xBFF80000)
        v |= bit(13);
    if (w & 0xBFF82000)
        v |= bit(12);
    if (w & 0xFFF82100)
        v |= bit(11);
    if (w & 0xBFF82008)
        v |= bit(10);
    if (w & 0xBFF82002)
        v |= bit(9);
    return v;
}

uint32_t erpasReset(uint32_t p)
{
    // Each port bit is written twice, at n and at n + 10, and the router moves to bit 31:
    // selection 0x401 becomes 0x80000401.
    return (p & 0x3FF) | ((p & 0x3FF) << 10) | ((p & kRouterBit) ? bit(31) : 0);
}

uint32_t erpasToData(uint32_t r)
{
    // Either copy of a port bit is enough. Register bit 10 belongs to port 0, not to the router,
    // so 0x400 reads back as 0x001.
    return (r & 0x3FF) | ((r >> 10) & 0x3FF) | ((r & bit(31)) ? kRouterBit : 0);
}

unsigned selectedCount(uint32_t para)
{
    return static_cast<unsigned>(__builtin_popcount(para & kSelection));
}

void conditionWords(const unsigned int* para, uint32_t out[kPorts + 1])
{
    struct Rule {
        uint32_t kinds, bits;
    };
    static constexpr Rule kPort[] = {
        {bit(31) | bit(13) | bit(9), 0x3FF},           {bit(27) | bit(23) | bit(19) | bit(4), 0x3FF},
        {bit(29) | bit(7), 0xC6},                      {bit(25) | bit(21) | bit(17) | bit(2), 0xC6},
        {bit(28) | bit(6), 0x42},                      {bit(24) | bit(20) | bit(16) | bit(1), 0x42},
        {kD15, 0x21},                                  {kD14, 0x1CE},
    };
    static constexpr Rule kRouter[] = {
        {bit(31) | 0x3FF80000u, 0xFFF8210A}, {bit(30), 0x40000100}, {bit(13), 0x4000210A},
        {bit(8), 0x40000100},                {bit(3), 0x8},        {bit(1), 0x2},
    };
    const uint32_t rk = para[11];
    // These router kinds put 0x3FF into all ten port words, even for a port whose own kinds are 0.
    const uint32_t allPorts = (rk & (bit(31) | 0x3FF80000u)) ? 0x3FF : 0;
    for (int n = 0; n < kPorts; ++n) {
        uint32_t w = allPorts;
        // Matching rules accumulate, so their order does not matter.
        for (const Rule& r : kPort)
            if (para[1 + n] & r.kinds)
                w |= r.bits;
        out[n] = w;
    }
    uint32_t w = 0;
    for (const Rule& r : kRouter)
        if (rk & r.kinds)
            w |= r.bits;
    out[kPorts] = w;
}

bool releasesCrossbar(uint32_t routerKinds)
{
    // Bits 31 and 30 are absent: alone they give a nonzero router condition word but do not
    // release the crossbar history.
    return (routerKinds & (0x3FF80000u | bit(13) | bit(8) | bit(3) | bit(1))) != 0;
}

const uint64_t kCauseMask[kCaptures][4] = {
    {0x091080000000330Cull, 0x0000000000000CF3ull, 0xC000000000000000ull, 0},
    {0xFFB8000000000003ull, 0x000000014FCECF00ull, 0x0007FF0000000000ull, 0x0000000E80000000ull},
    {0x0000000000330C00ull, 0x0000000000CCF300ull, 0x000000000000001Full, 0},
    {0xB5C460F80F030040ull, 0x000001000040EC80ull, 0x00000E03F0801001ull, 0},
    {0x00000000000C330Cull, 0x000000000003CCF3ull, 0x0000000001F00000ull, 0},
    {0x8000000000000000ull, 0x0E070400433CECF8ull, 0x00003BFF8C800000ull, 0},
};
// The values equal the lower register bit of groups C, B and A, which lets classify() test causes
// and register with the same mask.
const uint32_t kCauseGroupBit[kCaptures] = {0x10, 0x10, 0x4, 0x4, 0x2, 0x2};

void Causes::add(int k, uint64_t value)
{
    if (k < 0 || k >= kCaptures)
        return;
    // One value can mark several columns, and marks from successive registers add up.
    for (int c = 0; c < 4; ++c)
        if (value & kCauseMask[k][c])
            set[static_cast<size_t>(c)] |= kCauseGroupBit[k];
}

uint32_t classify(uint32_t r, uint32_t m, const Causes& c, bool optical, uint32_t& unexpected)
{
    uint32_t w = ((r & bit(0)) ? kD15 : 0) | ((r & bit(3)) ? kD14 : 0);
    unexpected = 0;
    const uint32_t t = c.set[T], rl = c.set[R], u = c.set[U], o = c.set[O];
    // Shifts 0, 1 and 3 give groups A, B and C; shift 2 would be h3/h8, which has d14 instead.
    for (unsigned g : {0u, 1u, 3u}) {
        const uint32_t f = 2u << g, pair = 0x42u << g;
        // With an empty register, a module error is charged to group A alone.
        const bool active = (r & pair) || (g == 0 && (r & 0x3FF) == 0 && (m & kModuleBits));
        if (!active)
            continue;
        // The first match wins, so an active group yields one word bit or one `unexpected` bit.
        // Module classes A and B outrank a router cause, which outranks C and D. For r = 0x004, m
        // = 0 and a router cause 0x4, the result is d2.
        if (m & kModuleA)
            w |= bit(20 + g);
        else if (m & kModuleB)
            w |= bit(24 + g);
        else if ((t & f) && (r & f))
            w |= bit(1 + g);
        else if (m & kModuleC)
            w |= bit(28 + g);
        else if (m & kModuleD)
            w |= bit(16 + g);
        else if ((o & f) && (r & f))
            w |= optical ? bit(6 + g) : bit(13);
        else if ((r & pair) && ((rl | u) & f))
            w |= optical ? bit(6 + g) : bit(1 + g);
        else
            unexpected |= bit(g);
    }
    return w;
}

void Unexpected::add(HAP_ERR_T& e, const std::array<uint32_t, 8>& words)
{
    constexpr unsigned kDetail = 31;
    const unsigned first = 8 * entries;
    // Dropped entries are counted too. The fourth starts at word 24 and loses its last word; a
    // fifth would start at 32 and stores nothing.
    ++entries;
    for (unsigned j = 0; j < 8; ++j)
        if (first + j < kDetail)
            e.detail[first + j] = words[j];
}

} // namespace rnrerr
