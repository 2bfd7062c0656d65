#pragma once
// The base firmware's process manager as a stand-in: registrations are
// recorded one line each in /var/log/procmanager.log under the root
// ("register <pid> <path>", "deregister <path>"). A file
// /var/log/procmanager.refuse makes ProcRegister fail with -1.

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROCMANAGER_LOG "/var/log/procmanager.log"
#define PROCMANAGER_REFUSE "/var/log/procmanager.refuse"

int ProcRegister(pid_t pid, const char* path, int flags, int count, ...);
int ProcMonitorDeRegister(const char* path);

#ifdef __cplusplus
}
#endif
