#pragma once
// PMBus command table and data formats of the BoB plug-in, free of any
// hardware access so that the conversions can be checked on their own.
//
// Formats (PMBus 1.2 part II):
//  - LINEAR11: bits 15-11 a signed 5-bit exponent N, bits 10-0 a signed
//    11-bit mantissa Y; value = Y * 2^N. Currents, temperatures, fan speeds
//    and input voltages use it; negative readings are real (a reverse
//    current, a sub-zero inlet temperature).
//  - VOUT (ULINEAR16 scaled by VOUT_MODE): VOUT_MODE bits 6-5 = 00 selects
//    the linear mode, bits 4-0 a signed exponent; value = raw * 2^N with
//    the raw word unsigned.
//  - DIRECT (as the plug-in uses it): bits 10-0 of the word times a fixed
//    coefficient.
// Results are integers (millivolts, milliamperes, ... or whole units),
// computed in 64 bits so that no exponent of the format can overflow the
// arithmetic; a result that does not fit the 32-bit data word is refused.

#include <stdint.h>

extern "C" {

// One row of the standard command table: code, access kind (0 write only,
// 1 read only, 2 read and write, 3 command without data), data bytes.
struct PMBusCmdRow {
    uint8_t code;
    uint8_t access;
    uint8_t bytes;
};
static_assert(sizeof(PMBusCmdRow) == 3, "a command row is 3 bytes");

constexpr int PMBUS_STD_CMD_ROWS = 151;
extern const PMBusCmdRow PMBusStdCmds[PMBUS_STD_CMD_ROWS];
}

namespace bob::pmbus {

// The row of a standard command code, null when the code has no row.
const PMBusCmdRow* stdRow(uint8_t code);

// Exponent of VOUT_MODE bits 4-0 (-16 .. 15).
int voutExponent(uint8_t voutMode);
// True when VOUT_MODE selects the linear format (bits 6-5 both 0).
bool voutIsLinear(uint8_t voutMode);

struct Conversion {
    bool ok;         // false: the value does not fit the result type
    int64_t value;   // exact integer result (truncated toward zero)
    int exponent;    // the exponent that was applied
};

// LINEAR11 word (low 16 bits of `word`) times `multiplier`.
Conversion linear11(uint32_t word, int64_t multiplier);
// VOUT raw word (low 16 bits, unsigned) scaled by VOUT_MODE, in thousandths
// (millivolts). ok is false for a non-linear mode or a result above 32 bits.
Conversion voutMilli(uint32_t raw, uint8_t voutMode);
// DIRECT: bits 10-0 of `word` times `coefficient`, truncated toward zero.
Conversion direct(uint32_t word, double coefficient);

// Packs a result into the 32-bit data word: signed results keep their
// two's complement form. Returns false when the value needs more bits.
bool fitsSigned32(int64_t v);
bool fitsUnsigned32(int64_t v);

// Encoders for device models and tests: the LINEAR11 word nearest to
// value * 2^-exponent with the given exponent.
uint16_t encodeLinear11(double value, int exponent);

} // namespace bob::pmbus
