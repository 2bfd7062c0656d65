// The 160-word dump of one module: the lower page with this side's share
// of the latched flags (the other side's bits kept for it), then upper
// pages 0 to 3. Page 3 stays selected.

#include "hap/aoc/aoc_frame.h"

namespace {


// Words of one I2C block of 4-byte reads from `first` on.
int readWords(aoc::Frame& f, Component* m, uint32_t first, unsigned count, unsigned int* out)
{
    f.api->hapi_i2c_block_start(f.info, f.file, __LINE__);
    for (unsigned i = 0; i < count; ++i)
        f.api->hapi_i2c_read32(f.info, f.file, __LINE__, m, 0, (first + 4 * i) << 24, 1, &out[i], 4, 0);
    f.api->hapi_i2c_block_end(f.info, f.file, __LINE__);
    return f.info->getAPIRtnValue() < 0 ? -1 : 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    f.ownUnits();
    if (f.checkModes(mode, {"READ"}) < 0)
        return -1;
    AocUnits modules;
    f.target("AOC", modules, true);
    if (para[1] >= 3)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_VALUE}, &f.own);
    const unsigned sel = para[0] & 0x7;
    if (sel & (sel - 1))
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_MODULE}, &f.own);
    Component* m = nullptr;
    for (Component* u : modules)
        if (aoc::selected(sel, u))
            m = u;
    if (!m)
        return 0;
    uint8_t flags[16] = {};
    if (f.fatal(AOC_ALARM_MASK_EX_READ(info, m, 0xFFFF, flags, static_cast<uint8_t>(para[1]))))
        return -1;
    uint8_t single[16] = {};
    f.api->hapi_i2c_block_start(info, f.file, __LINE__);
    for (unsigned b : {0u, 1u, 2u, 8u, 15u})
        f.api->hapi_i2c_read(info, f.file, __LINE__, m, 0, b << 24, 1, &single[b], 1, 0);
    f.api->hapi_i2c_block_end(info, f.file, __LINE__);
    if (info->getAPIRtnValue() < 0)
        return f.failUnit(__LINE__, HAP_HW_ACCESS_UE, {0, 1, 0, AOC_RETRIES}, m);
    if (readWords(f, m, 16, 28, data + 4) < 0)
        return f.failUnit(__LINE__, HAP_HW_ACCESS_UE, {16, 4, 0, AOC_RETRIES}, m);
    for (uint8_t p = 0; p < 4; ++p) {
        uint8_t page = p;
        if (f.fatal(AOC_WRITE(info, m, AOC_REG_PAGE, 1, &page, AOC_PAGE_SETTLE_MS)))
            return -1;
        if (readWords(f, m, 128, 32, data + 32 + 32 * p) < 0)
            return f.failUnit(__LINE__, HAP_HW_ACCESS_UE, {128, 4, p, AOC_RETRIES}, m);
    }
    uint8_t low[16];
    for (unsigned b = 0; b < 16; ++b)
        low[b] = (b >= 3 && b <= 14 && b != 8) ? flags[b] : single[b];
    for (unsigned w = 0; w < 4; ++w)
        data[w] = static_cast<unsigned int>(low[4 * w]) << 24 | static_cast<unsigned int>(low[4 * w + 1]) << 16 | static_cast<unsigned int>(low[4 * w + 2]) << 8 | low[4 * w + 3];
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_DUMP)
{
    return aoc::guard(info, "AOC_R_CMUC_DUMP", body, mode, para, data);
}
