#include "gpio/Gpio.h"

#include "devlayer/DevLayer.h"
#include "gpio/GpioDev.h"

#include <fcntl.h>

#include <cerrno>

namespace {

int request(unsigned long req, int pin, int value, bool wantValue)
{
    if (pin < 0 || pin >= SP_GPIO_PINS) {
        return -EINVAL;
    }
    int fd = sp_dev_open("/dev/gpio0", O_RDWR);
    if (fd < 0) {
        return -(errno ? errno : EIO);
    }
    sp_gpio_req r{static_cast<uint32_t>(pin), value};
    int rc = sp_dev_ioctl(fd, req, &r);
    int err = errno;
    sp_dev_close(fd);
    if (rc < 0) {
        return -(err ? err : EIO);
    }
    return wantValue ? r.value : 0;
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
    if (select < 0 || select > 3) {
        return -EINVAL;
    }
    return request(SP_GPIO_SET_DEBOUNCE, pin, select, false);
}
int enable_gpio_debounce(int pin) { return request(SP_GPIO_ENABLE_DEBOUNCE, pin, 1, false); }
}
