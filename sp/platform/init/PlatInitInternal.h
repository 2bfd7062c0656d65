#pragma once
// Shared internals of the platform start-up: trace records, the flag files
// and the records of the tree it reads.

#include "sptrace/sptrace.h"

#include <stdint.h>

#include <initializer_list>
#include <string>

namespace sp::sysobj {
class Component;
}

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
// A component of the tree by type and number (searched from the root, or
// from `under` when given); null when missing.
sp::sysobj::Component* component(int type, int no, sp::sysobj::Component* under = nullptr);
// The status word of a component found as component() finds it (0 when
// missing).
uint32_t componentStatus(int type, int no, sp::sysobj::Component* under = nullptr);
// Sets and clears status bits of a component under its write lock.
bool setStatus(sp::sysobj::Component* c, uint32_t set, uint32_t clear = 0);
// The same, for a caller that holds the write lock of the component or of
// a unit above it.
void setStatusLocked(sp::sysobj::Component* c, uint32_t set, uint32_t clear = 0);
// Marks a component installed.
inline bool markInstalled(sp::sysobj::Component* c)
{
    return setStatus(c, STATUS_INSTALLED);
}
// Marks every component below `parent` installed, except those of the
// listed types; the parent's write lock is held throughout.
void markChildrenInstalled(sp::sysobj::Component* parent, std::initializer_list<int> except = {});

// Read-modify-write of a record of the root (property key) under the
// root's write lock: `change` gets the record and returns false to leave
// it unwritten. False when there is no root or the access failed.
bool changeRootRecord(int key, void* record, unsigned size, bool (*change)(void* record, void* ctx), void* ctx);
template <class Record, class F>
bool changeRoot(int key, F change)
{
    Record rec{};
    return changeRootRecord(key, &rec, sizeof rec,
                            [](void* r, void* c) -> bool { return (*static_cast<F*>(c))(*static_cast<Record*>(r)); },
                            &change);
}

// A board controller register (cabinet 0, 1 to 4 bytes) read or written
// through the environment device; false when the request failed.
bool boardReg(bool read, uint32_t address, uint32_t& value, unsigned size);
// The alarm-status (0x200) and environment enables (0xc000 of a CMU
// controller, 0x8000 of a node) of CMU `c`'s controller (when `controller`)
// and of its nodes marked in `nodes`, opened or closed by the driver's mask
// requests; false when a request failed. Never by a read and a write of the
// enable register: the driver closes a controller's transfer-end enables
// while it takes a transfer's end and opens them again after, under the
// controller's lock that the mask requests take too, so a plain rewrite
// made across that moment leaves the controller's next transfer without its
// end interrupt (it then waits out its whole time-out).
bool cmuEnables(int c, bool controller, const bool nodes[2], bool open);

// ---- power button of the GPIO loop ----
void Rise_Edge_Interrupt();
// trigger: 0 button low at a wake-up, 1 release, 2 hold time passed.
void Fall_Edge_Interrupt(int trigger);
int Rise_Time_Past_Check();
void Clear_Button_State();

// ---- HAP and table wrappers ----
// The unit path of a unit kind (BOBC 303, CMU controller 302, node 301,
// router 300); empty for any other kind.
std::string unitPath(int compo, int no);
// Runs a HAP on one unit. A failure is buffered as a start-up error with
// the engine's error record (unless debug bit 0x1); Hap_Exec then returns
// 0, Hap_Exec_with_Error -1.
int Hap_Exec(int compo, int compo_no, const char* name, const char* mode, uint32_t* para, uint32_t* data);
int Hap_Exec_with_Error(int compo, int compo_no, const char* name, const char* mode, uint32_t* para,
                        uint32_t* data);
// Runs a table on the units of the kinds listed (ended by 0), all with the
// same number. A failure is buffered; -1 only for the failures its caller
// must act on (see the source), else 0.
int Hap_Tbl_Exec(const int* compos, int compo_no, const char* name);

// The IORC's FRU ROM, kept by the service processor as the file
// /iorc/frurom: checked and taken into the IORC's FRU copy. 0, -1 when the
// file cannot be read whole, -2 on a checksum error (each recorded).
int read_iorc_pseudo_frurom(sp::sysobj::Component* iorc);

} // namespace sp::platinit
