#pragma once
// Shifts that give 0 for a count of at least the word width (the count
// taken as an unsigned byte), as the bit functions define them.

namespace cpu {

template <class T>
T shl(T v, int count)
{
    unsigned c = static_cast<unsigned char>(count);
    return c >= sizeof(T) * 8 ? T(0) : static_cast<T>(v << c);
}
template <class T>
T shr(T v, int count)
{
    unsigned c = static_cast<unsigned char>(count);
    return c >= sizeof(T) * 8 ? T(0) : static_cast<T>(v >> c);
}
// ((a << b) >> (W - d) << (W - d)) >> c on a W-bit word.
template <class T>
T mshift(T a, int b, int c, int d)
{
    // W - d as the shifts read it (its low byte), taken without a signed
    // overflow for any d.
    const int wd = static_cast<unsigned char>(static_cast<unsigned>(sizeof(T) * 8) - static_cast<unsigned>(d));
    T v = shl<T>(a, b);
    v = shl<T>(shr<T>(v, wd), wd);
    return shr<T>(v, c);
}
// The 32 bits of x in reverse order.
unsigned int reverse32(unsigned int x);

} // namespace cpu
