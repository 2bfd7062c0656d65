/*
 * Scans the sensors of the chassis and of the sixteen node instances, and turns the chassis alarm
 * LED off when no FRU sensor that counts still shows an error or an emergency power-off.
 * eval_bob_alarm_led() reduces one instance's sensors to an LED value;
 * zqpdklib_clear_bob_alarm_led() asks it for the chassis first, then for the nodes, and compares
 * the outcome with the LED's present value. A finding of 2 or 3 leaves the LED as it is.
 */
#include "platform/supervise/zqpdklib_alarm_led.h"

#include "baseutil/sputil.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "prochelp/zqlib_util.h"
#include "sptrace/sptrace.h"

#include <cstring>

namespace {

constexpr unsigned kInfo = 0x8001, kError = 0x8002, kStartEnd = 1;
constexpr int kChassis = 17;
constexpr int kCompoSystem = 257;
constexpr int kAlarmLed = 1;
constexpr int kLedOff = 1;

void tr(unsigned level, unsigned long id, const char* fmt, unsigned long a = 0, unsigned long b = 0,
        unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, 40, 30, id, fmt, a, b, c, d);
}

unsigned long u(long v)
{
    return static_cast<unsigned long>(v);
}

} // namespace

extern "C" int eval_bob_alarm_led(int BMCInst)
{
    int result = 1;
    // The result never goes back to 1, so one bad sensor is enough. Between 2 and 3 the highest
    // sensor number wins: offset 4 on sensor 20, then offset 9 on sensor 30, gives 2.
    for (int sensor = 0; sensor <= 255; ++sensor) {
        if (isValidSensorBMCInst(static_cast<uint8_t>(sensor), BMCInst) == 0) {
            continue;
        }
        uint8_t request = static_cast<uint8_t>(sensor);
        GetSensorTypeRes_T type;
        memset(&type, 0, sizeof type);
        GetSensorType(&request, 1, reinterpret_cast<uint8_t*>(&type), BMCInst);
        if (type.CompletionCode != 0 || type.SensorType != 0xC1) {
            continue;
        }
        // A PSU slot that another BoB watches does not count here.
        if (BMCInst == kChassis && sensor >= 50 && sensor <= 67) {
            // Sensors 50 to 67 stand for slots 0 to 17: sensor 59 asks for slot 9.
            int info = 0;
            const int owner = zqlib_psu_ctlinfo(sensor - 50, &info);
            if (owner == -1 || owner == 256) {
                continue;
            }
        }
        uint16_t status = 0;
        zqpdklib_getDiscreteStatusSensorStatus(sensor, &status, BMCInst);
        status &= 0x7FFF;
        // Only the lowest set bit decides: 0x0210 has bits 4 and 9 set, gives offset 4 and counts
        // as an error, not as EPO.
        const int offset = sputil_ntz16(status);
        if (offset >= 4 && offset <= 8) {
            result = 3;
            tr(kInfo, 0x05410302,
               "eval_bob_alarm_led():detect error. BMCInst=%d sensor=%d status=0x%04x offset=%d result=%d", u(BMCInst),
               u(sensor), status, u(offset));
        } else if (offset == 9) {
            result = 2;
            tr(kInfo, 0x05410301,
               "eval_bob_alarm_led():detect EPO. BMCInst=%d sensor=%d status=0x%04x offset=%d result=%d", u(BMCInst),
               u(sensor), status, u(offset));
        }
    }
    return result;
}

extern "C" int zqpdklib_clear_bob_alarm_led(void)
{
    tr(kStartEnd, 0x05410400, "zqpdklib_clear_bob_alarm_led():start");
    int state = eval_bob_alarm_led(kChassis);
    if (state == 2 || state == 3) {
        tr(kInfo, 0x05410401, "zqpdklib_clear_bob_alarm_led():eval_led_state=%d by Chassis sensor", u(state));
    } else {
        for (int node = 0; node < 16; ++node) {
            // Node 0 is sensor instance 1 and node 15 is 16. After the loop, state is 1 only when
            // the chassis and all nodes are clear.
            state = eval_bob_alarm_led(node + 1);
            if (state == 2 || state == 3) {
                tr(kInfo, 0x05410402, "zqpdklib_clear_bob_alarm_led():eval_led_state=%d by Node#%d sensor", u(state),
                   u(node));
                break;
            }
        }
    }
    // LED values start at 1, so anything lower is a failed read, and the LED is then not written.
    const int current = zqlib_led_read(kCompoSystem, 0, kAlarmLed, 0);
    if (current < 1) {
        tr(kError, 0x05410404, "zqpdklib_clear_bob_alarm_led():zqlib_led_read error. ret=%d", u(current));
        return -1;
    }
    if (state == 1 && current != kLedOff) {
        tr(kInfo, 0x05410405, "zqpdklib_clear_bob_alarm_led():BoB Alarm LED off. %d => %d", u(current), u(kLedOff));
        const int rc = zqlib_led_control(kCompoSystem, 0, kAlarmLed, kLedOff);
        if (rc != 0) {
            tr(kError, 0x05410406, "zqpdklib_clear_bob_alarm_led():zqlib_led_control error. ret=%d", u(rc));
            return -1;
        }
    } else {
        tr(kInfo, 0x05410407,
           "zqpdklib_clear_bob_alarm_led():no need to change BoB Alarm LED. cur_led_state=%d eval_led_state=%d",
           u(current), u(state));
    }
    tr(kStartEnd, 0x054104FF, "zqpdklib_clear_bob_alarm_led():end. result=%d", 0);
    return 0;
}
