// The power-log task's two entries: threshold crossings of polled sensors
// (voltage, temperature, fan) and the environment interrupts of the board
// controllers (the BOBC's emergency, presence, PSU and fan-controller
// groups; a CMU controller's rail failures and optical-module presence; a
// node's thermal factor; fan-unit presence), each turned into its error
// log, power history, sensor events and component-tree changes.

#include "platform/powerlog/PowerLog.h"

#include "gpio/Gpio.h"
#include "ipmi/sensors/zqpdklib_rilo.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "platform/FlagFile.h"
#include "platform/RootPath.h"
#include "platform/init/PlatInit.h"
#include "platform/supervise/zqpdklib_fan.h"
#include "platform/supervise/zqpdklib_psu.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogMaskOperator.h"
#include "sptrace/sptrace.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace powerlog;
using sp::sysobj::Component;

namespace {

// ---- polled sensors -------------------------------------------------------

struct sensor_event_t {
    // Matched for equality with the level reported by the poll; the value kEnd closes a list.
    uint8_t Level;
    uint8_t rsv1[3];
    // RAS code registered for that level; null in the closing entry, which lookup does not hand
    // out.
    const char* rasid;
};

// Ties a polled sensor to the unit it watches, the linked log to collect and the codes of its
// levels.
struct sensor_ras_t {
    uint8_t SensorNumber;
    // Passed on as the logspec of the linked log. In the temperature table it also chooses the
    // collector: 2 PSU, 3 power switch, 5 POL, while 0 collects nothing.
    uint8_t Hinfo;
    uint8_t rsv1[2];
    // A template position. The handlers copy it before filling in the number found at run time,
    // because the table itself is constant and shared. May be null when the sensor belongs to no
    // unit.
    const unit_info_t* p1;
    // Optional second unit of the record; it is copied as it stands, without any adjustment.
    const unit_info_t* p2;
    const sensor_event_t* Event;
};

// Ends both the sensor tables and the level lists, so 0xff cannot serve as a real sensor number or
// level.
constexpr uint8_t kEnd = 0xff;

// The 0xff in pos[0] is replaced by 0 or 1 in zqpdklib_Polling_Voltage. The number in pos[1], 30
// to 32, is the POL number used for the log.
const unit_info_t pos_gpol30 = {2, {0xff, 30, 0}, {310, 271, 0}, 0};
const unit_info_t pos_gpol31 = {2, {0xff, 31, 0}, {310, 271, 0}, 0};
const unit_info_t pos_gpol32 = {2, {0xff, 32, 0}, {310, 271, 0}, 0};
// pos[2] holds a running index from 0 to 5. The handlers turn it into the PSU number with
// zqlib_cvt_psu_no and put that in pos[0].
const unit_info_t pos_psu_t[6] = {
    {1, {0xff, 0, 0}, {297, 0, 0}, 0}, {1, {0xff, 0, 1}, {297, 0, 0}, 0}, {1, {0xff, 0, 2}, {297, 0, 0}, 0},
    {1, {0xff, 0, 3}, {297, 0, 0}, 0}, {1, {0xff, 0, 4}, {297, 0, 0}, 0}, {1, {0xff, 0, 5}, {297, 0, 0}, 0},
};
// Both 0xff bytes are filled in from the BMC instance, as CMU number and CPU number within the
// CMU.
const unit_info_t pos_cpu = {2, {0xff, 0xff, 0}, {258, 260, 0}, 0};
const unit_info_t pos_cpol[2] = {{2, {0xff, 0, 0}, {258, 271, 0}, 0}, {2, {0xff, 10, 0}, {258, 271, 0}, 0}};
const unit_info_t pos_cpsw[2] = {{2, {0xff, 0, 0}, {258, 272, 0}, 0}, {2, {0xff, 10, 0}, {258, 272, 0}, 0}};
// Ordered by unit and then fan, so fan f of unit u is entry 2u + f; the rows 0xe5 to 0xec follow
// that order.
const unit_info_t pos_fan[8] = {
    {2, {0, 0, 0}, {298, 299, 0}, 0}, {2, {0, 1, 0}, {298, 299, 0}, 0}, {2, {1, 0, 0}, {298, 299, 0}, 0},
    {2, {1, 1, 0}, {298, 299, 0}, 0}, {2, {2, 0, 0}, {298, 299, 0}, 0}, {2, {2, 1, 0}, {298, 299, 0}, 0},
    {2, {3, 0, 0}, {298, 299, 0}, 0}, {2, {3, 1, 0}, {298, 299, 0}, 0},
};
const unit_info_t pos_fanc[4] = {
    {2, {0, 0x50, 0}, {279, 293, 0}, 0},
    {2, {0, 0x51, 0}, {279, 293, 0}, 0},
    {2, {0, 0x52, 0}, {279, 293, 0}, 0},
    {2, {0, 0x53, 0}, {279, 293, 0}, 0},
};

// Each list in the order level 4, 2, 1, 3.
const sensor_event_t event_gpol[] = {{4, {}, "BOB_POL0118-1"}, {3, {}, "BOB_POL0118-0"}, {kEnd, {}, nullptr}};
// Lists are searched by level, so their order does not affect the result. A level without an entry
// makes lookup fail and nothing is registered: the gpol list above has no levels 1 and 2.
const sensor_event_t event_psu[] = {{4, {}, "BFW_EVNT_TEMP8"},
                                    {2, {}, "BFW_EVNT_TEMP6"},
                                    {1, {}, "BOB_PSU0301"},
                                    {3, {}, "BFW_EVNT_TEMP9"},
                                    {kEnd, {}, nullptr}};
const sensor_event_t event_sbc[] = {{4, {}, "BOB_COL0016"},
                                    {2, {}, "BFW_EVNT_TEMP6"},
                                    {1, {}, "BOB_COL0010"},
                                    {3, {}, "BFW_EVNT_TEMP9"},
                                    {kEnd, {}, nullptr}};
// Levels 4 and 3 share one code here, unlike the neighbouring lists.
const sensor_event_t event_env[] = {{4, {}, "BOB_COL0015"},
                                    {2, {}, "BOB_COL0008"},
                                    {1, {}, "BOB_COL0007"},
                                    {3, {}, "BOB_COL0015"},
                                    {kEnd, {}, nullptr}};
const sensor_event_t event_cpu[] = {{4, {}, "BOB_COL0013"},
                                    {2, {}, "BFW_EVNT_TEMP6"},
                                    {1, {}, "BOB_COL0004"},
                                    {3, {}, "BFW_EVNT_TEMP9"},
                                    {kEnd, {}, nullptr}};
const sensor_event_t event_iou[] = {{4, {}, "BOB_COL0017"},
                                    {2, {}, "BFW_EVNT_TEMP6"},
                                    {1, {}, "BOB_COL0012"},
                                    {3, {}, "BFW_EVNT_TEMP9"},
                                    {kEnd, {}, nullptr}};
const sensor_event_t event_cpol[] = {{4, {}, "BOB_POL0303"},
                                     {2, {}, "BFW_EVNT_TEMP6"},
                                     {1, {}, "BOB_POL0117"},
                                     {3, {}, "BFW_EVNT_TEMP9"},
                                     {kEnd, {}, nullptr}};
const sensor_event_t event_cpsw[] = {{4, {}, "BFW_EVNT_TEMP8"},
                                     {2, {}, "BFW_EVNT_TEMP6"},
                                     {1, {}, "BFW_EVNT_TEMP7"},
                                     {3, {}, "BFW_EVNT_TEMP9"},
                                     {kEnd, {}, nullptr}};
const sensor_event_t event_psu_fan[] = {{4, {}, "BFW_EVNT_FAN2"},
                                        {2, {}, "BFW_EVNT_FAN0"},
                                        {1, {}, "BFW_EVNT_FAN1"},
                                        {3, {}, "BFW_EVNT_FAN3"},
                                        {kEnd, {}, nullptr}};
const sensor_event_t event_biou[] = {{4, {}, "BFW_EVNT_FAN2"},
                                     {2, {}, "BOB_POW0146"},
                                     {1, {}, "BFW_EVNT_FAN1"},
                                     {3, {}, "BFW_EVNT_FAN3"},
                                     {kEnd, {}, nullptr}};

// The second column agrees with pol_logspec for type 310: 9 for POL 30 and 10 for POLs 31 and 32.
const sensor_ras_t v_event_voltage[] = {
    {0x75, 9, {}, &pos_gpol30, nullptr, event_gpol},
    {0x76, 10, {}, &pos_gpol31, nullptr, event_gpol},
    {0x77, 10, {}, &pos_gpol32, nullptr, event_gpol},
    {kEnd, 0, {}, nullptr, nullptr, nullptr},
};

// Two runs of six sensors, 0x9b to 0xa0 and 0xa1 to 0xa6, point at the same six PSU positions. The
// handler tells the runs apart in the direction field: 0xa3 is position index 2 with direction 2.
const sensor_ras_t v_event_temp[] = {
    {0x9b, 2, {}, &pos_psu_t[0], nullptr, event_psu}, {0x9c, 2, {}, &pos_psu_t[1], nullptr, event_psu},
    {0x9d, 2, {}, &pos_psu_t[2], nullptr, event_psu}, {0x9e, 2, {}, &pos_psu_t[3], nullptr, event_psu},
    {0x9f, 2, {}, &pos_psu_t[4], nullptr, event_psu}, {0xa0, 2, {}, &pos_psu_t[5], nullptr, event_psu},
    {0xa1, 2, {}, &pos_psu_t[0], nullptr, event_psu}, {0xa2, 2, {}, &pos_psu_t[1], nullptr, event_psu},
    {0xa3, 2, {}, &pos_psu_t[2], nullptr, event_psu}, {0xa4, 2, {}, &pos_psu_t[3], nullptr, event_psu},
    {0xa5, 2, {}, &pos_psu_t[4], nullptr, event_psu}, {0xa6, 2, {}, &pos_psu_t[5], nullptr, event_psu},
    {0xa7, 0, {}, nullptr, nullptr, event_sbc},       {0xe1, 0, {}, nullptr, nullptr, event_env},
    {0xe2, 0, {}, nullptr, nullptr, event_env},       {0xe3, 0, {}, nullptr, nullptr, event_env},
    {0xe4, 0, {}, nullptr, nullptr, event_env},       {0x8a, 0, {}, &pos_cpu, nullptr, event_cpu},
    {0x8f, 0, {}, &pos_cpu, nullptr, event_iou},      {0x8b, 5, {}, &pos_cpol[0], nullptr, event_cpol},
    {0x8c, 5, {}, &pos_cpol[1], nullptr, event_cpol}, {0x8d, 3, {}, &pos_cpsw[0], nullptr, event_cpsw},
    {0x8e, 3, {}, &pos_cpsw[1], nullptr, event_cpsw}, {kEnd, 0, {}, nullptr, nullptr, nullptr},
};

// Sensors 0xe5 to 0xec name a fan as first unit and a fan controller as second. The four
// controller entries repeat, so 0xe5 and 0xe9 share pos_fanc[0].
const sensor_ras_t v_event_fan[] = {
    {0xab, 0, {}, &pos_psu_t[0], nullptr, event_psu_fan}, {0xac, 0, {}, &pos_psu_t[1], nullptr, event_psu_fan},
    {0xad, 0, {}, &pos_psu_t[2], nullptr, event_psu_fan}, {0xae, 0, {}, &pos_psu_t[3], nullptr, event_psu_fan},
    {0xaf, 0, {}, &pos_psu_t[4], nullptr, event_psu_fan}, {0xb0, 0, {}, &pos_psu_t[5], nullptr, event_psu_fan},
    {0xe5, 0, {}, &pos_fan[0], &pos_fanc[0], event_biou}, {0xe6, 0, {}, &pos_fan[1], &pos_fanc[1], event_biou},
    {0xe7, 0, {}, &pos_fan[2], &pos_fanc[2], event_biou}, {0xe8, 0, {}, &pos_fan[3], &pos_fanc[3], event_biou},
    {0xe9, 0, {}, &pos_fan[4], &pos_fanc[0], event_biou}, {0xea, 0, {}, &pos_fan[5], &pos_fanc[1], event_biou},
    {0xeb, 0, {}, &pos_fan[6], &pos_fanc[2], event_biou}, {0xec, 0, {}, &pos_fan[7], &pos_fanc[3], event_biou},
    {kEnd, 0, {}, nullptr, nullptr, nullptr},
};

// The row of a sensor and the event of a level; null when either is
// missing (traced by the caller).
const sensor_ras_t* lookup(const sensor_ras_t* table, uint8_t sensor, uint8_t level, const sensor_event_t** ev)
{
    // Both walks rely on the closing entry to stop. *ev is written only on a full match, so the
    // caller must test the returned row before using the event.
    const sensor_ras_t* row = table;
    while (row->SensorNumber != kEnd && row->SensorNumber != sensor)
        ++row;
    if (row->SensorNumber == kEnd)
        return nullptr;
    const sensor_event_t* e = row->Event;
    while (e->Level != kEnd && e->Level != level)
        ++e;
    if (e->Level == kEnd)
        return nullptr;
    *ev = e;
    return row;
}

// The record of a table hit: code, instance, the units' first two
// position bytes.
void fillRecord(splog_info& info, const char* ras, int BMCInst, const unit_info_t* u1, const unit_info_t* p2)
{
    // snprintf cuts a code that is too long and still terminates it, which a plain copy into the
    // fixed field would not do.
    std::snprintf(info.ras_code, sizeof info.ras_code, "%s", ras);
    info.BMCInst = static_cast<uint8_t>(BMCInst);
    // Just two bytes are carried over. The index in pos[2] of a PSU template is not part of the
    // record, so the PSU number has to be in pos[0] before this call.
    if (u1) {
        info.part1_pos[0] = u1->pos[0];
        info.part1_pos[1] = u1->pos[1];
    }
    if (p2) {
        info.part2_pos[0] = p2->pos[0];
        info.part2_pos[1] = p2->pos[1];
    }
}

// Traces the text and then saves the record together with whatever linked logs link already refers
// to. Collectors that fill link must therefore run first.
void registerError(splog_info& info, splog_linkup_info& link, unsigned long id, const std::string& text)
{
    traceText(kInfo, id, "[PowerLogTask] save sel error log. %s", text.c_str());
    zqpdklib_log_save_sel_error_log(&info, &link);
}

// Discrete state of a sensor: comparison bits and the optional bits above.
uint16_t sensorState(uint8_t sensor, int BMCInst)
{
    // Starts at 0, so a query that delivers nothing reads as no state bit set. The top bit is
    // masked off before callers test the others.
    uint16_t st = 0;
    zqpdklib_getDiscreteStatusSensorStatus(sensor, &st, BMCInst);
    return static_cast<uint16_t>(st & 0x7fff);
}

// ---- interrupts ------------------------------------------------------------

constexpr int kChassis = 17;

// Files of the valve watch, under the root prefix.
constexpr const char* kValveExecuting = "/tmp/valve_monitor_executing";
// Its presence suppresses the timeout error of the valve watch; the watch itself keeps running.
constexpr const char* kValveCancel = "/tmp/valve_monitor_cancel";

// Instance numbers start at 1, so nodes 0 to 15 give 1 to 16. Above node 16 the number is used as
// it is.
int nodeInst(int node)
{
    return node <= 16 ? node + 1 : node;
}

void traceStart(unsigned long id, const char* fn)
{
    traceText(kDetail, id, "[PowerLogTask] %s():start", fn);
}

void traceEnd(unsigned long id, const char* fn)
{
    traceText(kDetail, id, "[PowerLogTask] %s():end", fn);
}

// Declared ahead because the water handler starts the thread before the wrapper is defined.
void* valveMonitor(void*);

int emergencyWater(env_log_payload_t* p);
int emergencyPwok(env_log_payload_t* p);
int emergencyPower(env_log_payload_t* p);
int emergencyEvent(env_log_payload_t* p);

// A row applies when all bits of intr_bit are set, not just one of them.
struct bobc_emerg_t {
    uint32_t intr_bit;
    int (*func)(env_log_payload_t*);
};

// The first matching row wins, so the row that needs both water bits stands before the single
// ones, and the water rows come before the others.
const bobc_emerg_t bobc_emerg[6] = {
    {0xc0000000u, emergencyWater}, {0x40000000u, emergencyWater}, {0x80000000u, emergencyWater},
    {0x10000000u, emergencyPwok},  {0x08000000u, emergencyPower}, {0x04000000u, emergencyEvent},
};

// Indexed by the event code of a PSU interrupt. The handler takes entries 4 to 7 from here; the
// other codes are handled without the table.
const char* const rascode[11] = {
    nullptr,       "BFW_EV_UA_PSU", "BFW_EV_UD_PSU",   "BOB_PSU0302",     "BOB_PSU0129",     "BOB_PSU0130",
    "BOB_PSU0135", "BOB_PSU0105-2", "BFW_EV_ACFAIL_R", "xxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxx",
};

// The node whose controller carries a GIOU's alarm-status factors: the
// node on whose BMC instance the GIOU's presence sensor lives (instance 3
// for GIOU 0, 11 for GIOU 1), so node 2 or node 10.
int giouNode(int giouno)
{
    return giouno == 0 ? 2 : 10;
}

} // namespace

