#pragma once
// Service library of the remote support agent (part of libZCM): settings
// records and library state, the settings file reader and writer, service
// directories and time zone, debug log, file helpers, checksums, machine
// information store, mail authentication settings, device identifiers and
// data items. Plain C entry points; process-wide state is unguarded (one
// thread of a process uses the library at a time).

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "remote/gateway/ZugRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- library state (state word, diagnostics, settings records) -------------
enum {
    ZU_STATUS_NONE = 0,
    ZU_STATUS_INIT = 256,
    ZU_STATUS_COMM = 259,
    ZU_STATUS_COMM2 = 275,
    ZU_STATUS_RESTRICTED = 276,
};

typedef struct zu_env_etc {
    char* log_file;
    uint32_t log_size;     // KB
    uint32_t log_day;
    uint32_t ssvr_vl;
} zu_env_etc;

typedef struct zu_env_extend {
    int32_t partition_no;   // -1: none
    uint32_t main_partition;
} zu_env_extend;

typedef struct zu_sendmail_format {
    int32_t PartialMode;
    int32_t EventDivision;
    int32_t EncryptType;
} zu_sendmail_format;

typedef struct zu_def_key {
    const char* key;
    char* value;
} zu_def_key;

extern const uint32_t ZU_API_Version;
extern uint32_t ZU_API_Status;
extern uint32_t ZU_ErrorLocation;
extern uint32_t ZU_ErrorCode;
extern char ZU_Myhost[256];
extern void* ZU_MemoryHandle[8];
extern char* ZU_SetupFileDirectory;
extern char* ZU_DzusPathInfo[2];
extern zu_env_site2 ZU_SiteInfo;
extern zu_timezone ZU_Timezone;
extern char ZU_TimezoneBuf[256];
extern zu_env_sw ZU_SwInfo;
extern zu_env_sendfile ZU_FTPInfo;
extern zu_env_http ZU_HttpInfo;
extern zu_env_email2 ZU_EmailInfo;
extern zu_env_operate ZU_OpeInfo;
extern zu_env_firm ZU_FirmInfo;
extern zu_env_etc ZU_EtcInfo;
extern uint32_t ZU_IntSwitch;
extern zu_env_extend ZU_ExtendEnvInfo;
extern zu_sendmail_format ZU_SendMailFormat;
extern zu_def_key ZU_Def_Key_Table[101];

uint32_t ZU_GetVersion(void);
int ZU_GetEnv3(zu_env_site2* site, zu_env_sw* sw, zu_env_sendfile* ftp, zu_env_http* http,
               zu_env_email2* mail, zu_env_operate* ope);
int ZU_GetHostName(char* buffer, int length);
int ZU_SetEnv3(const zu_env_site2* site, const zu_env_sw* sw, const zu_env_sendfile* ftp,
               const zu_env_http* http, const zu_env_email2* mail, const zu_env_operate* ope,
               const char* directory);
typedef struct zu_copy_pair {
    const char* source;
    char** destination;
} zu_copy_pair;
int ZU_AllocCopyString(int count, const zu_copy_pair* pairs, void** block);
int ZU_CheckInfo(const zu_env_site2* site, const zu_env_sw* sw, const void* unused,
                 const zu_env_http* http, const zu_env_email2* mail, const zu_env_operate* ope);
int ZU_Terminate(void);
int ZU_SetEnvExtend(const zu_extinfo2* ext, zu_env_extend* partition);

// ---- settings file ---------------------------------------------------------
int ZU_ReadDefaultFile(const char* category, const char* path, int binary, zu_def_key* table,
                       int count, char** buffer);
// Writes a whole settings file: the category line when given, then
// "key=value" for every pair with a value, in order. 0, -1, -27 or the owner
// change's result; a failed write leaves the old file (or none).
int ZU_WriteDefaultFile(const char* category, const char* path, int binary, const zu_def_key* pairs,
                        int count);
int ZU_WriteDefaultFile2(const char* category, const char* path, int binary,
                         const zu_def_key* pairs, int count);
int ZU_CheckCategoryStr(const char* category, char* out, int capacity);
int ZU_CheckCategoryData(const char* category, const char* image, long length,
                         const char** start, const char** end);
int ZU_DelCatDataFromDefFile(const char* path, const char* category);
int ZU_GetCategoryFromLang(const char* name, char* out);
int ZU_SetDefaultEnv(const char* machine_id, zu_env_site2* site, zu_env_sw* sw, void* ftp,
                     zu_env_http* http, zu_env_email2* mail, zu_env_operate* ope, zu_env_etc* etc,
                     zu_env_firm* firm, const char* directory);
