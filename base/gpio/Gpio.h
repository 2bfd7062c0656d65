#pragma once
// The service processor's GPIO pins (libgpio of the base software), by pin
// number (port * 8 + bit). Each call opens "/dev/gpio0" through the device
// layer, issues one request and closes it. Results are negative (-errno)
// on failure.

#ifdef __cplusplus
extern "C" {
#endif

int get_gpio_dir(int pin);               // 0 input, 1 output
int get_gpio_data(int pin);              // level 0 or 1
int get_gpio_debounce_clock(int pin);    // clock select 0-3
int set_gpio_data_low(int pin);
int set_gpio_data_high(int pin);
int set_gpio_dir_output(int pin);
int set_gpio_dir_input(int pin);
int set_gpio_debounce_clock(int pin, int select);
int enable_gpio_debounce(int pin);

#ifdef __cplusplus
}
#endif
