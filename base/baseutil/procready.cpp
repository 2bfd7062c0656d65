// Process-ready notices: the sender every long-running process uses and
// the queue both sides open.

#include "baseutil/procready.h"

#include "baseutil/basefile.h"
#include "platform/RootPath.h"
#include "platform/SysvObject.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {

const char* const BMC_INIT_PROCESS_READY_MSGS[READY_MSG_LAST] = {
    "ZUMRA_Ready",        "OSConsoled00_Ready", "OSConsoled01_Ready", "OSConsoled02_Ready", "OSConsoled03_Ready",
    "OSConsoled04_Ready", "OSConsoled05_Ready", "OSConsoled06_Ready", "OSConsoled07_Ready", "Provisioning_Ready",
};

int zqlib_open_process_ready_queue(void)
{
    // The key file under the root, made here rather than through the
    // global touch(): a process that links the platform stand-ins gets
    // theirs under that name.
    const int fd = ::open(sp::platform::rootPath(PROCESS_READY_QUEUE_FILE).c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    ::close(fd);
    const key_t key = ftok(sp::platform::rootPath(PROCESS_READY_QUEUE_FILE).c_str(), 1);
    if (key == static_cast<key_t>(-1))
        return -1;
    // Owner-only; a queue that another user made first under the key (who
    // could then read or forge the notices) is removed and made again.
    std::string note;
    const int q = sp::platform::sysvOpenOwn(sp::platform::SysvKind::MessageQueue, key, 0, 0600, true, nullptr, &note);
    if (!note.empty())
        std::fprintf(stderr, "process-ready queue: %s\n", note.c_str());
    return q;
}

void zqlib_send_process_ready(int id)
{
    if (id < 0 || id >= READY_MSG_LAST)
        return;
    const int q = zqlib_open_process_ready_queue();
    if (q < 0)
        return;
    bmc_init_msgbuf m;
    std::memset(&m, 0, sizeof m);
    m.mtype = 1;
    const char* name = BMC_INIT_PROCESS_READY_MSGS[id];
    std::memcpy(m.mtext, name, std::strlen(name));
    msgsnd(q, &m, std::strlen(name), IPC_NOWAIT);
}

} // extern "C"
