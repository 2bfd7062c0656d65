// The shared per-instance data, sensors, chassis calls and debug output.

#include "ipmistack/IpmiStack.h"

#include "ipmistack/Internal.h"
#include "platform/RootPath.h"
#include "platform/SharedName.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

BMCInfo_t* g_BMCInfo = nullptr;
void* g_PDKHandle[PDK_MAX_HOOKS] = {};

namespace ipmistack {

int openOwnerOnly(const std::string& systemPath, int flags)
{
    const std::string path = sp::platform::rootPath(systemPath);
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !sp::platform::makeDirs(path.substr(0, slash), 0700))
        return -1;
    // Whatever else is found under the name (a FIFO that would hold the
    // open, a link, another user's file) is removed and made again.
    std::string note;
    const int fd = sp::platform::openOwn(path, flags, sp::platform::OwnObject{}, nullptr, &note);
    if (!note.empty()) {
        const int e = errno;
        fprintf(stderr, "ipmistack: %s\n", note.c_str());
        errno = e;
    }
    return fd;
}

void initSharedMutex(pthread_mutex_t* m)
{
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
}

int lockShared(pthread_mutex_t* m)
{
    const int rc = pthread_mutex_lock(m);
    if (rc == EOWNERDEAD) {
        // The holder died with it. Every change under these mutexes is a
        // store of whole fields, so the data is taken over as it is.
        pthread_mutex_consistent(m);
        return 0;
    }
    return rc;
}

FileLock::FileLock(int fd) : fd_(fd)
{
    int rc;
    do {
        rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    ok_ = rc == 0;
}

FileLock::~FileLock()
{
    if (ok_)
        flock(fd_, LOCK_UN);
}

void debugLine(int level, const char* file, int line, const std::string& text)
{
    const int fd = openOwnerOnly(IPMISTACK_DEBUG_LOG, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0)
        return;
    char head[160];
    snprintf(head, sizeof head, "%ld L%d %s:%d ", static_cast<long>(time(nullptr)), level, file ? file : "-",
             line);
    std::string out = head + text;
    if (out.empty() || out.back() != '\n')
        out += '\n';
    ssize_t n = write(fd, out.data(), out.size());
    (void)n;
    close(fd);
}

static uint8_t thresholdStatus(const SensorInfo_T& s)
{
    const uint8_t r = static_cast<uint8_t>(s.SensorReading);
    const uint8_t* t = s.Thresholds; // LNR, LC, LNC, UNC, UC, UNR; 0 = not set
    uint8_t st = 0;
    if (t[2] && r < t[2])
        st |= 0x01;
    if (t[1] && r < t[1])
        st |= 0x02;
    if (t[0] && r < t[0])
        st |= 0x04;
    if (t[3] && r > t[3])
        st |= 0x08;
    if (t[4] && r > t[4])
        st |= 0x10;
    if (t[5] && r > t[5])
        st |= 0x20;
    return st;
}

void readingOf(const SensorInfo_T& s, GetSensorReadingRes_T& res)
{
    res.CompletionCode = CC_NORMAL;
    res.SensorReading = static_cast<uint8_t>(s.SensorReading);
    res.Flags = static_cast<uint8_t>(0xC0 | (s.EventFlags & 0x20)); // events and scanning on
    if (s.EventTypeCode == 1) {
        res.ComparisonStatus = thresholdStatus(s);
        res.OptionalStatus = 0x80;
    } else {
        res.ComparisonStatus = static_cast<uint8_t>(s.SensorReading & 0xFF);
        res.OptionalStatus = static_cast<uint8_t>(((s.SensorReading >> 8) & 0x7F) | 0x80);
    }
}

bool validInst(int BMCInst)
{
    return BMCInst >= 1 && BMCInst <= IPMI_MAX_BMC_INST;
}

} // namespace ipmistack