extern "C" {

// A sensor or level without a table entry is an ordinary outcome, since zqpdklib_Polling offers
// each reading to all three handlers; it returns 0 like a registered one.
int zqpdklib_Polling_Voltage(uint8_t SensorNum, uint8_t Level, int BMCInst)
{
    trace(kDebug, 0x2010100, "[PowerLogTask] zqpdklib_Polling_Voltage():start SensorNum=%d Level=%d BMCInst=%d",
          SensorNum, Level, BMCInst);
    const sensor_event_t* ev = nullptr;
    const sensor_ras_t* row = lookup(v_event_voltage, SensorNum, Level, &ev);
    if (!row) {
        trace(kError, 0x2010101, "[PowerLogTask] zqpdklib_Polling_Voltage():rasid not found SensorNum=%d Level=%d",
              SensorNum, Level);
        return 0;
    }
    // A copy, so that setting the number does not touch the shared template. Instance 3 stands for
    // unit 0, and any other for unit 1.
    unit_info_t logunit = *row->p1;
    logunit.pos[0] = BMCInst == 3 ? 0 : 1;
    splog_info info{};
    splog_linkup_info link{};
    fillRecord(info, ev->rasid, BMCInst, &logunit, row->p2);
    // Collects the linked logs into link before the record is saved with it. The POL numbers here
    // are 30 to 32, so pwr_sublog_pol_error stops early and the record has no status update of the
    // POL.
    pwr_addlog_pol_fail(&link, row->Hinfo, &logunit, BMCInst);
    zqpdklib_log_save_sel_error_log(&info, &link);
    trace(kDebug, 0x20101ff, "[PowerLogTask] zqpdklib_Polling_Voltage():end SensorNum=%d Level=%d BMCInst=%d",
          SensorNum, Level, BMCInst);
    return 0;
}

// Works in three steps: complete the unit's position from the instance or the PSU index, collect
// the linked log that Hinfo asks for, then save the error. A level 1 event of a PSU also changes
// its FRU status register.
int zqpdklib_Polling_Temp(uint8_t SensorNum, uint8_t Level, int BMCInst)
{
    trace(kDebug, 0x2010200, "[PowerLogTask] zqpdklib_Polling_Temp():start SensorNum=%d Level=%d BMCInst=%d", SensorNum,
          Level, BMCInst);
    const sensor_event_t* ev = nullptr;
    const sensor_ras_t* row = lookup(v_event_temp, SensorNum, Level, &ev);
    if (!row) {
        trace(kError, 0x2010201, "[PowerLogTask] zqpdklib_Polling_Temp():rasid not found SensorNum=%d Level=%d",
              SensorNum, Level);
        return 0;
    }
    unit_info_t logunit{};
    // Set in the PSU branch alone. The register write at the end depends on psuRow, which holds
    // just when that branch ran.
    int psuno = -1;
    if (row->p1) {
        logunit = *row->p1;
        // The component type of the template decides which position byte is still to be filled in.
        if (logunit.compo[0] == 297) {
            psuno = zqlib_cvt_psu_no(logunit.pos[2]);
            logunit.pos[0] = static_cast<uint8_t>(psuno);
        } else if (logunit.compo[0] == 310) {
            logunit.pos[0] = BMCInst == 3 ? 0 : 1;
        }
        // Up to instance 17, instance 6 gives CMU 2 and CPU 1, as (6 - 1) / 2 = 2 with remainder
        // 1. Higher instances are split without the offset: 20 gives 10 and 0.
        if (logunit.compo[1] == 260) {
            if (BMCInst <= 17) {
                logunit.pos[0] = static_cast<uint8_t>((BMCInst - 1) / 2);
                logunit.pos[1] = static_cast<uint8_t>((BMCInst - 1) % 2);
            } else {
                logunit.pos[0] = static_cast<uint8_t>(BMCInst / 2);
                logunit.pos[1] = static_cast<uint8_t>(BMCInst % 2);
            }
        }
    }
    splog_info info{};
    splog_linkup_info link{};
    // For a sensor without a unit the position bytes of the record stay zero, as a null pointer is
    // passed and not the empty unit.
    fillRecord(info, ev->rasid, BMCInst, row->p1 ? &logunit : nullptr, row->p2);
    const bool psuRow = row->p1 && logunit.compo[0] == 297;
    // Separates the two temperature sensors of a PSU: up to 0xa0 it is 1, from 0xa1 on it is 2.
    if (psuRow)
        info.direction = SensorNum <= 0xa0 ? 1 : 2;
    // Rows with Hinfo 0, such as the environment and CPU sensors, fall to the default and are
    // saved without a linked log.
    switch (row->Hinfo) {
    case 2:
        pwr_addlog_psu_fail(&link, row->Hinfo, &logunit, BMCInst);
        break;
    case 5:
        pwr_addlog_pol_fail(&link, row->Hinfo, &logunit, BMCInst);
        break;
    case 3:
        pwr_addlog_pswc_fail(&link, row->Hinfo, &logunit, BMCInst);
        break;
    default:
        break;
    }
    zqpdklib_log_save_sel_error_log(&info, &link);
    // Done after the error is saved, and for level 1 only; the other levels of a PSU sensor leave
    // the register alone.
    if (psuRow && Level == 1) {
        zqlib_set_psu_fru_status_reg(psuno, 2);
        trace(kInfo, 0x2010202,
              "[PowerLogTask] zqpdklib_Polling_Temp():zqlib_set_psu_fru_status_reg  SensorNum=%d Level=%d BMCInst=%d",
              SensorNum, Level, BMCInst);
    }
    trace(kDebug, 0x20102ff, "[PowerLogTask] zqpdklib_Polling_Temp():end SensorNum=%d Level=%d BMCInst=%d", SensorNum,
          Level, BMCInst);
    return 0;
}

// Registers a fan event and then has the fan redundancy checked. Events of fan units whose
// discrete sensor already shows one of two state bits are dropped first.
int zqpdklib_Polling_Fan(uint8_t SensorNum, uint8_t Level, int BMCInst)
{
    trace(kDebug, 0x2010300, "[PowerLogTask] zqpdklib_Polling_Fan():start SensorNum=%d Level=%d BMCInst=%d", SensorNum,
          Level, BMCInst);
    const sensor_event_t* ev = nullptr;
    const sensor_ras_t* row = lookup(v_event_fan, SensorNum, Level, &ev);
    if (!row) {
        trace(kError, 0x2010301, "[PowerLogTask] zqpdklib_Polling_Fan():rasid not found SensorNum=%d Level=%d",
              SensorNum, Level);
        return 0;
    }
    if (SensorNum >= 0xe5 && SensorNum <= 0xec) {
        // The discrete sensor of a fan lies 20 below its speed sensor: 0xe5 maps to 0xd1 and 0xec
        // to 0xd8. These are the fan sensors that zqpdklib_Interrupt_fanu_present sets on attach
        // and detach.
        const uint16_t st = sensorState(static_cast<uint8_t>(SensorNum - 20), kChassis);
        // Either of bits 8 and 9 is enough to skip. The early return also leaves out the
        // redundancy check below.
        if (st & 0x300) {
            trace(kInfo, 0x2010307,
                  "[PowerLogTask] zqpdklib_Polling_Fan(): check FAN FRUE Sensor Status: skip LogRegistration: "
                  "SensorNum=0x%x BMCInst=%d Status=0x%x",
                  SensorNum, BMCInst, st);
            return 0;
        }
    }
    unit_info_t logunit = *row->p1;
    // Fan-unit rows already have their final position; just the PSU rows need the index converted.
    if (logunit.compo[0] == 297)
        logunit.pos[0] = static_cast<uint8_t>(zqlib_cvt_psu_no(logunit.pos[2]));
    splog_info info{};
    splog_linkup_info link{};
    fillRecord(info, ev->rasid, BMCInst, &logunit, row->p2);
    zqpdklib_log_save_sel_error_log(&info, &link);
    int fanc_err = 0;
    // The outcome is traced and does not change the return value. The first argument is 1 for a
    // polled event and 2 for a fan-unit interrupt.
    const int rc = zqpdklib_check_fan_redundancy(1, &fanc_err);
    trace(kInfo, 0x2010308, "[PowerLogTask] zqpdklib_Polling_Fan(): check FAN redundancy result=%d fanc_err=%d", rc,
          fanc_err);
    trace(kDebug, 0x20103ff, "[PowerLogTask] zqpdklib_Polling_Fan():end SensorNum=%d Level=%d BMCInst=%d", SensorNum,
          Level, BMCInst);
    return 0;
}

// Entry for threshold crossings. It reads sensor, level and instance from the payload and returns
// 0 in every case, including a null payload.
int zqpdklib_Polling(env_log_payload_t* env_logp)
{
    if (!env_logp)
        return 0;
    const uint8_t sensor = env_logp->u.polling.env_poll_sensor_no;
    const uint8_t level = env_logp->u.polling.env_poll_sensor_offset;
    const int inst = env_logp->header.env_log_instance;
    trace(kInfo, 0x2010000, "[PowerLogTask] zqpdklib_Polling():start SensorNum=%d Level=%d BMCInst=%d", sensor, level,
          inst);
    // The sensor numbers of the three tables do not overlap, so at most one handler registers
    // something. The "rasid not found" traces of the others are expected for each reading.
    zqpdklib_Polling_Voltage(sensor, level, inst);
    zqpdklib_Polling_Temp(sensor, level, inst);
    zqpdklib_Polling_Fan(sensor, level, inst);
    trace(kInfo, 0x20100ff, "[PowerLogTask] zqpdklib_Polling():end SensorNum=%d Level=%d BMCInst=%d", sensor, level,
          inst);
    return 0;
}

// ---- the BOBC ---------------------------------------------------------------

int zqpdklib_Interrupt_bobc_emergency_water(env_log_payload_t* p)
{
    // Registers the leak, notes it in the system's setup information and starts the valve watch
    // unless one is running. The watch is started even if the detail register shows neither leak
    // bit.
    traceStart(0x1000600, "zqpdklib_Interrupt_bobc_emergency_water");
    splog_info info{};
    splog_linkup_info link{};
    const uint32_t d = p->u.interrupt.env_intr_detail_reg;
    uint8_t state = 0;
    const char* code = nullptr;
    // Must be tested before the single bits; otherwise a leak on both would be taken for the one
    // of bit 31 and set just that half of the sensors.
    if ((d & 0xc0000000u) == 0xc0000000u) {
        code = "BOB_POW0123";
        zqpdklib_exSetSensorWoS(0x4e, 9, kChassis);
        zqpdklib_exSetSensorWoS(0x27, 7, kChassis);
        zqpdklib_exSetSensorWoS(0x4d, 9, kChassis);
        zqpdklib_exSetSensorWoS(0x26, 7, kChassis);
        // States 1 and 2 are separate bits, so 3 means both leaks at once.
        state = 3;
    } else if (d & 0x80000000u) {
        code = "BOB_POW0125";
        zqpdklib_exSetSensorWoS(0x4e, 9, kChassis);
        zqpdklib_exSetSensorWoS(0x27, 7, kChassis);
        state = 1;
    } else if (d & 0x40000000u) {
        code = "BOB_POW0124";
        zqpdklib_exSetSensorWoS(0x4d, 9, kChassis);
        zqpdklib_exSetSensorWoS(0x26, 7, kChassis);
        state = 2;
    }
    if (state) {
        Component* root = Component::getRoot();
        if (root) {
            try {
                // Held over the read and the write, so that a concurrent change of the setup
                // information is not lost. A failure is traced and the error is still registered.
                Component::WriteLock lock(root);
                setup_system_info_t setup{};
                root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
                // Added to the stored state, not put in its place: a leak with state 2 followed
                // later by one with state 1 leaves 3. This handler clears no bit.
                setup.waterState = static_cast<uint8_t>(setup.waterState | state);
                root->setProperty(PROP_SETUP_INFO, &setup, sizeof setup);
            } catch (...) {
                trace(kError, 0x1000601, "[PowerLogTask] zqpdklib_Interrupt_bobc_emergency_water():waterState not "
                                         "written");
            }
        }
        std::snprintf(info.ras_code, sizeof info.ras_code, "%s", code);
        info.BMCInst = kChassis;
        registerError(info, link, 0x1000603, code);
    }
    // The marker is made by the watch itself (exclusively); one that is
    // already there and trusted means a watch is running.
    if (sp::platform::trustedFlagFile(kValveExecuting)) {
        trace(kInfo, 0x1000602,
              "[PowerLogTask] zqpdklib_Interrupt_bobc_emergency_water():alredy valve monitor is executing.");
    } else {
        // Made here, before the thread starts, so that a second leak
        // interrupt arriving before the thread ran cannot start a second
        // watch.
        // A marker that is not trusted (another user's, or writable by
        // others) is no running watch: it goes.
        const std::string marker = sp::platform::rootPath(kValveExecuting);
        unlink(marker.c_str());
        // O_EXCL makes creating the file the test itself: if another one appears after the unlink,
        // the open fails and no watch is started here.
        const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            traceText(kError, 0x1000604,
                      "[PowerLogTask] zqpdklib_Interrupt_bobc_emergency_water():unable to create file. %s",
                      std::strerror(errno));
        } else {
            // The file's existence is all that counts, so the descriptor is not kept.
            close(fd);
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            // Nobody joins the watch, so it is detached and its resources are released when it
            // ends. The handler returns without waiting for it.
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            pthread_t th;
            if (pthread_create(&th, &attr, valveMonitor, nullptr) != 0) {
                IDBG_LINUXAPP_DbgOut(0x82, "Error creating thread\n", __FILE__, __LINE__);
                // Without a thread nobody would remove the marker, and later leak interrupts would
                // take it for a running watch.
                unlink(marker.c_str());
            }
            pthread_attr_destroy(&attr);
        }
    }
    traceEnd(0x10006ff, "zqpdklib_Interrupt_bobc_emergency_water");
    return 0;
}

