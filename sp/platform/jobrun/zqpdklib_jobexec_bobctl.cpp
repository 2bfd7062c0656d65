// The power jobs of the CMU controllers and of the routers they carry, of
// the chassis (all PSUs through the board controller), of single PSUs, of
// the BIOU and of the optical modules of a CMU.

#include "platform/jobrun/JobRun.h"
#include "platform/jobrun/JobRunInternal.h"

#include "dataload/CpuHardInfo.h"
#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_misc.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "platform/init/PlatInit.h"
#include "platform/supervise/zqpdklib_fan.h"
#include "platform/supervise/zqpdklib_fan_rotation.h"
#include "platform/supervise/zqpdklib_psu.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogMaskOperator.h"
#include "sptrace/sptrace.h"

#include <cstdio>
#include <cstring>

using namespace jobrun;

namespace {

// Sensor instance of the chassis. It lies just past the instances computed for the units: routers
// use number + 1 (1 to 16) and CMUs 2 * number + 1 (1 to 15), so the three kinds are told apart by
// this number, except that a CMU shares the instance of its first router.
constexpr int kChassis = 17;
// Component codes handed to the LED, emergency-outage and power-off-notice calls. They are a
// separate numbering from the sensor instances and the two must not be mixed.
constexpr int kCompoSystem = 257;
constexpr int kCompoCmu = 258;
constexpr int kCompoCmuc = 302;
const char* const kBobc = "/SYSTEM#0/BOBC#0";

// CMU c carries routers 2c and 2c + 1, and router r is read at instance r + 1, so this is also the
// instance of the CMU's first router. Example: CMU 3 gives 7, the same as router 6.
int cmuInst(uint32_t cmu)
{
    return static_cast<int>(2 * cmu + 1);
}

// 1 when the chassis sensor shows a bit of the mask.
int chassis(int sensor, uint32_t mask)
{
    return checkDiscreteSensorStatus(kChassis, sensor, mask);
}

// Target list for a table that works on a router together with the controller of its CMU. The
// integer division finds the carrying CMU: router 5 is paired with CMUC 2.
std::string routerCmuc(uint32_t r)
{
    return unitPath("ROUTER", r) + "," + unitPath("CMUC", r / 2);
}

// Callback for changeSystemInfo. Each CMU owns two neighbouring bits, one for each of its routers'
// nodes: CMU 2 gives 3 << 4 = 0x0030 and CMU 7 gives 0xC000, the highest pair the 16-bit field can
// hold. The caller must therefore have checked that the number is 0 to 7.
void setCmuOff(current_system_info_t& sys, uint32_t cmu)
{
    sys.node_on_disable = static_cast<uint16_t>(sys.node_on_disable | (3u << (2 * (cmu & 0x7F))));
}
// Counterpart of setCmuOff with the same bit layout. The complement is formed in 32 bits and the
// cast drops the upper half, so the other CMUs' pairs keep their values.
void clearCmuOff(current_system_info_t& sys, uint32_t cmu)
{
    sys.node_on_disable = static_cast<uint16_t>(sys.node_on_disable & ~(3u << (2 * (cmu & 0x7F))));
}

// The CMU's two node_on_disable bits changed under the root's lock; false
// after the handler's error record.
bool cmuOnDisable(uint32_t cmu, bool set, unsigned long blk, unsigned long firstEvent, const char* name)
{
    int rc = 0;
    // The returned step is 0 for success, otherwise 1 to 3 for the stage that failed. It serves
    // both as index into the table of call names and as offset of the trace event, so those two
    // orders have to stay in line with it.
    const int step = changeSystemInfo("SYSTEM#0", set ? setCmuOff : clearCmuOff, cmu, rc);
    if (step == 0)
        return true;
    static const char* const what[] = {"", "zqlib_DBwriteLock", "zqlib_DBGetProperty", "zqlib_DBSetProperty"};
    char text[160];
    // The doubled percent sign survives this formatting as a plain %d, which the trace call then
    // fills with rc.
    std::snprintf(text, sizeof text, "[%s] Failed to %s(ret=%%d)", name, what[step]);
    // Step 1 lands on the caller's first event. The power-on passes 0x0A, so a failure in step 2
    // is recorded as blk + 0x0B; the power-off passes 0x07, so step 3 becomes blk + 0x09.
    trace(kError, blk + firstEvent + static_cast<unsigned long>(step) - 1, text, rc);
    return false;
}

// Result of a power-on table: 0 go on (after the "continue" record), -2
// when the unit's error test reports a registered error.
int continueOn(int errorTest, unsigned long event, const char* name)
{
    // The caller has already traced the table's failure. This second opinion decides whether that
    // failure ends the job: a table may fail while the unit itself has no registered error, and
    // then the power-on carries on.
    if (errorTest != 0)
        return kFailed;
    char text[160];
    std::snprintf(text, sizeof text, "[%s] continue to power on", name);
    trace(kInfo, event, text);
    return kDone;
}

// Worker entry for one CMU. It has to keep the void*(void*) shape because eachCmu hands it to
// Workers::start; the unit number and mode travel inside the argument and the table job's result
// comes back through the join.
void* cmuOnDemand(void* arg)
{
    return workerBody(arg, JobExec_ExecHAPTblCMU, 0x2005600, "[JobExec_ExecHAPTblCMUOnDemand] start (mode=%d)",
                      "[JobExec_ExecHAPTblCMUOnDemand] end (cmuno=%d mode=%d ret=%d)");
}
void* rnrOnDemand(void* arg)
{
    return workerBody(arg, JobExec_ExecHAPTblRNR, 0x2005700, "[JobExec_ExecHAPTblRNROnDemand] start (cmuno=%d mode=%d)",
                      "[JobExec_ExecHAPTblRNROnDemand] end (cmuno=%d mode=%d ret=%d)");
}
void* aocOnDemand(void* arg)
{
    return workerBody(arg, JobExec_ExecHAPTblAOC, 0x2005800, "[JobExec_ExecHAPTblAOCOnDemand] start (cmuno=%d mode=%d)",
                      "[JobExec_ExecHAPTblAOCOnDemand] end (cmuno=%d mode=%d ret=%d)");
}

// Context for unitFailed. Callers keep it on their own stack, which works because eachCmu joins
// its workers before it returns.
struct FailText {
    unsigned long event;
    const char* text;
    uint32_t mode;
};
// Join callback for a worker with a nonzero result. The record carries the unit and the mode but
// not the result itself, which is why the second parameter has no name; a text with a single
// conversion shows just the unit.
void unitFailed(uint32_t unit, int, void* ctx)
{
    const auto* f = static_cast<const FailText*>(ctx);
    trace(kError, f->event, f->text, unit, f->mode);
}

// Why an all-CMU job passes a CMU over: its trace record (the text is given
// the CMU number twice, for the texts that name it twice).
struct PassOver {
    unsigned level;
    unsigned long event;
    const char* text;
};

// The frame of the all-CMU jobs: one worker `body` {c, mode} per CMU c that
// is present and not passed over by the second test (when `second.text` is
// given): for a power-on (`onKind` 0x83 or 0x84) the CMU's power-on disable
// flag, otherwise (`onKind` 0) its power sensor showing it off. The workers
// are joined in CMU order, `failed` (if given) tracing each nonzero result;
// the last nonzero result, or 0.
int eachCmu(void* (*body)(void*), uint32_t mode, int line, const PassOver& absent, uint32_t onKind,
            const PassOver& second, FailText* failed)
{
    Workers w;
    for (uint32_t c = 0; c < 8; ++c) {
        // Sensor 3 with mask 1 means the CMU is not present. A result of 0 or below does not pass
        // the CMU over, so it goes on to the second test.
        if (checkDiscreteSensorStatus(cmuInst(c), 3, 1) > 0) {
            trace(absent.level, absent.event, absent.text, c, c);
            continue;
        }
        // The text is tested first, so a job without a second text makes no flag or sensor query
        // here. Example: the CMU power-off passes a null text and runs on each present CMU,
        // whereas the router power-off passes a text with kind 0 and leaves out CMUs that show
        // off.
        if (second.text != nullptr && (onKind != 0 ? checkPowerOnDisableFlag(onKind, c) != 0
                                                   : checkDiscreteSensorStatus(cmuInst(c), 1, 1) > 0)) {
            trace(second.level, second.event, second.text, c, c);
            continue;
        }
        // The CMUs are worked on side by side; a failure in one does not keep the others from
        // being started.
        w.start(body, c, mode, line);
    }
    // Both forms wait for the started workers, so nothing they use may be released earlier than
    // this.
    return failed != nullptr ? w.join(unitFailed, failed) : w.join();
}

} // namespace

