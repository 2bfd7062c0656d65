// Stand-by switches of the CMUs and GIOUs: service processor GPIO lines.

#include "hap/bob/bob_frame.h"

using namespace bob;

const uint32_t gpionum_tbl_stbysw[2] = {8, 2};
const bob_gpiopt8_t gpiopt_tbl_stbysw[2][8] = {
    {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}},
    {{1, 2}, {1, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
};

namespace {

int switches(HCEInfo* info, const unsigned int* mask, unsigned int* value, bool read)
{
    std::vector<Component*> bmc;
    const int n = target(info, BOB_AT, "BMC", bmc);
    if (n < 0)
        return -1;
    print(info, BOB_AT, "BMC max_unit=%d", n);
    for (int g = 0; g < 2; ++g) {
        if (read)
            value[g] = 0;
        for (uint32_t sw = 0; sw < gpionum_tbl_stbysw[g]; ++sw) {
            if (!(mask[g] >> sw & 1))
                continue;
            const bob_gpiopt8_t& pt = gpiopt_tbl_stbysw[g][sw];
            uint8_t byte = read ? 0 : static_cast<uint8_t>(value[g] >> sw & 1);
            gpioOut(info, BOB_AT, bmc, pt.port, pt.bit, byte, read);
            if (autoRtn(info))
                return -1;
            if (read)
                value[g] |= static_cast<unsigned int>(byte & 1) << sw;
        }
    }
    return 0;
}

} // namespace

int bob_bmcgpio_bobc_stbysw_read(HCEInfo* info, const unsigned int* mask, unsigned int* value)
{
    return switches(info, mask, value, true);
}

int bob_bmcgpio_bobc_stbysw_write(HCEInfo* info, const unsigned int* mask, unsigned int* value)
{
    return switches(info, mask, value, false);
}

int bob_bmcgpio_stbyon(HCEInfo* info)
{
    uint16_t p = 0;
    if (bob_stbyon_cmugiou_prsnt(info, &p) < 0)
        return -1;
    if (autoRtn(info))
        return -1;
    const unsigned int mask[2] = {p & 0xFFu, (p >> 8) & 3u};
    unsigned int value[2] = {0xFF, 3};
    return bob_bmcgpio_bobc_stbysw_write(info, mask, value);
}

int bob_bmcgpio_stbyoff(HCEInfo* info)
{
    const unsigned int mask[2] = {0xFF, 3};
    unsigned int value[2] = {0, 0};
    return bob_bmcgpio_bobc_stbysw_write(info, mask, value);
}
