#pragma once
// libipmistack: the IPMI stack of the base firmware as the service processor
// software calls it. The per-instance data g_BMCInfo (instances 1 to 17) lives
// in one mapping shared by every process using the stack, under process-shared
// robust mutexes; each instance keeps a persistent SEL; named queues carry
// whole packets between processes. Every file and IPC object it makes is
// owner-only.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#define IPMI_MAX_BMC_INST 17
#define IPMI_BMCINFO_COUNT 18
#define IPMI_MAX_SENSORS 512 // sensor number + 256 for LUN 1
#define MSG_PAYLOAD_SIZE 61440
#define SEL_MAX_RECORDS 1024
#define SEL_LAST_RECID 0xFFFE

#define CC_NORMAL 0x00
#define CC_OUT_OF_SPACE 0xC4
#define CC_PARAM_OUT_OF_RANGE 0xC9
#define CC_REQ_INV_LEN 0xC7
#define CC_SENSOR_NOT_PRESENT 0xCB
#define CC_UNSPECIFIED_ERR 0xFF

// Queue waits (GetMsg): without limit, or not at all; other values are
// seconds on the system clock.
#define WAIT_INFINITE (-1)
#define WAIT_NONE 0

// Slots of the platform hook table.
#define PDK_ONTASKSTARTUP 4
#define PDK_GETPSGOOD 5
#define PDK_MAX_HOOKS 64

// One sensor of an instance, as the stack keeps it. The first block is what
// the system reads and writes in place; the rest is the sensor's full record
// (conversion factors, unit, thresholds, name) for readings and the SDR.
struct SensorInfo_T {
    uint32_t IsSensorPresent;
    uint16_t SensorReading; // analog: raw byte; discrete: state bits
    uint16_t PreviousState;
    uint8_t SensorNumber;
    uint8_t SensorTypeCode;
    uint8_t EventTypeCode;
    uint8_t SensorOwnerLun;
    uint8_t EventFlags; // 0x20: reading unavailable
    uint8_t EventLevel;
    uint8_t OEMField;
    uint8_t Units1; // bits 7:6 analog data format
    uint8_t Units2; // base unit
    uint8_t Linearization;
    uint16_t M; // 10-bit two's complement
    uint16_t B; // 10-bit two's complement
    uint8_t RExpBExp; // bits 7:4 R, bits 3:0 B (signed nibbles)
    uint8_t Tolerance;
    uint16_t Accuracy;
    uint8_t Thresholds[6]; // LNR, LC, LNC, UNC, UC, UNR
    uint8_t MaxReading;
    uint8_t MinReading;
    uint8_t IsAnalog; // 1: threshold sensor with a full record
    uint8_t rsv[3];
    char Name[17];
    uint8_t rsv2[3];
};

struct IpmiConfig_T {
    uint8_t BMCSlaveAddr;
    uint8_t rsv[3];
};

struct SensorSharedMem_T {
    SensorInfo_T SensorInfo[IPMI_MAX_SENSORS];
};

struct BMCInfo_t {
    IpmiConfig_T IpmiConfig;
    pthread_mutex_t SensorSharedMemMutex; // robust, process-shared
    SensorSharedMem_T SensorSharedMem;
    uint8_t PowerState; // 1 on, 0 off (what the chassis calls set)
    uint8_t rsv[3];
    uint32_t PowerResets; // resets requested so far
};

// The stack's queue packet.
struct MsgPkt_T {
    uint32_t Param;
    uint8_t Channel;
    uint8_t NetFnLUN;
    uint8_t Cmd;
    uint8_t rsv;
    uint32_t Size; // bytes of Data in use
    uint8_t Data[MSG_PAYLOAD_SIZE];
};

