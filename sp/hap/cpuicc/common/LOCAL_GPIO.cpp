// Node control signals on the output register of a node GPIO unit.

#include "hap/cpuicc/common/icc_funcs.h"

#include "hapapi/HAPAPIImpl.h"

using sp::hce::hapapi::HAPAPIImpl;
using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

namespace {

struct Signal {
    bool bank;
    unsigned char bit;
};
// M_RESET/PLL_RESET_L, TRST_L, NODE_I2C_CLK_EN, TCK_DRV_EN, POWER_ON_RESET_L, P_TAP_SEL.
const Signal kSignals[] = {{true, 2}, {true, 7}, {true, 4}, {true, 3}, {true, 5}, {true, 6}};
constexpr unsigned kSignalCount = sizeof kSignals / sizeof kSignals[0];

bool failed(HCEInfo* info)
{
    return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1;
}

} // namespace

int LOCAL_GPIO_OUTPUT_READ_MODIFY_WRITE(HCEInfo* info, Component* gpio, bool bank, unsigned char bit, bool value)
{
    auto* api = dynamic_cast<HAPAPIImpl*>(info->getAPI());
    if (!api)
        return -1;
    const unsigned int c = (static_cast<unsigned int>(bank) | 2u) << 24;
    unsigned char old = 0;
    api->hapi_i2c_read(info, __FILE__, __LINE__, gpio, 0, c, 1, &old, 1, 0);
    if (failed(info))
        return -1;
    // A bit number of 8 or more leaves the register as it is.
    const unsigned char bitWe = bit < 8 ? static_cast<unsigned char>(1u << bit) : 0;
    const unsigned char bitMask = static_cast<unsigned char>(~bitWe);
    const unsigned char bitMapShift = value ? bitWe : 0;
    unsigned char now = static_cast<unsigned char>(bitMapShift | (old & bitMask));
    api->hapi_i2c_write(info, __FILE__, __LINE__, gpio, 0, c, 1, &now, 1, 0);
    if (failed(info))
        return -1;
    api->hapi_print(info, __FILE__, __LINE__,
                    "GPIO read-modify-write: 0x%02x->0x%02x (bit_we=0x%02x bit_mask=0x%02x bit_map_shift=0x%02x "
                    "adrs=0x%08x(bank=%d))",
                    old, now, bitWe, bitMask, bitMapShift, c, static_cast<int>(bank));
    return 0;
}

int LOCAL_GPIO_OUTPUT_ONOFF(HCEInfo* info, Component* gpio, unsigned char signal, bool value)
{
    if (signal >= kSignalCount) {
        // The table has six signals; an index past it names nothing.
        if (auto* api = dynamic_cast<HAPAPIImpl*>(info->getAPI())) {
            HAP_ERR_T err{};
            err.code = 0x1020002;   // HAP_ARG_PARA_CEI
            err.detail[1] = signal;
            api->setHAPErr(info, __FILE__, __LINE__, &err);
        }
        return -1;
    }
    LOCAL_GPIO_OUTPUT_READ_MODIFY_WRITE(info, gpio, kSignals[signal].bank, kSignals[signal].bit, value);
    return failed(info) ? -1 : 0;
}

int LOCAL_GPIO_OUTPUT_ON(HCEInfo* info, Component* gpio, unsigned char signal)
{
    const int rc = LOCAL_GPIO_OUTPUT_ONOFF(info, gpio, signal, true);
    return rc < 0 || failed(info) ? -1 : 0;
}

int LOCAL_GPIO_OUTPUT_OFF(HCEInfo* info, Component* gpio, unsigned char signal)
{
    const int rc = LOCAL_GPIO_OUTPUT_ONOFF(info, gpio, signal, false);
    return rc < 0 || failed(info) ? -1 : 0;
}
