#include "platform/supervise/zqpdklib_redundancy.h"

#include "ipmi/sensors/zqpdklib_init_sensor.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/zqlib_util.h"
#include "splogger/SplogTypes.h"
#include "sptrace/sptrace.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kInfo = 0x8001, kError = 0x8002;
constexpr uint8_t kFanRedundancy = 0x82, kPsuRedundancy = 0x81;
constexpr uint8_t kFrueEnvironment = 0x49, kEnvironment = 0x23, kChassisAlarm = 0x21;
constexpr int kChassis = 17;

unsigned long u(long v)
{
    return static_cast<unsigned long>(v);
}

// A sensor's 16-bit state (offsets 0-7 and 8-14).
uint16_t sensorState(uint8_t sensor, int inst)
{
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    GetSensorReading(&sensor, 1, reinterpret_cast<uint8_t*>(&res), inst);
    return static_cast<uint16_t>((res.OptionalStatus & 0x7F) << 8 | res.ComparisonStatus);
}

// The escalation table of one sensor; frees its lists.
class EscTable {
public:
    EscTable(int spec, int inst, int sensor)
    {
        Esc_Sensor_t in{spec, inst, sensor};
        zqpdklib_get_escalation_info(&in, &t_);
    }
    ~EscTable()
    {
        free(t_.frue_list);
        free(t_.esc_list);
    }
    EscTable(const EscTable&) = delete;
    EscTable& operator=(const EscTable&) = delete;
    const Esc_Table_t& operator*() const { return t_; }

private:
    Esc_Table_t t_{};
};

// The first FRU-E entry whose state has none of the `good` bits, or null.
const Esc_Sensor_t* frueError(const Esc_Table_t& t, uint16_t good, uint16_t& state)
{
    for (int i = 0; i < t.frue_count; ++i) {
        state = sensorState(static_cast<uint8_t>(t.frue_list[i].Sensor_No), t.frue_list[i].BMCInst);
        if ((state & good) == 0) {
            return &t.frue_list[i];
        }
    }
    return nullptr;
}

// 2 when a redundancy sensor shows shortage, 1 lost, 0 neither.
int redundancyState(unsigned traceBase, const char* shortText, const char* lostText, bool& lost)
{
    lost = false;
    for (uint8_t s : {kFanRedundancy, kPsuRedundancy}) {
        const uint16_t st = sensorState(s, kChassis);
        if (st == 0x0008) {
            sp_trace2(kInfo, 40, 30, traceBase | 0x0002, shortText, s, st, 0, 0);
            return 2;
        }
        if (st == 0x0004) {
            sp_trace2(kInfo, 40, 30, traceBase | 0x0003, lostText, s, st, 0, 0);
            lost = true;
        }
    }
    return lost ? 1 : 0;
}

// Sets an entry to the warning offset 4 unless its state is already at 4
// or below.
void warnEntry(int inst, int sensor, unsigned skipId, unsigned setId)
{
    const uint16_t st = sensorState(static_cast<uint8_t>(sensor), inst);
    const int offset = st == 0 ? 16 : __builtin_ctz(st);
    if (offset <= 4) {
        sp_trace25(kInfo, 40, 30, skipId,
                   "zqpdklib_redundancy_recover_shortage2lost():skip set warning. BMCInst=%d SensorNum=%d "
                   "SensorReading=0x%04x offset=%d",
                   u(inst), u(sensor), st, u(offset), 0);
        return;
    }
    sp_trace2(kInfo, 40, 30, setId, "zqpdklib_redundancy_recover_shortage2lost():set warning. BMCInst=%d SensorNum=%d",
              u(inst), u(sensor), 0, 0);
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(sensor), 4, inst);
}

} // namespace

void superviseRegistChassisError(const char* ras)
{
    splog_info info;
    splog_linkup_info link;
    memset(&info, 0, sizeof info);
    memset(&link, 0, sizeof link);
    strncpy(info.ras_code, ras, sizeof info.ras_code - 1);
    info.BMCInst = kChassis;
    zqpdklib_log_save_sel_error_log(&info, &link);
}

