// The frame the job handlers share: trace records, the suspension test,
// the debug hold, the discrete-sensor test, HAP and table execution with
// their linked power history, the job error table, the status-word
// functions, the power-on disable test and the decoding of a job's target.

#include "platform/jobrun/JobRun.h"
#include "platform/jobrun/JobRunInternal.h"

#include "hceif/HceIf.h"
#include "ipmistack/IpmiStack.h"
#include "ipmi/sensors/zqpdklib_misc.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "jobqueue/JobQueue.h"
#include "platform/Clock.h"
#include "platform/init/PlatInit.h"
#include "platform/powerlog/PowerLog.h"
#include "splogger/SplogTypes.h"
#include "sptrace/sptrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jobrun {

void trace(unsigned level, unsigned long id, const char* format, long a, long b, long c, long d)
{
    sp_trace2(level, 127, 144, id, format, static_cast<unsigned long>(a), static_cast<unsigned long>(b),
              static_cast<unsigned long>(c), static_cast<unsigned long>(d));
}

bool suspended(uint32_t job, unsigned long id, const char* text)
{
    uint32_t state = 0;
    if (Job_StatusGet(job, &state) == 0 && state == JOB_STATE_SUSPENDED) {
        trace(kInfo, id, text);
        return true;
    }
    return false;
}

bool readSetup(setup_system_info_t& setup)
{
    std::memset(&setup, 0, sizeof setup);
    if (zqlib_DBGetProperty("/SYSTEM#0", 258, sizeof setup, &setup) != 0) {
        std::memset(&setup, 0, sizeof setup);
        return false;
    }
    return true;
}

std::string unitPath(const char* kind, unsigned no)
{
    char path[256];
    std::snprintf(path, sizeof path, "/SYSTEM#0/%s#%u", kind, no);
    return path;
}

void postPowerOffNotice(uint32_t unitType, uint32_t number)
{
    static MsgPkt_T pkt; // 61 KiB: kept off the job thread's stack
    static pthread_mutex_t pktLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&pktLock);
    std::memset(&pkt, 0, sizeof pkt);
    PowerManagerReq_t req{};
    req.source = 1;
    req.option = 0;
    req.job_type = 2;
    req.job_unit = unitType;
    req.job_number = number;
    pkt.Size = sizeof req;
    std::memcpy(pkt.Data, &req, sizeof req);
    PostMsg(&pkt, "/var/PowerManagerTaskQ", 0);
    pthread_mutex_unlock(&pktLock);
}

int changeSystemInfo(const char* lockPath, void (*change)(current_system_info_t&, uint32_t), uint32_t arg, int& rc)
{
    rc = zqlib_DBwriteLock(lockPath);
    if (rc != 0)
        return 1;
    current_system_info_t sys;
    std::memset(&sys, 0, sizeof sys);
    rc = zqlib_DBGetProperty(lockPath, 263, sizeof sys, &sys);
    if (rc != 0) {
        zqlib_DBwriteUnlock(lockPath);
        return 2;
    }
    change(sys, arg);
    rc = zqlib_DBSetProperty(lockPath, 263, sizeof sys, &sys);
    zqlib_DBwriteUnlock(lockPath);
    return rc != 0 ? 3 : 0;
}

void Workers::start(void* (*body)(void*), uint32_t unit, uint32_t mode, int line)
{
    if (unit >= 16)
        return;
    auto* arg = static_cast<job_thread_arg_t*>(std::malloc(sizeof(job_thread_arg_t)));
    if (arg == nullptr)
        return;
    arg->unit = unit;
    arg->mode = mode;
    if (pthread_create(&handle_[unit], nullptr, body, arg) != 0) {
        // The unit is left out: its argument is not handed over.
        std::free(arg);
        IDBG_LINUXAPP_DbgOut(0x82, "Error creating thread \n", "zqpdklib_jobexec_bobctl", line);
        if (pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr) != 0)
            IDBG_LINUXAPP_DbgOut(0x82, "Error setting thread cancel state \n", "zqpdklib_jobexec_bobctl", line);
        return;
    }
    started_[unit] = true;
}

