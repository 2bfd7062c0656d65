// Fan controllers: speeds, inlet and second diode temperatures, raw
// registers, maximum speed and table control, the interrupt registers, and
// the base setting with its look-up tables.

#include "hap/bob/bob_frame.h"

#include <cstring>

using namespace bob;

// Look-up tables by altitude. Writable: the low-speed debug setting changes
// the chosen table in place for the rest of the process.
lut_list_t lut_list[4] = {
    {5, {21, 23, 25, 27, 29, 31, 33, 35}, {0x31, 0x31, 0x31, 0x2E, 0x2C, 0x28, 0x24, 0x20}},
    {10, {18, 20, 22, 24, 26, 28, 30, 32}, {0x31, 0x31, 0x31, 0x2E, 0x2C, 0x28, 0x24, 0x20}},
    {15, {15, 17, 19, 21, 23, 25, 27, 29}, {0x31, 0x31, 0x31, 0x2E, 0x2C, 0x28, 0x24, 0x20}},
    {30, {8, 11, 13, 16, 18, 21, 23, 26}, {0x31, 0x31, 0x31, 0x2E, 0x2C, 0x28, 0x24, 0x20}},
};

namespace {

constexpr uint8_t kFan[2] = {0x40, 0x80};
constexpr uint32_t kRootSetupSize = 768;
constexpr uint32_t kAltitudeOffset = 256;
// Revolutions per minute from the tach count: 31457280 / (2 * count).
constexpr uint32_t kTachClock = 31457280;

// A transfer that failed marks `failed`; the rule of automatic return
// still ends the caller when it is on.
bool rd(HCEInfo* info, Component* u, uint8_t reg, uint8_t& v, bool& failed)
{
    v = 0;
    if (regRead(info, BOB_AT, u, reg, v) != 0)
        failed = true;
    return !autoRtn(info);
}

bool wr(HCEInfo* info, Component* u, uint8_t reg, uint8_t v, bool& failed)
{
    if (regWrite(info, BOB_AT, u, reg, v) != 0)
        failed = true;
    return !autoRtn(info);
}

} // namespace

double bob_fanc_inlet_conpensation(double t)
{
    return t - 2.0;
}

uint32_t bob_fanc_tach_rpm(uint8_t high, uint8_t low)
{
    if (high == 0xFF)
        return 0; // stopped
    const uint32_t count = (static_cast<uint32_t>(high) << 5) | (low >> 3);
    // A count of 0 (no pulse measured) is reported as a standing fan
    // rather than divided by.
    if (count == 0)
        return 0;
    return kTachClock / (2 * count);
}

int bob_fanc_read_fanspeed(HCEInfo* info, const unsigned int* sel, unsigned int* out, Component* fanc,
                           unsigned int* errmask, int idx)
{
    bool failed = false;
    for (int j = 0; j < 2; ++j) {
        if (!(sel[0] >> j & 1))
            continue;
        uint8_t h = 0, l = 0;
        if (!rd(info, fanc, static_cast<uint8_t>(kFan[j] + 0x0E), h, failed))
            return -1;
        if (!rd(info, fanc, static_cast<uint8_t>(kFan[j] + 0x0F), l, failed))
            return -1;
        print(info, BOB_AT, "read tach_reg: 0x%02x_%02x", h, l);
        const uint32_t speed = failed ? 0xFFFFFFFFu : bob_fanc_tach_rpm(h, l);
        out[j] = speed;
        print(info, BOB_AT, "DISPLAY FANC#%d FAN#%d FANSPEED=%d(0x%x)[rpm]", fanc->getNo(), j, speed, speed);
    }
    if (failed)
        *errmask |= 1u << idx;
    return 0;
}

