#include "hce/HCE.h"
#include "sptrace/sptrace.h"

#include "hapapibase/HAPAPI.h"
#include "hce/HAPController.h"
#include "hce/HCEConfig.h"
#include "hce/Logger.h"
#include "hce/TableController.h"
#include "hce/UnitPath.h"
#include "parts/LibSemaphore.h"
#include "platform/Clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <new>

namespace sp::hce::hce {

namespace {
unsigned long addr(const void* p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Marks a load (or an API change) in progress for its whole extent.
class LoadingFlag {
public:
    explicit LoadingFlag(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~LoadingFlag() { flag_ = false; }
    LoadingFlag(const LoadingFlag&) = delete;
    LoadingFlag& operator=(const LoadingFlag&) = delete;

private:
    std::atomic<bool>& flag_;
};

// The text of the exception being handled, when it says more than its code:
// which file (and line) a failed load stumbled on.
std::string failureText()
{
    try {
        throw;
    } catch (const SPException& e) {
        return std::string(e.what()) == "SPException" ? std::string() : e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string();
    }
}

// Removes a context from the live set on every way out of an execution.
class LiveGuard {
public:
    LiveGuard(HCE* hce, HCEInfo* info) : hce_(hce), info_(info) {}
    ~LiveGuard() { hce_->deleteHCEInfo(info_); }
    LiveGuard(const LiveGuard&) = delete;
    LiveGuard& operator=(const LiveGuard&) = delete;

private:
    HCE* hce_;
    HCEInfo* info_;
};
} // namespace

HCE::HCE() : hapController_(new HAPController), tblController_(new TableController) {}

HCE* HCE::getInstance()
{
    // Created once and never destroyed: plug-ins and tables stay valid
    // until the process ends. Thread-safe static initialisation.
    static HCE* instance = new HCE;
    trace::debug(0x4000001, getHCEID(), addr(instance));
    return instance;
}

unsigned int HCE::getHCEID()
{
    // Kept per process and thread by the trace library: no system call.
    unsigned int pid = static_cast<unsigned int>(sp_trace_pid());
    unsigned int tid = static_cast<unsigned int>(sp_trace_tid());
    return (pid << 16) | (tid & 0xFFFFu);
}

int HCE::startUp()
{
    sp::dev::parts::LibSemaphore sem(HCE_EXCLUSION_SEM_KEY);
    if (sem.create() != 0)
        trace::error(0x4008000, getHCEID());
    else
        trace::info(0x4008001, getHCEID());
    return 0;
}

void HCE::hapExecWaiting()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> g(hceInfoMutex_);
            if (hceInfoList_.empty())
                return;
        }
        sp::platform::clock::sleepMs(1000);
    }
}

void HCE::loadWaiting()
{
    while (isLoading_)
        sp::platform::clock::sleepMs(1000);
}

size_t HCE::liveCount()
{
    std::lock_guard<std::mutex> g(hceInfoMutex_);
    return hceInfoList_.size();
}

void HCE::load(bool loadDebugModules)
{
    trace::debug(0x4001000, getHCEID());
    std::lock_guard<std::mutex> gate(loadMutex_);
    trace::debug(0x4001001, getHCEID());
    LoadingFlag loading(isLoading_);
    hapExecWaiting();

    HCEConfig& conf = HCEConfig::getInstance();
    conf.load(); // HCEException 0x70004 passes as it is
    try {
        hapController_->load(conf.hapFiles, loadDebugModules);
    } catch (...) {
        trace::error(0x4001002, getHCEID());
        throw HCEException(EXP_E_HAP_LOAD, failureText());
    }
    try {
        tblController_->load(conf.tblFiles);
    } catch (...) {
        trace::error(0x4001003, getHCEID());
        throw HCEException(EXP_E_TBL_LOAD, failureText());
    }
    trace::debug(0x4001004, getHCEID());
}

void HCE::setHAPAPI(sp::hce::hapapi::HAPAPI* api)
{
    trace::debug(0x4002001, getHCEID(), addr(api));
    std::lock_guard<std::mutex> gate(loadMutex_);
    LoadingFlag loading(isLoading_);
    hapExecWaiting();
    if (!api)
        trace::error(0x4002002, getHCEID());
    if (hapAPI_) {
        trace::debug(0x4002003, getHCEID(), addr(hapAPI_));
        delete hapAPI_;
    }
    hapAPI_ = api;
}