namespace {

using namespace ipmistack;

constexpr uint32_t MAP_MAGIC = 0x49504d49; // "IPMI"
constexpr size_t HEAD_SIZE = 64;

struct MapHead {
    uint32_t magic;
    uint32_t size;
};

std::mutex g_attachMutex;
// The root the mapping belongs to. A function-local object: the mapping is
// attached from a load-time constructor, before this file's globals are made.
std::string& attachedRoot()
{
    static std::string root;
    return root;
}
void* g_map = nullptr;
size_t g_mapLen = 0;

size_t mapLength()
{
    return HEAD_SIZE + sizeof(BMCInfo_t) * IPMI_BMCINFO_COUNT;
}

void initialise(BMCInfo_t* info)
{
    for (int i = 0; i < IPMI_BMCINFO_COUNT; ++i) {
        initSharedMutex(&info[i].SensorSharedMemMutex);
        info[i].IpmiConfig.BMCSlaveAddr = 0x20;
        info[i].PowerState = 1;
    }
}

int attachLocked()
{
    const std::string root = sp::platform::rootPrefix();
    if (g_map && root == attachedRoot())
        return 0;
    if (g_map) {
        munmap(g_map, g_mapLen);
        g_map = nullptr;
        g_BMCInfo = nullptr;
    }
    const int fd = openOwnerOnly(IPMISTACK_BMCINFO_FILE, O_RDWR | O_CREAT);
    if (fd < 0)
        return -1;
    int rc = -1;
    {
        FileLock lock(fd);
        struct stat st;
        const size_t len = mapLength();
        if (lock.ok() && fstat(fd, &st) == 0) {
            const bool fresh = static_cast<size_t>(st.st_size) != len;
            if (!fresh || ftruncate(fd, 0) == 0) {
                // Every page taken on the disk before it is mapped: a page
                // a full disk cannot give would end the process touching it.
                if ((!fresh || ftruncate(fd, static_cast<off_t>(len)) == 0) &&
                    posix_fallocate(fd, 0, static_cast<off_t>(len)) == 0) {
                    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                    if (p != MAP_FAILED) {
                        auto* head = static_cast<MapHead*>(p);
                        g_map = p;
                        g_mapLen = len;
                        attachedRoot() = root;
                        g_BMCInfo = reinterpret_cast<BMCInfo_t*>(static_cast<char*>(p) + HEAD_SIZE);
                        if (head->magic != MAP_MAGIC || head->size != len) {
                            memset(p, 0, len);
                            initialise(g_BMCInfo);
                            loadSensorTables();
                            head->size = static_cast<uint32_t>(len);
                            __atomic_store_n(&head->magic, MAP_MAGIC, __ATOMIC_RELEASE);
                        }
                        rc = 0;
                    }
                }
            }
        }
    }
    close(fd);
    return rc;
}

bool attached()
{
    return ipmistack_attach() == 0;
}

SensorInfo_T* sensorEntry(uint8_t num, uint8_t lun, int BMCInst)
{
    if (!validInst(BMCInst) || !attached())
        return nullptr;
    SensorInfo_T* s = &g_BMCInfo[BMCInst].SensorSharedMem.SensorInfo[num + 256 * (lun & 1)];
    return s->IsSensorPresent ? s : nullptr;
}

// The sensor a request names (its first byte, LUN 0), or null with the
// completion code set in the response's first byte.
SensorInfo_T* requestedSensor(const uint8_t* pReq, uint8_t ReqLen, size_t want, uint8_t* pRes, int BMCInst)
{
    if (!pReq || ReqLen != want) {
        pRes[0] = CC_REQ_INV_LEN;
        return nullptr;
    }
    SensorInfo_T* s = sensorEntry(pReq[0], 0, BMCInst);
    if (!s)
        pRes[0] = CC_SENSOR_NOT_PRESENT;
    return s;
}

std::string vformat(const char* fmt, va_list ap)
{
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    return buf;
}

// The node jobs a node's chassis call hands to the job manager when the
// process has one loaded (the IPMI host process loads it with global
// symbols; a program of the stack alone has none and only records the
// state): the node power-on, power-off and reset, each on the node's unit.
constexpr uint32_t kJobNodePowerOn = 0x87;
constexpr uint32_t kJobNodePowerOff = 0xC7;
constexpr uint32_t kJobNodeReset = 0x89;

using JobRegistFn = int (*)(uint64_t, uint32_t, uint32_t, const void*, const char*, int);

const char* jobName(uint32_t code)
{
    return code == kJobNodePowerOn ? "on" : code == kJobNodeReset ? "reset" : "off";
}

// The chassis power-off as the product's power jobs run it: each CMU's
// power-off steps (its nodes, router links, routers, optical modules, then
// the CMU itself; a step with nothing to do is refused by its handler and
// the next one runs), then the PSUs in chassis mode. The PSU job holds
// every CMU controller too, so the job manager hands it over only once
// every CMU's steps have ended; it skips its per-CMU power-state test (a
// CMU whose own power-off failed does not keep the chassis powered in an
// emergency). 0 handed over, -1 refused, -2 no job manager in the process.
constexpr uint32_t kJobChassisPowerOff = 0xC1;
constexpr uint32_t kChassisPowerOffMode = 0x80000001u; // chassis mode, per-CMU test skipped
constexpr uint64_t kJobUnitPsus = 1ull << 40;
constexpr uint64_t kJobUnitCmus = 0xFFull << 32;
constexpr int kCmus = 8;

int chassisPowerOffJobs()
{
    using NodeControlFn = int (*)(uint32_t, int);
    const auto regist = reinterpret_cast<JobRegistFn>(dlsym(RTLD_DEFAULT, "Job_Regist"));
    const auto cmuOff = reinterpret_cast<NodeControlFn>(dlsym(RTLD_DEFAULT, "Job_Regist_NodeControl"));
    if (!regist || !cmuOff)
        return -2;
    int refused = 0;
    for (int c = 0; c < kCmus; ++c)
        if (cmuOff(0, 2 * c + 1) != 0) {
            ++refused;
            debugLine(130, __FILE__, __LINE__, "chassis power off: CMU " + std::to_string(c) + "'s power-off refused");
        }
    uint8_t param[40] = {};
    memcpy(param, &kChassisPowerOffMode, sizeof kChassisPowerOffMode);
    const int rc = regist(kJobUnitPsus | kJobUnitCmus, kJobChassisPowerOff, 1, param, nullptr, -1);
    if (rc != 0)
        debugLine(130, __FILE__, __LINE__, "chassis power off: PSU job refused (" + std::to_string(rc) + ")");
    return rc == 0 && refused == 0 ? 0 : -1;
}

// 0 handed over, -1 refused, -2 no job manager in the process.
int nodePowerJob(int BMCInst, uint32_t code)
{
    if (BMCInst == IPMI_MAX_BMC_INST && code == kJobNodePowerOff)
        return chassisPowerOffJobs();
    if (BMCInst < 1 || BMCInst > 16)
        return 0; // the chassis' reset: recorded only
    const auto regist = reinterpret_cast<JobRegistFn>(dlsym(RTLD_DEFAULT, "Job_Regist"));
    if (!regist)
        return -2;
    const uint64_t node = 1ull << (BMCInst - 1);
    const int rc = regist(node, code, 0, nullptr, nullptr, -1);
    if (rc != 0)
        debugLine(130, __FILE__, __LINE__,
                  std::string("chassis power ") + jobName(code) + " of instance " + std::to_string(BMCInst) +
                      ": node job refused (" + std::to_string(rc) + ")");
    return rc == 0 ? 0 : -1;
}

// A chassis call: power off, or reset (which leaves the power on). A
// node's call runs the node's own power job, which switches the node.
int setPower(int BMCInst, bool reset)
{
    if (!validInst(BMCInst) || !attached())
        return -1;
    {
        SharedLock lock(&g_BMCInfo[BMCInst].SensorSharedMemMutex);
        if (!lock.ok())
            return -1;
        g_BMCInfo[BMCInst].PowerState = reset ? 1 : 0;
        if (reset)
            ++g_BMCInfo[BMCInst].PowerResets;
    }
    debugLine(132, __FILE__, __LINE__,
              std::string("chassis power ") + (reset ? "reset" : "off") + " requested, instance " +
                  std::to_string(BMCInst));
    const int rc = nodePowerJob(BMCInst, reset ? kJobNodeReset : kJobNodePowerOff);
    return rc == -2 ? 0 : rc;
}

// Attach on load when a root is set (never to the machine's own /var from a
// program started without one).
__attribute__((constructor)) void attachOnLoad()
{
    const char* r = getenv("SP_ROOT");
    if (r && *r)
        ipmistack_attach();
}

} // namespace

