#pragma once
// Gateway common library of the remote support agent (part of libZCM):
// definition files and string helpers, gateway semaphores, message texts,
// definition-file checksums and language variants, process and file
// utilities, plug-in runs, request checks, the message-queue protocol to the
// API daemon and the API entry ZUG_APICommunicate. Plain C entry points;
// process-wide state is unguarded (one request of a process at a time).

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "remote/gateway/ZugDefLang.h"
#include "remote/gateway/ZugMarshal.h"
#include "remote/gateway/ZugRecords.h"
#include "remote/gateway/ZugServices.h"
#include "remote/gateway/ZugWebCheck.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- fixed paths ------------------------------------------------------------
#define ZUG_KEYFILE "/opt/zumra/scheduler/daemon/ZUG_Daemon"
#define ZUG_DEFDIR "/opt/zumra/zumra_def/deffile/def/"
#define ZUG_DEFLINK "/opt/zumra/zumra_def/deffile"
#define ZUG_SCHEDULER_DEF ZUG_DEFDIR "ZUG_Scheduler.def"
#define ZUG_MSG_DEF ZUG_DEFDIR "ZUG_Msg.def"
#define ZUG_MSGKEY_DEF ZUG_DEFDIR "ZUG_MsgKey.def"
#define ZUG_RETRY_DEF ZUG_DEFDIR "ZUG_Retry.def"
#define ZUG_LOGINFO_DEF ZUG_DEFDIR "ZUG_LogInfo.def"
#define ZUG_HARDAP_PLG ZUG_DEFDIR "APILib_HardAP.plg"
#define ZUG_VOLTQ_PLG ZUG_DEFDIR "APILib_VOLTQ.plg"
#define ZUG_COMMON_PLG ZUG_DEFDIR "APILib_common.plg"

// ---- definition files and string helpers -------------------------------------
typedef struct zug_keytable {
    const char* key;
    char* value;
} zug_keytable;

int GetDefFileData(const char* path, const char* section, const char* key, int size, char* out);
int Get_KeyData(const char* text, const char* section, const char* key, int size, char* out);
int SetDefFileData(const char* path, const char* section, const char* key, const char* value);
int SetDefFileData_Multi(const char* path, const char* section, const char* key, const char* value);
int GetDefFileCatName(const char* path, char** names, int* count);
// `names` holds room for `capacity` pointers (a bounded form of the lister).
int GetDefFileCatNameN(const char* path, char** names, int capacity, int* count);
int Get_FileData(const char* path, int* lines, int size, char* buf);
int GetKeyTableData(const char* section, const char* block, int lines, zug_keytable* table, char** values);
int WriteKeyTableData(const char* section, const char* path, const zug_keytable* table, int mode);

void TrimLeft(char* str, int ch);
void TrimRight(char* str, int ch);
int ReplaceStr(const char* src, const char* find, const char* repl, int size, char* dst);
void PadChr(char* str, int ch, int width);
int GetSrchCnt(const char* hay, const char* needle);
void GetSliceStr(int sep, int n, const char* src, char* dst);
int mem_gets(const char* buf, char* out, int n);

// ---- semaphores ----------------------------------------------------------------
typedef struct zug_heldsem {
    int32_t semid;
    int32_t pid;
} zug_heldsem;
extern zug_heldsem G_zug_heldsem[32];

// The IPC key of an id of a key file (made when missing), or -200 / -1 on
// failure: keys of ids from 128 up are negative numbers, so test with
// ZUG_BadKey rather than for a negative value.
key_t get_ftokID(const char* path, int id);
static inline int ZUG_BadKey(key_t key) { return key == (key_t)-1 || key == (key_t)-200; }
int Get_Sem(key_t key);
int Lock_Sem(int semid);
int Unlock_Sem(int semid);
int set_SemLock(int* semid, int id, const char* keyfile);

// ---- message texts -----------------------------------------------------------------
int SetMessage(const char* key, char** params, int count, int size, char* out);
int GetMsgKeyData(int number, char* out);
int Get_SSAgentErr_msgID(int result, const int32_t* pair, char* keyout);
int Get_SSAgentSMTPErr_msgID(int result, const int32_t* pair, char* keyout);
int Get_SSAgentHTTPErr_msgID(int result, const int32_t* pair, char* keyout);
void init_extinfo2(zu_extinfo2* ext, char* text, int textsize, int32_t* pair);
int get_ssagent_msgprm(int result, const zu_extinfo2* ext, char* keyout, char** params, char** buffer);
int write_ssagent_errmsg(int result, const zu_extinfo2* ext, const char* component, const char* function);
int set_ssagent_errmsg(int result, const zu_extinfo2* ext, char* out, int size);