int Workers::join(void (*failed)(uint32_t, int, void*), void* ctx)
{
    int result = 0;
    for (uint32_t u = 0; u < 16; ++u) {
        if (!started_[u])
            continue;
        void* ret = nullptr;
        pthread_join(handle_[u], &ret);
        started_[u] = false;
        const int r = static_cast<int>(reinterpret_cast<intptr_t>(ret));
        if (r != 0) {
            if (failed)
                failed(u, r, ctx);
            result = r;
        }
    }
    return result;
}

void* workerBody(void* arg, int (*handler)(uint32_t, uint32_t), unsigned long block, const char* startText,
                 const char* endText)
{
    const auto* a = static_cast<job_thread_arg_t*>(arg);
    const uint32_t unit = a->unit, mode = a->mode;
    std::free(arg);
    // The start texts name the mode first when they have one argument.
    if (std::strstr(startText, "cmuno=") || std::strstr(startText, "routerno="))
        trace(kInfo, block, startText, unit, mode);
    else
        trace(kInfo, block, startText, mode);
    const int rc = handler(unit, mode);
    trace(kInfo, block + 0xFF, endText, unit, mode, rc);
    return reinterpret_cast<void*>(static_cast<intptr_t>(rc));
}

} // namespace jobrun

using namespace jobrun;

