/*
 * Opens the three board controller devices into process-wide descriptors, which later calls leave
 * alone once they are above 0.
 */
#include "sbcfd/SbcFd.h"

#include "devlayer/DevLayer.h"

#include <fcntl.h>

int global_sbcfd_io = -1;
int global_sbcfd_env = -1;
int global_sbcfd_as = -1;

static void openDevice(const char* path, int* fd)
{
    /* A failed open leaves the value at or below 0, which keeps the loop going. */
    for (int tries = 0; *fd <= 0 && tries < 3; ++tries)
        *fd = sp_dev_open(path, O_RDWR);
}

int sbcfd_open_devices(void)
{
    openDevice("/dev/sbc_io", &global_sbcfd_io);
    openDevice("/dev/sbc_env", &global_sbcfd_env);
    openDevice("/dev/sbc_as", &global_sbcfd_as);
    return global_sbcfd_io > 0 && global_sbcfd_env > 0 && global_sbcfd_as > 0 ? 0 : -1;
}