// ---- checksums and language variants ---------------------------------------------
int Check_ChecksumMain(void);
int Check_ChecksumFromDefFile(const char* path, int kind, int datasize);
int Init_DefFile(const char* path);
int Set_ZCMDeffile_Path(void);
int Set_LangFromDefFile(void);
int Check_pgin_category(const char* plgfile, const char* category);

// ---- process and file utilities ---------------------------------------------------
int Exec_Command(const char* program, char* const* args, int count);
int Exec_System(const char* command, int size, char* out);
int GetProcID(const char* name, const char* exclude);
int access_File(int mode, int size, char* buf, const char* path);
long get_fileSize(const char* path);
int create_file(const char* path, const char* owner);
int chg_lineCode(int mode, const char* path);
int Compare_File(const char* path1, const char* path2);
int set_random(int lo, int hi);

// ---- plug-in execution ------------------------------------------------------------
typedef struct PlaginInfo {
    char LibFile[512];
    char API[512];
    int32_t WaitTime;
    int32_t LoopCnt;
    int32_t LoopTerm;
    int32_t ExecFlag;
} PlaginInfo;

int ZUG_ExecPlagin(const char* plgFile, const char* section, void* argumentBlock);
int get_PlaginInfo(const char* file, const char* section, PlaginInfo* out);
int getdef_value(char* text, uint32_t size, const char* section, PlaginInfo* out);
int get_ackData(const char* resultFile, const char* section, void* argumentBlock);
int check_ChldProc(pid_t pid, int waitSeconds);
int kill_childProc(pid_t pid, int waits);
int memgets(const char* src, char* dst, int max);

// ---- queue protocol ------------------------------------------------------------------
typedef struct MsgCmnInfo {
    int32_t MaxBufSize;
    int32_t RetryCnt;
    int32_t RetryTerm;
    int32_t RetryCnt_KillChld;
    int32_t RetryTerm_KillChld;
    int32_t ReqRetryCnt;
    int32_t ReqRetryTerm;
    int32_t AckRetryCnt;
    int32_t AckRetryTerm;
} MsgCmnInfo;

typedef struct ChldProcInfo {
    int32_t ChldMax;
    int32_t TimeOut;
    int32_t WaitTime;
} ChldProcInfo;

typedef struct MsgDefInfo {
    int32_t RetryCnt;
    int32_t RetryTerm;
    int32_t MaxBufSize;
} MsgDefInfo;

typedef struct MsgParam {
    int32_t ReqKey;
    int32_t ReqID;
    int32_t AckKey;
    int32_t AckID;
    int32_t Pid;
    int32_t AckFlag;
    int32_t AckSchType;
    int32_t AckDmnType;
    int32_t ReqType;
    int32_t AckType;
} MsgParam;

typedef struct MsgDataParam {
    int32_t queue;
    int32_t type;
    int32_t length;
    int32_t retryCnt;
    int32_t retryTerm;
    int32_t flags;
    int32_t maxBufSize;
} MsgDataParam;

typedef struct PtrlTimer {
    int32_t mode;
    uint32_t limit;
    uint32_t start;
} PtrlTimer;

typedef struct ChldEntry {
    uint32_t start;
    int32_t pid;
    uint32_t ackFlag;
    uint32_t reqid;
    int32_t reqPid;
    uint32_t inUse;
} ChldEntry;

// Largest block a peer may announce (bytes).
#define ZUG_MAX_BLOCK (16 * 1024 * 1024)

int get_DataFromDefFile(int mode, MsgCmnInfo* cmn, ChldProcInfo* chld);
int set_MsgParam(MsgParam* param, const MsgCmnInfo* cmn, int pid);
int get_MsgKey(key_t key, int retryCnt, int retryTerm, int create);
int init_Msgquee(key_t key, int* queue);
int GetMsgDefInfo(MsgDefInfo* out);
int GetDmnMsgKey(int retryCnt, int retryTerm, int unused, key_t* key, int* queue, int id);
int timeout_Ptrl(PtrlTimer* timer);
int snd_MessageData(const void* block, const MsgDataParam* p);
int rcv_MessageData(const MsgDataParam* p, void* dest);
int snd_ReqFormat(uint32_t id, const MsgCmnInfo* cmn, MsgParam* param, int length, const char* block,
                  const char* devid);
int snd_MsgSequence(uint32_t id, int direction, int length, const char* block, const MsgCmnInfo* cmn,
                    MsgParam* param, const char* devid);
int rcv_MsgSequence(uint32_t* id, int direction, int* length, char** block, MsgParam* param,
                    const MsgCmnInfo* cmn, const ChldProcInfo* chld, ChldEntry* table, char* devid);
