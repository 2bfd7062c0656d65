// The node jobs: power-on and power-off, reset, CPU start, the panic and
// shutdown requests passed to the node firmware, the node power switch on
// the CMU controller, and the restoring of a node's FRU sensors.

#include "platform/jobrun/JobRun.h"
#include "platform/jobrun/JobRunInternal.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_init_sensor.h"
#include "ipmi/sensors/zqpdklib_misc.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "platform/Clock.h"
#include "platform/init/PlatInit.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogMaskOperator.h"
#include "ras/hwerrlog/HLogQuiet.h"
#include "spif/Spif.h"

#include <cstdlib>
#include <cstring>

using namespace jobrun;

namespace {

constexpr int kCompoNode = 301;
constexpr int kCompoGiou = 310;
constexpr uint32_t kPowerOffRunning = 0x400000;

// Nodes are numbered 0 to 15, but checkDiscreteSensorStatus, the sensor writes and the API_SPIF
// calls take instances that start at 1: node 0 is instance 1, node 15 is instance 16. unitPath and
// calls such as zqpdklib_setNodeASMask take the bare node number, so the two must not be mixed.
int inst(uint32_t node)
{
    return static_cast<int>(node) + 1;
}

// Read-modify-write of a node's sequence word under its write lock; the
// failures are traced with the events given and the job goes on.
void setSequence(uint32_t node, bool orBit, unsigned long lockEv, unsigned long getEv, unsigned long setEv)
{
    const std::string path = unitPath("NODE", node);
    int rc = zqlib_DBwriteLock(path.c_str());
    // Without the lock nothing is read or written, and the return skips the unlock below, which
    // belongs to a lock that was obtained. The event is the block base plus the caller's offset:
    // 0x2003800 + 0xF6 gives 0x20038F6.
    if (rc != 0) {
        trace(kError, 0x2003800 + lockEv, "[JobExec_ExecHAPTblNode] Failed to zqlib_DBwriteLock(ret=%d)", rc);
        return;
    }
    current_common_info_t common;
    std::memset(&common, 0, sizeof common);
    rc = zqlib_DBGetProperty(path.c_str(), 262, sizeof common, &common);
    if (rc != 0) {
        trace(kError, 0x2003800 + getEv, "[JobExec_ExecHAPTblNode] Failed to zqlib_DBGetProperty(ret=%d)", rc);
    } else {
        // Setting keeps the other bits, so 0x3 becomes 0x400003. Clearing stores 0 for the whole
        // word, not just for this bit.
        common.sequence = orBit ? (common.sequence | kPowerOffRunning) : 0;
        rc = zqlib_DBSetProperty(path.c_str(), 262, sizeof common, &common);
        if (rc != 0)
            trace(kError, 0x2003800 + setEv, "[JobExec_ExecHAPTblNode] Failed to zqlib_DBSetProperty(ret=%d)", rc);
    }
    zqlib_DBwriteUnlock(path.c_str());
}

// Writes the node's status, sensor 0. The jobs here use offset 2 when a power-on or reset begins,
// 3 after the CPU-start table and 0 at the end of a power-off. They also test this sensor with
// masks in which offset n is bit n, so a changed offset changes which jobs are accepted.
uint8_t setStatusSensor(uint32_t node, uint8_t offset)
{
    uint16_t rec = 0;
    return zqpdklib_exSetSensorWS(0, offset, 0, 0, inst(node), &rec);
}

// The discrete state of one sensor; false when it cannot be read.
bool discreteState(int sensor, int BMCInst, uint32_t& state, int& rc)
{
    GetSensorReadingRes_T res;
    std::memset(&res, 0, sizeof res);
    rc = ZQAPI_GetSensorReading(sensor, &res, BMCInst);
    // ComparisonStatus gives bits 0 to 7, the low seven bits of OptionalStatus give bits 8 to 14,
    // and its top bit is dropped: 0x02 with 0x81 gives 0x102. The word is stored even after a
    // failed read, so callers must test the result before using it.
    state = res.ComparisonStatus | ((res.OptionalStatus & 0x7Fu) << 8);
    return rc == 0;
}

// The escalation table of sensor 10 of the instance.
struct EscTable {
    Esc_Table_t t{};
    EscTable(int spec, int BMCInst)
    {
        Esc_Sensor_t in{spec, BMCInst, 10};
        zqpdklib_get_escalation_info(&in, &t);
    }
    // The object owns both lists after the lookup and gives them back with free(), not delete.
    // That is why copying is deleted: two objects with the same pointers would free them twice. A
    // list left null by the zeroed start value does no harm.
    ~EscTable()
    {
        std::free(t.frue_list);
        std::free(t.esc_list);
    }
    EscTable(const EscTable&) = delete;
    EscTable& operator=(const EscTable&) = delete;
};

// Panic and shutdown requests differ only in names, hold bit and notice.
int osRequest(bool panic, uint32_t node, uint32_t id)
{
    // Tests come before effects: range, suspension, then the OS state, and the hold and the SPIF
    // notice follow when all have passed. kRefused therefore means that no notice was sent,
    // kFailed that the notice call itself failed.
    const char* name = panic ? "JobExec_PanicRequestNode" : "JobExec_ShutdownRequestNode";
    const unsigned long blk = panic ? 0x2000E00 : 0x2000F00;
    char text[200];
    std::snprintf(text, sizeof text, "[%s] start (nodeno=%%d)", name);
    trace(kInfo, blk, text, node);
    if (node > 15) {
        std::snprintf(text, sizeof text, "[%s] parameter error (nodeno=%%d)", name);
        trace(kError, blk + 1, text, node);
        return kRefused;
    }
    std::snprintf(text, sizeof text, "[%s] job is suspended before status check", name);
    if (suspended(id, blk + 2, text))
        return kSuspended;
    // Mask 0x30 accepts offsets 4 and 5 of sensor 0, the states the records call os-running.
    // Offset 3, which the CPU start sets, is not enough. A return below 1 refuses, whether it is 0
    // or negative.
    const int on = checkDiscreteSensorStatus(inst(node), 0, 0x30);
    if (on < 1) {
        trace(kError, blk + 3,
              panic ? "[JobExec_PanicRequestNode] Node panic-request is canceled because Node isn't os-running(nodeno=%d ret=%d)"
                    : "[JobExec_ShutdownRequestNode] Node shutdown-request is canceled because Node isn't os-running(nodeno=%d ret=%d)",
              node, on);
        return kRefused;
    }
    suspendHapExecForDVT(panic ? kHoldPanic : kHoldShutdown);
    const int rc = panic ? API_SPIF_PANICINTnotice(inst(node)) : API_SPIF_POFFINTnotice(inst(node));
    if (rc != 0) {
        if (panic)
            trace(kError, blk + 4, "[JobExec_PanicRequestNode] Failed to API_SPIF_PANICINTnotice(nodeno=%d ret=%d)", node,
                  rc);
        else
            trace(kError, blk + 4,
                  "[JobExec_ShutdownRequestNode] Failed to API_SPIF_SHUTDOWNINTnotice(nodeno=%d type=0x%02x ret=%d)", node,
                  2, rc);
        return kFailed;
    }
    std::snprintf(text, sizeof text, "[%s] end (nodeno=%%d)", name);
    trace(kInfo, blk + 0xFF, text, node);
    return kDone;
}

// Start record and the node and mode tests of the two-argument handlers.
bool nodeModeStart(const char* name, unsigned long blk, uint32_t node, uint32_t mode, unsigned long modeEv)
{
    // modeEv is a parameter because the handlers number their events differently: the power and
    // power-switch handlers use offset 2 for a bad mode, while the two reset steps use 2 for
    // another failure and pass 4. On false the record is already written and the caller just
    // returns kRefused.
    char text[200];
    std::snprintf(text, sizeof text, "[%s] start (nodeno=%%d mode=%%d)", name);
    trace(kInfo, blk, text, node, mode);
    if (node > 15) {
        std::snprintf(text, sizeof text, "[%s] parameter error (nodeno=%%d)", name);
        trace(kError, blk + 1, text, node);
        return false;
    }
    if (mode > 1) {
        std::snprintf(text, sizeof text, "[%s] parameter error (mode=%%d)", name);
        trace(kError, blk + modeEv, text, mode);
        return false;
    }
    return true;
}

void nodeModeEnd(const char* name, unsigned long blk, uint32_t node, uint32_t mode)
{
    char text[200];
    std::snprintf(text, sizeof text, "[%s] end (nodeno=%%d mode=%%d)", name);
    trace(kInfo, blk + 0xFF, text, node, mode);
}

// A failed table of a power-on step goes on unless the node's router has
// a registered error.
int continueUnlessRouterError(uint32_t node, const char* name, unsigned long event)
{
    if (zqpdklib_check_rtnd_error(static_cast<int>(node)) != 0)
        return kFailed;
    char text[200];
    std::snprintf(text, sizeof text, "[%s] continue to power on", name);
    trace(kInfo, event, text);
    return kDone;
}

// The node's tables run on the node joined with its router: the CPU's PLL
// start and stop reach the CPU through the router's side of the board.
std::string tablePath(uint32_t node)
{
    return unitPath("ROUTER", node) + "," + unitPath("NODE", node);
}

} // namespace