extern "C" {

// The exported worker entries only forward. The jobs in this file pass the file-local versions to
// eachCmu directly, so a change of behaviour belongs in those.
void* JobExec_ExecHAPTblCMUOnDemand(void* arg)
{
    return cmuOnDemand(arg);
}
void* JobExec_ExecHAPTblRNROnDemand(void* arg)
{
    return rnrOnDemand(arg);
}
void* JobExec_ExecHAPTblAOCOnDemand(void* arg)
{
    return aocOnDemand(arg);
}

// ---- CMU controllers and routers ----

int JobExec_ExecHAPTblCMU(uint32_t cmu, uint32_t mode)
{
    // Power-on and power-off mirror each other. On: mark sensor 1, run the routers' tables, then
    // the controller's table. Off: run the controller's table, then the routers' in descending
    // order, and clear sensor 1 last. On the way up a failure can stop the job; on the way down a
    // table failure is traced and the remaining units are still switched off.
    const unsigned long blk = 0x2003400;
    const char* name = "JobExec_ExecHAPTblCMU";
    trace(kInfo, blk, "[JobExec_ExecHAPTblCMU] start (cmuno=%d mode=%d)", cmu, mode);
    // The number is unsigned, so a negative value passed by a caller wraps to a large one and is
    // caught by the same test.
    if (cmu > 7) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblCMU] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    if (mode > 1) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblCMU] parameter error (mode=%d)", mode);
        return kRefused;
    }
    const int i = cmuInst(cmu);
    const std::string cmuc = unitPath("CMUC", cmu);
    uint16_t rec = 0;
    if (mode == 1) {
        // Sensor 1 is what the other jobs read to learn whether the CMU is off (mask 1) or on
        // (mask 2). It is written before any table runs, so a failure here can be refused with no
        // unit powered yet.
        int rc = zqpdklib_exSetSensorWS(1, 1, 0, 0, i, &rec);
        if (rc != 0) {
            trace(kError, blk + 3, "[JobExec_ExecHAPTblCMU] Failed to zqpdklib_exSetSensorWS(snsno=%d ret=%d BMCInst=%d)", 1,
                  rc, i);
            return kRefused;
        }
        zqpdklib_clearEmergencyOutage(kCompoCmuc, static_cast<int>(cmu));
        // The two routers of this CMU: CMU 3 handles routers 6 and 7.
        for (uint32_t r = 2 * cmu; r <= 2 * cmu + 1; ++r) {
            // Router r and node r share a number and a sensor instance, r + 1. A router whose node
            // has no CPU is left unpowered without making the job fail.
            if (checkDiscreteSensorStatus(static_cast<int>(r) + 1, 14, 1) >= 1) {
                trace(kError, blk + 0xF4,
                      "[JobExec_ExecHAPTblCMU] PSW(Router#%d) power-on is canceled because Node#%d CPU is not-present", r, r);
                continue;
            }
            rc = execHAPTableWithLinkLog(unitPath("ROUTER", r).c_str(), "ROUTER_PON_BEFORE_CMUC");
            if (rc != 0) {
                trace(kError, blk + 4,
                      "[JobExec_ExecHAPTblCMU] Failed to exec HAP Table for Router(routerno=%d mode=%d ret=%d)", r, mode,
                      rc);
                // A failed router table is fatal only when the router's own error test reports
                // something. Otherwise the loop goes on to the next router and then to the
                // controller.
                if (continueOn(zqpdklib_check_rtnd_error(static_cast<int>(r)), blk + 0xF7, name) != 0)
                    return kFailed;
            }
        }
        // The hold point lies after the routers and before the controller's table.
        // JobExec_PowerOnCMUCommon passes the same hold at its start, so a power-on through it
        // reaches this hold more than once.
        suspendHapExecForDVT(kHoldCmuPowerOn);
        rc = execHAPTableWithLinkLog(cmuc.c_str(), "CMUC_PON");
        if (rc != 0) {
            trace(kError, blk + 5, "[JobExec_ExecHAPTblCMU] Failed to exec HAP Table for CMU(cmuno=%d mode=%d ret=%d)", cmu,
                  mode, rc);
            if (continueOn(zqpdklib_check_cmuc_error(static_cast<int>(cmu)), blk + 0xF6, name) != 0)
                return kFailed;
        }
    } else {
        suspendHapExecForDVT(kHoldCmuPowerOff);
        // The result is traced and then dropped on purpose of the flow: returning here would leave
        // the CMU's routers powered.
        int rc = execHAPTableWithLinkLog(cmuc.c_str(), "CMUC_POFF");
        if (rc != 0)
            trace(kError, blk + 5, "[JobExec_ExecHAPTblCMU] Failed to exec HAP Table for CMU(cmuno=%d mode=%d ret=%d)", cmu,
                  mode, rc);
        // The counter is signed because the lower bound for CMU 0 is 0. An unsigned counter would
        // wrap from 0 to its maximum and the loop would not end.
        for (int r = static_cast<int>(2 * cmu + 1); r >= static_cast<int>(2 * cmu); --r) {
            if (checkDiscreteSensorStatus(r + 1, 14, 1) >= 1) {
                trace(kError, blk + 0xF5,
                      "[JobExec_ExecHAPTblCMU] PSW(Router#%d) power-off is canceled because Node#%d CPU is not-present", r, r);
                continue;
            }
            rc = execHAPTableWithLinkLog(unitPath("ROUTER", static_cast<unsigned>(r)).c_str(), "ROUTER_POFF_AFTER_CMUC");
            if (rc != 0)
                trace(kError, blk + 6,
                      "[JobExec_ExecHAPTblCMU] Failed to exec HAP Table for Router(routerno=%d mode=%d ret=%d)", r, mode,
                      rc);
            // Runs whether or not the router's table succeeded, but not for a router passed over
            // for a missing CPU, since that case has already left the iteration.
            rc = zqpdklib_setNodeASMask(static_cast<uint32_t>(r), 2);
            if (rc != 0)
                trace(kError, blk + 8, "[JobExec_ExecHAPTblCMU] Failed to zqpdklib_setNodeASMask(routerno=%d ret=%d)", r,
                      rc);
        }
        // Cleared last, so the CMU goes on reading as powered until its tables have been run.
        rc = zqpdklib_exSetSensorWS(1, 0, 0, 0, i, &rec);
        if (rc != 0) {
            trace(kError, blk + 7, "[JobExec_ExecHAPTblCMU] Failed to zqpdklib_exSetSensorWS(snsno=%d ret=%d BMCInst=%d)", 1,
                  rc, i);
            // Past the parameter checks this is the one failure that changes the power-off's
            // result. Here kRefused does not mean that nothing happened: the tables have already
            // run.
            return kRefused;
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblCMU] end (cmuno=%d mode=%d)", cmu, mode);
    return kDone;
}

int JobExec_ExecHAPTblAllCMU(uint32_t mode)
{
    const unsigned long blk = 0x2003300;
    trace(kInfo, blk, "[JobExec_ExecHAPTblAllCMU] start (mode=%d)", mode);
    if (mode > 1) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblAllCMU] parameter error (mode=%d)", mode);
        return kRefused;
    }
    FailText f{blk + 4, "[JobExec_ExecHAPTblAllCMU] CMU power-on/off is failed(cmuno=%d mode=%d)", mode};
    // The power-on respects flag kind 0x83 for each CMU. For the power-off the second text is
    // null, which switches that test off, so a CMU with its disable flag set is still powered off.
    const int result = eachCmu(
        cmuOnDemand, mode, 1999,
        {kError, blk + 0xF2, "[JobExec_ExecHAPTblAllCMU] CMU#%d power-on/off is canceled because CMU#%d is not-present"}, 0x83,
        {kInfo, blk + 2, mode == 1 ? "[JobExec_ExecHAPTblAllCMU] CMU#%d Power-on is canceled because p-on disable flag is on" : nullptr},
        &f);
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblAllCMU] end (mode=%d)", mode);
    return result;
}

