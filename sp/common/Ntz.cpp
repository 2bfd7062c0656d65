#include "common/Ntz.h"

#include <array>

namespace {

constexpr uint64_t kDeBruijn = 0x03F566ED27179461ull; // de Bruijn sequence of order 6

constexpr std::array<int32_t, 64> makeTable()
{
    std::array<int32_t, 64> t {};
    for (int i = 0; i < 64; ++i) {
        t[(kDeBruijn << i) >> 58] = i;
    }
    return t;
}

// Filled at compile time, so a count before init_sp_util() is still right.
std::array<int32_t, 64> table = makeTable();

} // namespace

extern "C" {

void init_sp_util(void)
{
    table = makeTable();
}

int ntz_hash64(uint64_t x)
{
    if (x == 0) {
        return 64;
    }
    uint64_t lowest = x & (~x + 1);
    return table[(lowest * kDeBruijn) >> 58];
}

int ntz_hash32(uint32_t x)
{
    return ntz_hash64(static_cast<uint64_t>(x));
}

} // extern "C"
