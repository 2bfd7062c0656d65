// One command at a time on the power supplies of the chassis board and on
// the regulators (POL) and power switches (PSW) of a router or a CMU
// controller, and the VID programming of the routers' core regulators.

#include "hap/bob/bob_frame.h"

#include "dataload/CmuHardInfo.h"

#include <cstring>
#include <initializer_list>

namespace {

using namespace bob;

bool selected(const unsigned int* para, size_t i)
{
    return i < 32 && (para[0] & (1u << i)) != 0;
}

bool among(int n, std::initializer_list<int> set)
{
    for (int v : set) {
        if (v == n)
            return true;
    }
    return false;
}

// ---- power supplies --------------------------------------------------------

struct PsuRead {
    const char* mode;
    uint8_t code;
    enum { Linear1000, Linear1, Vout } conv;
    bool temperature;
    const char* text;   // "DISPLAY PSU#%d <text>=%d(0x%x)[<unit>]"
};
constexpr PsuRead kPsuReads[] = {
    {"READ_VIN", 0x88, PsuRead::Linear1000, false, "DISPLAY PSU#%d VIN=%d(0x%x)[mV]"},
    {"READ_VOUT", 0x8B, PsuRead::Vout, false, "DISPLAY PSU#%d VOUT=%d(0x%x)[mV]"},
    {"READ_IIN", 0x89, PsuRead::Linear1000, false, "DISPLAY PSU#%d IIN=%d(0x%x)[mA]"},
    {"READ_IOUT", 0x8C, PsuRead::Linear1000, false, "DISPLAY PSU#%d IOUT=%d(0x%x)[mA]"},
    {"READ_TEMPERATURE_1", 0x8D, PsuRead::Linear1, true,
     "DISPLAY PSU#%d TEMPERATURE_1=%d(0x%x)[degree Celsius]"},
    {"READ_TEMPERATURE_2", 0x8E, PsuRead::Linear1, true,
     "DISPLAY PSU#%d TEMPERATURE_2=%d(0x%x)[degree Celsius]"},
    {"READ_FAN_SPEED_1", 0x90, PsuRead::Linear1, false, "DISPLAY PSU#%d FAN_SPEED_1=%d(0x%x)[rpm]"},
    {"READ_FAN_SPEED", 0x90, PsuRead::Linear1, false, "DISPLAY PSU#%d FAN_SPEED_1=%d(0x%x)[rpm]"},
    {"READ_FANSPEED", 0x90, PsuRead::Linear1, false, "DISPLAY PSU#%d FAN_SPEED_1=%d(0x%x)[rpm]"},
    {"READ_FAN_SPEED_2", 0x91, PsuRead::Linear1, false, "DISPLAY PSU#%d FAN_SPEED_2=%d(0x%x)[rpm]"},
};

// The PSUs the routine serves by unit mask (bits 0 to 2).
constexpr size_t kPsuMaskUnits = 3;

int psuRead(HCEInfo* info, std::vector<Component*>& psus, const PsuRead& r, const unsigned int* para,
            unsigned int* data)
{
    for (size_t i = 0; i < kPsuMaskUnits; ++i) {
        if (!selected(para, i))
            continue;
        // A selected PSU the list does not hold is refused before any access.
        if (i >= psus.size() || !psus[i])
            return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, &psus);
    }
    for (size_t i = 0; i < kPsuMaskUnits; ++i) {
        if (!selected(para, i))
            continue;
        uint32_t v = 0;
        if (bob_pmbus_read32(info, BOB_AT, psus[i], r.code, &v) < 0)
            return -1;
        int rc = r.conv == PsuRead::Vout         ? bob_vout_mode_convert(info, BOB_AT, psus[i], &v)
                 : r.conv == PsuRead::Linear1000 ? bob_linear_data_convert32(info, BOB_AT, &v)
                                                 : bob_linear_data_convert32_s(info, BOB_AT, &v);
        if (rc < 0 || autoRtn(info))
            return -1;
        print(info, BOB_AT, r.text, static_cast<int>(i), static_cast<int>(v), v);
        if (r.temperature) {
            data[2 * i] = 0;
            data[2 * i + 1] = v;
        } else {
            data[i] = v;
        }
    }
    return 0;
}

