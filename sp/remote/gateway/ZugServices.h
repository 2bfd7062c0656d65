#pragma once
// Services of the status and web-interface support that the gateway and the
// service library use: the gateway log writer, the device state query of the
// status daemon, the change notice to the hardware agent and the language
// switch of the definition files.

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

// Appends one line to the gateway log: "<date time> [pid] L component
// function key: text", the text of the key in [ZumraMsg] of ZUG_Msg.def
// with $1.. filled (a key the file lacks is written as it stands), filtered
// by LogLevel of ZUG_LogInfo.def. 0 written or filtered; -205 null record
// or key; -1 other failure.
int ZUG_WriteLog(const ZugLogRecord* record, char** params);
// Writes one record with up to four parameter texts (null ends the list).
int ZUG_Log(char level, const char* component, const char* function, const char* key, const char* p1,
            const char* p2, const char* p3, const char* p4);

// The service state the status daemon ZUG_DevStatus answers for a device.
int ZUG_GetStatus(const char* devid, uint32_t* state);
int ZUG_GetStatusPart(const char* devid, const int32_t* partition, uint32_t* state);
// "ChgSchedule" / "ChgFirmSchedule" to the schedule daemon ZUG_Scheduler.
int ZUG_SetSchedule(const char* devid, const char* command);
// Tells the gateway that a file changed (request 0x2001E and the like).
int call_ZumraOrder(const char* devid, const char* path, uint32_t id);
// Switches the definition files to language 0 (Japanese) or 1 (English):
// 10 switched, 11 already set, negative on failure.
int Set_LangData(int lang);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ZugLogRecord) == 84, "gateway log record");
#endif