// Waits for GPIO 8 to read 0, the closed state, with up to ten readings one second apart. If that
// does not happen, it registers BOB_COL0005 unless cancelled. It owns the marker file and removes
// it on the way out.
void* zqpdklib_Interrupt_bobc_valve_monitor_thread(void*)
{
    trace(kInfo, 0x1002200, "[PowerLogTask] zqpdklib_Interrupt_bobc_valve_monitor_thread():start");
    bool closed = false;
    for (int poll = 0; poll < 10; ++poll) {
        const int v = get_gpio_data(8);
        trace(kInfo, 0x1002201, "[PowerLogTask] zqpdklib_Interrupt_bobc_valve_monitor_thread():GPIO_8 gpio_value=%d",
              v);
        // A failed read uses up one of the ten tries and does not count as closed, so a GPIO that
        // cannot be read ends in the timeout error too.
        if (v < 0) {
            trace(kError, 0x1002202,
                  "[PowerLogTask] zqpdklib_Interrupt_bobc_valve_monitor_thread():GPIO_8 read error. gpio_value=%d", v);
        } else if (v == 0) {
            trace(kInfo, 0x1002203,
                  "[PowerLogTask] zqpdklib_Interrupt_bobc_valve_monitor_thread():detect valve close. gpio_value=%d", v);
            closed = true;
            break;
        }
        // Also runs after the last reading, so the error comes about ten seconds after the start.
        sp::platform::clock::sleepMs(1000);
    }
    if (!closed) {
        splog_info info{};
        splog_linkup_info link{};
        std::snprintf(info.ras_code, sizeof info.ras_code, "%s", "BOB_COL0005");
        info.BMCInst = kChassis;
        // Looked at once, after the time has run out; a cancel file does not shorten the wait.
        if (sp::platform::trustedFlagFile(kValveCancel)) {
            traceText(kInfo, 0x1002204,
                      "[PowerLogTask] zqpdklib_Interrupt_bobc_valve_monitor_thread():TimeOut but cancel save sel error "
                      "log. %s",
                      info.ras_code);
        } else {
            registerError(info, link, 0x1002205, info.ras_code);
        }
    }
    // Comes after the registration, so a new leak cannot start a second watch while this one is
    // still reporting. A failure to remove the marker is traced.
    if (unlink(sp::platform::rootPath(kValveExecuting).c_str()) != 0)
        traceText(kError, 0x1002206,
                  "[PowerLogTask] zqpdklib_Interrupt_bobc_valve_monitor_thread():unable to unlink file. %s",
                  std::strerror(errno));
    trace(kInfo, 0x10022ff, "[PowerLogTask] zqpdklib_Interrupt_bobc_valve_monitor_thread():end");
    return nullptr;
}

