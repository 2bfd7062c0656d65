// Thermal sensors of the routers: temperatures with the CPU diode's
// compensation, status, raw registers and the stand-by limits.

#include "hap/bob/bob_frame.h"

using namespace bob;

namespace {

// Sensors 0 and 10 measure a CPU, 1 and 11 the PCIe switch.
bool measured(int no)
{
    return no == 0 || no == 1 || no == 10 || no == 11;
}

} // namespace

namespace {

// Runs `each` on every selected sensor of the "THRM" list that the modes
// read (numbers 0, 1, 10, 11), with its list index; the others are traced
// and skipped.
template <class F>
int forSelected(HCEInfo* info, const unsigned int* para, F each)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "THRM", list) < 0)
        return -1;
    if (list.empty()) {
        print(info, BOB_AT, "OK thrm read_temperature nop");
        return 0;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const int no = list[i]->getNo();
        if (!measured(no)) {
            print(info, BOB_AT, "NG thrm read_temperature nop");
            continue;
        }
        if (i >= 32 || !(para[0] >> i & 1))
            continue;
        if (each(i, list[i], no) < 0)
            return -1;
    }
    return 0;
}

} // namespace

int bob_thrm_read_temperature(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return forSelected(info, para, [&](size_t i, Component* u, int no) {
        uint8_t h = 0, l = 0;
        regRead(info, BOB_AT, u, 0x01, h);
        if (autoRtn(info))
            return -1;
        regRead(info, BOB_AT, u, 0x10, l);
        if (autoRtn(info))
            return -1;
        const double t = h + (l >> 5) * 0.125;
        double T = t;
        if (no % 10 == 0) {
            T = t * 34 / 33 - 203.0 / 11;
            print(info, BOB_AT, "cpu thrm conpensation: %.4lf(high=0x%02x low=0x%02x)->%.4lf[degree Celsius]", t, h, l,
                  T);
        } else {
            print(info, BOB_AT, "pciesw thrm no conpensation: %.4lf(high=0x%02x low=0x%02x)->%.4lf[degree Celsius]", t,
                  h, l, T);
        }
        const bool below = T < 0;
        const unsigned m = static_cast<unsigned>(below ? -T : T);
        data[2 * i] = below ? 1 : 0;
        data[2 * i + 1] = m;
        print(info, BOB_AT,
              below ? "DISPLAY THRM#%d TEMPERATURE=-%d(0x%x)[degree Celsius]"
                    : "DISPLAY THRM#%d TEMPERATURE=%d(0x%x)[degree Celsius]",
              no, m, m);
        return 0;
    });
}

int bob_thrm_read_status(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return forSelected(info, para, [&](size_t i, Component* u, int no) {
        uint8_t v = 0;
        regRead(info, BOB_AT, u, 0x02, v);
        if (autoRtn(info))
            return -1;
        data[i] = v;
        print(info, BOB_AT, "DISPLAY THRM#%d READ STATUS=0x%08x", no, static_cast<unsigned>(v));
        return 0;
    });
}

int bob_thrm_read(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "THRM", list) < 0)
        return -1;
    const uint8_t reg = static_cast<uint8_t>(para[0]);
    for (size_t i = 0; i < list.size(); ++i) {
        uint8_t v = 0;
        regRead(info, BOB_AT, list[i], reg, v);
        if (autoRtn(info))
            return -1;
        data[i] = v;
        print(info, BOB_AT, "thrm%d_read %d(0x%02x)", list[i]->getNo(), v, v);
    }
    return 0;
}

int bob_thrm_write(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "THRM", list) < 0)
        return -1;
    const uint8_t reg = static_cast<uint8_t>(para[0]);
    for (size_t i = 0; i < list.size(); ++i) {
        const uint8_t v = static_cast<uint8_t>(data[i]);
        regWrite(info, BOB_AT, list[i], reg, v);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "thrm%d_write %d(0x%02x)", list[i]->getNo(), v, v);
    }
    return 0;
}

int bob_thrm_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    switch (modeIndex(info, mode, {"READ_TEMPERATURE", "READ_STATUS", "READ", "WRITE", "READ_ALL"})) {
    case 0:
        return bob_thrm_read_temperature(info, para, data);
    case 1:
        return bob_thrm_read_status(info, para, data);
    case 2:
        return bob_thrm_read(info, para, data);
    case 3:
        return bob_thrm_write(info, para, data);
    case 4: {
        std::vector<Component*> own;
        if (target(info, BOB_AT, "", own) < 0)
            return -1;
        if (own.empty())
            return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
        api(info)->hapi_exec_hap(info, own[0], "BOB_R_ROUTER_THRM", "READ_TEMPERATURE", para, data);
        if (autoRtn(info))
            return -1;
        api(info)->hapi_exec_hap(info, own[0], "BOB_R_ROUTER_THRM", "READ_STATUS", para, data + 4);
        return autoRtn(info) ? -1 : 0;
    }
    default:
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    }
}

int bob_thrm_stbyon(HCEInfo* info)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "THRM", list) < 0)
        return -1;
    for (Component* u : list) {
        const int no = u->getNo();
        uint8_t hi = 0, lo = 0;
        if (no == 0 || no == 10) {
            hi = 0x5C; // 92.5 degrees
            lo = 0x80;
        } else if (no == 1 || no == 11) {
            hi = 0x6E; // 110 degrees
            lo = 0x00;
        } else {
            continue;
        }
        regWrite(info, BOB_AT, u, 0x07, hi);
        if (autoRtn(info))
            return -1;
        regWrite(info, BOB_AT, u, 0x13, lo);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "THRM#%d EXT_DIODE_LIMIT=0x%02x_%02x", no, hi, lo);
        regWrite(info, BOB_AT, u, 0x1F, 0x01);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "THRM#%d CH_MASK=0x%02x", no, 0x01);
    }
    return 0;
}
