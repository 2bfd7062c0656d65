// Sensor states and SEL records through the IPMI stack, sensor reads, unit
// error checks and the sensor save area.

#include "ipmi/sensors/zqpdklib_sensor.h"

#include "ipmistack/Internal.h"
#include "platform/RootPath.h"
#include "semhelp/ZqSem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

// The stand-in puts "[file:line]" in front of each line itself.
#define DBG(...) IDBG_LINUXAPP_DbgOut(130, __VA_ARGS__)

namespace {

// Changes sensor states in the shared BMC data, writes matching SEL records and mirrors each state
// into a mapped file, from which it can be recovered. The ZQAPI_ setters do the work without
// taking the sensor mutex; the zqpdklib_ setters take it around them and log failures.
// ZQAPI_MemSensorAreaInit must have mapped the file first, or saving a state fails. Block 0 of the
// area is separate from the sensors and is read and written as a whole, while block n holds the
// states of instance n.
constexpr uintptr_t kNoArea = ~uintptr_t(0);
constexpr size_t kAreaSize = SNS_BLOCK_SIZE * SNS_BLOCK_COUNT;

// Kept open together with the mapping, so that a repeated init can release both.
int g_areaFd = -1;
void* g_area = nullptr;
// Guards the mapping and unmapping only. The block table is read without it, so the init should be
// finished before other threads use the area.
std::mutex g_areaMutex;
// Block 0 when the area is not there.
uint8_t alt[SNS_BLOCK_SIZE];

SensorInfo_T* sensorOf(uint8_t sensor, int BMCInst)
{
    return GetSensorInfo(sensor, 0, BMCInst);
}

// Instances count from 1. Zero must be refused, since block 0 of the save area does not hold
// sensor states.
bool validInst(int BMCInst)
{
    return BMCInst >= 1 && BMCInst <= IPMI_MAX_BMC_INST;
}

// A dir of 1 sets the offset and any other value clears it: state 0x0005 with dir 0 and offset 2
// becomes 0x0001. An offset of 16 or more leaves the state unchanged.
void setState(SensorInfo_T* s, uint8_t dir, uint8_t offset)
{
    const uint16_t bit = offset < 16 ? static_cast<uint16_t>(1u << offset) : 0;
    const uint16_t state = dir == 1 ? (s->SensorReading | bit) : (s->SensorReading & ~bit);
    s->SensorReading = state;
    // Kept equal to the reading, so a later comparison of the two sees no change left to report.
    s->PreviousState = state;
}

// Clears every set offset 0 to 15 in ascending order, without SEL. 0 or the
// first failing clear's code; *failedBit the offset that failed.
uint8_t clearAll(uint8_t sensor, int BMCInst, int* failedBit)
{
    SensorInfo_T* s = sensorOf(sensor, BMCInst);
    if (!s)
        return SNS_NOT_PRESENT;
    // The reading is tested afresh in each round, as every clear changes it and saves it. If one
    // fails, the lower offsets stay cleared.
    for (int n = 0; n < 16; ++n) {
        if (!(s->SensorReading & (1u << n)))
            continue;
        const uint8_t rc = ZQAPI_SetSensorWoS(sensor, 0, static_cast<uint8_t>(n), BMCInst);
        if (rc != 0) {
            *failedBit = n;
            return rc;
        }
    }
    return 0;
}

// Holds the instance's sensor mutex for one scope.
class SensorLock {
public:
    // Keeps the file pointer until the destructor logs with it, so pass a string that lives as
    // long, such as __FILE__.
    SensorLock(int BMCInst, const char* file, int line) : inst_(BMCInst), file_(file), line_(line)
    {
        ok_ = sp::sensors::lockSensorMutex(BMCInst, file, line) == 0;
    }
    ~SensorLock()
    {
        // Unlocks only what was locked; after a failed lock the mutex may belong to someone else.
        if (ok_)
            sp::sensors::unlockSensorMutex(inst_, file_, line_);
    }
    // A copy would unlock the same mutex a second time.
    SensorLock(const SensorLock&) = delete;
    SensorLock& operator=(const SensorLock&) = delete;
    bool ok() const { return ok_; }

private:
    int inst_;
    const char* file_;
    int line_;
    bool ok_ = false;
};

// Gives null while the area is not mapped. The index is not checked here, so callers pass 0 or an
// instance that passed validInst.
void* block(int n)
{
    return Sensor_Save_Mapp[n] == kNoArea ? nullptr : reinterpret_cast<void*>(Sensor_Save_Mapp[n]);
}

} // namespace

