#pragma once
// The hardware control engine: one object per process through which every
// hardware procedure runs. A caller names a HAP or a hardware-control table
// and the units, hands the engine an HCEInfo that it owns, and finds every
// result and error in it afterwards; refusals and failures are thrown as
// HCEException.
//
// Loading (configuration, plug-ins, tables) and installing the API wait
// until no execution is live and keep new ones out while they run.

#include "hce/HCEException.h"
#include "hce/HCEInfo.h"

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sp::dev::parts {
class LibSemaphore;
}

namespace sp::hce::hce {

class HAPController;
class TableController;

// System V key of the engine-wide exclusion semaphore set.
constexpr int HCE_EXCLUSION_SEM_KEY = 5700000;

class HCE {
public:
    static constexpr int NORMAL = 0;
    static constexpr int ERROR = -1;

    static HCE* getInstance();
    // (process id << 16) | (kernel thread id & 0xFFFF) of the caller.
    static unsigned int getHCEID();

    // Creates the engine-wide semaphore set (key 5700000); failures are
    // only traced. Always 0.
    int startUp();
    void load(bool loadDebugModules);
    // Installs the API (the engine owns it) and deletes the previous one.
    void setHAPAPI(sp::hce::hapapi::HAPAPI* api);
    void execTable(HCEInfo* info);
    void execTable(HCEInfo* info, std::vector<Component*>& units, const std::string& tableName);
    void execHAP(HCEInfo* info, std::vector<Component*>& units, const std::string& hapName,
                 const std::string& mode, const unsigned int* para, unsigned int* rtn);
    void stop() { stopMode_ = true; }
    void start() { stopMode_ = false; }
    bool isStop() const { return stopMode_; }
    HAPController* getHAPController() { return hapController_; }
    TableController* getTableController() { return tblController_; }
    sp::hce::hapapi::HAPAPI* getHAPAPI() const { return hapAPI_; }

    int chkAndAddHCEInfo(HCEInfo* info);
    void deleteHCEInfo(HCEInfo* info);
    void checkExecHAPCondition(HCEInfo* info);
    // Waits until no execution is live, looking once per second.
    void hapExecWaiting();
    // Returns when no load runs, looking once per second.
    void loadWaiting();

    bool isLoading() const { return isLoading_; }
    // Number of executions in progress.
    size_t liveCount();

private:
    HCE();
    ~HCE() = delete;
    bool isLive(HCEInfo* info);

    sp::hce::hapapi::HAPAPI* hapAPI_ = nullptr;
    HAPController* hapController_;
    TableController* tblController_;
    std::mutex loadMutex_;
    std::mutex hceInfoMutex_;
    // Read by executions on other threads without the load gate.
    std::atomic<bool> isLoading_{false};
    std::atomic<bool> stopMode_{false};
    std::set<HCEInfo*> hceInfoList_;
};

// Scoped engine-wide exclusion around an outermost HAP. Takes the semaphore
// only when sem is set and both flags are true. A release that fails in
// the destructor is traced (0x8001001) and never thrown: a destructor must
// not end the process, and an exception already on its way keeps going.
// Call release() to have a failed release reported as EXP_E_EXCL_UNLOCK.
class HCELock {
public:
    HCELock(sp::dev::parts::LibSemaphore* sem, bool exclusion, bool outermost);
    virtual ~HCELock();
    HCELock(const HCELock&) = delete;
    HCELock& operator=(const HCELock&) = delete;

    // Gives the semaphore back now; throws HCEException 0x7000d on failure.
    void release();
    bool isLocked() const { return locked; }

    sp::dev::parts::LibSemaphore* sem;
    bool locked = false;
};

} // namespace sp::hce::hce