extern "C" {

int JobExec_PanicRequestNode(uint32_t node, uint32_t id)
{
    return osRequest(true, node, id);
}

int JobExec_ShutdownRequestNode(uint32_t node, uint32_t id)
{
    return osRequest(false, node, id);
}

// Runs in two stages, JobExec_ExecHAPTblNode for the power and JobExec_ExecHAPTblCPUStart for the
// CPUs, with a suspension poll before each. kRefused comes from the tests ahead of them, before a
// table has run. kSuspended is less clear-cut: the last poll follows the power stage, so the node
// may then be powered with its CPUs not started.
int JobExec_PowerOnNode(uint32_t node, uint32_t id)
{
    const unsigned long blk = 0x2000600;
    trace(kInfo, blk, "[JobExec_PowerOnNode] start (nodeno=%d)", node);
    if (node > 15) {
        trace(kError, blk + 1, "[JobExec_PowerOnNode] parameter error (nodeno=%d)", node);
        return kRefused;
    }
    suspendHapExecForDVT(kHoldNodePowerOn);
    if (suspended(id, blk + 2, "[JobExec_PowerOnNode] job is suspended before status check"))
        return kSuspended;
    if (checkPowerOnDisableFlag(0x87, node) != 0) {
        trace(kInfo, blk + 3, "[JobExec_PowerOnNode] Node#%d Power-on is canceled because p-on disable flag is on", node);
        return kRefused;
    }
    // Sensor 2 is the router's state. JobExec_ExecHAPTblRNRLink sets its offset 1 at the end of a
    // link-up, and mask 2 tests that bit. The node tables run through the router, so it has to be
    // on first.
    int rc = checkDiscreteSensorStatus(inst(node), 2, 2);
    if (rc < 1) {
        trace(kError, blk + 4, "[JobExec_PowerOnNode] Node power-on is canceled because RNR isn't powered on(nodeno=%d ret=%d)",
              node, rc);
        return kRefused;
    }
    // Mask 1 accepts offset 0, the state that ends a power-off. At offset 2 or 3 the job is
    // refused, so a node that is on, or half way through a power-on, is not powered on again.
    rc = checkDiscreteSensorStatus(inst(node), 0, 1);
    if (rc < 1) {
        trace(kError, blk + 5, "[JobExec_PowerOnNode] Failed to checkDiscreteSensorStatus(nodeno=%d ret=%d)", node, rc);
        return kRefused;
    }
    // Mask 0x12 accepts offsets 1 and 4 of sensor 10, the two values clearNodeResetRequest writes:
    // 1 with no warning left, 4 with one. Offsets 2 and 3, a pending reset request, are refused
    // here.
    rc = checkDiscreteSensorStatus(inst(node), 10, 0x12);
    if (rc < 1) {
        trace(kError, blk + 6, "[JobExec_PowerOnNode] Failed to checkDiscreteSensorStatus(nodeno=%d ret=%d)", node, rc);
        return kRefused;
    }
    // Comes after the last refusal test, so a refused power-on leaves the outage state as it was.
    zqpdklib_clearEmergencyOutage(kCompoNode, static_cast<int>(node));
    if (suspended(id, blk + 8, "[JobExec_PowerOnNode] job is suspended before JobExec_ExecHAPTblNode()"))
        return kSuspended;
    rc = JobExec_ExecHAPTblNode(node, 1);
    if (rc != 0) {
        trace(kError, blk + 9, "[JobExec_PowerOnNode] Node power-on is failed by haptable error(nodeno=%d ret=%d)", node, rc);
        return kFailed;
    }
    if (suspended(id, blk + 0x0A, "[JobExec_PowerOnNode] job is suspended before JobExec_ExecHAPTblCPUStart()"))
        return kSuspended;
    rc = JobExec_ExecHAPTblCPUStart(node);
    if (rc != 0) {
        trace(kError, blk + 0x0B,
              "[JobExec_PowerOnNode] Node power-on is failed by cpu-start haptable error(nodeno=%d ret=%d)", node, rc);
        return kFailed;
    }
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOnNode] end (nodeno=%d)", node);
    return kDone;
}