namespace sp::sensors {

int lockSensorMutex(int BMCInst, const char* file, int line)
{
    // The instance is checked before it serves as an index, and the stack is attached before
    // g_BMCInfo is used. Any of these failing is reported as EINVAL.
    if (!validInst(BMCInst) || ipmistack_attach() != 0 || !g_BMCInfo) {
        DBG("Error acquiring mutex in Thread ID %d Errno:%d\n", file, line, static_cast<int>(getpid()), EINVAL);
        return EINVAL;
    }
    const int rc = ipmistack::lockShared(&g_BMCInfo[BMCInst].SensorSharedMemMutex);
    if (rc != 0)
        DBG("Error acquiring mutex in Thread ID %d Errno:%d\n", file, line, static_cast<int>(getpid()), rc);
    return rc;
}

// Call only after lockSensorMutex returned 0 for the same instance, because the instance and
// g_BMCInfo are not checked again.
void unlockSensorMutex(int BMCInst, const char* file, int line)
{
    if (pthread_mutex_unlock(&g_BMCInfo[BMCInst].SensorSharedMemMutex) != 0)
        DBG("Error in releasing mutex in Thread ID %d\n", file, line, static_cast<int>(getpid()));
}

} // namespace sp::sensors

extern "C" {

// Block addresses held as integers. Each entry needs the explicit kNoArea, because block() would
// take a zero for a mapped address.
uintptr_t Sensor_Save_Mapp[SNS_BLOCK_COUNT] = {kNoArea, kNoArea, kNoArea, kNoArea, kNoArea, kNoArea,
                                              kNoArea, kNoArea, kNoArea, kNoArea, kNoArea, kNoArea,
                                              kNoArea, kNoArea, kNoArea, kNoArea, kNoArea, kNoArea};

// Takes no sensor mutex itself, so the zqpdklib_ setters can call it, even repeatedly, while they
// hold it.
uint8_t ZQAPI_SetSensorWoS(uint8_t sensor, uint8_t dir, uint8_t offset, int BMCInst)
{
    SensorInfo_T* s = sensorOf(sensor, BMCInst);
    if (!s) {
        DBG("ZQAPI_SetSensorWoS Error at GetSensorInfo sns:%d dir:%d bit:0x%0x BMCInst:%d", __FILE__, __LINE__,
            sensor, dir, offset, BMCInst);
        return SNS_NOT_PRESENT;
    }
    // The state changes before it is saved. If saving fails, the call returns SNS_FAILURE but the
    // new state stays in shared memory.
    setState(s, dir, offset);
    return ZQAPI_MemSensorInfoWrite(sensor, BMCInst) == 0 ? 0 : SNS_FAILURE;
}

uint8_t ZQAPI_SetSensorWS(uint8_t sensor, uint8_t dir, uint8_t data1, uint8_t data2, uint8_t data3, int BMCInst,
                          uint16_t* recordID)
{
    if (!recordID)
        return SNS_FAILURE;
    // The low four bits of data1 are the offset: 0x52 changes offset 2. The state is set first, so
    // that a record which includes the reading shows the new one; if the record then fails, the
    // state is not taken back.
    const uint8_t rc = ZQAPI_SetSensorWoS(sensor, dir, data1 & 0x0F, BMCInst);
    if (rc != 0)
        return rc;
    return ZQAPI_SaveSensorTypeSEL(sensor, dir, data1, data2, data3, BMCInst, recordID);
}

uint8_t ZQAPI_SaveSensorTypeSEL(uint8_t sensor, uint8_t dir, uint8_t data1, uint8_t data2, uint8_t data3,
                                int BMCInst, uint16_t* recordId)
{
    if (!recordId)
        return SNS_FAILURE;
    SensorInfo_T* s = sensorOf(sensor, BMCInst);
    if (!s) {
        DBG("ZQAPI_SaveSensorTypeSEL Error at GetSensorInfo sns:%d BMCInst:%d", __FILE__, __LINE__, sensor,
            BMCInst);
        return SNS_NOT_PRESENT;
    }
    SELEventRecord_T rec;
    memset(&rec, 0, sizeof rec);
    rec.ID = 0;
    rec.Type = 0x02;
    rec.TimeStamp = GetSelTimeStamp(BMCInst);
    rec.GenID[0] = g_BMCInfo[BMCInst].IpmiConfig.BMCSlaveAddr;
    rec.GenID[1] = s->SensorOwnerLun & 0x03;
    rec.EvMRev = 0x04;
    rec.SensorType = s->SensorTypeCode;
    rec.SensorNum = s->SensorNumber;
    // Bit 7 marks a deassertion: event type 0x6F is stored as 0xEF when dir is 0.
    rec.EvtDirType = static_cast<uint8_t>(s->EventTypeCode | (dir == 0 ? 0x80 : 0));
    // Threshold sensors (event type 1) keep data1 whole and record the current reading, so the
    // caller's data2 is not used. For other types data1 keeps only its offset under a fixed upper
    // half: 0x15 becomes 0xA5.
    if (s->EventTypeCode == 1) {
        rec.EvtData1 = data1;
        rec.EvtData2 = static_cast<uint8_t>(s->SensorReading & 0xFF);
    } else {
        rec.EvtData1 = static_cast<uint8_t>((data1 & 0x0F) | 0xA0);
        rec.EvtData2 = data2;
    }
    rec.EvtData3 = data3;
    AddSELRes_T res;
    memset(&res, 0, sizeof res);
    AddSELEntry(reinterpret_cast<uint8_t*>(&rec), sizeof rec, reinterpret_cast<uint8_t*>(&res), BMCInst);
    *recordId = res.RecID;
    // Success is judged by the record ID, where 0 means nothing was added. If the completion code
    // is 0 as well, SNS_FAILURE is returned so that the caller still sees an error.
    return res.RecID != 0 ? 0 : (res.CompletionCode ? res.CompletionCode : SNS_FAILURE);
}

uint8_t zqpdklib_SetSensorWoS(uint8_t sensor, uint8_t dir, uint8_t offset, int BMCInst)
{
    // Held until return, so the change in shared memory and its copy in the save area are made
    // under one lock.
    SensorLock lock(BMCInst, __FILE__, __LINE__);
    if (!lock.ok()) {
        DBG("zqpdklib_SetSensorWoS Error at OS_THREAD_MUTEX_ACQUIRE_LOCK BMCInst:%d ret:%d", __FILE__, __LINE__,
            BMCInst, -1);
        return SNS_FAILURE;
    }
    const uint8_t rc = ZQAPI_SetSensorWoS(sensor, dir, offset, BMCInst);
    if (rc != 0)
        DBG("zqpdklib_SetSensorWoS Error sns:%d dir:%d bit:0x%x BMCInst:%d", __FILE__, __LINE__, sensor, dir,
            offset, BMCInst);
    return rc;
}

uint8_t zqpdklib_SetSensorWS(uint8_t sensor, uint8_t dir, uint8_t data1, uint8_t data2, uint8_t data3, int BMCInst,
                             uint16_t* recordID)
{
    // Checked before the lock, so a bad call does not wait for the mutex.
    if (!recordID) {
        DBG("zqpdklib_SetSensorWS param Error", __FILE__, __LINE__);
        return SNS_FAILURE;
    }
    SensorLock lock(BMCInst, __FILE__, __LINE__);
    if (!lock.ok()) {
        DBG("zqpdklib_SetSensorWS Error at OS_THREAD_MUTEX_ACQUIRE_LOCK sns:%d BMCInst:%d ret:%d", __FILE__,
            __LINE__, sensor, BMCInst, -1);
        return SNS_FAILURE;
    }
    const uint8_t rc = ZQAPI_SetSensorWS(sensor, dir, data1, data2, data3, BMCInst, recordID);
    if (rc != 0)
        DBG("zqpdklib_SetSensorWS Error sns:%d dir:%d e1:0x%x e2:0x%x e3:0x%x BMCInst:%d", __FILE__, __LINE__,
            sensor, dir, data1, data2, data3, BMCInst);
    return rc;
}

// Leaves offset as the only one asserted. A state of 0x0006 with offset 2 loses offsets 1 and 2,
// then gains 2 again, and ends as 0x0004.
uint8_t zqpdklib_exSetSensorWoS(uint8_t sensor, uint8_t offset, int BMCInst)
{
    // One lock covers the clearing and the setting, so others that take the mutex do not meet the
    // state in between with nothing asserted.
    SensorLock lock(BMCInst, __FILE__, __LINE__);
    if (!lock.ok()) {
        DBG("zqpdklib_exSetSensorWoS Error at OS_THREAD_MUTEX_ACQUIRE_LOCK sns:%d BMCInst:%d ret:%d", __FILE__,
            __LINE__, sensor, BMCInst, -1);
        return SNS_FAILURE;
    }
    if (!sensorOf(sensor, BMCInst)) {
        DBG("zqpdklib_exSetSensorWoS Error at GetSensorInfo sns:%d BMCInst:%d", __FILE__, __LINE__, sensor,
            BMCInst);
        return SNS_NOT_PRESENT;
    }
    int bit = 0;
    uint8_t rc = clearAll(sensor, BMCInst, &bit);
    if (rc != 0) {
        DBG("zqpdklib_exSetSensorWoS Error at deassert sns:%d BMCInst:%d bit:0x%x", __FILE__, __LINE__, sensor,
            BMCInst, bit);
        return rc;
    }
    // With an offset of 16 or more nothing is set here, and the sensor ends with no offset
    // asserted.
    return ZQAPI_SetSensorWoS(sensor, 1, offset, BMCInst);
}

uint8_t zqpdklib_exSetSensorWS(uint8_t sensor, uint8_t data1, uint8_t data2, uint8_t data3, int BMCInst,
                               uint16_t* recordID)
{
    if (!recordID) {
        DBG("zqpdklib_exSetSensorWS param Error", __FILE__, __LINE__);
        return SNS_FAILURE;
    }
    SensorLock lock(BMCInst, __FILE__, __LINE__);
    if (!lock.ok()) {
        DBG("zqpdklib_exSetSensorWS Error at OS_THREAD_MUTEX_ACQUIRE_LOCK sns:%d BMCInst:%d ret:%d", __FILE__,
            __LINE__, sensor, BMCInst, -1);
        return SNS_FAILURE;
    }
    if (!sensorOf(sensor, BMCInst)) {
        DBG("zqpdklib_exSetSensorWS Error at GetSensorInfo sns:%d BMCInst:%d", __FILE__, __LINE__, sensor,
            BMCInst);
        return SNS_NOT_PRESENT;
    }
    int bit = 0;
    // The clears write no SEL records, so only the assertion below is logged. If a clear fails,
    // neither the new state nor a record is written.
    const uint8_t rc = clearAll(sensor, BMCInst, &bit);
    if (rc != 0) {
        DBG("zqpdklib_exSetSensorWS Error at bit deassert sns:%d BMCInst:%d bit:0x%x", __FILE__, __LINE__,
            sensor, BMCInst, bit);
        return rc;
    }
    return ZQAPI_SetSensorWS(sensor, 1, data1, data2, data3, BMCInst, recordID);
}

int ZQAPI_GetSensorReading(int sensor, GetSensorReadingRes_T* out, int BMCInst)
{
    if (!out) {
        DBG("ZQAPI_GetSensorReading param Error", __FILE__, __LINE__);
        return -1;
    }
    // The request carries the sensor number in one byte, so only the low eight bits count: 260
    // would read sensor 4.
    uint8_t req = static_cast<uint8_t>(sensor);
    GetSensorReading(&req, 1, reinterpret_cast<uint8_t*>(out), BMCInst);
    return out->CompletionCode == 0 ? 0 : -1;
}

// The result is 0 even when the reading fails, so callers cannot detect that from the return
// value. The response is zeroed first, and one left untouched gives a status of 0x8000.
int zqpdklib_getDiscreteStatusSensorStatus(int sensor, uint16_t* status, int BMCInst)
{
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    ZQAPI_GetSensorReading(sensor, &res, BMCInst);
    // Bit 15 is set in every status returned here; offsets 0 to 14 are the sensor's own. With
    // ComparisonStatus 0x20 and OptionalStatus 0 the status is 0x8020.
    if (status)
        *status = static_cast<uint16_t>(res.ComparisonStatus | ((res.OptionalStatus | 0x80) << 8));
    return 0;
}

// Returns 1 for a sensor that applies to the instance, 0 for one that does not and SNS_NOT_PRESENT
// for an unknown one, so compare with 1 instead of testing for non-zero.
int isValidSensorBMCInst(uint8_t sensor, int BMCInst)
{
    SensorInfo_T* s = sensorOf(sensor, BMCInst);
    if (!s)
        return SNS_NOT_PRESENT;
    if (s->SensorTypeCode == 0)
        return 0;
    const uint8_t oem = s->OEMField;
    if (BMCInst == 17)
        return oem == 0 ? 1 : 0;
    // Instances 3, 11 and 5 have extra OEM bits of their own. Without them they still fall through
    // to the odd/even rule.
    if ((BMCInst == 3 || BMCInst == 11) && (oem & 0x04))
        return 1;
    if (BMCInst == 5 && (oem & 0x08))
        return 1;
    // Even instances look at bit 0 and odd ones at bit 1: an OEM field of 0x01 is valid for
    // instance 4 but not for 7.
    return (oem >> (BMCInst % 2)) & 1;
}

uint8_t GetInstSensorType(uint8_t sensor, int BMCInst)
{
    SensorInfo_T* s = sensorOf(sensor, BMCInst);
    return s ? s->SensorTypeCode : 255;
}

// An unknown sensor gives 0, which cannot be told from an OEM field that is 0.
uint8_t GetInstSensorOEM(uint8_t sensor, int BMCInst)
{
    SensorInfo_T* s = sensorOf(sensor, BMCInst);
    return s ? s->OEMField : 0;
}

namespace {
// Offsets 5 to 9 of a unit's status sensor mean an error.
bool inError(int sensor, int BMCInst)
{
    uint16_t status = 0;
    zqpdklib_getDiscreteStatusSensorStatus(sensor, &status, BMCInst);
    // The mask covers bits 5 to 9, so the forced bit 15 does not matter. A reading that failed and
    // left the response zeroed counts as no error.
    return (status & 0x3E0) != 0;
}
} // namespace

int zqpdklib_check_bobc_error(void)
{
    return inError(33, 17) ? -1 : 0;
}

// A CMUC is in error if the shared unit or either of its two instances is. For CMUC 3 these are
// instances 7 and 8, which belong to routers 6 and 7.
int zqpdklib_check_cmuc_error(int cmuc_no)
{
    if (zqpdklib_check_bobc_error() != 0)
        return -1;
    if (inError(10, 2 * cmuc_no + 1) || inError(10, 2 * cmuc_no + 2))
        return -1;
    return 0;
}

int zqpdklib_check_rtnd_error(int rtnd_no)
{
    if (zqpdklib_check_bobc_error() != 0)
        return -1;
    return inError(10, rtnd_no + 1) ? -1 : 0;
}

int ZQAPI_MemSensorAreaInit(void)
{
    std::lock_guard<std::mutex> guard(g_areaMutex);
    // A repeated call drops the old mapping and starts again. The table is reset before anything
    // can fail, so after an error block() gives null and not an address that is no longer mapped.
    if (g_area) {
        munmap(g_area, kAreaSize);
        g_area = nullptr;
    }
    if (g_areaFd >= 0) {
        close(g_areaFd);
        g_areaFd = -1;
    }
    for (auto& b : Sensor_Save_Mapp)
        b = kNoArea;
    // Owner-only: the saved states decide what the sensors show after a
    // restart, and block 0 carries the job flags.
    const std::string path = sp::platform::rootPath(SNS_SAVE_AREA_FILE);
    struct stat st;
    // Must be asked before the open, since O_CREAT makes the file exist either way.
    const bool fresh = stat(path.c_str(), &st) != 0;
    const int fd = ipmistack::openOwnerOnly(SNS_SAVE_AREA_FILE, O_RDWR | O_CREAT);
    if (fd < 0)
        return -1;
    // The file must cover the whole mapping, because touching a mapped page beyond its end raises
    // SIGBUS. Extending it keeps the states already saved, and a file that is long enough is not
    // touched.
    if (fresh || (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) < kAreaSize)) {
        // A new (or cut short) area: 18 blocks of zeros where nothing was.
        if (ftruncate(fd, kAreaSize) != 0) {
            close(fd);
            return -1;
        }
    }
    // MAP_SHARED carries the writes through to the file, which a later run needs in order to
    // recover the states.
    void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return -1;
    }
    g_area = p;
    g_areaFd = fd;
    for (int n = 0; n < SNS_BLOCK_COUNT; ++n)
        Sensor_Save_Mapp[n] = reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(n) * SNS_BLOCK_SIZE;
    return 0;
}

