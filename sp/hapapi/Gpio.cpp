// The service processor's GPIO pins (unit COMPO_BMC): output state read and
// write with the debounce clock, input level read.

#include "hapapi/HAPAPIImpl.h"

#include "gpio/Gpio.h"
#include "hapapi/Internal.h"

namespace sp::hce::hapapi {

using namespace detail;

// Runs the three GPIO calls on pins numbered from port and bit, with one shared routine behind
// thin wrappers. A call is counted, then its unit, data pointer and channel lock are checked in
// that order before any pin is touched. After that the input flag picks the level read, and
// otherwise the read flag picks between reading back and setting an output. The output byte has
// the same layout in both directions: state in the low four bits, debounce clock from bit 4. Each
// failure ends in an error setter that fills the caller's info and gives -1.
int HAPAPIImpl::lhapi_gpio_dataRW_IF(HCEInfo* info, int ch, Component* unit, bool input, bool read,
                                     unsigned char port, unsigned char bit, unsigned char* data, int api)
{
    countApi(api);
    if (lhapi_check_unit(info, ch, api, unit) != 0)
        return -1;
    if (lhapi_check_data(info, ch, unit, data) != 0)
        return -1;
    // Dereferences data even for reads, so it has to stay below the null check.
    lg().info(ch, 0x23000, input, read, port, bit, *data, 0ul, 0ul, 0ul);
    if (info)
        info->setAPIRtnValue(0);
    // Passing false means the lock must be held, but a channel number outside the range is
    // accepted.
    if (lhapi_check_locked(info, ch, unit, false) != 0)
        return -1;
    // Eight pins per port: port 2, bit 5 is pin 21.
    int pin = port * 8 + bit;
    // Goes into the direction byte of the hardware error record: 1 for reads, 0 for writes.
    unsigned char dir = read ? 1 : 0;
    if (input) {
        // Pins 32 and up have no direction that can be queried here, so both read paths refuse
        // them; a write can still set their level.
        if (port > 3) {
            lg().error(ch, 0x23001, 0ul, 0ul, 0ul, 0ul);
            return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
        }
        int d = get_gpio_dir(pin);
        // Only direction 0 passes. A pin set to output, or a failed query, ends in the
        // HAPI_PGCOND_CEI record instead of a level.
        if (d != 0) {
            lg().error(ch, 0x23002, static_cast<unsigned long>(d), 0ul, 0ul, 0ul);
            return lhapi_set_error_pgcond_cei(info, unit, chByte(ch));
        }
        int level = get_gpio_data(pin);
        if (level < 0) {
            lg().error(ch, 0x23003, static_cast<unsigned long>(level), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        *data = static_cast<unsigned char>(level);
        return 0;
    }
    if (read) {
        if (port > 3) {
            lg().error(ch, 0x23001, 0ul, 0ul, 0ul, 0ul);
            return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
        }
        int d = get_gpio_dir(pin);
        unsigned char v;
        // State 2 stands for a pin that is switched to input and so not driven, the same code that
        // the write path takes. Its level is not read.
        if (d == 0) {
            v = 2;
        } else if (d == 1) {
            int level = get_gpio_data(pin);
            if (level < 0) {
                lg().error(ch, 0x23004, static_cast<unsigned long>(level), 0ul, 0ul, 0ul);
                return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
            }
            v = static_cast<unsigned char>(level);
        } else {
            lg().error(ch, 0x23005, static_cast<unsigned long>(d), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        // The clock is placed above the state: level 1 with clock 3 is returned as 0x31. Writing
        // that byte back restores both.
        int clk = get_gpio_debounce_clock(pin);
        if (clk < 0) {
            lg().error(ch, 0x23006, static_cast<unsigned long>(clk), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        *data = static_cast<unsigned char>(v | (clk << 4));
        lg().info(ch, 0x23007, *data, 0ul, 0ul, 0ul);
        return 0;
    }
    int r;
    // Only the low four bits choose the state: 0x21 drives the pin high and leaves clock 2 for the
    // last step.
    switch (*data & 0x0F) {
    case 0:
        // The level is set before the direction, so a pin that was an input starts driving with
        // the new level and not with an old one.
        if ((r = set_gpio_data_low(pin)) < 0) {
            lg().error(ch, 0x23008, static_cast<unsigned long>(r), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        // Ports above 3 are finished once the level is set: direction and debounce clock stay
        // untouched, and the clock bits in data are ignored.
        if (port > 3)
            return 0;
        if ((r = set_gpio_dir_output(pin)) < 0) {
            lg().error(ch, 0x23009, static_cast<unsigned long>(r), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        break;
    case 1:
        if ((r = set_gpio_data_high(pin)) < 0) {
            lg().error(ch, 0x2300a, static_cast<unsigned long>(r), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        if (port > 3)
            return 0;
        if ((r = set_gpio_dir_output(pin)) < 0) {
            lg().error(ch, 0x2300b, static_cast<unsigned long>(r), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        break;
    case 2:
        // Without a direction to change, these ports cannot take state 2.
        if (port > 3)
            return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
        if ((r = set_gpio_dir_input(pin)) < 0) {
            lg().error(ch, 0x2300c, static_cast<unsigned long>(r), 0ul, 0ul, 0ul);
            return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
        }
        break;
    default:
        lg().error(ch, 0x2300d, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
    }
    // Two bits of clock are used, so 0x71 sets clock 3. A failure here returns -1 although level
    // and direction have already changed.
    r = set_gpio_debounce_clock(pin, (*data >> 4) & 3);
    lg().info(ch, 0x2300e, static_cast<unsigned long>(r), 0ul, 0ul, 0ul);
    if (r < 0) {
        lg().error(ch, 0x2300f, static_cast<unsigned long>(r), 0ul, 0ul, 0ul);
        return lhapi_set_error_hw_access_ue_bmcgpio(info, unit, chByte(ch), dir);
    }
    return 0;
}

// Defines two overloads per call. The list form works on the first unit only and forwards to the
// single form, which does the counting. An empty list never gets that far, so it is counted here
// and the unit check then records the error and returns -1.
#define HAPI_GPIO_OP(name, input, read, api)                                                                  \
    int HAPAPIImpl::name(HCEInfo* info, const char*, int, Component* unit, unsigned char port, unsigned char bit, \
                         unsigned char* data)                                                                 \
    {                                                                                                         \
        return lhapi_gpio_dataRW_IF(info, get_sbc_ch_value(info), unit, input, read, port, bit, data, api);    \
    }                                                                                                         \
    int HAPAPIImpl::name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char port,     \
                         unsigned char bit, unsigned char* data)                                              \
    {                                                                                                         \
        if (units.empty()) {                                                                                  \
            countApi(api);                                                                                    \
            return lhapi_check_unit(info, get_sbc_ch_value(info), api, units);                                \
        }                                                                                                     \
        return name(info, file, line, units[0], port, bit, data);                                             \
    }
// The flags are input, then read. Input is tested first, so for the last entry read only sets the
// direction byte in errors.
HAPI_GPIO_OP(hapi_gpio_data_out_read, false, true, GPIO_DATAO_READ)
HAPI_GPIO_OP(hapi_gpio_data_out_write, false, false, GPIO_DATAO_WRITE)
HAPI_GPIO_OP(hapi_gpio_data_in_read, true, true, GPIO_DATAI_READ)
#undef HAPI_GPIO_OP

} // namespace sp::hce::hapapi
