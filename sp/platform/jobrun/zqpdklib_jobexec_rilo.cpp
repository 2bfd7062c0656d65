// The interconnect link jobs: link-up and link-down of the routers' ports
// (one router, or all with a worker per router), the link-up of one remote
// port, and the interconnect task that takes the link check, link-up,
// link-down and partition requests from its queue and runs each on a
// detached thread of its own.

#include "platform/jobrun/JobRun.h"
#include "platform/jobrun/JobRunInternal.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_rilo.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "platform/Clock.h"
#include "platform/supervise/zqpdklib_fan_rotation.h"
#include "prochelp/ProcHelpInternal.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogMaskOperator.h"
#include "ras/hwerrlog/HLogQuiet.h"
#include "rilolink/RiloLink.h"

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace jobrun;

namespace {

// Instance used for the chassis sensors. Nodes and routers take instances 1 to 16 (their number +
// 1), so 17 does not collide with them.
constexpr int kChassis = 17;
const char* const kQueue = "/var/RiloCheckTaskQ";

std::string routerCmuc(uint32_t r)
{
    return unitPath("ROUTER", r) + "," + unitPath("CMUC", r / 2);
}

// A failed table or HAP of a link-up step: 0 go on, -2 when the router has
// a registered error.
int continueUnlessRouterError(uint32_t r, const char* name, unsigned long event)
{
    if (zqpdklib_check_rtnd_error(static_cast<int>(r)) != 0)
        return kFailed;
    char text[160];
    std::snprintf(text, sizeof text, "[%s] continue to power on", name);
    trace(kInfo, event, text);
    return kDone;
}

// Router sensor 2 shows "powered on".
int routerOn(uint32_t r)
{
    // Returns the raw check result, not a bool: callers refuse on anything below 1 and put the
    // number in their record. Used as a plain condition, a negative return would count as on.
    return checkDiscreteSensorStatus(static_cast<int>(r) + 1, 2, 2);
}

void* linkOnDemand(void* arg)
{
    return workerBody(arg, JobExec_ExecHAPTblRNRLink, 0x2005900,
                      "[JobExec_ExecHAPTblRNRLinkOnDemand] start (routerno=%d mode=%d)",
                      "[JobExec_ExecHAPTblRNRLinkOnDemand] end (routerno=%d mode=%d ret=%d)");
}

void linkupFailed(uint32_t r, int, void*)
{
    trace(kError, 0x2000506, "[JobExec_LinkupRNRInNode] Router#%d Linkup is failed", r);
}

// A chassis-power test shared by the requests; false after the record.
bool bobOn(unsigned long event, const char* text, uint32_t router)
{
    // text serves as the format for the router and the return code, in that order, so a new
    // caller's text needs two integer places.
    const int rc = checkDiscreteSensorStatus(kChassis, 0, 2);
    if (rc < 1) {
        trace(kError, event, text, router, rc);
        return false;
    }
    return true;
}

// The request entries' start and parameter tests; `all` allows router 255.
bool requestStart(const char* name, unsigned long blk, uint32_t router, const void* req, bool all)
{
    char text[160];
    std::snprintf(text, sizeof text, "[%s] start (routerno=%%d)", name);
    trace(kInfo, blk, text, router);
    // Router 255 stands for all sixteen and passes just for callers that set `all`, which must
    // then loop over the routers. The request pointer is tested below, so after a true return the
    // handlers read it without a further test.
    if (router > 15 && !(all && router == 255)) {
        std::snprintf(text, sizeof text, "[%s] parameter error (routerno=%%d)", name);
        trace(kError, blk + 1, text, router);
        return false;
    }
    if (req == nullptr) {
        std::snprintf(text, sizeof text, "[%s] parameter error (req=NULL)", name);
        trace(kError, blk + 2, text);
        return false;
    }
    return true;
}

// A link-down request's coordinate test: the request byte compared as an
// unsigned value with the port's signed coordinate.
bool coordinate(uint8_t want, int8_t have)
{
    // 0xFF matches any coordinate. Otherwise both sides are widened to int: a want of 3 matches a
    // have of 3, while a have of -1 stays -1 and cannot equal a want of 0 to 254. A port with a
    // negative coordinate is thus picked by the wildcard alone.
    return want == 0xFF || static_cast<int>(want) == static_cast<int>(have);
}

} // namespace

namespace jobrun {

// Waits without a time limit for one job message. False means that the packet holds no job and the
// caller should simply call again. The packet is cleared before each receive, so no older job is
// left in it. The flag belongs to the caller and is not reset here, so the failure record stays at
// one for as long as the caller keeps the flag.
bool receiveRiloJob(void* packet, bool& failureTraced)
{
    auto* pkt = static_cast<MsgPkt_T*>(packet);
    std::memset(pkt, 0, sizeof *pkt);
    const int got = GetMsg(pkt, kQueue, WAIT_INFINITE, 0);
    if (got == 0)
        return true;
    // A queue that fails fails at once on every call: a pause instead of a
    // spin, and one record instead of one per try.
    if (!failureTraced) {
        trace(kError, 0x2010003, "[RiloTask] message receive failed (ret=%d)", got);
        failureTraced = true;
    }
    sp::platform::clock::sleepMs(1000);
    return false;
}

} // namespace jobrun

