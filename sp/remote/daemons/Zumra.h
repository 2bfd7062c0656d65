#pragma once
// The main remote support process ZUMRAMain: shared objects of its four
// threads (stop flag, request table, service state record, parameter store,
// environment file), its message queue, the gateway calls and watch, the
// installation identity and gateway file store, unit resolution and error
// levels, and the request handlers.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/CppProperties.h"
#include "remote/gateway/ZugRecords.h"

namespace sp::sysobj {
class Component;
}

namespace zumra {

// ---- trace ------------------------------------------------------------------
// Records of the process use handle 36 in region 177; the file, command and
// queue utilities handle 38 in region 180. Identifier: operation code in the
// upper 16 bits, record number in the lower (1 start, 2 end, 3.. details).
constexpr unsigned kLvDebug = 0x0801;
constexpr unsigned kLvInfo = 0x8001;
constexpr unsigned kLvError = 0x8002;
void trace(unsigned level, unsigned op, unsigned rec, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
           uint32_t d = 0);
void utrace(unsigned level, unsigned op, unsigned rec, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
            uint32_t d = 0);
// A text in 31-character chunks, one record each.
void traceText(unsigned level, unsigned op, unsigned rec, const std::string& text, bool utility = false);

// ---- process-wide state ----------------------------------------------------------
// 0 while running; only 1 is ever written.
extern std::atomic<uint32_t> g_stop;

// ---- paths ---------------------------------------------------------------------
inline const char* kMsgqToken = "/sp/zumra/hardap/conf/zu_msgq_token";
inline const char* kQueueSettings = "/sp/zumra/hardap/conf/zumra_queue.conf";
inline const char* kEnvFile = "/var/zumra/hardap/zu_env.conf";
inline const char* kEnvLock = "/sp/zumra/hardap/conf/zu_env.conf.lock";
inline const char* kSysconfTemplate = "/sp/zumra/hardap/conf/sysconfig.conf.def";
inline const char* kSysconf = "/var/zumra/hardap/sysconfig.conf";
inline const char* kHardapDir = "/var/zumra/hardap/";
inline const char* kWorkTemplate = "/var/zumra/hardap/tmp/zuXXXXXX";
inline const char* kInventory = "/tmp/frueinfo.txt";
inline const char* kMsgHandlerReady = "/tmp/.boot/.bmcinit_chassisbmc_msghndlr_ready";
inline const char* kZugdaemon = "/opt/zumra/scheduler/command/zugdaemon";
inline const char* kReadyQueue = "/var/Process_Ready_Wait_Q";
inline const char* kProgramPath = "/usr/local/bin/ZUMRAMain";

// ---- parameters (root property 259) -------------------------------------------------
constexpr uint32_t kZumraMagic = 0x55AA55AA;
struct ZumraSetup {
    uint32_t magic;
    uint8_t digest[16];
    char registeredId[40];
    uint32_t registered;
    uint32_t params[5]; // EventMaxEntry, ZCMInterval, ZCMWaitTime, ZCMRebootCnt_S, ZCMRebootCnt_M
    uint8_t rsv[172];
};
static_assert(sizeof(ZumraSetup) == 256, "the remote support block is 256 bytes");
static_assert(offsetof(ZumraSetup, digest) == 4 && offsetof(ZumraSetup, registeredId) == 20 &&
                  offsetof(ZumraSetup, registered) == 60 && offsetof(ZumraSetup, params) == 64,
              "remote support block offsets");

struct ParameterLimit {
    const char* key;
    const char* def;
    int32_t mode; // -1 text, 1 both limits, 2 maximum, 3 minimum
    const char* max;
    const char* min;
};
extern const ParameterLimit kParameterLimits[];

// Sets the magic word and the default parameters when the block lacks them.
bool initZumraProperty();

class ConfManager {
public:
    static ConfManager* getInstance();
    // Forgets the loaded store (the next getInstance loads again).
    static void reset();
    virtual ~ConfManager() = default;
    int64_t getInt(const std::string& key) const { return props_.getInt(key); }
    std::string getProperty(const std::string& key) const { return props_.getProperty(key); }
    // The table's checks on a loaded set of values (exposed for tests).
    static void validate(sp::util::config::CppProperties& props);

private:
    ConfManager() : props_(true) {}
    void load();
    sp::util::config::CppProperties props_;
};

class EnvFileManager {
public:
    static EnvFileManager* getInstance();
    virtual ~EnvFileManager() = default;
    void setProperty(const std::string& key, const std::string& value);
    std::string getProperty(const std::string& key);
    void clear();
    // 0 written; -1 file not written; -2 lock file not opened or locked.
    int save(const std::string& path);

private:
    EnvFileManager() : props_(true) {}
    std::mutex mutex_;
    sp::util::config::CppProperties props_;
};
// Readers of the environment file under its lock: 0/1 (destination) or 0
// with the identifier; -1 bad value; 5 file or key missing; -6 no lock.
int readDestination();
int readZumraId(std::string& id);

// ---- request table and service state ----------------------------------------------------
struct RequestEntry {
    int32_t kind;
    int32_t time;
    int32_t inUse;
    int32_t arg;
    uint8_t data[128];
};
static_assert(sizeof(RequestEntry) == 144, "RequestEntry is 144 bytes");
static_assert(offsetof(RequestEntry, arg) == 12 && offsetof(RequestEntry, data) == 16, "RequestEntry offsets");

class RequestTable {
public:
    // The capacity of the first call is final.
    static RequestTable* getInstance(int capacity);
    // Drops the table (tests, and the end of the process).
    static void destroy();
    virtual ~RequestTable();
    bool hasRoom() const { return used_ < capacity_; }
    bool add(int kind, int arg, const void* data);
    RequestEntry* next();
    RequestEntry* find(int kind);
    void remove(RequestEntry* e);
    int capacity() const { return capacity_; }
    int used() const { return used_; }
    // Guards every access and carries the dispatcher's wake-up.
    static std::mutex mutex;
    static std::condition_variable cond;

private:
    explicit RequestTable(int capacity);
    std::vector<RequestEntry> entries_;
    int capacity_;
    int used_ = 0;
};

class ZUMRAState {
public:
    static ZUMRAState* getInstance(const uint32_t* initial = nullptr);
    static void destroy();
    virtual ~ZUMRAState() = default;
    void set(const uint32_t words[17]);
    void get(uint32_t words[17]);

private:
    ZUMRAState() = default;
    std::mutex mutex_;
    uint32_t words_[17] = {};
};

void* dispatcherThread(void*);
// Runs one request copy (what the dispatcher does after taking it).
void executeRequest(const RequestEntry& e);

// ---- message queue ---------------------------------------------------------------------
struct ZumraMessage {
    long mtype;
    int32_t pid;
    int32_t kind;
    int32_t param;
    uint8_t data[256];
};
constexpr size_t kZumraMessageText = 268;
static_assert(offsetof(ZumraMessage, data) + 256 - offsetof(ZumraMessage, pid) == kZumraMessageText,
              "268-byte message text");
static_assert(offsetof(ZumraMessage, data) - offsetof(ZumraMessage, pid) == 12, "data at text offset 12");
#if !defined(__LP64__) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ZumraMessage) == 272 && offsetof(ZumraMessage, kind) == 8 && offsetof(ZumraMessage, data) == 16,
              "ZumraMessage layout of the target");
