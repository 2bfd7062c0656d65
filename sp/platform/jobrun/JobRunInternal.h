#pragma once
// What the handler files of the job library share: trace records, the
// suspension test, the root's setup and current records, unit paths.

#include "prochelp/SystemRecords.h"

#include <stdint.h>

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

// Handler results.
constexpr int kDone = 0;
constexpr int kRefused = -1;
constexpr int kFailed = -2;
constexpr int kSuspended = 1;

} // namespace jobrun