// Registers one fixed error for the chassis. The payload is not needed, and no linked log is
// collected.
int zqpdklib_Interrupt_bobc_emergency_pwok(env_log_payload_t*)
{
    traceStart(0x1000700, "zqpdklib_Interrupt_bobc_emergency_pwok");
    splog_info info{};
    splog_linkup_info link{};
    std::snprintf(info.ras_code, sizeof info.ras_code, "%s", "BOB_PSU0127");
    info.BMCInst = kChassis;
    registerError(info, link, 0x1000701, info.ras_code);
    traceEnd(0x10007ff, "zqpdklib_Interrupt_bobc_emergency_pwok");
    return 0;
}

} // extern "C"

namespace {

// Power-off and power event: history first (linked to the error), the
// error, then the factor cleared.
void emergencyFactor(unsigned long id, const char* code, uint32_t factor, void (*history)(splog_linkup_info*, int))
{
    splog_info info{};
    splog_linkup_info link{};
    // Writes its logs into link, which registerError then saves with the error; the other way
    // round the record would go out with an empty link.
    history(&link, kChassis);
    std::snprintf(info.ras_code, sizeof info.ras_code, "%s", code);
    info.BMCInst = kChassis;
    registerError(info, link, id + 1, code);
    // Written last, once the event is on record. The value is the factor's own bit, so other
    // factors in the register are not named. The trace numbers are derived from id: 0x1000800
    // gives 0x1000801 for the error and 0x1000802 for this step.
    uint32_t data = factor;
    trace(kInfo, id + 2, "[PowerLogTask] clear fact. addr=0x%08x data=0x%08x", 0x030400c0, data);
    sbc_regw(0x030400c0u, 4, &data, MBC_IOCTL_SP_BOARD_W);
}

int emergencyWater(env_log_payload_t* p)
{
    return zqpdklib_Interrupt_bobc_emergency_water(p);
}

int emergencyPwok(env_log_payload_t* p)
{
    return zqpdklib_Interrupt_bobc_emergency_pwok(p);
}

// Links the shutdown energy counters to the error; the event handler below links the running
// counters instead.
int emergencyPower(env_log_payload_t*)
{
    traceStart(0x1000800, "zqpdklib_Interrupt_bobc_emergency_power");
    emergencyFactor(0x1000800, "BOB_POW0128-0", 0x08000000u, pwr_addlog_power_emergency);
    traceEnd(0x10008ff, "zqpdklib_Interrupt_bobc_emergency_power");
    return 0;
}

int emergencyEvent(env_log_payload_t*)
{
    traceStart(0x1000900, "zqpdklib_Interrupt_bobc_emergency_event");
    emergencyFactor(0x1000900, "BOB_POW0128-1", 0x04000000u, pwr_addlog_power_event);
    // After the factor is cleared, its bit is also written to the mask register at 0x030400c4.
    // Opening the mask first would leave the still pending factor free to report again.
    uint32_t data = 0x04000000u;
    trace(kInfo, 0x1000904, "[PowerLogTask] open BoBC Emergency Active State Mask Register. addr=0x%08x data=0x%08x",
          0x030400c4, data);
    sbc_regw(0x030400c4u, 4, &data, MBC_IOCTL_SP_BOARD_OW);
    traceEnd(0x10009ff, "zqpdklib_Interrupt_bobc_emergency_event");
    return 0;
}

void* valveMonitor(void* arg)
{
    return zqpdklib_Interrupt_bobc_valve_monitor_thread(arg);
}

void* fancThread(void* arg);

} // namespace