int JobExec_PowerOnCMUCommon(uint32_t cmu, uint32_t id)
{
    // Powers on one CMU (0 to 7) or, with 255, the whole set. The single case is guarded by sensor
    // and fan tests here; the 255 case leaves the choice of CMUs to the all-CMU job and does not
    // touch node_on_disable.
    const unsigned long blk = 0x2000200;
    trace(kInfo, blk, "[JobExec_PowerOnCMUCommon] start (cmuno=%d)", cmu);
    if (cmu > 7 && cmu != 255) {
        trace(kError, blk + 1, "[JobExec_PowerOnCMUCommon] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    suspendHapExecForDVT(kHoldCmuPowerOn);
    // A job can be halted by its id at this point and again just before the tables. Both points
    // lie ahead of any power change, so kSuspended tells the caller that no CMU was switched by
    // this call.
    if (suspended(id, blk + 2, "[JobExec_PowerOnCMUCommon] job is suspended before status check"))
        return kSuspended;
    if (cmu == 255) {
        if (suspended(id, blk + 3, "[JobExec_PowerOnCMUCommon] job is suspended before JobExec_ExecHAPTblAllCMU()"))
            return kSuspended;
        const int rc = JobExec_ExecHAPTblAllCMU(1);
        // The all-CMU job returns the last nonzero worker result, so one failing CMU is enough to
        // turn the answer into kFailed although others may have come up.
        if (rc != 0) {
            trace(kError, blk + 4, "[JobExec_PowerOnCMUCommon] CMU power-on is failed by haptable error(ret=%d)", rc);
            return kFailed;
        }
        trace(kInfo, blk + 0xFF, "[JobExec_PowerOnCMUCommon] end (cmuno=%d)", cmu);
        return kDone;
    }
    const int i = cmuInst(cmu);
    // Chassis sensor 0 shows the system's power: mask 2 is on and mask 1 is off. A CMU may only
    // follow a chassis that is already on.
    int rc = chassis(0, 2);
    if (rc < 1) {
        trace(kError, blk + 5, "[JobExec_PowerOnCMUCommon] CMU power-on is canceled because System isn't powered on(ret=%d)",
              rc);
        return kRefused;
    }
    // The CMU has to show off. This keeps the power-on table from being run on a CMU that is
    // already up.
    rc = checkDiscreteSensorStatus(i, 1, 1);
    if (rc != 1) {
        trace(kError, blk + 6, "[JobExec_PowerOnCMUCommon] CMU power-on is canceled because CMU#%d isn't powered off(ret=%d)",
              cmu, rc);
        return kRefused;
    }
    // Sensor 3 is read with mask 1 for absence elsewhere; here one of the bits in 0x12 has to
    // show, otherwise the CMU is treated as failed.
    rc = checkDiscreteSensorStatus(i, 3, 0x12);
    if (rc != 1) {
        trace(kError, blk + 0x0D, "[JobExec_PowerOnCMUCommon] CMU power-on is canceled because CMU#%d is failure(ret=%d)", cmu,
              rc);
        return kRefused;
    }
    int fanErr = 0;
    rc = zqpdklib_check_fan_redundancy(1, &fanErr);
    // Results 2 and -1 both refuse, but only 2 (too few fans) is registered in the error log; -1
    // leaves just the trace record. Other results let the power-on proceed.
    if (rc == 2 || rc == -1) {
        trace(kError, blk + 0x1F, "[JobExec_PowerOnPSU] FAN Configuration check error because FAN is non-redundant(ret=%d)", rc);
        if (rc == 2) {
            trace(kError, blk + 0x12, "[JobExec_PowerOnPSU] FAN power-on is canceled because the number of FANs is insufficient");
            registErrorLog(JOBRUN_ERR_CMU_FAN, kChassis, nullptr);
        }
        return kRefused;
    }
    if (suspended(id, blk + 7, "[JobExec_PowerOnCMUCommon] job is suspended before JobExec_ExecHAPTblCMU()"))
        return kSuspended;
    rc = JobExec_ExecHAPTblCMU(cmu, 1);
    if (rc != 0) {
        trace(kError, blk + 9, "[JobExec_PowerOnCMUCommon] CMU power-on is failed by haptable error(cmuno=%d ret=%d)", cmu, rc);
        return kFailed;
    }
    // The CMU's power-on disable bits are cleared only after its tables succeeded, so a failed
    // attempt leaves them as they were. If the database change itself fails, the result is
    // kRefused with the CMU already powered.
    if (!cmuOnDisable(cmu, false, blk, 0x0A, "JobExec_PowerOnCMUCommon"))
        return kRefused;
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOnCMUCommon] end (cmuno=%d)", cmu);
    return kDone;
}

int JobExec_PowerOffCMUCommon(uint32_t cmu, uint32_t force)
{
    // Powers off one CMU or, with 255, the set. The parameter checks and the chassis test hold for
    // forced calls too; the force bit waives just the tests that a CMU is on. Once the tables have
    // been started the answer is kDone, and their failures show up in the trace alone.
    const unsigned long blk = 0x2000B00;
    trace(kInfo, blk, "[JobExec_PowerOffCMUCommon] start (cmuno=%d forcemode=0x%08x)", cmu, force);
    if (cmu > 7 && cmu != 255) {
        trace(kError, blk + 1, "[JobExec_PowerOffCMUCommon] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    if (!validForce(force)) {
        trace(kError, blk + 2, "[JobExec_PowerOffCMUCommon] parameter error (forcemode=0x%08x)", force);
        return kRefused;
    }
    int rc = chassis(0, 2);
    if (rc < 1) {
        trace(kError, blk + 0x0C,
              "[JobExec_PowerOffCMUCommon] CMU#%d power-off is canceled because System isn't powered on(ret=%d)", cmu, rc);
        return kRefused;
    }
    const bool forced = (force & kForced) != 0;
    if (cmu == 255) {
        if (!forced) {
            // An unforced request for the whole set needs at least one CMU that is on. Example:
            // with CMUs 0 and 3 on, six cancel records are traced, the count is 2 and the job
            // proceeds; with none on it is refused.
            int on = 0;
            for (uint32_t c = 0; c < 8; ++c) {
                rc = checkDiscreteSensorStatus(cmuInst(c), 1, 2);
                if (rc != 1)
                    trace(kError, blk + 3,
                          "[JobExec_PowerOffCMUCommon] CMU power-off is canceled because CMU#%d isn't powered on(ret=%d)", c,
                          rc);
                else
                    ++on;
            }
            if (on == 0)
                return kRefused;
        }
        // This call does not leave out the CMUs counted as off above: its power-off has no second
        // test, so it works on each present CMU.
        rc = JobExec_ExecHAPTblAllCMU(0);
        if (rc != 0)
            trace(kError, blk + 4, "[JobExec_PowerOffCMUCommon] CMU power-off is failed by haptable error(ret=%d)", rc);
        trace(kInfo, blk + 0xF2, "[JobExec_PowerOffCMUCommon] Not Notice to Manager (cmuno=%d forcemode=0x%08x)", 255, force);
        trace(kInfo, blk + 0xFF, "[JobExec_PowerOffCMUCommon] end (cmuno=%d forcemode=0x%08x)", cmu, force);
        return kDone;
    }
    if (!forced) {
        rc = checkDiscreteSensorStatus(cmuInst(cmu), 1, 2);
        if (rc != 1) {
            trace(kError, blk + 6, "[JobExec_PowerOffCMUCommon] CMU power-off is canceled because CMU#%d isn't powerd on(ret=%d)",
                  cmu, rc);
            return kRefused;
        }
    }
    // Here the disable bits are set before the tables run, the opposite order to the power-on.
    // They stay set even when the power-off table then fails, and if they cannot be written the
    // CMU is left running.
    if (!cmuOnDisable(cmu, true, blk, 0x07, "JobExec_PowerOffCMUCommon"))
        return kRefused;
    rc = JobExec_ExecHAPTblCMU(cmu, 0);
    if (rc != 0)
        trace(kError, blk + 0x0A, "[JobExec_PowerOffCMUCommon] CMU power-off is failed by haptable error(cmuno=%d ret=%d)", cmu,
              rc);
    setup_system_info_t setup;
    readSetup(setup);
    // A debug bit in the setup data suppresses the notice. The power-off itself has been done by
    // now and is not affected by it.
    if (setup.debug_flag[6] & kNoPowerOffNotice) {
        trace(kInfo, blk + 0xF1, "[JobExec_PowerOffCMUCommon] Notice to Manager disable by debug (cmuno=%d forcemode=0x%08x)",
              cmu, force);
    } else {
        trace(kInfo, blk + 0xF0, "[JobExec_PowerOffCMUCommon] Notice to Manager (cmuno=%d forcemode=0x%08x)", cmu, force);
        // The table's result is not consulted, so the notice also goes out after a traced table
        // failure. The 255 case above returns earlier and sends none.
        postPowerOffNotice(kCompoCmu, cmu);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOffCMUCommon] end (cmuno=%d forcemode=0x%08x)", cmu, force);
    return kDone;
}

int JobExec_ExecHAPTblRNR(uint32_t cmu, uint32_t mode)
{
    // The controller takes part on the outer side of both directions. Off: a controller table runs
    // first and the routers follow. On: the routers go first, then one joint table covers the
    // controller and both routers. Router table failures can stop the power-on but are merely
    // traced on the power-off.
    const unsigned long blk = 0x2003500;
    const char* name = "JobExec_ExecHAPTblRNR";
    trace(kInfo, blk, "[JobExec_ExecHAPTblRNR] start (cmuno=%d mode=%d)", cmu, mode);
    if (cmu > 7) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblRNR] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    if (mode > 1) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblRNR] parameter error (mode=%d)", mode);
        return kRefused;
    }
    const std::string cmuc = unitPath("CMUC", cmu);
    int rc = 0;
    if (mode == 0) {
        // Runs ahead of the router loop and its failure does not stop the job, so the routers are
        // still taken down.
        rc = execHAPTableWithLinkLog(cmuc.c_str(), "CMUC_POFF_BEFORE_ROUTER");
        if (rc != 0)
            trace(kError, blk + 3, "[JobExec_ExecHAPTblRNR] Failed to exec HAP Table for CMU(cmouno=%d mode=%d ret=%d)", cmu,
                  mode, rc);
    }
    suspendHapExecForDVT(mode == 0 ? kHoldRouterPowerOff : kHoldRouterPowerOn);
    for (uint32_t r = 2 * cmu; r <= 2 * cmu + 1; ++r) {
        const int ri = static_cast<int>(r) + 1;
        if (checkDiscreteSensorStatus(ri, 14, 1) >= 1) {
            trace(kError, blk + 0xF4,
                  "[JobExec_ExecHAPTblRNR] Router#%d power-on/off is canceled because Node#%d CPU is not-present", r, r);
            continue;
        }
        // Sensor 2 with mask 1 means that the router's RNR is off. A router that does not show off
        // is passed over here, but the joint step below tests it again and will then refuse.
        if (mode == 1) {
            rc = checkDiscreteSensorStatus(ri, 2, 1);
            if (rc < 1) {
                trace(kError, blk + 0xF5,
                      "[JobExec_ExecHAPTblRNR] RNR power-on is canceled because Router#%d RNR isn't powerd off(ret=%d)", r, rc);
                continue;
            }
        }
        // The table is given the router and its controller as one list, for instance router 5 with
        // CMUC 2.
        rc = execHAPTableWithLinkLog(routerCmuc(r).c_str(), mode == 1 ? "ROUTERCMUC_PON" : "ROUTERCMUC_POFF");
        if (rc != 0) {
            trace(kError, blk + 4, "[JobExec_ExecHAPTblRNR] Failed to exec HAP Table for RNR(routerno=%d mode=%d ret=%d)", r,
                  mode, rc);
            // The mode is tested first, so the error test is run for a power-on only; a failed
            // power-off table goes straight to the next router.
            if (mode == 1 && continueOn(zqpdklib_check_rtnd_error(static_cast<int>(r)), blk + 0xF7, name) != 0)
                return kFailed;
        }
    }
    if (mode == 1) {
        // The joint table's targets in fixed order: controller, even router, odd router. For CMU 1
        // these are CMUC 1, ROUTER 2 and ROUTER 3.
        const std::string all = cmuc + "," + unitPath("ROUTER", 2 * cmu) + "," + unitPath("ROUTER", 2 * cmu + 1);
        // Both routers must still show off after their own tables, because the joint table is the
        // step that follows them. No router is exempt: one passed over above for a missing CPU is
        // tested as well, and a single miss refuses the whole step.
        for (uint32_t r = 2 * cmu; r <= 2 * cmu + 1; ++r) {
            rc = checkDiscreteSensorStatus(static_cast<int>(r) + 1, 2, 1);
            if (rc < 1) {
                trace(kError, blk + 0xF6,
                      "[JobExec_ExecHAPTblRNR] RNR power-on(PSW#24) is canceled because Router#%d RNR isn't powerd off(ret=%d)",
                      r, rc);
                return kRefused;
            }
        }
        rc = execHAPTableWithLinkLog(all.c_str(), "CMUCRTRT_PON_AFTER_ROUTER");
        if (rc != 0) {
            trace(kError, blk + 5, "[JobExec_ExecHAPTblRNR] Failed to exec HAP Table for CMU(cmouno=%d mode=%d ret=%d)", cmu,
                  mode, rc);
            if (continueOn(zqpdklib_check_cmuc_error(static_cast<int>(cmu)), blk + 0xF8, name) != 0)
                return kFailed;
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblRNR] end (mode=%d)", mode);
    return kDone;
}

