#pragma once
// libnode_oemcmd: the node firmware's OEM IPMI requests (NetFn 0x38) and the
// service processor's node notices (reset, release with the boot data in SBC
// RAM, CPU start, interrupts). The IPMI message handler finds the request
// entries by name and calls them with the decoded request; the node
// interface layer calls the notice entries with the node's BMC instance.

#include "splogger/SplogTypes.h"

#include <pthread.h>
#include <stdint.h>

#define NODECMD_NODES 16
#define NODECMD_TRACE_REGION 149

// Completion codes written by the request entries.
#define NODECMD_CC_OK 0x00
#define NODECMD_CC_NO_TRANSFER 0x81
#define NODECMD_CC_END_OF_FILE 0x82
#define NODECMD_CC_NO_SPACE 0xC4
#define NODECMD_CC_INVALID 0xCC
#define NODECMD_CC_FAILED 0xFF

// Trace levels the library writes; others are dropped.
#define NODECMD_TL_INFO 0x8001u
#define NODECMD_TL_ERROR 0x8002u
#define NODECMD_TL_DEBUG 0x0801u
#define NODECMD_TL_DETAIL 0x0001u

struct traceData {
    uint32_t data[8];
};
static_assert(sizeof(traceData) == 32, "traceData is 32 bytes");

struct cmd_error_info_t {
    uint8_t rsv0;
    uint8_t flags; // 0x20: the call failed
    uint16_t rsv1;
    uint32_t pid;
    uint32_t call;
    int32_t result;
    uint32_t rsv2[13];
    int32_t error;
};
static_assert(sizeof(cmd_error_info_t) == 72, "cmd_error_info_t is 72 bytes");

struct node_res_data_t {
    uint8_t node;
    uint8_t rsv[23];
};
static_assert(sizeof(node_res_data_t) == 24, "resData rows are 24 bytes");

extern "C" {
extern pthread_mutex_t cmd_mutex_lock[NODECMD_NODES];
extern pthread_mutex_t cmddLock[NODECMD_NODES];
extern cmd_error_info_t cmd_error_info;
extern node_res_data_t resData[NODECMD_NODES];

int cmd_start(unsigned int node);
void cmd_end(unsigned int node);
void outputTrace(int handle, int level, unsigned int event, traceData* data);
void outputTraceChar(int handle, int level, unsigned int event, unsigned char* text);

// Core-dump message `code` of a node: "panic error." and the message as two
// text records under the node's trace handle (node + 48; 16 the chassis).
void cmdCoreDump(int code, int node);
// Interrupt factor records, one of 32 bytes per node; the reset notice
// clears a node's record.
extern uint8_t intFactors[NODECMD_NODES][32];
void setIntrFactor(unsigned char node, unsigned char flags);

// Register window of a node controller.
int cmd_reg_read(int fd, unsigned char node, unsigned long offset, unsigned char* buf, unsigned int size);
int cmd_reg_write(int fd, unsigned char node, unsigned long offset, unsigned char* buf, unsigned int size);
int cmd_panic_interrupt(unsigned char node);
// The node's console transmit ring, oldest byte first (0x2000 bytes).
int read_tx_log_buffer(unsigned char node, unsigned char* out);

// Requests of the node firmware.
void GetBootNodeStatus(unsigned char* cc, unsigned char* bootNodeStatus, unsigned char* selfNodeType,
                       unsigned char node);
void GetTimeOfDay(unsigned char* cc, unsigned char* time);
void SystemStatusReport(unsigned char* cc, unsigned char status, unsigned char detail, unsigned char node);
void CPUFirmwareAliveCheckStart(unsigned char* cc, unsigned char request, unsigned char node);
void SetNodeErrorLog(unsigned char* cc, unsigned int size, unsigned int checksum, unsigned char node);
void SetNodeOSErrorLog(unsigned char* cc, unsigned int size, unsigned int checksum, unsigned char node);

void SetTTYLoopbackMode(unsigned char* cc, unsigned char mode, unsigned char node);
void SavePseudoNVArea(unsigned char* cc, unsigned char node);
void GetRandomNumber(unsigned char* cc, unsigned char* answer, unsigned char node);
// Console loopback off (at every reset release).
void TTYLoopbackReset(int node);

// Notices of the node interface layer (argument: the node's BMC instance).
int CPUStartPU(unsigned int BMCInst, unsigned int unused);
int ResetNoticePU(unsigned int BMCInst, unsigned int unused);
int ResetReleasePU(unsigned int BMCInst, unsigned int resetFactor);
// The operator's preset script of a node's next releases (0xFF: none).
int NodeBootScriptPreset(unsigned int BMCInst, unsigned int scriptNo);
int ShutdownInterruptNoticePU(int BMCInst);
int PanicInterruptNoticePU(unsigned int BMCInst);

// Watch expiry (called by the node interface layer's timers) and the
// running watch of a node after a restart.
void ResetWatchTimeoutPU(unsigned int BMCInst);
void PanicWatchTimeoutPU(unsigned int BMCInst);
void PoffWatchTimeoutPU(unsigned int BMCInst);
void CheckTimer(unsigned int BMCInst, unsigned int* timeMs, unsigned int* kind);
}