// The PSU at list index para[0], or null after "NG", HAP_ARG_UNIT_CEI.
Component* psuAt(HCEInfo* info, std::vector<Component*>& psus, const unsigned int* para)
{
    if (para[0] < psus.size() && psus[para[0]])
        return psus[para[0]];
    argError(info, BOB_AT, HAP_ARG_UNIT_CEI, &psus);
    return nullptr;
}

// ---- power switches --------------------------------------------------------

bool isPmbusPsw(int n)
{
    return n == 0 || n == 10;
}

int pswDirect(HCEInfo* info, const unsigned int* para, unsigned int* data, uint8_t code, double coefficient,
              const char* text, const char* nop)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "PSW", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = list[i]->getNo();
        if (!isPmbusPsw(n)) {
            print(info, BOB_AT, "%s", nop);
            continue;
        }
        if (!selected(para, i))
            continue;
        uint32_t v = 0;
        if (bob_pmbus_read32(info, BOB_AT, list[i], code, &v) < 0)
            return -1;
        if (bob_direct_data_convert32(info, BOB_AT, &v, coefficient) < 0 || autoRtn(info))
            return -1;
        print(info, BOB_AT, text, n, static_cast<int>(v), v);
        data[i] = v;
    }
    return 0;
}

struct OeField {
    int unit;
    bool bank;
    uint8_t shift, width;
};

// ---- regulators and switches ------------------------------------------------

using Reader = int (*)(HCEInfo*, const unsigned int*, unsigned int*);
struct DeviceMode {
    const char* mode;
    Reader run;
};

// The device kind's own modes, then the PMBus command modes every kind
// serves (para[0] unit mask or number, para[1] command code, para[2] bytes).
int deviceCommand(HCEInfo* info, const char* mode, const char* kind, std::initializer_list<DeviceMode> own,
                  const unsigned int* para, unsigned int* data)
{
    for (const DeviceMode& m : own) {
        if (api(info)->checkMode(info, mode, m.mode))
            return m.run(info, para, data);
    }
    switch (modeIndex(info, mode,
                      {"READ_PMBUS_ALLUNIT", "READ_ERRORSTATUS", "READ_PMBUS", "WRITE_PMBUS", "READ_PMBUS_MFRSPECIFIC",
                       "WRITE_PMBUS_MFRSPECIFIC"})) {
    case 0:
        return bob_pmbus_read_str(info, BOB_AT, kind, para, data);
    case 1:
        return bob_pmbus_read_errorstatus_str(info, BOB_AT, kind, para, data);
    case 2:
        return bob_pmbus_read32_str(info, BOB_AT, kind, para, data);
    case 3:
        return bob_pmbus_write32_str(info, BOB_AT, kind, para, data);
    case 4:
        return bob_pmbus_read32_mfrspecific_str(info, BOB_AT, kind, para, data);
    case 5:
        return bob_pmbus_write32_mfrspecific_str(info, BOB_AT, kind, para, data);
    default:
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    }
}

int polReadAll(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> own;
    if (target(info, BOB_AT, "", own) < 0)
        return -1;
    const char* hap = nullptr;
    if (!own.empty() && own[0]->getType() == COMPO_ROUTER)
        hap = "BOB_R_ROUTER_POL";
    else if (!own.empty() && own[0]->getType() == COMPO_CMUC)
        hap = "BOB_R_CMUC_POL";
    if (!hap)
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
    const struct {
        const char* mode;
        unsigned at;
    } runs[] = {{"READ_VOUT", 0}, {"READ_IOUT", 16}, {"READ_TEMPERATURE", 32}, {"READ_OE", 64}};
    for (const auto& r : runs) {
        api(info)->hapi_exec_hap(info, own, hap, r.mode, para, data + r.at);
        if (autoRtn(info))
            return -1;
    }
    return 0;
}

// The default set-point of POL 0 or 10 in the CMU's hardware data.
double defaultVolts(const current_cmu_hard_info_t& cmu, int pol)
{
    return cmu.router_pol_vout[pol / 10][0] / 1000.0;
}

int writeVid(HCEInfo* info, Component* pol, uint32_t vid)
{
    uint32_t v = vid;
    if (bob_pmbus_write32_mfrspecific(info, BOB_AT, pol, 0xE5, &v, 2) < 0)
        return -1;
    v = vid;
    return bob_pmbus_write32(info, BOB_AT, pol, 0x21, &v);
}

} // namespace

