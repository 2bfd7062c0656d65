// BOB_R_CMUC_FRUROM and BOB_R_BOBC_FRUROM: the FRU ROMs of a CMU, of the
// BIOU and of the power supplies.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

// Both entries narrow the call down to a single FRU ROM and pass it to bob_frurom, whose own
// result is not used: entryResult gives the return value. cmuc takes the ROM straight from the
// targets, while bobc lets para[0] choose between the BIOU's ROM and that of a power supply. A
// unit count other than the expected one is refused before any ROM access, so list[0] exists when
// it is used.
constexpr int kSupplies = 18;

int cmuc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    const int n = target(info, BOB_AT, "FRUROM", list);
    if (n < 0)
        return -1;
    print(info, BOB_AT, "HAPI_GET_TARGET num of cmu frurom = %d", n);
    if (n != 1)
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, &list);
    if (para[0] != 0)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, &list);
    bob_frurom(info, 2, true, list[0], 5, mode, para, data);
    return entryResult(info);
}

int bobc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    // The low byte is the kind (0 BIOU, 1 power supply), the next byte the index: 0x0201 means
    // kind 1, index 2. The shift binds tighter than the mask, and the upper 16 bits are ignored.
    const unsigned kind = para[0] & 0xFF;
    const unsigned index = para[0] >> 8 & 0xFF;
    std::vector<Component*> list;
    if (kind == 0) {
        const int n = target(info, BOB_AT, "FRUROM", list);
        if (n < 0)
            return -1;
        if (n != 1) {
            print(info, BOB_AT, "NG: HAPI_GET_TARGET num of biou frurom = %d", n);
            api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_UNIT_CEI);
            if (!list.empty())
                api(info)->pushErrUnit(info, list);
            return -1;
        }
        if (index != 0)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, &list);
        bob_frurom(info, 2, false, list[0], 5, mode, para, data);
        return entryResult(info);
    }
    if (kind == 1) {
        std::vector<Component*> psus;
        const int n = target(info, BOB_AT, "PSU", psus);
        if (n < 0)
            return -1;
        // The targets must hold all 18 supplies, although only indexes 0 to 2 are accepted below.
        // This also guarantees that psus[index] is in range.
        if (n != kSupplies) {
            print(info, BOB_AT, "NG: HAPI_GET_TARGET num of psu = %d", n);
            api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_UNIT_CEI);
            return -1;
        }
        if (index > 2)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        std::vector<Component*> parents{psus[index]};
        // The ROM is looked up beneath the chosen supply only, so exactly one is expected. autoRtn
        // is asked before the count is judged, so a failed lookup is not reported as a wrong
        // number of units.
        const int r = api(info)->hapi_get_units(info, BOB_AT, "FRUROM", parents, list, 0, 0);
        if (autoRtn(info))
            return -1;
        if (r != 1) {
            print(info, BOB_AT, "NG: HAPI_GET_UNITS num of psu frurom = %d", r);
            api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_UNIT_CEI);
            if (!list.empty())
                api(info)->pushErrUnit(info, list);
            return -1;
        }
        bob_frurom(info, 1, false, list[0], 10, mode, para, data);
        return entryResult(info);
    }
    // Kinds from 2 to 255 end here as a parameter error.
    return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
}

} // namespace

extern "C" int BOB_R_CMUC_FRUROM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_CMUC_FRUROM", cmuc, mode, para, data);
}

extern "C" int BOB_R_BOBC_FRUROM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_BOBC_FRUROM", bobc, mode, para, data);
}