namespace nodecmd {

// A node trace record: words (node, a, b, c), the rest zero.
void trace(unsigned node, unsigned level, uint32_t event, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
           uint32_t d = 0);
void traceText(unsigned node, unsigned level, uint32_t event, const char* text);
// Starts the command error record of a call (process id, call number).
void beginCall(uint32_t call);
// The calling thread's kernel id, for start records.
uint32_t threadId();

// Every per-node table has 16 rows: a node number beyond them is answered
// 0xCC (true, with a trace).
bool refuseNode(unsigned char* cc, unsigned node);

// The node of a notice's BMC instance: instances 1-17 are nodes 0-16 (16
// the chassis), larger ones carry the node in their low byte.
inline unsigned nodeOf(unsigned inst)
{
    return inst <= 17 ? inst - 1 : inst % 256;
}

// The node's watches (0, or 16 when the tree failed); callers hold the
// node's watch lock cmddLock.
int watchStartReset(unsigned node);
int watchStartPanic(unsigned node);
int watchStartPoff(unsigned node);
int watchStopReset(unsigned node);
int watchStopAll(unsigned node);

// The node's watch lock held for a scope.
class WatchLock {
public:
    explicit WatchLock(unsigned node) : node_(node) { pthread_mutex_lock(&cmddLock[node_]); }
    ~WatchLock() { pthread_mutex_unlock(&cmddLock[node_]); }
    WatchLock(const WatchLock&) = delete;
    WatchLock& operator=(const WatchLock&) = delete;

private:
    unsigned node_;
};

// SBC RAM layout of a node.
constexpr uint32_t kSecureLayout = 0x010000;
constexpr uint32_t kHwdAddress = 0x010400;
constexpr uint32_t kOsBootParam = 0x014400;
constexpr uint32_t kAstBootParam = 0x014C00;
constexpr uint32_t kCpuFwParam = 0x015000;
constexpr uint32_t kNonSecureBase = 0x800000;
constexpr uint32_t kNonSecureLayout = 0x810000;
constexpr uint32_t kPnvArea = 0x840000;
constexpr uint32_t kPnvSize = 0x30000;

} // namespace nodecmd

// Errors of the service processor or of a node, registered with their SEL
// record; a failed registration leaves a trace and core-dump message 6.
class CMDError {
public:
    CMDError() {}
    ~CMDError() {}
    // A failed board controller register access of a node ("BFW_INTERNAL"
    // on the chassis); `kind` is not used.
    void noticeHardError(unsigned char node, unsigned char kind);
    // A watch time-out of a node under `rascode`.
    void noticeWatchTimeout(unsigned char node, const char* rascode);
    // An error record the caller prepared.
    void noticeNodeError(unsigned char node, splog_info* info, splog_linkup_info* linkup);
};

// What follows a watch time-out: action 0 resets the node, 1 powers it off.
class ExecActionManager {
public:
    virtual ~ExecActionManager();
    virtual void execute(unsigned char node, int action, unsigned char kind);
};

// Access to one node controller: registers, interrupts to the node
// firmware, the console ring and SBC RAM through the engine interface.
class CMDRegAccess {
public:
    explicit CMDRegAccess(unsigned char node) : node_(node) {}
    ~CMDRegAccess() {}
    int panicInterrupt();
    int poffInterrupt();
    // Saves the node's console transmit ring as a linked log of the kind
    // the single bit of `linkMask` names. 0, or 12.
    int readTxLogBuffer(splog_linkup_info* linkup, unsigned long long linkMask);
    // 0 match, 16 mismatch: the 32-bit little-endian words of [begin, end)
    // summed with 0xAAAAAAAA.
    int TxBufCheckSum(unsigned int expected, const unsigned char* begin, const unsigned char* end);
    // 0, 3 (no such unit), 9 (argument), 12 (access failed) or -1 (memory).
    int accessSBCRAM(int node, const char* mode, unsigned int address, unsigned int size, unsigned int* data);
    // 0 written, 9 argument out of range, 12 a write failed.
    int initializeSBCRAM(int node, int area, int releaseKind);

private:
    unsigned char node_;
};