int JobExec_PowerOnRNRInNode(uint32_t cmu, uint32_t id)
{
    // Follows the CMU power-on: for a single CMU both the chassis and that CMU must already show
    // on, and both routers must show off. With 255 these tests are not made here; CMUs are left
    // out for absence or for their disable flag, and JobExec_ExecHAPTblRNR tests the routers.
    const unsigned long blk = 0x2000300;
    trace(kInfo, blk, "[JobExec_PowerOnRNRInNode] start (cmuno=%d)", cmu);
    if (cmu > 7 && cmu != 255) {
        trace(kError, blk + 1, "[JobExec_PowerOnRNRInNode] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    suspendHapExecForDVT(kHoldRouterPowerOn);
    if (suspended(id, blk + 2, "[JobExec_PowerOnRNRInNode] job is suspended before status check"))
        return kSuspended;
    int result = kDone;
    if (cmu == 255) {
        FailText f{blk + 6, "[JobExec_PowerOnRNRInNode] RNR power-on is failed(cmuno%d)", 1};
        // The workers' last nonzero result is returned as it is, whereas the single case below
        // turns any table error into kFailed.
        result = eachCmu(rnrOnDemand, 1, 543,
                         {kError, blk + 0xF3, "[JobExec_PowerOnRNRInNode] RNR power-on is canceled because CMU#%d is not-present"},
                         0x83,
                         {kInfo, blk + 5,
                          "[JobExec_PowerOnRNRInNode] RNR power-on is canceled because CMU#%d p-on disable flag is on"},
                         &f);
    } else {
        int rc = chassis(0, 2);
        if (rc < 1) {
            trace(kError, blk + 7,
                  "[JobExec_PowerOnRNRInNode] RNR power-on is canceled because System isn't powered on(cmuno=%d ret=%d)", cmu,
                  rc);
            return kRefused;
        }
        rc = checkDiscreteSensorStatus(cmuInst(cmu), 1, 2);
        if (rc < 1) {
            trace(kError, blk + 8, "[JobExec_PowerOnRNRInNode] RNR power-on is canceled because CMU#%d isn't powerd on(ret=%d)",
                  cmu, rc);
            return kRefused;
        }
        // Both routers are tested before the table job starts, so a second router in the wrong
        // state cannot leave the first one powered by this call.
        for (uint32_t r = 2 * cmu; r <= 2 * cmu + 1; ++r) {
            rc = checkDiscreteSensorStatus(static_cast<int>(r) + 1, 2, 1);
            if (rc < 1) {
                trace(kError, blk + 9,
                      "[JobExec_PowerOnRNRInNode] RNR power-on is canceled because Router#%d RNR isn't powerd off(ret=%d)", r,
                      rc);
                return kRefused;
            }
            // Inside the loop, so a halted job is noticed after each router's test and, for the
            // last router, directly before the tables.
            if (suspended(id, blk + 0x0A, "[JobExec_PowerOnRNRInNode] job is suspended before JobExec_ExecHAPTblRNR()"))
                return kSuspended;
        }
        rc = JobExec_ExecHAPTblRNR(cmu, 1);
        if (rc != 0) {
            trace(kError, blk + 0x0B, "[JobExec_PowerOnRNRInNode] RNR power-on is failed by haptable error(cmuno=%d ret=%d)",
                  cmu, rc);
            return kFailed;
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOnRNRInNode] end (cmuno=%d)", cmu);
    return result;
}

int JobExec_PowerOffRNRInNode(uint32_t cmu, uint32_t force)
{
    // The force word is validated in both cases but has an effect for a single CMU only, where it
    // waives the test that the CMU is on. The chassis has to be on either way.
    const unsigned long blk = 0x2000A00;
    trace(kInfo, blk, "[JobExec_PowerOffRNRInNode] start (cmuno=%d forcemode=0x%08x)", cmu, force);
    if (cmu > 7 && cmu != 255) {
        trace(kError, blk + 1, "[JobExec_PowerOffRNRInNode] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    if (!validForce(force)) {
        trace(kError, blk + 2, "[JobExec_PowerOffRNRInNode] parameter error (forcemode=0x%08x)", force);
        return kRefused;
    }
    int rc = chassis(0, 2);
    if (rc < 1) {
        trace(kError, blk + 0xF4, "[JobExec_PowerOffRNRInNode] RNR power-off is canceled because System isn't powered on(ret=%d)",
              rc);
        return kRefused;
    }
    int result = kDone;
    if (cmu == 255) {
        FailText f{blk + 3, "[JobExec_PowerOffRNRInNode] RNR power-off is failed(cmuno=%d)", 0};
        // Kind 0 selects the power sensor as second test, so a CMU that shows off is passed over.
        // The force word is not handed on, so this also holds for a forced call.
        result = eachCmu(rnrOnDemand, 0, 1307,
                         {kError, blk + 0xF3, "[JobExec_PowerOffRNRInNode] RNR power-off is canceled because CMU#%d is not-present"},
                         0, {kError, blk + 0xF5, "[JobExec_PowerOffRNRInNode] RNR power-off is canceled because CMU#%d isn't powered on"},
                         &f);
    } else {
        if ((force & kForced) == 0) {
            // The chassis is read a second time, so an unforced call is also refused if the system
            // went off after the first test.
            rc = chassis(0, 2);
            if (rc < 1) {
                trace(kError, blk + 4,
                      "[JobExec_PowerOffRNRInNode] RNR power-off is canceled because System isn't powered on(cmuno=%d ret=%d)",
                      cmu, rc);
                return kRefused;
            }
            rc = checkDiscreteSensorStatus(cmuInst(cmu), 1, 2);
            if (rc != 1) {
                trace(kError, blk + 0xF6,
                      "[JobExec_PowerOffRNRInNode] RNR power-off is canceled because CMU#%d isn't powerd on(ret=%d)", cmu, rc);
                return kRefused;
            }
        }
        // A failure is traced but does not reach the caller: the result stays kDone in the single
        // case.
        rc = JobExec_ExecHAPTblRNR(cmu, 0);
        if (rc != 0)
            trace(kError, blk + 5, "[JobExec_PowerOffRNRInNode] RNR power-off is failed by haptable error(cmuno=%d ret=%d)",
                  cmu, rc);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOffRNRInNode] end (cmuno=%d forcemode=0x%08x)", cmu, force);
    return result;
}

// ---- chassis, PSUs, BIOU, optical modules ----

int JobExec_ExecHAPTblAllPSU(uint32_t mode)
{
    // Switches the whole chassis through the board controller. On: sensor, database status, LED,
    // then the table. Off: the table first and the three markers afterwards, so the chassis keeps
    // reading as on until its table has run. The power-off reports kDone whatever its steps
    // returned.
    const unsigned long blk = 0x2003000;
    trace(kInfo, blk, "[JobExec_ExecHAPTblAllPSU] start (mode=%d)", mode);
    if (mode > 1) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblAllPSU] parameter error (mode=%d)", mode);
        return kRefused;
    }
    uint16_t rec = 0;
    int rc = 0;
    if (mode == 1) {
        // Sensor 0 of the chassis is the one that the other jobs test for system on or off. If it
        // cannot be set, the job ends before anything else is changed.
        rc = zqpdklib_exSetSensorWS(0, 1, 0, 0, kChassis, &rec);
        if (rc != 0) {
            trace(kError, blk + 2, "[JobExec_ExecHAPTblAllPSU] Failed to zqpdklib_exSetSensorWS(snsno=%d ret=%d)", 0, rc);
            return kRefused;
        }
        // A failed status write is traced and tolerated in both directions; it never decides the
        // result.
        if (setDBStatus(kBobc, 1, 0x20000000) != 0)
            sp_trace4(kError, 127, 144, blk + 3, "[JobExec_ExecHAPTblAllPSU] Failed to setDBStatus(compo=%s)", kBobc);
        // The last argument selects the LED state, 2 for on and 1 for off. A failure is fatal
        // here, before the board's table has run, but is only traced on the way down.
        rc = zqlib_led_control(kCompoSystem, 0, 0, 2);
        if (rc != 0) {
            trace(kError, blk + 4, "[JobExec_ExecHAPTblAllPSU] Failed to turn on Power LED(ret=%d)", rc);
            return kFailed;
        }
        suspendHapExecForDVT(kHoldChassisPowerOn);
        rc = execHAPTableWithLinkLog(kBobc, "BOBC_PON");
        if (rc != 0) {
            trace(kError, blk + 5, "[JobExec_ExecHAPTblAllPSU] Failed to exec HAP Table for PSU(mode=%d ret=%d)", mode, rc);
            // As for the CMUs, a failed table stops the power-on only if the board controller's
            // error test confirms an error.
            if (continueOn(zqpdklib_check_bobc_error(), blk + 0x0A, "JobExec_ExecHAPTblAllPSU") != 0)
                return kFailed;
        }
    } else {
        suspendHapExecForDVT(kHoldChassisPowerOff);
        rc = execHAPTableWithLinkLog(kBobc, "BOBC_POFF");
        if (rc != 0)
            trace(kError, blk + 5, "[JobExec_ExecHAPTblAllPSU] Failed to exec HAP Table for PSU(mode=%d ret=%d)", mode, rc);
        rc = zqlib_led_control(kCompoSystem, 0, 0, 1);
        if (rc != 0)
            trace(kError, blk + 6, "[JobExec_ExecHAPTblAllPSU] Failed to turn off Power LED(ret=%d)", rc);
        rc = zqpdklib_exSetSensorWS(0, 0, 0, 0, kChassis, &rec);
        if (rc != 0)
            trace(kError, blk + 7, "[JobExec_ExecHAPTblAllPSU] Failed to zqpdklib_exSetSensorWS(snsno=%d ret=%d)", 0, rc);
        if (setDBStatus(kBobc, 0, 0x20000000) != 0)
            sp_trace4(kError, 127, 144, blk + 8, "[JobExec_ExecHAPTblAllPSU] Failed to setDBStatus(compo=%s)", kBobc);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblAllPSU] end (mode=%d)", mode);
    return kDone;
}

int JobExec_ExecHAPTblPSU(uint32_t psu, uint32_t mode)
{
    // Adds or removes a single PSU through the board controller. JobExec_PowerOnPSU and
    // JobExec_PowerOffPSU run checkBeforePSUConfiguration first; this function checks ranges only.
    const unsigned long blk = 0x2003100;
    trace(kInfo, blk, "[JobExec_ExecHAPTblPSU] start (psuno=%d mode=%d)", psu, mode);
    if (psu > 17) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblPSU] parameter error (psuno=%d)", psu);
        return kRefused;
    }
    if (mode > 1) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblPSU] parameter error (mode=%d)", mode);
        return kRefused;
    }
    suspendHapExecForDVT(mode == 0 ? kHoldPsuRemove : kHoldPsuAdd);
    // The PSU is selected by bit, not by number: PSU 0 gives 0x1 and PSU 17, the highest allowed,
    // gives 0x20000.
    uint32_t input[1] = {1u << psu};
    uint32_t data[1] = {0};
    const int rc = execHAPWithLinkLog(kBobc, "BOB_R_BOBC_PSUC", mode == 0 ? "REMOVE" : "ADD", input, data);
    if (rc != 0) {
        trace(kError, blk + 3, "[JobExec_ExecHAPTblPSU] Failed to exec HAP Table for PSU#%d(mode=%d ret=%d)", psu, mode, rc);
        // Applies to removal as well as to adding, unlike the table jobs for the CMUs and the
        // chassis, where the error test is left to the power-on.
        if (zqpdklib_check_bobc_error() != 0)
            return kFailed;
        trace(kInfo, blk + 4, "[JobExec_ExecHAPTblPSU] continue to power on/off");
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblPSU] end (psuno=%d mode=%d)", psu, mode);
    return kDone;
}

