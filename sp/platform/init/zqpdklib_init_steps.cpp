// The temporary loading step of the post hook: nothing to load on this
// chassis, reported as done.

#include "platform/init/PlatInit.h"

extern "C" int zqpdklib_tmp_loading(void)
{
    return 0;
}
