// Fan units: their presence read from the board's GPIO inputs (the four
// low lines of the second expander, low while a unit is fitted), kept in
// the root's current
// information, and a present unit with its two fans marked installed.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "baseutil/sputil.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

constexpr const char* TEST_MACHINE_FILE = "/data/Morvel_on_Quorva_TM";

// The presence word, or -1 when the GPIO read failed.
int readPresence()
{
    if (exists(TEST_MACHINE_FILE))
        return 0;
    uint32_t para = 2;
    uint32_t data[4] = {};
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "BOB_R_BOBC_GPIO", "READ_INPUT", &para, data) != 0) {
        if (bmc_init_comp_flag == 1)
            Regist_Buffered_Error();
        return -1;
    }
    // A fitted unit holds its presence line low; a pulled one lets it rise.
    return static_cast<int>(~data[1] & 0xf);
}

int bitCount(unsigned v)
{
    int n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// Stores the presence under the root's lock; returns the stored one.
uint16_t storePresence(uint16_t now)
{
    uint16_t old = 0;
    changeRoot<current_system_info_t>(PROP_CURRENT_INFO, [now, &old](current_system_info_t& info) {
        old = info.fanu_present;
        info.fanu_present = now;
        return true;
    });
    return old;
}

} // namespace

extern "C" int zqpdklib_get_fanu_present(uint16_t* attach, uint16_t* detach)
{
    trace(INFO, 0x3d40000, "[HW_INIT_FAN_U]:zqpdklib_get_fanu_present start.");
    const int p = readPresence();
    if (p < 0) {
        trace(ERR, 0x3d40001, "[HW_INIT_FAN_U]:zqpdklib_get_fanu_present read failed.");
        return -1;
    }
    trace(INFO, 0x3d40002, "[HW_INIT_FAN_U]:zqpdklib_get_fanu_present status=%8.8x.", static_cast<unsigned long>(p));
    const uint16_t now = static_cast<uint16_t>(p & 0xf);
    if (attach)
        *attach = now;
    if (detach)
        *detach = static_cast<uint16_t>(~now & 0xf);
    storePresence(now);
    return bitCount(now);
}

extern "C" int zqpdklib_get_fanu_changed_present(uint16_t* attach, uint16_t* detach)
{
    trace(INFO, 0x3d00000, "[HW_INIT_FAN_U]:zqpdklib_get_fanu_changed_present start.");
    const int p = readPresence();
    if (p < 0) {
        trace(ERR, 0x3d00001, "[HW_INIT_FAN_U]:zqpdklib_get_fanu_changed_present read failed.");
        return -1;
    }
    trace(INFO, 0x3d00002, "[HW_INIT_FAN_U]:zqpdklib_get_fanu_changed_present status=%8.8x.",
          static_cast<unsigned long>(p));
    const uint16_t now = static_cast<uint16_t>(p & 0xf);
    const uint16_t old = storePresence(now);
    const uint16_t changed = static_cast<uint16_t>(now ^ old);
    if (attach)
        *attach = static_cast<uint16_t>(changed & ~old);
    if (detach)
        *detach = static_cast<uint16_t>(changed & old);
    trace(INFO, 0x3d00003,
          "[HW_INIT_FAN_U]:zqpdklib_get_fanu_changed_present db status update %4.4x to %4.4x. count=%d", old, now,
          static_cast<unsigned long>(bitCount(now)));
    return bitCount(now);
}

extern "C" void zqpdklib_init_hardware_fanu(int no)
{
    trace(INFO, 0x3d10000, "[HW_INIT_FAN_U]:FANU#%d zqpdklib_init_hardware_fanu start.", static_cast<unsigned long>(no));
    Component* fanu = component(COMPO_FANU, no);
    if (fanu) {
        try {
            Component::WriteLock lock(fanu);
            setStatusLocked(fanu, STATUS_INSTALLED);
            for (int f = 0; f < 2; ++f)
                setStatusLocked(component(COMPO_FAN, f, fanu), STATUS_INSTALLED);
        } catch (...) {
        }
    }
    zqpdklib_init_led(COMPO_FANU, no, 1, 1);
}
