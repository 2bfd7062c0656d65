// FRU board and product areas from arbitrary bytes: never crashes, and the
// identity strings always end inside their fields, hold no blank, and the
// product strings only printable characters.
#include "platform/init/FruArea.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(const char* s, size_t cap, bool printable)
{
    const void* end = std::memchr(s, '\0', cap);
    if (!end)
        std::abort();
    for (const char* p = s; p != end; ++p)
        if (*p == ' ' || (printable && (*p < 0x21 || *p > 0x7e)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sp::platinit;
    board_area_t board{};
    std::memcpy(&board, data, size < sizeof board ? size : sizeof board);
    board_str_info_t s;
    std::memset(&s, 0x41, sizeof s);
    get_board_info(&s, &board);
    check(s.PN, sizeof s.PN, false);
    check(s.SN, sizeof s.SN, false);
    check(s.RV, sizeof s.RV, false);

    psu_product_area_t product{};
    std::memcpy(&product, data, size < sizeof product ? size : sizeof product);
    std::memset(&s, 0x41, sizeof s);
    get_psu_info(&s, &product);
    check(s.PN, sizeof s.PN, true);
    check(s.SN, sizeof s.SN, true);
    check(s.RV, sizeof s.RV, true);

    char cut[65];
    const int len = size > 0 ? data[0] % 64 : 0;
    space_cut(cut, size > 1 ? reinterpret_cast<const char*>(data + 1) : "", size > 1 ? std::min<int>(len, static_cast<int>(size - 1)) : 0);
    check(cut, sizeof cut, false);
    return 0;
}
