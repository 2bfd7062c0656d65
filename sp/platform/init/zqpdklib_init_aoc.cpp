// Insertion of an optical cable (AOC) of a CMU: marked installed; when the
// CMU is powered, its generation data loaded and the cable initialised;
// its sensors set to their present offsets.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/zqlib_util.h"

#include <stdio.h>

using namespace sp::platinit;

namespace {

// Takes one optical cable through its install mark, a power check of its CMU, the data load, the
// controller's initialisation and the sensor update, in that order. The CMU number gives the BMC
// instance used for the sensor calls. The cable number gives both the bit handed to loader and
// controller and the sensor numbers. A failed sensor reading or a failed initialisation ends the
// run early, so the cable is then marked installed while its sensors keep their old state.
unsigned long ul(long v)
{
    return static_cast<unsigned long>(v);
}

// Sets a sensor to offset 1 when its state is 0 or has bit 0 (not present)
// set; true when it was set.
bool setPresent(uint8_t sensor, int inst)
{
    // Starts at 0, so a status call that leaves it untouched makes the sensor count as not
    // present, and it is set.
    uint16_t state = 0;
    zqpdklib_getDiscreteStatusSensorStatus(sensor, &state, inst);
    // A state of 0x0002 is left alone and gives false; 0x0000, 0x0001 and 0x0003 all lead to the
    // write below.
    if (state != 0 && !(state & 0x1))
        return false;
    zqpdklib_exSetSensorWoS(sensor, 1, inst);
    return true;
}

} // namespace

extern "C" void zqpdklib_init_hardware_aoc(int cmuno, int no)
{
    trace(INFO, 0x3049000, "[HW_INIT_AOC_U]:zqpdklib_init_hardware_aoc start(no=%d.%d).", ul(cmuno), ul(no));
    if (cmuno < 0 || cmuno > 7 || no < 0 || no > 2)
        return; // no such cable: nothing to mark, no sensor of it
    // CMU#0 gives instance 1 and CMU#7 gives 15.
    const int inst = 2 * cmuno + 1;
    // One bit per cable: AOC#2 gives 0x4. The range check above keeps the shift between 0 and 2.
    uint32_t para[1] = {1u << no};
    trace(INFO, 0x3049001, "[HW_INIT_AOC_U]:set install to CMU#%d/AOC#%d units start.", ul(cmuno), ul(no));
    markInstalled(component(COMPO_AOC, no, component(COMPO_CMU, cmuno)));

    uint8_t req[1] = {1};
    GetSensorReadingRes_T res{};
    // Preset to a failure code, so that a reading which fills in nothing is not taken for a
    // success.
    res.CompletionCode = 0xff;
    GetSensorReading(req, 1, reinterpret_cast<uint8_t*>(&res), inst);
    if (res.CompletionCode != 0) {
        trace(ERR, 0x3049004,
              "[HW_INIT_AOC_U]:GetSensorReading failed. SensorNum=%d BMCInst=%d CompletionCode=0x%02x", 1ul,
              ul(inst), res.CompletionCode);
        return;
    }
    // The second status byte goes to bits 8 to 14 with its top bit dropped: bytes 0x02 and 0x81
    // give 0x0102.
    const uint16_t running = static_cast<uint16_t>(res.ComparisonStatus | (res.OptionalStatus & 0x7f) << 8);
    if (running & 0x2) {
        trace(INFO, 0x3049002, "[HW_INIT_AOC_U]:set CMU#%d/AOC#%d current_hard and genload start. para=0x%08x",
              ul(cmuno), ul(no), para[0]);
        zqlib_DBinitializeAOC(cmuno, para[0]);
        trace(INFO, 0x3049003, "[HW_INIT_AOC_U]:set CMU#%d/AOC#%d current_hard and genload end. para=0x%08x",
              ul(cmuno), ul(no), para[0]);
        trace(INFO, 0x3049005, "[HW_INIT_AOC_U]:CMU#%d/AOC#%d initialize start. para=0x%08x", ul(cmuno), ul(no),
              para[0]);
        char path[32];
        snprintf(path, sizeof path, "/SYSTEM#0/CMUC#%d", cmuno);
        uint32_t data[4] = {};
        if (zqlib_hce_exechap(path, "AOC_I_CMUC_INIT", "WRITE", para, data) != 0) {
            trace(ERR, 0x3049006, "[HW_INIT_AOC_U]:CMU#%d/AOC#%d initialize failed. para=0x%0x", ul(cmuno), ul(no),
                  para[0]);
            return;
        }
        trace(INFO, 0x3049007, "[HW_INIT_AOC_U]:CMU#%d/AOC#%d initialize end. para=0x%08x", ul(cmuno), ul(no),
              para[0]);
    } else {
        trace(INFO, 0x3049008,
              "[HW_INIT_AOC_U]:skip CMU#%d/AOC#%d genload and initialize. CMU is not PowerOn (RunningStatus=0x%04x)",
              ul(cmuno), ul(no), running);
    }
    // The second sensor is written only when the first one was changed; for AOC#1 these are
    // sensors 5 and 47.
    if (setPresent(static_cast<uint8_t>(4 + no), inst))
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(46 + no), 1, inst);
    // Two neighbouring sensors in each of two groups: AOC#2 uses 53 and 54, then 59 and 60. With
    // at most three cables the groups 49-54 and 55-60 do not overlap.
    for (int i = 0; i < 2; ++i) {
        setPresent(static_cast<uint8_t>(49 + 2 * no + i), inst);
        setPresent(static_cast<uint8_t>(55 + 2 * no + i), inst);
    }
    trace(INFO, 0x30490ff, "[HW_INIT_AOC_U]:zqpdklib_init_hardware_cmu end(no=%d.%d).", ul(cmuno), ul(no));
}
