#pragma once
// Gateway services beside the request entry (part of libZCM): the time
// zone of the system for registration, the deletion of the customer's
// personal data, and the services the gateway daemons share (timer, daemon
// log, message parts, device-identifier list, the status file, the
// active/standby switch).

#include <stdint.h>

#include "remote/gateway/ZugRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- time zone ---------------------------------------------------------------------
// The zone of /etc/localtime (TZif, version 1 data) into `record`, its
// texts in `buffer` (at least 32 bytes): level 1 with the standard offset,
// level 2 with the daylight offset and the period while summer time is in
// force. 0, or -200 with level 1 and "+0000".
int Get_tzinfo(char* buffer, zu_timezone* record);

// ---- personal data -----------------------------------------------------------------
int Delete_PersonalInfo(const char* devid, int force);
int Check_PersonalInfo(const char* devid, int* mask);
int Delete_PersonalData(const char* devid, const char* path);
int Check_PersonalData(const char* devid, const char* path);
int Get_PersonalTbl_Index(const char* path);
int Check_ResultValue(int result, const void* table);

// ---- daemon support ----------------------------------------------------------------
enum { ZUG_DEVREC_SIZE = 440, ZUG_DEVID_BLOCK = 20, ZUG_MSGPART = 72 };
int SetTimer(int first, int interval);
int WriteDmnMsg(const char* key, char level, char** params, const char* function);
// The three parts of "part1:part2[:part3]", each cut to ZUG_MSGPART - 1
// characters (the callers' buffers); part3 may be null. -200 without ":".
int getMessageInfo(const char* text, char* part1, char* part2, char* part3);
int createDevIDQue(char** buf, int* count);
int getDevIDQue(int index, char* out, const char* buf, int count);
int isDevIDQue(const char* id, const char* buf, int count);
int putDevIDQue(const char* id, char** buf, int* count);
int deleteDevIDQue(const char* id, int* index, char** buf, int* count);
void releaseDevIDQue(char* buf);
int checkReallocateMemory(int op, int count, int block, int* blocks);
int checkDeleteDevice(const char* id);
int readDevFile(const char* id, void* record);
int getDevStatFromDevFile(const char* id);
uint32_t getSendDevStat(const void* record);
int chk_PartitionFlg(const void* record);
int get_LastTimeMID(char* out);
int chg_standby(const char* id);
int chg_active(const char* id, int mode);
int daemon_initialize(const char* daemon, const char* id);
int all_Init_Deffile(void);

#ifdef __cplusplus
}
#endif
