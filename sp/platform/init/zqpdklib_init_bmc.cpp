// The service processor's own GPIO pins: set up after an AC-on (direction,
// polarity, pull and first level of all 24 pins), the chassis interrupt
// lines registered with the GPIO library and the chassis line debounced.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "devlayer/DevLayer.h"
#include "gpio/Gpio.h"
#include "ipmistack/IpmiStack.h"

#include <fcntl.h>

#include <cstring>

using namespace sp::platinit;

namespace {

using PinFn = int (*)(int);

// Describes each GPIO pin as a table row of four setter functions and runs through the rows when
// is_init_state_acon returns 0. The later steps run in either case: the GPIO device is opened, one
// or two chassis lines are registered through it, the device is closed and pin 4 is debounced. The
// first failing step records an error with a short text and ends the run. The result is 0 on
// failure as well, so a caller learns of a problem only through the error buffer and the trace.
struct GpioPin {
    int port;
    int pin_num;
    PinFn f_dir, f_pol, f_pupd, f_initval;
};

// Fills the level column for a pin whose level must be left as it is. It returns 0 because the
// loop takes a negative value as a failure.
int set_gpio_data_nop(int)
{
    return 0;
}

constexpr uint32_t DEBUG_ONE_CHASSIS_LINE = 1u << 3;

// The port follows from the pin number, eight pins to a port: pin 12 is on port 1. Inputs carry a
// level setter too, since the loop calls all four functions without a null check.
#define IN_LOW(n) {n / 8, n, set_gpio_dir_input, set_gpio_pol_low, set_gpio_no_pull_up_down, set_gpio_data_low}
#define IN_HIGH(n) {n / 8, n, set_gpio_dir_input, set_gpio_pol_high, set_gpio_no_pull_up_down, set_gpio_data_low}
#define OUT_LOW(n) {n / 8, n, set_gpio_dir_output, set_gpio_pol_low, set_gpio_no_pull_up_down, set_gpio_data_low}
// Pins 1 and 2 are written out because their first level differs from the macros': pin 1 keeps its
// level and pin 2 starts high.
const GpioPin gpio_table[24] = {
    IN_LOW(0),   {0, 1, set_gpio_dir_output, set_gpio_pol_low, set_gpio_no_pull_up_down, set_gpio_data_nop},
    {0, 2, set_gpio_dir_output, set_gpio_pol_low, set_gpio_no_pull_up_down, set_gpio_data_high},
    IN_LOW(3),   IN_HIGH(4),  OUT_LOW(5),  IN_LOW(6),   OUT_LOW(7),  IN_LOW(8),   OUT_LOW(9),  OUT_LOW(10),
    OUT_LOW(11), IN_HIGH(12), IN_HIGH(13), OUT_LOW(14), IN_HIGH(15), OUT_LOW(16), OUT_LOW(17), OUT_LOW(18),
    OUT_LOW(19), OUT_LOW(20), OUT_LOW(21), OUT_LOW(22), OUT_LOW(23),
};
#undef IN_LOW
#undef IN_HIGH
#undef OUT_LOW

interrupt_sensor_info chassisLine(uint16_t gpio)
{
    interrupt_sensor_info e;
    // Clears the whole structure, so that fields not set below reach the GPIO library as 0.
    std::memset(&e, 0, sizeof e);
    e.gpio_number = gpio;
    e.sensor_number = 10;
    e.trigger_method = LEVEL;
    e.trigger_type = HIGH_LEVEL;
    return e;
}

void failed(const char* detail)
{
    zqpdklib_Set_Error_Buffer_nopos("BFW_INITBMC_01", BMC_INIT_CHASSIS_INST, detail, nullptr);
}

} // namespace

#define BMC_TEXT(s) "[HW_INIT_BMC]:hardware init(BMC) " s

extern "C" int init_hardware_bmc(void)
{
    trace(INFO, 0x2020000, "[HW_INIT_BMC]:hardware init(BMC) start");
    if (is_init_state_acon() == 0) {
        trace(INFO, 0x2020001, BMC_TEXT("gpio pin initialize start."));
        for (const GpioPin& p : gpio_table) {
            trace(DBG, 0x2020002, BMC_TEXT("gpio table[pin_num=%d]."), static_cast<unsigned long>(p.pin_num));
            // The direction comes last, so an output has its level and polarity before it starts
            // to drive the line. The first failing call skips the rest of the row and all later
            // pins.
            if (p.f_pupd(p.pin_num) < 0 || p.f_initval(p.pin_num) < 0 || p.f_pol(p.pin_num) < 0 ||
                p.f_dir(p.pin_num) < 0) {
                trace(ERR, 0x2020003, BMC_TEXT("gpio table[pin_num=%d] failed."), static_cast<unsigned long>(p.pin_num));
                failed("init GPIO");
                return 0;
            }
        }
        trace(INFO, 0x2020004, BMC_TEXT("gpio pin initialize end."));
    }
    const int fd = sp_dev_open("/dev/gpio0", O_RDWR);
    if (fd < 0) {
        trace(ERR, 0x2020005, BMC_TEXT("gpio_fd open fail."));
        failed("GPIO open error");
        return 0;
    }
    const interrupt_sensor_info lines[2] = {chassisLine(4), chassisLine(15)};
    // Both lines are always prepared, but the count decides how many are registered: with the
    // debug bit set only GPIO 4, otherwise GPIO 4 and 15.
    int count = 1;
    if (!(bmc_init_debug_flag & DEBUG_ONE_CHASSIS_LINE)) {
        IDBG_LINUXAPP_DbgOut(0x82, "[%s:%d]NO-ACINT Interrupt enable set", __FILE__, __LINE__, "zqpdklib_init_bmc.cpp",
                             __LINE__);
        count = 2;
    }
    if (register_chassis_interrupts(lines, count, fd) == -1) {
        trace(ERR, 0x2020006, BMC_TEXT("register_chassis_interrupt fail."));
        sp_dev_close(fd);
        failed("regist GPIO int");
        return 0;
    }
    trace(INFO, 0x2020007, BMC_TEXT("register_chassis_interrupts completed.."));
    sp_dev_close(fd);
    // The clock is chosen before debouncing is switched on, so the filter does not begin with
    // another setting.
    set_gpio_debounce_clock(4, 3);
    if (enable_gpio_debounce(4) < 0) {
        trace(ERR, 0x2020008, BMC_TEXT("gpio4 enable debounce fail."));
        failed("GPIO04 debounce");
        return 0;
    }
    trace(INFO, 0x2020009, BMC_TEXT("gpio4 enable debounce completed."));
    trace(INFO, 0x20200ff, "[HW_INIT_BMC]:hardware init(BMC) end");
    return 0;
}
