#pragma once
// Numbers of table cells read as the C library's strtoul reads them on the
// 32-bit service processor: a value beyond 32 bits reads as 0xFFFFFFFF, a
// leading '-' negates modulo 2^32. Results do not depend on the host's
// width of unsigned long.

#include <stdint.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace sp::hce::hce {

// `whole` tells whether the conversion consumed the whole text.
inline uint32_t strtoul32(const std::string& text, int base, bool* whole = nullptr)
{
    const char* b = text.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(b, &end, base);
    bool range = errno == ERANGE;
    if (whole)
        *whole = end == b + text.size();
    if (range)
        return 0xFFFFFFFFu;
    const char* p = b;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool neg = *p == '-';
    unsigned long long mag = neg ? (0ULL - v) : v;
    if (mag > 0xFFFFFFFFULL)
        return 0xFFFFFFFFu;
    uint32_t m = static_cast<uint32_t>(mag);
    return neg ? static_cast<uint32_t>(0u - m) : m;
}

} // namespace sp::hce::hce