extern "C" {

// Gives the internal handler an external C name; the dispatch table uses the internal one.
int zqpdklib_Interrupt_bobc_emergency_power(env_log_payload_t* p)
{
    return emergencyPower(p);
}

int zqpdklib_Interrupt_bobc_emergency_event(env_log_payload_t* p)
{
    return emergencyEvent(p);
}

int zqpdklib_Interrupt_bobc_emergency(env_log_payload_t* p)
{
    traceStart(0x1000500, "zqpdklib_Interrupt_bobc_emergency");
    const uint32_t d = p->u.interrupt.env_intr_detail_reg;
    trace(kInfo, 0x1000501, "[PowerLogTask] zqpdklib_Interrupt_bobc_emergency():int_reg=0x%08x", d);
    // One interrupt leads to one handler. With 0x50000000 both the water bit 30 and bit 28 are
    // set, and the water handler alone runs because its row stands first.
    for (const bobc_emerg_t& row : bobc_emerg) {
        if ((d & row.intr_bit) == row.intr_bit) {
            row.func(p);
            break;
        }
    }
    traceEnd(0x10005ff, "zqpdklib_Interrupt_bobc_emergency");
    return 0;
}

// Brings sensors, hardware state, FRU information and fan speed in line with a CMU that was
// plugged in or removed. Of the two, just an insertion sends the parts-change notice.
int zqpdklib_Interrupt_bobc_present_cmu(env_log_payload_t*, uint32_t insert, int cmuno)
{
    traceStart(0x1000b00, "zqpdklib_Interrupt_bobc_present_cmu");
    // The first of the CMU's two instances: CMU 3 reports through instance 7.
    const int inst = 2 * cmuno + 1;
    uint16_t recordID = 0;
    if (insert) {
        trace(kInfo, 0x1000b01, "[PowerLogTask] zqpdklib_Interrupt_bobc_present_cmu():CMU#%d save sel. detect install",
              cmuno);
        // The shift needs a 64-bit one, as the CMU bits start at 32: CMU 3 is bit 35.
        zqpdklib_restore_fan_speed(1ull << (32 + cmuno));
        zqpdklib_SetSensorWS(3, 0, 0, 0, 1, inst, &recordID);
        zqpdklib_init_hardware_cmu(cmuno);
        // Called after the hardware step in both branches, so the FRU information is renewed once
        // the unit has been set up or taken down.
        zqpdklib_init_fruinfo_file(0, nullptr);
        zqpdklib_setNodeASMask(static_cast<unsigned>(2 * cmuno), 5);
        char path[64];
        std::snprintf(path, sizeof path, "/SYSTEM#0/CMU#%d", cmuno);
        pwr_zumra_change_parts_notice(path);
    } else {
        trace(kInfo, 0x1000b02,
              "[PowerLogTask] zqpdklib_Interrupt_bobc_present_cmu():CMU#%d save sel. detect uninstall", cmuno);
        // The removal passes two masks, for CMU 3 the bits 35 and 27; the insertion undoes it with
        // the first mask alone.
        zqpdklib_change_fan_speed(1ull << (32 + cmuno), 1ull << (24 + cmuno));
        zqpdklib_exSetSensorWS(3, 0, 0, 1, inst, &recordID);
        zqpdklib_unins_hardware_cmu(cmuno);
        zqpdklib_init_fruinfo_file(0, nullptr);
    }
    traceEnd(0x1000bff, "zqpdklib_Interrupt_bobc_present_cmu");
    return 0;
}

// Same sequence as for a CMU, without the fan speed steps. GIOU 0 reports through instance 3 and
// GIOU 1 through 11.
int zqpdklib_Interrupt_bobc_present_giou(env_log_payload_t*, uint32_t insert, int giouno)
{
    traceStart(0x1000c00, "zqpdklib_Interrupt_bobc_present_giou");
    const int inst = giouno == 0 ? 3 : 11;
    uint16_t recordID = 0;
    if (insert) {
        trace(kInfo, 0x1000c01, "[PowerLogTask] zqpdklib_Interrupt_bobc_present_giou():IOU#%d save sel. detect install",
              giouno);
        zqpdklib_SetSensorWS(7, 0, 0, 0, 1, inst, &recordID);
        zqpdklib_init_hardware_giou(giouno);
        zqpdklib_init_fruinfo_file(0, nullptr);
        // The alarm mask is set by node, not by GIOU number, hence the mapping: GIOU 0 uses node
        // 2, which is instance 3 less one.
        zqpdklib_setNodeASMask(static_cast<unsigned>(giouNode(giouno)), 6);
        char path[64];
        std::snprintf(path, sizeof path, "/SYSTEM#0/GIOU#%d", giouno);
        pwr_zumra_change_parts_notice(path);
    } else {
        trace(kInfo, 0x1000c02,
              "[PowerLogTask] zqpdklib_Interrupt_bobc_present_giou():IOU#%d save sel. detect uninstall", giouno);
        zqpdklib_exSetSensorWS(7, 0, 0, 1, inst, &recordID);
        zqpdklib_unins_hardware_giou(giouno);
        zqpdklib_init_fruinfo_file(0, nullptr);
    }
    traceEnd(0x1000cff, "zqpdklib_Interrupt_bobc_present_giou");
    return 0;
}

// The detail register says which units changed, the status register whether they are present now.
// Detail 0x0102 with status 0x0002 means that CMU 1 was inserted and GIOU 0 removed.
int zqpdklib_Interrupt_bobc_present(env_log_payload_t* p)
{
    traceStart(0x1000a00, "zqpdklib_Interrupt_bobc_present");
    const uint32_t d = p->u.interrupt.env_intr_detail_reg, s = p->u.interrupt.env_intr_status;
    for (int b = 0; b < 16; ++b) {
        if (!(d & (1u << b)))
            continue;
        const uint32_t insert = (s >> b) & 1u;
        // Bits 0 to 7 are CMUs. From bit 8 on they are GIOUs, counted from 0 again.
        if (b < 8)
            zqpdklib_Interrupt_bobc_present_cmu(p, insert, b);
        else
            zqpdklib_Interrupt_bobc_present_giou(p, insert, b - 8);
    }
    traceEnd(0x1000aff, "zqpdklib_Interrupt_bobc_present");
    return 0;
}

// Handles one PSU event, chosen by the code in the detail register. After the event's own logs or
// sensor changes it checks the PSU redundancy, with a mode that depends on the event.
int zqpdklib_Interrupt_bobc_psu(env_log_payload_t* p)
{
    traceStart(0x1000d00, "zqpdklib_Interrupt_bobc_psu");
    const auto& in = p->u.interrupt;
    const int n = in.env_intr_psu_no;
    const uint32_t code = in.env_intr_detail_reg;
    // Mode handed to the redundancy check; codes 8 and 9 change it to 3.
    int mode = 2;
    // The four bytes are joined lowest first: 0x01, 0x02, 0, 0 becomes 0x00000201. The top byte is
    // widened to unsigned before the shift by 24, as a set bit 7 would otherwise reach the sign
    // bit of an int.
    sp_trace25(kInfo, 40, 158, 0x1000d01, "[PowerLogTask] psu_no=%d code=%d flag=%d intr=0x%08x mask=0x%08x",
               static_cast<unsigned long>(n), code, in.env_intr_psu_flag,
               static_cast<unsigned long>(in.env_intr_psu_intr[0] | in.env_intr_psu_intr[1] << 8 |
                                          in.env_intr_psu_intr[2] << 16 | static_cast<uint32_t>(in.env_intr_psu_intr[3]) << 24),
               static_cast<unsigned long>(in.env_intr_psu_mask[0] | in.env_intr_psu_mask[1] << 8 |
                                          in.env_intr_psu_mask[2] << 16 | static_cast<uint32_t>(in.env_intr_psu_mask[3]) << 24));
    sp_trace25(kInfo, 40, 158, 0x1000d02, "[PowerLogTask] psu_sts   =0x%08x 0x%08x 0x%08x 0x%08x (%d)", in.env_intr_psu_sts[0],
               in.env_intr_psu_sts[1], in.env_intr_psu_sts[2], in.env_intr_psu_sts[3], static_cast<unsigned long>(n));
    trace(kInfo, 0x1000d0d, "[PowerLogTask] psu_fru   =0x%08x 0x%08x 0x%08x", in.env_intr_psu_fru[0],
          in.env_intr_psu_fru[1], in.env_intr_psu_fru[2]);
    // The chassis holds PSUs 0-17: a number beyond would name another
    // unit's sensors (0x32 + n, 0x6f + n wrap around).
    if (n > 17) {
        trace(kError, 0x1000d0e, "[PowerLogTask] zqpdklib_Interrupt_bobc_psu():invalid PSU number=%d", n);
        traceEnd(0x1000dff, "zqpdklib_Interrupt_bobc_psu");
        return 0;
    }
    splog_info info{};
    splog_linkup_info link{};
    info.BMCInst = kChassis;
    info.part1_pos[0] = static_cast<uint8_t>(n);
    unit_info_t pos_psu = {1, {0xff, 0, 0}, {297, 0, 0}, 0};
    // Here the PSU number is known from the interrupt and needs no conversion, unlike the
    // templates of the polled sensors.
    pos_psu.pos[0] = static_cast<uint8_t>(n);
    uint16_t recordID = 0;
    // Captures info and link by reference, so logs that pwr_addlog_psu_fail has put into link
    // before the call go out with the record.
    auto registerCode = [&](const char* ras) {
        std::snprintf(info.ras_code, sizeof info.ras_code, "%s", ras);
        registerError(info, link, 0x1000d04, get_ras_code_trc("PSU", n, ras));
    };
    switch (code) {
    case 1: {
        trace(kInfo, 0x1000d05, "[PowerLogTask] PSU#%02d save sel. detect install", n);
        // Presence sensors of the PSUs start at 0x32 and status sensors at 0x6f, so PSU 4 uses
        // 0x36 and 0x73.
        zqpdklib_SetSensorWS(static_cast<uint8_t>(0x32 + n), 0, 0, 0, 1, kChassis, &recordID);
        zqpdklib_init_hardware_psu(n);
        zqpdklib_init_fruinfo_file(0, nullptr);
        char path[64];
        std::snprintf(path, sizeof path, "/SYSTEM#0/PSU#%d", n);
        pwr_zumra_change_parts_notice(path);
        break;
    }
    case 2:
        trace(kInfo, 0x1000d06, "[PowerLogTask] PSU#%02d save sel. detect uninstall", n);
        zqpdklib_exSetSensorWS(static_cast<uint8_t>(0x32 + n), 0, 0, 1, kChassis, &recordID);
        zqpdklib_unins_hardware_psu(n);
        zqpdklib_init_fruinfo_file(0, nullptr);
        break;
    // The loss of AC is entered as a sensor event alone; no error record is made for it.
    case 3:
        trace(kInfo, 0x1000d07, "[PowerLogTask] PSU#%02d save sel. detect Nomal ACLost", n);
        zqpdklib_SetSensorWS(static_cast<uint8_t>(0x6f + n), 1, 3, 0, 0, kChassis, &recordID);
        break;
    case 4:
        registerCode(rascode[4]);
        break;
    // These three failures collect the PSU's linked logs before registering their code. Code 4
    // above registers its error without them.
    case 5:
    case 6:
    case 7:
        pwr_addlog_psu_fail(&link, 2, &pos_psu, kChassis);
        registerCode(rascode[code]);
        break;
    case 8:
        registerCode("BFW_EV_ACFAIL_R");
        mode = 3;
        break;
    case 9:
        trace(kInfo, 0x1000d08, "[PowerLogTask] PSU#%02d SetSensorWoS. PSON", n);
        zqpdklib_SetSensorWoS(static_cast<uint8_t>(0x6f + n), 1, 10, kChassis);
        mode = 3;
        break;
    case 10:
        trace(kInfo, 0x1000d09, "[PowerLogTask] PSU#%02d SetSensorWoS. PSOFF", n);
        zqpdklib_SetSensorWoS(static_cast<uint8_t>(0x6f + n), 0, 10, kChassis);
        break;
    // An unknown code registers nothing but still passes through the redundancy check below.
    default:
        break;
    }
    // Of the three failure codes, 6 does not touch the register. A failed write is traced and does
    // not stop the handling.
    if (code == 5 || code == 7) {
        trace(kInfo, 0x1000d0a, "[PowerLogTask] PSU#%02d modify PSU FRU Status Register", n);
        const int rc = zqlib_set_psu_fru_status_reg(n, 3);
        if (rc != 0)
            trace(kError, 0x1000d0b, "[PowerLogTask] PSU#%02d modify PSU FRU Status Register failed. ret=%d", n, rc);
    }
    // Bit 1 of the system status sensor decides whether redundancy is judged at all; without it
    // the check is skipped with a trace.
    const uint16_t sys = sensorState(0, kChassis);
    if (sys & 0x2)
        zqpdklib_check_psu_redundancy(mode);
    else
        trace(kInfo, 0x1000d0c, "[PowerLogTask] skip check psu redundancy. SNS_SYSTEM_STATUS=0x%04x", sys);
    traceEnd(0x1000dff, "zqpdklib_Interrupt_bobc_psu");
    return 0;
}

// Registers the error of one fan controller. k is 0 or 1 and gives position 0x50 or 0x51. A null
// argument counts as controller 0.
void* zqpdklib_Interrupt_bobc_fanc_thread(void* arg)
{
    // Copied at once from the array of the starting function, which stays valid because that
    // function joins the thread.
    const int k = arg ? *static_cast<int*>(arg) : 0;
    trace(kDetail, 0x1002000, "[PowerLogTask] zqpdklib_Interrupt_bobc_fanc_thread():start fanc=%d", k);
    splog_info info{};
    splog_linkup_info link{};
    std::snprintf(info.ras_code, sizeof info.ras_code, "%s", "BOB_POW0146");
    info.BMCInst = kChassis;
    info.part1_pos[1] = static_cast<uint8_t>(0x50 + k);
    info.part2_pos[1] = 0x50;
    registerError(info, link, 0x1002001, get_ras_code_trc("FAN", 0x50 + k, "BOB_POW0146"));
    pthread_exit(nullptr);
}

// Reports the failing controllers in parallel threads, waits for them, and then judges from the
// sensors how many controllers still work.
int zqpdklib_Interrupt_bobc_fanc(env_log_payload_t* p)
{
    traceStart(0x1000e00, "zqpdklib_Interrupt_bobc_fanc");
    const uint32_t d = p->u.interrupt.env_intr_detail_reg;
    // Separate elements for the two threads: with the address of the loop variable they would read
    // a value that changes under them.
    int args[2] = {0, 1};
    pthread_t th[2];
    bool started[2] = {false, false};
    // Detail bits belonging to controller 0 and controller 1. 0x04 starts the second thread alone,
    // 0x24 starts both.
    const uint32_t bits[2] = {0x23, 0x4c};
    for (int k = 0; k < 2; ++k) {
        if (!(d & bits[k]))
            continue;
        if (pthread_create(&th[k], nullptr, fancThread, &args[k]) != 0)
            IDBG_LINUXAPP_DbgOut(0x82, "Error creating thread \n", __FILE__, __LINE__);
        else
            started[k] = true;
        if (pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr) != 0)
            IDBG_LINUXAPP_DbgOut(0x82, "Error setting thread cancel state \n", __FILE__, __LINE__);
    }
    // Only threads that were really created are joined, since th[k] has no value otherwise.
    // Waiting here also puts the controller errors ahead of the configuration error below.
    for (int k = 0; k < 2; ++k)
        if (started[k])
            pthread_join(th[k], nullptr);
    trace(kInfo, 0x1000e01, "[PowerLogTask] zqpdklib_Interrupt_bobc_fanc():waiting fanc thread end");
    const uint16_t f0 = sensorState(0x59, kChassis), f1 = sensorState(0x5a, kChassis);
    trace(kInfo, 0x1000e02, "[PowerLogTask] zqpdklib_Interrupt_bobc_fanc():fan0 status=0x%04x fan1 status=0x%04x", f0,
          f1);
    // Bit 1 of a controller's sensor marks it as working. None working gives BFW_CFG_FAN_1 and
    // sensor offset 3, one gives BFW_CFG_FAN_4 and offset 2, and two register nothing.
    const int working = ((f0 & 0x2) ? 1 : 0) + ((f1 & 0x2) ? 1 : 0);
    if (working < 2) {
        splog_info info{};
        splog_linkup_info link{};
        const char* ras = working == 0 ? "BFW_CFG_FAN_1" : "BFW_CFG_FAN_4";
        std::snprintf(info.ras_code, sizeof info.ras_code, "%s", ras);
        info.BMCInst = kChassis;
        registerError(info, link, 0x1000e03, ras);
        zqpdklib_exSetSensorWoS(0x82, working == 0 ? 3 : 2, kChassis);
    }
    traceEnd(0x1000eff, "zqpdklib_Interrupt_bobc_fanc");
    return 0;
}