int ZQAPI_MemSensorInfoWrite(uint8_t sensor, int BMCInst)
{
    if (!validInst(BMCInst) || !block(BMCInst)) {
        DBG("ZQAPI_MemSensorInfoWrite Error at save area invalid BMCInst:%d", __FILE__, __LINE__, BMCInst);
        return -1;
    }
    SensorInfo_T* s = sensorOf(sensor, BMCInst);
    if (!s) {
        DBG("ZQAPI_MemSensorInfoWrite Error at GetSensorInfo sns:%d BMCInst:%d", __FILE__, __LINE__, sensor,
            BMCInst);
        return -1;
    }
    // The save area has a named lock per instance, separate from the sensor mutex. Callers may
    // already hold the mutex, so take the two in that order.
    char name[32];
    snprintf(name, sizeof name, SNS_SAVE_LOCK_NAME, BMCInst);
    zqlib_sem_t* sem = _zqlib_sem_open(name, 0);
    if (!sem) {
        DBG("ZQAPI_MemSensorInfoWrite Error at sem_open sns:%d BMCInst:%d", __FILE__, __LINE__, sensor, BMCInst);
        return -1;
    }
    const int lrc = _zqlib_sem_lock(sem, name, 0);
    if (lrc != 0) {
        DBG("ZQAPI_MemSensorInfoWrite Error at sem_lock%d sns:%d BMCInst:%d", __FILE__, __LINE__, lrc, sensor,
            BMCInst);
        // The lock was not obtained, so the semaphore is closed without an unlock.
        zqlib_sem_close(sem);
        return -1;
    }
    // A block is an array indexed by sensor number. PreviousState is not saved, as recovery
    // derives it from the reading.
    auto* e = static_cast<mem_sensor_info*>(block(BMCInst)) + sensor;
    e->SensorReading = s->SensorReading;
    e->EventFlags = s->EventFlags;
    e->EventLevel = s->EventLevel;
    _zqlib_sem_unlock(sem, name, 0);
    _zqlib_sem_close(sem, 0);
    return 0;
}

