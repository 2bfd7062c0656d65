#pragma once
// What the handler files of the job library share: trace records, the
// suspension test, the root's setup and current records, unit paths.

#include "prochelp/SystemRecords.h"

#include <stdint.h>

#include <pthread.h>

#include <string>

namespace jobrun {

constexpr unsigned kInfo = 0x8001;
constexpr unsigned kError = 0x8002;
constexpr unsigned kDebug = 0x0801;

// One record of region 127, module 144.
void trace(unsigned level, unsigned long id, const char* format, long a = 0, long b = 0, long c = 0, long d = 0);

// Debug flag bits of debug_flag[6] that hold a hardware step.
constexpr uint32_t kHoldNodePowerOn = 0x100;
constexpr uint32_t kHoldCpuStart = 0x200;
constexpr uint32_t kHoldNodeReset = 0x400;
constexpr uint32_t kHoldNodePreReset = 0x800;
constexpr uint32_t kHoldNodePowerOff = 0x1000;
constexpr uint32_t kHoldPanic = 0x1000000;
constexpr uint32_t kHoldShutdown = 0x2000000;
constexpr uint32_t kNoPowerOffNotice = 0x20000000;

// True (after the handler's information record `text` under `id`) when
// the job manager has the job suspended.
bool suspended(uint32_t job, unsigned long id, const char* text);

// The root's setup record (property 258); false when it cannot be read,
// the record then stays cleared.
bool readSetup(setup_system_info_t& setup);

// "/SYSTEM#0/NODE#3" and the like.
std::string unitPath(const char* kind, unsigned no);

// More hold bits of debug_flag[6].
constexpr uint32_t kHoldChassisPowerOn = 0x1;
constexpr uint32_t kHoldCmuPowerOn = 0x4;
constexpr uint32_t kHoldAocInit = 0x8;
constexpr uint32_t kHoldRouterPowerOn = 0x10;
constexpr uint32_t kHoldLinkUp = 0x80;
constexpr uint32_t kHoldLinkDown = 0x4000;
constexpr uint32_t kHoldAocStop = 0x20000;
constexpr uint32_t kHoldRouterPowerOff = 0x40000;
constexpr uint32_t kHoldCmuPowerOff = 0x80000;
constexpr uint32_t kHoldChassisPowerOff = 0x200000;
constexpr uint32_t kHoldPsuAdd = 0x400000;
constexpr uint32_t kHoldPsuRemove = 0x800000;

// A force word of the power-off jobs: 0, or one of bits 0, 1, 29, 30, 31.
inline bool validForce(uint32_t f)
{
    return f == 0 || (f & 0xE0000003u) != 0;
}
constexpr uint32_t kForced = 0x80000000u;

// Posts a PowerManagerReq_t power-off notice of the unit to the power
// manager's queue.
void postPowerOffNotice(uint32_t unitType, uint32_t number);

// The root's current record (property 263) changed under the root's write
// lock (taken on `lockPath`); 0, or the step that failed: 1 lock, 2 read,
// 3 write, with its result in `rc`.
int changeSystemInfo(const char* lockPath, void (*change)(current_system_info_t&, uint32_t), uint32_t arg, int& rc);

// One worker thread per unit of an all-unit job (at most 16 units).
class Workers {
public:
    // Starts `body` with a job_thread_arg_t {unit, mode}; a failed start is
    // reported on the debug console with the handler's line.
    void start(void* (*body)(void*), uint32_t unit, uint32_t mode, int line);
    // Joins every started worker once, in unit order; `failed` gets each
    // nonzero result (unit, result). The last nonzero result, or 0.
    int join(void (*failed)(uint32_t unit, int result, void* ctx) = nullptr, void* ctx = nullptr);

private:
    pthread_t handle_[16]{};
    bool started_[16]{};
};

// The body of a worker: copies and frees its argument, runs `handler`
// between its start and end records; the handler's result as the thread's.
void* workerBody(void* arg, int (*handler)(uint32_t, uint32_t), unsigned long block, const char* startText,
                 const char* endText);

// One receive of the interconnect task on its queue: true with a packet.
// A failing receive (the queue removed or never made) waits a second on the
// system clock before the task tries again, and is traced the first time
// only (`failureTraced` is the task's own flag).
bool receiveRiloJob(void* packet, bool& failureTraced);

// Handler results.
constexpr int kDone = 0;
constexpr int kRefused = -1;
constexpr int kFailed = -2;
constexpr int kSuspended = 1;

} // namespace jobrun
