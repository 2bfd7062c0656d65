#include "remote/gateway/ZugServices.h"

extern "C" int ChgCode(int c)
{
    const unsigned char b = static_cast<unsigned char>(c & 0xFF);
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return 48;
}
