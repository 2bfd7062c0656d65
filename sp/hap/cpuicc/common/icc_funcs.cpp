#include "hap/cpuicc/common/icc_funcs.h"

#include <string.h>

namespace {

// Image bit n is bit 7 - n % 8 of byte n / 8; a field's least significant
// bit lies at its lowest image bit.
void put(unsigned char* image, unsigned start, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; ++i)
        if ((value >> i) & 1u) {
            const unsigned n = start + i;
            image[n / 8] = static_cast<unsigned char>(image[n / 8] | (0x80u >> (n % 8)));
        }
}

uint32_t get(const unsigned char* image, unsigned start, unsigned width)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned n = start + i;
        if (image[n / 8] & (0x80u >> (n % 8)))
            v |= 1u << i;
    }
    return v;
}

} // namespace

unsigned long long SUB_CPUICC_uint32to64(unsigned int const* w)
{
    return (static_cast<unsigned long long>(w[0]) << 32) | w[1];
}

void SUB_CPUICC_uint64to32(unsigned long long v, unsigned int* w)
{
    w[0] = static_cast<unsigned int>(v >> 32);
    w[1] = static_cast<unsigned int>(v);
}

unsigned int SUB_CPUICC_PAtoCSR_ADR(unsigned long long address)
{
    return static_cast<unsigned int>(address) & 0x3FFFFFF8u;
}

int SUB_CPUICC_ICC_BIT_CHK(unsigned long long v, unsigned char n)
{
    return n < 64 ? static_cast<int>((v >> n) & 1u) : 0;
}

int* SUB_CPUICC_ICC_ARG2ARRAY(unsigned int mask, int* a)
{
    for (int i = 0; i < 32; ++i)
        a[i] = static_cast<int>((mask >> i) & 1u);
    return a;
}

int SUB_CPUICC_IS_INVALID_TC_NO(unsigned int tc, HAP_ERR_T* err)
{
    if (tc < 6)
        return 0;
    err->code = 0x1020002;   // HAP_ARG_PARA_CEI
    err->detail[0] = 0;
    err->detail[1] = tc;
    return 1;
}

fw_setup_info_t SUB_CPUICC_GET_FW_INFO(unsigned int* words, int offset)
{
    fw_setup_info_t r{};
    const int i = offset / 4;
    r.fw_ptr = static_cast<uint16_t>(words[i] >> 16);
    r.fw_len = static_cast<uint16_t>(words[i]);
    r.build_id = static_cast<uint16_t>(words[i + 1] >> 16);
    r.revision_id = static_cast<uint16_t>(words[i + 1]);
    return r;
}

unsigned char SUB_CPUICC_SWAP_BIT_IN_BYTE(unsigned char b)
{
    unsigned char r = 0;
    for (int k = 0; k < 8; ++k)
        if (b & (1u << k))
            r = static_cast<unsigned char>(r | (0x80u >> k));
    return r;
}

void SUB_CPUICC_PARSE_4BYTE(unsigned int v, unsigned char* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

void SUB_CPUICC_PARSE_2BYTE(unsigned short v, unsigned char* out)
{
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}

unsigned short SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(unsigned short ir)
{
    unsigned r = SUB_CPUICC_SWAP_BIT_IN_BYTE(static_cast<unsigned char>(ir));
    if (ir & 0x200u)
        r |= 0x100u;
    if (ir & 0x100u)
        r |= 0x200u;
    return static_cast<unsigned short>(r);
}

void SUB_CPUICC_CONV_IJTAG_MEMORY_to_DATA(ijtag_memory_map_t m, unsigned char* out)
{
    memset(out, 0, 16);
    put(out, 0, 32, m.SBUS_DATA_OUT);
    put(out, 32, 3, m.SBUS_RESULT_CODE);
    put(out, 35, 1, m.SBUS_RCV_DATA_VALID);
    put(out, 36, 1, m.SBUS_B36);
    put(out, 37, 7, m.SBUS_B37);
    put(out, 44, 1, m.SBUS_EXECUTE);
    put(out, 45, 1, m.SBUS_B45);
    put(out, 46, 1, m.SBUS_B46);
    put(out, 47, 1, m.SBUS_B47);
    put(out, 48, 1, m.SBUS_B125);   // the flag travels twice
    put(out, 49, 32, m.SBUS_DATA_IN);
    put(out, 81, 8, m.SBUS_COMMAND);
    put(out, 89, 8, m.SBUS_RCV_ADDR);
    put(out, 97, 8, m.SBUS_DATA_ADDR);
    put(out, 105, 1, m.SBUS_B105);
    put(out, 106, 1, m.SBUS_B106);
    put(out, 107, 1, m.SBUS_B107);
    put(out, 108, 1, m.SBUS_B108);
    put(out, 109, 16, m.SBUS_B109);
    put(out, 125, 1, m.SBUS_B125);
}

ijtag_memory_map_t SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(unsigned char* image)
{
    ijtag_memory_map_t m{};
    m.SBUS_DATA_OUT = get(image, 0, 32);
    m.SBUS_RESULT_CODE = static_cast<uint8_t>(get(image, 32, 3));
    m.SBUS_RCV_DATA_VALID = static_cast<uint8_t>(get(image, 35, 1));
    m.SBUS_B36 = static_cast<uint8_t>(get(image, 36, 1));
    m.SBUS_B37 = static_cast<uint8_t>(get(image, 37, 7));
    m.SBUS_EXECUTE = static_cast<uint8_t>(get(image, 44, 1));
    m.SBUS_B45 = static_cast<uint8_t>(get(image, 45, 1));
    m.SBUS_B46 = static_cast<uint8_t>(get(image, 46, 1));
    m.SBUS_B47 = static_cast<uint8_t>(get(image, 47, 1));
    m.SBUS_DATA_IN = get(image, 49, 32);
    m.SBUS_COMMAND = static_cast<uint8_t>(get(image, 81, 8));
    m.SBUS_RCV_ADDR = static_cast<uint8_t>(get(image, 89, 8));
    m.SBUS_DATA_ADDR = static_cast<uint8_t>(get(image, 97, 8));
    m.SBUS_B105 = static_cast<uint8_t>(get(image, 105, 1));
    m.SBUS_B106 = static_cast<uint8_t>(get(image, 106, 1));
    m.SBUS_B107 = static_cast<uint8_t>(get(image, 107, 1));
    m.SBUS_B108 = static_cast<uint8_t>(get(image, 108, 1));
    m.SBUS_B109 = static_cast<uint16_t>(get(image, 109, 16));
    m.SBUS_B125 = static_cast<uint8_t>(get(image, 125, 1));
    return m;
}