// ---- the command routines ----------------------------------------------------

int bob_psu_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> own, psus;
    if (target(info, BOB_AT, "", own) < 0 || target(info, BOB_AT, "PSU", psus) < 0)
        return -1;
    for (const PsuRead& r : kPsuReads) {
        if (api(info)->checkMode(info, mode, r.mode))
            return psuRead(info, psus, r, para, data);
    }
    const int m = modeIndex(info, mode,
                            {"READ_PMBUS_ALLUNIT", "READ_ERRORSTATUS", "READ_ALL", "READ_PMBUS", "WRITE_PMBUS",
                             "READ_PMBUS_MFRSPECIFIC", "WRITE_PMBUS_MFRSPECIFIC"});
    switch (m) {
    case 0:
        return bob_pmbus_read_str(info, BOB_AT, "PSU", para, data);
    case 1:
        return bob_pmbus_read_errorstatus_str(info, BOB_AT, "PSU", para, data);
    case 2: {
        const struct {
            const char* mode;
            unsigned at;
        } runs[] = {{"READ_VIN", 0},           {"READ_VOUT", 4},          {"READ_IIN", 8},
                    {"READ_IOUT", 12},         {"READ_TEMPERATURE_1", 16}, {"READ_TEMPERATURE_2", 24},
                    {"READ_FAN_SPEED_1", 32}, {"READ_FAN_SPEED_2", 36}};
        for (const auto& r : runs) {
            api(info)->hapi_exec_hap(info, own, "BOB_R_BOBC_PSU", r.mode, para, data + r.at);
            if (autoRtn(info))
                return -1;
        }
        return 0;
    }
    case 3:
    case 4:
    case 5:
    case 6: {
        Component* psu = psuAt(info, psus, para);
        if (!psu)
            return -1;
        const uint8_t code = static_cast<uint8_t>(para[1]);
        const uint8_t count = static_cast<uint8_t>(para[2]);
        if (m == 3)
            return bob_pmbus_read32(info, BOB_AT, psu, code, &data[0]);
        if (m == 4)
            return bob_pmbus_write32(info, BOB_AT, psu, code, &data[0]);
        if (m == 5)
            return bob_pmbus_read32_mfrspecific(info, BOB_AT, psu, code, &data[0], count);
        return bob_pmbus_write32_mfrspecific(info, BOB_AT, psu, code, &data[0], count);
    }
    default:
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, &psus);
    }
}

int bob_psw_read_vin(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return pswDirect(info, para, data, 0x88, 31.25, "DISPLAY PSW#%d VIN=%d(0x%x)[mV]", "psw read_voin nop");
}

int bob_psw_read_vout(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return pswDirect(info, para, data, 0x8B, 31.25, "DISPLAY PSW#%d VOUT=%d(0x%x)[mV]", "psw read_vout nop");
}

int bob_psw_read_iout(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return pswDirect(info, para, data, 0x8C, 62.5, "DISPLAY PSW#%d IOUT=%d(0x%x)[mA]", "psw read_iout nop");
}

int bob_psw_read_temperature(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "PSW", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = list[i]->getNo();
        if (!isPmbusPsw(n)) {
            print(info, BOB_AT, "psw read_temperature nop");
            continue;
        }
        if (!selected(para, i))
            continue;
        uint32_t raw = 0;
        if (bob_pmbus_read32(info, BOB_AT, list[i], 0x8D, &raw) < 0)
            return -1;
        // Ten bits of two's complement in half degrees.
        const bool negative = (raw & 0x200) != 0;
        const uint32_t magnitude = negative ? 512 - (raw & 0x1FF) : (raw & 0x1FF);
        const uint32_t v = static_cast<uint32_t>(magnitude * 0.5);
        data[2 * i] = negative ? 1 : 0;
        data[2 * i + 1] = v;
        print(info, BOB_AT,
              negative ? "DISPLAY PSW#%d TEMPERATURE=-%d(0x%x)[degree Celsius]"
                       : "DISPLAY PSW#%d TEMPERATURE=%d(0x%x)[degree Celsius]",
              n, static_cast<int>(v), v);
    }
    return 0;
}