int ZQAPI_MemSensorInfoRecover(int BMCInst)
{
    // Tested before the instance and the area, so after AC-on the call returns 0 whatever state
    // these are in.
    if (access(sp::platform::rootPath(SNS_ACON_FILE).c_str(), F_OK) == 0)
        return 0; // AC-on: the sensors start from their initial states
    if (!validInst(BMCInst) || !block(BMCInst)) {
        DBG("ZQAPI_MemSensorInfoRecover Error at save area invalid BMCInst:%d", __FILE__, __LINE__, BMCInst);
        return -1;
    }
    SensorLock lock(BMCInst, __FILE__, __LINE__);
    if (!lock.ok()) {
        DBG("ZQAPI_MemSensorInfoRecover Error at OS_THREAD_MUTEX_ACQUIRE_LOCK BMCInst:%d ret:%d", __FILE__,
            __LINE__, BMCInst, -1);
        return -1;
    }
    const auto* saved = static_cast<const mem_sensor_info*>(block(BMCInst));
    for (int i = 0; i < 256; ++i) {
        SensorInfo_T& s = g_BMCInfo[BMCInst].SensorSharedMem.SensorInfo[i];
        s.SensorReading = saved[i].SensorReading;
        // The saved reading fills both fields, so recovery does not look like a change of state.
        s.PreviousState = saved[i].SensorReading;
        s.EventFlags = saved[i].EventFlags;
        s.EventLevel = saved[i].EventLevel;
    }
    return 0;
}

// The caller's buffer must hold SNS_BLOCK_SIZE bytes. Without a mapped area it receives alt, which
// is zeros until something is written.
void zqpdklib_Various_sharemem_read(void* dp)
{
    if (!dp)
        return;
    const void* b = block(0);
    memcpy(dp, b ? b : alt, SNS_BLOCK_SIZE);
}

// Replaces the whole block, so to change a few bytes read it first and write it back. What goes to
// alt lives only in this process and is not copied over when the area is mapped later.
void zqpdklib_Various_sharemem_write(void* dp)
{
    if (!dp)
        return;
    void* b = block(0);
    memcpy(b ? b : alt, dp, SNS_BLOCK_SIZE);
}

} // extern "C"
