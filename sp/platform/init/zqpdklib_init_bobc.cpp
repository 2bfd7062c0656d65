// BOBC initialisation at an AC-on: the board's stand-by power-on sequence;
// a GIOU and an optical module at their insertion.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/zqlib_util.h"

#include <cstdio>

using namespace sp::platinit;

// Marks the BOBC installed and runs its stand-by power-on table; a failure there is traced and the
// result is still 0. The insertion path for an optical module is independent of that: it marks the
// module, reads the CMU's running status and, if the CMU is on, loads the records before the
// controller's initialisation command. Presence sensors come last and are reached only if the
// status reading and that command succeeded.
extern "C" int zqpdklib_init_hardware_bobc(void)
{
    trace(INFO, 0x3030000, "[HW_INIT_BOBC]:zqpdklib_init_hardware_bobc start.");
    zqlib_available_psu_slots();
    markInstalled(component(COMPO_BOBC, 0));
    static const int bobc[] = {COMPO_BOBC, 0};
    const int r = Hap_Tbl_Exec(bobc, 0, "BOBC_STBYON");
    if (r != 0) {
        trace(ERR, 0x3030001, "[HW_INIT_BOBC]:BOBC stand-by initialize failed. ret=%d", static_cast<unsigned long>(r));
    } else {
        trace(INFO, 0x30300ff, "[HW_INIT_BOBC]:zqpdklib_init_hardware_bobc end.");
    }
    if (bmc_init_comp_flag == 1)
        Regist_Buffered_Error();
    return 0;
}

extern "C" void zqpdklib_init_hardware_giou(int)
{
    // A GIOU needs nothing at its insertion.
}

// An optical module inserted into CMU `cmuno`: marked installed; with the
// CMU powered on, its records loaded and the CMU controller's module
// initialisation run; its presence and port sensors brought to "present".
extern "C" void zqpdklib_init_hardware_aoc(int cmuno, int no)
{
    const unsigned long c = static_cast<unsigned long>(cmuno), n = static_cast<unsigned long>(no);
    // Instance of the CMU's first node: CMU#2 gives 5. All sensor calls below use it.
    const int b = 2 * cmuno + 1;
    // Selects the module by bit, so module 1 gives 0x2; the loader and the controller command get
    // the same mask.
    uint32_t para = 1u << no;
    trace(INFO, 0x3049000, "[HW_INIT_AOC_U]:zqpdklib_init_hardware_aoc start(no=%d.%d).", c, n);
    trace(INFO, 0x3049001, "[HW_INIT_AOC_U]:set install to CMU#%d/AOC#%d units start.", c, n);
    markInstalled(component(COMPO_AOC, no, component(COMPO_CMU, cmuno)));
    GetSensorReadingRes_T res{};
    ZQAPI_GetSensorReading(1, &res, b);
    if (res.CompletionCode != 0) {
        trace(ERR, 0x3049004, "[HW_INIT_AOC_U]:GetSensorReading failed. SensorNum=%d BMCInst=%d CompletionCode=0x%02x", 1,
              static_cast<unsigned long>(b), res.CompletionCode);
        return;
    }
    // Joins the two status bytes into one word, without the top bit of the second: 0x02 and 0x80
    // give 0x0002.
    const uint16_t running = static_cast<uint16_t>(res.ComparisonStatus | (res.OptionalStatus & 0x7f) << 8);
    // Bit 1 stands for a powered CMU. Without it the load and the command are skipped, but the
    // sensors are still updated.
    if (running & 0x2) {
        trace(INFO, 0x3049002, "[HW_INIT_AOC_U]:set CMU#%d/AOC#%d current_hard and genload start. para=0x%08x", c, n,
              para);
        zqlib_DBinitializeAOC(cmuno, para);
        trace(INFO, 0x3049003, "[HW_INIT_AOC_U]:set CMU#%d/AOC#%d current_hard and genload end. para=0x%08x", c, n, para);
        trace(INFO, 0x3049005, "[HW_INIT_AOC_U]:CMU#%d/AOC#%d initialize start. para=0x%08x", c, n, para);
        char path[64];
        snprintf(path, sizeof path, "/SYSTEM#0/CMUC#%d", cmuno);
        uint32_t data[4] = {};
        // A failed command returns before the sensor part, so the module is not shown as present.
        if (zqlib_hce_exechap(path, "AOC_I_CMUC_INIT", "WRITE", &para, data) != 0) {
            trace(ERR, 0x3049006, "[HW_INIT_AOC_U]:CMU#%d/AOC#%d initialize failed. para=0x%0x", c, n, para);
            return;
        }
        trace(INFO, 0x3049007, "[HW_INIT_AOC_U]:CMU#%d/AOC#%d initialize end. para=0x%08x", c, n, para);
    } else {
        trace(INFO, 0x3049008,
              "[HW_INIT_AOC_U]:skip CMU#%d/AOC#%d genload and initialize. CMU is not PowerOn (RunningStatus=0x%04x)", c,
              n, running);
    }
    // Sets the sensor to offset 1 unless it already shows another state, and tells the caller
    // whether it wrote.
    auto present = [b](int sensor) {
        uint16_t st = 0;
        zqpdklib_getDiscreteStatusSensorStatus(sensor, &st, b);
        // Bit 15 is left out of the decision: a reading of 0x8000 becomes 0 and counts as not yet
        // present, while 0x8002 becomes 2 and is left alone.
        st &= 0x7fff;
        if (st == 0 || (st & 1)) {
            zqpdklib_exSetSensorWoS(static_cast<uint8_t>(sensor), 1, b);
            return true;
        }
        return false;
    };
    // The companion sensor follows only a real change, so a module already shown as present does
    // not have it written again.
    if (present(4 + no))
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(46 + no), 1, b);
    // Module 1 covers sensors 51 and 52 in the first group and 57 and 58 in the second. The
    // answers are not needed, as no other sensor depends on them.
    for (int i = 0; i < 2; ++i) {
        present(49 + 2 * no + i);
        present(55 + 2 * no + i);
    }
    trace(INFO, 0x30490ff, "[HW_INIT_AOC_U]:zqpdklib_init_hardware_cmu end(no=%d.%d).", c, n);
}