extern "C" void zqpdklib_redundancy_recover(int sensor_clear)
{
    sp_trace2(kInfo, 40, 30, 0x81010001, "zqpdklib_redundancy_recover():start. sensor_clear=%d", u(sensor_clear), 0, 0,
              0);
    for (uint8_t s : {kFanRedundancy, kPsuRedundancy}) {
        const uint16_t st = sensorState(s, kChassis);
        if ((st & ~0x0002u) != 0) {
            sp_trace2(kError, 40, 30, 0x81010002,
                      "zqpdklib_redundancy_recover():Redundansy sensor is not Fully. SensorNum=%d SensorReading=0x%04x",
                      s, st, 0, 0);
            return;
        }
    }
    if (sensor_clear) {
        sp_trace2(kInfo, 40, 30, 0x81010008, "zqpdklib_redundancy_recover():set normal to FRUE Environment", 0, 0, 0, 0);
        zqpdklib_exSetSensorWoS(kFrueEnvironment, 1, kChassis);
    }
    constexpr uint16_t kGood = 0x0001 | 0x0002 | 0x0004 | 0x0008;
    EscTable top(0, kChassis, kEnvironment);
    uint16_t st = 0;
    if (const Esc_Sensor_t* e = frueError(*top, kGood, st)) {
        sp_trace2(kInfo, 40, 30, 0x81010003,
                  "zqpdklib_redundancy_recover():detect FRUE error. BMCInst=%d SensorNum=%d SensorReading=0x%04x",
                  u(e->BMCInst), u(e->Sensor_No), st, 0);
    } else if (isValidSensorBMCInst(kEnvironment, kChassis) == 1 && sensor_clear) {
        sp_trace2(kInfo, 40, 30, 0x81010004, "zqpdklib_redundancy_recover():set normal. BMCInst=%d SensorNum=%d",
                  u(kChassis), kEnvironment, 0, 0);
        zqpdklib_exSetSensorWoS(kEnvironment, 1, kChassis);
    }
    for (int i = 0; i < (*top).esc_count; ++i) {
        const Esc_Sensor_t& entry = (*top).esc_list[i];
        EscTable own(entry.esc_spec, entry.BMCInst, entry.Sensor_No);
        if (const Esc_Sensor_t* e = frueError(*own, kGood, st)) {
            sp_trace2(kInfo, 40, 30, 0x81010005,
                      "zqpdklib_redundancy_recover():detect FRUE error. BMCInst=%d SensorNum=%d SensorReading=0x%04x",
                      u(e->BMCInst), u(e->Sensor_No), st, 0);
            continue;
        }
        if (isValidSensorBMCInst(static_cast<uint8_t>(entry.Sensor_No), entry.BMCInst) == 1 && sensor_clear) {
            sp_trace2(kInfo, 40, 30, 0x81010006, "zqpdklib_redundancy_recover():set normal. BMCInst=%d SensorNum=%d",
                      u(entry.BMCInst), u(entry.Sensor_No), 0, 0);
            zqpdklib_exSetSensorWoS(static_cast<uint8_t>(entry.Sensor_No), 1, entry.BMCInst);
        }
        if (entry.Sensor_No == kChassisAlarm) {
            sp_trace2(kInfo, 40, 30, 0x81010007, "zqpdklib_redundancy_recover():Chassis Alarm LED off", 0, 0, 0, 0);
            zqlib_led_control(COMPO_SYSTEM, 0, 1, 1);
        }
    }
    sp_trace2(kInfo, 40, 30, 0x8101FFFF, "zqpdklib_redundancy_recover():end", 0, 0, 0, 0);
}

extern "C" void zqpdklib_redundancy_recover_shortage2lost(void)
{
    sp_trace2(kInfo, 40, 30, 0x81020001, "zqpdklib_redundancy_recover_shortage2lost():start", 0, 0, 0, 0);
    bool lost = false;
    if (redundancyState(0x81020000,
                        "zqpdklib_redundancy_recover_shortage2lost():Redundansy sensor is Shortage. SensorNum=%d "
                        "SensorReading=0x%04x",
                        "zqpdklib_redundancy_recover_shortage2lost():Redundansy Lost detect. SensorNum=%d "
                        "SensorReading=0x%04x",
                        lost) == 2) {
        return;
    }
    if (!lost) {
        sp_trace2(kInfo, 40, 30, 0x81020004, "zqpdklib_redundancy_recover_shortage2lost():Redundansy Lost not found", 0,
                  0, 0, 0);
        return;
    }
    sp_trace2(kInfo, 40, 30, 0x81020005, "zqpdklib_redundancy_recover_shortage2lost():set CER to FRUE Environment", 0,
              0, 0, 0);
    zqpdklib_exSetSensorWoS(kFrueEnvironment, 5, kChassis);
    constexpr uint16_t kGood = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0020;
    const char* errText =
        "zqpdklib_redundancy_recover_shortage2lost():detect FRUE error. BMCInst=%d SensorNum=%d SensorReading=0x%04x";
    EscTable top(0, kChassis, kEnvironment);
    uint16_t st = 0;
    if (const Esc_Sensor_t* e = frueError(*top, kGood, st)) {
        sp_trace2(kInfo, 40, 30, 0x81020006, errText, u(e->BMCInst), u(e->Sensor_No), st, 0);
    } else if (isValidSensorBMCInst(kEnvironment, kChassis) == 1) {
        warnEntry(kChassis, kEnvironment, 0x81020008, 0x81020007);
    }
    for (int i = 0; i < (*top).esc_count; ++i) {
        const Esc_Sensor_t& entry = (*top).esc_list[i];
        EscTable own(entry.esc_spec, entry.BMCInst, entry.Sensor_No);
        if (const Esc_Sensor_t* e = frueError(*own, kGood, st)) {
            sp_trace2(kInfo, 40, 30, 0x81020009, errText, u(e->BMCInst), u(e->Sensor_No), st, 0);
            continue;
        }
        warnEntry(entry.BMCInst, entry.Sensor_No, 0x8102000B, 0x8102000A);
    }
    sp_trace2(kInfo, 40, 30, 0x8102FFFF, "zqpdklib_redundancy_recover_shortage2lost():end", 0, 0, 0, 0);
}
