#include "baseutil/sputil.h"

#include <cstring>

namespace {


template <typename T>
T load(const unsigned char* p, bool msbFirst)
{
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t shift = msbFirst ? 8 * (sizeof(T) - 1 - i) : 8 * i;
        v = static_cast<T>(v | static_cast<T>(static_cast<T>(p[i]) << shift));
    }
    return v;
}

template <typename T>
void store(unsigned char* p, T v, bool msbFirst)
{
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t shift = msbFirst ? 8 * (sizeof(T) - 1 - i) : 8 * i;
        p[i] = static_cast<unsigned char>(v >> shift);
    }
}

template <typename T>
void fromBytes(void* dst, const void* src, int count, bool msbFirst)
{
    if (dst == nullptr || src == nullptr) {
        return;
    }
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    for (int i = 0; i < count; ++i) {
        T v = load<T>(s + sizeof(T) * static_cast<size_t>(i), msbFirst);
        std::memcpy(d + sizeof(T) * static_cast<size_t>(i), &v, sizeof v);
    }
}

template <typename T>
void toBytes(void* dst, const void* src, int count, bool msbFirst)
{
    if (dst == nullptr || src == nullptr) {
        return;
    }
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    for (int i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, s + sizeof(T) * static_cast<size_t>(i), sizeof v);
        store<T>(d + sizeof(T) * static_cast<size_t>(i), v, msbFirst);
    }
}

template <typename T>
void swapInPlace(void* data, int count)
{
    if (data == nullptr) {
        return;
    }
    auto* p = static_cast<unsigned char*>(data);
    for (int i = 0; i < count; ++i) {
        unsigned char* e = p + sizeof(T) * static_cast<size_t>(i);
        for (size_t a = 0, b = sizeof(T) - 1; a < b; ++a, --b) {
            unsigned char t = e[a];
            e[a] = e[b];
            e[b] = t;
        }
    }
}

} // namespace


extern "C" {

void sputil_Byteswap16(void* data, int count) { swapInPlace<uint16_t>(data, count); }
void sputil_Byteswap32(void* data, int count) { swapInPlace<uint32_t>(data, count); }
void sputil_Byteswap64(void* data, int count) { swapInPlace<uint64_t>(data, count); }

void sputil_memcpy_MSBfirst_8to16(void* dst, const void* src, int count) { fromBytes<uint16_t>(dst, src, count, true); }
void sputil_memcpy_MSBfirst_8to32(void* dst, const void* src, int count) { fromBytes<uint32_t>(dst, src, count, true); }
void sputil_memcpy_MSBfirst_8to64(void* dst, const void* src, int count) { fromBytes<uint64_t>(dst, src, count, true); }
void sputil_memcpy_MSBfirst_16to8(void* dst, const void* src, int count) { toBytes<uint16_t>(dst, src, count, true); }
void sputil_memcpy_MSBfirst_32to8(void* dst, const void* src, int count) { toBytes<uint32_t>(dst, src, count, true); }
void sputil_memcpy_MSBfirst_64to8(void* dst, const void* src, int count) { toBytes<uint64_t>(dst, src, count, true); }
void sputil_memcpy_LSBfirst_8to16(void* dst, const void* src, int count) { fromBytes<uint16_t>(dst, src, count, false); }
void sputil_memcpy_LSBfirst_8to32(void* dst, const void* src, int count) { fromBytes<uint32_t>(dst, src, count, false); }
void sputil_memcpy_LSBfirst_16to8(void* dst, const void* src, int count) { toBytes<uint16_t>(dst, src, count, false); }
void sputil_memcpy_LSBfirst_32to8(void* dst, const void* src, int count) { toBytes<uint32_t>(dst, src, count, false); }

int sputil_bitcount16(uint16_t x) { return __builtin_popcount(x); }
int sputil_bitcount32(uint32_t x) { return __builtin_popcount(x); }
int sputil_bitcount64(uint64_t x) { return __builtin_popcountll(x); }

int sputil_ntz16(uint16_t x) { return x == 0 ? 0 : __builtin_ctz(x); }
int sputil_ntz32(uint32_t x) { return x == 0 ? 0 : __builtin_ctz(x); }
int sputil_ntz64(uint64_t x) { return x == 0 ? 0 : __builtin_ctzll(x); }

uint8_t sputil_bin2bcd(uint8_t bin)
{
    unsigned v = bin % 100u;
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

uint8_t sputil_bcd2bin(uint8_t bcd)
{
    unsigned hi = bcd >> 4;
    unsigned lo = bcd & 0xfu;
    hi = hi > 9 ? 9 : hi;
    lo = lo > 9 ? 9 : lo;
    return static_cast<uint8_t>(hi * 10 + lo);
}

} // extern "C"