// Takes no job id, so it has no suspension points. Once the tests have passed it runs to the end:
// a failed table is remembered in result, while the second mask call and the notice still follow.
// kFailed thus does not mean that the steps after the table were left out.
int JobExec_PowerOffNode(uint32_t node)
{
    const unsigned long blk = 0x2000700;
    trace(kInfo, blk, "[JobExec_PowerOffNode] start (nodeno=%d)", node);
    if (node > 15) {
        trace(kError, blk + 1, "[JobExec_PowerOffNode] parameter error (nodeno=%d)", node);
        return kRefused;
    }
    // Mask 0x1FC covers offsets 2 to 8. Offset 2 is written before the power-on table runs, so a
    // node whose power-on failed half way can still be powered off.
    int rc = checkDiscreteSensorStatus(inst(node), 0, 0x1FC);
    if (rc < 1) {
        trace(kError, blk + 2,
              "[JobExec_PowerOffNode] Node power-off is canceled because Node isn't powered on(nodeno=%d ret=%d)", node, rc);
        return kRefused;
    }
    int result = kDone;
    // The two mask calls bracket the table, with 3 before it and 4 after it, even when the table
    // failed. An error in either is traced and leaves the result alone.
    rc = zqpdklib_setNodeASMask(node, 3);
    if (rc != 0)
        trace(kError, blk + 6, "[JobExec_PowerOffNode] Failed to zqpdklib_setNodeASMask(routerno=%d ret=%d)", node, rc);
    rc = JobExec_ExecHAPTblNode(node, 0);
    if (rc != 0) {
        trace(kError, blk + 3, "[JobExec_PowerOffNode] Node power-off is failed by haptable error(nodeno=%d ret=%d)", node,
              rc);
        result = kFailed;
    }
    rc = zqpdklib_setNodeASMask(node, 4);
    if (rc != 0)
        trace(kError, blk + 5, "[JobExec_PowerOffNode] Failed to zqpdklib_setNodeASMask(routerno=%d ret=%d)", node, rc);
    setup_system_info_t setup;
    readSetup(setup);
    if (setup.debug_flag[6] & kNoPowerOffNotice) {
        trace(kInfo, blk + 0xF1, "[JobExec_PowerOffNode] Notice to Manager disable by debug (nodeno=%d)", node);
    } else {
        trace(kInfo, blk + 0xF0, "[JobExec_PowerOffNode] Notice to Manager (nodeno=%d)", node);
        postPowerOffNotice(kCompoNode, node);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOffNode] end (nodeno=%d)", node);
    return result;
}