int bob_fanc_read_temperature(HCEInfo* info, const unsigned int* sel, unsigned int* out, Component* fanc,
                              unsigned int* errmask, int idx)
{
    bool failed = false;
    const int no = fanc->getNo();
    if (sel[0] & 1) {
        uint8_t h = 0, l = 0;
        if (!rd(info, fanc, 0x02, h, failed) || !rd(info, fanc, 0x03, l, failed))
            return -1;
        double sign = 1.0;
        if (h & 0x80) {
            const uint16_t c = static_cast<uint16_t>(0x10000 - (h << 8 | l));
            print(info, BOB_AT, "inlet conpensation: reg high=0x%02x low=0x%02x complement=0x%04x", h, l, c);
            h = static_cast<uint8_t>(c >> 8);
            l = static_cast<uint8_t>(c);
            sign = -1.0;
        }
        const double t = (h + (l >> 5) * 0.125) * sign;
        const double v = bob_fanc_inlet_conpensation(t);
        print(info, BOB_AT, "inlet conpensation: %.4lf(high=0x%02x low=0x%02x)->%.4lf[degree Celsius]", t, h, l, v);
        if (v < 0) {
            const unsigned m = static_cast<unsigned>(-v);
            out[0] = 1;
            out[1] = m;
            print(info, BOB_AT, "DISPLAY FANC#%d DIODE%d TEMPERATURE=-%d(0x%x)[degree Celsius]", no, 1, m, m);
        } else {
            const unsigned m = static_cast<unsigned>(v);
            out[0] = 0;
            out[1] = m;
            print(info, BOB_AT, "DISPLAY FANC#%d DIODE%d TEMPERATURE=%d(0x%x)[degree Celsius]", no, 1, m, m);
        }
    }
    if (sel[0] & 2) {
        uint8_t v = 0;
        if (!rd(info, fanc, 0x04, v, failed))
            return -1;
        if (v & 0x80) {
            out[2] = 1;
            out[3] = 256u - v;
            print(info, BOB_AT, "DISPLAY FANC#%d DIODE%d TEMPERATURE=-%d(0x%x)[degree Celsius]", no, 2, out[3], out[3]);
        } else {
            out[2] = 0;
            out[3] = v;
            print(info, BOB_AT, "DISPLAY FANC#%d DIODE%d TEMPERATURE=%d(0x%x)[degree Celsius]", no, 2, out[3], out[3]);
        }
    }
    if (failed)
        *errmask |= 1u << idx;
    return 0;
}

int bob_fanc_read(HCEInfo* info, const unsigned int* para, unsigned int* out, Component* unit, unsigned int* errmask,
                  int idx)
{
    bool failed = false;
    const uint8_t reg = static_cast<uint8_t>(para[0]);
    uint8_t v = 0;
    if (!rd(info, unit, reg, v, failed))
        return -1;
    out[0] = v;
    print(info, BOB_AT, "FANC#%d read adrs=0x%02x data=0x%02x", unit->getNo(), reg, v);
    if (failed)
        *errmask |= 1u << idx;
    return 0;
}

int bob_fanc_write(HCEInfo* info, const unsigned int* para, unsigned int* out, Component* unit, unsigned int* errmask,
                   int idx)
{
    bool failed = false;
    const uint8_t reg = static_cast<uint8_t>(para[0]);
    const uint8_t v = static_cast<uint8_t>(out[0]);
    if (!wr(info, unit, reg, v, failed))
        return -1;
    print(info, BOB_AT, "FANC#%d write adrs=0x%02x data=0x%02x", unit->getNo(), reg, v);
    if (failed)
        *errmask |= 1u << idx;
    return 0;
}

namespace {

int readOne(HCEInfo* info, unsigned int* out, Component* unit, uint8_t reg, const char* text)
{
    uint8_t v = 0;
    regRead(info, BOB_AT, unit, reg, v);
    if (autoRtn(info))
        return -1;
    out[0] = v;
    print(info, BOB_AT, text, unit->getNo(), v);
    return 0;
}

} // namespace

