// Service status, schedule and connection requests: the library side of the
// outside device-status daemon ZUG_DevStatus and scheduler daemon
// ZUG_Scheduler, the connection kind of ZUG_Cnt.def, the change notice to
// the gateway and two helpers of the registration flow.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

constexpr int kReplySize = 72;
const char* const kDataDirDefault = "/opt/zumra/gui/file/";
const char* const kConnectText[6] = {"INTERNET", "SMTP", "PTOP", "PTOPBB", "PTOPSMTP", "BBSMTP"};

bool validDevId(const char* devid) { return devid && strlen(devid) == 40; }

bool validState(uint32_t s)
{
    switch (s) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 0x10000: case 0x20000: case 0x30000:
        return true;
    default:
        return false;
    }
}

// Partition text: null or empty, or a decimal number from -2 to 15.
bool validPartition(const char* text)
{
    if (!text || !*text)
        return true;
    const int v = atoi(text);
    return v >= -2 && v <= 15;
}

// One exchange with an outside gateway daemon: its semaphore and queue
// (ftok id of the key file) are held from open() to the end of the object.
// Each step logs its own key on failure; a failed send or receive removes
// the daemon's queue (unless it was already removed) so that the daemon
// starts again on a fresh one.
class DaemonExchange {
public:
    DaemonExchange(int id, const char* function) : id_(id), function_(function) {}

    // Steps 3 to 6 of every exchange: daemon running, queue settings,
    // semaphore, queue. 0 or -1.
    int open(const char* daemon, const char* notRunningKey, bool notRunningCode)
    {
        const int pid = GetProcID(daemon, nullptr);
        if (pid < 0) {
            if (notRunningCode)
                log('E', notRunningKey, {fmt("%d", pid)});
            else
                log('E', notRunningKey);
            return -1;
        }
        int rc = GetMsgDefInfo(&def_);
        if (rc != 0) {
            log('E', "ZUG_0150", {fmt("%d", rc)});
            return -1;
        }
        rc = set_SemLock(&semid_, id_, ZUG_KEYFILE);
        if (rc != 0) {
            log('E', "ZUG_1102", {fmt("%d", rc)});
            return -1;
        }
        held_ = true;
        key_t key;
        rc = GetDmnMsgKey(def_.RetryCnt, def_.RetryTerm, 0, &key, &queue_, id_);
        if (rc != 0) {
            unlock();
            log('E', "ZUG_1104", {fmt("%d", rc)});
            return -1;
        }
        return 0;
    }

    int send(const std::string& text, const char* failKey)
    {
        MsgDataParam p {queue_, 1, static_cast<int32_t>(text.size() + 1), def_.RetryCnt, def_.RetryTerm, 0,
                        def_.MaxBufSize};
        const int rc = snd_MessageData(text.c_str(), &p);
        if (rc == 0)
            return 0;
        fail(failKey, rc);
        return -1;
    }

    int receive(std::string& answer, const char* failKey)
    {
        char buf[kReplySize + 1] = {0};
        MsgDataParam p {queue_, 2, kReplySize, def_.RetryCnt, def_.RetryTerm, IPC_NOWAIT, def_.MaxBufSize};
        const int rc = rcv_MessageData(&p, buf);
        if (rc < 0) {
            fail(failKey, rc);
            return -1;
        }
        buf[kReplySize] = '\0';
        answer = buf;
        return 0;
    }

    // Step 9: gives the semaphore back. 0 or -1 ("ZUG_1103").
    int close()
    {
        const int rc = unlock();
        if (rc != 0) {
            log('E', "ZUG_1103", {fmt("%d", rc)});
            return -1;
        }
        return 0;
    }

    ~DaemonExchange() { unlock(); }
    DaemonExchange(const DaemonExchange&) = delete;
    DaemonExchange& operator=(const DaemonExchange&) = delete;

    void log(char level, const char* key, const std::vector<std::string>& params = {}) const
    {
        glog(level, "SCHLIB", function_, key, params);
    }

private:
    void fail(const char* key, int rc)
    {
        const int err = errno;
        if (err != EIDRM && queue_ >= 0)
            msgctl(queue_, IPC_RMID, nullptr);
        queue_ = -1;
        unlock();
        log('E', key, {fmt("%d", rc)});
    }