extern "C" {

int ipmistack_attach(void)
{
    std::lock_guard<std::mutex> g(g_attachMutex);
    return attachLocked();
}

SensorInfo_T* GetSensorInfo(uint8_t SensorNum, uint8_t OwnerLUN, int BMCInst)
{
    return sensorEntry(SensorNum, OwnerLUN, BMCInst);
}

int GetSensorReading(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst)
{
    auto* res = reinterpret_cast<GetSensorReadingRes_T*>(pRes);
    SensorInfo_T* s = requestedSensor(pReq, ReqLen, sizeof(GetSensorReadingReq_T), pRes, BMCInst);
    if (!s)
        return 1;
    SharedLock lock(&g_BMCInfo[BMCInst].SensorSharedMemMutex);
    if (!lock.ok()) {
        res->CompletionCode = CC_UNSPECIFIED_ERR;
        return 1;
    }
    readingOf(*s, *res);
    return sizeof(GetSensorReadingRes_T);
}

int GetSensorType(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst)
{
    auto* res = reinterpret_cast<GetSensorTypeRes_T*>(pRes);
    SensorInfo_T* s = requestedSensor(pReq, ReqLen, 1, pRes, BMCInst);
    if (!s)
        return 1;
    res->CompletionCode = CC_NORMAL;
    res->SensorType = s->SensorTypeCode;
    res->EventTypeCode = s->EventTypeCode;
    return sizeof(GetSensorTypeRes_T);
}

int GetSensorReadingFactors(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst)
{
    auto* res = reinterpret_cast<GetSensorReadingFactorRes_T*>(pRes);
    SensorInfo_T* s = requestedSensor(pReq, ReqLen, sizeof(GetSensorReadingFactorsReq_T), pRes, BMCInst);
    if (!s)
        return 1;
    if (!s->IsAnalog) {
        res->CompletionCode = CC_SENSOR_NOT_PRESENT;
        return 1;
    }
    res->CompletionCode = CC_NORMAL;
    res->NextReading = 0; // linear sensors: one set of factors for every reading
    res->M_LSB = static_cast<uint8_t>(s->M & 0xFF);
    res->M_MSB_Tolerance = static_cast<uint8_t>(((s->M >> 8) & 0x3) << 6 | (s->Tolerance & 0x3F));
    res->B_LSB = static_cast<uint8_t>(s->B & 0xFF);
    res->B_MSB_Accuracy = static_cast<uint8_t>(((s->B >> 8) & 0x3) << 6 | (s->Accuracy & 0x3F));
    res->Accuracy_MSB_Exp = static_cast<uint8_t>(((s->Accuracy >> 6) & 0xF) << 4);
    res->RExp_BExp = s->RExpBExp;
    return sizeof(GetSensorReadingFactorRes_T);
}

uint32_t GetSelTimeStamp(int)
{
    return static_cast<uint32_t>(time(nullptr));
}

int API_ChassisPowerOff(int BMCInst)
{
    return setPower(BMCInst, false);
}

int API_ChassisPowerReset(int BMCInst)
{
    return setPower(BMCInst, true);
}

void IDBG_LINUXAPP_DbgOut(int level, const char* fmt, const char* file, int line, ...)
{
    va_list ap;
    va_start(ap, line);
    debugLine(level, file, line, vformat(fmt, ap));
    va_end(ap);
}

void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char* fmt, const char* file, int line, ...)
{
    va_list ap;
    va_start(ap, line);
    debugLine(level, file, line, vformat(fmt, ap));
    va_end(ap);
}

} // extern "C"