int bob_psw_read_oe(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "PSW", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!selected(para, i))
            continue;
        const int n = list[i]->getNo();
        OeField f{};
        if (among(n, {0, 10}))
            f = {0, false, 0, 1};
        else if (among(n, {2, 12}))
            f = {0, false, 5, 1};
        else if (among(n, {4, 14}))
            f = {0, false, 6, 1};
        else if (n == 24)
            f = {20, true, 5, 1};
        else {
            print(info, BOB_AT, "psw read_oe nop");
            continue;
        }
        if (bob_i2cgpio_read_oe(info, &data[i], f.unit, f.bank, f.shift, f.width) < 0)
            return -1;
    }
    return 0;
}

int bob_psw_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return deviceCommand(info, mode, "PSW",
                         {{"READ_VIN", bob_psw_read_vin},
                          {"READ_VOUT", bob_psw_read_vout},
                          {"READ_IOUT", bob_psw_read_iout},
                          {"READ_TEMPERATURE", bob_psw_read_temperature},
                          {"READ_OE", bob_psw_read_oe}},
                         para, data);
}

int bob_pol_read_vout(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> own, list;
    if (target(info, BOB_AT, "", own) < 0 || target(info, BOB_AT, "POL", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = list[i]->getNo();
        const bool sel = selected(para, i);
        uint32_t v = 0;
        if (among(n, {0, 10})) {
            if (!sel)
                continue;
            // The core regulators report plain millivolts.
            if (bob_pmbus_read32(info, BOB_AT, list[i], 0x8B, &v) < 0)
                return -1;
        } else if (among(n, {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 25, 29})) {
            if (!sel)
                continue;
            if (bob_pmbus_read32(info, BOB_AT, list[i], 0x8B, &v) < 0)
                return -1;
            if (v & 0x8000)
                v = 0;
            else if (bob_vout_mode_convert(info, BOB_AT, list[i], &v) < 0 || autoRtn(info))
                return -1;
        } else if (among(n, {7, 17})) {
            if (sel)
                print(info, BOB_AT, "Can't Read Vout, Because of HW Resource Mix Bug (ROUTER-POL to CMUC-ADC). "
                                    "Please Use BOB_R_CMUC_ADC");
            continue;
        } else if (n == 26) {
            if (!sel)
                continue;
            const unsigned int adcPara[2] = {0, 2};
            unsigned int words[8] = {};
            if (bob_adc_single_cmd(info, "READ_VOUT", adcPara, words) < 0)
                return -1;
            v = words[5];
        } else {
            print(info, BOB_AT, "pol read_vout nop");
            continue;
        }
        data[i] = v;
        print(info, BOB_AT, "DISPLAY POL#%d VOUT=%d(0x%x)[mV]", n, static_cast<int>(v), v);
    }
    return 0;
}

int bob_pol_read_iout(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "POL", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = list[i]->getNo();
        if (!among(n, {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 21, 22, 25, 29})) {
            print(info, BOB_AT, "pol read_iout nop");
            continue;
        }
        if (!selected(para, i))
            continue;
        uint32_t v = 0;
        if (bob_pmbus_read32(info, BOB_AT, list[i], 0x8C, &v) < 0)
            return -1;
        if (bob_linear_data_convert32(info, BOB_AT, &v) < 0 || autoRtn(info))
            return -1;
        data[i] = v;
        print(info, BOB_AT, "DISPLAY POL#%d IOUT=%d(0x%x)[mA]", n, static_cast<int>(v), v);
    }
    return 0;
}

int bob_pol_read_temperature(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "POL", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = list[i]->getNo();
        if (!among(n, {0, 10})) {
            print(info, BOB_AT, "pol read_temperature nop");
            continue;
        }
        if (!selected(para, i))
            continue;
        uint32_t v = 0;
        if (bob_pmbus_read32(info, BOB_AT, list[i], 0x8D, &v) < 0)
            return -1;
        data[2 * i] = 0;
        data[2 * i + 1] = v;
        print(info, BOB_AT, "DISPLAY POL#%d TEMPERATURE=%d(0x%x)[degree Celsius]", n, static_cast<int>(v), v);
    }
    return 0;
}