namespace {

// Callback for changeSystemInfo. Since it receives one number, the action is packed into it: the
// low four bits give the bit position and 0x100 means set, its absence clear. Example: 0x103 sets
// 0x0008 in psu_on_disable and 0x003 clears it again.
void psuOnDisable(current_system_info_t& sys, uint32_t arg)
{
    const uint32_t bit = 1u << (arg & 0xF);
    sys.psu_on_disable = static_cast<uint16_t>((arg & 0x100) ? (sys.psu_on_disable | bit) : (sys.psu_on_disable & ~bit));
}

} // namespace

int checkBeforePSUConfiguration(uint32_t psu, uint32_t mode)
{
    // Gate for a single PSU's power change, with mode 1 for on and any other value for off.
    // Besides testing, it records the intent in psu_on_disable, so a passed check has already
    // changed the system data and should be followed by the power step.
    const unsigned long blk = 0x2002100;
    trace(kInfo, blk, "[checkBeforePSUConfiguration] start (psuno=%d mode=%d)", psu, mode);
    int rc = chassis(0, 2);
    if (rc < 1) {
        trace(kError, blk + 2,
              "[checkBeforePSUConfiguratio] PSU Configuration check error because System isn't powered on(ret=%d)", rc);
        return kRefused;
    }
    int info = 0;
    // The index is taken as unsigned so that one comparison covers both kinds of misfit: a
    // negative return becomes a huge value and fails the same test as an index of 6 or more.
    const unsigned k = static_cast<unsigned>(zqlib_psu_ctlinfo(static_cast<int>(psu), &info));
    if (k >= 6) {
        trace(kError, blk + 3,
              "[checkBeforePSUConfiguratio] PSU Configuration check error because PSU#%d is not included in the Self BoB(ret=%d)",
              psu, static_cast<int>(k));
        return kRefused;
    }
    // Status sensor of this PSU: PSU 0 is sensor 111 and PSU 17 is sensor 128. In its readings
    // 0x400 stands for powered on and 8 for lost input.
    const int s = 111 + static_cast<int>(psu);
    if (mode == 1) {
        rc = chassis(s, 0x400);
        if (rc == 1) {
            trace(kError, blk + 4,
                  "[checkBeforePSUConfiguration] PSU Configuration check error because PSU#%d isn't powered off(ret=%d)", psu, rc);
            return kRefused;
        }
        rc = chassis(s, 8);
        if (rc == 1) {
            trace(kError, blk + 5, "[checkBeforePSUConfiguration] PSU Configuration check error because PSU#%d is input lost(ret=%d)",
                  psu, rc);
            return kFailed;
        }
        // A second sensor range, starting at 50, holds the PSU's health. One of the bits in 0x12
        // must show, the same mask that the CMU and board tests use.
        rc = chassis(50 + static_cast<int>(psu), 0x12);
        if (rc != 1) {
            trace(kError, blk + 6,
                  "[checkBeforePSUConfiguration] PSU Configuration check error because PSU#%d is failure status(ret=%d)", psu, rc);
            return kFailed;
        }
    } else {
        rc = chassis(s, 0x400);
        if (rc != 1) {
            trace(kError, blk + 7,
                  "[checkBeforePSUConfiguration] PSU Configuration check error because PSU#%d isn't powered on(ret=%d)", psu, rc);
            return kRefused;
        }
        // Asks whether the chassis can do without this PSU. Results -1 and 2 both forbid the
        // removal.
        rc = zqpdklib_check_psu_redundancy_for_psu_control(kChassis, static_cast<int>(psu));
        if (rc == -1 || rc == 2) {
            trace(kError, blk + 8, "[checkBeforePSUConfiguration] PSU Configuration check error because PSU is non-redundant(ret=%d)",
                  rc);
            return kFailed;
        }
    }
    // The bit position is the control index k, not the PSU number. A power-on clears the bit and a
    // power-off adds 0x100 to set it: with k = 2 the argument is 0x002 or 0x102.
    const int step = changeSystemInfo("SYSTEM#0", psuOnDisable, k | (mode == 1 ? 0u : 0x100u), rc);
    if (step != 0) {
        static const char* const texts[] = {
            "", "[checkBeforePSUConfiguration] Failed to zqlib_DBwriteLock(ret=%d)",
            "[checkBeforePSUConfiguration] Failed to zqlib_DBGetProperty(ret=%d)",
            "[checkBeforePSUConfiguration] Failed to zqlib_DBSetProperty(ret=%d)"};
        // The failed stage picks both the text and the event: stage 1, the lock, is recorded as
        // blk + 9 and stage 3 as blk + 0x0B.
        trace(kError, blk + 8 + static_cast<unsigned long>(step), texts[step], rc);
        return kRefused;
    }
    trace(kInfo, blk + 0xFF, "[checkBeforePSUConfiguration] end (psuno=%d ret=%d)", psu, 0);
    return kDone;
}

