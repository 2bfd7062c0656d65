#pragma once
// Shared internals of the platform start-up: trace records, the flag files
// and the records of the tree it reads.

#include "sptrace/sptrace.h"

#include <string>

namespace sp::platinit {

constexpr int TRACE_REGION = 43;           // T_REGION_LIB_POWER_INIT
constexpr unsigned short TRACE_MODULE = 6; // SP_MID_BASE_IPMI
constexpr unsigned INFO = 0x8001;
constexpr unsigned ERR = 0x8002;
constexpr unsigned DBG = 0x0801;

inline void trace(unsigned level, unsigned long id, const char* format, unsigned long a = 0, unsigned long b = 0,
                  unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, TRACE_REGION, TRACE_MODULE, id, format, a, b, c, d);
}
inline void traceStr(unsigned level, unsigned long id, const char* format, const char* str)
{
    sp_trace4(level, TRACE_REGION, TRACE_MODULE, id, format, str, 0, 0, 0, 0);
}

// Start-up state and boot-cause files.
constexpr const char* ACON_READY_FILE = "/var/nvrdisk/.bmcinit_acon_ready";
constexpr const char* BOOT_DIR = "/tmp/.boot";
constexpr const char* ACON_FILE = "/tmp/.boot/.acon";
constexpr const char* SBC_DIAG_ERROR_FILE = "/tmp/.boot/.sbc_diag_error";
constexpr const char* FPGA_WDT_IN_ACON_FILE = "/tmp/.boot/.fpga_wdt_in_acon";
constexpr const char* FPGA_WDT_FILE = "/tmp/.boot/.fpga_wdt";
constexpr const char* BMC_WDT_FILE = "/tmp/.boot/.bmc_wdt";
constexpr const char* IPMITHREAD_INFO_FILE = "/var/nvrdisk/current/ipmithread.info";
constexpr const char* PROCESS_READY_FILE = "/tmp/.boot/Process_Ready";
constexpr const char* BMC_READY_FILE = "/tmp/BMC_Ready";

// Component status bits (current_common_info_t.status).
constexpr uint32_t STATUS_INSTALLED = 0x80000000u;
constexpr uint32_t STATUS_INIT_COMPLETE = 0x40000000u;

// True when the system path exists under the root.
bool exists(const char* path);
// Sets or clears bits of the status word of a component's common
// information under its write lock; false when the component is missing.
bool updateStatus(int type, int no, uint32_t set, uint32_t clear);
// The status word of a component (0 when missing).
uint32_t componentStatus(int type, int no);

} // namespace sp::platinit
