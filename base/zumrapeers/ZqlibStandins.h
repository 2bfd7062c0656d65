#pragma once
// Outside helpers of the remote support process as stand-ins:
//   safe_system  runs a fixed command line by its argument vector, never
//                through a shell. Words are separated by blanks; a final
//                "> /dev/null 2>&1" sends the output to /dev/null, and no
//                other shell syntax is accepted (-1). The program and every
//                argument that is an absolute path are system paths and get
//                the root prefix, except a program missing under the root,
//                which is taken from the machine (an installed tool).
//                Returns the wait status, or -1 when it cannot be run.
//   touch        creates the file (already prefixed) or updates its time;
//                0 or -1. Recorded in /var/log/zqlib.log.
//   zqlib_change_sequence records its four values (the record's first two
//                words) in /var/log/zqlib.log; 0, or the number held by
//                /var/log/zqlib_sequence.rc.

#ifdef __cplusplus
extern "C" {
#endif

#define ZQLIB_LOG "/var/log/zqlib.log"
#define ZQLIB_SEQUENCE_RC "/var/log/zqlib_sequence.rc"

int safe_system(const char* command);
int touch(const char* path);
int zqlib_change_sequence(int kind, void* record, int mode, int value);

#ifdef __cplusplus
}
#endif
