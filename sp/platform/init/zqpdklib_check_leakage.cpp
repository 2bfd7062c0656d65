// Water-leak check before the CMUs are powered: at an AC-on the leak state
// is taken afresh from the BIOU's FRU trouble status and the board
// controller's emergency signals; otherwise the stored state is reported
// again. A leak keeps the CMUs off.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

#include <cstring>
#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Applies to the board controller's signals at an AC-on. Leak bits taken from the FRU trouble
// status still count with this bit set.
constexpr uint32_t DEBUG_IGNORE_SIGNALS = 0x200000;
constexpr uint32_t DEBUG_IGNORE_STORED = 0x400000;
constexpr unsigned FRU_SIZE = 8192;
constexpr size_t FRU_TROUBLE_STATUS = 16; // trouble header's status word in the board image

// Returns 0 when there is no BIOU component or its FRU data cannot be read; fromAcOn then treats
// both FRU leak bits as clear.
uint32_t biouTroubleStatus()
{
    Component* biou = component(COMPO_BIOU, 0);
    if (!biou)
        return 0;
    std::vector<uint8_t> fru(FRU_SIZE, 0);
    try {
        biou->getProperty(PROP_FRU_INFO, fru.data(), FRU_SIZE);
    } catch (...) {
        return 0;
    }
    uint32_t s = 0;
    // Takes bytes 16 to 19 in the host's byte order; copying avoids reading a byte buffer through
    // a cast pointer.
    std::memcpy(&s, &fru[FRU_TROUBLE_STATUS], sizeof s);
    return s;
}

uint8_t storedWaterState()
{
    setup_system_info_t setup{};
    try {
        if (Component* root = Component::getRoot())
            root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    } catch (...) {
    }
    return setup.waterState;
}

// Combines two sources in a fixed order: the FRU status sets or clears the two leak bits, then the
// signals can only add to them.
void fromAcOn()
{
    trace(INFO, 0x3500001, "[HW_INIT]:zqpdklib_check_leakage case ac-on.");
    const uint32_t s = biouTroubleStatus();
    changeRoot<setup_system_info_t>(PROP_SETUP_INFO, [s](setup_system_info_t& setup) {
        uint8_t w = setup.waterState;
        // FRU bit 0x10 decides state bit 0 and 0x08 decides bit 1; other bits are kept. With s =
        // 0x10 and an old state of 2, the first line gives 3 and the second 1.
        w = static_cast<uint8_t>((s & 0x10) ? (w | 1) : (w & ~1));
        w = static_cast<uint8_t>((s & 0x08) ? (w | 2) : (w & ~2));
        setup.waterState = w;
        trace(INFO, 0x3500002, "[HW_INIT]:zqpdklib_check_leakage FRU=%8.8x SETUP=%2.2x.", s, w);
        return true;
    });
    uint32_t para = 0;
    // Starts at 0, so a call that leaves it unwritten counts as no signal.
    uint32_t d = 0;
    Hap_Exec(COMPO_BOBC, 0, "BOB_R_BOBC_SBC", "READ_EMGSIGSTS", &para, &d);
    trace(INFO, 0x3500004, "[HW_INIT]:SBC water leakage information status=%8.8x.", d);
    const uint32_t signals = d & 0xC0000000u;
    if (signals && (bmc_init_debug_flag & DEBUG_IGNORE_SIGNALS)) {
        trace(INFO, 0x3500005, "[HW_INIT]:ignore SBC water leakage check for debug.");
        return;
    }
    uint8_t w = 0;
    const char* ras = nullptr;
    // Both signals together get one record of their own, not the two single ones. Bit 31 stands
    // for state bit 0 and bit 30 for state bit 1.
    if (signals == 0xC0000000u) {
        w = 3;
        ras = "BOB_COL0024";
    } else if (signals == 0x80000000u) {
        w = 1;
        ras = "BOB_COL0026";
    } else if (signals == 0x40000000u) {
        w = 2;
        ras = "BOB_COL0025";
    }
    if (ras)
        zqpdklib_Set_Error_Buffer_nopos(ras, BMC_INIT_CHASSIS_INST, nullptr, nullptr);
    if (w != 0)
        changeRoot<setup_system_info_t>(PROP_SETUP_INFO, [w](setup_system_info_t& setup) {
            // ORed in to keep what the FRU status gave: a state of 2 and a signal value of 1 make
            // 3.
            setup.waterState = static_cast<uint8_t>(setup.waterState | w);
            return true;
        });
}

// Writes one record for each state bit, so a state of 3 gives two, and leaves the stored state
// unchanged.
void fromStoredState()
{
    const uint8_t w = storedWaterState();
    trace(INFO, 0x3500006, "[HW_INIT]:SETUP-DB water leakage information status=%8.8x.", w);
    if (w != 0 && (bmc_init_debug_flag & DEBUG_IGNORE_STORED)) {
        trace(INFO, 0x3500007, "[HW_INIT]:ignore SETUP-DB water leakage check for debug.");
        return;
    }
    if (w & 1)
        zqpdklib_Set_Error_Buffer_nopos("BFW_INITENV_01", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
    if (w & 2)
        zqpdklib_Set_Error_Buffer_nopos("BFW_INITENV_02", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
}

} // namespace

// Returns -1 for a leak and 0 otherwise. Both paths leave their finding in the root's setup
// property, which is read again here.
extern "C" int zqpdklib_check_leakage(void)
{
    trace(INFO, 0x3500000, "[HW_INIT]:zqpdklib_check_leakage start.");
    if (is_boot_fact_acon() == 0)
        fromAcOn();
    else
        fromStoredState();
    int rtn = 0;
    Component* root = Component::getRoot();
    if (root) {
        try {
            // Held over the read and the status change, so that the status set matches the state
            // it was derived from.
            Component::WriteLock lock(root);
            setup_system_info_t setup{};
            root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
            if (setup.waterState != 0) {
                uint32_t set = 0;
                if (setup.waterState & 1)
                    set |= 0x210;
                if (setup.waterState & 2)
                    set |= 0x208;
                // A state of 1 sets 0x210, 2 sets 0x208 and 3 sets 0x218. With a state of 0 this
                // is not reached and the status stays as it is.
                setStatusLocked(root, set);
                rtn = -1;
            }
        } catch (...) {
        }
    }
    trace(INFO, 0x35000ff, "[HW_INIT]:zqpdklib_check_leakage end. rtn=%d", static_cast<unsigned long>(rtn));
    return rtn;
}
