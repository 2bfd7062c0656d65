// BIOU initialisation at an AC-on: the board controller's I/O access, the
// panel, the fan units, the BIOU FRU ROM and the units below the BIOU, then
// its hardware information and generation data.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "dataload/GenDataLoader.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

#include <cstring>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Brings up the BIOU in a fixed order, starting with the board controller's I/O access, on which
// the rest waits. Panel and fan checks record their findings in the error buffer and do not stop
// the run. The fan check also collects a reason word, which it leaves in the root's current
// information and in a global flag. A FRU ROM error makes the result -1, yet the units below are
// still marked and the hardware data still loaded. Buffered errors are registered at the end when
// the completion flag is 1.
constexpr uint32_t DEBUG_IGNORE_FANU = 1u << 16;
constexpr uint32_t DEBUG_IGNORE_PANEL = 1u << 17;
constexpr uint64_t FAN_CONFIGURATION_ERROR = 0x400000;

void checkPanel()
{
    // Stays zero when the GPIO read is skipped because the test machine's file exists; the panel
    // then counts as present unless the force file says otherwise.
    uint32_t data[4] = {};
    if (!exists("/data/Morvel_on_Quorva_TM")) {
        uint32_t para = 1;
        Hap_Exec(COMPO_BOBC, 0, "BOB_R_BOBC_GPIO", "READ_INPUT", &para, data);
    }
    trace(INFO, 0x3018002, "[HW_INIT_BIOU]:Panel install check result=%8.8x.", data[0]);
    // The input bit is set when the panel is absent, so a word of 0 means it is there.
    if ((data[0] & 0x4000) || exists("/data/force_noPanel")) {
        trace(ERR, 0x3018003, "[HW_INIT_BIOU]:Panel nothing.");
        if (bmc_init_debug_flag & DEBUG_IGNORE_PANEL)
            trace(ERR, 0x3018004, "[HW_INIT_BIOU]:ignore Panel nothing for debug.");
        else
            zqpdklib_Set_Error_Buffer_nopos("BFW_INITBOBC_H1", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
    }
}

void checkFanUnits()
{
    trace(INFO, 0x3018005, "[HW_INIT_BIOU]:fanu present check start");
    setup_system_info_t setup{};
    Component* root = Component::getRoot();
    try {
        if (root)
            root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    } catch (...) {
    }
    // Reason word for the fans: maintenance settings, the debug override and configuration errors
    // each add bits, and 0 means there is nothing to report.
    uint64_t e = 0;
    const bool ignore = (bmc_init_debug_flag & DEBUG_IGNORE_FANU) != 0;
    if (ignore)
        e |= 1ull << 44;
    // The two maintenance settings of a fan unit go to separate bit groups: for unit 2 they are
    // bits 38 and 42.
    for (int i = 0; i < 4; ++i) {
        if (setup.maintenance_sensor[32 + i] == 1)
            e |= 1ull << (36 + i);
        if (setup.maintenance_sensor[1 + i] == 1)
            e |= 1ull << (40 + i);
    }
    uint16_t attach = 0;
    uint16_t detach = 0;
    const int count = zqpdklib_get_fanu_present(&attach, &detach);
    // A read error is only traced here, but -1 also satisfies the count test further down, so it
    // ends up as a configuration error too.
    if (count == -1) {
        trace(ERR, 0x3018006, "[HW_INIT_BIOU]:fanu present read error");
    } else {
        trace(INFO, 0x3018007, "[HW_INIT_BIOU]:fanu present status. count=%d. install=%4.4x",
              static_cast<unsigned long>(count), attach);
        // A present unit is initialised whatever its maintenance setting. An absent one is an
        // error only when its setting is 0.
        for (int i = 0; i < 4; ++i) {
            if (attach >> i & 1) {
                zqpdklib_init_hardware_fanu(i);
            } else if (setup.maintenance_sensor[32 + i] == 0) {
                trace(ERR, 0x3018008, "[HW_INIT_BIOU]:fanu#%d not present but not-maintenance mode.",
                      static_cast<unsigned long>(i));
                if (ignore)
                    trace(INFO, 0x3018009, "[HW_INIT_BIOU]:ignore fanu#%d not present adn not-maintenance check.",
                          static_cast<unsigned long>(i));
                else
                    zqpdklib_Set_Error_Buffer_compos("BFW_INITBOBC_H2", BMC_INIT_CHASSIS_INST, nullptr,
                                                     component(COMPO_FANU, i), nullptr, nullptr);
                // Set even when the debug flag is on: that flag holds back the error record, not
                // the reason bit.
                e |= FAN_CONFIGURATION_ERROR;
            }
        }
    }
    // At least three units are needed. This test looks at the count alone, so two units are a
    // shortage even if the others are under maintenance.
    if (count <= 2) {
        trace(ERR, 0x3018010, "[HW_INIT_BIOU]:fanu shotage.");
        if (ignore)
            trace(INFO, 0x3018011, "[HW_INIT_BIOU]:ignore fanu present count check. count=%d",
                  static_cast<unsigned long>(count));
        else
            zqpdklib_Set_Error_Buffer_nopos("BFW_INITBOBC_H3", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
        e |= FAN_CONFIGURATION_ERROR;
    }
    // With no reason bit set, neither the root's record nor the global flag is written.
    if (e != 0) {
        changeRoot<current_system_info_t>(PROP_CURRENT_INFO, [e](current_system_info_t& info) {
            info.fanfull_reason = e;
            return true;
        });
        acon_fan_error_flag = e;
    }
}

void loadHardInfo(Component* biou)
{
    trace(INFO, 0x301000b, "[HW_INIT_BIOU]:set current_hard and genload start.");
    // The record is initialised before the loader adds the generation data; in the reverse order
    // the loaded values could be lost. An exception from the loader is swallowed, so start-up goes
    // on without that data.
    zqlib_hardinfo_init(biou, nullptr);
    try {
        sp::dataload::GenDataLoader loader;
        loader.setBIOUHardInfo(biou);
    } catch (...) {
    }
    trace(INFO, 0x301000c, "[HW_INIT_BIOU]:set current_hard and genload end.");
}

} // namespace

extern "C" int zqpdklib_init_hardware_biou(void)
{
    int r = 0;
    trace(INFO, 0x3010000, "[HW_INIT_BIOU]:zqpdklib_init_hardware_biou start.");
    Component* biou = component(COMPO_BIOU, 0);
    markInstalled(biou);
    zqpdklib_init_mask_close();
    static const int bobc[] = {COMPO_BOBC, 0};
    // Without I/O access the function returns -1 at once, so panel, fans, FRU ROM and the units
    // below are not touched.
    const int t = Hap_Tbl_Exec(bobc, 0, "BOBC_SBCIORW_EN");
    if (t != 0) {
        trace(ERR, 0x3010010, "[HW_INIT_BIOU]:SBC io-access ready wait failed. ret=%d", static_cast<unsigned long>(t));
        return -1;
    }
    trace(INFO, 0x3010011, "[HW_INIT_BIOU]:SBC io-access ready wait completed. ret=%d", static_cast<unsigned long>(t));
    checkPanel();
    checkFanUnits();
    uint32_t status = 0;
    uint32_t option = 0;
    const int rtn = zqpdklib_hardware_frurom(COMPO_BIOU, 0, &status, &option);
    // A negative result marks the BIOU and is remembered for the return value, but the remaining
    // steps still run.
    if (rtn < 0) {
        trace(ERR, 0x3010003, "[HW_INIT_BIOU]:BIOU FRUROM error(%d).", static_cast<unsigned long>(rtn));
        setStatus(biou, 0x1000);
        r = -1;
    } else if (rtn == 0 && (status & 0x18)) {
        trace(ERR, 0x3010006, "[HW_INIT_BIOU]:BIOU water error detected(%8.8x).", status);
        // The two detected bits are carried into the root's status: a ROM status of 0x08 gives
        // 0x208.
        setStatus(Component::getRoot(), 0x200 | (status & 0x18));
        const uint32_t detail[4] = {status, 0, 0, 0};
        zqpdklib_Set_Error_Buffer_nopos("BOB_POW0204", BMC_INIT_CHASSIS_INST, detail, nullptr);
    }
    trace(INFO, 0x3010008, "[HW_INIT_BIOU]:set install to under BIOU units start.");
    markChildrenInstalled(biou, {COMPO_FRUROM, COMPO_SSD});
    trace(INFO, 0x301000a, "[HW_INIT_BIOU]:set install to under BIOU units end.");
    loadHardInfo(biou);
    trace(INFO, 0x30100ff, "[HW_INIT_BIOU]:zqpdklib_init_hardware_biou end.");
    if (bmc_init_comp_flag == 1)
        Regist_Buffered_Error();
    return r;
}