int checkPowerSupplyErrorStatus(uint32_t psu)
{
    // Classifies a PSU from one sensor reading: 1 when bit 0 of its state is clear, 2 when that
    // bit is set together with an error bit, 0 when it is set without one, and -1 when the sensor
    // cannot be read.
    const unsigned long blk = 0x2005300;
    trace(kInfo, blk, "[checkPowerSupplyErrorStatus] start (psuno=%d)", psu);
    GetSensorReadingRes_T res;
    std::memset(&res, 0, sizeof res);
    const int s = 111 + static_cast<int>(psu);
    const int rc = ZQAPI_GetSensorReading(s, &res, kChassis);
    if (rc != 0) {
        trace(kError, blk + 1, "[checkPowerSupplyErrorStatus] Failed to ZQAPI_GetSensorReading(snsno=%d BMCInst=%d ret=%d)", s,
              kChassis, rc);
        return -1;
    }
    // Joins the two status bytes into one word, with the optional byte's low seven bits at
    // positions 8 to 14. Its top bit is masked off and never enters the state.
    const uint32_t state = res.ComparisonStatus | ((res.OptionalStatus & 0x7Fu) << 8);
    // The mask 0x17C covers bits 2 to 6 and bit 8. Example: 0x009 has bit 0 and bit 3, so the
    // result is 2; 0x401 has bit 0 and a bit outside the mask, so it is 0. With bit 0 clear the
    // error bits are not looked at.
    const int result = (state & 1u) == 0 ? 1 : ((state & 0x17Cu) ? 2 : 0);
    trace(kInfo, blk + 0xFF, "[checkPowerSupplyErrorStatus] end (psuno=%d ret=%d)", psu, result);
    return result;
}

namespace {

// The chassis power-on's safety tests (steps 3 to 8); 0 passed, else the
// handler's result.
int chassisPowerOnTests()
{
    const unsigned long blk = 0x2000000;
    setup_system_info_t setup;
    if (!readSetup(setup)) {
        // Without the setup data the safety tests cannot be shown to be
        // switched off: the power-on is refused rather than run untested.
        trace(kError, blk + 7, "[JobExec_PowerOnPSU] Failed to get SetupInfo DB(ret=%d)", -1);
        return kRefused;
    }
    // This debug bit skips all the tests that follow, from the board sensor to the fans, and
    // reports them as passed.
    if (setup.debug_flag[0] & 0x2u) {
        trace(kInfo, blk + 9, "[checkBeforePSUConfiguration] PSU Configuration check is disable (debug_flag[0]=0x%08x)",
              setup.debug_flag[0]);
        return kDone;
    }
    // The board controller's own health sensor is tested first, since the chassis table is run
    // through that controller.
    if (chassis(33, 0x12) < 1) {
        registErrorLog(JOBRUN_ERR_BOBC, kChassis, nullptr);
        return kRefused;
    }
    int absent = 0;
    for (uint32_t c = 0; c < 8; ++c) {
        if (checkDiscreteSensorStatus(cmuInst(c), 3, 1) == 1) {
            trace(kInfo, blk + 0x10, "[JobExec_PowerOnPSU] CMU#%d is not present", c);
            ++absent;
        }
    }
    // Missing CMUs are merely noted one by one; the power-on is refused only when none of the
    // eight is present.
    if (absent == 8) {
        trace(kError, blk + 0x11, "[JobExec_PowerOnPSU] PSU power-on is canceled because all CMUs is not present");
        registErrorLog(JOBRUN_ERR_CMU_FAN, kChassis, nullptr);
        return kRefused;
    }
    // Read afresh, so the liquid state tested next is the one stored now and not the one from the
    // start of the tests. A failed read refuses, as above.
    if (!readSetup(setup)) {
        trace(kError, blk + 7, "[JobExec_PowerOnPSU] Failed to get SetupInfo DB(ret=%d)", -1);
        return kRefused;
    }
    if (setup.waterState & 3u) {
        trace(kError, blk + 8,
              "[JobExec_PowerOnPSU] PSU power-on is canceled because liquid emergency flag is restrained(setupInfo.waterState=0x%02x)",
              setup.waterState);
        // Sensor numbers with the offset to set on each. They are raised before the refusal, so
        // the liquid condition shows on the sensors as well as in the error log.
        const struct {
            uint8_t sensor, offset;
        } liquid[] = {{77, 9}, {78, 9}, {38, 7}, {39, 7}};
        unsigned long ev = blk + 0x13;
        for (const auto& l : liquid) {
            const int rc = zqpdklib_exSetSensorWoS(l.sensor, l.offset, kChassis);
            if (rc != 0)
                trace(kError, ev, "[JobExec_PowerOnPSU] Failed to zqpdklib_exSetSensorWoS(snsno=%d ret=%d)", l.sensor, rc);
            // Advances for each sensor, failed or not, which ties an event number to a fixed
            // sensor: 77 is blk + 0x13 and 38 is blk + 0x15. A new row belongs at the end to keep
            // these numbers.
            ++ev;
        }
        registErrorLog(JOBRUN_ERR_LIQUID, kChassis, nullptr);
        return kRefused;
    }
    int rc = zqpdklib_check_psu_redundancy(1);
    // Only result 2 is registered as too few PSUs; -1 refuses with a trace record alone. The fan
    // test below follows the same pattern.
    if (rc == 2 || rc == -1) {
        trace(kError, blk + 0x0F, "[JobExec_PowerOnPSU] PSU Configuration check error because PSU is non-redundant(ret=%d)", rc);
        if (rc == 2) {
            trace(kError, blk + 0x12, "[JobExec_PowerOnPSU] PSU power-on is canceled because the number of PSUs is insufficient");
            registErrorLog(JOBRUN_ERR_PSU, kChassis, nullptr);
        }
        return kRefused;
    }
    int fanErr = 0;
    rc = zqpdklib_check_fan_redundancy(1, &fanErr);
    if (rc == 2 || rc == -1) {
        // Written out because these two events lie in the next block: blk + 0x0F and blk + 0x12
        // are already taken by the PSU test above.
        trace(kError, 0x200010F, "[JobExec_PowerOnPSU] FAN Configuration check error because FAN is non-redundant(ret=%d)", rc);
        if (rc == 2) {
            trace(kError, 0x2000112, "[JobExec_PowerOnPSU] FAN power-on is canceled because the number of FANs is insufficient");
            registErrorLog(JOBRUN_ERR_CMU_FAN, kChassis, nullptr);
        }
        return kRefused;
    }
    return kDone;
}

// The product variant carried into the CPUs' generation data.
void cpuVariant()
{
    setup_system_info_t setup;
    readSetup(setup);
    const bool variant = setup.variant4 == 0x5D;
    // Static to keep the large record off the thread's stack. Being shared, it needs the mutex as
    // well: the database locks are per CPU and would not stop two callers from using the buffer at
    // once.
    static current_cpu_hard_info_t hard; // 13 KiB, written under each CPU's lock
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&lock);
    for (unsigned c = 0; c < 8; ++c) {
        for (unsigned k = 0; k < 2; ++k) {
            char path[256];
            std::snprintf(path, sizeof path, "/SYSTEM#0/CMU#%u/CPU#%u", c, k);
            // A CPU whose record cannot be locked is passed over and keeps its data; the loop
            // still serves the others.
            if (zqlib_DBwriteLock(path) != 0)
                continue;
            std::memset(&hard, 0, sizeof hard);
            // Written back only after a successful read. Storing the buffer after a failed one
            // would replace the CPU's record with zeros.
            if (zqlib_DBGetProperty(path, 264, sizeof hard, &hard) == 0) {
                if (variant) {
                    // With the variant, bit 0 of the sixth byte-array entry is switched on and the
                    // flag is raised. Without it the entry is restored from opsr_c5_save, so any
                    // change made to it since that copy is given up.
                    hard.gendata.opsr_c[5] |= 1u;
                    hard.opsr_c5_variant_enable = 1;
                } else {
                    hard.opsr_c5_variant_enable = 0;
                    hard.gendata.opsr_c[5] = hard.opsr_c5_save;
                }
                zqlib_DBSetProperty(path, 264, sizeof hard, &hard);
            }
            // Reached after a failed read too, so each lock taken above is released before the
            // next CPU.
            zqlib_DBwriteUnlock(path);
        }
    }
    pthread_mutex_unlock(&lock);
}

} // namespace

