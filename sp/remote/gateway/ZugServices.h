#pragma once
// Services of the status and web-interface support that the gateway and the
// service library use: the gateway and event log writers, the service state,
// schedule and connection requests to the outside gateway daemons, the
// change notice to the hardware agent and the language switch of the
// definition files.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Hexadecimal digit value of the low byte of c: 0-9, A-F/a-f give 0 to 15,
// any other character 48.
int ChgCode(int c);

// One gateway log request (zeroed by the caller before use).
typedef struct ZugLogRecord {
    const char* key;       // message key "ZUG_nnnn" or a ready text
    char level;            // 'E', 'W', 'I'
    char component[10];    // "SCHLIB", "SCHDMN", ...
    char function[65];
    int32_t pid;           // 0: the writer's own
} ZugLogRecord;

// The service state word kept by the status daemon ZUG_DevStatus: 1 no
// valid device identifier, 8 not registered, 16 not connected, 32 in
// service, 0x10000 maintenance, 0x20000 stopped, 0x30000 both; 2, 4, 64
// further daemon states.
typedef uint32_t ZugServiceState;

// Writes one gateway log record: a 16-byte head (time, level, component,
// pid, module and message numbers) and, for parameters or a key that
// ZUG_Msg.def lacks (written as free text), a text of at most 255
// characters. Messages above LogLevel of ZUG_LogInfo.def are not written.
// 0 written or filtered; -205 null record or key; -1 other failure.
int ZUG_WriteLog(const ZugLogRecord* record, char** params);
// Writes one record with up to four parameter texts (null ends the list).
int ZUG_Log(char level, const char* component, const char* function, const char* key, const char* p1,
            const char* p2, const char* p3, const char* p4);
// Appends one line to the event log, which keeps the newest 20 lines of
// each machine identifier. 0 written or filtered; -205; -1.
int ZUG_WriteEvtLog(const char* machine, const ZugLogRecord* record, char** params);
// Creates or truncates a gateway log file with its 16-byte file head. 0 or -200.
int ZUG_WriteLogHeader(const char* path);
// "(p1,p2,...)" into out (room for 2048 bytes); flag 1 adds ": <key>" after
// every non-zero number that ZUG_MsgKey.def names. 0, or -200.
int CreateReplaceStr(char** params, char* out, int flag);

// The service state the status daemon answers for a device; flag bit 0 of
// the extended form asks without start and end records.
int ZUG_GetStatus(const char* devid, uint32_t* state);
int ZUG_GetStatusEx(const char* devid, uint32_t* state, uint32_t flags);
int ZUG_GetStatusPart(const char* devid, const int32_t* partition, uint32_t* state);
// Changes the service state (partition text null, empty or -2 to 15). 0, -19 or -1.
int ZUG_SetStatus(const char* devid, const char* partition, uint32_t state);
// "ChgSchedule" / "ChgFirmSchedule" to the schedule daemon ZUG_Scheduler.
int ZUG_SetSchedule(const char* devid, const char* command);
// The connection kind of ZUG_Cnt.def: 0 INTERNET, 1 SMTP, 2 PTOP, 3 PTOPBB,
// 4 PTOPSMTP, 5 BBSMTP; negative on failure.
int ZUG_GetConnect(const char* devid);
int ZUG_SetConnect(const char* devid, uint32_t kind);
// The full name of ZUG_Customer.def in the data directory. 0 or -200.
int ZUG_GetCustFileName(char* out);
// Tells the gateway that a file changed (request 0x2001E and the like).
int call_ZumraOrder(const char* devid, const char* path, uint32_t id);
// A first operation schedule {hour, minute, interval, day} between 10:00
// and 15:00; returns the day.
int init_schedule(uint16_t* schedule);
// The registration mode code of a connection kind. 0 or -205.
int set_registmode(int32_t flag, uint32_t kind, uint32_t* mode);
// Switches the definition files to language 0 (Japanese) or 1 (English):
// 10 switched, 11 already set, negative on failure (link and ZUG_Cnt.def
// left as they were).
int Set_LangData(int lang);
// Points the definition-file link at a language's directory. 0 or -200.
int Change_LangLink(int lang);
// Records the language as Lang of [DevEnv] in ZUG_Cnt.def. 0 or the
// write's code (the file restored from its backup).
int Write_LangData(int lang);
// 11 when the device's stored customer data suit the language (or none is
// stored), 10 when not, negative on failure.
int Check_FileLang(int lang, const char* devid);