int bob_fanc_read_intsts(HCEInfo* info, unsigned int* out, Component* unit)
{
    return readOne(info, out, unit, 0x27, "FANC#%d read intsts(Fan Status) 0x%02x");
}

int bob_fanc_read_intsts_(HCEInfo* info, unsigned int* out, Component* unit)
{
    return readOne(info, out, unit, 0x23, "FANC#%d read Interrupt Status 0x%02x");
}

int bob_fanc_read_inten(HCEInfo* info, unsigned int* out, Component* unit)
{
    return readOne(info, out, unit, 0x29, "FANC#%d read inten 0x%02x");
}

int bob_fanc_write_inten(HCEInfo* info, unsigned int* in, Component* unit)
{
    const uint8_t v = static_cast<uint8_t>(in[0]);
    regWrite(info, BOB_AT, unit, 0x29, v);
    if (autoRtn(info))
        return -1;
    print(info, BOB_AT, "FANC#%d write inten 0x%02x", unit->getNo(), v);
    return 0;
}

int bob_fanc_max_fanspeed(HCEInfo* info, Component* fanc, unsigned int* errmask, int idx)
{
    bool failed = false;
    for (uint8_t f : kFan) {
        if (!wr(info, fanc, static_cast<uint8_t>(f + 0x10), 0x00, failed) ||
            !wr(info, fanc, static_cast<uint8_t>(f + 0x02), 0x4B, failed) ||
            !wr(info, fanc, static_cast<uint8_t>(f + 0x00), 0xFF, failed))
            return -1;
    }
    if (failed)
        *errmask |= 1u << idx;
    return 0;
}

int bob_fanc_max_fanspeed_all(HCEInfo* info, unsigned int* errmask)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "FANC", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (bob_fanc_max_fanspeed(info, list[i], errmask, static_cast<int>(i)) < 0 && autoRtn(info))
            return -1;
    }
    print(info, BOB_AT, "bob_fanc_max_fanspeed_all result_DATA=0x%08x", *errmask);
    return 0;
}

int bob_fanc_lut_fanspeed(HCEInfo* info, Component* fanc, unsigned int* errmask, int idx)
{
    bool failed = false;
    for (uint8_t f : kFan) {
        if (!wr(info, fanc, static_cast<uint8_t>(f + 0x10), 0x20, failed))
            return -1;
    }
    if (failed)
        *errmask |= 1u << idx;
    return 0;
}

int bob_fanc_lut_fanspeed_all(HCEInfo* info, unsigned int* errmask)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "FANC", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        bob_fanc_lut_fanspeed(info, list[i], errmask, static_cast<int>(i));
    print(info, BOB_AT, "bob_fanc_lut_fanspeed_all result_DATA=0x%08x", *errmask);
    return 0;
}

int bob_fanc_base_setting(HCEInfo* info, Component* fanc, lut_list_t lut, unsigned int* errmask, int idx)
{
    bool failed = false;
    auto w = [&](unsigned reg, uint8_t v) { return wr(info, fanc, static_cast<uint8_t>(reg), v, failed); };
    if (!w(0x20, 0x80) || !w(0x21, 0x2E) || !w(0x2B, 0xF0) || !w(0x31, 0x6E))
        return -1;
    for (uint8_t f : kFan) {
        if (!w(f + 0x02, 0x4B) || !w(f + 0x03, 0x3C) || !w(f + 0x06, 0x59) || !w(f + 0x08, 0x7F) ||
            !w(f + 0x09, 0xFF) || !w(f + 0x10, 0x00) || !w(0xE0, 0x81) || !w(0xE1, 0x21))
            return -1;
        for (unsigned k = 0; k < 8; ++k) {
            if (!w(f + 0x11 + 5 * k, lut.tach_of_step[k]) || !w(f + 0x12 + 5 * k, lut.temp_of_step[k]))
                return -1;
        }
        if (!w(f + 0x39, 0x02) || !w(f + 0x10, 0x20))
            return -1;
    }
    static const struct {
        uint8_t reg;
        const char* text;
    } kStatus[] = {
        {0x23, "FANC_INTERRUPT_STAT_REG: 0x%02x"},      {0x1F, "FANC_TCRIT_LIMIT_STATREG: 0x%02x"},
        {0x24, "FANC_FANC_HIGH_LIMIT_STAT_REG: 0x%02x"}, {0x25, "FANC_ILOW_LIMIT_STAT_REG: 0x%02x"},
        {0x26, "FANC_FANC_DIODE_FAULT_REG: 0x%02x"},     {0x27, "FANC_FANC_STAT_REG: 0x%02x"},
        {0xE6, "FANC_GPIO_STAT_REG: 0x%02x"},
    };
    for (const auto& s : kStatus) {
        uint8_t v = 0;
        if (!rd(info, fanc, s.reg, v, failed))
            return -1;
        print(info, BOB_AT, s.text, v);
    }
    if (!w(0x28, 0x00) || !w(0x29, 0x00) || !w(0x20, 0x00))
        return -1;
    if (failed)
        *errmask |= 1u << idx;
    return 0;
}