// Runs NODE_SYSTEM_RESET_OFF, NODE_SYSTEM_RESET_ON and the CPU start through three handlers, in
// that order, with a suspension poll before each. The first handler sends the SPIF reset notice
// and the second the release, so they belong together and must not be swapped.
int JobExec_ResetNode(uint32_t node, uint32_t id)
{
    const unsigned long blk = 0x2000D00;
    trace(kInfo, blk, "[JobExec_ResetNode] start (nodeno=%d)", node);
    if (node > 15) {
        trace(kError, blk + 1, "[JobExec_ResetNode] parameter error (nodeno=%d)", node);
        return kRefused;
    }
    if (suspended(id, blk + 2, "[JobExec_ResetNode] job is suspended before status check()"))
        return kSuspended;
    // Mask 0x1F8 covers offsets 3 to 8. It leaves out offset 2, which power-off accepts, so a node
    // still waiting for its CPU start is refused.
    int rc = checkDiscreteSensorStatus(inst(node), 0, 0x1F8);
    if (rc < 1) {
        trace(kError, blk + 3, "[JobExec_ResetNode] Node reset is canceled because Node isn't powered on(nodeno=%d ret=%d)",
              node, rc);
        return kRefused;
    }
    // Mask 0x1E covers offsets 1 to 4 of sensor 10. Offsets 2 and 3, a pending reset request, must
    // be let through, since JobExec_ExecHAPTblPreReset below is what clears them. This test
    // returns kFailed where the tests around it return kRefused.
    rc = checkDiscreteSensorStatus(inst(node), 10, 0x1E);
    if (rc < 1) {
        trace(kError, blk + 4, "[JobExec_ResetNode] Node reset is canceled because Node is failure status(nodeno=%d ret=%d)",
              node, rc);
        return kFailed;
    }
    // Puts the status back to offset 2, outside the 0x1F8 mask above; the CPU start moves it on to
    // 3. A failed write ends the job before a table has run, whereas JobExec_ExecHAPTblNode traces
    // the same failure and goes on.
    rc = setStatusSensor(node, 2);
    if (rc != 0) {
        trace(kError, blk + 5, "[JobExec_ResetNode] Failed to zqpdklib_exSetSensorWS(nodeno=%d snsno=%d ret=%d)", node, 0,
              rc);
        return kRefused;
    }
    if (suspended(id, blk + 6, "[JobExec_ResetNode] job is suspended before JobExec_ExecHAPTblPreReset()"))
        return kSuspended;
    rc = JobExec_ExecHAPTblPreReset(node, 0);
    if (rc != 0) {
        trace(kError, blk + 7, "[JobExec_ResetNode] Failed to PreReset HAP Table(nodeno=%d ret=%d)", node, rc);
        return kFailed;
    }
    if (suspended(id, blk + 8, "[JobExec_ResetNode] job is suspended before JobExec_ExecHAPTblReset()"))
        return kSuspended;
    rc = JobExec_ExecHAPTblReset(node, 0);
    if (rc != 0) {
        trace(kError, blk + 9, "[JobExec_ResetNode] Failed to Reset HAP Table(nodeno=%d ret=%d)", node, rc);
        return kFailed;
    }
    if (suspended(id, blk + 0x0A, "[JobExec_ResetNode] job is suspended before JobExec_ExecHAPTblCPUStart()"))
        return kSuspended;
    rc = JobExec_ExecHAPTblCPUStart(node);
    if (rc != 0) {
        trace(kError, blk + 0x0B, "[JobExec_ResetNode] Failed to CPU Start HAP Table(nodeno=%d ret=%d)", node, rc);
        return kFailed;
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ResetNode] end (nodeno=%d)", node);
    return kDone;
}

