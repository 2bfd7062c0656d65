// Fan units: their presence read from the board's GPIO inputs (the four
// low lines of the second expander, high while a unit is seated), kept in
// the root's current information; a present unit with its two fans marked
// installed; the insertion and removal actions.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "platform/init/FruArea.h"

#include "baseutil/sputil.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/supervise/zqpdklib_fan.h"
#include "platform/supervise/zqpdklib_fan_rotation.h"
#include "prochelp/SystemRecords.h"

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

constexpr const char* TEST_MACHINE_FILE = "/data/Morvel_on_Quorva_TM";

// A unit's sensors on the chassis instance: its FRU and FRU-E sensors and
// the FRU-E sensors of its two fans.
constexpr uint8_t FANU_FRU_SENSOR = 0xc9;
constexpr uint8_t FANU_FRUE_SENSOR = 0xcd;
constexpr uint8_t FAN_FRUE_SENSOR = 0xd1;

// The fan-speed reason of unit u and its fans' rotation-check mask.
uint64_t speedReason(int u)
{
    return 1ull << (28 + u);
}
uint32_t rotationMask(int u)
{
    return 3u << (2 * u);
}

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
    // Bit u: fan unit u present.
    return static_cast<int>(data[1] & 0xf);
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

extern "C" void zqpdklib_ins_hardware_fanu(int no)
{
    trace(INFO, 0x3d20000, "[HW_INS_FAN_U]:FANU#%d zqpdklib_ins_hardware_fanu start.", static_cast<unsigned long>(no));
    if (no < 0 || no > 3)
        return;
    zqpdklib_init_hardware_fanu(no);
    trace(INFO, 0x3d20001, "[HW_INS_FAN_U]:zqpdklib_ins_hardaware_fanu. fan restore speed setting started.");
    zqpdklib_restore_fan_speed(speedReason(no));
    zqpdklib_create_fan_rotation_check_thread(2, rotationMask(no));
    trace(INFO, 0x3d20002, "[HW_INS_FAN_U]:FANU#%d zqpdklib_ins_hardware_fanu end.", static_cast<unsigned long>(no));
}

extern "C" void zqpdklib_unins_hardware_fanu(int no)
{
    trace(INFO, 0x3d30000, "[HW_UNINS_FAN_U]:FANU#%d zqpdklib_unins_hardware_fanu start.",
          static_cast<unsigned long>(no));
    if (no < 0 || no > 3)
        return;
    zqpdklib_clear_check_fan_start_time(rotationMask(no), nullptr);
    if (Component* fanu = component(COMPO_FANU, no)) {
        try {
            Component::WriteLock lock(fanu);
            Set_UnInstall(fanu);
            for (int f = 0; f < 2; ++f)
                if (Component* fan = component(COMPO_FAN, f, fanu))
                    Set_UnInstall(fan);
        } catch (...) {
        }
    }
    const auto u = static_cast<uint8_t>(no);
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(FANU_FRU_SENSOR + u), 0, BMC_INIT_CHASSIS_INST);
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(FANU_FRUE_SENSOR + u), 0, BMC_INIT_CHASSIS_INST);
    for (uint8_t f = 0; f < 2; ++f)
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(FAN_FRUE_SENSOR + 2 * u + f), 0, BMC_INIT_CHASSIS_INST);
    trace(INFO, 0x3d30001, "[HW_UNINS_FAN_U]:zqpdklib_unins_hardaware_fanu. fan max speed setting started.");
    zqpdklib_max_fan_speed(speedReason(no));
    trace(INFO, 0x3d30002, "[HW_UNINS_FAN_U]:FANU#%d zqpdklib_unins_hardware_fanu end.",
          static_cast<unsigned long>(no));
}
