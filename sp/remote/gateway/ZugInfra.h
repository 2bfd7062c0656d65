#pragma once
// Infrastructure-down and resend files of the gateway (part of libZCM):
// the settings of the infrastructure check, the list of the resend entries
// kept under "<PPWSaveDir>/ppwarranty/", the archive InfraDown.tar.gz
// handed to the gateway (gzip tar, members named without the leading "/",
// built in the process: no shell), its interval, the state file
// ZUG_InfraInfo.bin and the records of the synchronisation error log.
// Every routine logs its failures to the gateway log (E, "SCHLIB").

#include <stdint.h>

#include "remote/service/ZuStatus.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZUG_INFRA_PATH = 4096,
    ZUG_INFRA_EVENTLIST = 512,
    ZUG_INFRA_RECORD = 12,     // ZUG_InfraInfo.bin: three 32-bit words
    ZUG_INFRA_DUE = 12,
    ZUG_INFRA_NOTDUE = 11,
};

// The settings of the infrastructure check (GetInfraInfo fills it; the
// two pointers point into the record itself).
typedef struct ZugInfraSettings {
    zu_errloginfo errlog;               // filename -> ErrLogFile
    zu_ppwarranty ppw;                  // savedir -> PPWSaveDir
    char ErrLogFile[ZUG_INFRA_PATH];
    char PPWSaveDir[ZUG_INFRA_PATH];
    char EventList[ZUG_INFRA_EVENTLIST];
    int32_t SyncInfraPanelSize;         // largest archive in bytes; 0: off
    int32_t SyncInfraDecSize;           // resend bytes dropped more per attempt
    int32_t SyncEvent;                  // 0: the "_S." entries stay out
    int32_t SyncInterval;               // hours between two runs
} ZugInfraSettings;

// One resend entry directory and the bytes of the files directly in it;
// a list ends with an entry whose path is empty (free() by the caller).
typedef struct ZugPPWEntry {
    char path[ZUG_INFRA_PATH];
    int32_t size;
} ZugPPWEntry;

int GetInfraInfo(const char* devid, ZugInfraSettings* info);
int DeleteInfraFile(const ZugInfraSettings* info, int all);
// Total bytes of all resend entries (0 with an empty list), -200.
int GetPPWarrantyFileInfo(const char* savedir, ZugPPWEntry** list);
int qsort_PPWarranty(const void* a, const void* b);
// The sort key of an entry path: the number after its last "." plus 1 when
// the path holds "_2" (0 when there is no number).
long ZUG_PPWSortKey(const char* path);
// Flag bit 0: run regardless of the interval. 0 (also when not due,
// switched off or the size limit cannot be met) or -200.
int SyncInfradownFile(const ZugInfraSettings* info, int flags);
int CheckSyncInfradown(const ZugInfraSettings* info, const char* path);
int GetConnectWithDelPPWarrantyFile(const char* devid, const ZugInfraSettings* info);
// mode 0 read, 1 write the 12-byte record.
int AccessInfraInfoFile(int mode, void* record);
int create_EvtErrorSyncData(const ZugPPWEntry* list);
int delete_EvtErrorSyncData(const ZugPPWEntry* list);
int write_SyncRecToErrLog(const char* file, const char* text);
// 0, -200, -213 without memory.
int delete_SyncRecToErrLog(const char* file);

#ifdef __cplusplus
}
#endif