int JobExec_PowerOnPSU(uint32_t psu, uint32_t mode, uint32_t id)
{
    // Two jobs share this entry. Mode bit 1 with PSU 255 powers on the chassis; mode bit 4 with a
    // PSU number adds that PSU to a running system. The chassis path must find the system off and
    // then goes through tests, CPU data, board table, fan speed and spin-up check in that order.
    const unsigned long blk = 0x2000000;
    trace(kInfo, blk, "[JobExec_PowerOnPSU] start (psuno=%d mode=0x%08x)", psu, mode);
    if (psu > 17 && psu != 255) {
        trace(kError, blk + 1, "[JobExec_PowerOnPSU] parameter error (psuno=%d mode=0x%08x)", psu, mode);
        return kRefused;
    }
    // Just these two bits choose the job, and exactly one must be set: mode 5 and mode 0 are
    // refused. Other mode bits pass through to the trace records.
    const uint32_t sel = mode & 5u;
    if (sel != 1 && sel != 4) {
        trace(kError, blk + 3, "[JobExec_PowerOnPSU] parameter error (mode=0x%08x)", mode);
        return kRefused;
    }
    if (sel == 1 && psu != 255) {
        trace(kError, blk + 2, "[JobExec_PowerOnPSU] parameter error (psuno=%d mode=0x%08x)", psu, mode);
        return kRefused;
    }
    if (sel == 4 && psu == 255) {
        trace(kError, blk + 1, "[JobExec_PowerOnPSU] parameter error (psuno=%d mode=0x%08x)", psu, mode);
        return kRefused;
    }
    if (suspended(id, blk + 4, "[JobExec_PowerOnPSU] job is suspended before status check (mode=0x%08x)"))
        return kSuspended;
    suspendHapExecForDVT(kHoldChassisPowerOn);
    int rc = 0;
    if (sel == 4) {
        rc = checkBeforePSUConfiguration(psu, 1);
        // Whatever the check returned, the caller sees kRefused; its finer distinction stays in
        // the trace.
        if (rc != 0) {
            trace(kError, blk + 0x0C,
                  "[JobExec_PowerOnPSU] PSU power-on is canceled because checkBeforePSUConfiguration error(ret=%d)", rc);
            return kRefused;
        }
        if (suspended(id, blk + 0x0D, "[JobExec_PowerOnPSU] job is suspended before JobExec_ExecHAPTblPSU() (mode=0x%08x)"))
            return kSuspended;
        rc = JobExec_ExecHAPTblPSU(psu, 1);
        if (rc != 0) {
            trace(kError, blk + 0x0E, "[JobExec_PowerOnPSU] PSU power-on is failed by haptable error(mode=0x%08x ret=%d)", mode,
                  rc);
            return kFailed;
        }
        trace(kInfo, blk + 0xFF, "[JobExec_PowerOnPSU] end (psuno=%d mode=0x%08x)", psu, mode);
        return kDone;
    }
    rc = chassis(0, 1);
    if (rc < 1) {
        trace(kError, blk + 5, "[JobExec_PowerOnPSU] PSU power-on is canceled because System isn't powered off(ret=%d)", rc);
        return kRefused;
    }
    rc = chassisPowerOnTests();
    if (rc != 0)
        return rc;
    if (suspended(id, blk + 0x0A, "[JobExec_PowerOnPSU] job is suspended before JobExec_ExecHAPTblAllPSU() (mode=0x%08x)"))
        return kSuspended;
    // Placed after the last halt point and before the board table, so the CPU records already
    // carry the variant when the chassis gets power.
    cpuVariant();
    rc = JobExec_ExecHAPTblAllPSU(1);
    if (rc != 0) {
        trace(kError, blk + 0x0B, "[JobExec_PowerOnPSU] PSU power-on is failed by haptable error(mode=0x%08x ret=%d)", mode, rc);
        return kFailed;
    }
    std::printf("Chassis Powered On\n");
    std::fflush(stdout);
    current_system_info_t sys;
    // Zeroed first, because the read's result is not tested: if it fails without filling the
    // record, fanfull_reason is 0 and the normal fan speed is restored.
    std::memset(&sys, 0, sizeof sys);
    zqlib_DBGetProperty("/SYSTEM#0", 263, sizeof sys, &sys);
    uint32_t input[1] = {0};
    uint32_t data[1] = {1};
    // A stored reason for full fan speed outlasts the power cycle: any nonzero value asks for the
    // maximum again. A failure here returns kFailed with the chassis already powered.
    rc = execHAPWithLinkLog(kBobc, "BOB_R_BOBC_FANC", sys.fanfull_reason ? "MAX_FANSPEED" : "RESTORE_FANSPEED", input, data);
    if (rc != 0) {
        trace(kError, blk + 0xFB, "[JobExec_PowerOnPSU] PSU power-on is failed by fanspeed setting error(mode=0x%08x ret=%d)",
              mode, rc);
        return kFailed;
    }
    // Has to follow the speed command, since it checks the fans' response. Only a negative result
    // counts as failure, and it is registered in the error log.
    rc = zqpdklib_check_fan_spinup();
    if (rc < 0) {
        trace(kError, blk + 0xFC, "[JobExec_PowerOnPSU] PSU power-on is failed by fanspeed 1st check error(mode=0x%08x ret=%d)",
              mode, rc);
        registErrorLog(JOBRUN_ERR_FANSPEED, kChassis, nullptr);
        return kFailed;
    }
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOnPSU] end (psuno=%d mode=0x%08x)", psu, mode);
    return kDone;
}

int JobExec_PowerOffPSU(uint32_t psu, uint32_t mode)
{
    // Counterpart of JobExec_PowerOnPSU with the same two jobs. Refusals come before the tables
    // are run; after that, failures are traced and the result is kDone.
    const unsigned long blk = 0x2000C00;
    trace(kInfo, blk, "[JobExec_PowerOffPSU] start (psuno=%d mode=0x%08x)", psu, mode);
    if (psu > 17 && psu != 255) {
        trace(kError, blk + 1, "[JobExec_PowerOffPSU] parameter error (psuno=%d mode=0x%08x)", psu, mode);
        return kRefused;
    }
    // Bit 4 takes precedence: mode 5 is handled as a single-PSU job here, while the power-on
    // refuses it.
    const bool one = (mode & 4u) != 0;
    if (!one && (mode & 1u) == 0) {
        trace(kError, blk + 3, "[JobExec_PowerOffPSU] parameter error (mode=0x%08x)", mode);
        return kRefused;
    }
    // One comparison rejects both wrong pairs. Mode 4 with PSU 255 gives true == true, event blk +
    // 1; mode 1 with PSU 3 gives false == false, event blk + 2.
    if (one == (psu == 255)) {
        trace(kError, blk + (one ? 1 : 2), "[JobExec_PowerOffPSU] parameter error (psuno=%d mode=0x%08x)", psu, mode);
        return kRefused;
    }
    suspendHapExecForDVT(kHoldChassisPowerOff);
    int rc = chassis(0, 2);
    if (rc < 1) {
        trace(kError, blk + 4, "[JobExec_PowerOffPSU] PSU power-off is canceled because System isn't powered on(ret=%d)", rc);
        return kRefused;
    }
    if (one) {
        // Besides testing redundancy, this sets the PSU's disable bit before the removal.
        rc = checkBeforePSUConfiguration(psu, 0);
        if (rc != 0) {
            trace(kError, blk + 7,
                  "[JobExec_PowerOffPSU] PSU power-off is canceled because checkBeforePSUConfiguration error(ret=%d)", rc);
            return kRefused;
        }
        rc = JobExec_ExecHAPTblPSU(psu, 0);
        if (rc != 0)
            trace(kError, blk + 8, "[JobExec_PowerOffPSU] PSU power-off is failed by haptable error(mode=0x%08x ret=%d)", mode,
                  rc);
        trace(kInfo, blk + 0xF2, "[JobExec_PowerOffPSU] Not Notice to Manager (psuno=%d mode=0x%08x)", psu, mode);
        trace(kInfo, blk + 0xFF, "[JobExec_PowerOffPSU] end (psuno=%d mode=0x%08x)", psu, mode);
        return kDone;
    }
    // Unless forced, each of the eight CMUs has to show off before the chassis may lose power. The
    // first one that does not ends the job with nothing switched.
    if ((mode & kForced) == 0) {
        for (uint32_t c = 0; c < 8; ++c) {
            rc = checkDiscreteSensorStatus(cmuInst(c), 1, 1);
            if (rc != 1) {
                trace(kError, blk + 5, "[JobExec_PowerOffPSU] PSU power-off is canceled because CMU#%d isn't powered off(ret=%d)",
                      c, rc);
                return kRefused;
            }
        }
    }
    zqpdklib_set_fan_check_phase(0);
    zqpdklib_clear_check_fan_start_time(0xFF, nullptr);
    rc = JobExec_ExecHAPTblAllPSU(0);
    if (rc != 0)
        trace(kError, blk + 6, "[JobExec_PowerOffPSU] PSU power-off is failed by haptable error(mode=0x%08x ret=%d)", mode, rc);
    setup_system_info_t setup;
    readSetup(setup);
    // The same debug bit as for a CMU power-off. Only the whole-chassis path gets here; removing a
    // single PSU has returned earlier without a notice.
    if (setup.debug_flag[6] & kNoPowerOffNotice) {
        trace(kInfo, blk + 0xF1, "[JobExec_PowerOffPSU] Notice to Manager disable by debug (psuno=%d mode=0x%08x)", psu, mode);
    } else {
        trace(kInfo, blk + 0xF0, "[JobExec_PowerOffPSU] Notice to Manager (psuno=%d mode=0x%08x)", 255, mode);
        postPowerOffNotice(kCompoSystem, 0);
    }
    std::printf("Chassis Powered Off\n");
    std::fflush(stdout);
    trace(kInfo, blk + 0xFF, "[JobExec_PowerOffPSU] end (psuno=%d mode=0x%08x)", psu, mode);
    return kDone;
}

