#pragma once
// libsp_jobqueuingapi: the job manager of the base software as the service
// processor software calls it. Jobs are kept in one job table shared by
// every process (an owner-only file under the root, mapped, under a robust
// process-shared mutex). A job is handed over, as a job record in a queue
// packet, to the queue named at registration; a job whose target units
// overlap those of an earlier job that has not ended waits and is handed
// over when that job ends, in registration order. Each handed-over job gets
// one Job_EndNotice.
//
// Our values for what the callers leave open:
//   job codes     0x810000 hardware-log analysis; 0x8100, 0x8200, 0x8300,
//                 0x8400 interconnect link check, link-up, link-down,
//                 partition setting; 0x0100 to 0x01FF power jobs
//                 (see kJobCodeFlags); the handler jobs 0x81 to 0x8B
//                 (start, power-on, reset, requests) and 0xC1 to 0xC7
//                 (their stops and power-offs), each run by a JobExec_*
//                 handler of the host process (JOB_EXEC_QUEUE below)
//   class flags   every job holds the class flag of its code on its target
//                 units while it is queued or running:
//                   0x00400 power-on        0x00800 power-off
//                   0x01000 reset           0x02000 interconnect link
//                   0x04000 node control    0x10000 hardware-log analysis
//                 and a job registered with a mark flag holds that flag on
//                 its mark units while it runs (0x1000000: exclusive hold).
//   check flags   what a check refuses, as the callers pass them:
//                   0x17400  hardware-log job: any power-on, reset, link,
//                            node-control or hardware-log job on the units
//                   0x7400   a job in the way of an analysis
//                   0x7c00   a node's mask reopening: those and power-off
//                   0x3c00   a CMU controller's mask reopening: power-on,
//                            power-off, reset and link jobs
//                   0x14000  a node-control HAP: node-control and
//                            hardware-log jobs
//                 codes not in the table hold no class flag
//   end codes     Job_EndNotice 0 ended, 1 ended with an error, 2 refused
//   states        Job_StatusGet 1 queued, 2 running, 8 suspended

#include <stddef.h>
#include <stdint.h>

#define JOB_FLAG_POWER_ON 0x00400u
#define JOB_FLAG_POWER_OFF 0x00800u
#define JOB_FLAG_RESET 0x01000u
#define JOB_FLAG_LINK 0x02000u
#define JOB_FLAG_NODE_CONTROL 0x04000u
#define JOB_FLAG_HLOG 0x10000u
#define JOB_FLAG_EXCLUSIVE 0x1000000u

#define JOB_CODE_HLOG 0x810000u

#define JOB_STATE_QUEUED 1u
#define JOB_STATE_RUNNING 2u
#define JOB_STATE_SUSPENDED 8u

#define JOB_END_OK 0
#define JOB_END_ERROR 1
#define JOB_END_REFUSED 2

// Unit mask bits (64): node n, 16 + n router n, 32 + c CMU controller c,
// 40 to 57 PSUs, 59 the BOBC.
#define JOB_UNIT_NODE(n) (1ull << (n))
#define JOB_UNIT_ROUTER(n) (1ull << (16 + (n)))
#define JOB_UNIT_CMUC(c) (1ull << (32 + (c)))
#define JOB_UNIT_BOBC (1ull << 59)

// The job record: the first 256 bytes of the Data of a queue packet taken
// from the job's queue (little-endian).
#define JOB_PARAM_SIZE 208
struct job_record_t {
    uint32_t rsv0[2];
    uint32_t id;      // 8
    uint32_t rsv1[2];
    uint32_t code;    // 20: control code
    uint64_t target;  // 24: target unit mask
    uint32_t rsv2[2];
    uint32_t flags;   // 40: bit 0 all units of the control's class
    uint32_t rsv3;
    uint8_t param[JOB_PARAM_SIZE]; // 48: parameter block given at registration
};