// Goes through the register from the highest bit down, so an emergency is handled before presence,
// PSU and fan controllers. Several groups can be set at once, and all of them read the same detail
// register of the payload.
int zqpdklib_Interrupt_bobc(env_log_payload_t* p)
{
    traceStart(0x1000400, "zqpdklib_Interrupt_bobc");
    const uint32_t reg = p->u.interrupt.env_intr_reg;
    // The shift of the lowest bit gives 0, which ends the loop after 32 passes.
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if (!(reg & bit))
            continue;
        switch (bit) {
        case 0x8000:
            zqpdklib_Interrupt_bobc_emergency(p);
            break;
        case 0x4000:
            zqpdklib_Interrupt_bobc_present(p);
            break;
        case 0x1000:
            zqpdklib_Interrupt_bobc_psu(p);
            break;
        case 0x800:
            zqpdklib_Interrupt_bobc_fanc(p);
            break;
        default:
            break;
        }
    }
    traceEnd(0x10004ff, "zqpdklib_Interrupt_bobc");
    return 0;
}

// ---- CMU controllers, nodes, fan units -------------------------------------------

} // extern "C"

namespace {

void* fancThread(void* arg)
{
    return zqpdklib_Interrupt_bobc_fanc_thread(arg);
}

// One rail, switch or thermal bit of a CMU controller, with what is needed to log it.
struct cmuc_emerg_t {
    uint8_t bitpos;
    uint8_t sensor_no; // '*' POL, '+' power switch, '-' thermal
    // 3 selects the odd node of the CMU; the other values select the even one.
    uint8_t inst;
    // Logspec for the collector, 0 for the thermal rows, which collect nothing.
    uint8_t spec;
    uint16_t compo;
    // Number of the switch or POL within the CMU, with the tens naming the router as in
    // pwr_sublog_pswc_error.
    uint8_t pos;
};

// Some POLs have two bits: 21 and 8 both mean POL 10, 17 and 0 both mean POL 0. The handler gives
// the bits 21 and 17 a code of their own.
const cmuc_emerg_t cmuc_emerg[21] = {
    {24, '*', 1, 6, 271, 21}, {21, '*', 3, 5, 271, 10}, {20, '*', 3, 6, 271, 16}, {17, '*', 2, 5, 271, 0},
    {16, '*', 2, 6, 271, 6},  {15, '+', 3, 3, 272, 10}, {14, '-', 3, 0, 268, 10}, {13, '*', 3, 6, 271, 15},
    {12, '*', 3, 6, 271, 14}, {11, '*', 3, 6, 271, 13}, {10, '*', 3, 6, 271, 12}, {9, '*', 3, 6, 271, 11},
    {8, '*', 3, 5, 271, 10},  {7, '+', 2, 3, 272, 0},   {6, '-', 2, 0, 268, 0},   {5, '*', 2, 6, 271, 5},
    {4, '*', 2, 6, 271, 4},   {3, '*', 2, 6, 271, 3},   {2, '*', 2, 6, 271, 2},   {1, '*', 2, 6, 271, 1},
    {0, '*', 2, 5, 271, 0},
};

} // namespace

