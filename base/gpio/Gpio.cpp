/*
 * Turns pin numbers and interrupt tables into requests on the GPIO device. The single-pin calls go
 * through one helper that checks the pin, has the device opened for that request alone and folds
 * errno into a negative result. The interrupt calls work on a descriptor the caller keeps open:
 * register the table first, then wait in a loop on the device. They report failure as plain -1,
 * not as -errno.
 */
#include "gpio/Gpio.h"

#include "devlayer/DevLayer.h"
#include "platform/Clock.h"
#include "gpio/GpioDev.h"

#include <fcntl.h>

#include <unistd.h>

#include <cerrno>

namespace {

int request(unsigned long req, int pin, int value, bool wantValue)
{
    if (pin < 0 || pin >= SP_GPIO_PINS) {
        return -EINVAL;
    }
    // The range check comes first, so a negative pin never reaches this unsigned cast.
    sp_gpio_req r{static_cast<uint32_t>(pin), value};
    errno = 0;
    if (sp_dev_request("/dev/gpio0", O_RDWR, req, &r) < 0) {
        // EIO stands in when errno is still 0, so a failure cannot come back as 0, which means
        // success or a low level.
        return -(errno ? errno : EIO);
    }
    return wantValue ? r.value : 0;
}

int triggerOf(const interrupt_sensor_info& e)
{
    // Method and type must agree: LEVEL with RISING_EDGE gives -1, and so does EDGE with
    // HIGH_LEVEL. Any method other than LEVEL is treated as edge.
    if (e.trigger_method == LEVEL)
        return e.trigger_type == LOW_LEVEL ? SP_GPIO_TRIG_LOW : e.trigger_type == HIGH_LEVEL ? SP_GPIO_TRIG_HIGH : -1;
    switch (e.trigger_type) {
    case RISING_EDGE:
        return SP_GPIO_TRIG_RISING;
    case FALLING_EDGE:
        return SP_GPIO_TRIG_FALLING;
    case BOTH_EDGES:
        return SP_GPIO_TRIG_BOTH;
    default:
        return -1;
    }
}

int registerTable(const interrupt_sensor_info* table, int count, int fd)
{
    if (!table || count < 0 || fd < 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        const int trig = triggerOf(table[i]);
        sp_gpio_req r{table[i].gpio_number, trig};
        // An untranslatable trigger stops the loop before the device is asked.
        if (trig < 0 || sp_dev_ioctl(fd, SP_GPIO_SET_TRIGGER, &r) < 0)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" {
int get_gpio_dir(int pin) { return request(SP_GPIO_GET_DIR, pin, 0, true); }
int get_gpio_data(int pin) { return request(SP_GPIO_GET_DATA, pin, 0, true); }
int get_gpio_debounce_clock(int pin) { return request(SP_GPIO_GET_DEBOUNCE, pin, 0, true); }
int set_gpio_data_low(int pin) { return request(SP_GPIO_SET_DATA, pin, 0, false); }
int set_gpio_data_high(int pin) { return request(SP_GPIO_SET_DATA, pin, 1, false); }
int set_gpio_dir_output(int pin) { return request(SP_GPIO_SET_DIR, pin, 1, false); }
int set_gpio_dir_input(int pin) { return request(SP_GPIO_SET_DIR, pin, 0, false); }
int set_gpio_debounce_clock(int pin, int select)
{
    // The helper checks only the pin, so the clock select is checked here.
    if (select < 0 || select > 3) {
        return -EINVAL;
    }
    return request(SP_GPIO_SET_DEBOUNCE, pin, select, false);
}
int enable_gpio_debounce(int pin) { return request(SP_GPIO_ENABLE_DEBOUNCE, pin, 1, false); }
int set_gpio_pol_low(int pin) { return request(SP_GPIO_SET_POLARITY, pin, 0, false); }
int set_gpio_pol_high(int pin) { return request(SP_GPIO_SET_POLARITY, pin, 1, false); }
int set_gpio_no_pull_up_down(int pin) { return request(SP_GPIO_SET_PULL, pin, 0, false); }

int register_chassis_interrupts(const interrupt_sensor_info* table, int count, int fd)
{
    return registerTable(table, count, fd);
}

int register_sensor_interrupts(const interrupt_sensor_info* table, int count, int fd)
{
    return registerTable(table, count, fd);
}

int wait_for_sensor_interrupts(int fd, interrupt_sensor_info* info)
{
    // Woken without an event once a second of real time (20 looks 50 ms
    // apart). The device has no wake-up of its own, so it is looked at
    // shortly in real time; an end measured on the scaled clock made every
    // look also a wake-up without an event, 20 a second, and the caller's
    // loop traced each of them.
    constexpr int kLooks = 20;
    for (int look = 0;; ++look) {
        sp_gpio_req r{0, 0};
        if (sp_dev_ioctl(fd, SP_GPIO_TAKE_EVENT, &r) == 0) {
            // The pin sits above the low byte: 0x1501 gives GPIO 0x15, which is 21. The unsigned
            // cast keeps the shift from copying a sign bit.
            if (info)
                info->gpio_number = static_cast<uint16_t>(static_cast<uint32_t>(r.value) >> 8);
            return 0;
        }
        // Only EAGAIN means no event yet; any other error ends the wait at once.
        if (errno != EAGAIN)
            return -1;
        // The last look returns without sleeping, so 20 looks hold 19 sleeps, about 950 ms.
        if (look + 1 >= kLooks)
            return 1;
        usleep(50000);
    }
}
}