namespace ipmistack {

int chassisPowerOn(int BMCInst)
{
    if (!validInst(BMCInst) || !attached())
        return -1;
    if (BMCInst == IPMI_MAX_BMC_INST)
        return -1; // the chassis is powered by its start-up, not by a call
    debugLine(132, __FILE__, __LINE__, "chassis power on requested, instance " + std::to_string(BMCInst));
    return nodePowerJob(BMCInst, kJobNodePowerOn) == 0 ? 0 : -1;
}

int chassisPowerState(int BMCInst)
{
    if (!validInst(BMCInst) || !attached())
        return -1;
    SharedLock lock(&g_BMCInfo[BMCInst].SensorSharedMemMutex);
    if (!lock.ok())
        return -1;
    // Read from the unit's status sensor, which its power jobs keep (sensor
    // 0 of either). The chassis's: offset 0 "power off", offset 1 "power
    // on" (set by the chassis power-on job, cleared by its power-off; a
    // cold chassis has neither). A node's: offset 0 "power off", offsets 2
    // to 8 the states of a powered node (powered, reset, CPU started, OS
    // running...).
    const SensorInfo_T* s = sensorEntry(kNodeStatusSensor, 0, BMCInst);
    if (!s)
        return -1;
    const uint32_t state = static_cast<uint32_t>(s->SensorReading) & 0x7FFF;
    const uint32_t on = BMCInst == IPMI_MAX_BMC_INST ? 0x2 : 0x1FC;
    return (state & on) != 0 ? 1 : 0;
}

} // namespace ipmistack