// Mode 1 powers on, mode 0 powers off. The early returns after the parameter test are taken for a
// power-on; a power-off goes through to its end, so that the sequence word is cleared and the
// status reaches offset 0. A return added on the power-off side would leave kPowerOffRunning set
// in the database.
int JobExec_ExecHAPTblNode(uint32_t node, uint32_t mode)
{
    const unsigned long blk = 0x2003800;
    if (!nodeModeStart("JobExec_ExecHAPTblNode", blk, node, mode, 2))
        return kRefused;
    const bool on = mode == 1;
    if (on) {
        const int rc = setStatusSensor(node, 2);
        if (rc != 0)
            trace(kError, blk + 3, "[JobExec_ExecHAPTblNode] Failed to zqpdklib_exSetSensorWS(snsno=%d offset=0x%02x ret=%d)",
                  0, 2, rc);
    } else {
        if (API_SPIF_RESETnotice(inst(node)) != 0)
            trace(kError, blk + 0xF4, "[JobExec_ExecHAPTblNode] Failed to API_SPIF_RESETnotice(nodeno=%d)", node);
        setSequence(node, true, 0xF6, 0xF7, 0xF8);
    }
    suspendHapExecForDVT(on ? kHoldNodePowerOn : kHoldNodePowerOff);
    // A failed power-off table does not stop the power-off, but the job
    // must not end as done: the node may still be powered.
    int result = kDone;
    // With the router off the table is skipped in either mode, and this does not count as a
    // failure: result stays kDone and the LED, reset-request and closing steps below still run.
    int rc = checkDiscreteSensorStatus(inst(node), 2, 2);
    if (rc < 1) {
        trace(kInfo, blk + 0x14,
              "[JobExec_ExecHAPTblNode] Node power-off  table call is skipped because RNR isn't powered on(nodeno=%d ret=%d)",
              node, rc);
    } else {
        rc = execHAPTableWithLinkLog(tablePath(node).c_str(), on ? "NODE_PON" : "NODE_POFF");
        if (rc != 0) {
            trace(kError, blk + 4, "[JobExec_ExecHAPTblNode] Failed to exec HAP Table for Node(nodeno=%d mode=%d ret=%d)",
                  node, mode, rc);
            if (on && continueUnlessRouterError(node, "JobExec_ExecHAPTblNode", blk + 0xFC) != 0)
                return kFailed;
            if (!on)
                result = kFailed;
        }
    }
    // The IOU power LED of the I/O nodes.
    if ((node & ~8u) == 2) {
        const int iou = node == 2 ? 0 : 1;
        rc = checkDiscreteSensorStatus(inst(node), 7, 1);
        if (rc != 0) {
            trace(kInfo, blk + 0xFD, "[JobExec_ExecHAPTblNode] Turning on/off IOU#%d Power LED was skipped(ret=%d)", iou, rc);
        } else {
            // The LED code is 2 for on and 1 for off. A failure ends a power-on but is just traced
            // in a power-off, which has to reach its closing steps.
            rc = zqlib_led_control(kCompoGiou, iou, 0, on ? 2 : 1);
            if (rc != 0) {
                trace(kError, blk + 5, "[JobExec_ExecHAPTblNode] Failed to turn on/off Power LED(mode=%d ret=%d)", mode, rc);
                if (on)
                    return kFailed;
            }
        }
    }
    clearNodeResetRequest(node);
    if (on) {
        // The release is the last act of a power-on, after the table and the clearing of the reset
        // request. Its argument differs by path: 0x80000000 here, 0x40000000 in
        // JobExec_ExecHAPTblReset.
        if (API_SPIF_RESETrelease(inst(node), 0x80000000u) != 0) {
            trace(kError, blk + 8, "[JobExec_ExecHAPTblNode] Failed to API_SPIF_RESETnotice(nodeno=%d)", node);
            return kFailed;
        }
        nodeModeEnd("JobExec_ExecHAPTblNode", blk, node, mode);
        return kDone;
    }
    // The status goes to offset 0 last of the three closing steps. That is the value
    // JobExec_PowerOnNode tests for, so this job does not open the node to a new power-on while
    // the sequence word and cable errors are still being cleared.
    setSequence(node, false, 0xF9, 0xFA, 0xFB);
    clearIOCableError(node);
    rc = setStatusSensor(node, 0);
    if (rc != 0)
        trace(kError, blk + 7, "[JobExec_ExecHAPTblNode] Failed to zqpdklib_exSetSensorWS(snsno=%d offset=0x%02x ret=%d)", 0,
              0, rc);
    nodeModeEnd("JobExec_ExecHAPTblNode", blk, node, mode);
    return result;
}

