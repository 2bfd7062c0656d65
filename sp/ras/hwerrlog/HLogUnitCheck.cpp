/*
 * Answers whether hardware-log work may go ahead, from three sources: component properties in the
 * object tree, discrete sensors and the job manager's queue. Property reads share one locked
 * helper, and callers zero their buffer first. The two unit checks answer 1, meaning blocked, for
 * a group or kind they do not know. Registering an error of the log itself first asks the job
 * check about all units.
 */
#include "ras/hwerrlog/HLogUnitCheck.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "jobqueue/JobQueue.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "prochelp/SystemRecords.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "splogger/SplogTypes.h"

#include <cstring>

using sp::hardlog::hlogTrace;
using sp::sysobj::Component;

namespace {

// A property of a component read under its read lock; false when the
// component or the tree is missing or the read fails.
bool readProperty(int type, int number, int key, void* buf, unsigned size)
{
    Component* root = Component::getRoot();
    Component* c = root == nullptr ? nullptr : type == COMPO_SYSTEM ? root : root->getComponent(type, number);
    if (c == nullptr) {
        return false;
    }
    Component::ReadLock lock(c);
    return c->getProperty(key, buf, size) == size;
}

} // namespace

extern "C" {

// An unreadable property gives the same false as a clear bit.
bool checkHLogReady()
{
    current_common_info_t info;
    memset(&info, 0, sizeof info);
    if (!readProperty(COMPO_BIOU, 0, PROP_CURRENT_COMMON_INFO, &info, sizeof info)) {
        return false;
    }
    return (info.status & 0x40000000u) != 0;
}

bool checkDebugFlag(int index, unsigned mask)
{
    // Checked before the index reaches the debug_flag array.
    if (index < 0 || index >= 64) {
        return false;
    }
    setup_system_info_t setup;
    memset(&setup, 0, sizeof setup);
    if (!readProperty(COMPO_SYSTEM, 0, PROP_SETUP_INFO, &setup, sizeof setup)) {
        return false;
    }
    return (setup.debug_flag[index] & mask) != 0;
}

// Returns -1 without saving when a job blocks it, otherwise the result of the save call. A null
// code still registers a record, with its code field left zero.
int registHLogError(const char* rasCode)
{
    hlogTrace().debug2(0x50000, 0, 0, 0, 0);
    if (checkCurrentJobOnGoing(3, 17) != 0) {
        hlogTrace().error(0x50003, 0, 0, 0, 0);
        return -1;
    }
    splog_info info;
    splog_linkup_info link;
    memset(&info, 0, sizeof info);
    memset(&link, 0, sizeof link);
    if (rasCode != nullptr) {
        strncpy(info.ras_code, rasCode, SPLOG_RAS_CODE_MAX);
    }
    info.BMCInst = 17;
    const int rc = zqpdklib_log_save_sel_error_log(&info, &link);
    if (rc != 0) {
        hlogTrace().error(0x50001, rc, 0, 0, 0);
    }
    hlogTrace().info(0x50002, link.log_id, 0, 0, 0);
    return rc;
}

// Looks at the component's property first and the sensor second; either can report the outage. The
// tree is addressed by component number but the sensor by unit number: unit 4 is node 3 in group 1
// and controller 1 in group 2.
unsigned checkEmergencyOutage(int group, int unit)
{
    int type, number, sensor;
    switch (group) {
    case 1:
        type = COMPO_NODE, number = sp::hardlog::nodeOfUnit(unit), sensor = 10;
        break;
    case 2:
        type = COMPO_CMUC, number = sp::hardlog::cmucOfUnit(unit), sensor = 12;
        break;
    case 0:
        type = COMPO_BOBC, number = 0, sensor = 33;
        break;
    default:
        hlogTrace().error(24, unit, group, 0, 0);
        return 1;
    }
    current_common_info_t info;
    memset(&info, 0, sizeof info);
    // A unit missing from the tree is taken as not in outage.
    readProperty(type, number, PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    hlogTrace().debug(22, unit, group, info.emergency_outage, type, number, sensor, 0, 0);
    if (info.emergency_outage == 1) {
        hlogTrace().error(23, unit, group, type, number);
        return 1;
    }
    uint16_t status = 0;
    // Any of bits 7 to 9 counts as an outage. A failed sensor read does not.
    if (zqpdklib_getDiscreteStatusSensorStatus(sensor, &status, unit) == 0 && (status & 0x380) != 0) {
        hlogTrace().error(17, unit, group, status & 0x7ff, 0);
        return 1;
    }
    return 0;
}

// Picks the unit bits to ask about, has the job manager fill one flag word per bit in area, then
// tests those words against flag. Kind 0 answers 0 without asking.
unsigned checkCurrentJobOnGoing(int kind, int unit)
{
    hlogTrace().debug2(0x70000, unit, kind, 0, 0);
    uint32_t area[64];
    memset(area, 0, sizeof area);
    uint64_t mask;
    uint32_t flag;
    int rc;
    std::vector<int> bits;
    const int n = sp::hardlog::nodeOfUnit(unit), c = sp::hardlog::cmucOfUnit(unit);
    switch (kind) {
    case 0:
        return 0;
    case 1:
        // Units 1 to 16 pass. Unit 17 maps to 16 and is reported as blocked, before the number is
        // used in a mask or as an index.
        if (n < 0 || n > 15) {
            return 1;
        }
        mask = JOB_UNIT_NODE(n) | JOB_UNIT_ROUTER(n) | JOB_UNIT_CMUC(c);
        flag = 0x7400;
        // Node, its CMU controller and its router: unit 4 gives bits 3, 33 and 19.
        bits = {n, 32 + c, 16 + n};
        rc = Job_CurrentQueueCheck(mask, area);
        break;
    case 2:
        if (c < 0 || c > 7) {
            return 1;
        }
        mask = JOB_UNIT_CMUC(c);
        flag = JOB_FLAG_EXCLUSIVE;
        bits = {32 + c};
        rc = Job_ExeclusiveTargetCheck(mask, area, JOB_FLAG_EXCLUSIVE);
        break;
    case 3:
        // Bits 0 to 39, the same range the loop for kind 3 walks; bits stays empty for this kind.
        mask = 0xFFFFFFFFFFull;
        flag = 0x7400;
        rc = Job_CurrentQueueCheck(mask, area);
        break;
    default:
        hlogTrace().error(0x70005, unit, kind, 0, 0);
        return 1;
    }
    hlogTrace().debug(0x70003, unit, kind, flag, static_cast<uint32_t>(mask >> 32), static_cast<uint32_t>(mask),
                      bits.size(), 0, 0);
    // No answer counts as blocked, so area is not consulted.
    if (rc == -1) {
        hlogTrace().error(0x70001, unit, kind, 0, 0);
        return 1;
    }
    if (kind == 3) {
        for (int b = 0; b < 40; ++b) {
            if (area[b] & flag) {
                return 1;
            }
        }
        return 0;
    }
    for (int b : bits) {
        hlogTrace().debug(0x70006, unit, kind, b, area[b], flag, 0, 0, 0);
        if (area[b] & flag) {
            hlogTrace().debug(0x70002, unit, kind, b, area[b]);
            return 1;
        }
    }
    hlogTrace().debug(0x70004, unit, kind, 0, 0);
    return 0;
}

} // extern "C"

// Blocks the calling thread; group and unit go to the trace only and do not change the wait.
void hlogSleepWait(int group, int unit)
{
    hlogTrace().debug2(0x80000, unit, group, 0, 0);
    sp::platform::clock::sleepMs(1000);
}