#ifdef __cplusplus
static_assert(sizeof(job_record_t) == 256, "job_record_t is 256 bytes");
static_assert(offsetof(job_record_t, id) == 8, "id at 8");
static_assert(offsetof(job_record_t, code) == 20, "code at 20");
static_assert(offsetof(job_record_t, target) == 24, "target at 24");
static_assert(offsetof(job_record_t, flags) == 40, "flags at 40");
static_assert(offsetof(job_record_t, param) == 48, "param at 48");
extern "C" {
#endif

// Registers a job: 0 done, -1 failure (bad argument, table full).
// The parameter block is copied with the length its job code gives it
// (40 bytes unless the code's row says more; null: none). `flags` bit 0
// becomes the record's "all units of the class" flag (the libraries pass 0).
int Job_Regist(uint64_t target, uint32_t code, uint32_t flags, const void* param, const char* queue, int bmcInst);
// The same, refused (1) while a job with one of the check flags is queued
// or running on the check units; while it runs, the job holds the mark
// flag on the mark units. 0 registered.
int Job_CheckRegist(uint64_t target, uint32_t code, uint32_t flags, const void* param, const char* queue, int bmcInst,
                    uint64_t checkUnits, uint32_t checkFlags, uint64_t markUnits, uint32_t markFlag);
// The queue a job of `code` is handed to: JOB_EXEC_QUEUE for a code with a
// handler row, else `queue`.
const char* Job_DeliveryQueue(uint32_t code, const char* queue);
// The units a job of `code` may name: the unit class of its handler (the
// bits of the target mask), every unit for a known code without a handler
// (it goes to the queue its registrar names), 0 for a code the job manager
// does not know.
uint64_t Job_CodeUnits(uint32_t code);
// Registration from the shell (spjob): refused (-2) while no reader has
// opened the queue the job would be handed to (its file under the root),
// since nothing would ever take the job; otherwise as Job_Regist, with the
// new job's identifier in *id (when not null).
int Job_RegistToOpenQueue(uint64_t target, uint32_t code, uint32_t flags, const void* param, const char* queue,
                          uint32_t* id);
// 0 ended, 2 unknown job. The end code is kept for reading back.
int Job_EndNotice(uint32_t id, int code);
// The end code a job was ended with (the last 64 ended jobs are kept):
// 0, or -1 for a job not ended or no longer kept.
int Job_EndCodeGet(uint32_t id, int* end);
// The most recently ended job of control code `code` on any of `units`:
// 0 with its id and end code, or -1 when none is kept.
int Job_LastEnded(uint64_t units, uint32_t code, uint32_t* id, int* end);
// 0 with the state, -1 unknown job.
int Job_StatusGet(uint32_t id, uint32_t* state);
// Suspends or resumes a job (the job itself decides when to look). 0, or -1.
int Job_Suspend(uint32_t id);
int Job_Resume(uint32_t id);
// Word b receives the flags of the jobs queued or running on unit bit b.
int Job_CurrentQueueCheck(uint64_t units, uint32_t flags[64]);
// Word b receives `flag` when a running job holds unit b exclusively.
int Job_ExeclusiveTargetCheck(uint64_t units, uint32_t flags[64], uint32_t flag);
// Sets the running job's exclusive units. 0, or -1 for an unknown job.
int Job_ExclusiveTargetChange(uint32_t id, uint64_t units);

// Alarm-status enable reopening after an analysis. Opens (OR-set on
// /dev/sbc_as) now when no job is in the way, else when the last job in
// the way ends.
//   Job_CheckAllMaskOpen: for each unit of `set` (bits 0-15 nodes, 16 the
//     BOBC, 17-24 CMU controllers) its word of `rec`; in the way: for node
//     n a job of 0x7c00 on node n or router n, for the BOBC one of 0x3c00
//     on the BOBC, for CMU controller c one of 0x3c00 on its nodes, their
//     routers or the controller, or an exclusive hold of the controller.
//   Job_CheckMaskOpen: record `a` when no job of flags1 is on units1 and
//     none of flags2 on units2; otherwise record `b` now and `a` later.
// 0 accepted, -1 failure.
struct mbc_as_intr;
int Job_CheckAllMaskOpen(const struct mbc_as_intr* rec, uint32_t set);
int Job_CheckMaskOpen(const struct mbc_as_intr* a, const struct mbc_as_intr* b, uint64_t units1, uint32_t flags1,
                      uint64_t units2, uint32_t flags2);

// Handler jobs. A job whose control code has a handler row is handed
// over to JOB_EXEC_QUEUE (whatever queue it names; it may name none),
// where the host process's job runner takes it, resolves the handler by
// its name among the loaded libraries, calls it in the argument form of
// its row and ends the job: handler result 0 or 1 (found suspended) ends
// it with 0, -1 with 2 (refused), any other with 1; a handler that is not
// loaded ends it with 2. The unit argument is the lowest target bit in the
// code's unit class (bits 0-15 nodes, 16-31 routers, 32-39 CMUs, 40-57
// PSUs, 59 the BOBC), or 255 for a job on every unit of the class.
//   0x81 JobExec_PowerOnPSU (psu, 0, id)     0xC1 JobExec_PowerOffPSU (psu, 0)
//   0x82 JobExec_ExecHAPTblBIOU (1)          0xC2 JobExec_ExecHAPTblBIOU (0)
//   0x83 JobExec_PowerOnCMUCommon (cmu, id)  0xC3 JobExec_PowerOffCMUCommon (cmu, force)
//   0x84 JobExec_InitializeAOC (cmu, id)     0xC4 JobExec_StopAOC (cmu, 0)
//   0x85 JobExec_PowerOnRNRInNode (cmu, id)  0xC5 JobExec_PowerOffRNRInNode (cmu, 0)
//   0x86 JobExec_LinkupRNRInNode (rnr, id, 0)  0xC6 JobExec_LinkdownRNRInNode (rnr, 0)
//   0x87 JobExec_PowerOnNode (node, id)      0xC7 JobExec_PowerOffNode (node)
//   0x89 JobExec_ResetNode (node, id)
//   0x8A JobExec_PanicRequestNode (node, id)
//   0x8B JobExec_ShutdownRequestNode (node, id)
// The force word of 0xC3 is 1 for the node-control job, else 0.
#define JOB_EXEC_QUEUE "/var/JobExecQ"
#define JOB_CODE_NODE_CONTROL 0xC3u

// The job runner's thread body (argument unused): takes handler jobs
// until Job_ExecStop, each run on a thread of its own (jobs on other units
// run side by side); Job_ExecStop returns once the running handlers have. Job_ExecRun runs one job record: the handler's
// result, or -3 when the code has no handler or the handler is not loaded
// (the job is ended either way).
void* Job_ExecTask(void* unused);
void Job_ExecStop(void);
int Job_ExecRun(const struct job_record_t* rec);

// The node-control job of escalation: control 0 powers off the CMU that
// carries the node of BMC instance `instance` (1-16) with everything on it,
// as the power-off jobs do, one after the other: each node (0xC7), each
// router's links (0xC6), the routers (0xC5), the optical modules (0xC4) and
// the CMU (0xC3, force word 1). Each of these jobs holds the CMU controller
// and the unit it is for (the CMU's: both nodes and their routers). 0
// registered, -1 bad argument or refused.
int Job_Regist_NodeControl(uint32_t control, int instance);

// Runs one HAP on `path` under the job exclusion of `target`: refused (1)
// while a job with one of `flags` is queued or running on the target
// units; otherwise the target units are held (jobs registered meanwhile
// wait) while the HAP runs without error registration on the error record
// `info` (in the 128-byte record layout). `data`: 32 words, the HAP's two
// input words first; after a run the whole record the HAP left. 0 ran; the
// HAP's non-zero result; -1 bad argument. `info` is as the run left it (a
// failure fills it).
struct splog_info;
int Job_CheckExecHap_NodeIPMI(const char* path, const char* hap, const char* mode, uint32_t* data,
                              struct splog_info* info, uint64_t target, uint32_t flags);

// One line per job for the tool: "id state code target queue".
int Job_List(char* out, size_t size);

#ifdef __cplusplus
}
#endif