int JobExec_ExecHAPTblPreReset(uint32_t node, uint32_t mode)
{
    const unsigned long blk = 0x2003B00;
    if (!nodeModeStart("JobExec_ExecHAPTblPreReset", blk, node, mode, 4))
        return kRefused;
    // A failed notice ends the step before the table, so the reset is not begun without it. In a
    // power-off the same failure is traced and passed over.
    if (API_SPIF_RESETnotice(inst(node)) != 0) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblPreReset] Failed to API_SPIF_RESETnotice(nodeno=%d)", node);
        return kFailed;
    }
    clearNodeResetRequest(node);
    suspendHapExecForDVT(kHoldNodePreReset);
    const int rc = execHAPTableWithLinkLog(tablePath(node).c_str(), "NODE_SYSTEM_RESET_OFF");
    if (rc != 0) {
        trace(kError, blk + 3,
              "[JobExec_ExecHAPTblPreReset] Failed to zqlib_hce_exechaptbl(nodeno=%d haptbl=NODE_SYSTEM_RESET_OFF ret=%d)",
              node, rc);
        if (continueUnlessRouterError(node, "JobExec_ExecHAPTblPreReset", blk + 5) != 0)
            return kFailed;
    }
    nodeModeEnd("JobExec_ExecHAPTblPreReset", blk, node, mode);
    return kDone;
}

int JobExec_ExecHAPTblReset(uint32_t node, uint32_t mode)
{
    const unsigned long blk = 0x2003A00;
    if (!nodeModeStart("JobExec_ExecHAPTblReset", blk, node, mode, 4))
        return kRefused;
    suspendHapExecForDVT(kHoldNodeReset);
    const int rc = execHAPTableWithLinkLog(tablePath(node).c_str(), "NODE_SYSTEM_RESET_ON");
    if (rc != 0) {
        trace(kError, blk + 2,
              "[JobExec_ExecHAPTblReset] Failed to zqlib_hce_exechaptbl(nodeno=%d haptbl=NODE_SYSTEM_RESET_ON ret=%d)", node,
              rc);
        if (continueUnlessRouterError(node, "JobExec_ExecHAPTblReset", blk + 5) != 0)
            return kFailed;
    }
    // Pairs with the notice sent by JobExec_ExecHAPTblPreReset. It is also reached when the table
    // failed but the router has no registered error.
    if (API_SPIF_RESETrelease(inst(node), 0x40000000u) != 0) {
        trace(kError, blk + 3, "[JobExec_ExecHAPTblReset] Failed to API_SPIF_RESETnotice(nodeno=%d)", node);
        return kFailed;
    }
    nodeModeEnd("JobExec_ExecHAPTblReset", blk, node, mode);
    return kDone;
}

