// IORC initialisation at an AC-on: the service processor's interface board,
// the IORC and the units below it, and the PSU slot count of its
// internal-use area.

#include "platform/init/FruArea.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

extern "C" {
// Marks the IORC and its children installed, reads the IORC's FRU data and copies the PSU slot
// count into the root's current information, where the inventory code picks it up. A missing
// interface board is noted in this flag, which zqpdklib_init_ready_led reads later, so this code
// has to run before it. Failures are traced or recorded, but start-up carries on.
int bmcif_board_nothing = 0;
}

namespace {

constexpr uint32_t DEBUG_IGNORE_BOARD = 1u << 17;
constexpr unsigned FRU_SIZE = 8192;

void setPsuSlots(Component* iorc)
{
    std::vector<uint8_t> fru(FRU_SIZE, 0);
    if (!iorc)
        return;
    try {
        iorc->getProperty(PROP_FRU_INFO, fru.data(), FRU_SIZE);
    } catch (...) {
        // Leaves before changeRoot, so a failed read keeps the root's earlier slot count and does
        // not overwrite it with zero.
        return;
    }
    const uint8_t slots = fru[IORC_PSU_SLOT];
    changeRoot<current_system_info_t>(PROP_CURRENT_INFO, [slots](current_system_info_t& info) {
        info.available_psu_slots = slots;
        return true;
    });
}

} // namespace

extern "C" int zqpdklib_init_hardware_iorc(void)
{
    trace(INFO, 0x30a0000, "[HW_INIT_IORC]:zqpdklib_init_hardware_iorc start.");
    check_wdt_in_acon();
    trace(INFO, 0x30a0001, "[HW_INIT_IORC]:set install to under IORC units start.");
    if (exists("/tmp/bmcif_not_exist")) {
        trace(ERR, 0x30a9001, "[HW_INIT_IORC]:bmcif board nothing.");
        bmcif_board_nothing = 1;
        // The debug bit suppresses only the error record; the flag above is set either way.
        if (bmc_init_debug_flag & DEBUG_IGNORE_BOARD)
            trace(ERR, 0x30a9002, "[HW_INIT_IORC]:ignore BMCIF nothing for debug.");
        else
            zqpdklib_Set_Error_Buffer_nopos("BFW_INITBOBC_H0", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
    }
    Component* iorc = component(COMPO_IORC, 0);
    if (iorc) {
        try {
            Component::WriteLock lock(iorc);
            setStatusLocked(iorc, STATUS_INSTALLED);
        } catch (...) {
        }
        // Placed after the try block, so the children are marked even if setting the IORC's own
        // status threw.
        markChildrenInstalled(iorc);
    }
    trace(INFO, 0x30a0002, "[HW_INIT_IORC]:set install to under IORC units end.");
    const int r = read_iorc_pseudo_frurom(iorc);
    if (r < 0) {
        trace(ERR, 0x30a0003, "[HW_INIT_IORC]:IORC FRUROM error(%d).", static_cast<unsigned long>(r));
        setStatus(iorc, 0x1000);
    }
    // Also runs after a FRU error, since it reads the component's property itself and returns
    // early for a null IORC.
    setPsuSlots(iorc);
    trace(INFO, 0x30a00ff, "[HW_INIT_IORC]:zqpdklib_init_hardware_iorc end.");
    return 0;
}