extern "C" {

const error_table_entry_t errorTable[6] = {
    {"NO_USE", {}, {}},          {"BFW_ON_DISABLE2", {}, {}}, {"BFW_ON_DISABLE3", {}, {}},
    {"BOB_POW0204", {}, {}},     {"BFW_ON_DISABLE4", {}, {}}, {"BFW_ON_STOP_H0", {}, {}},
};

int checkDiscreteSensorStatus(int BMCInst, int sensor, uint32_t mask)
{
    trace(kDebug, 0x2030100, "[checkDiscreteSensorStatus] start (BMCInst=%d snsno=%d status=0x%04x)", BMCInst, sensor,
          mask);
    GetSensorReadingRes_T res;
    std::memset(&res, 0, sizeof res);
    const int rc = ZQAPI_GetSensorReading(sensor, &res, BMCInst);
    if (rc != 0) {
        trace(kError, 0x2030101, "[checkDiscreteSensorStatus] Failed to ZQAPI_GetSensorReading(snsno=%d BMCInst=%d ret=%d)",
              sensor, BMCInst, rc);
        return -1;
    }
    const uint32_t state = res.ComparisonStatus | ((res.OptionalStatus & 0x7Fu) << 8);
    const uint32_t hit = state & mask;
    trace(hit ? kDebug : kInfo, 0x20301FF, "[checkDiscreteSensorStatus] end (BMCInst=%d snsno=%d snsval=0x%04x ret=%d)",
          BMCInst, sensor, state, hit ? 1 : 0);
    return hit ? 1 : 0;
}

void suspendHapExecForDVT(uint32_t mask)
{
    trace(kDebug, 0x2030600, "[suspendHapExecForDVT] start (debugflag=0x%08x)", mask);
    for (;;) {
        setup_system_info_t setup;
        if (!readSetup(setup) || (setup.debug_flag[6] & mask) == 0)
            break;
        trace(kInfo, 0x2030601, "[suspendHapExecForDVT] HAP Exec is suspended (debug_flag[%d]=0x%08x)", 6,
              setup.debug_flag[6]);
        sp::platform::clock::sleepMs(10000);
    }
    trace(kDebug, 0x20306FF, "[suspendHapExecForDVT] end");
}

int getUnitNoFromTarget(uint32_t targetLow, uint32_t targetHigh, uint32_t control, uint32_t flags, uint8_t* unit)
{
    const uint64_t target = (static_cast<uint64_t>(targetHigh) << 32) | targetLow;
    int first = -1, count = 0;
    bool allFlag = true;
    switch (control) {
    case 0x81: case 0xC1:
        first = 40, count = 18;
        break;
    case 0x82: case 0xC2:
        first = 59, count = 1;
        break;
    case 0x83: case 0x84: case 0x85: case 0xC3: case 0xC4: case 0xC5:
        first = 32, count = 8;
        break;
    case 0x86: case 0xC6: case 0x8100: case 0x8200: case 0x8300: case 0x8400:
        first = 16, count = 16;
        break;
    case 0x87: case 0x89: case 0x8A: case 0x8B: case 0xC7:
        first = 0, count = 16, allFlag = false;
        break;
    default:
        return -1;
    }
    if (unit == nullptr)
        return -1;
    if (allFlag && (flags & 1u)) {
        *unit = 255;
        return 0;
    }
    for (int b = 0; b < count; ++b) {
        if (target & (1ull << (first + b))) {
            *unit = static_cast<uint8_t>(b);
            return 0;
        }
    }
    return -1;
}

namespace {

int registerFailure(const char* path, int rc, splog_info& info, splog_linkup_info& a)
{
    if (zqpdklib_checkEmergencyOutageByPath(path) == 1)
        return 0;
    splog_linkup_info b;
    std::memset(&b, 0, sizeof b);
    splog_linkup_info* link = zqpdklib_pwr_log_save_link_log(&info, &b) != -1 ? &b : &a;
    zqpdklib_log_save_sel_error_log(&info, link);
    return rc;
}

} // namespace

int execHAPWithLinkLog(const char* path, const char* hap, const char* mode, uint32_t* input, uint32_t* data)
{
    splog_info info;
    splog_linkup_info a;
    std::memset(&info, 0, sizeof info);
    std::memset(&a, 0, sizeof a);
    const int rc = zqlib_hce_exechap_noerrlogregist_withlinklog(path, hap, mode, input, data, &info, &a);
    return rc == 0 ? 0 : registerFailure(path, rc, info, a);
}

int execHAPTableWithLinkLog(const char* path, const char* table)
{
    splog_info info;
    splog_linkup_info a;
    std::memset(&info, 0, sizeof info);
    std::memset(&a, 0, sizeof a);
    const int rc = zqlib_hce_exechaptbl_noerrlogregist_withlinklog(path, table, &info, &a);
    return rc == 0 ? 0 : registerFailure(path, rc, info, a);
}

void registErrorLog(int index, int BMCInst, const uint32_t* latch)
{
    trace(kInfo, 0x2005400, "[registErrorLog] start (index=%d)", index);
    if (index < 0 || index >= 6)
        return;
    splog_info info;
    splog_linkup_info link;
    std::memset(&info, 0, sizeof info);
    std::memset(&link, 0, sizeof link);
    std::memcpy(info.ras_code, errorTable[index].ras_code, sizeof info.ras_code);
    info.BMCInst = static_cast<uint8_t>(BMCInst);
    std::memcpy(info.part1_pos, errorTable[index].part1_pos, sizeof info.part1_pos);
    std::memcpy(info.part2_pos, errorTable[index].part2_pos, sizeof info.part2_pos);
    if (latch)
        std::memcpy(&info.latch_code, latch, 32);
    const int rc = zqpdklib_log_save_sel_error_log(&info, &link);
    if (rc != 0)
        trace(kError, 0x2005401, "[registErrorLog] Failed to zqpdklib_log_save_sel_error(ret=%d)", rc);
    else
        trace(kInfo, 0x20054FF, "[registErrorLog] end (index=%d)", index);
}

int getDBStatus(const char* path, uint32_t* status)
{
    current_common_info_t common;
    std::memset(&common, 0, sizeof common);
    const int rc = zqlib_DBGetProperty(path, 262, sizeof common, &common);
    if (rc != 0 || status == nullptr) {
        trace(kError, 0x2005000, "[getDBStatus] Failed to zqlib_DBGetProperty(ret=%d)", rc);
        return -1;
    }
    *status = common.status;
    return 0;
}

int setDBStatus(const char* path, int set, uint32_t bits)
{
    const int lock = zqlib_DBwriteLock(path);
    if (lock != 0) {
        // A refused lock changes nothing: the caller must not take the
        // status as written.
        trace(kError, 0x2005105, "[setDBStatus] Failed to zqlib_DBwriteLock(ret=%d)", lock);
        return -1;
    }
    current_common_info_t common;
    std::memset(&common, 0, sizeof common);
    int rc = zqlib_DBGetProperty(path, 262, sizeof common, &common);
    if (rc != 0) {
        trace(kError, 0x2005101, "[setDBStatus] Failed to zqlib_DBGetProperty(ret=%d)", rc);
        zqlib_DBwriteUnlock(path);
        return -1;
    }
    if (set) {
        if ((common.status & 0x80000000u) == 0) {
            trace(kError, 0x2005102, "[setDBStatus] DB setting is canceled because compo isn't installed(ret=%d)",
                  static_cast<long>(common.status));
            zqlib_DBwriteUnlock(path);
            return -1;
        }
        if (common.status & 1u) {
            trace(kError, 0x2005103, "[setDBStatus] DB setting is canceled because compo is unusable(ret=%d)",
                  static_cast<long>(common.status));
            zqlib_DBwriteUnlock(path);
            return -1;
        }
        common.status |= bits;
    } else {
        common.status &= ~bits;
    }
    rc = zqlib_DBSetProperty(path, 262, sizeof common, &common);
    zqlib_DBwriteUnlock(path);
    if (rc != 0) {
        trace(kError, 0x2005104, "[setDBStatus] Failed to zqlib_DBSetProperty(ret=%d)", rc);
        return -1;
    }
    return 0;
}

int checkDBStatus(const char* path, uint32_t bits)
{
    uint32_t status = 0;
    const int rc = getDBStatus(path, &status);
    if (rc != 0) {
        trace(kError, 0x2005201, "[checkDBStatus] Failed to getDBStatus(ret=%d)", rc);
        return -1;
    }
    return (status & bits) ? 1 : 0;
}

int checkPowerOnDisableFlag(uint32_t kind, uint32_t unit)
{
    uint32_t mask = 0;
    switch (kind) {
    case 0x81: case 0x85: case 0x86: case 0x87:
        mask = unit < 32 ? (1u << unit) : 0;
        break;
    case 0x83: case 0x84:
        mask = unit < 16 ? (3u << (2 * unit)) : 0;
        break;
    default:
        trace(kError, 0x2005501, "[checkPowerOnDisableFlag] parameter error(jobId=0x%08x)", kind);
        return -1;
    }
    mask &= 0xFFFFu;
    current_system_info_t sys;
    std::memset(&sys, 0, sizeof sys);
    const int rc = zqlib_DBGetProperty("/SYSTEM#0", 263, sizeof sys, &sys);
    if (rc != 0) {
        trace(kError, 0x2005502, "[checkPowerOnDisableFlag] Failed to zqlib_DBGetProperty(ret=%d)", rc);
        return -1;
    }
    const uint16_t flags = kind == 0x81 ? sys.psu_on_disable : sys.node_on_disable;
    return (flags & mask) ? 1 : 0;
}

int JobExec_CollectHardLog(int BMCInst, uint32_t node, uint32_t mode, uint32_t target)
{
    trace(kInfo, 0x2020000, "[JobExec_CollectHardLog] start (BMCInst=%d nodeno=%d mode=%d target=0x%08x)", BMCInst, node,
          mode, target);
    if (BMCInst < 1 || BMCInst > 17) {
        trace(kError, 0x2020001, "[JobExec_CollectHardLog] parameter error (BMCInst=%d)", BMCInst);
        return -1;
    }
    if (node > 15) {
        trace(kError, 0x2020002, "[JobExec_CollectHardLog] parameter error (nodeno=%d)", node);
        return -1;
    }
    trace(kInfo, 0x20200FF, "[JobExec_CollectHardLog] end (BMCInst=%d nodeno=%d mode=%d target=0x%08x)", BMCInst, node,
          mode, target);
    return 0;
}

int JobExec_ExecHAPTblCMUStandby(void)
{
    return 0;
}

} // extern "C"
