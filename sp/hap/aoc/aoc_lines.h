#pragma once
// The side-band lines of the modules: CMU expander 21's output register
// (power switch, ResetL, LED) and the IntL enable bits of the CMU board
// controller.

#include "hap/aoc/aoc_frame.h"

namespace aoc {

constexpr int AOC_GPIO_LINES = 21;
constexpr unsigned int AOC_GPIO_OUTPUT = 0x02000000;
constexpr unsigned int AOC_INTL_ENABLE = 0x100104;
// Expander units looked through for number 21.
constexpr size_t AOC_GPIO_SEARCH = 4;

struct LineBits {
    uint16_t psw, resetl, ledOn, ledBlink;
};
extern const LineBits kLineBits[AOC_MODULES];

// The 16-bit output register of a GPIO unit (first wire byte = bits 15-8),
// in an I2C block when asked. -1 when the automatic-return test fires.
int gpioRead(Frame& f, Component* gpio, uint16_t& value, bool block);
int gpioWrite(Frame& f, Component* gpio, uint16_t value);

// Read-modify-write of expander 21 for the ResetL and LED entries: keeps
// `keep` and sets `set`; `same` = whether the register was unchanged.
// DATA is untouched when the CMU has no expander 21 among its first four.
int gpioUpdate(Frame& f, uint16_t keep, uint16_t set, unsigned int* same);

} // namespace aoc
