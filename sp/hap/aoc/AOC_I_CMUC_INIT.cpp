// Brings the selected optical modules of a CMU board into their working
// configuration from their generation data: rate select, clock and data
// recovery, equalisation, interrupt masks, transmitters and receiver
// outputs, password, and the page-2 configuration bytes.

#include "dataload/AocHardInfo.h"
#include "hap/aoc/aoc_frame.h"

#include <string.h>

namespace {

constexpr unsigned short kSettle = 41;
constexpr uint32_t kForcedMaskBits = 0xFCE0C000;

bool isAuto(uint32_t genid)
{
    return (genid | 0xFF) == 0x2FF;
}

struct Init {
    aoc::Frame& f;
    uint32_t mask;
    AocUnits modules;
    current_aoc_hard_info_t hard[AOC_MODULES];

    // A failed access: true when the entry ends (the failure was for good).
    bool stop(int rc) { return f.fatal(rc); }

    bool all(uint32_t reg, uint8_t value, unsigned short settle)
    {
        uint8_t v = value;
        return stop(AOC_WRITE_ALL(f.info, modules, reg, 1, &v, mask, settle));
    }
    bool write(Component* m, uint32_t reg, uint8_t value, unsigned short settle)
    {
        uint8_t v = value;
        return stop(AOC_WRITE(f.info, m, reg, 1, &v, settle));
    }
    // Read-modify-write of one byte: (value AND andMask) OR orMask.
    bool update(Component* m, uint32_t reg, uint8_t andMask, uint8_t orMask)
    {
        uint8_t v = 0;
        if (stop(AOC_READ(f.info, m, reg, 1, &v)))
            return true;
        return write(m, reg, static_cast<uint8_t>((v & andMask) | orMask), kSettle);
    }
    void readHard(Component* m)
    {
        current_aoc_hard_info_t& h = hard[m->getNo()];
        // A record that cannot be read leaves the module's own defaults: no
        // rate select and no equalisation writes.
        memset(&h, 0, sizeof h);
        h.gendata.chk_genid = 0x101;
        f.api->hapi_get_currenthard_data(f.info, f.file, __LINE__, m, reinterpret_cast<unsigned char*>(&h), sizeof h);
    }
    template <class Fn>
    bool each(Fn fn)
    {
        for (Component* m : modules) {
            if (m->getNo() < 0 || m->getNo() >= static_cast<int>(AOC_MODULES) || !aoc::selected(mask, m))
                continue;
            if (fn(m))
                return true;
        }
        return false;
    }

    bool rate(Component* m)
    {
        const int n = m->getNo();
        const gen_aoc_info_t& g = hard[n].gendata;
        if (isAuto(g.chk_genid)) {
            f.print(__LINE__, "bitrate_set = AUTO,       AOC#%d", n);
            return false;
        }
        int gbps = 0;
        if (f.flag(38) == 1)
            gbps = 25;
        else if (f.flag(38) == 2)
            gbps = 28;
        else if (g.bitrate == 28)
            gbps = 28;
        else if (g.bitrate == 25)
            gbps = 25;
        if (gbps == 0)
            return false;
        f.print(__LINE__, gbps == 28 ? "bitrate_set = 28Gbps,     AOC#%d" : "bitrate_set = 25Gbps,     AOC#%d", n);
        const uint8_t v = gbps == 28 ? 0xFF : 0xAA;
        return write(m, 87, v, kSettle) || write(m, 88, v, kSettle);
    }

