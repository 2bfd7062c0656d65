#pragma once
// What the start-up tests share in and out of the host process: the SEL of
// an instance as a list, and the removal of the IPC objects a start makes
// (the ready queue of the root and the log store's semaphores).

#include "platform/init/PlatInit.h"

#include "ipmistack/IpmiStack.h"
#include "log/eventlog/SplogFile.h"
#include "platform/RootPath.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>

#include <vector>

namespace platinit_test {

// The SEL records of an instance, oldest first.
inline std::vector<SELEventRecord_T> selRecords(int inst)
{
    std::vector<SELEventRecord_T> out;
    if (ipmistack_attach() != 0)
        return out;
    SELEventRecord_T rec{};
    uint16_t id = 0, next = 0;
    while (ipmistack_sel_get(inst, id, &rec, &next) == 0) {
        out.push_back(rec);
        if (next == 0xFFFF)
            break;
        id = next;
    }
    return out;
}

inline void removeStartupIpc()
{
    const key_t key = ftok(sp::platform::rootPath(PROCESS_READY_QUEUE_FILE).c_str(), 1);
    if (key != static_cast<key_t>(-1)) {
        const int q = msgget(key, 0);
        if (q >= 0)
            msgctl(q, IPC_RMID, nullptr);
    }
    std::vector<int> keys;
    for (int k = SPLOG_SEMKEY_NODE; k < SPLOG_SEMKEY_NODE + 17; ++k)
        keys.push_back(k);
    for (int k : {SPLOG_SEMKEY_TRACE_SNAP, SPLOG_SEMKEY_CONFIGURATION, SPLOG_SEMKEY_SENSORLIST, SPLOG_SEMKEY_ARCHIVE})
        keys.push_back(k);
    for (int k : keys) {
        const int id = semget(k, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
}

} // namespace platinit_test