int bob_pol_read_oe(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    struct Row {
        std::initializer_list<int> pols;
        OeField f;
    };
    static const Row kRows[] = {
        {{0, 10}, {0, false, 1, 1}},         {{1, 11}, {0, false, 3, 1}},  {{2, 3, 12, 13}, {0, true, 0, 1}},
        {{4, 5, 14, 15}, {0, true, 1, 1}},   {{6, 16}, {0, false, 2, 1}},  {{7, 17}, {0, false, 7, 1}},
        {{21}, {20, false, 3, 1}},           {{22, 29}, {22, false, 1, 1}}, {{23}, {20, true, 0, 4}},
        {{24}, {20, true, 4, 1}},            {{25}, {22, false, 0, 1}},    {{26}, {22, false, 2, 1}},
    };
    std::vector<Component*> list;
    if (target(info, BOB_AT, "POL", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = list[i]->getNo();
        const Row* row = nullptr;
        for (const Row& r : kRows) {
            if (among(n, r.pols))
                row = &r;
        }
        if (!row) {
            print(info, BOB_AT, "pol read_oe nop");
            continue;
        }
        if (!selected(para, i))
            continue;
        if (bob_i2cgpio_read_oe(info, &data[i], row->f.unit, row->f.bank, row->f.shift, row->f.width) < 0)
            return -1;
    }
    return 0;
}

uint32_t bob_mp2965_vout2vid(HCEInfo* info, double volts)
{
    // Callers keep volts at or above 0.245 (the VID's zero point).
    const uint32_t mv = static_cast<uint32_t>(volts * 1000.0);
    const uint32_t vid = (mv - 245) / 5;
    print(info, BOB_AT, "VID=0x%04x(%d) VOUT=0x%04x(%d)[mV]", vid, static_cast<int>(vid), mv, static_cast<int>(mv));
    return vid;
}

int bob_pol_write_vid_by_vout(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "POL", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = list[i]->getNo();
        if (!among(n, {0, 10})) {
            print(info, BOB_AT, "pol write_vid_by_vout nop");
            continue;
        }
        if (!selected(para, i))
            continue;
        // The voltage comes from the caller: one below the VID's zero point
        // would wrap to a wild VID on a core regulator.
        if (data[i] < 245) {
            print(info, BOB_AT, "NG - vout=%u[mV] below the VID range", data[i]);
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        }
        if (writeVid(info, list[i], bob_mp2965_vout2vid(info, data[i] / 1000.0)) < 0)
            return -1;
    }
    return 0;
}

int bob_pol_write_default_vid(HCEInfo* info, const unsigned int* para)
{
    std::vector<Component*> cmus, list;
    const int n = cmuOfTarget(info, cmus);
    if (n < 0)
        return -1;
    print(info, BOB_AT, "CMU max_unit=%d", n);
    current_cmu_hard_info_t cmu;
    std::memset(&cmu, 0, sizeof cmu);
    if (!cmus.empty()) {
        currentHardData(info, BOB_AT, cmus[0], reinterpret_cast<uint8_t*>(&cmu), sizeof cmu);
        if (autoRtn(info))
            return -1;
    }
    if (target(info, BOB_AT, "POL", list) < 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const int no = list[i]->getNo();
        if (!among(no, {0, 10})) {
            print(info, BOB_AT, "pol write_default_vid nop");
            continue;
        }
        if (!selected(para, i) || cmus.empty())
            continue;
        // The margin check keeps the voltage within 0.64 to 0.96 V.
        const double v = bob_maxmgn_chk(info, defaultVolts(cmu, no), 0.8);
        if (writeVid(info, list[i], bob_mp2965_vout2vid(info, v)) < 0)
            return -1;
    }
    return 0;
}

int bob_pol_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return deviceCommand(
        info, mode, "POL",
        {{"WRITE_VID_BY_VOUT", bob_pol_write_vid_by_vout},
         {"WRITE_DEFAULT_VID", [](HCEInfo* i, const unsigned int* p, unsigned int*) { return bob_pol_write_default_vid(i, p); }},
         {"READ_VOUT", bob_pol_read_vout},
         {"READ_IOUT", bob_pol_read_iout},
         {"READ_TEMPERATURE", bob_pol_read_temperature},
         {"READ_OE", bob_pol_read_oe},
         {"READ_ALL", polReadAll}},
        para, data);
}
