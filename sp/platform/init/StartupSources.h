#pragma once
// The start-up error sources that other programs leave for the service
// processor, decoded from their bytes: the boot loader's interface file
// and the result files of the start-up scripts.

#include <stddef.h>
#include <stdint.h>

#include <istream>
#include <string>

namespace sp::platinit {

// One error of the boot loader: its RAS code (at most 15 characters,
// zero-terminated) and the time it was found (seconds since 1970).
struct UbootError {
    char ras[16];
    int32_t seconds;
};

// The errors of a boot loader interface file of `size` bytes: the count at
// byte 84, then 32-byte entries from byte 88 (RAS code in the first 15
// bytes, seconds at 16). Only 29 entries fit in the 1024 bytes: a larger
// count is bounded. -1 when the file is not 1024 bytes long.
int ubootErrors(const unsigned char* file, size_t size, UbootError out[29]);

// The first row of a start-up script's result: the unit's tree path and
// the RAS code. False when the row lacks either, or the code is empty or
// longer than 15 characters.
bool scriptResult(std::istream& in, std::string& unit, std::string& ras);

} // namespace sp::platinit
