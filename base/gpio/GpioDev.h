#pragma once
// Requests of the service processor's GPIO device "/dev/gpio0" as libgpio
// issues them (one pin per request). Shared by libgpio and the simulated
// chassis. The record carries no pointers.
//
// Pins are numbered port * 8 + bit. Ports 0 to 3 are full pins (direction,
// level, debounce clock); higher ports are output-only pins: their
// direction reads as output and cannot be changed, and they have no
// debounce clock.

#include <linux/ioctl.h>
#include <stdint.h>

struct sp_gpio_req {
    uint32_t pin;
    int32_t value;   // in: the value to set; out: the value read
};
static_assert(sizeof(struct sp_gpio_req) == 8, "sp_gpio_req is 8 bytes");

#define SP_GPIO_IOC_TYPE 'g'
#define SP_GPIO_GET_DIR _IOWR(SP_GPIO_IOC_TYPE, 1, struct sp_gpio_req)       // 0 input, 1 output
#define SP_GPIO_SET_DIR _IOW(SP_GPIO_IOC_TYPE, 2, struct sp_gpio_req)        // value 0 input, 1 output
#define SP_GPIO_GET_DATA _IOWR(SP_GPIO_IOC_TYPE, 3, struct sp_gpio_req)      // the level on the pin
#define SP_GPIO_SET_DATA _IOW(SP_GPIO_IOC_TYPE, 4, struct sp_gpio_req)       // output level 0/1
#define SP_GPIO_GET_DEBOUNCE _IOWR(SP_GPIO_IOC_TYPE, 5, struct sp_gpio_req)  // clock select 0-3
#define SP_GPIO_SET_DEBOUNCE _IOW(SP_GPIO_IOC_TYPE, 6, struct sp_gpio_req)   // clock select 0-3
#define SP_GPIO_ENABLE_DEBOUNCE _IOW(SP_GPIO_IOC_TYPE, 7, struct sp_gpio_req)

#define SP_GPIO_SET_POLARITY _IOW(SP_GPIO_IOC_TYPE, 8, struct sp_gpio_req)   // 0 active low, 1 active high
#define SP_GPIO_SET_PULL _IOW(SP_GPIO_IOC_TYPE, 9, struct sp_gpio_req)       // 0 none, 1 down, 2 up
// Interrupt trigger of an input pin (value: SP_GPIO_TRIG_*; NONE removes it).
#define SP_GPIO_SET_TRIGGER _IOW(SP_GPIO_IOC_TYPE, 10, struct sp_gpio_req)
// The oldest interrupt of a triggered pin not taken yet: pin and level at
// the time; -EAGAIN when there is none.
#define SP_GPIO_TAKE_EVENT _IOWR(SP_GPIO_IOC_TYPE, 11, struct sp_gpio_req)

#define SP_GPIO_TRIG_NONE 0
#define SP_GPIO_TRIG_RISING 1
#define SP_GPIO_TRIG_FALLING 2
#define SP_GPIO_TRIG_BOTH 3
#define SP_GPIO_TRIG_HIGH 4
#define SP_GPIO_TRIG_LOW 5
#define SP_GPIO_EVENTS_MAX 64

#define SP_GPIO_PINS 256
#define SP_GPIO_FULL_PINS 32   // ports 0-3