extern "C" {

// Unlike the BOBC's table, this one is walked to the end, so every set bit with a row gets its own
// record and its own linked logs, the highest bit first.
int zqpdklib_Interrupt_cmuc_emergency(env_log_payload_t* p, int cmuno)
{
    traceStart(0x1001000, "zqpdklib_Interrupt_cmuc_emergency");
    const uint32_t d = p->u.interrupt.env_intr_detail_reg;
    for (const cmuc_emerg_t& row : cmuc_emerg) {
        if (!(d & (1u << row.bitpos)))
            continue;
        unit_info_t faultunit{};
        // pos[0] can stay 0, because the collectors work out the CMU from the instance and take
        // just the number from pos[1].
        faultunit.pos[1] = row.pos;
        splog_info info{};
        splog_linkup_info link{};
        // For CMU 2 a row with 3 means node 5 and so instance 6; the other rows mean node 4 and
        // instance 5. cmuOf turns both back into CMU 2.
        const int loginst = nodeInst(row.inst == 3 ? 2 * cmuno + 1 : 2 * cmuno);
        info.BMCInst = static_cast<uint8_t>(loginst);
        trace(kInfo, 0x1001001, "[PowerLogTask] zqpdklib_Interrupt_cmuc_emergency():CMU#%d loginst=%d bitpos=%d pos=%d",
              cmuno, loginst, row.bitpos, row.pos);
        const char* ras = nullptr;
        std::string text;
        unsigned long id = 0;
        // The switch and POL branches call their collector before the common registration at the
        // end of the loop, as link has to be filled by then. The thermal branch leaves link and
        // the positions empty.
        if (row.sensor_no == '+') {
            ras = "BOB_PSW0141";
            pwr_addlog_pswc_fail(&link, row.spec, &faultunit, loginst);
            info.part1_pos[1] = row.pos;
            text = get_ras_code_trc("CMU", cmuno, "PSW", row.pos, ras);
            id = 0x1000103;
        } else if (row.sensor_no == '-') {
            ras = "BOB_POW0139";
            text = get_ras_code_trc("CMU", cmuno, ras);
            id = 0x1000104;
        } else {
            ras = (row.bitpos == 21 || row.bitpos == 17) ? "BOB_POL0140-1" : "BOB_POL0140-0";
            pwr_addlog_pol_fail(&link, row.spec, &faultunit, loginst);
            info.part1_pos[1] = row.pos;
            text = get_ras_code_trc("CMU", cmuno, "POL", row.pos, ras);
            id = 0x1000102;
        }
        std::snprintf(info.ras_code, sizeof info.ras_code, "%s", ras);
        registerError(info, link, id, text);
    }
    traceEnd(0x10010ff, "zqpdklib_Interrupt_cmuc_emergency");
    return 0;
}

// Handles the three optical modules of a CMU as the BOBC handler does its units, then has the
// routers checked for beacon errors if a module was added.
int zqpdklib_Interrupt_cmuc_present(env_log_payload_t* p, int cmuno)
{
    traceStart(0x1001100, "zqpdklib_Interrupt_cmuc_present");
    const int inst = 2 * cmuno + 1;
    const uint32_t d = p->u.interrupt.env_intr_detail_reg, s = p->u.interrupt.env_intr_status;
    trace(kInfo, 0x1001101, "[PowerLogTask] zqpdklib_Interrupt_cmuc_present():int_reg=0x%08x sts_reg=0x%08x", d, s);
    uint16_t recordID = 0;
    for (int a = 0; a < 3; ++a) {
        if (!(d & (1u << a)))
            continue;
        // A changed bit whose status is 0 means that the module has gone. Its presence sensor is 4
        // + a, so module 2 uses sensor 6.
        if (!(s & (1u << a))) {
            trace(kInfo, 0x1001102, "[PowerLogTask] zqpdklib_Interrupt_cmuc_present():CMU#%d/AOC#%d save sel. detect uninstall",
                  cmuno, a);
            zqpdklib_exSetSensorWS(static_cast<uint8_t>(4 + a), 0, 0, 1, inst, &recordID);
            zqpdklib_unins_hardware_aoc(cmuno, a);
            zqpdklib_init_fruinfo_file(0, nullptr);
        } else {
            trace(kInfo, 0x1001103, "[PowerLogTask] zqpdklib_Interrupt_cmuc_present():CMU#%d/AOC#%d save sel. detect install",
                  cmuno, a);
            zqpdklib_SetSensorWS(static_cast<uint8_t>(4 + a), 0, 0, 0, 1, inst, &recordID);
            zqpdklib_init_hardware_aoc(cmuno, a);
            zqpdklib_init_fruinfo_file(0, nullptr);
            char path[64];
            std::snprintf(path, sizeof path, "/SYSTEM#0/CMU#%d/AOC#%d", cmuno, a);
            pwr_zumra_change_parts_notice(path);
        }
    }
    // True if at least one changed unit is now present; pure removals skip the router check.
    if (d & s) {
        // Bit 1 of sensor 1 on the CMU's first instance has to be set as well, or neither router
        // is checked.
        if (sensorState(1, inst) & 0x2) {
            Component* root = Component::getRoot();
            Component* cmu = root ? root->getComponent(COMPO_CMU, cmuno) : nullptr;
            // Router 2 * cmuno + j belongs to CPU j of the CMU, so it is checked just when that
            // CPU is installed.
            for (int j = 0; j < 2; ++j) {
                const int r = 2 * cmuno + j;
                Component* cpu = cmu ? cmu->getComponent(COMPO_CPU, j) : nullptr;
                // Zeroed, so that a CPU missing from the tree is traced with status 0.
                current_common_info_t common{};
                if (cpu)
                    cpu->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
                if (cpu && common.isInstalled()) {
                    trace(kInfo, 0x1001104, "[PowerLogTask] zqpdklib_Interrupt_cmuc_present(): Beacon Error Check Router#%d",
                          r);
                    const int rc = zqpdklib_checkBeaconErrorPort(r);
                    if (rc != 0)
                        trace(kError, 0x1001105,
                              "[PowerLogTask] zqpdklib_Interrupt_cmuc_present(): Failed to Beacon Error Check for "
                              "Router#%d Beacon Error Check(ret=%d)",
                              r, rc);
                } else {
                    trace(kInfo, 0x1001106,
                          "[PowerLogTask] zqpdklib_Interrupt_cmuc_present(): /CMU#%d/CPU#%d not installed. Skipped "
                          "Beacon Error Check Router#%d. status=0x%08x",
                          cmuno, j, r, common.status);
                }
            }
        }
    }
    traceEnd(0x10011ff, "zqpdklib_Interrupt_cmuc_present");
    return 0;
}

// Emergency comes before presence because the bits are taken from the highest down. Other bits are
// ignored.
int zqpdklib_Interrupt_cmuc(env_log_payload_t* p, int cmuno)
{
    traceStart(0x1000f00, "zqpdklib_Interrupt_cmuc");
    const uint32_t reg = p->u.interrupt.env_intr_reg;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if (!(reg & bit))
            continue;
        if (bit == 0x8000)
            zqpdklib_Interrupt_cmuc_emergency(p, cmuno);
        else if (bit == 0x4000)
            zqpdklib_Interrupt_cmuc_present(p, cmuno);
    }
    traceEnd(0x1000fff, "zqpdklib_Interrupt_cmuc");
    return 0;
}