int JobExec_ExecHAPTblCPUStart(uint32_t node)
{
    const unsigned long blk = 0x2003C00;
    trace(kInfo, blk, "[JobExec_ExecHAPTblCPUStart] start (nodeno=%d)", node);
    if (node > 15) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblCPUStart] parameter error (nodeno=%d)", node);
        return kRefused;
    }
    if (API_SPIF_CPUstart(inst(node)) != 0) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblCPUStart] Failed to API_SPIF_CPUstart(nodeno=%d)", node);
        return kFailed;
    }
    suspendHapExecForDVT(kHoldCpuStart);
    // A debug hold: while bit 3 of debug_flag[0] is set the setup is read again every 10 seconds,
    // so 0xC waits and 0x4 goes on. Clearing the bit in the setup releases the job. A setup that
    // cannot be read ends the wait too, so a failing read does not hold the CPU start back.
    for (;;) {
        setup_system_info_t setup;
        if (!readSetup(setup) || (setup.debug_flag[0] & 0x8u) == 0)
            break;
        trace(kInfo, blk + 3, "[JobExec_ExecHAPTblCPUStart] CPU Start is stopped (debug_flag[0]=0x%08x)",
              setup.debug_flag[0]);
        sp::platform::clock::sleepMs(10000);
    }
    int rc = execHAPTableWithLinkLog(tablePath(node).c_str(), "NODE_CPU_START");
    if (rc != 0) {
        trace(kError, blk + 4,
              "[JobExec_ExecHAPTblCPUStart] Failed to zqlib_hce_exechaptbl(nodeno=%d haptbl=NODE_CPU_START ret=%d)", node,
              rc);
        if (continueUnlessRouterError(node, "JobExec_ExecHAPTblCPUStart", blk + 7) != 0)
            return kFailed;
    }
    rc = setStatusSensor(node, 3);
    if (rc != 0)
        trace(kError, blk + 5, "[JobExec_ExecHAPTblCPUStart] Failed to zqpdklib_exSetSensorWS(snsno=%d offset=0x%02x ret=%d)",
              0, 3, rc);
    rc = zqpdklib_clearQuietCounter(static_cast<int>(node), 1);
    if (rc != 0)
        trace(kError, blk + 6, "[JobExec_ExecHAPTblCPUStart] Failed to QuietCounterReset(nodeno=%d ret=%d)", node, rc);
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblCPUStart] end (nodeno=%d)", node);
    return kDone;
}

int JobExec_ExecHAPTblNodePSW(uint32_t node, uint32_t mode)
{
    const unsigned long blk = 0x2005B00;
    if (!nodeModeStart("JobExec_ExecHAPTblNodePSW", blk, node, mode, 2))
        return kRefused;
    // One CMU controller serves two nodes, and its table is run for the even one: node 6 runs it
    // on controller 3, node 7 runs nothing and returns kDone.
    if (node % 2 == 0) {
        const std::string path = unitPath("CMUC", node / 2) + "," + unitPath("NODE", node);
        const int rc = execHAPTableWithLinkLog(path.c_str(), mode ? "CMUCNODE_PON_BEFORE_NODE" : "CMUCNODE_POFF_AFTER_NODE");
        if (rc != 0) {
            trace(kError, blk + 3, "[JobExec_ExecHAPTblNodePSW HAP Table for CMU(cmuno=%d mode=%d ret=%d)", node / 2, mode,
                  rc);
            // A failed switch-on is checked against the controller's registered errors, not the
            // router's as in the other handlers. A failed switch-off is traced and still returns
            // kDone.
            if (mode == 1) {
                if (zqpdklib_check_cmuc_error(static_cast<int>(node / 2)) != 0)
                    return kFailed;
                trace(kInfo, blk + 4, "[JobExec_ExecHAPTblNodePSW] continue to power on");
            }
        }
    }
    nodeModeEnd("JobExec_ExecHAPTblNodePSW", blk, node, mode);
    return kDone;
}

// Acts when sensor 10 shows offset 2 or 3 (mask 0xC). It then resets the sensors listed under it
// that carry an error and works out a fresh value for sensor 10 from the rest. A check result
// other than 1 leaves everything untouched.
void clearNodeResetRequest(uint32_t node)
{
    const unsigned long blk = 0x2030C00;
    const int i = inst(node);
    trace(kInfo, blk, "[clearNodeResetRequest] start (nodeno=%d)", node);
    const int rr = checkDiscreteSensorStatus(i, 10, 0xC);
    if (rr != 1) {
        trace(kInfo, blk + 1, "[clearNodeResetRequest] node status is not RR-C/RR-U (ret=%d)", rr);
        return;
    }
    bool warning = false;
    {
        EscTable esc(node % 2 ? 2 : 1, i);
        for (int k = 0; k < esc.t.frue_count && esc.t.frue_list; ++k) {
            const Esc_Sensor_t& s = esc.t.frue_list[k];
            GetSensorReadingRes_T res;
            std::memset(&res, 0, sizeof res);
            const int rc = ZQAPI_GetSensorReading(s.Sensor_No, &res, s.BMCInst);
            if (rc != 0) {
                trace(kError, blk + 2, "[clearNodeResetRequest] Failed to ZQAPI_GetSensorReading(snsno=%d BMCInst=%d ret=%d)",
                      s.Sensor_No, s.BMCInst, rc);
                continue;
            }
            // Bit 4 or 7 (0x90) sends a sensor back to offset 1. Bit 5 (0x20) without them is kept
            // and counts as a warning; for 0xA0 the reset wins and no warning is noted. An
            // unreadable sensor was passed over above and counts as neither.
            if (res.ComparisonStatus & 0x90) {
                const int w = zqpdklib_exSetSensorWoS(static_cast<uint8_t>(s.Sensor_No), 1, i);
                if (w != 0)
                    trace(kError, blk + 3, "[clearNodeResetRequest] Failed to zqpdklib_exSetSensorWoS(sns=%d BMCInst=%d ret=%d)",
                          s.Sensor_No, i, w);
            } else if (res.ComparisonStatus & 0x20) {
                warning = true;
            }
        }
    }
    // With readings 0x02, 0x90 and 0x20 the second sensor is reset, the third sets warning, and
    // sensor 10 gets offset 4; without the third it would get 1. Both values pass the 0x12 test of
    // JobExec_PowerOnNode.
    const int w = zqpdklib_exSetSensorWoS(10, warning ? 4 : 1, i);
    if (w != 0)
        trace(kError, blk + 4, "[clearNodeResetRequest] Failed to zqpdklib_exSetSensorWoS(sns=%d BMCInst=%d ret=%d)", 10, i, w);
    trace(kInfo, blk + 0xFF, "[clearNodeResetRequest] end (nodeno=%d)", node);
}