#pragma pack(push, 1)
// The 16-byte IPMI system event record.
struct SELEventRecord_T {
    uint16_t ID;
    uint8_t Type;
    uint32_t TimeStamp;
    uint8_t GenID[2];
    uint8_t EvMRev;
    uint8_t SensorType;
    uint8_t SensorNum;
    uint8_t EvtDirType;
    uint8_t EvtData1;
    uint8_t EvtData2;
    uint8_t EvtData3;
};
struct AddSELRes_T {
    uint8_t CompletionCode;
    uint16_t RecID;
};
struct GetSensorReadingReq_T {
    uint8_t SensorNum;
};
struct GetSensorReadingRes_T {
    uint8_t CompletionCode;
    uint8_t SensorReading;
    uint8_t Flags;
    uint8_t ComparisonStatus;
    uint8_t OptionalStatus;
};
struct GetSensorTypeRes_T {
    uint8_t CompletionCode;
    uint8_t SensorType;
    uint8_t EventTypeCode;
};
struct GetSensorReadingFactorsReq_T {
    uint8_t SensorNum;
    uint8_t ReadingByte;
};
struct GetSensorReadingFactorRes_T {
    uint8_t CompletionCode;
    uint8_t NextReading;
    uint8_t M_LSB;
    uint8_t M_MSB_Tolerance;
    uint8_t B_LSB;
    uint8_t B_MSB_Accuracy;
    uint8_t Accuracy_MSB_Exp;
    uint8_t RExp_BExp;
};
#pragma pack(pop)
static_assert(sizeof(SELEventRecord_T) == 16, "SEL event record is 16 bytes");
static_assert(offsetof(SELEventRecord_T, TimeStamp) == 3, "TimeStamp at 3");
static_assert(offsetof(SELEventRecord_T, EvtDirType) == 12, "EvtDirType at 12");
static_assert(sizeof(AddSELRes_T) == 3, "AddSELRes_T is 3 bytes");
static_assert(sizeof(GetSensorReadingRes_T) == 5, "GetSensorReadingRes_T is 5 bytes");
static_assert(sizeof(GetSensorReadingFactorRes_T) == 8, "GetSensorReadingFactorRes_T is 8 bytes");

// SEL state of an instance.
struct SELInfo_T {
    uint16_t Entries;
    uint16_t NextID;
    uint32_t LastAddTime;
    uint32_t LastEraseTime;
};

extern "C" {

// Per-instance data, indexed by BMC instance (1 to 17; 0 unused). Points into
// the shared mapping of the current root; attached when the library loads and
// again whenever an entry sees that SP_ROOT has changed.
extern BMCInfo_t* g_BMCInfo;
// Platform hooks (process-local), null until a platform library fills them.
extern void* g_PDKHandle[PDK_MAX_HOOKS];

// Attaches g_BMCInfo to the current root's mapping (creating and initialising
// it, and loading the sensor tables, on first use). 0 on success.
int ipmistack_attach(void);

SensorInfo_T* GetSensorInfo(uint8_t SensorNum, uint8_t OwnerLUN, int BMCInst);
// Each returns the length of its response.
int GetSensorReading(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst);
int GetSensorType(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst);
int GetSensorReadingFactors(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst);

uint32_t GetSelTimeStamp(int BMCInst);
int AddSELEntry(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst);

// SEL access for the host process's command service and for tests.
int ipmistack_sel_info(int BMCInst, SELInfo_T* info);
// Record `recId` (0: the first); *next gets the following id (0xFFFF at the
// end). 0, or a completion code.
int ipmistack_sel_get(int BMCInst, uint16_t recId, SELEventRecord_T* rec, uint16_t* next);
int ipmistack_sel_clear(int BMCInst);
// Sets the id the next added record gets (1 to 0xFFFE).
int ipmistack_sel_set_next_id(int BMCInst, uint16_t id);

// Named queues under the root ("/var/ZumraTaskQ" -> $SP_ROOT/var/ZumraTaskQ).
// 0 = queued / taken.
int PostMsg(MsgPkt_T* pMsg, const char* Queue, int BMCInst);
int GetMsg(MsgPkt_T* pMsg, const char* Queue, int Timeout, int BMCInst);
// A notice the queue refused (PostMsg failed even with the spool), counted
// by its kind (1 to 23 characters) in "<queue>.refused" beside the queue
// (platform/RefusedCounts.h), so that the loss is known after the trace has
// wrapped; `ipmimain-ctl refused` shows the counts. 0 counted, -1 not.
int CountRefusedMsg(const char* Queue, const char* Kind);

int API_ChassisPowerOff(int BMCInst);
int API_ChassisPowerReset(int BMCInst);

void IDBG_LINUXAPP_DbgOut(int level, const char* fmt, const char* file, int line, ...)
    __attribute__((format(printf, 2, 5)));
void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char* fmt, const char* file, int line, ...)
    __attribute__((format(printf, 2, 5)));
}

// Where the stack keeps its data (system paths, under the root).
#define IPMISTACK_DIR "/var/ipmistack"
#define IPMISTACK_BMCINFO_FILE "/var/ipmistack/BMCInfo"
#define IPMISTACK_SEL_FILE "/conf/BMC%d/SEL.dat"
#define IPMISTACK_DEBUG_LOG "/var/log/ipmistack_debug.log"
// Sensor table of an instance: one sensor a line (see SensorTable.cpp).
#define IPMISTACK_SENSOR_TABLE "/sp/etc/ipmistack/sensors_inst%02d.txt"