// The daemon's own wake-up on its request queue: an empty message of a type
// no requester sends or reads. The daemon arms it before it waits for a
// request; its signal handler then posts it (once), which ends the wait as
// a signal would (rcv_MsgSequence answers -215), even for a signal handled
// just before the wait began. rcv_MsgSequence disarms it as soon as the
// wait has ended, before it answers the requester: nothing the daemon
// posts comes between the requester's last message and the check of its
// pid. post_ReqWakeup is safe in a signal handler.
#define ZUG_WAKE_TYPE 3
void arm_ReqWakeup(key_t reqId);
void disarm_ReqWakeup(void);
void post_ReqWakeup(void);
int rcv_ChldStart(MsgParam* param, const MsgCmnInfo* cmn);
int snd_Chld_RcvRes(MsgParam* param, const MsgCmnInfo* cmn);
int chk_chldkill(const char* text, const char* word);
int chk_APIchldproc(const ChldProcInfo* chld, ChldEntry* table);
int send_ReqData(uint32_t id, void* record, int unused, const MsgCmnInfo* cmn, MsgParam* param, const char* devid);
int SendMsgToCheckInfra(const char* text);
// The daemon side's readings of a request header "%d:%s" (0, or -222 when it
// is no id followed by a 40-character identifier) and of a peer's size text
// (1 to ZUG_MAX_BLOCK, else -1).
int ZUG_ParseRequestHeader(const char* text, uint32_t* id, char devid[41]);
long ZUG_PeerSize(const char* text);
// The per-request message types of a requester (both ends derive them).
int32_t ZUG_AckSchType(int pid);
int32_t ZUG_AckDmnType(int pid);

// ---- request checks and result readers -----------------------------------------------
int set_EvtFunc(uint32_t id, void* record, int* count, ZugSizeFunc const** sizes, ZugSetFunc const** values,
                char buffer[128]);
int set_CommEvtFunc(uint32_t id, void* record, int* count, ZugSizeFunc const** sizes, ZugSetFunc const** values);
int prmChk_CommEvent(uint32_t id, void* record);
int prmChk_OverSeaRegist2(uint32_t id, void* record);
int prm_GetStatusSSAgent(const char* block, int length, void* record);
int prm_OverSeaRegist2(const char* block, int length, void* record);
int prm_CommEvent(uint32_t id, const char* block, int length, void* record);
int prm_Common(uint32_t id, const char* block, int length, void* record);
int get_extinfo2Param(const char* pos, const char* end, zu_extinfo2* out, int textSize);
// A firmware list as a communication event's caller receives it: the count,
// the entries, then the texts the entries point to (the caller's buffer of
// field 4 holds all three; field 3 gives its size in bytes).
typedef struct {
    char* first;
    char* second;
    uint32_t value[2];
} zu_firmentry;
typedef struct {
    uint32_t count;
    zu_firmentry entry[1];
} zu_firmlist;
// Rebuilds the firmware list found in [pos, end) into out (size bytes): 0, or
// -1 when the list is damaged or does not fit (out is then left untouched).
int get_FirmList(void* out, uint32_t size, const char* pos, const char* end);
// Size of the event text buffer of a communication event (field 6).
#define ZUG_EVTTEXT_SIZE 2048

// ---- API entry ----------------------------------------------------------------------
extern const uint32_t ERRDEVSTAT_EVT[];
extern const uint32_t OK_NOTREGIST_EVT[];
extern const uint32_t OK_NOTCONNECT_EVT[];
extern const uint32_t OK_STOP_EVT[];
extern const uint32_t OK_MAINTE_EVT[];

typedef struct ZugEventRow {
    const char* key;
    uint32_t id;
    const char* start;
    const char* error;
    const char* end;
} ZugEventRow;
extern const ZugEventRow ZUG_EventTable[];

int ZUG_APICommunicate(const char* devid, uint32_t id, void* record);
// Sets (or with null clears) the handler of an API request that this build
// has no handler for, so that its callers can be run before the handler
// comes. 0, -205 (no such request, or it has a handler), -200 (no room).
typedef int (*ZugRequestHandler)(void* record, const char* devid);
int ZUG_SetRequestHandler(uint32_t id, ZugRequestHandler handler);
int call_APICommunicate(const char* devid, uint32_t id, void* record);
int chk_ExecEvent(const char* devid, uint32_t id, void* record, uint32_t* state);
int chk_AckEvent(uint32_t id, const char* devid, uint32_t state);
int get_evtTbl_MsgID(uint32_t id, char* start, char* error, char* end);
int exec_APIEvent(uint32_t id, void* record, MsgCmnInfo* cmn, MsgParam* param, const char* devid);
int set_APIParameter(uint32_t id, const char* block, int length, void* record);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && !defined(__LP64__) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PlaginInfo) == 1040, "PlaginInfo");
static_assert(sizeof(MsgCmnInfo) == 36 && sizeof(MsgParam) == 40 && sizeof(MsgDataParam) == 28, "queue records");
static_assert(sizeof(ChldEntry) == 24 && sizeof(PtrlTimer) == 12, "child table");
#endif