int ZU_EncodeDecodeString(int mode, const char* text, char** out);
int ZU_CnvSJtoEUC(const char* in, const char* out);

// What a stored password is handed out as; a setter given it keeps the
// stored password.
#define ZU_PASSWORD_MASK "********"

// The communication settings of [Common] to an exchange file (mode and ext
// 0) and from one into the settings file (mode bits 0x1 SwSvr optional,
// 0x2 NetProtocol 1, 0x4 divided S/MIME mails, 0x8 divided plain mails).
// directory null: the data directory. 0 or a failure code; the export
// file is owner-only (it carries the encoded passwords).
int ZU_ExportEnv(const char* unused, const char* path, int code, int mode, const void* ext, const char* directory);
int ZU_ImportEnv(const char* unused, const char* path, int code, int mode, const void* ext, const char* directory);

// ---- directories, time zone, working directories ----------------------------
typedef struct zu_schdef {
    char dir[4][256];      // DataDir, TempDir, LogDir, GuiPath (each ending in "/")
    uint32_t value[9];     // NetProtocol .. CntFileSize_PP
    int32_t loaded;
} zu_schdef;
extern zu_schdef G_schdef;

typedef struct zu_localtime {
    int32_t offset;        // seconds west of UTC
    int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
    int32_t reserved[2];
} zu_localtime;

int ZU_GetDirectory(int kind, int capacity, char* buffer);
int ZU_GetSchDefData(int kind, uint32_t* value);
int ZU_ReadSchDefFile(void);
int ZU_MakeTempDirectory(int capacity, char* buffer, const char* pattern, ...)
    __attribute__((format(printf, 3, 4)));
int ZU_DeleteTempDirectory(int mode, const char* path);
int ZU_DeleteDirectory(int mode, const char* path);
int ZU_CheckDirectoryEmpty(const char* path);
int ZU_GetTimeZone(zu_timezone* record);
int ZU_CheckTzInfo(const zu_timezone* record);
int ZU_GetGMTOffset(char* buffer);
int ZU_GetLocalTime(zu_localtime* record, time_t t);

// ---- debug log and file helpers --------------------------------------------
typedef struct zu_log_status {
    int32_t pid;
    int32_t busy;
} zu_log_status;
extern zu_log_status G_log_status_tbl[32];
extern const char* const cMonthb[12];

int debug_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* _itoa(int value, char* buffer);

int ZU_ChgFileOwner(const char* path, const char* owner);
int ZU_LockFile(const char* path, int* fd);
int ZU_UnlockFile(int* fd);
int ZU_RenameFile(int mode, const char* from, const char* to);
int ZU_CreateExclusionFile(const char* path, int* fd);
int ZU_Getlock(int fd, int type);

// ---- checksums ---------------------------------------------------------------
int ZU_CompChecksum(int fd, uint32_t* checksum);
int ZU_CreateChecksum(const char* path, uint32_t* checksum);
int ZU_GetChecksumFromTextFile(const char* path, uint32_t* checksum);
int ZU_GetChecksumFromBinFile(const char* path, int record_size, uint8_t* bytes);
int ZU_IsSetChecksumFromBinFile(const char* path, int record_size);
int ZU_WriteChecksum(const char* path, int mode, int record_size);
int ZU_WriteChecksumFromTextFile(const char* path);
int ZU_WriteChecksumFromBinFile(const char* path, int record_size);
int ZU_DeleteChecksum(const char* path, int mode);

// ---- machine information store ---------------------------------------------
extern uint32_t ZU_EventNo;
extern uint32_t ZU_StepNo;
int ZU_InitMachineInfo(const zu_env_site2* site, int interval_us, const char* directory);
int ZU_UninitMachineInfo(void);
int ZU_AccessMachineInfo(int mode, const char* machine_id, void* value, int partition);
int ZU_AMInfoReadFile(const char* path, uint8_t** image, long* size);
int ZU_AMInfoWriteFile(const char* path, const char* backup, const uint8_t* const* parts,
                       const long* sizes, int count);
int ZU_AMInfoCreateRecord(int mode, const char* machine_id, void* value, uint32_t number,
                          uint8_t** record, long* size, int partition);

// ---- mail authentication settings ------------------------------------------
typedef struct zu_pop_cert {
    int32_t port;
    int32_t wait_time;
    char user[65];
    char passwd[65];
    char server[262];
} zu_pop_cert;

typedef struct zu_auth_cert {
    int32_t type;
    char user[65];
    char passwd[67];
} zu_auth_cert;

