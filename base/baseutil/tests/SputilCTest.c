/* The helpers are callable from C. */
#include "baseutil/sputil.h"

int sputil_c_check(void)
{
    unsigned char be[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t v = 0;
    sputil_memcpy_MSBfirst_8to32(&v, be, 1);
    return v == 0x12345678u && sputil_ntz16(0x10) == 4 && sputil_bin2bcd(59) == 0x59;
}