int JobExec_ExecHAPTblBIOU(uint32_t mode)
{
    const unsigned long blk = 0x2003200;
    trace(kInfo, blk, "[JobExec_ExecHAPTblBIOU] start (mode=%d)", mode);
    if (mode > 1) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblBIOU] parameter error (mode=%d)", mode);
        return kRefused;
    }
    const int rc = execHAPTableWithLinkLog(kBobc, "");
    if (rc != 0) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblBIOU] Failed to exec HAP Table for BIOU(mode=%d ret=%d)", mode, rc);
        return kFailed;
    }
    // The mode doubles as the status value, 1 for on and 0 for off. It is written only after the
    // table succeeded, so a failed table leaves the stored status alone.
    if (setDBStatus("/SYSTEM#0/BIOU#0", static_cast<int>(mode), 0x20000000) != 0)
        sp_trace4(kError, 127, 144, blk + 3, "[JobExec_ExecHAPTblBIOU] Failed to setDBStatus(compo=%s)", "/SYSTEM#0/BIOU#0");
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblBIOU] end (mode=%d)", mode);
    return kDone;
}

int JobExec_ExecHAPTblAOC(uint32_t cmu, uint32_t mode)
{
    // Setting up goes through the database and then the CMU controller; stopping merely clears the
    // modules' status in the database and makes no controller call.
    const unsigned long blk = 0x2003600;
    trace(kInfo, blk, "[JobExec_ExecHAPTblAOC] start (cmuno=%d mode=%d)", cmu, mode);
    if (cmu > 7) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblAOC] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    if (mode > 1) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblAOC] parameter error (mode=%d)", mode);
        return kRefused;
    }
    // The installed modules: the ones the CMU controller's set-up is asked
    // to bring up (an empty selection would set up none of them).
    uint32_t installed = 0;
    for (unsigned a = 0; a < 3; ++a) {
        char path[256];
        std::snprintf(path, sizeof path, "/SYSTEM#0/CMU#%u/AOC#%u", cmu, a);
        if (mode == 1) {
            // Modules without this status bit are left out and their status is not changed.
            if (checkDBStatus(path, 0x80000000u) != 1)
                continue;
            // Collects the selection by bit: with modules 0 and 2 installed the mask is 1 | 4 = 5.
            installed |= 1u << a;
            if (setDBStatus(path, 1, 0x20000000) != 0) {
                sp_trace4(kError, 127, 144, blk + 3, "[JobExec_ExecHAPTblAOC] Failed to setDBstatus(compo=%s)", path);
                // A failed status write refuses the set-up before the controller is involved. When
                // stopping, the same failure is traced and the next module is still handled.
                return kRefused;
            }
        } else if (setDBStatus(path, 0, 0x20000000) != 0) {
            sp_trace4(kError, 127, 144, blk + 5, "[JobExec_ExecHAPTblAOC] Failed to setDBstatus(compo=%s)", path);
        }
    }
    if (mode == 1) {
        suspendHapExecForDVT(kHoldAocInit);
        zqlib_DBinitializeAOC(static_cast<int>(cmu), 7);
        zqpdklib_init_fruinfo_file(0, nullptr);
        uint32_t input[1] = {installed};
        uint32_t data[1] = {0};
        // Made even if no module was found, then with a selection of 0. A failure ends the job
        // only when the controller's error test confirms it.
        const int rc = execHAPWithLinkLog(unitPath("CMUC", cmu).c_str(), "AOC_I_CMUC_INIT", "WRITE", input, data);
        if (rc != 0) {
            trace(kError, blk + 4, "[JobExec_ExecHAPTblAOC] Failed to exec HAP for AOC(cmuno=%d mode=%d ret=%d)", cmu, mode, rc);
            if (continueOn(zqpdklib_check_cmuc_error(static_cast<int>(cmu)), blk + 6, "JobExec_ExecHAPTblAOC") != 0)
                return kFailed;
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblAOC] end (cmuno=%d mode=%d)", cmu, mode);
    return kDone;
}

int JobExec_InitializeAOC(uint32_t cmu, uint32_t id)
{
    // Brings up the optical modules of one CMU or, with 255, of the set. A single CMU must already
    // be on, so this job comes after the CMU power-on.
    const unsigned long blk = 0x2000400;
    trace(kInfo, blk, "[JobExec_InitializeAOC] start (cmuno=%d)", cmu);
    if (cmu > 7 && cmu != 255) {
        trace(kError, blk + 1, "[JobExec_InitializeAOC] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    suspendHapExecForDVT(kHoldAocInit);
    if (suspended(id, blk + 2, "[JobExec_InitializeAOC] job is suspended before status check"))
        return kSuspended;
    int result = kDone;
    if (cmu == 255) {
        FailText f{blk + 9, "[JobExec_InitializeAOC] AOC initialize is failed(cmuno=%d)", 1};
        // Uses flag kind 0x84, not the 0x83 of the CMU and router power-ons, so modules can be
        // held back separately from their CMU.
        result = eachCmu(aocOnDemand, 1, 656,
                         {kError, blk + 0xF3, "[JobExec_InitializeAOC] CMU#%d AOC Initialize is canceled because CMU#%d is not-present"},
                         0x84,
                         {kInfo, blk + 3, "[JobExec_InitializeAOC] CMU#%d AOC Initialize is canceled because p-on disable flag is on"},
                         &f);
    } else {
        int rc = chassis(0, 2);
        if (rc < 1) {
            trace(kError, blk + 5,
                  "[JobExec_InitializeAOC] AOC initialize is canceled because System isn't powered on(cmuno=%d ret=%d)", cmu, rc);
            return kRefused;
        }
        rc = checkDiscreteSensorStatus(cmuInst(cmu), 1, 2);
        if (rc != 1) {
            trace(kError, blk + 6, "[JobExec_InitializeAOC] CMU#%d AOC initialize is canceled because CMU isn't powered on(ret=%d)",
                  cmu, rc);
            return kRefused;
        }
        if (suspended(id, blk + 7, "[JobExec_InitializeAOC] job is suspended before JobExec_ExecHAPTblAOC()"))
            return kSuspended;
        rc = JobExec_ExecHAPTblAOC(cmu, 1);
        if (rc != 0) {
            trace(kError, blk + 8, "[JobExec_InitializeAOC] CMU#%d AOC initialize is failed by haptable error(ret=%d)", cmu, rc);
            return kFailed;
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_InitializeAOC] end (cmuno=%d)", cmu);
    return result;
}

int JobExec_StopAOC(uint32_t cmu, uint32_t force)
{
    // Stops the modules of one CMU or of the set. The force word must be valid and is traced, but
    // it waives none of the tests here, unlike in the CMU power-off.
    const unsigned long blk = 0x2000900;
    trace(kInfo, blk, "[JobExec_StopAOC] start (cmuno=%d forcemode=0x%08x)", cmu, force);
    if (cmu > 7 && cmu != 255) {
        trace(kError, blk + 1, "[JobExec_StopAOC] parameter error (cmuno=%d)", cmu);
        return kRefused;
    }
    if (!validForce(force)) {
        trace(kError, blk + 2, "[JobExec_StopAOC] parameter error (forcemode=0x%08x)", force);
        return kRefused;
    }
    suspendHapExecForDVT(kHoldAocStop);
    int rc = chassis(0, 2);
    if (rc < 1) {
        trace(kError, blk + 0xF4, "[JobExec_StopAOC] CMU#%d AOC Stop is canceled because System isn't powered on(ret=%d)", cmu,
              rc);
        return kRefused;
    }
    if (cmu == 255) {
        // No failure context is passed and the return value is dropped, so the 255 case answers
        // kDone once the workers have been joined.
        eachCmu(aocOnDemand, 0, 1219,
                {kError, blk + 0xF3, "[JobExec_StopAOC] CMU#%d AOC Stop is canceled because CMU#%d is not-present"}, 0,
                {kError, blk + 0xF5, "[JobExec_StopAOC] CMU#%d AOC Stop is canceled because CMU#%d isn't powered on"}, nullptr);
    } else {
        rc = chassis(0, 2);
        if (rc < 1) {
            trace(kError, blk + 3, "[JobExec_StopAOC] CMU#%d AOC Stop is canceled because System isn't powered on(ret=%d)", cmu,
                  rc);
            return kRefused;
        }
        // A CMU that is not on refuses the stop, so its modules' stored status stays untouched.
        rc = checkDiscreteSensorStatus(cmuInst(cmu), 1, 2);
        if (rc != 1) {
            trace(kError, blk + 0xF6, "[JobExec_StopAOC] CMU#%d AOC Stop is canceled because CMU#%d isn't powerd on(ret=%d)", cmu,
                  cmu, rc);
            return kRefused;
        }
        rc = JobExec_ExecHAPTblAOC(cmu, 0);
        if (rc != 0) {
            trace(kError, blk + 4, "[JobExec_StopAOC] CMU#%d AOC Stop s failed by haptable error(ret=%d)", cmu, rc);
            return kFailed;
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_StopAOC] end (cmuno=%d forcemode=0x%08x)", cmu, force);
    return kDone;
}

} // extern "C"