typedef struct zu_smtp_cert {
    int32_t kind;          // 1 none, 2 POP before SMTP, 3 SMTP AUTH
    zu_pop_cert pop;
    zu_auth_cert auth;
} zu_smtp_cert;
extern zu_smtp_cert ZU_SMTPCertInfo;

int ZU_GetSMTPCert(const char* devid, int part, void* record, int32_t* kind, const char* directory);
int ZU_SetSMTPCert(const char* devid, int kind, const void* record, const char* directory);
int ZU_SetEnvSMTPCert(const char* machine_id, const char* directory, int model);
int ZU_CheckSMTPCert(void);

// ---- customer definition file and user-interface settings ------------------
// The 36 keys of a device's customer entry, in their file order.
extern zu_def_key ZU_Regist_Key_Table[36];
// A device's entry as a customer record (mode 2; bit 0x10000 converts a
// Shift-JIS entry). Its texts stay until the next read or ZU_GuiFree.
// 0, 5 (no entry), -19 or a reader's failure.
int ZU_GetRegistInfo(const char* devid, const char* path, zu_customer2* out, uint32_t mode);
// Merges a filled copy of ZU_Regist_Key_Table (null values keep the stored
// ones) into the device's entry, which moves to the end of the file; the
// file keeps its checksum. A failed update leaves the file as it was.
// 0, -19, -14 or a step's failure.
int ZU_UpdateRegist(const char* devid, const char* path, const zu_def_key* table);
// The user-interface settings of zidurar.dft (the directory's, else the
// data directory's): connection kind, machine identifier, HTTP and mail
// records, the device's operation schedule and the firmware flags; every
// part may be null. Texts stay valid until the next read or write or
// ZU_GuiFree. 0 or a failure code.
int ZU_GuiGetEnv4(const char* devid, int32_t* kind, char** machineId, zu_env_ghttp* http, zu_env_gmail2* mail,
                  void* ssvr, zu_schedule* schedule, zu_env_firm* firm, const char* directory);
// Writes the given parts over the settings last read (read first when none
// are held); the file is fully updated with a new checksum or left as it
// was. 0, -19 (connection kind outside the table) or a failure code.
int ZU_GuiSetEnv4(const char* devid, const int32_t* kind, char* const* machineId, const zu_env_ghttp* http,
                  const zu_env_gmail2* mail, const void* ssvr, const zu_schedule* schedule, const zu_env_firm* firm,
                  const char* directory);
// Releases what the settings and customer readers hold. 0.
int ZU_GuiFree(void);

// The agent information file: the settings of zidurar.dft (the device's own
// schedules) replaced by the given records, without passwords, user names,
// the mail port and the local log settings. Arguments 1 and 4 are not used;
// every record but the path and the site may be null. 0, -19, -14 or a
// called function's failure; no file unless every step before the write
// succeeded.
extern zu_def_key ZU_Agent_Key_Table[6];
int ZU_MakeAgentFile2(const void* unused1, const char* path, const zu_env_site2* site, const void* unused4,
                      const zu_env_http* http, const zu_env_email2* mail, const zu_env_operate* ope,
                      const zu_env_sw* sw, const zu_env_firm* firm, const char* directory, const int32_t* kind,
                      const zu_env_extend* partition, const zu_extinfo2* ext, const char* apInfo,
                      const zu_extagentinfo* monitoring);

// ---- device identifier and data items --------------------------------------
int ZU_CheckDevID(const char* devid);

typedef struct zu_dataid_row {
    uint32_t event_no;
    uint32_t flags;        // bit 0 lock, bit 1 restricted mode, bits 4-5 letter (I, W, E)
    uint32_t http_code;    // 0xFF: none
} zu_dataid_row;
enum { ZU_DATAID_LOCK = 0x1, ZU_DATAID_RESTRICTED = 0x2, ZU_DATAID_NOHTTP = 0xFF };
extern const zu_dataid_row ZU_dataID_evt[42];
extern const zu_dataid_row ZU_dataID_file[27];
extern const zu_dataid_row ZU_dataID_err[10];
extern const zu_dataid_row ZU_dataID_rvf[4];
extern const zu_dataid_row* const ZU_dataID_class[4];
// The row of a data item, or null when the number names none.
const zu_dataid_row* ZU_GetDataIDRow(uint32_t dataid);
char ZU_DataIDLetter(const zu_dataid_row* row);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(zu_pop_cert) == 400, "POP record");
static_assert(sizeof(zu_auth_cert) == 136, "AUTH record");
static_assert(sizeof(zu_localtime) == 48, "local time record");
#endif