extern "C" {

void* JobExec_ExecHAPTblRNRLinkOnDemand(void* arg)
{
    return linkOnDemand(arg);
}

// Link-up switches on the signal drivers and the SOC, brings up the waiting ports and marks the
// router on; link-down ends with the SOC and the drivers. They treat errors differently: a failed
// link-up step can end the job, whereas link-down traces failures and carries on once its first
// mask call has succeeded. kDone from a link-down therefore does not prove that each table worked.
int JobExec_ExecHAPTblRNRLink(uint32_t router, uint32_t mode)
{
    const unsigned long blk = 0x2003700;
    const char* name = "JobExec_ExecHAPTblRNRLink";
    trace(kInfo, blk, "[JobExec_ExecHAPTblRNRLink] start (routerno=%d mode=%d)", router, mode);
    if (router > 15) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblRNRLink] parameter error (routerno=%d)", router);
        return kRefused;
    }
    if (mode > 1) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblRNRLink] parameter error (mode=%d)", mode);
        return kRefused;
    }
    const int i = static_cast<int>(router) + 1;
    const std::string node = unitPath("NODE", router), rnr = unitPath("ROUTER", router), both = routerCmuc(router);
    uint16_t rec = 0;
    int rc = 0;
    if (mode == 1) {
        rc = execHAPTableWithLinkLog(node.c_str(), "NODE_SIGDRV_ON");
        if (rc != 0) {
            trace(kError, blk + 3, "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP Table for SIGDRV(nodeno=%d mode=%d ret=%d)",
                  router, mode, rc);
            if (continueUnlessRouterError(router, name, blk + 0xFB) != 0)
                return kFailed;
        }
        rc = execHAPTableWithLinkLog(rnr.c_str(), "ROUTER_SOC_ON");
        if (rc != 0) {
            trace(kError, blk + 4, "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP Table for SOC(routerno=%d mode=%d ret=%d)",
                  router, mode, rc);
            if (continueUnlessRouterError(router, name, blk + 0xFC) != 0)
                return kFailed;
        }
        // Preset to 0x3FF, one bit for each of the ten logical ports. If the call fails the job
        // returns kRefused, although the SIGDRV and SOC tables have already been run by then.
        uint32_t wait = 0x3FF;
        rc = zqpdklib_checkWaitEnableLogicalPort(static_cast<int>(router), &wait);
        if (rc != 0) {
            trace(kError, blk + 5, "[JobExec_ExecHAPTblRNRLink] Failed to zqpdklib_checkWaitEnablePort(routerno=%d ret=%d)",
                  router, rc);
            return kRefused;
        }
        uint32_t physical = 0;
        for (int l = 0; l < 10; ++l) {
            if ((wait & (1u << l)) == 0)
                continue;
            // wait counts logical ports, the HAP physical ones. If logical 0 maps to 4 and logical
            // 2 to 1, a wait of 0x5 becomes a physical mask of 0x12. The range test is needed
            // because a shift by a negative count, or by 32 or more, is undefined; such a port
            // adds no bit, though its error status is still cleared.
            const int p = zqlib_getLogic2PhysicPortNo(i, l);
            if (p >= 0 && p < 32)
                physical |= 1u << p;
            rc = zqpdklib_clearRiloPortErrorStatus(static_cast<int>(router), l);
            if (rc != 0)
                trace(kError, blk + 0xFA,
                      "[JobExec_ExecHAPTblRNRLink] Failed to zqpdklib_clearRiloPortErrorStatus(routerno=%d lport=%d ret=%d)",
                      router, l, rc);
        }
        // The first word is the port mask. The second differs by direction, 0x700FF for
        // CPUICC_T_RNR_LINK_UP and 0xF0007 for CPUICC_T_RNR_LINK_DOWN, so a call copied from one
        // to the other needs both the name and this word changed.
        uint32_t input[2] = {physical, 0x700FF};
        uint32_t data[1] = {0};
        suspendHapExecForDVT(kHoldLinkUp);
        trace(kInfo, blk + 0xF7, "[JobExec_ExecHAPTblRNRLink] Target Physical Port 0x%08x (routerno=%d mode=%d)", physical,
              router, mode);
        rc = execHAPWithLinkLog(both.c_str(), "CPUICC_T_RNR_LINK_UP", "", input, data);
        if (rc != 0) {
            trace(kError, blk + 7, "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP for Router#%d Link(mode=%d ret=%d)", router,
                  mode, rc);
            if (continueUnlessRouterError(router, name, blk + 0xFD) != 0)
                return kFailed;
        }
        // Unlike the steps above, an error here ends the link-up without asking whether the router
        // has a registered error. The sensor write that marks the router on comes further down and
        // is not reached.
        rc = zqpdklib_checkBeaconErrorPort(static_cast<int>(router));
        if (rc != 0) {
            trace(kError, blk + 0xF9, "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP for Router#%d Beacon Error Check(ret=%d)",
                  router, rc);
            return kFailed;
        }
        // This step and the mask call after it hand back the library's own code instead of
        // kFailed, so callers must test for non-zero rather than for one value.
        rc = zqpdklib_clearQuietCounter(static_cast<int>(router), 0);
        if (rc != 0) {
            trace(kError, blk + 0x0D, "[JobExec_ExecHAPTblRNRLink] Failed to QuietCounterReset(routerno=%d ret=%d)", router, rc);
            return rc;
        }
        rc = zqpdklib_setNodeASMask(router, 0);
        if (rc != 0) {
            trace(kError, blk + 0x0E, "[JobExec_ExecHAPTblRNRLink] Failed to zqpdklib_setNodeASMask(routerno=%d ret=%d)", router,
                  rc);
            return rc;
        }
        // Offset 1 of sensor 2 is what routerOn and JobExec_PowerOnNode look for with mask 2. It
        // is written as the last step, so this job does not report the router as on before its
        // links, counters and mask are done.
        rc = zqpdklib_exSetSensorWS(2, 1, 0, 0, i, &rec);
        if (rc != 0)
            trace(kError, blk + 9, "[JobExec_ExecHAPTblRNRLink] Failed to zqpdklib_exSetSensorWS(snsno=%d offset=0x%02x ret=%d)",
                  2, 1, rc);
    } else {
        // The one link-down step whose failure ends the job; no table has been run at that point.
        rc = zqpdklib_setNodeASMask(router, 1);
        if (rc != 0) {
            trace(kError, blk + 0x0F, "[JobExec_ExecHAPTblRNRLink] Failed to zqpdklib_setNodeASMask(routerno=%d ret=%d)", router,
                  rc);
            return rc;
        }
        uint32_t input[2] = {0x3FF, 0xF0007};
        uint32_t data[1] = {0};
        // Offset 0 is written before the tables run, so requests that test routerOn are turned
        // down from here on and not just when the links are already gone.
        rc = zqpdklib_exSetSensorWS(2, 0, 0, 0, i, &rec);
        if (rc != 0)
            trace(kError, blk + 6, "[JobExec_ExecHAPTblRNRLink] Failed to zqpdklib_exSetSensorWS(snsno=%d offset=0x%02x ret=%d)",
                  2, 0, rc);
        rc = execHAPTableWithLinkLog(both.c_str(), "ROUTERCMUC_SOC_POFF");
        if (rc != 0)
            trace(kError, blk + 0x10,
                  "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP Table for ROUTER#%d CMUC SOC(mode=%d ret=%d)", router, mode,
                  rc);
        suspendHapExecForDVT(kHoldLinkDown);
        trace(kInfo, blk + 0xF7, "[JobExec_ExecHAPTblRNRLink] Target Physical Port 0x%08x (routerno=%d mode=%d)", 0x3FF,
              router, mode);
        // All ten ports are named, with no filter for waiting ports as in the link-up. This HAP
        // runs on the router alone, while the link-up HAP runs on the router joined with its CMU
        // controller.
        rc = execHAPWithLinkLog(rnr.c_str(), "CPUICC_T_RNR_LINK_DOWN", "", input, data);
        if (rc != 0)
            trace(kError, blk + 7, "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP for Router#%d Link(mode=%d ret=%d)", router,
                  mode, rc);
        rc = execHAPTableWithLinkLog(rnr.c_str(), "ROUTER_SOC_OFF");
        if (rc != 0)
            trace(kError, blk + 0x0A, "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP Table for SOC(routerno=%d mode=%d ret=%d)",
                  router, mode, rc);
        for (uint8_t s = 76; s <= 85; ++s)
            zqpdklib_exSetSensorWoS(s, 0, i);
        rc = execHAPTableWithLinkLog(node.c_str(), "NODE_SIGDRV_OFF");
        if (rc != 0)
            trace(kError, blk + 0x0B,
                  "[JobExec_ExecHAPTblRNRLink] Failed to exec HAP Table for SIGDRV(nodeno=%d mode=%d ret=%d)", router, mode, rc);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblRNRLink] end (routerno=%d mode=%d)", router, mode);
    return kDone;
}