    int unlock()
    {
        if (!held_)
            return 0;
        held_ = false;
        return Unlock_Sem(semid_);
    }

    int id_;
    const char* function_;
    MsgDefInfo def_ {};
    int semid_ = -1;
    bool held_ = false;
    int queue_ = -1;
};

// Step 10 of a status request: the reply as a state, reduced to its low 16
// bits when those are not all zero. 0, or -1 with the reduced value stored.
int storeState(const std::string& answer, uint32_t* state)
{
    uint32_t s = static_cast<uint32_t>(atoi(answer.c_str()));
    if ((s & 0xFFFF) != 0)
        s &= 0xFFFF;
    *state = s;
    return validState(s) ? 0 : -1;
}

int dataDir(std::string& out) { return directoryOr(1, kDataDirDefault, out); }

} // namespace

extern "C" {

int ZUG_GetStatus(const char* devid, uint32_t* state) { return ZUG_GetStatusEx(devid, state, 0); }

int ZUG_GetStatusEx(const char* devid, uint32_t* state, uint32_t flags)
{
    const bool quiet = flags & 1;
    DaemonExchange x(10, "ZUG_GetStatusEx");
    if (!quiet)
        x.log('I', "ZUG_1100", {devid ? devid : "NULL"});
    if (!state)
        return -1;
    if (!validDevId(devid)) {
        x.log('I', "ZUG_1107");
        *state = 1;
        return 0;
    }
    if (x.open("ZUG_DevStatus", "ZUG_1101", true) != 0)
        return -1;
    std::string answer;
    if (x.send(fmt("%s:%s", quiet ? "GetStatus_Nolog" : "GetStatus", devid), "ZUG_1105") != 0
        || x.receive(answer, "ZUG_1106") != 0 || x.close() != 0)
        return -1;
    if (storeState(answer, state) != 0) {
        x.log('E', "ZUG_1106", {fmt("%08x", *state)});
        return -1;
    }
    if (!quiet)
        x.log('I', "ZUG_1107");
    return 0;
}

int ZUG_GetStatusPart(const char* devid, const int32_t* partition, uint32_t* state)
{
    DaemonExchange x(10, "ZUG_GetStatusPart");
    const std::string partText = partition ? fmt("%d", *partition) : "NULL";
    x.log('I', "ZUG_1127", {devid ? devid : "NULL", partText});
    if (!state)
        return -1;
    if (!validDevId(devid)) {
        *state = 1;
        x.log('I', "ZUG_1130");
        return 0;
    }
    if (!partition || *partition < -2 || *partition > 15) {
        x.log('E', "ZUG_1131", {devid, partText});
        return -1;
    }
    if (x.open("ZUG_DevStatus", "ZUG_1101", true) != 0)
        return -1;
    std::string answer;
    if (x.send(fmt("%s:%s:%d", "GetStatusPart", devid, *partition), "ZUG_1128") != 0
        || x.receive(answer, "ZUG_1129") != 0 || x.close() != 0)
        return -1;
    if (storeState(answer, state) != 0) {
        x.log('E', "ZUG_1129", {fmt("%08x", *state)});
        return -1;
    }
    x.log('I', "ZUG_1130");
    return 0;
}

int ZUG_SetStatus(const char* devid, const char* partition, uint32_t state)
{
    DaemonExchange x(10, "ZUG_SetStatus");
    if (!validDevId(devid) || !validPartition(partition)) {
        x.log('E', "ZUG_1124", {"MachineID"});
        return -19;
    }
    x.log('I', "ZUG_1108", {devid, fmt("%08x", state)});
    if (!validState(state) && state != ~0x20000u && state != ~0x10000u) {
        x.log('E', "ZUG_1124", {fmt("%08x", state)});
        return -19;
    }
    if (state == 0x30000) {
        // Maintenance and stopped together is a state the daemon reports,
        // never one that is asked for.
        x.log('E', "ZUG_1124", {fmt("%08x", state)});
        return -19;
    }
    if (x.open("ZUG_DevStatus", "ZUG_1101", true) != 0)
        return -1;
    const std::string first = partition && *partition ? fmt("%s:%s:%s", "SetStatus", devid, partition)
                                                      : fmt("%s:%s", "SetStatus", devid);
    std::string answer;
    if (x.send(first, "ZUG_1109") != 0 || x.receive(answer, "ZUG_1110") != 0)
        return -1;
    if (answer != "OK") {
        x.log('E', "ZUG_1113", {answer});
        return -1;
    }
    if (x.send(fmt("%d", static_cast<int32_t>(state)), "ZUG_1111") != 0 || x.receive(answer, "ZUG_1112") != 0)
        return -1;
    if (answer != "OK") {
        x.log('E', "ZUG_1113", {answer});
        return -1;
    }
    if (x.close() != 0)
        return -1;
    x.log('I', "ZUG_1114");
    return 0;
}

int ZUG_SetSchedule(const char* devid, const char* command)
{
    DaemonExchange x(20, "ZUG_SetSchedule");
    if (!validDevId(devid) || !command) {
        x.log('E', "ZUG_1117", {"MachineID"});
        return -1;
    }
    x.log('I', "ZUG_1115", {devid});
    if (x.open("ZUG_Scheduler", "ZUG_1116", false) != 0)
        return -1;
    std::string answer;
    if (x.send(fmt("%s:%s", command, devid), "ZUG_1117") != 0 || x.receive(answer, "ZUG_1118") != 0)
        return -1;
    if (answer != "OK") {
        x.log('E', "ZUG_1119", {answer});
        return -1;
    }
    if (x.close() != 0)
        return -1;
    x.log('I', "ZUG_1120");
    return 0;
}

int ZUG_GetConnect(const char*)
{
    std::string dir;
    int rc = dataDir(dir);
    if (rc != 0)
        return rc;
    char text[16] = {0};
    rc = GetDefFileData((dir + "ZUG_Cnt.def").c_str(), "DevEnv", "CntStatus", sizeof text, text);
    if (rc == -203 || rc == -201)
        return 1;
    if (rc != 0)
        return rc;
    for (int i = 0; i < 6; ++i)
        if (strcmp(text, kConnectText[i]) == 0)
            return i;
    return -200;
}

int ZUG_SetConnect(const char*, uint32_t kind)
{
    if (kind > 5)
        return -205;
    std::string dir;
    int rc = dataDir(dir);
    if (rc != 0)
        return rc;
    return SetDefFileData_Multi((dir + "ZUG_Cnt.def").c_str(), "DevEnv", "CntStatus", kConnectText[kind]) == 0
        ? 0
        : -200;
}

int ZUG_GetCustFileName(char* out)
{
    if (!out)
        return -200;
    char dir[112] = {0};
    const int rc = ZU_GetDirectory(1, sizeof dir, dir);
    if (rc == 5)
        snprintf(dir, sizeof dir, "%s", kDataDirDefault);
    else if (rc != 0)
        return -200;
    sprintf(out, "%sZUG_Customer.def", dir);
    return 0;
}

int call_ZumraOrder(const char* devid, const char* path, uint32_t id)
{
    if (!path)
        return -200;
    struct stat st {};
    if (::stat(real(path).c_str(), &st) != 0)
        return 0;
    int32_t order = 50;
    void* record[2] = {&order, const_cast<char*>(path)};
    if (call_APICommunicate(devid, id, record) != 0) {
        glog('W', "SCHLIB", "call_ZumraOrder", "ZUG_1126", {path});
        return -200;
    }
    return 0;
}

int init_schedule(uint16_t* schedule)
{
    if (!schedule)
        return 0;
    const int minutes = set_random(600, 900);
    schedule[0] = static_cast<uint16_t>(minutes / 60);
    schedule[1] = static_cast<uint16_t>(minutes % 60);
    schedule[2] = 3;
    schedule[3] = static_cast<uint16_t>(set_random(1, 5));
    return schedule[3];
}

int set_registmode(int32_t flag, uint32_t kind, uint32_t* mode)
{
    static const uint32_t codes[6][2] = {{1, 2}, {10, 11}, {8, 9}, {12, 13}, {14, 15}, {16, 17}};
    if (kind > 5 || !mode)
        return -205;
    *mode = codes[kind][flag == 1 ? 0 : 1];
    return 0;
}

} // extern "C"