// ---- request parameters of the web interface's CGI programs ----
#define ZUG_CGI_PRM_SIZE 6144
#define ZUG_CGI_BUF_SLOTS 256
// The current parameter text (cgi_prm_buf, a CGIGetPrmLarge buffer, or
// null), the buffer of CGIGetPrm and the page buffer slots of the templates.
extern char* cgi_prm;
extern char cgi_prm_buf[ZUG_CGI_PRM_SIZE];
extern char* CGI_Buf[ZUG_CGI_BUF_SLOTS];

// Reads the request's parameters (GET query or POST body of at most 6143
// characters; "PrmFile=<digits>" names a file of the temporary directory
// that holds them, removed whatever happens). 0, -203 none, -204, -200.
int CGIGetPrm(int unused1, int unused2);
// The same without a size limit, into an allocated buffer. 0, -203, -200.
int CGIGetPrmLarge(void);
void CGIGetPrmLargeFree(void);
// The value of the first occurrence of `name` ("Key="). 0, -203, -204.
int CGIPrmSrch(const char* text, const char* name, int size, char* out);
// As CGIPrmSrch, the value being a number ("ChgAddrFlag=" 0 or 1,
// "LoginKey=" not negative). 0, -203, -204, -200.
int CGIPrmSrchNum(const char* text, const char* name, int size, char* out);
// A form field / an uploaded file of a multipart body in cgi_prm.
int GetCGIMultiData(const char* name, int size, char* out);
int GetCGIMultiDataNum(const char* name, int size, char* out);
int GetCGIMultiFile(const char* name, const char* path);
// The first line with its LF. 0, or -204 when it does not fit.
int GetLineData(const char* text, int size, char* out);
// URL-encodes a value into out (room for 1024 bytes; the input is cut at
// its first CR LF). 0 or -200.
int CnvTextToCGIParam(char* in, char* out);
// URL-decodes a value ("nextwin=1" in the request: doubly encoded). 0,
// -204 (output too small), -200.
int CnvCGIParamToText(const char* in, int size, char* out);
int ChgChr(int value);
// Escapes a text for HTML (quote, number sign, ampersand, apostrophe,
// angle brackets, blank), cut to the output size.
int CnvDispData(const char* in, int size, char* out);
// EUC double-byte text: mode 0 any full-width, mode 1 symbols, alphanumerics
// and katakana. 0, -200, -205 (other mode).
int Check_String(const char* text, int mode);
int create_CGI_Buf2(int first, int count, int size);
int create_CGI_Buf(int count);
void free_CGI_Buf2(int first, int count);
void free_CGI_Buf(int count);
// One text against a character class (1 printable, 2 digits, 3 capitals,
// 4 signs, 5 mail address, 6 full-width, 7 full-width kana, 8
// alphanumeric, 9 host name or address), `extra` characters accepted too.
// 0 or -200.
int PRMCheck_data(const char* text, int cls, const char* extra);

// One support centre of the centre list "zuschto2.1st".
#define ZUG_CENTER_ADDR_MAX 64
typedef struct ZugCenterInfo {
    char code[64];
    char name[128];
    char* addr[ZUG_CENTER_ADDR_MAX];    // allocated texts
    int32_t addrCount;
} ZugCenterInfo;

// Reads the centre list of the data directory / of a file into at most
// `max` records. 0, -200 (unreadable, no memory) or -204 (more centres
// than max; what was read is freed).
int GetCenterListFile(ZugCenterInfo* table, int max, int* count);
int GetCenterListFileData(const char* path, ZugCenterInfo* table, int max, int* count);
// Frees the address texts of `count` records.
void CenterInfoFree(ZugCenterInfo* table, int count);
// The name of the first centre that lists the address. 0, or -203 with an
// empty output.
int GetCenterFromAddr(const ZugCenterInfo* table, int count, const char* addr, char* out);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ZugLogRecord) == 84, "gateway log record");
static_assert(sizeof(ZugCenterInfo) == 452 && offsetof(ZugCenterInfo, addr) == 192, "centre record");
#endif