// Looks at the node's thermal status itself, since the interrupt says no more than that something
// happened. Without bit 0x8000 it returns before any trace.
int zqpdklib_Interrupt_node(env_log_payload_t* p, int nodeno)
{
    if (!(p->u.interrupt.env_intr_reg & 0x8000))
        return 0;
    traceStart(0x1001200, "zqpdklib_Interrupt_node");
    char path[64];
    std::snprintf(path, sizeof path, "/SYSTEM#0/NODE#%d", nodeno);
    const uint32_t para[1] = {1};
    // Starts at 0, so a read that delivers nothing registers no error.
    uint32_t data[1] = {0};
    exechap_pwrlog(path, "BOB_R_NODE_THRM", "READ_STATUS", para, data);
    trace(kInfo, 0x1001201, "[PowerLogTask] zqpdklib_Interrupt_node():THRM Status Register=0x%08x", data[0]);
    // Other bits of the status are shown in the trace above but do not raise an error.
    if (data[0] & 0x10) {
        splog_info info{};
        splog_linkup_info link{};
        std::snprintf(info.ras_code, sizeof info.ras_code, "%s", "BOB_POW0143");
        info.BMCInst = static_cast<uint8_t>(nodeInst(nodeno));
        registerError(info, link, 0x1001202, get_ras_code_trc("Node", nodeno, "BOB_POW0143"));
    }
    traceEnd(0x10012ff, "zqpdklib_Interrupt_node");
    return 0;
}

// Updates the sensors of fan units that were attached or detached and then has the fan redundancy
// checked once for all of them.
int zqpdklib_Interrupt_fanu_present(env_log_payload_t* p)
{
    traceStart(0x1002900, "zqpdklib_Interrupt_fanu_present");
    const uint32_t d = p->u.interrupt.env_intr_detail_reg;
    // Attached units are in bits 16 to 23, detached ones in bits 0 to 7: 0x00020001 means that
    // unit 1 came and unit 0 went.
    const uint32_t attach = (d >> 16) & 0xff, detach = d & 0xff;
    trace(kInfo, 0x1002901,
          "[PowerLogTask] zqpdklib_Interrupt_fanu():env_intr_detail_reg=0x%08x fanu_attach=0x%04x fanu_detach=0x%04x", d,
          attach, detach);
    uint16_t recordID = 0;
    for (int u = 0; u < 4; ++u) {
        // Each unit has a presence sensor, a maintenance sensor and two fan sensors. For unit 1
        // these are 0xca, 0xce, 0xd3 and 0xd4.
        const uint8_t unitSensor = static_cast<uint8_t>(0xc9 + u), mainte = static_cast<uint8_t>(0xcd + u);
        const uint8_t fan0 = static_cast<uint8_t>(0xd1 + 2 * u), fan1 = static_cast<uint8_t>(0xd2 + 2 * u);
        if (attach & (1u << u)) {
            trace(kInfo, 0x1002902, "[PowerLogTask] zqpdklib_Interrupt_fanu():FANU#%d save sel. detect install", u);
            zqpdklib_SetSensorWS(unitSensor, 0, 0, 0, 1, kChassis, &recordID);
            for (uint8_t s : {unitSensor, mainte, fan0, fan1})
                zqpdklib_exSetSensorWoS(s, 1, kChassis);
            zqpdklib_init_fruinfo_file(0, nullptr);
            char path[64];
            std::snprintf(path, sizeof path, "/SYSTEM#0/FANU#%d", u);
            pwr_zumra_change_parts_notice(path);
        }
        // A separate test and not an else: if both bits of a unit are set, the attachment is
        // handled first and the unit ends as removed.
        if (detach & (1u << u)) {
            trace(kInfo, 0x1002903, "[PowerLogTask] zqpdklib_Interrupt_fanu():FANU#%d save sel. detect uninstall", u);
            zqpdklib_exSetSensorWS(unitSensor, 0, 0, 1, kChassis, &recordID);
            // The presence sensor is missing from this list because the call above has already
            // dealt with it.
            for (uint8_t s : {mainte, fan0, fan1})
                zqpdklib_exSetSensorWoS(s, 0, kChassis);
            zqpdklib_init_fruinfo_file(0, nullptr);
        }
    }
    int fanc_err = 0;
    // Placed after the loop, so that it judges the sensors once all changes of this interrupt are
    // entered.
    const int rc = zqpdklib_check_fan_redundancy(2, &fanc_err);
    trace(kInfo, 0x1002904, "[PowerLogTask] zqpdklib_Interrupt_fanu(): zqpdklib_check_fan_redundancy() result=%d fanc_err=%d",
          rc, fanc_err);
    traceEnd(0x10029ff, "zqpdklib_Interrupt_fanu_present");
    return 0;
}

// Entry for interrupts. The resource word says which controllers reported, and all handlers called
// get the same payload. A null payload is ignored.
int zqpdklib_Interrupt(env_log_payload_t* env_logp)
{
    if (!env_logp)
        return 0;
    traceStart(0x1000300, "zqpdklib_Interrupt");
    const auto& in = env_logp->u.interrupt;
    trace(kInfo, 0x1000301,
          "[PowerLogTask] zqpdklib_Interrupt():resource=0x%08x reg=0x%08x detail_reg=0x%08x status=0x%08x",
          in.env_intr_resource, in.env_intr_reg, in.env_intr_detail_reg, in.env_intr_status);
    // Bit 24 is the BOBC, bits 16 to 23 are the CMU controllers, bits 0 to 15 the nodes and bit 28
    // the fan units. 0x01040003 calls the BOBC, CMU controller 2 and nodes 0 and 1, in that order.
    const uint32_t res = in.env_intr_resource;
    if (res & (1u << 24))
        zqpdklib_Interrupt_bobc(env_logp);
    for (int i = 0; i < 8; ++i)
        if (res & (1u << (16 + i)))
            zqpdklib_Interrupt_cmuc(env_logp, i);
    for (int i = 0; i < 16; ++i)
        if (res & (1u << i))
            zqpdklib_Interrupt_node(env_logp, i);
    if (res & (1u << 28))
        zqpdklib_Interrupt_fanu_present(env_logp);
    traceEnd(0x10003ff, "zqpdklib_Interrupt");
    return 0;
}

} // extern "C"