    bool equalisation(Component* m)
    {
        const int n = m->getNo();
        f.print(__LINE__, "genid=%x", hard[n].gendata.chk_genid);
        if (hard[n].gendata.chk_genid == 0x101) {
            f.print(__LINE__, "TX Input Equalization, input_eq = Default, AOC#%d", n);
            f.print(__LINE__, "TX Output Emphasis,  output_emp = Default, AOC#%d", n);
            f.print(__LINE__, "TX Output Ampritude, output_amp = Default, AOC#%d", n);
            return false;
        }
        readHard(m);
        const gen_aoc_info_t& g = hard[n].gendata;
        if (write(m, AOC_REG_PAGE, 3, AOC_PAGE_SETTLE_MS))
            return true;
        if (write(m, 234, g.input_eq, kSettle) || write(m, 235, g.input_eq, kSettle))
            return true;
        f.print(__LINE__, "TX Input Equalization, input_eq = %x, AOC#%d", g.input_eq, n);
        if (write(m, 236, g.output_emp, kSettle) || write(m, 237, g.output_emp, kSettle))
            return true;
        f.print(__LINE__, "TX Output Emphasis,  output_emp = %x, AOC#%d", g.output_emp, n);
        if (write(m, 238, g.output_amp, kSettle) || write(m, 239, g.output_amp, kSettle))
            return true;
        f.print(__LINE__, "TX Output Ampritude, output_amp = %x, AOC#%d", g.output_amp, n);
        return false;
    }

    bool password(Component* m)
    {
        unsigned int value = hard[m->getNo()].gendata.password;
        // The password is a secret of the generation data: never printed,
        // and not kept in the error record of its write.
        f.print(__LINE__, "password = ********");
        auto once = [&] {
            return f.api->hapi_i2c_write32(f.info, f.file, __LINE__, m, 0, 123u << 24, 1, &value, 4, 0);
        };
        if (once() == 0)
            return false;
        const uint32_t code = aoc::retry(f.info, f.api, f.file, m, 8, 123, 4, nullptr, 0, true, once);
        f.noteCode(code);
        return code == HAP_HW_ACCESS_UE;
    }
};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    f.ownUnits();
    f.fetchFlags();
    if (f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    Init s{f, para[0], {}, {}};
    f.target("AOC", s.modules, true);

    if (s.each([&](Component* m) {
            s.readHard(m);
            return false;
        }))
        return -1;
    if (s.all(AOC_REG_PAGE, 3, AOC_PAGE_SETTLE_MS) || s.all(240, 0x00, kSettle))
        return -1;
    if (s.each([&](Component* m) { return s.rate(m); }))
        return -1;
    if (s.all(98, 0xFF, kSettle))
        return -1;
    if (s.each([&](Component* m) { return s.equalisation(m); }))
        return -1;
    if (s.all(100, 0xFF, kSettle) || s.all(102, 0xFF, kSettle))
        return -1;
    if (s.each([&](Component* m) { return s.update(m, 104, 0xFF, 0xF0) || s.update(m, 103, 0xFF, 0xF0); }))
        return -1;
    for (uint32_t reg : {101u, 244u, 245u, 242u, 243u, 246u, 247u})
        if (s.all(reg, 0xFF, kSettle))
            return -1;
    if (s.each([&](Component* m) {
            if (s.update(m, 86, 0xF0, 0))
                return true;
            f.print(__LINE__, "TX Disable");
            if (s.update(m, 241, 0x0F, 0))
                return true;
            f.print(__LINE__, "Rx Output Disable");
            return false;
        }))
        return -1;
    if (s.each([&](Component* m) { return s.password(m); }))
        return -1;
    f.api->hapi_wait(info, f.file, __LINE__, 101);
    if (s.all(AOC_REG_PAGE, 2, AOC_PAGE_SETTLE_MS) || s.all(203, 0x00, kSettle))
        return -1;
    const uint32_t w36 = f.flag(36);
    const uint32_t forced = (w36 & kForcedMaskBits) != 0 ? w36 : 0;
    if (s.all(212, static_cast<uint8_t>(forced >> 24), kSettle) || s.all(213, static_cast<uint8_t>(forced >> 16), kSettle) ||
        s.all(214, static_cast<uint8_t>(forced >> 8), kSettle))
        return -1;
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_I_CMUC_INIT)
{
    return aoc::guard(info, "AOC_I_CMUC_INIT", body, mode, para, data);
}
