#include "sbcfd/SbcFd.h"

int global_sbcfd_io = -1;
int global_sbcfd_env = -1;
int global_sbcfd_as = -1;
