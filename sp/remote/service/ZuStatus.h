#pragma once
// Status blocks of the settings file: groups of keys of zidurar.dft read
// and written one group at a time, by mode, with defaults and range checks
// (part of libZCM).

#include <stdint.h>

#include "remote/service/ZuService.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZU_MODE_FIRMSCHEDULE = 4,
    ZU_MODE_APINFO = 5,
    ZU_MODE_EXTAGENT = 7,
    ZU_MODE_ERRLOGINFO = 8,
    ZU_MODE_MAILFORMAT = 9,
    ZU_MODE_PPWARRANTY = 10,
    ZU_MODE_SSLINFO = 11,
    ZU_MODE_IPV6INFO = 12,
    ZU_MAX_AGENTLV = 240,
    // The caller's file name and directory buffers of modes 8 and 10.
    ZU_STATUS_PATH_MAX = 4096,
};

typedef struct zu_errloginfo {
    char* filename;             // caller's buffer, ZU_STATUS_PATH_MAX bytes
    int32_t ErrLogSize;         // 1..2048, default 1024
    int32_t ErrLogMode;         // 0/1, default 0
    int32_t InfraChkInt;        // 1..168, default 24
} zu_errloginfo;

typedef struct zu_mailformat {
    int32_t parttype;           // 0 none, 1, 2
    int32_t EventDivision;      // 64..512, default 512
    int32_t crypttype;          // 0/1, default 1
} zu_mailformat;

typedef struct zu_ppwarranty {
    char* savedir;              // caller's buffer, ZU_STATUS_PATH_MAX bytes
    int32_t PPWSaveDirMax;      // 0 or 2048..40960, default 10240
    int32_t PPWShortIntvl;      // 1..60, default 5
    int32_t PPWShortPeriod;     // 10..720, default 120
    int32_t PPWLongIntvl;       // 1..120, default 15
    int32_t PPWLongPeriod;      // 30..4320, default 1440
    int32_t PPWLongAmpWidth;    // 1..60, default 28
} zu_ppwarranty;

typedef struct zu_ipinfo {
    int32_t IPv4mapped;         // 0/1, default 0
    int32_t IPPriority;         // 0..2, default 1
    int32_t IPConnectTarget;    // 0/1, default 1
} zu_ipinfo;

int ZU_GetStatusZuslib(const char* category, int mode, void* record, const char* directory);
int ZU_SetStatusZuslib(const char* category, int mode, const void* record, const char* directory);
int ZU_CheckFirmSche(const zu_firmsche* record);
int ZU_CheckFirmScheSub(const zu_firmsche* record);
int ZU_CheckErrloginfo(zu_errloginfo* record);
int ZU_CheckPPwarranty(zu_ppwarranty* record);

#ifdef __cplusplus
}
#endif