// Router 255 starts a worker for each router that passes the tests and returns their joined
// result; the chassis, flags and fan tests belong to the single-router branch. There a flags word
// with 0x8 set skips both the link-up and the fan test and still returns kDone.
int JobExec_LinkupRNRInNode(uint32_t router, uint32_t id, uint32_t flags)
{
    const unsigned long blk = 0x2000500;
    trace(kInfo, blk, "[JobExec_LinkupRNRInNode] start (routerno=%d)", router);
    if (router > 15 && router != 255) {
        trace(kError, blk + 1, "[JobExec_LinkupRNRInNode] parameter error (routerno=%d)", router);
        return kRefused;
    }
    suspendHapExecForDVT(kHoldLinkUp);
    if (suspended(id, blk + 2, "[JobExec_LinkupRNRInNode] job is suspended before status check"))
        return kSuspended;
    int result = kDone;
    if (router == 255) {
        Workers w;
        for (uint32_t r = 0; r < 16; ++r) {
            // Offset 0 of sensor 14 is the state the record calls not-present. A return of 1 or
            // more skips the router; 0 or below lets it go on to the next test.
            if (checkDiscreteSensorStatus(static_cast<int>(r) + 1, 14, 1) >= 1) {
                trace(kError, blk + 0xF3, "[JobExec_LinkupRNRInNode] Router#%d Linkup is canceled because Node#%d CPU is not-present",
                      r, r);
                continue;
            }
            if (checkPowerOnDisableFlag(0x86, r) != 0) {
                trace(kInfo, blk + 3, "[JobExec_LinkupRNRInNode] Router#%d Linkup is canceled because p-on disable flag is on", r);
                continue;
            }
            w.start(linkOnDemand, r, 1, 774);
        }
        result = w.join(linkupFailed);
    } else {
        int rc = checkDiscreteSensorStatus(kChassis, 0, 2);
        if (rc < 1) {
            trace(kError, blk + 4,
                  "[JobExec_LinkupRNRInNode] Router#%d Linkup is canceled because System isn't powered on(cmuno=%d ret=%d)",
                  router, router / 2, rc);
            return kRefused;
        }
        if ((flags & 8u) == 0) {
            rc = JobExec_ExecHAPTblRNRLink(router, 1);
            if (rc != 0) {
                trace(kError, blk + 5,
                      "[JobExec_LinkupRNRInNode] Router#%d Linkup is failed by haptable error(routerno=%d ret=%d)", router,
                      router, rc);
                return kFailed;
            }
            rc = zqpdklib_check_fan_rotation();
            // The fans are tested after the link-up, and a failure here does not take the links
            // down again. -1 and -2 fail the job and register an error, 1 is recorded as a skipped
            // check and sends the code to the stored results, and other values pass.
            if (rc == -1 || rc == -2) {
                trace(kError, blk + 0xF5,
                      "[JobExec_LinkupRNRInNode] Router#%d Linkup force failed by fanspeed 2nd check error(ret=%d)", router, rc);
                registErrorLog(JOBRUN_ERR_FANSPEED, kChassis, nullptr);
                return kFailed;
            }
            if (rc == 1) {
                trace(kInfo, blk + 0xE0, "[JobExec_LinkupRNRInNode] fanspeed 2nd check skip(routerno=%d ret=%d)", router, rc);
                current_system_info_t sys;
                std::memset(&sys, 0, sizeof sys);
                zqlib_DBGetProperty("/SYSTEM#0", 263, sizeof sys, &sys);
                // Counts the fans whose stored result is not zero. One is tolerated: results 0, 1,
                // 0 give ng 1 and pass, while 1, 0, 1 give 2 and fail the job.
                int ng = 0;
                for (uint8_t b : sys.fan_check_result)
                    ng += b != 0;
                if (ng > 1) {
                    trace(kError, blk + 0xE1,
                          "[JobExec_LinkupRNRInNode] Router#%d Linkup force failed by fanspeed 2nd check error(ngfan=%d)",
                          router, ng);
                    return kFailed;
                }
            }
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_LinkupRNRInNode] end (routerno=%d)", router);
    return result;
}

// Past the tests this returns kDone whatever the tables did: in the single-router branch a failed
// link-down is traced, and for router 255 the join result is not passed on.
// JobExec_LinkupRNRInNode, in contrast, reports such failures.
int JobExec_LinkdownRNRInNode(uint32_t router, uint32_t force)
{
    const unsigned long blk = 0x2000800;
    trace(kInfo, blk, "[JobExec_LinkdownRNRInNode] start (routerno=%d  forcemode=0x%08x)", router, force);
    if (router > 15 && router != 255) {
        trace(kError, blk + 1, "[JobExec_LinkdownRNRInNode] parameter error (routerno=%d)", router);
        return kRefused;
    }
    if (!validForce(force)) {
        trace(kError, blk + 2, "[JobExec_LinkdownRNRInNode] parameter error (forcemode=0x%08x)", force);
        return kRefused;
    }
    // Holds for both branches and for forced requests too. kForced lifts the CMU test further
    // down, not this one.
    int rc = checkDiscreteSensorStatus(kChassis, 0, 2);
    if (rc < 1) {
        trace(kError, blk + 0xF4,
              "[JobExec_LinkdownRNRInNode] Router#%d Linkdown is canceled because System isn't powered on(ret=%d)", router, rc);
        return kRefused;
    }
    if (router == 255) {
        Workers w;
        for (uint32_t r = 0; r < 16; ++r) {
            if (checkDiscreteSensorStatus(static_cast<int>(r) + 1, 14, 1) > 0) {
                trace(kError, blk + 0xF3,
                      "[JobExec_LinkdownRNRInNode] Router#%d Linkdown is canceled because Node#%d CPU is not-present", r, r);
                continue;
            }
            // r | 1 is the sensor instance of the router's CMU: routers 0 and 1 give 1, routers 6
            // and 7 give 7. Mask 1 tests the off state here. The single-router branch tests the on
            // state with mask 2 and insists on a return of exactly 1.
            if (checkDiscreteSensorStatus(static_cast<int>(r | 1u), 1, 1) > 0) {
                trace(kError, blk + 0xF5, "[JobExec_LinkdownRNRInNode] Router#%d Linkdown is canceled because CMU#%d isn't powered on",
                      r, r / 2);
                continue;
            }
            w.start(linkOnDemand, r, 0, 1111);
        }
        w.join();
    } else {
        if ((force & kForced) == 0) {
            rc = checkDiscreteSensorStatus(kChassis, 0, 2);
            if (rc < 1) {
                trace(kError, blk + 4,
                      "[JobExec_LinkdownRNRInNode] Router#%d Linkdown is canceled because System isn't powered on(ret=%d)", router,
                      rc);
                return kRefused;
            }
            rc = checkDiscreteSensorStatus(static_cast<int>(router | 1u), 1, 2);
            if (rc != 1) {
                trace(kError, blk + 0xF6,
                      "[JobExec_LinkdownRNRInNode] Router#%d Linkdown is canceled because CMU#%d isn't powerd on(ret=%d)", router,
                      router / 2, rc);
                return kRefused;
            }
        }
        rc = JobExec_ExecHAPTblRNRLink(router, 0);
        if (rc != 0)
            trace(kError, blk + 6, "[JobExec_LinkdownRNRInNode] Router#%d Linkdown is failed by haptable error(ret=%d)", router,
                  rc);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_LinkdownRNRInNode] end (routerno=%d forcemode=0x%08x)", router, force);
    return kDone;
}

// Brings up one port, given by its physical number, 0 to 9. The work is done for mode 1; mode 0
// passes the tests, writes the start and end records and returns kDone.
int JobExec_ExecHAPTblRemoteRNRLink(uint32_t router, uint32_t mode, uint32_t port)
{
    const unsigned long blk = 0x2005C00;
    trace(kInfo, blk, "[JobExec_ExecHAPTblRemoteRNRLink] start (routerno=%d mode=%d portno=%d)", router, mode, port);
    if (router > 15) {
        trace(kError, blk + 1, "[JobExec_ExecHAPTblRemoteRNRLink] parameter error (routerno=%d)", router);
        return kRefused;
    }
    if (mode > 1) {
        trace(kError, blk + 2, "[JobExec_ExecHAPTblRemoteRNRLink] parameter error (mode=%d)", mode);
        return kRefused;
    }
    if (port > 9) {
        trace(kError, blk + 0x0A, "[JobExec_ExecHAPTblRemoteRNRLink] parameter error (portno=%d)", port);
        return kRefused;
    }
    if (mode == 1) {
        const int i = static_cast<int>(router) + 1;
        // The CMU's instance again, the same value as router | 1: 7 for routers 6 and 7. A match
        // on offset 0 of sensor 3 is recorded as a missing CMU.
        int rc = checkDiscreteSensorStatus(static_cast<int>(router & ~1u) + 1, 3, 1);
        if (rc > 0) {
            trace(kError, blk + 3, "[JobExec_ExecHAPTblRemoteRNRLink] Router#%d Linkup is canceled because CMU#%d is not-present",
                  router, router / 2);
            return kRefused;
        }
        if (checkDiscreteSensorStatus(i, 14, 1) > 0) {
            trace(kError, blk + 4,
                  "[JobExec_ExecHAPTblRemoteRNRLink] Router#%d Linkup is canceled because Node#%d CPU is not-present", router,
                  router);
            return kRefused;
        }
        rc = routerOn(router);
        if (rc < 1) {
            trace(kError, blk + 5,
                  "[JobExec_ExecHAPTblRemoteRNRLink] Router#%d Linkup is canceled because Router#%d RNR isn't powerd on(ret=%d)",
                  router, router, rc);
            return kRefused;
        }
        // Error status is kept by logical port, but the HAP mask is built from physical ones. The
        // number is therefore translated for the clearing and used as it stands for the mask: port
        // 3 gives 0x8.
        const int l = zqlib_getPhysic2LosicPortNo(i, static_cast<int>(port));
        rc = zqpdklib_clearRiloPortErrorStatus(static_cast<int>(router), l);
        if (rc != 0)
            trace(kError, blk + 0x0B,
                  "[JobExec_ExecHAPTblRemoteRNRLink] Failed to zqpdklib_clearRiloPortErrorStatus(rrouterno=%d lport=%d ret=%d)",
                  router, l, rc);
        uint32_t input[2] = {1u << port, 0x700FF};
        uint32_t data[1] = {0};
        trace(kInfo, blk + 0x0C, "[JobExec_ExecHAPTblRemoteRNRLink] Target Physical Remote Port 0x%08x (routerno=%d mode=%d)",
              input[0], router, mode);
        rc = execHAPWithLinkLog(routerCmuc(router).c_str(), "CPUICC_T_RNR_LINK_UP", "", input, data);
        if (rc != 0) {
            trace(kError, blk + 0x0D,
                  "[JobExec_ExecHAPTblRemoteRNRLink] Failed to exec HAP for Remote Router#%d Link(mode=%d ret=%d)", router, mode,
                  rc);
            if (continueUnlessRouterError(router, "JobExec_ExecHAPTblRemoteRNRLink", blk + 0x0E) != 0)
                return kFailed;
        }
    }
    trace(kInfo, blk + 0xFF, "[JobExec_ExecHAPTblRemoteRNRLink] end (routerno=%d mode=%d)", router, mode);
    return kDone;
}

// ---- the interconnect task ----


void* RiloTask(void* arg)
{
    trace(kInfo, 0x2010000, "[RiloTask] start");
    prctl(PR_SET_NAME, "RiloTask", 0, 0, 0);
    if (void* hook = g_PDKHandle[PDK_ONTASKSTARTUP]) {
        const int w = arg ? static_cast<int>(*static_cast<const uint32_t*>(arg)) : 0;
        reinterpret_cast<int (*)(int, int)>(hook)(101, w);
    }
    // 61 KiB: on the heap, not the task's stack.
    std::unique_ptr<MsgPkt_T> pkt(new MsgPkt_T);
    bool failureTraced = false;
    // A job taken from the queue leaves this loop body in one of two ways: handed to a thread,
    // which then ends it, or ended here with Job_EndNotice and code 2. A new exit must do the
    // same, or the job stays open.
    for (;;) {
        if (!receiveRiloJob(pkt.get(), failureTraced))
            continue;
        job_record_t rec;
        std::memcpy(&rec, pkt->Data, sizeof rec);
        uint8_t unit = 0;
        // The 64-bit target is passed as its low and high halves: 0x0000000100000002 goes in as 2
        // and 1. The unit found is not used further here; the call serves to refuse a bad target
        // before a thread is made, and RiloTaskOnDemand works the unit out again.
        const int rc = getUnitNoFromTarget(static_cast<uint32_t>(rec.target), static_cast<uint32_t>(rec.target >> 32),
                                           rec.code, rec.flags, &unit);
        if (rc != 0) {
            trace(kInfo, 0x2010001, "[RiloTask] job target is invalid (ret=%d)", rc);
            Job_EndNotice(rec.id, 2);
            continue;
        }
        // These are the four codes of the switch in RiloTaskOnDemand; a new request type has to be
        // added in both places.
        if (rec.code != 0x8100 && rec.code != 0x8200 && rec.code != 0x8300 && rec.code != 0x8400) {
            trace(kError, 0x2010002, "[RiloTask] job control is invalid (control=0x%08x)", rec.code);
            Job_EndNotice(rec.id, 2);
            continue;
        }
        // The thread can outlive this pass of the loop, so it gets a heap copy rather than the
        // address of rec. Once pthread_create has succeeded the thread owns the copy, and the task
        // must neither read nor free it.
        void* copy = std::malloc(sizeof rec);
        if (copy == nullptr) {
            Job_EndNotice(rec.id, 2);
            continue;
        }
        std::memcpy(copy, &rec, sizeof rec);
        pthread_attr_t attr;
        // Detached because the task joins no thread. It goes straight back to the queue, so
        // several requests can be running at the same time, also for the same router.
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        const int created = pthread_create(&t, &attr, RiloTaskOnDemand, copy);
        pthread_attr_destroy(&attr);
        if (created != 0) {
            // Nobody else will end the job: the copy is freed and the job
            // refused, so that its units are not held for ever.
            IDBG_LINUXAPP_DbgOut(0x82, "Error creating thread\n", "zqpdklib_jobexec_rilo", 48);
            std::free(copy);
            Job_EndNotice(rec.id, 2);
        }
    }
    return nullptr;
}

// Takes over the heap copy, moves it to its own stack and frees it at once, so the later returns
// have nothing to release. Each of those returns is preceded by a Job_EndNotice, because RiloTask
// no longer reports on a job it has handed over.
void* RiloTaskOnDemand(void* record)
{
    job_record_t rec;
    std::memcpy(&rec, record, sizeof rec);
    std::free(record);
    trace(kInfo, 0x2010100, "[RiloTaskOnDemand] start");
    uint8_t unit = 0;
    const int rc = getUnitNoFromTarget(static_cast<uint32_t>(rec.target), static_cast<uint32_t>(rec.target >> 32), rec.code,
                                       rec.flags, &unit);
    if (rc != 0) {
        trace(kInfo, 0x2010101, "[RiloTaskOnDemand] job target is invalid (ret=%d)", rc);
        Job_EndNotice(rec.id, 2);
        return nullptr;
    }
    int ret = 0;
    switch (rec.code) {
    case 0x8100:
        ret = JobExec_RiloLinkCheck(unit);
        break;
    case 0x8200:
        ret = JobExec_RiloLinkupRequest(unit, reinterpret_cast<const rilo_linkup_request_t*>(rec.param));
        break;
    case 0x8300:
        ret = JobExec_RiloLinkdownRequest(unit, reinterpret_cast<const rilo_linkdown_request_t*>(rec.param));
        break;
    case 0x8400:
        ret = JobExec_RiloPartitionSetRequest(unit, reinterpret_cast<const rilo_partition_request_t*>(rec.param));
        break;
    default:
        trace(kError, 0x2010102, "[RiloTaskOnDemand] job control is invalid (control=0x%08x)", rec.code);
        Job_EndNotice(rec.id, 2);
        return nullptr;
    }
    // The result is folded into two values: 0 is reported as 0 and anything else as 2, the code
    // that refused jobs get as well.
    Job_EndNotice(rec.id, ret == 0 ? 0 : 2);
    trace(kInfo, 0x20101FF, "[RiloTaskOnDemand] end");
    return nullptr;
}

int JobExec_RiloLinkCheck(uint32_t router)
{
    const unsigned long blk = 0x2010200;
    trace(kInfo, blk, "[JobExec_RiloLinkCheck] start (routerno=%d)", router);
    if (router > 15 && router != 255) {
        trace(kError, blk + 1, "[JobExec_RiloLinkCheck] parameter error (routerno=%d)", router);
        return kRefused;
    }
    if (!bobOn(blk + 2, "[JobExec_RiloLinkCheck] Rilo Link Check(Router#%d) is canceled because BoB isn't powered on(ret=%d)",
               router))
        return kRefused;
    // Router 5 gives one working pass, k = 5, and 255 gives sixteen. A router that is off, or
    // whose update fails, is traced and passed over, so the check returns kDone even then.
    for (uint32_t k = 0; k < 16; ++k) {
        if (router != 255 && k != router)
            continue;
        const int on = routerOn(k);
        if (on < 1) {
            trace(kError, blk + 3,
                  "[JobExec_RiloLinkCheck] Rilo Link Check(Router#%d) is canceled because Rilo Router isn't powered on(ret=%d)", k,
                  on);
            continue;
        }
        const int rc = updateRiloPortStatus(static_cast<int>(k));
        if (rc < 0)
            trace(kError, blk + 4, "[JobExec_RiloLinkCheck] Failed to updateRiloPortStatus(routerno=%d ret=%d)", k, rc);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_RiloLinkCheck] end (routerno=%d)", router);
    return kDone;
}

// Brings up the physical ports set in req->ports, then clears the errors of those ports and
// updates the port status. The refusals all come before the HAP. From the HAP on, failures are
// traced and the request still ends as kDone.
int JobExec_RiloLinkupRequest(uint32_t router, const rilo_linkup_request_t* req)
{
    const unsigned long blk = 0x2010300;
    // One router only: "all routers" has no router instance to test.
    if (!requestStart("JobExec_RiloLinkupRequest", blk, router, req, false))
        return kRefused;
    if (!bobOn(blk + 3, "[JobExec_RiloLinkupRequest] Rilo Linkup(Router#%d) is canceled because BoB isn't powered on(ret=%d)",
               router))
        return kRefused;
    uint32_t input[2] = {req->ports, 0x700FF};
    uint32_t data[1] = {0};
    int rc = routerOn(router);
    if (rc < 1) {
        trace(kError, blk + 4,
              "[JobExec_RiloLinkupRequest] Rilo Linkup(Router#%d) is canceled because Rilo Router isn't powered on(ret=%d)",
              router, rc);
        return kRefused;
    }
    if (req->ports == 0) {
        trace(kError, blk + 0x10, "[JobExec_RiloLinkupRequest] Rilo Linkup is canceled because there are no target ports(routerno=%d)",
              router);
        return kRefused;
    }
    // Looks at chassis sensor 4 and at one chosen by the router's pair: router 6 gives 5 + 3 = 8,
    // router 15 gives 5 + 7 = 12. If either shows offset 1 or 2 (mask 6), the second HAP word
    // drops from 0x700FF to 0xFF.
    if (checkDiscreteSensorStatus(kChassis, 4, 6) > 0 || checkDiscreteSensorStatus(kChassis, 5 + static_cast<int>(router / 2), 6) > 0)
        input[1] = 0xFF;
    trace(kInfo, blk + 0x0E, "[JobExec_RiloLinkupRequest] Rilo Linkup exec(router=%d para[0]=0x%08x para[1]=0x%08x)", router,
          input[0], input[1]);
    rc = zqlib_hce_exechap(routerCmuc(router).c_str(), "CPUICC_T_RNR_LINK_UP", "", input, data);
    if (rc != 0)
        trace(kError, blk + 6, "[JobExec_RiloLinkupRequest] Failed to exec HAP for RiloLinkup(ret=%d)", rc);
    sp::prochelp::current_router_info_t cur;
    std::memset(&cur, 0, sizeof cur);
    rc = zqlib_DBGetProperty(unitPath("ROUTER", router).c_str(), 263, sizeof cur, &cur);
    if (rc != 0) {
        trace(kError, blk + 0x0F, "[JobExec_RiloLinkupRequest] Failed to getCurrentInfo DB(ret=%d)", rc);
    } else {
        for (uint32_t p = 0; p < 10; ++p) {
            if ((req->ports & (1u << p)) == 0)
                continue;
            int l = -1;
            // Searches the logical-to-physical table backwards: if entry 2 holds 0, physical port
            // 0 gives l = 2. The first hit ends the loop, and l stays -1 when no entry matches.
            for (int k = 0; k < 10 && l < 0; ++k)
                if (cur.riloportno_logic2physic[k] == p)
                    l = k;
            // A port with no logical number has no sensors of its own: it
            // must not clear another port's errors.
            if (l >= 0) {
                rc = zqpdklib_clearRiloPortErrorStatus(static_cast<int>(router), l);
                if (rc != 0)
                    trace(kError, blk + 0x0D,
                          "[JobExec_RiloLinkupRequest] Failed to zqpdklib_clearRiloPortErrorStatus(routerno=%d lport=%d ret=%d)",
                          router, l, rc);
            }
            // Takes the physical number p, so unlike the error clearing it also runs for a port
            // without a logical number.
            rc = clearQuietCounterForRouter(router, p);
            if (rc != 0)
                trace(kError, blk + 8, "[JobExec_RiloLinkupRequest] Failed to clearQuietCounterForRouter(node=%d port=%d ret=%d)",
                      router, p, rc);
        }
    }
    // Tested again because the HAP and the clearing have run since the first test. If the router
    // is off by now the status update is skipped, and the request still ends as kDone.
    rc = routerOn(router);
    if (rc < 1) {
        trace(kError, blk + 0x0A,
              "[JobExec_RiloLinkupRequest] updateRiloPortStatus(Router#%d) is canceled because Rilo Router isn't powered on(ret=%d)",
              router, rc);
        return kDone;
    }
    rc = updateRiloPortStatus(static_cast<int>(router));
    if (rc != 0)
        trace(kError, blk + 0x0B, "[JobExec_RiloLinkupRequest] Failed to updateRiloPortStatus(ret=%d)", rc);
    trace(kInfo, blk + 0xFF, "[JobExec_RiloLinkupRequest] end (routerno=%d)", router);
    return kDone;
}

// Picks the ports by comparing the request's coordinates with those stored for each router,
// whereas the link-up and partition requests name their ports by mask. Router 255 covers all
// sixteen. Failures of single routers are traced and passed over, so past the opening tests the
// result is kDone.
int JobExec_RiloLinkdownRequest(uint32_t router, const rilo_linkdown_request_t* req)
{
    const unsigned long blk = 0x2010500;
    if (!requestStart("JobExec_RiloLinkdownRequest", blk, router, req, true))
        return kRefused;
    if (!bobOn(blk + 3, "[JobExec_RiloLinkdownRequest] Rilo Linkdown(Router#%d) is canceled because BoB isn't powered on(ret=%d)",
               router))
        return kRefused;
    // A zoffset of 0xFF gives one pass decided by Z alone, since an int8_t coordinate cannot equal
    // 255. Otherwise four passes also accept pi.Z equal to zoffset + z, so a zoffset of 4 takes
    // ports with Z 4, 5, 6 and 7 in turn.
    const int passes = req->zoffset == 0xFF ? 1 : 4;
    for (int z = 0; z < passes; ++z) {
        for (uint32_t k = 0; k < 16; ++k) {
            if (router != 255 && k != router)
                continue;
            uint32_t input[2] = {0, 0xF0007};
            uint32_t data[1] = {0};
            int rc = routerOn(k);
            if (rc < 1) {
                trace(kError, blk + 4,
                      "[JobExec_RiloLinkdownRequest] Rilo Linkdown(Router#%d) is canceled because Rilo Router isn't powered on(ret=%d)",
                      k, rc);
                continue;
            }
            current_router_hard_info_t hard;
            std::memset(&hard, 0, sizeof hard);
            rc = zqlib_DBGetProperty(unitPath("ROUTER", k).c_str(), 264, sizeof hard, &hard);
            if (rc != 0) {
                trace(kError, blk + 5, "[JobExec_RiloLinkdownRequest] Failed to get CurrentHardInfo DB(ret=%d)", rc);
                continue;
            }
            for (int p = 0; p < 10; ++p) {
                const rilo_port_info_t& pi = hard.rilodata.phyPort[p];
                // Either the requested Z or the Z of this pass is enough. With a requested Z of
                // 0xFF the first half holds in each pass, and the offset then has no influence on
                // which ports are picked.
                const bool zMatch = coordinate(req->Z, pi.Z) || static_cast<int>(pi.Z) == req->zoffset + z;
                // All six coordinates must match, and a port counted as offline is left out,
                // judged from the copy of the data read above. If ports 1 and 4 remain, input[0]
                // becomes 0x12.
                if (coordinate(req->X, pi.X) && coordinate(req->Y, pi.Y) && zMatch && coordinate(req->A, pi.A) &&
                    coordinate(req->B, pi.B) && coordinate(req->C, pi.C) &&
                    zqpdklib_isPhysicalPortOfflineIn(&hard, static_cast<int>(k), p) == 0)
                    input[0] |= 1u << p;
            }
            // With no port matched the HAP is not called, but the result record below is still
            // written, showing a mask of 0.
            if (input[0] != 0) {
                rc = zqlib_hce_exechap(unitPath("ROUTER", k).c_str(), "CPUICC_T_RNR_LINK_DOWN", "", input, data);
                if (rc != 0)
                    trace(kError, blk + 6, "[JobExec_RiloLinkdownRequest] Failed to exec HAP for RiloLinkdown(ret=%d)", rc);
            }
            trace(kInfo, blk + 7,
                  "[JobExec_RiloLinkdownRequest] Rilo Linkdown Result(zoffset=%d router=%d para[0]=0x%08x para[1]=0x%08x)", z, k,
                  input[0], input[1]);
        }
    }
    // The status update runs after all passes, once for each router concerned, instead of inside
    // the z loop. The routers are tested again because the link-down calls have run in the
    // meantime.
    for (uint32_t k = 0; k < 16; ++k) {
        if (router != 255 && k != router)
            continue;
        int rc = routerOn(k);
        if (rc < 1) {
            trace(kError, blk + 8,
                  "[JobExec_RiloLinkdownRequest] updateRiloPortStatus(Router#%d) is canceled because Rilo Router isn't powered on(ret=%d)",
                  k, rc);
            continue;
        }
        rc = updateRiloPortStatus(static_cast<int>(k));
        if (rc != 0)
            trace(kError, blk + 9, "[JobExec_RiloLinkdownRequest] Failed to updateRiloPortStatus(ret=%d)", rc);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_RiloLinkdownRequest] end (routerno=%d)", router);
    return kDone;
}

int JobExec_RiloPartitionSetRequest(uint32_t router, const rilo_partition_request_t* req)
{
    const unsigned long blk = 0x2010600;
    // One router only, as the link-up request.
    if (!requestStart("JobExec_RiloPartitionSetRequest", blk, router, req, false))
        return kRefused;
    trace(kInfo, blk + 3, "[JobExec_RiloPartitionSetRequest] request data(linkup:0x%08x linkdown:0x%08x) (routerno=%d)",
          req->linkup, req->linkdown, router);
    if (!bobOn(blk + 4,
               "[JobExec_RiloPartitionSetRequest] Set Rilo Partition Request(Router#%d) is canceled because BoB isn't powered on(ret=%d)",
               router))
        return kRefused;
    int rc = routerOn(router);
    if (rc < 1) {
        trace(kError, blk + 5,
              "[JobExec_RiloPartitionSetRequest] Set Rilo Partition Requset(Router#%d) is canceled because Rilo Router isn't powered on(ret=%d)",
              router, rc);
        return kRefused;
    }
    // A linkdown mask of 0 is a valid request: no HAP is called, the port status is not updated
    // and kDone is returned. With a mask set, the status update runs even if the HAP failed, and a
    // failure of either is traced without changing the result.
    if (req->linkdown != 0) {
        uint32_t input[2] = {req->linkdown, 0xF0007};
        uint32_t data[1] = {0};
        rc = zqlib_hce_exechap(unitPath("ROUTER", router).c_str(), "CPUICC_T_RNR_LINK_DOWN", "", input, data);
        if (rc != 0)
            trace(kError, blk + 6, "[JobExec_RiloPartitionSetRequest] Failed to exec HAP for RiloLinkdown(ret=%d)", rc);
        rc = updateRiloPortStatus(static_cast<int>(router));
        if (rc != 0)
            trace(kError, blk + 7, "[JobExec_RiloPartitionSetRequest] Failed to updateRiloPortStatus(ret=%d)", rc);
    }
    trace(kInfo, blk + 0xFF, "[JobExec_RiloPartitionSetRequest] end (routerno=%d)", router);
    return kDone;
}

int JobExec_RiloConfigInitialize(void)
{
    const unsigned long blk = 0x2010400;
    trace(kInfo, blk, "[JobExec_RiloConfigInitialize] start");
    const int rc = execRiloLinkInitialize(1, 0, 0, 0);
    if (rc != 0) {
        trace(kError, blk + 1, "[JobExec_RiloConfigInitialize] Failed to execRiloLinkInitialize(ret=%d)", rc);
        return kRefused;
    }
    trace(kInfo, blk + 0xFF, "[JobExec_RiloConfigInitialize] end");
    return kDone;
}

// Returns 0 in every case, so it has no failure to report to its caller. The port is a physical
// number, which is how JobExec_RiloLinkupRequest passes it.
int clearQuietCounterForRouter(uint32_t router, uint32_t port)
{
    zqpdklib_clearQuietCounter_linkup(router, port);
    return 0;
}

} // extern "C"
