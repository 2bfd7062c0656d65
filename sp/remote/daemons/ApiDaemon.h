#pragma once
// The API daemon ZUG_APIDaemon: it owns the gateway's request and
// acknowledgement queues, accepts one request at a time and runs each in a
// forked child, which executes the scheduler or communication event with
// the service library and answers a waiting requester. The parent keeps
// the child table, reaps children, tells a waiting requester when its
// child died and stops cleanly on SIGTERM. Single-threaded; the only
// asynchronous code is the signal handler.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInfra.h"

namespace sp::remote::apid {

// A row of the child table (shared with chk_APIchldproc of the gateway).
using APIchldEntry = ChldEntry;

// A child reaped by the SIGCHLD handler.
struct APIchldEnd {
    int32_t pid;
    uint32_t abnormal;   // ended by a signal or with a non-zero status
};

// The resend settings the daemon uses (error-log sync and the store of
// undelivered requests, the sync event list and the component values), as
// GetInfraInfo fills them.
using InfraInfo = ZugInfraSettings;
bool errLogSyncOn(const InfraInfo& infra);
bool ppwStoreOn(const InfraInfo& infra);

// The work record of one child, filled by the handlers.
struct ChldWork {
    char tempDir[256];      // "<TempDir>zcm_<pid>/incidental_XXXXXX" or empty
    char evtText[2048];     // event text of the communication event
    char evtTime[28];       // "%Y/%m/%d %H:%M:%S"
    uint32_t commFlag;      // 1: a communication with the centre ran
    int32_t commResult;
    int32_t keepFlag;       // -200: the event is to be kept for resending
};

// ---- process-wide state of the daemon and of one child ------------------------
using ExecFn = int (*)(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work);
int exec_ChldEvent(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work);

struct DaemonState {
    ExecFn exec = exec_ChldEvent;   // what a child runs for its request
    MsgCmnInfo cmn {};
    ChldProcInfo chld {};
    MsgParam param {};
    std::vector<APIchldEntry> table;
    std::vector<APIchldEnd> ends;
    char devid[41] = {0};
    InfraInfo infra {};
};
DaemonState& apidState();

struct ChildState {
    volatile int termWord = 0;   // bit 0: SIGTERM seen
    int noWait = 0;              // the request id carried 0x100000
    int reqPid = 0;              // the requester's process id
};
ChildState& child();

extern const char* const kDummyDevId;

// ---- logging helpers ---------------------------------------------------------------
std::string dec(long v);
std::string hexs(uint32_t v);

// The gateway temporary directory ("/var/tmp/" when not set) and the
// child's working directory "<TempDir>zcm_<pid>/".
std::string apiTempDir();
std::string childWorkDir(pid_t pid);
// The settings directory of the service library ("/opt/QZKPrlib/etc/"
// when not set), with a final '/'.
std::string settingsDir();
// Uptime seconds of the system clock (scaled in simulation).
uint32_t uptimeSec();

// ---- parent ----------------------------------------------------------------------------
int apidmn_signal_block(int how);
void apidmn_sig_handler(int sig);
int chk_APIDmnSignal(bool recreate);
int del_APIchldTable(MsgParam* param, const MsgCmnInfo* cmn, bool recreate);
int create_chldProc(uint32_t queueId, const char* data, int length);
int Chk_EventLog(pid_t pid, uint32_t reqid, const char* devid);
int term_APIDaemon();
// The daemon's whole life: start-up, request loop, stop; the exit status.
int runApiDaemon(int argc, char** argv);
// The same under the process name "ZUG_APIDaemon".
int runApiDaemonNamed(int argc, char** argv);

// ---- child -----------------------------------------------------------------------------
int child_Main(uint32_t queueId, const char* data, int length);

// Receiver lists of the scheduler events and of the communication events.
struct ReqParams {
    std::vector<char> scratch;
    void* f[16] = {nullptr};
    int count = 0;
};
// Unpacks the parameter slots (the data after the 8-byte head) of a
// request; 0, -205 when they are damaged, -200 for a request without a
// list.
int get_ReqParam(uint32_t reqid, const char* data, int length, ReqParams& out);

// Answer builders: u32 id, pad, i32 result, pad, then the parameters.
void make_AckUlongData(uint32_t reqid, int32_t result, uint32_t ok, uint32_t other, std::vector<char>& out);
void make_AckStrData(uint32_t reqid, int32_t result, char* text, zu_extinfo2* ext, std::vector<char>& out);
void make_AckCommData(uint32_t reqid, int32_t result, const ReqParams& p, char* evtText, zu_extinfo2* ext,
                      char* errText, std::vector<char>& out);
// The answer of the registration events: the extension record only when
// one is given (a failure the requester asked to hear about).
void make_AckExtData(uint32_t reqid, int32_t result, zu_extinfo2* ext, std::vector<char>& out);
int32_t answerResult(const std::vector<char>& answer);

// ---- scheduler and settings handlers ---------------------------------------------------
// Wrapped calls: on failure `buf` gets the message text of the call (or
// its fallback).
void errorText(const char* key, const char* fallback, char* buf, size_t size);
int call_SetStatus(const char* devid, const int32_t* partition, uint32_t state, char* buf, size_t size);
int call_GuiSetEnv4(const char* devid, void* const* rec, char* buf, size_t size);
int call_EnvRestore(const char* devid, uint32_t mode, const char* file, char* buf, size_t size);
int exec_Regist(int kind, const zu_customer2* customer, const zu_email* mail, const char* hconfig,
                const char* hsetup, const char* sconfig, const char* ssetup, const zu_rc_ext2* rcExt,
                zu_extinfo2* ext);
int exec_AutoRegist(const char* devid, zu_extinfo2* ext);
int call_GetAgentStatus(uint32_t reqid, std::vector<char>& answer);
int call_SetEnv(uint32_t reqid, const char* data, int length, std::vector<char>& answer);
int call_SetState(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work);
int call_ChgCenterCmd(uint32_t reqid, const char* data, int length, std::vector<char>& answer);
int call_SetCenter(uint32_t reqid, const char* data, int length, std::vector<char>& answer);
// Registration with the support centre (18) and its update (19).
int call_Regist(uint32_t reqid, const char* data, int length, std::vector<char>& answer);
// Automatic registration (21): settings restored, schedule, registration
// and the connection notice, the gateway state stepping 2, 8, 16, 32.
int call_AutoRegist(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work);
// The maintenance notice text of request 20 ("MNTUNIT=..."), and its DataID
// with the state set for the gateway; 0 DataID when none is sent.
struct StateNotice {
    uint32_t state;
    uint32_t dataId;
    std::string text;
};
StateNotice map_SetState(int32_t partition, bool hasPartition, uint32_t requested, const char* unit);

// ---- communication events --------------------------------------------------------------
// A communication request block: slots 0 to 15 as unpacked.
using CommBlock = void* [16];
int call_CommEvent(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work);
int exec_CommEvent(void* const* block, char* errText, size_t errSize, const char* devid);
int set_CommEnv(void* const* block, char* errText, size_t errSize, const char* devid);
int exec_Communicate(const char* devid, uint32_t dataId, void* const* block, char* errText, size_t errSize);
int get_PlaginConfig(const char* devid, int source, int modeBits, char* config, char* setup);
// True when slot 3 of the communication request is a list of files.
bool commSlot3IsFileList(uint32_t reqid);
// Progress steps of a communication event.
int commProgressSteps(uint32_t reqid, const char* evtText);
// Copies the attached files into dir (entries 1..count for DataID 0x0209,
// else 0..count-1), keeping mode and times; false after the first failure.
bool copyAttachments(uint32_t dataId, void* const* list, int count, const std::string& dir);

// ---- resend and synchronisation files --------------------------------------------------
int create_ErrLogFile(const char* evtText, const InfraInfo& infra);
int delete_InfradownFile(const char* entryDir, const char* errLogFile);
int chk_SyncEvent(const InfraInfo& infra, const char* code, int* flag);
int get_SyncEventCode(uint32_t dataId, const char* evtText, const InfraInfo& infra, int* flag);
int set_EventTime(time_t t, zu_extinfo2* ext, char* buf24);
// The name of a store entry: the first 13 characters of the event text,
// the suffix and the stamp; -200 (logged) when the text would leave the
// store ('/' or "..").
int storeEntryName(const char* evtText, bool ownText, bool files, long stamp, std::string& out);
// Checks the resend archive without writing anything: -200 when it cannot
// be read to its end or holds an absolute or ".." name, a link or a device.
int vetSyncArchive(const std::string& archiveSys);
// Writes the members of a vetted resend archive that are the given files or
// lie below the given directories (system paths) under the root prefix;
// other members are skipped. -200 (nothing written) for an archive that
// fails the vetting.
int extractSyncArchive(const std::string& archiveSys, const std::vector<std::string>& files,
                       const std::vector<std::string>& dirs);
int read_PPRetryEventMessage(const std::string& entry, int size, char* buf);
// Removes the error-log sync file when no event record is left in it and
// clears pending bit 0 then; 0, -213, -200.
int delete_ErrLogFile(const char* errLogFile);
// "<PPWSaveDir>/ppwarranty/".
std::string ppwStoreDir(const InfraInfo& infra);
// Keeping an undelivered event (after a failed communication whose result
// asks for it) and the agent error notice after a successful one.
int create_InfradownFile(uint32_t reqid, const char* data, int length, const ChldWork& work);
int create_PPWarrantyFile(const InfraInfo& infra, const char* data, int length, const ChldWork& work, long& stamp);
int delete_PPWarrantyFile(const InfraInfo& infra);
int call_SendAgentErrEvent(uint32_t reqid);
// Request 48: every stored entry sent again in time order.
int call_PPWarrantyEvent(uint32_t reqid, std::vector<char>& answer);
int exec_PPWarrantyEvent(const ZugPPWEntry* list, size_t index);
int write_PPRetryEventMessage(const ZugPPWEntry* list, size_t index, const char* text);
// Restores InfraDown.tar.gz (start mode 2, request 49); 0 or -200.
int Restore_SyncFile();

} // namespace sp::remote::apid
