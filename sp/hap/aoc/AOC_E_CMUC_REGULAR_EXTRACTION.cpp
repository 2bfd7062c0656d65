// Regular check of the selected modules: each module's dump (160 words at
// DATA[160n]), then its receive power per channel against the threshold of
// its generation data and against the level stored when the link first came
// up (page-2 bytes 0xCC-0xD3, a +-1 dB window widened by 270 each side).
// Low or drifting power is reported as HAP_HW_DIAG_MCE with kinds 2, 4, 6.

#include "dataload/AocHardInfo.h"
#include "hap/aoc/aoc_eras.h"

namespace {

constexpr uint32_t DBG_AOC_DIAG = 39;
constexpr uint32_t DBG_NO_THRESHOLD = 1u << 30;
constexpr uint32_t DBG_NO_INITCOMP = 1u << 29;

// Two bytes per channel, high byte first.
void levels(const uint8_t* bytes, uint32_t out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<uint32_t>(bytes[2 * c]) << 8 | bytes[2 * c + 1];
}

// Outside the window around the initial value. Unsigned on purpose: a
// level or an initial value below 270 (a never stored 0 among them) always
// counts as a deviation.
bool deviates(uint32_t r, uint32_t i)
{
    return 10000u * r - 2700000u > 12589u * i + 3399030u || 10000u * r + 2700000u < 7943u * i - 2144610u;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0, false);
    f.fetchFlags();
    f.ownUnits();
    if (f.checkModes(mode, {"READ"}) < 0)
        return -1;
    AocUnits modules;
    f.target("AOC", modules, true);
    const uint32_t w39 = f.flag(DBG_AOC_DIAG);
    HAP_ERR_T rec{};
    bool anyKind = false;
    int lastModule = -1;
    for (Component* m : modules) {
        const int n = m->getNo();
        if (n < 0 || n > 2 || !aoc::selected(para[0], m))
            continue;
        unsigned int* dump = data + 160 * n;
        dump[0] = 0;
        unsigned int p[8] = {1u << n, 0};
        if (f.fatal(f.exec(__LINE__, f.own, "AOC_R_CMUC_DUMP", "READ", p, dump)))
            return -1;
        current_aoc_hard_info_t hard{};
        f.api->hapi_get_currenthard_data(info, f.file, __LINE__, m, reinterpret_cast<unsigned char*>(&hard),
                                         sizeof hard);
        const uint32_t threshold = hard.gendata.rssi_threshold;
        uint8_t raw[8] = {};
        for (int b = 0; b < 8; ++b)
            AOC_READ(info, m, static_cast<uint32_t>(0x22 + b), 1, &raw[b]);
        uint32_t rx[4];
        levels(raw, rx);
        for (int c = 0; c < 4; ++c)
            f.print(__LINE__, "RSSI_ch%d=%d", c + 1, static_cast<int>(rx[c]));
        if (w39 & DBG_NO_THRESHOLD)
            f.print(__LINE__, "HAP_HW_DIAG_MCE skip mode ");
        bool low = false, drift = false;
        for (int c = 0; c < 4; ++c) {
            if (rx[c] >= threshold)
                continue;
            if (w39 & DBG_NO_THRESHOLD)
                f.print(__LINE__, "HAP_HW_DIAG_MCE (threshold error) is ignored ");
            else
                low = true;
        }
        if (aoc::selectPage(f, m, 2))
            return -1;
        uint8_t rawInit[8] = {};
        for (int b = 0; b < 8; ++b)
            if (aoc::readByte(f, m, static_cast<uint8_t>(0xCC + b), rawInit[b]))
                return -1;
        uint32_t init[4];
        levels(rawInit, init);
        for (int c = 0; c < 4; ++c)
            f.print(__LINE__, "RSSI_init_ch%d=%d", c + 1, static_cast<int>(init[c]));
        for (int c = 0; c < 4; ++c) {
            if (!deviates(rx[c], init[c]))
                continue;
            if (w39 & DBG_NO_INITCOMP)
                f.print(__LINE__, "HAP_HW_DIAG_MCE (initcomp error) is ignored ");
            else
                drift = true;
        }
        const uint32_t kind = (low ? 2u : 0u) | (drift ? 4u : 0u);
        if (!kind)
            continue;
        anyKind = true;
        lastModule = n;
        // Words of the record: kind 1+n, threshold 5+n, levels 9+8n.., initial
        // levels 13+8n..; the detail array holds words 1 to 31.
        auto put = [&](unsigned word, uint32_t v) {
            if (word >= 1 && word <= 31)
                rec.detail[word - 1] = v;
        };
        put(1 + n, kind);
        put(5 + n, threshold);
        for (int c = 0; c < 4; ++c) {
            put(9 + 8 * n + c, rx[c]);
            put(13 + 8 * n + c, init[c]);
        }
    }
    if (!anyKind)
        return f.finish();
    rec.code = HAP_HW_DIAG_MCE;
    AocUnits named;
    for (Component* m : modules)
        if (m->getNo() == lastModule)
            named.push_back(m);
    f.api->pushErrUnit(info, named);
    f.api->setHAPErr(info, f.file, __LINE__, &rec);
    f.noteCode(HAP_HW_DIAG_MCE);
    return -1;
}

} // namespace

AOC_ENTRY(AOC_E_CMUC_REGULAR_EXTRACTION)
{
    return aoc::guard(info, "AOC_E_CMUC_REGULAR_EXTRACTION", body, mode, para, data);
}
