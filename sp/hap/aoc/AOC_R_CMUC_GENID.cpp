// Brings the selected modules out of reset, waits for their initialisation
// and identifies them: DATA[n] = the generation id of module n.

#include "hap/aoc/aoc_ident.h"
#include "hap/aoc/aoc_port.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    f.ownUnits();
    f.fetchFlags();
    if (f.checkModes(mode, {"READ"}) < 0)
        return -1;
    AocUnits modules;
    f.target("AOC", modules, true);
    aoc::Port p{f, f.own, true};
    auto chosen = [&](Component* m) {
        return m->getNo() >= 0 && m->getNo() < static_cast<int>(AOC_MODULES) && aoc::selected(para[0], m);
    };
    bool wasReleased[AOC_MODULES] = {};
    for (Component* m : modules) {
        if (!chosen(m))
            continue;
        const unsigned n = static_cast<unsigned>(m->getNo());
        p.run("AOC_R_CMUC_LED_SBC_WRITE", "WRITE", {n, 2});
        f.print(__LINE__, "led_on, aocno = %d", n);
        unsigned int same[8] = {};
        p.run("AOC_R_CMUC_RESETL_SBC_WRITE", "WRITE", {n, 1}, same);
        wasReleased[n] = same[0] == 1;
        f.print(__LINE__, "reset_deassert, aocno = %d", n);
    }
    bool neverReady = false;
    for (Component* m : modules) {
        if (!chosen(m))
            continue;
        const unsigned n = static_cast<unsigned>(m->getNo());
        if (wasReleased[n])
            continue;
        uint8_t status = 0;
        for (int t = 0; t < 3; ++t) {
            f.print(__LINE__, "aocno = %d, times = %d", n, t);
            f.api->hapi_wait(info, f.file, __LINE__, 1000);
            if (f.fatal(AOC_READ(info, m, 0x06, 1, &status)))
                return -1;
            f.print(__LINE__, "aoc_init_flag = %d", status & 1);
            if (status & 1)
                break;
        }
        if ((status & 1) == 0) {
            f.err = HAP_ERR_T{};
            f.err.code = HAP_HW_UNEXP_STATE_UE;
            f.err.detail[n] = 1;
            AocUnits one{m};
            f.api->pushErrUnit(info, one);
            f.api->setHAPErr(info, f.file, __LINE__, &f.err);
            f.noteCode(HAP_HW_UNEXP_STATE_UE);
            neverReady = true;
        }
    }
    if (neverReady)
        return -1;

    uint32_t flagWord[AOC_MODULES] = {};
    uint32_t idWords[AOC_MODULES][8] = {};
    int lastUnknown = -1;
    for (Component* m : modules) {
        if (!chosen(m))
            continue;
        const unsigned n = static_cast<unsigned>(m->getNo());
        uint8_t page = 0;
        if (f.fatal(AOC_WRITE(info, m, AOC_REG_PAGE, 1, &page, AOC_PAGE_SETTLE_MS)))
            return -1;
        aoc::Identity id{};
        for (unsigned i = 0; i < 16; ++i)
            if (f.fatal(AOC_READ(info, m, 0x94 + i, 1, &id.name[i])))
                return -1;
        for (unsigned i = 0; i < 16; ++i)
            if (f.fatal(AOC_READ(info, m, 0xA8 + i, 1, &id.part[i])))
                return -1;
        for (unsigned i = 0; i < 2; ++i)
            if (f.fatal(AOC_READ(info, m, 0xB8 + i, 1, &id.rev[i])))
                return -1;
        const uint32_t genid = aoc::generationId(id);
        if (genid == 0x0101) {
            flagWord[n] = 8;
            for (unsigned w = 0; w < 4; ++w)
                idWords[n][w] = aoc::packed(id.name + 4 * w);
            for (unsigned w = 0; w < 3; ++w)
                idWords[n][4 + w] = aoc::packed(id.part + 4 * w);
            idWords[n][7] = static_cast<uint32_t>(id.rev[0]) << 8 | id.rev[1];
            lastUnknown = static_cast<int>(n);
        }
        const uint32_t w37 = f.flag(37);
        if (w37 == 0)
            data[n] = genid;
        else if (w37 & 0x80000000u)
            data[n] = (genid >> 8) == 3 ? 0x0102 : (genid >> 8) == 4 ? 0x0103 : (w37 & 0xFFFF);
        else
            data[n] = w37;
    }
    if (f.flag(39) & 0x80000000u) {
        f.print(__LINE__, "HAP_HW_DIAG_MCE skip mode ");
        if (lastUnknown >= 0)
            f.print(__LINE__, "HAP_HW_DIAG_MCE is ignored");
        return f.finish();
    }
    if (lastUnknown >= 0) {
        f.err = HAP_ERR_T{};
        f.err.code = HAP_HW_DIAG_MCE;
        for (unsigned n = 0; n < AOC_MODULES; ++n) {
            f.err.detail[n] = flagWord[n];
            for (unsigned w = 0; w < 8; ++w)
                f.err.detail[3 + 8 * n + w] = idWords[n][w];
        }
        AocUnits failing;
        for (Component* m : modules)
            if (m->getNo() == lastUnknown)
                failing.push_back(m);
        f.api->pushErrUnit(info, failing);
        f.api->setHAPErr(info, f.file, __LINE__, &f.err);
        return -1;
    }
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_GENID)
{
    return aoc::guard(info, "AOC_R_CMUC_GENID", body, mode, para, data);
}
