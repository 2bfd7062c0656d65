#pragma once
// Progress of a communication (a file other processes read to show how far
// a send has come) and the communication log "zumracom.log" (part of
// libZCM).

#include <stdint.h>
#include <time.h>

#include "remote/service/ZuService.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ZU_PROGRESS_STEPS = 7, ZU_PROGRESS_NAME = 24 };

typedef struct zu_progress_step {
    char name[ZU_PROGRESS_NAME];
    uint32_t weight;
} zu_progress_step;

// The first 40 bytes are the progress file's content (host byte order).
typedef struct zu_progress {
    uint32_t phases;
    uint32_t phase;
    uint32_t pieces;
    uint32_t piece;
    char step[ZU_PROGRESS_NAME];
    // This process only:
    zu_progress_step def[ZU_PROGRESS_STEPS];
    int32_t def_loaded;
    int32_t active;
    int32_t id;
    int32_t fd;
} zu_progress;
extern zu_progress G_prog;
#define ZU_PROGRESS_FILE_BYTES 40

// Per-transfer record of the communication log.
typedef struct zu_comm_log {
    int32_t start;                  // seconds since the epoch
    uint32_t kind;                  // low 16 bits connection model, high 16 bits channel
    const char* name;
    int32_t bytes;
    int32_t msec;
    int32_t result;                 // 0 success, -1 failure
    const zu_env_etc* settings;     // null: ZU_EtcInfo
} zu_comm_log;

// A time stamp with milliseconds kept by a sender between its two calls.
typedef struct zu_clock_stamp {
    int64_t time;
    uint16_t millitm;
} zu_clock_stamp;

int ZU_StartProgress(int id, uint32_t phases, int mode);
int ZU_WriteProgress(void);
void ZU_EndProgress(void);
int ZU_GetProgress(int id);
int ZU_DeleteProgress(int id);
int ZU_GetProgressDef(void);
int ZU_GetProgressFile(const char* name, int kind, int id, int size, char* out);

int ZU_SetLogInfo(int phase, zu_comm_log* record, const char* path, zu_clock_stamp* clock);
int ZU_CommLogPrint(const zu_env_etc* settings, const zu_comm_log* record);

int ZU_GetStatusSSAgent(int* state, int* detail, int argument);
int ZU_RestartServices(int n);

#ifdef __cplusplus
}
#endif