int bob_fanc_base_setting_all(HCEInfo* info, unsigned int* errmask)
{
    uint8_t setup[kRootSetupSize] = {};
    setupData(info, BOB_AT, Component::getRoot(), setup, kRootSetupSize);
    if (autoRtn(info))
        return -1;
    const unsigned a = setup[kAltitudeOffset];
    int chosen = -1;
    for (int i = 0; i < 4; ++i) {
        if (a <= lut_list[i].max_altitude) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        print(info, BOB_AT, "Warning : unexpected setup_system_info.altitude = %d > 30", a);
        chosen = 0;
    }
    lut_list_t& t = lut_list[chosen];
    if (debugWord(info, 47) & 0x20) {
        print(info, BOB_AT, "FANC LUT Control: Low FAN Speed Setting (dbgflg=1)");
        std::memset(t.tach_of_step, 0x31, sizeof t.tach_of_step);
    }
    print(info, BOB_AT, "lut_list[%d].temp_of_step:   %2d %2d %2d %2d %2d %2d %2d %2d", chosen, t.temp_of_step[0],
          t.temp_of_step[1], t.temp_of_step[2], t.temp_of_step[3], t.temp_of_step[4], t.temp_of_step[5],
          t.temp_of_step[6], t.temp_of_step[7]);
    print(info, BOB_AT, "lut_list[%d].tach_of_step: 0x%02x_%02x_%02x_%02x_%02x_%02x_%02x_%02x", chosen,
          t.tach_of_step[0], t.tach_of_step[1], t.tach_of_step[2], t.tach_of_step[3], t.tach_of_step[4],
          t.tach_of_step[5], t.tach_of_step[6], t.tach_of_step[7]);
    std::vector<Component*> list;
    if (target(info, BOB_AT, "FANC", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (bob_fanc_base_setting(info, list[i], t, errmask, static_cast<int>(i)) < 0 && autoRtn(info))
            return -1;
    }
    print(info, BOB_AT, "bob_fanc_base_setting_all result_DATA=0x%08x", *errmask);
    return 0;
}

int bob_fanc_stbyon(HCEInfo* info)
{
    const int before = info->getAPIAutoRtn();
    unsigned int result = 0;
    api(info)->setAutoErrRtn(info, 0);
    print(info, BOB_AT, "HAPI_AUTO_ERR_RTN: %d -> %d result_DATA=0x%08x", before, info->getAPIAutoRtn(), result);
    bob_fanc_base_setting_all(info, &result);
    bob_fanc_lut_fanspeed_all(info, &result);
    const int off = info->getAPIAutoRtn();
    api(info)->setAutoErrRtn(info, 1);
    print(info, BOB_AT, "HAPI_AUTO_ERR_RTN: %d -> %d result_DATA=0x%08x", off, info->getAPIAutoRtn(), result);
    return 0;
}
