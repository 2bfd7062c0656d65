#pragma once
/*
 * Byte-order and bit helpers of the base utility library (C linkage).
 *
 * Copies are memcpy-like: destination first, then source, then the number
 * of multi-byte values (not bytes). "MSBfirst" byte strings hold each value
 * most significant byte first (big-endian, as FRU images and I2C devices
 * keep them); "LSBfirst" ones least significant byte first (PMBus data).
 * A count of 0 or less copies nothing; the buffers may be unaligned.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reverse the bytes of each of `count` 16/32/64-bit values in place. */
void sputil_Byteswap16(void* data, int count);
void sputil_Byteswap32(void* data, int count);
void sputil_Byteswap64(void* data, int count);

/* Byte string (MSB first) -> native values. */
void sputil_memcpy_MSBfirst_8to16(void* dst16, const void* src8, int count);
void sputil_memcpy_MSBfirst_8to32(void* dst32, const void* src8, int count);
void sputil_memcpy_MSBfirst_8to64(void* dst64, const void* src8, int count);
/* Native values -> byte string (MSB first). */
void sputil_memcpy_MSBfirst_16to8(void* dst8, const void* src16, int count);
void sputil_memcpy_MSBfirst_32to8(void* dst8, const void* src32, int count);
void sputil_memcpy_MSBfirst_64to8(void* dst8, const void* src64, int count);
/* The same, least significant byte first. */
void sputil_memcpy_LSBfirst_8to16(void* dst16, const void* src8, int count);
void sputil_memcpy_LSBfirst_8to32(void* dst32, const void* src8, int count);
void sputil_memcpy_LSBfirst_16to8(void* dst8, const void* src16, int count);
void sputil_memcpy_LSBfirst_32to8(void* dst8, const void* src32, int count);

/* Number of set bits. */
int sputil_bitcount16(uint16_t x);
int sputil_bitcount32(uint32_t x);
int sputil_bitcount64(uint64_t x);

/* Number of trailing zero bits. For 0 the result is 0, so a result used
 * as a table row (sensor state word -> state text) stays inside the table;
 * callers that must tell "bit 0" from "no bit" test the value first. */
int sputil_ntz16(uint16_t x);
int sputil_ntz32(uint32_t x);
int sputil_ntz64(uint64_t x);

/* Two decimal digits as a BCD byte (45 -> 0x45); values above 99 keep
 * their last two digits. */
uint8_t sputil_bin2bcd(uint8_t bin);
/* BCD byte -> binary (0x45 -> 45); a nibble above 9 counts as 9. */
uint8_t sputil_bcd2bin(uint8_t bcd);

#ifdef __cplusplus
}

/* Value forms: the value with its bytes reversed. */
inline uint16_t sputil_Byteswap(uint16_t v) { return static_cast<uint16_t>(__builtin_bswap16(v)); }
inline uint32_t sputil_Byteswap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t sputil_Byteswap(uint64_t v) { return __builtin_bswap64(v); }
inline int16_t sputil_Byteswap(int16_t v) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v))); }
inline int32_t sputil_Byteswap(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
inline int64_t sputil_Byteswap(int64_t v) { return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(v))); }
#endif