#endif

// Queue utilities: the identifier, -9 (no queue and no creation), -1.
int openQueue(bool create);
int sendQueue(int qid, const ZumraMessage& m);
int removeQueue(int qid);
// The group of the queue (setting QueueGroup of kQueueSettings, a name or a
// number; the process's own group when unset).
gid_t queueGroup();
ZumraMessage stopMessage();

void* receiverThread(void*);
// One received message, as the receiver handles it; `sender` is the pid of
// the queue's last sender. Returns false when the receiver is to end.
bool handleMessage(const ZumraMessage& m, pid_t sender);
// Resets the one-time start notice flag (tests).
void resetStartNotice();
// A gateway file import as the receiver does it (checks, import, removal).
bool importFromMessage(int slot, const char* path);

// ---- gateway ------------------------------------------------------------------------
int GatewayCall(uint32_t id, void* record);
int gatewayStart(); // 1 started and answering, 0 failed
int gatewayStop();  // 1, 0
// Runs a fixed command line of zugdaemon: 1 exit status 0, else 0.
int zugdaemon(const char* command);
// The watch: one health check every ZCMInterval minutes, the first one
// interval after the process's gateway start has ended (startEnded).
void* watchThread(void*);
void wakeWatch();
// The gateway start of the process is over (done or failed).
void startEnded();
// One health check of the watch (refreshes the state record when alive);
// the answer of the last attempt.
int watchCheck();
// Reads the service state and the 16 slot states into words (17).
int readGatewayState(uint32_t words[17]);

// ---- utilities (handle 38) ----------------------------------------------------------------
// 0 copied; -4 source missing; -8 read, write or memory failure.
int copyFile(const std::string& from, const std::string& to);
// The command utility: runs a program (system path) by its argument vector
// with its output discarded; 0 with the exit status, -10 with a signal, -1
// stopped, -7 not run.
int runCommand(const std::vector<std::string>& argv, int* status);
bool fileExists(const std::string& sysPath);
// Builds the SEL archive at `archive` from /conf/BMC<n>/SEL.dat; true when
// the archive exists afterwards.
bool makeSelArchive(const std::string& archive);
// The id of another process running `program`: -5 none, -1 /proc unreadable.
int findProcess(const char* program, pid_t other);