// Called near the end of a power-off. It puts sensors 69 and 11 back to offset 1 and then works
// sensor 10 out again as the worst state among the sensors listed under it. If sensor 69 shows
// offset 0 or 1 (mask 3), nothing is written.
void clearIOCableError(uint32_t node)
{
    const unsigned long blk = 0x2030D00;
    const int i = inst(node);
    trace(kInfo, blk, "[clearIOCableError] start (nodeno=%d)", node);
    const int normal = checkDiscreteSensorStatus(i, 69, 3);
    if (normal == 1) {
        trace(kInfo, blk + 2, "[clearIOCableError] FRUE_IOCABLE Sensor is Normal/Not-Present (ret=%d)", normal);
        return;
    }
    const uint8_t sensors[2] = {69, 11};
    for (int k = 0; k < 2; ++k) {
        const int w = zqpdklib_exSetSensorWoS(sensors[k], 1, i);
        if (w != 0)
            trace(kError, blk + 3 + k, "[clearIOCableError] Failed to zqpdklib_exSetSensorWoS(sns=%d BMCInst=%d ret=%d)",
                  sensors[k], i, w);
    }
    uint32_t state = 0;
    int rc = 0;
    if (!discreteState(10, i, state, rc)) {
        trace(kError, blk + 5, "[clearIOCableError] Failed to ZQAPI_GetSensorReading(snsno=%d BMCInst=%d ret=%d)", 10, i, rc);
        return;
    }
    // 0x102 is bit 1 and bit 8, the latter taken from OptionalStatus. With either set, sensor 10
    // keeps its present value.
    if (state & 0x102) {
        trace(kInfo, blk + 6, "[clearIOCableError] FRU_NODE Sensor is RouterEAlarm/Normal (BMCInst=%d)", i);
        return;
    }
    uint8_t offset = 1;
    {
        EscTable esc(1, i);
        if (esc.t.frue_count > 0 && esc.t.frue_list) {
            // level holds the worst state so far as its bit number: 1 to start with, 5 for 0x20, 6
            // for 0x40, 8 for 0x100, and a lower one does not replace a higher one. States 0x20,
            // 0x40 and 0x02 in turn give 5, 6 and 6, which the mapping after the loop turns into
            // offset 5.
            int level = 1;
            bool stopped = false;
            for (int k = 0; k < esc.t.frue_count; ++k) {
                const Esc_Sensor_t& s = esc.t.frue_list[k];
                uint32_t st = 0;
                if (!discreteState(s.Sensor_No, s.BMCInst, st, rc)) {
                    trace(kError, blk + 7, "[clearIOCableError] Failed to ZQAPI_GetSensorReading(snsno=%d BMCInst=%d ret=%d)",
                          s.Sensor_No, s.BMCInst, rc);
                    continue;
                }
                // Bit 9 outranks the rest: it fixes offset 6 and ends the scan, and stopped keeps
                // the mapping below from overwriting it.
                if (st & 0x200) {
                    offset = 6;
                    stopped = true;
                    break;
                }
                if (st & 0x100)
                    level = 8;
                else if (st & 0x40) {
                    if (level != 8)
                        level = 6;
                } else if (st & 0x20) {
                    if (level < 5)
                        level = 5;
                } else if (level < 5) {
                    level = 1;
                }
            }
            if (!stopped)
                offset = (level == 6 || level == 8) ? 5 : level == 5 ? 4 : 1;
        }
    }
    const int w = zqpdklib_exSetSensorWoS(10, offset, i);
    if (w != 0)
        trace(kError, blk + 8, "[clearIOCableError] Failed to zqpdklib_exSetSensorWoS(sns=%d BMCInst=%d ret=%d)", 10, i, w);
    trace(kInfo, blk + 0xFF, "[clearIOCableError] end (nodeno=%d)", node);
}

} // extern "C"
