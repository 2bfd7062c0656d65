// The module access layer: register reads and writes with the retry rule,
// one register on several modules, the latched flags kept across the two
// sides, and the modules' initialisation flags kept by the router.

#include "hap/aoc/aoc_frame.h"

#include <string.h>

using aoc::Api;

namespace {

const char* const kFile = "aoc_access.cpp";

// Gives null when the API object is not an aoc::Api. The functions below use the result unchecked;
// aoc::guard and aoc::runFor make the same cast test before they run a body.
Api* apiOf(HCEInfo* info)
{
    return dynamic_cast<Api*>(info->getAPI());
}

// True only when the last API call failed and automatic error return is on. With it off, a failed
// access is not reported here, and the functions below go on to the retry.
bool failed(HCEInfo* info)
{
    return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1;
}

// Slot of a flag byte in the first bytes of the module's HAP data; -1 for
// a byte without one (6 and 7 belong to both sides).
int slotOf(uint8_t flagByte)
{
    // Flag bytes 3-5 use slots 0-2 and 9-14 use slots 4-9, so slot 3 stays unused; flag byte 11,
    // for example, is in slot 6.
    switch (flagByte) {
    case 3:
    case 4:
    case 5:
        return flagByte - 3;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return flagByte - 5;
    default:
        return -1;
    }
}

// Lanes of each side by flag byte number 0-14.
const uint8_t kSideMask[3][15] = {
    {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0, 0, 0, 0x55, 0x55, 0x55, 0xFF, 0xFF, 0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0},
    {0, 0, 0, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
};

// The two high words tell a read from a write of the same flag; the low word is common to both.
struct InitCommand {
    uint32_t readHigh, writeHigh, low;
};
const InitCommand kInitCommand[AOC_MODULES] = {
    {0x0A080000, 0x09080000, 0x097000C0},
    {0x0A020000, 0x09020000, 0x095000C0},
    {0x0A002000, 0x09002000, 0x091000C0},
};

// Joins the high and low words into one 64-bit command: reading module 1 gives 0x0A020000095000C0.
// A module number out of range gives 0.
unsigned long long initCommand(uint8_t module, bool write)
{
    if (module >= AOC_MODULES)
        return 0;
    const InitCommand& c = kInitCommand[module];
    return static_cast<unsigned long long>(write ? c.writeHigh : c.readHigh) << 32 | c.low;
}

} // namespace

// Returns 0 only when the first attempt works. After a retry the result is -1 even if the retry
// succeeded, so callers must look at the HAP error code: HAP_HW_ACCESS_UE means the access failed
// for good, HAP_HW_ACCESS_CEI that it recovered. Frame::fatal makes that distinction.
extern "C" int AOC_READ(HCEInfo* info, Component* unit, uint32_t offset, uint8_t count, uint8_t* buffer)
{
    Api* a = apiOf(info);
    // The register number travels in the top byte of the 32-bit offset: 0xC4 becomes 0xC4000000.
    // The same lambda serves the first attempt and the retry, so both make an identical access.
    auto once = [&] { return a->hapi_i2c_read(info, kFile, __LINE__, unit, 0, offset << 24, 1, buffer, count, 0); };
    if (once() == 0)
        return 0;
    // With automatic error return on, the failure ends the access here and no retry is made.
    if (failed(info))
        return -1;
    aoc::retry(info, a, kFile, unit, 8, offset, count, buffer, 0, false, once);
    return -1;
}

// Follows the result rule of AOC_READ, and adds the settle time the module needs after a write
// before it is accessed again.
extern "C" int AOC_WRITE(HCEInfo* info, Component* unit, uint32_t offset, uint8_t count, uint8_t* buffer,
                         uint16_t settleMs)
{
    Api* a = apiOf(info);
    auto once = [&] { return a->hapi_i2c_write(info, kFile, __LINE__, unit, 0, offset << 24, 1, buffer, count, 0); };
    if (once() == 0) {
        a->hapi_wait(info, kFile, __LINE__, settleMs);
        return failed(info) ? -1 : 0;
    }
    if (failed(info))
        return -1;
    // A write that got through on a retry needs the settle time too; one that failed for good does
    // not.
    if (aoc::retry(info, a, kFile, unit, 8, offset, count, buffer, 0, false, once) == HAP_HW_ACCESS_CEI)
        a->hapi_wait(info, kFile, __LINE__, settleMs);
    return -1;
}

// Writes the same bytes to each module selected by the mask and goes on past a module that fails,
// so one bad module doesn't keep the others from being written. With automatic error return on,
// the first failure ends the loop instead.
int AOC_WRITE_ALL(HCEInfo* info, AocUnits units, uint32_t offset, uint8_t count, uint8_t* buffer,
                  uint32_t moduleMask, uint16_t settleMs)
{
    Api* a = apiOf(info);
    const int n = a->hapi_get_target(info, kFile, __LINE__, "AOC", units, 0x80000000u, 0);
    if (failed(info))
        return -1;
    // Holds the code of the latest retry. A module written at the first attempt leaves it alone,
    // so a recovery on module 0 still shows after module 1 went through cleanly.
    uint32_t last = 0;
    // A module that failed for good stands above a later one that only
    // needed a retry: the caller must not go on as if every module was
    // written.
    bool anyUe = false;
    HAP_ERR_T ue{};
    AocUnits ueUnits;
    for (int i = 0; i < n && i < static_cast<int>(units.size()); ++i) {
        Component* u = units[static_cast<size_t>(i)];
        if (!aoc::selected(moduleMask, u))
            continue;
        auto once = [&] { return a->hapi_i2c_write(info, kFile, __LINE__, u, 0, offset << 24, 1, buffer, count, 0); };
        if (once() == 0)
            continue;
        if (failed(info))
            return -1;
        last = aoc::retry(info, a, kFile, u, 8, offset, count, buffer, 0, false, once);
        // Only the first lasting failure is saved, together with its module.
        if (last == HAP_HW_ACCESS_UE && !anyUe) {
            anyUe = true;
            a->getHAPErr(info, &ue);
            ueUnits.push_back(u);
        }
    }
    if (anyUe) {
        // A later retry may have replaced the HAP error. If module 0 fails for good and module 1
        // then recovers, last is HAP_HW_ACCESS_CEI, and the saved error of module 0 is set again
        // with its unit.
        if (last != HAP_HW_ACCESS_UE) {
            a->setHAPErr(info, kFile, __LINE__, &ue);
            a->pushErrUnit(info, ueUnits);
        }
        return -1;
    }
    // One wait after the loop covers all modules written, instead of one wait for each.
    a->hapi_wait(info, kFile, __LINE__, settleMs);
    if (failed(info))
        return -1;
    return last == HAP_HW_ACCESS_CEI ? -1 : 0;
}

extern "C" int AOC_BUFFER_READ(HCEInfo* info, Component* unit, uint8_t flagByte, uint8_t* value)
{
    unsigned char image[AOC_HAPDATA_BYTES] = {};
    apiOf(info)->hapi_get_currenthap_data(info, kFile, __LINE__, unit, image, sizeof image);
    if (failed(info))
        return -1;
    // A flag byte without a slot reads as 0 and still counts as success, so callers can loop over
    // 3 to 14 without exceptions.
    const int slot = slotOf(flagByte);
    *value = slot < 0 ? 0 : image[slot];
    return 0;
}

extern "C" int AOC_BUFFER_WRITE(HCEInfo* info, Component* unit, uint8_t flagByte, uint8_t* value)
{
    Api* a = apiOf(info);
    unsigned char image[AOC_HAPDATA_BYTES] = {};
    // The current image is fetched first because the update passes the whole image along with the
    // changed part.
    a->hapi_get_currenthap_data(info, kFile, __LINE__, unit, image, sizeof image);
    if (failed(info))
        return -1;
    const int slot = slotOf(flagByte);
    // Nothing is kept for a byte without a slot, and this is not an error.
    if (slot < 0)
        return 0;
    image[slot] = *value;
    if (flagByte <= 5) {
        a->hapi_set_hap_data(info, kFile, __LINE__, unit, image + slot, 1, 1, image,
                             sizeof image);
    } else {
        // The two-byte pair that holds the slot: 4-5, 6-7 or 8-9.
        const int pair = slot & ~1;
        // Clearing the lowest bit finds the start of the pair: flag byte 12 is slot 7, so bytes 6
        // and 7 are written, with byte 6 as it was just read.
        a->hapi_set_hap_data(info, kFile, __LINE__, unit, image + pair, 2, 2, image,
                             sizeof image);
    }
    return failed(info) ? -1 : 0;
}

extern "C" int AOC_INIT_FLAG_READ(HCEInfo* info, Component* rnrUnit, uint8_t module, uint8_t* flag)
{
    Api* a = apiOf(info);
    // Automatic error return is switched on here and is still on when the function returns.
    a->setAutoErrRtn(info, 1);
    unsigned long long command = initCommand(module, false);
    unsigned long long value = 0;
    // The command written to 0xFF selects the module's flag, so it must come before the value is
    // read from 0xFD.
    if (a->hapi_i2c_write64(info, kFile, __LINE__, rnrUnit, 0, 0xFFu << 24, 1, &command, 8, 3) < 0 || failed(info))
        return -1;
    if (a->hapi_i2c_read64(info, kFile, __LINE__, rnrUnit, 0, 0xFDu << 24, 1, &value, 8, 3) < 0 || failed(info))
        return -1;
    *flag = static_cast<uint8_t>(value & 1u);
    return 0;
}

extern "C" int AOC_INIT_FLAG_WRITE(HCEInfo* info, Component* rnrUnit, uint8_t module, uint8_t* flag)
{
    Api* a = apiOf(info);
    a->setAutoErrRtn(info, 1);
    unsigned long long command = initCommand(module, true);
    unsigned long long second = 1;
    unsigned long long value = *flag;
    // The order is command to 0xFF, a 1 to 0xFE, then the flag value to 0xFD. A failure at any
    // step ends the function, so the value is not sent after a failed command.
    if (a->hapi_i2c_write64(info, kFile, __LINE__, rnrUnit, 0, 0xFFu << 24, 1, &command, 8, 3) < 0 || failed(info))
        return -1;
    if (a->hapi_i2c_write64(info, kFile, __LINE__, rnrUnit, 0, 0xFEu << 24, 1, &second, 8, 3) < 0 || failed(info))
        return -1;
    if (a->hapi_i2c_write64(info, kFile, __LINE__, rnrUnit, 0, 0xFDu << 24, 1, &value, 8, 3) < 0 || failed(info))
        return -1;
    return 0;
}

// Works in two passes over the chosen flag bytes. The first collects the latched flags and shares
// them between the sides; the second reads them again after a wait and masks those that are still
// set. Entries of flags that are not chosen are left untouched.
extern "C" int AOC_ALARM_MASK_EX_READ(HCEInfo* info, Component* unit, uint16_t flagSelect, uint8_t* flags, uint8_t side)
{
    Api* a = apiOf(info);
    static const uint8_t kNone[15] = {};
    // A side above 2 gets an empty mask: the caller receives no flags, and those with a slot are
    // all saved for later.
    const uint8_t* sideMask = side < 3 ? kSideMask[side] : kNone;
    HAP_ERR_T local{};
    uint32_t last = 0;
    // A failed access: the HAP error is fetched; true when it failed for good.
    auto fatal = [&](int rc) {
        if (rc == 0)
            return false;
        a->getHAPErr(info, &local);
        last = local.code;
        return local.code == HAP_HW_ACCESS_UE;
    };
    // Flag byte 8 is skipped even when its select bit is set.
    auto chosen = [flagSelect](unsigned r) { return r != 8 && ((flagSelect >> r) & 1u) != 0; };
    uint8_t first[15] = {};
    for (unsigned r = 3; r <= 14; ++r) {
        if (!chosen(r))
            continue;
        if (fatal(AOC_READ(info, unit, r, 1, &first[r])))
            return -1;
        if (failed(info))
            return -1;
        uint8_t saved = 0;
        if (AOC_BUFFER_READ(info, unit, static_cast<uint8_t>(r), &saved) != 0)
            return -1;
        // Flags read now are joined with those saved by an earlier call. For side 1 and flag byte
        // 3, reading 0x81 with 0x02 saved gives 0x83: the caller gets 0x83 & 0x55 = 0x01, and 0x82
        // is saved for the other side.
        const uint8_t all = static_cast<uint8_t>(first[r] | saved);
        flags[r] = static_cast<uint8_t>(all & sideMask[r]);
        uint8_t other = static_cast<uint8_t>(all & ~sideMask[r]);
        // This replaces the saved byte, so flags handed out now are not reported again from the
        // buffer. With side 0 the lanes of flag bytes 3-5 and 9-14 are all handed out and 0 is
        // saved.
        if (AOC_BUFFER_WRITE(info, unit, static_cast<uint8_t>(r), &other) != 0)
            return -1;
    }
    // The pause separates the two readings of the flags, so that a condition which has gone by
    // then is not masked below.
    a->hapi_wait(info, kFile, __LINE__, 120);
    if (failed(info))
        return -1;
    uint8_t page = 2;
    if (fatal(AOC_WRITE(info, unit, AOC_REG_PAGE, 1, &page, AOC_PAGE_SETTLE_MS)) || failed(info))
        return -1;
    uint8_t cfg[3] = {};
    for (unsigned i = 0; i < 3; ++i)
        if (fatal(AOC_READ(info, unit, 212 + i, 1, &cfg[i])) || failed(info))
            return -1;
    // Forced masks from the page-2 configuration bytes.
    uint8_t forced[15] = {};
    // Each bit forces a lane group. Plain assignments to an entry must stay ahead of the |= that
    // adds its other half: cfg[0] = 0x60 sets forced[4] to 0xF0 and then to 0xFF.
    if (cfg[0] & 0x80) forced[3] = 0xF0;
    if (cfg[0] & 0x40) forced[4] = 0xF0;
    if (cfg[0] & 0x20) forced[4] |= 0x0F;
    if (cfg[0] & 0x10) forced[5] = 0xF0;
    if (cfg[0] & 0x08) forced[11] = forced[12] = 0xFF;
    if (cfg[0] & 0x04) forced[13] = forced[14] = 0xFF;
    if (cfg[1] & 0x80) forced[3] |= 0x0F;
    if (cfg[1] & 0x40) forced[5] |= 0x0F;
    if (cfg[1] & 0x20) forced[9] = forced[10] = 0xFF;
    if (cfg[2] & 0x80) forced[6] = 0xF0;
    if (cfg[2] & 0x40) forced[7] = 0xF0;
    // Page 3 must be selected before the loop, which writes mask bytes 242 to 247 there.
    page = 3;
    if (fatal(AOC_WRITE(info, unit, AOC_REG_PAGE, 1, &page, AOC_PAGE_SETTLE_MS)) || failed(info))
        return -1;
    for (unsigned r = 3; r <= 14; ++r) {
        if (!chosen(r))
            continue;
        uint8_t now = 0;
        if (fatal(AOC_READ(info, unit, r, 1, &now)) || failed(info))
            return -1;
        // A lane is masked if its flag was set in both readings or if it is forced: 0x11 first,
        // 0x10 now and 0x0F forced give 0x1F.
        uint8_t mask = static_cast<uint8_t>((first[r] & now) | forced[r]);
        // Flag bytes 3-7 have their masks at 100-104, and 9-14 at 242-247.
        const uint32_t maskByte = r <= 7 ? r + 97 : r + 233;
        auto once = [&] { return a->hapi_i2c_write(info, kFile, __LINE__, unit, 0, maskByte << 24, 1, &mask, 1, 0); };
        if (once() != 0) {
            if (failed(info))
                return -1;
            last = aoc::retry(info, a, kFile, unit, 20, maskByte, 1, nullptr, mask, true, once);
            if (last == HAP_HW_ACCESS_UE)
                return -1;
        }
        a->hapi_wait(info, kFile, __LINE__, 10);
        if (failed(info))
            return -1;
    }
    // Every chosen mask has been written by now; -1 here means that the latest recorded error was
    // a recovered one.
    return last == HAP_HW_ACCESS_CEI ? -1 : 0;
}