// ---- identity and gateway file store --------------------------------------------------
int checkIdentifier(const char* id); // 1 valid, 0 invalid
std::string checkCode(const char* id);
std::string testIdentifier(const char* factory);
struct Identity {
    char id[41] = {};
    int destination = 0;
    int publish = 0; // bit 0 identifier, bit 1 destination
    int mode = 0;    // 0 none, 1 register, 2 remove
    int result = 0;  // 0, -1, -2
};
Identity determineIdentity();
int gatewayInitialize(int mode, const char* id); // 1 done, 0 failed
// 0, or the failing record (0x18, 0x14, 0x15, 0x16, 0x17).
int patchSysconfig(const char* id);
bool restoreGatewayFiles();
bool importGatewayFile(int slot, const char* path);

struct GatewayFileSlot {
    uint32_t lengthAt;
    uint32_t max;
    const char* file;
};
extern const GatewayFileSlot kGatewaySlots[8];
constexpr unsigned kZcmInfoSize = 8252;

// ---- units ---------------------------------------------------------------------------------
sp::sysobj::Component* resolveUnit(uint8_t kind, const uint8_t layers[6], bool listB);
std::string serialNumber(const uint8_t upid[8]);
int repeatCheck(const uint8_t* record, time_t* now);
int maintenanceCheck(const uint8_t* record);
void updateLevel(const uint8_t* record, uint8_t level, time_t when);

class ZumraClearErrLvl {
public:
    static ZumraClearErrLvl* getInstance();
    virtual ~ZumraClearErrLvl() = default;
    int clear(const uint8_t* upid, int count);

private:
    ZumraClearErrLvl() = default;
};

// ---- requests ---------------------------------------------------------------------------
class ErrorEventReport {
public:
    static ErrorEventReport* getInstance();
    virtual ~ErrorEventReport() = default;
    int execute(const uint8_t* record);
    // The event text of `record` (0, -1, -2); the level byte is given.
    int composeText(const uint8_t* record, uint8_t level, std::string& out);

private:
    ErrorEventReport() = default;
    const uint8_t* record_ = nullptr;
    char message_[256] = {};
};

// The inventory digest text of `inventory` (a system path): 0 and the text,
// -1 when it cannot be made.
int inventoryDigestText(const std::string& inventory, std::string& out);
// The text as it comes from an inventory's lines (the pure part).
std::string digestTextOf(const std::string& inventoryText);

class ConfigChangeEvent {
public:
    static ConfigChangeEvent* getInstance();
    virtual ~ConfigChangeEvent() = default;
    int execute();
    void forget() { loaded_ = false; }

private:
    ConfigChangeEvent() = default;
    uint8_t digest_[16] = {};
    bool loaded_ = false;
};
class StatisticsEvent {
public:
    static StatisticsEvent* getInstance();
    virtual ~StatisticsEvent() = default;
    int execute();
};
class AgentInfoEvent {
public:
    static AgentInfoEvent* getInstance();
    virtual ~AgentInfoEvent() = default;
    int execute();
};
class ZumraRegist {
public:
    static ZumraRegist* getInstance();
    virtual ~ZumraRegist() = default;
    int execute();
};
class ZumraConnectCheck {
public:
    static ZumraConnectCheck* getInstance();
    virtual ~ZumraConnectCheck() = default;
    int execute(int flags, const uint8_t* data);
};
class ChangeZumraState {
public:
    static ChangeZumraState* getInstance();
    virtual ~ChangeZumraState() = default;
    int execute(int type, const uint8_t* data);
};
struct UnitIdRow {
    uint32_t id;
    char name[12];
};
static_assert(sizeof(UnitIdRow) == 16, "unit identifier rows are 16 bytes");
extern const UnitIdRow kUnitIds[11];

// A communication event record of the gateway with its buffers.
struct CommRecord {
    CommRecord(uint32_t item, int32_t count, void* list);
    uint32_t item;
    int32_t second = 0;
    int32_t count;
    char reply[2048] = {};
    char message[2048] = {};
    char extText[256] = {};
    int32_t extSize = sizeof extText;
    int32_t pair[2] = {0, 0};
    char timeText[32] = {};
    zu_extinfo2 ext {};
    void* rec[16] = {};
    // Adds the kind-7 extended information carrying `time`.
    void withTime(const char* time);
};

} // namespace zumra
