#pragma once
// Communication with the support centre (part of libZCM): the dispatch of
// one data item (ZU_Communicate) between the communication mode switches,
// the event reports and their mail, the connection procedure, and the
// firmware channel over HTTP as far as this build carries it.

#include <stdint.h>
#include <time.h>

#include "remote/service/ZuProgress.h"
#include "remote/service/ZuTransfer.h"
#include "remote/service/ZuService.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZU_OPT_MEM = 0x0001,
    ZU_OPT_CONNECT_NOAGENT = 0x0010,
    ZU_OPT_NOFIRMCHECK = 0x0080,
    ZU_OPT_DELETE_INPUT = 0x0400,
    ZU_OPT_NOAUTH = 0x0800,
    ZU_EVENT_TEXT = 2048,   // event text buffer (2047 characters and the end)
    ZU_CONNECT = 1,
    ZU_ERROR2 = 521,
};

typedef struct zu_eventext {
    int32_t kind;
    uint32_t type;
    uint32_t attribute;
} zu_eventext;
extern const zu_eventext ZU_eventext_tbl[3];

int ZU_StartComm(int mode);
int ZU_StopComm(void);
// Data: by DataID a text, a record, or an array of pointers (see the
// senders). EvtStr: at least ZU_EVENT_TEXT bytes for the event classes.
int ZU_Communicate(uint32_t DataID, uint32_t Opt, int Size, void* Data, const zu_siteinfo* SiteInfo, char* EvtStr,
                   zu_extinfo2* Ext2);
int ZU_CommunicatePrmChk(uint32_t DataID, uint32_t Opt, int Size, void* Data, const char* EvtStr,
                         const zu_extinfo2* Ext2, void* Checked[3]);
void ZU_SetExtinfo2(const zu_extinfo2* Src, void* DefaultResult, void* DefaultBuffer, zu_extinfo2* Dst);
int ZU_SetExtParameter(uint32_t* DataID, int* Size, void* const* Data, zu_kind_path** Pairs);

// ---- event reports ----------------------------------------------------------------
int ZU_CommEvent(uint32_t DataID, uint32_t Opt, void* Data, const zu_siteinfo* SiteInfo, char* EvtStr,
                 zu_extinfo2* Ext2);
// Builds the event text of a DataID into out (ZU_EVENT_TEXT bytes) with the
// given serial number; the header's device identifier is dev_id.
int ZU_MakeEventText(uint32_t DataID, uint32_t Opt, void* Data, const zu_siteinfo* SiteInfo, const char* dev_id,
                     uint32_t serial, char* out);
int ZU_CommEventMail(const zu_env_email2* MailInfo, uint32_t DataID, int16_t MachineChar, const char* Text,
                     const char* DevID, const char* Host, zu_comm_log* LogRecord, const zu_extinfo2* Ext2);
int ZU_CompConnectionTime(const zu_schedule* Schedule, time_t Now, char* Out);
int ZU_ConnectEventProc(uint32_t DataID, const zu_env_site2* Site, const zu_env_http* Http, const zu_env_sw* Sw,
                        int32_t Model, uint32_t Opt, const zu_siteinfo* SiteInfo, const char* TimeText,
                        zu_extinfo2* Ext2, void* const* Data);
int ZU_ConnectChkEx(const char* DevID, const char* Text, zu_connectinfo* ConnectInfo, const zu_siteinfo* SiteInfo,
                    zu_extinfo2* Ext2, uint32_t Opt);
extern zu_def_key ZU_Connect_Key_Table[5];
int ZU_MakeConnectInfoFile(const char* DevID, const char* Path, zu_connectinfo* ConnectInfo);
int ZU_MakeConnectTestFile(const char* Path, long Size);

// ---- firmware channel over HTTP ---------------------------------------------------
// The download component is not carried by this build: its entries answer 99.
enum { ZU_DZUS_ABSENT = 99 };
int VrDzus(void* local, void* logon, void* proxy, const char* path);
int VrDwlDzus(void* local, void* logon, void* proxy, const char* path);
int DwlDzus(void* local, void* logon, void* proxy, void* name);
int GetDefineDzus(void* local, const char* path);
int SetGenDzus(void* local, void* generation);
int HttpSendFile(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The library code of a download component code.
int ZU_DzusErrorCode(int code);
int ZU_CommEventHttp(uint32_t DataID, const zu_env_site2* Site, const zu_env_http* Http, const zu_env_sw* Sw,
                     int32_t Model, const zu_siteinfo* SiteInfo, const char* TimeText, zu_comm_log* LogRecord,
                     const zu_env_extend* Partition, zu_extinfo2* Ext2);
int ZU_CheckDownloadFirm(const char* DevID, const zu_env_http* Http, const zu_env_sw* Sw, int32_t Model, void* Data,
                         int32_t* State, zu_comm_log* LogRecord, const zu_env_extend* Partition);
int ZU_CommDzus(uint32_t DataID, const zu_env_site2* Site, const zu_env_http* Http, uint32_t Opt, int Size,
                void* Data, const zu_siteinfo* SiteInfo, zu_extinfo2* Ext2);

// ---- registration with the support centre -----------------------------------------
// kind: 1, 8, 10, 12, 14, 16 new registration; 2, 9, 11, 13, 15, 17 its
// update; 7 the customer definition file only. 0 or a negative code.
int ZU_OverSeaRegistration2(int kind, const zu_customer2* customer, const zu_email* email, const char* cfgFile,
                            const char* setupFile, const char* cfgFile2, const char* setupFile2,
                            const zu_rc_ext2* rc_ext, const zu_extinfo2* ext);
// The registration's files as divided mails (DataID 0x108); the mail keys
// of [Common] of the settings file `settings`.
int ZU_RegistrationDivEvent(const zu_env_site2* site, const zu_email* email, uint32_t opt, int count,
                            zu_file_attr* files, const zu_rc_ext2* rc_ext, const char* host, const char* text,
                            const char* stamp, int stampLength, zu_comm_log* log, const zu_extinfo2* ext,
                            const zu_env_extend* partition, const zu_sendmail_format* format, const char* settings);

#ifdef __cplusplus
}
#endif
