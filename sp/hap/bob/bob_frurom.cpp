// FRU ROM transfers: the range split into I2C transfers by its length and
// alignment, with the ROM's write cycle waited out after each write.

#include "hap/bob/bob_frame.h"

using namespace bob;

namespace {

// Transfer size of a range, 0 when the length or the offset is refused;
// `none` for a range of length 0.
unsigned transferSize(uint32_t length, uint32_t offset, bool& none)
{
    none = false;
    unsigned size = 0;
    switch (length) {
    case 1:
    case 2:
    case 4:
    case 8:
        size = length;
        break;
    case 0:
        none = true;
        size = 16;
        break;
    default:
        size = length % 16 == 0 ? 16 : 0;
        break;
    }
    if (size == 0 || offset % size != 0)
        return 0;
    return size;
}

} // namespace

int bob_frurom(HCEInfo* info, uint8_t offsetWidth, bool blockMode, Component* rom, uint16_t writeWaitMs,
               const char* mode, const unsigned int* para, unsigned int* data)
{
    bool none = false;
    const unsigned size = transferSize(para[2], para[1], none);
    // The range must lie inside the ROM's address space (two-byte
    // addresses reach 65,536 bytes, one-byte 256): a longer one would wrap
    // in the offset word and overwrite the ROM's start.
    const uint64_t space = offsetWidth >= 2 ? 0x10000u : 0x100u;
    const bool outside = static_cast<uint64_t>(para[1]) + para[2] > space;
    if (size == 0 || outside) {
        print(info, BOB_AT, size == 0 ? "NG: alinement" : "NG");
        api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_PARA_CEI);
        api(info)->pushErrUnit(info, rom);
        return -1;
    }
    print(info, BOB_AT, "dataBytelen_buf=0x%x", none ? 0u : size);
    const int m = modeIndex(info, mode, {"READ", "WRITE"});
    if (m < 0) {
        print(info, BOB_AT, "NG");
        api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_MODE_CEI);
        api(info)->pushErrUnit(info, rom);
        return -1;
    }
    const bool read = m == 0;
    // Without a block a range of length 0 touches nothing.
    if (none && !blockMode)
        return 0;
    HwPort* port = hwPort(info);
    if (blockMode) {
        if (port)
            port->hwBlockStart(info, BOB_AT);
        if (autoRtn(info))
            return -1;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
    const unsigned shift = 8 * (4 - offsetWidth);
    for (uint32_t p = 0; p < para[2]; p += size) {
        const uint32_t offset = (para[1] + p) << shift;
        if (read)
            bob_i2c_read(info, BOB_AT, rom, offset, offsetWidth, bytes + p, static_cast<uint8_t>(size), BOB_I2C_PLAIN);
        else
            bob_i2c_write(info, BOB_AT, rom, offset, offsetWidth, bytes + p, static_cast<uint8_t>(size), BOB_I2C_PLAIN);
        if (autoRtn(info))
            return -1;
        if (!read) {
            wait(info, BOB_AT, writeWaitMs);
            if (autoRtn(info))
                return -1;
        }
    }
    if (blockMode) {
        if (port)
            port->hwBlockEnd(info, BOB_AT);
        if (autoRtn(info))
            return -1;
    }
    return 0;
}
