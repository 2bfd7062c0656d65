#include "hap/cpuicc/common/icc_frame.h"

int CPUICC_COM_I2C_WRITE32(HCEInfo* info, Component* unit, unsigned char dev, unsigned int offset,
                           unsigned char offsetLength, const unsigned int* data, unsigned char bytes,
                           unsigned char flags)
{
    icc::Frame f(info, "CPUICC_COM_I2C_WRITE32.cpp");
    // The second write word would mask the register write: cleared first.
    unsigned long long zero = 0;
    if (f.api->hapi_i2c_write64(info, f.file, __LINE__, unit, dev, 0xFEu << 24, offsetLength, &zero, 8, flags) < 0 ||
        f.failed())
        return -1;
    unsigned int words[2] = {data[0], bytes > 4 ? data[1] : 0};
    if (f.api->hapi_i2c_write32(info, f.file, __LINE__, unit, dev, offset, offsetLength, words, bytes, flags) < 0 ||
        f.failed())
        return -1;
    return 0;
}
