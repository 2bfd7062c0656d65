// Writes or reads a module's IntL enable bit (CMU board controller
// register 0x100104, bit 24 + module).

#include "hap/aoc/aoc_lines.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0)
        return -1;
    // The result is the position in the list: 0 for WRITE, 1 for READ.
    const int which = f.checkModes(mode, {"WRITE", "READ"});
    if (which < 0)
        return -1;
    AocUnits sbc;
    if (f.target("SBC_C", sbc) < 0)
        return -1;
    // An empty target list is not an access failure, so it needs its own test before sbc[0] is
    // used.
    if (sbc.empty())
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, 0}, &f.own);
    unsigned int value = 0;
    // Both modes start with this read, because the write must put back the other bits of the
    // register unchanged.
    f.api->hapi_sbc_intnl_read32(info, f.file, __LINE__, sbc[0], aoc::AOC_INTL_ENABLE, &value, 4);
    if (f.failed())
        return -1;
    const unsigned module = para[0];
    if (module >= AOC_MODULES)
        return -1;
    // Module 2 uses bit 26. The range check above has to come first, since it bounds the shift.
    const unsigned shift = 24 + module;
    if (which == 1) {
        data[0] = (value >> shift) & 1u;
        return 0;
    }
    // The module's bit is cleared before the new value is merged in, so a 0 in PARA[1] switches it
    // off.
    unsigned int now = (value & ~(1u << shift)) | (para[1] << shift);
    f.api->hapi_sbc_intnl_write32(info, f.file, __LINE__, sbc[0], aoc::AOC_INTL_ENABLE, &now, 4);
    return f.failed() ? -1 : 0;
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_INTL_SBC_WRITE)
{
    return aoc::guard(info, "AOC_R_CMUC_INTL_SBC_WRITE", body, mode, para, data);
}
