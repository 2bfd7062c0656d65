// ADC voltage monitors of the CMU boards and the chassis board: one
// conversion of one input, the "READ_VOUT" command and the stand-by set-up.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

constexpr uint8_t kResult = 0x00;
constexpr uint8_t kConfig = 0x01;
// Polls of the ready bit before a conversion counts as stalled.
constexpr int kMaxPolls = 300;

int rw2(HCEInfo* info, Component* adc, uint8_t reg, uint8_t (&buf)[2], bool read)
{
    const uint32_t off = static_cast<uint32_t>(reg) << 24;
    return read ? bob_i2c_read(info, BOB_AT, adc, off, 1, buf, 2, BOB_I2C_PLAIN)
                : bob_i2c_write(info, BOB_AT, adc, off, 1, buf, 2, BOB_I2C_PLAIN);
}

struct Input {
    int adc;            // 20 (also 80) or 21
    unsigned word;      // 0: para[0], 1: para[1]
    unsigned bit;
    uint8_t ain;
    double divider;
    unsigned data;
};
constexpr Input kInputs[] = {
    {20, 0, 0, 0, 1.0, 0}, {20, 0, 1, 1, 1.0, 1}, {20, 0, 2, 2, 1.0, 2}, {20, 0, 3, 3, 0.25, 3},
    {21, 1, 0, 0, 0.5, 4}, {21, 1, 1, 1, 1.0, 5}, {21, 1, 2, 2, 1.0, 6},
};

} // namespace

int bob_adc_read_vout(HCEInfo* info, Component* adc, uint8_t ain, double divider, uint32_t& vout)
{
    uint8_t buf[2] = {static_cast<uint8_t>(0xC3 | ((ain & 3) << 4)), 0xE3};
    rw2(info, adc, kConfig, buf, false);
    if (autoRtn(info))
        return -1;
    const int no = adc->getNo();
    for (int w = 0;; ++w) {
        rw2(info, adc, kConfig, buf, true);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "OS Check ADC#%d AIN=%d databuf8=0x%02x_%02x", no, ain, buf[0], buf[1]);
        if (buf[0] & 0x80)
            break;
        print(info, BOB_AT, "OS: wait count=%d", w);
        if (w == kMaxPolls) {
            print(info, BOB_AT, "NG");
            api(info)->setHAPErr_s(info, BOB_AT, HAP_HW_UNEXP_STATE_UE);
            api(info)->pushErrUnit(info, adc);
            return -1;
        }
        wait(info, BOB_AT, 10);
        if (autoRtn(info))
            return -1;
    }
    print(info, BOB_AT, "OS: OK");
    rw2(info, adc, kResult, buf, true);
    if (autoRtn(info))
        return -1;
    uint32_t value = 0;
    if (buf[0] & 0x80) {
        print(info, BOB_AT, "minus conversion(databuf8[0]=0x%02x)", buf[0]);
    } else {
        const unsigned count = (static_cast<unsigned>(buf[0]) << 4) | (buf[1] >> 4);
        value = static_cast<uint32_t>(static_cast<double>(count * 2) / divider);
    }
    vout = value;
    print(info, BOB_AT, "divider=%f value=%d(0x%04x)", divider, value, value);
    print(info, BOB_AT, "DISPLAY ADC#%d AIN=%d VOUT=%d(0x%x)[mV]", no, ain, value, value);
    return 0;
}

int bob_adc_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    if (!api(info)->checkMode(info, mode, "READ_VOUT")) {
        print(info, BOB_AT, "NG");
        api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_MODE_CEI);
        std::vector<Component*> none;
        api(info)->pushErrUnit(info, none);
        return -1;
    }
    std::vector<Component*> list;
    if (target(info, BOB_AT, "ADC", list) < 0)
        return -1;
    for (Component* adc : list) {
        const int no = adc->getNo();
        const int as = no == 80 ? 20 : no;
        if (as != 20 && as != 21) {
            print(info, BOB_AT, "adc read_vout nop");
            continue;
        }
        for (const Input& in : kInputs) {
            if (in.adc != as || !(para[in.word] & (1u << in.bit)))
                continue;
            uint32_t v = 0;
            if (bob_adc_read_vout(info, adc, in.ain, in.divider, v) < 0)
                return -1;
            data[in.data] = v;
        }
    }
    return 0;
}

int bob_adc_stbyon(HCEInfo* info)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "ADC", list) < 0)
        return -1;
    for (Component* adc : list) {
        uint8_t buf[2] = {0x43, 0xE3};
        rw2(info, adc, kConfig, buf, false);
        if (autoRtn(info))
            return -1;
    }
    return 0;
}