int HCE::chkAndAddHCEInfo(HCEInfo* info)
{
    std::lock_guard<std::mutex> g(hceInfoMutex_);
    if (!info) {
        trace::error(0x4007000, getHCEID());
        return ERROR;
    }
    if (hceInfoList_.count(info)) {
        trace::error(0x4007001, info->hceId);
        return ERROR;
    }
    hceInfoList_.insert(info);
    return NORMAL;
}

void HCE::deleteHCEInfo(HCEInfo* info)
{
    std::lock_guard<std::mutex> g(hceInfoMutex_);
    hceInfoList_.erase(info);
}

bool HCE::isLive(HCEInfo* info)
{
    std::lock_guard<std::mutex> g(hceInfoMutex_);
    return hceInfoList_.count(info) != 0;
}

void HCE::checkExecHAPCondition(HCEInfo*)
{
    if (stopMode_) {
        trace::info(0x4006000, getHCEID());
        throw HCEException(EXP_REQ_CANCEL);
    }
    if (!hapController_->isLoaded()) {
        trace::error(0x4006001, getHCEID());
        throw HCEException(EXP_E_NOLOAD);
    }
    if (!hapAPI_) {
        trace::error(0x4006002, getHCEID());
        throw HCEException(EXP_E_NOHAPAPI);
    }
}

void HCE::execTable(HCEInfo* info)
{
    if (stopMode_) {
        trace::info(0x4004000, getHCEID());
        throw HCEException(EXP_REQ_CANCEL);
    }
    {
        std::lock_guard<std::mutex> gate(loadMutex_);
        if (chkAndAddHCEInfo(info) != NORMAL)
            throw HCEException(EXP_E_HCEINFO);
    }
    LiveGuard live(this, info);
    trace::info(0x4004001, info->hceId);
    trace::infoText(0x4004002, info->getTableName());
    // A table's HAP rows need the API as much as a single HAP does: refuse
    // the table before its first row rather than hand HAPs a null API.
    if (!hapAPI_) {
        trace::error(0x4006002, getHCEID());
        throw HCEException(EXP_E_NOHAPAPI);
    }
    info->setAPI(hapAPI_);
    try {
        tblController_->execTable(info);
    } catch (const HCEException&) {
        throw;
    } catch (...) {
        trace::error(0x4004003, info->hceId);
        throw;
    }
}

void HCE::execTable(HCEInfo* info, std::vector<Component*>& units, const std::string& tableName)
{
    if (!info || isLive(info)) {
        trace::error(0x4005000, getHCEID());
        throw HCEException(EXP_E_HCEINFO);
    }
    info->setTableUnitList(units);
    info->setTableName(tableName);
    execTable(info);
}

void HCE::execHAP(HCEInfo* info, std::vector<Component*>& units, const std::string& hapName,
                  const std::string& mode, const unsigned int* para, unsigned int* rtn)
{
    {
        std::lock_guard<std::mutex> gate(loadMutex_);
        if (chkAndAddHCEInfo(info) != NORMAL)
            throw HCEException(EXP_E_HCEINFO);
    }
    LiveGuard live(this, info);
    trace::infoText(0x4003000, hapName);
    if (!mode.empty())
        trace::infoText(0x4003001, mode);
    if (traceKeeps(SP_TRACE_LEVEL_INFO))
        for (Component* u : units)
            trace::infoText(0x4003002, unitPathText(u));
    trace::debug(0x4003003, info->hceId);

    checkExecHAPCondition(info);
    info->setAPI(hapAPI_);
    try {
        hapController_->execHAP(info, units, hapName, mode, para, rtn, false);
    } catch (const HCEException&) {
        throw;
    } catch (...) {
        trace::error(0x4003004, info->hceId);
        throw;
    }
    trace::infoText(0x4003005, hapName);
}

// ------------------------------------------------------------------ HCELock

HCELock::HCELock(sp::dev::parts::LibSemaphore* s, bool exclusion, bool outermost) : sem(s)
{
    if (!sem || !exclusion || !outermost)
        return;
    trace::info(0x8000000);
    if (!sem->isValid() || sem->lock() != 0)
        throw HCEException(EXP_E_EXCL_LOCK);
    locked = true;
}

HCELock::~HCELock()
{
    if (!locked)
        return;
    trace::info(0x8001000);
    locked = false;
    if (sem->unlock() != 0)
        trace::error(0x8001001, HCE::getHCEID());
}

void HCELock::release()
{
    if (!locked)
        return;
    trace::info(0x8001000);
    locked = false;
    if (sem->unlock() != 0) {
        trace::error(0x8001001, HCE::getHCEID());
        throw HCEException(EXP_E_EXCL_UNLOCK);
    }
}

} // namespace sp::hce::hce
