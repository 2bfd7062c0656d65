// BOB_R_ROUTER_GPIO, BOB_R_CMUC_GPIO, BOB_R_BOBC_GPIO: dumps of the I2C GPIO
// expanders of a router, a CMU controller or the chassis board.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

// The three entries differ only in the unit kind they require; each goes through guard and its
// wrapper into this function, which picks the dump routine by mode. The unit found is not passed
// to that routine: the lookup checks that the call has one unit of the right kind, and list is
// otherwise used only to report a bad mode. The routine's result is not looked at, so the return
// value comes from entryResult.
int dump(HCEInfo* info, const char* kind, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (targetOne(info, BOB_AT, kind, list) < 0)
        return -1;
    switch (modeIndex(info, mode, {"READ_INPUT", "READ_OUTPUT", "READ_ALL"})) {
    case 0:
        bob_i2cgpio_read_input(info, para, data);
        break;
    case 1:
        bob_i2cgpio_read_output(info, para, data);
        break;
    case 2:
        bob_i2cgpio_read_all(info, para, data);
        break;
    default:
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, &list);
    }
    return entryResult(info);
}

// guard is given a body without a parameter for the unit kind, so each of these wrappers fixes
// one.
int router(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return dump(info, "ROUTER", mode, para, data);
}
int cmuc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return dump(info, "CMUC", mode, para, data);
}
int bobc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return dump(info, "BOBC", mode, para, data);
}

} // namespace

extern "C" int BOB_R_ROUTER_GPIO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_ROUTER_GPIO", router, mode, para, data);
}

extern "C" int BOB_R_CMUC_GPIO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_CMUC_GPIO", cmuc, mode, para, data);
}

extern "C" int BOB_R_BOBC_GPIO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_BOBC_GPIO", bobc, mode, para, data);
}
