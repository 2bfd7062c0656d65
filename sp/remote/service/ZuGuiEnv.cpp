// What the user-interface readers hold between calls, and its release.

#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

extern "C" {

int ZU_GuiFree(void)
{
    debug_print("start:ZU_GuiFree\n");
    sp::remote::zu::releaseRegistInfo();
    return 0;
}

} // extern "C"
