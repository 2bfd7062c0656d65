#pragma once
// The service processor's GPIO pins (libgpio of the base software), by pin
// number (port * 8 + bit). Each call opens "/dev/gpio0" through the device
// layer, issues one request and closes it. Results are negative (-errno)
// on failure.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An interrupt of a GPIO pin as the IPMI stack describes it (27 bytes). */
enum { THRESHOLD_SENSOR = 0, NON_THRESHOLD_SENSOR = 1 };
enum { EDGE = 0, LEVEL = 1 };
enum { RISING_EDGE = 0, FALLING_EDGE = 1, HIGH_LEVEL = 2, LOW_LEVEL = 3, BOTH_EDGES = 4 };
#pragma pack(push, 1)
typedef struct interrupt_sensor_info {
    int int_num;
    int ext_irq;
    uint16_t gpio_number;
    uint16_t sensor_number;
    uint16_t OwnerLUN;
    int sensor_type;
    int trigger_method;
    int trigger_type;
    uint8_t reading_on_assertion;
} interrupt_sensor_info;
#pragma pack(pop)

int get_gpio_dir(int pin);               // 0 input, 1 output
int get_gpio_data(int pin);              // level 0 or 1
int get_gpio_debounce_clock(int pin);    // clock select 0-3
int set_gpio_data_low(int pin);
int set_gpio_data_high(int pin);
int set_gpio_dir_output(int pin);
int set_gpio_dir_input(int pin);
int set_gpio_debounce_clock(int pin, int select);
int enable_gpio_debounce(int pin);
int set_gpio_pol_low(int pin);          // active low
int set_gpio_pol_high(int pin);         // active high
int set_gpio_no_pull_up_down(int pin);

/* Interrupts of the pins a table names, on an open "/dev/gpio0": 0, or -1
 * when an entry is refused (the entries before it stay registered). The
 * chassis lines and the lines a process waits for are registered alike. */
int register_chassis_interrupts(const interrupt_sensor_info* table, int count, int fd);
int register_sensor_interrupts(const interrupt_sensor_info* table, int count, int fd);
/* Waits for the next interrupt of a registered pin: 0 with `info` naming
 * its GPIO, or 1 when a second (of the system clock) passed without one,
 * -1 when the device fails. */
int wait_for_sensor_interrupts(int fd, interrupt_sensor_info* info);

#ifdef __cplusplus
}
static_assert(sizeof(interrupt_sensor_info) == 27, "interrupt_sensor_info is 27 bytes");
#endif
