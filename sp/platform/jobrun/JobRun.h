#pragma once
// libsp_jobrun: the handlers through which the job manager carries out the
// power, reset and interconnect jobs of the chassis units inside the IPMI
// host process. Every handler runs to completion on its caller's thread
// and answers 0 done, -1 refused, -2 a hardware step failed, 1 the job was
// found suspended.

#include <stddef.h>
#include <stdint.h>

// One row of the job error table (28 bytes).
struct error_table_entry_t {
    char ras_code[16];
    uint8_t part1_pos[6];
    uint8_t part2_pos[6];
};
static_assert(sizeof(error_table_entry_t) == 28, "error_table_entry_t is 28 bytes");

// Argument of the per-unit worker threads of the all-unit jobs (8 bytes,
// allocated by the starting handler, freed by the thread body).
struct job_thread_arg_t {
    uint32_t unit;
    uint32_t mode;
};
static_assert(sizeof(job_thread_arg_t) == 8, "job_thread_arg_t is 8 bytes");

// Rows of the job error table.
enum {
    JOBRUN_ERR_NO_USE = 0,
    JOBRUN_ERR_PSU = 1,       // chassis power-on refused: not enough PSUs
    JOBRUN_ERR_CMU_FAN = 2,   // no CMU present, or not enough fans
    JOBRUN_ERR_LIQUID = 3,    // liquid emergency state
    JOBRUN_ERR_BOBC = 4,      // chassis sensor 33 not healthy
    JOBRUN_ERR_FANSPEED = 5,  // fan-speed check failed
};

extern "C" {
extern const error_table_entry_t errorTable[6];

int checkDiscreteSensorStatus(int BMCInst, int sensor, uint32_t mask);
void suspendHapExecForDVT(uint32_t mask);
int getUnitNoFromTarget(uint32_t targetLow, uint32_t targetHigh, uint32_t control, uint32_t flags, uint8_t* unit);
int execHAPWithLinkLog(const char* path, const char* hap, const char* mode, uint32_t* input, uint32_t* data);
int execHAPTableWithLinkLog(const char* path, const char* table);
void registErrorLog(int index, int BMCInst, const uint32_t* latch);
int getDBStatus(const char* path, uint32_t* status);
int setDBStatus(const char* path, int set, uint32_t bits);
int checkDBStatus(const char* path, uint32_t bits);
int checkPowerOnDisableFlag(uint32_t kind, uint32_t unit);
int JobExec_CollectHardLog(int BMCInst, uint32_t node, uint32_t mode, uint32_t target);
int JobExec_ExecHAPTblCMUStandby(void);

// Node jobs.
int JobExec_PowerOnNode(uint32_t node, uint32_t id);
int JobExec_PowerOffNode(uint32_t node);
int JobExec_ResetNode(uint32_t node, uint32_t id);
int JobExec_PanicRequestNode(uint32_t node, uint32_t id);
int JobExec_ShutdownRequestNode(uint32_t node, uint32_t id);
int JobExec_ExecHAPTblNode(uint32_t node, uint32_t mode);
int JobExec_ExecHAPTblPreReset(uint32_t node, uint32_t mode);
int JobExec_ExecHAPTblReset(uint32_t node, uint32_t mode);
int JobExec_ExecHAPTblCPUStart(uint32_t node);
int JobExec_ExecHAPTblNodePSW(uint32_t node, uint32_t mode);
void clearNodeResetRequest(uint32_t node);
void clearIOCableError(uint32_t node);
}

// Request parameters of the interconnect jobs (at byte 48 of the job record).
struct rilo_linkup_request_t {
    uint32_t ports; // physical ports to bring up
};
struct rilo_linkdown_request_t {
    uint8_t X, Y, Z, A, B, C; // coordinates of the ports' peers (0xFF: any)
    uint8_t zoffset;          // 0xFF: none; else the first Z of a four-step sweep
};
struct rilo_partition_request_t {
    uint32_t linkup;   // only traced
    uint32_t linkdown; // physical ports to take down
};

extern "C" {
// CMU controllers and routers.
int JobExec_ExecHAPTblCMU(uint32_t cmu, uint32_t mode);
int JobExec_ExecHAPTblAllCMU(uint32_t mode);
int JobExec_PowerOnCMUCommon(uint32_t cmu, uint32_t id);
int JobExec_PowerOffCMUCommon(uint32_t cmu, uint32_t force);
int JobExec_ExecHAPTblRNR(uint32_t cmu, uint32_t mode);
int JobExec_PowerOnRNRInNode(uint32_t cmu, uint32_t id);
int JobExec_PowerOffRNRInNode(uint32_t cmu, uint32_t force);
void* JobExec_ExecHAPTblCMUOnDemand(void* arg);
void* JobExec_ExecHAPTblRNROnDemand(void* arg);
void* JobExec_ExecHAPTblAOCOnDemand(void* arg);
void* JobExec_ExecHAPTblRNRLinkOnDemand(void* arg);

// Chassis, PSUs, BIOU, optical modules.
int JobExec_PowerOnPSU(uint32_t psu, uint32_t mode, uint32_t id);
int JobExec_PowerOffPSU(uint32_t psu, uint32_t mode);
int JobExec_ExecHAPTblAllPSU(uint32_t mode);
int JobExec_ExecHAPTblPSU(uint32_t psu, uint32_t mode);
int checkBeforePSUConfiguration(uint32_t psu, uint32_t mode);
int checkPowerSupplyErrorStatus(uint32_t psu);
int JobExec_ExecHAPTblBIOU(uint32_t mode);
int JobExec_ExecHAPTblAOC(uint32_t cmu, uint32_t mode);
int JobExec_InitializeAOC(uint32_t cmu, uint32_t id);
int JobExec_StopAOC(uint32_t cmu, uint32_t force);

// Interconnect links and the interconnect task.
int JobExec_ExecHAPTblRNRLink(uint32_t router, uint32_t mode);
int JobExec_LinkupRNRInNode(uint32_t router, uint32_t id, uint32_t flags);
int JobExec_LinkdownRNRInNode(uint32_t router, uint32_t force);
int JobExec_ExecHAPTblRemoteRNRLink(uint32_t router, uint32_t mode, uint32_t port);
void* RiloTask(void* arg);
void* RiloTaskOnDemand(void* record);
int JobExec_RiloLinkCheck(uint32_t router);
int JobExec_RiloLinkupRequest(uint32_t router, const rilo_linkup_request_t* req);
int JobExec_RiloLinkdownRequest(uint32_t router, const rilo_linkdown_request_t* req);
int JobExec_RiloPartitionSetRequest(uint32_t router, const rilo_partition_request_t* req);
int JobExec_RiloConfigInitialize(void);
int clearQuietCounterForRouter(uint32_t router, uint32_t port);

// Interconnect port states.
int isRiloPortOffline(int router, int port);
int isPhysicalPortOffline(int router, int port);
int isLogicalPortOffline(int router, int lport);
int isRiloPortExternal(int router, int port);
int isPhysicalPortExternal(int router, int port);
int isLogicalPortExternal(int router, int lport);
int checkWaitEnablePort(int router, uint32_t* mask);
int checkWaitEnableLogicalPort(int router, uint32_t* mask);
int updateRiloPortStatus(int router);
}
