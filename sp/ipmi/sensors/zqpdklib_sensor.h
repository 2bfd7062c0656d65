#pragma once
// The sensor API: discrete sensor states and SEL records in the IPMI stack,
// sensor reads and unit error checks, and the sensor save area that keeps
// states across a restart of the service processor that was not an AC-on.
//
// State and SEL calls return IPMI completion codes: 0, 203 (0xCB) the
// instance has no such sensor, 255 any other failure. The ZQAPI_ state calls
// take no lock; the zqpdklib_ forms hold the instance's sensor mutex. Lock
// order: the instance's SensorSharedMemMutex, then the save area semaphore
// "/filelock_snsdata%d" of its block.

#include "ipmistack/IpmiStack.h"

#include <stdint.h>

#define SNS_SAVE_AREA_FILE "/var/nvrdisk/current/sensor/snsdata"
#define SNS_SAVE_AREA_DIR "/var/nvrdisk/current/sensor"
#define SNS_SAVE_LOCK_NAME "/filelock_snsdata%d"
#define SNS_ACON_FILE "/tmp/.boot/.acon"
#define SNS_BLOCK_SIZE 1024
#define SNS_BLOCK_COUNT 18
#define SNS_NOT_PRESENT 0xCB
#define SNS_FAILURE 0xFF

// One saved sensor (4 bytes, little-endian).
struct mem_sensor_info {
    uint16_t SensorReading;
    uint8_t EventFlags;
    uint8_t EventLevel;
};
typedef mem_sensor_info SensorInfoMem_T;
static_assert(sizeof(mem_sensor_info) == 4, "mem_sensor_info is 4 bytes");

struct Morvel_Job_regist_flag_t {
    uint8_t BMCInst;
    uint8_t regist_method;
    uint8_t regist_mode;
    uint8_t rsv;
};

// Process-wide flags in block 0 of the save area (1024 bytes).
struct Various_sharemem_t {
    uint64_t job_in_sequence;
    Morvel_Job_regist_flag_t hjob_regist_flag[2][18];
    uint8_t rsv[872];
};
static_assert(sizeof(Various_sharemem_t) == 1024, "Various_sharemem_t is 1024 bytes");
static_assert(offsetof(Various_sharemem_t, hjob_regist_flag) == 8, "hjob_regist_flag at 8");

extern "C" {
// Block n of the save area (1 to 17: the instance's sensors, 0: the flags),
// or all ones when the area could not be opened or mapped.
extern uintptr_t Sensor_Save_Mapp[SNS_BLOCK_COUNT];

uint8_t ZQAPI_SetSensorWoS(uint8_t sensor, uint8_t dir, uint8_t offset, int BMCInst);
uint8_t ZQAPI_SetSensorWS(uint8_t sensor, uint8_t dir, uint8_t data1, uint8_t data2, uint8_t data3, int BMCInst,
                          uint16_t* recordID);
uint8_t ZQAPI_SaveSensorTypeSEL(uint8_t sensor, uint8_t dir, uint8_t data1, uint8_t data2, uint8_t data3,
                                int BMCInst, uint16_t* recordId);
uint8_t zqpdklib_SetSensorWoS(uint8_t sensor, uint8_t dir, uint8_t offset, int BMCInst);
uint8_t zqpdklib_SetSensorWS(uint8_t sensor, uint8_t dir, uint8_t data1, uint8_t data2, uint8_t data3, int BMCInst,
                             uint16_t* recordID);
uint8_t zqpdklib_exSetSensorWoS(uint8_t sensor, uint8_t offset, int BMCInst);
uint8_t zqpdklib_exSetSensorWS(uint8_t sensor, uint8_t data1, uint8_t data2, uint8_t data3, int BMCInst,
                               uint16_t* recordID);

int ZQAPI_GetSensorReading(int sensor, GetSensorReadingRes_T* out, int BMCInst);
int zqpdklib_getDiscreteStatusSensorStatus(int sensor, uint16_t* status, int BMCInst);
int isValidSensorBMCInst(uint8_t sensor, int BMCInst);
uint8_t GetInstSensorType(uint8_t sensor, int BMCInst);
uint8_t GetInstSensorOEM(uint8_t sensor, int BMCInst);
int zqpdklib_check_bobc_error(void);
int zqpdklib_check_cmuc_error(int cmuc_no);
int zqpdklib_check_rtnd_error(int rtnd_no);

int ZQAPI_MemSensorAreaInit(void);
int ZQAPI_MemSensorInfoWrite(uint8_t sensor, int BMCInst);
int ZQAPI_MemSensorInfoRecover(int BMCInst);
void zqpdklib_Various_sharemem_read(void* dp);
void zqpdklib_Various_sharemem_write(void* dp);
}

namespace sp::sensors {
// Takes the instance's sensor mutex (taking over from a dead holder):
// 0 or an error number; writes the failure lines of the sensor API.
int lockSensorMutex(int BMCInst, const char* file, int line);
void unlockSensorMutex(int BMCInst, const char* file, int line);
} // namespace sp::sensors
