// Services the gateway daemons share: the interval timer, the daemon log,
// the parts of their short messages (bounded by the callers' 72-byte
// buffers), the growable list of 40-byte device identifiers, the device
// status file ZUG_DevStat.bin (identifiers compared within their record),
// the registered-device check and the active/standby switch.

#include "remote/gateway/ZugSupport.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugWebGui.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug;

namespace {

constexpr int kIdLen = 40;
constexpr int kStateOffset = 0, kIdOffset = 8, kPartOffset = 56, kPartCountOffset = 436, kPartEntry = 12;

int idBlocks(int n, int block) { return n <= 0 ? 1 : (n + block - 1) / block; }

uint32_t recordWord(const void* record, int offset)
{
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

std::string daemonDataDir(const char* fallback)
{
    std::string d;
    if (sp::remote::zu::directoryOr(1, fallback, d) != 0)
        d = fallback;
    return d;
}

// Copies at most ZUG_MSGPART - 1 characters of [from, to).
void msgPart(char* out, const char* from, const char* to)
{
    if (!out)
        return;
    const size_t n = std::min<size_t>(static_cast<size_t>(to - from), ZUG_MSGPART - 1);
    memcpy(out, from, n);
    out[n] = '\0';
}

} // namespace

extern "C" {

int SetTimer(int first, int interval)
{
    struct itimerval t {};
    t.it_value.tv_sec = first;
    t.it_interval.tv_sec = interval;
    return setitimer(ITIMER_REAL, &t, nullptr);
}

int WriteDmnMsg(const char* key, char level, char** params, const char* function)
{
    ZugLogRecord r {};
    r.key = key;
    r.level = level;
    snprintf(r.component, sizeof r.component, "%s", "SCHDMN");
    snprintf(r.function, sizeof r.function, "%s", function ? function : "");
    r.pid = static_cast<int32_t>(getpid());
    ZUG_WriteLog(&r, params);
    return 0;
}

int getMessageInfo(const char* text, char* part1, char* part2, char* part3)
{
    if (!text)
        return -200;
    const char* c1 = strchr(text, ':');
    if (!c1)
        return -200;
    msgPart(part1, text, c1);
    const char* c2 = strchr(c1 + 1, ':');
    const char* end = text + strlen(text);
    msgPart(part2, c1 + 1, c2 ? c2 : end);
    if (part3)
        msgPart(part3, c2 ? c2 + 1 : end, end);
    return 0;
}

int createDevIDQue(char** buf, int* count)
{
    char* b = static_cast<char*>(calloc(ZUG_DEVID_BLOCK, kIdLen));
    if (!b)
        return -213;
    *buf = b;
    *count = 0;
    return 0;
}

int getDevIDQue(int index, char* out, const char* buf, int count)
{
    if (!buf || count <= 0 || index < 0)
        return -203;
    if (index >= count)
        index = count - 1;
    memcpy(out, buf + static_cast<size_t>(index) * kIdLen, kIdLen);
    out[kIdLen] = '\0';
    return 0;
}

int isDevIDQue(const char* id, const char* buf, int count)
{
    char key[kIdLen] = {};
    strncpy(key, id ? id : "", kIdLen);
    for (int i = 0; buf && i < count; ++i)
        if (memcmp(buf + static_cast<size_t>(i) * kIdLen, key, kIdLen) == 0)
            return i;
    return -203;
}

int checkReallocateMemory(int op, int count, int block, int* blocks)
{
    const int now = idBlocks(count, block);
    const int next = idBlocks(op == 0 ? count + 1 : count - 1, block);
    *blocks = next;
    return (op == 0 ? next > now : next < now) ? -200 : 0;
}

int putDevIDQue(const char* id, char** buf, int* count)
{
    if (isDevIDQue(id, *buf, *count) >= 0)
        return 0;
    int blocks = 0;
    char* b = *buf;
    if (checkReallocateMemory(0, *count, ZUG_DEVID_BLOCK, &blocks) != 0 || !b) {
        const size_t bytes = static_cast<size_t>(blocks) * ZUG_DEVID_BLOCK * kIdLen;
        char* grown = static_cast<char*>(calloc(1, bytes));
        if (!grown)
            return -213;
        if (b)
            memcpy(grown, b, static_cast<size_t>(*count) * kIdLen);
        free(b);
        b = grown;
    }
    char key[kIdLen] = {};
    strncpy(key, id ? id : "", kIdLen);
    memcpy(b + static_cast<size_t>(*count) * kIdLen, key, kIdLen);
    *buf = b;
    ++*count;
    return -203;
}

int deleteDevIDQue(const char* id, int* index, char** buf, int* count)
{
    const int at = isDevIDQue(id, *buf, *count);
    *index = at;
    if (at < 0)
        return 0;
    int blocks = 0;
    if (checkReallocateMemory(1, *count, ZUG_DEVID_BLOCK, &blocks) != 0) {
        char* shrunk = static_cast<char*>(calloc(static_cast<size_t>(blocks) * ZUG_DEVID_BLOCK, kIdLen));
        if (!shrunk)
            return -213;
        memcpy(shrunk, *buf, static_cast<size_t>(at) * kIdLen);
        memcpy(shrunk + static_cast<size_t>(at) * kIdLen, *buf + static_cast<size_t>(at + 1) * kIdLen,
               static_cast<size_t>(*count - at - 1) * kIdLen);
        free(*buf);
        *buf = shrunk;
    } else {
        memmove(*buf + static_cast<size_t>(at) * kIdLen, *buf + static_cast<size_t>(at + 1) * kIdLen,
                static_cast<size_t>(*count - at - 1) * kIdLen);
        memset(*buf + static_cast<size_t>(*count - 1) * kIdLen, 0, kIdLen);
    }
    --*count;
    return 0;
}

void releaseDevIDQue(char* buf) { free(buf); }

int checkDeleteDevice(const char* id)
{
    char* list = nullptr;
    void* rec[1] = {&list};
    const int n = call_APICommunicate(nullptr, 0x30019, rec);
    if (n < 0) {
        char code[16];
        snprintf(code, sizeof code, "%d", n);
        char* params[2] = {code, nullptr};
        WriteDmnMsg("ZUG_0007", 'E', params, "ZUG_DevStatus");
        return -200;
    }
    char key[kIdLen] = {};
    strncpy(key, id ? id : "", kIdLen);
    int rc = -200;
    for (int i = 0; list && i < n; ++i)
        if (memcmp(list + static_cast<size_t>(i) * kIdLen, key, kIdLen) == 0)
            rc = 0;
    free(list);
    return rc;
}

int readDevFile(const char* id, void* record)
{
    if (!id || !record)
        return -200;
    SemHold sem(10);
    if (!sem.held())
        return -200;
    const std::string path = daemonDataDir("/opt/zumra/scheduler/file/") + "ZUG_DevStat.bin";
    memset(record, 0, ZUG_DEVREC_SIZE);
    struct stat st {};
    if (::stat(sp::remote::zu::real(path).c_str(), &st) != 0)
        return errno == ENOENT ? -203 : -200;
    std::string data;
    if (!sp::remote::zu::readWhole(path, data))
        return -200;
    sem.release();
    for (size_t at = 0; at + ZUG_DEVREC_SIZE <= data.size(); at += ZUG_DEVREC_SIZE) {
        // The identifier text ends within its record.
        const char* rec = data.data() + at;
        const size_t room = ZUG_DEVREC_SIZE - kIdOffset;
        const size_t n = strnlen(rec + kIdOffset, room);
        if (n < room && strcmp(rec + kIdOffset, id) == 0) {
            memcpy(record, rec, ZUG_DEVREC_SIZE);
            return 0;
        }
    }
    return -203;
}

int chk_PartitionFlg(const void* record)
{
    uint32_t n = recordWord(record, kPartCountOffset);
    const uint32_t room = (kPartCountOffset - kPartOffset) / kPartEntry;
    if (n > room)
        n = room;
    int flagged = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (recordWord(record, kPartOffset + static_cast<int>(i) * kPartEntry) == 1)
            ++flagged;
    return flagged;
}

uint32_t getSendDevStat(const void* record)
{
    uint32_t s = recordWord(record, kStateOffset);
    if (!(s & 0x10000) && !(s & 0x40) && chk_PartitionFlg(record) > 0)
        s = s == 32 ? 0x10000 : (s | 0x10000);
    const uint32_t t = s & ~0x30000u;
    return t >= 1 && t <= 31 ? t : s;
}

int getDevStatFromDevFile(const char* id)
{
    uint8_t record[ZUG_DEVREC_SIZE];
    const int rc = readDevFile(id, record);
    if (rc == -203)
        return 1;
    if (rc != 0)
        return rc;
    return static_cast<int>(getSendDevStat(record));
}

int get_LastTimeMID(char* out)
{
    const std::string path = daemonDataDir("/opt/zumra/scheduler/file/") + "ZUG_DevStat.bin";
    std::string data;
    if (!pathExists(path.c_str()))
        return -201;
    if (!sp::remote::zu::readWhole(path, data) || data.size() < ZUG_DEVREC_SIZE)
        return -200;
    msgPart(out, data.data() + kIdOffset, data.data() + kIdOffset + strnlen(data.data() + kIdOffset, kIdLen));
    return 0;
}

int chg_standby(const char* id)
{
    int32_t partition = -1, state = 64;
    void* rec[5] = {&partition, &state, nullptr, nullptr, nullptr};
    return call_APICommunicate(id, 0x10014, rec) == 0 ? 0 : -200;
}

int daemon_initialize(const char* daemon, const char* id)
{
    MsgDefInfo def {};
    int rc = GetMsgDefInfo(&def);
    if (rc != 0)
        return rc;
    int qid = 1;
    std::string text;
    if (strcmp(daemon, "ZUG_DevStatus") == 0 || strcmp(daemon, "ZUG_Scheduler") == 0) {
        qid = daemon[4] == 'D' ? 10 : 20;
        text = std::string("Init:") + id;
    } else {
        text = fmt("%d:%s", 65585, id);
    }
    SemHold sem(qid);
    if (!sem.held())
        return -200;
    key_t key;
    int queue = -1;
    if ((rc = GetDmnMsgKey(def.RetryCnt, def.RetryTerm, 0, &key, &queue, qid)) != 0)
        return rc;
    MsgDataParam s {queue, 1, static_cast<int32_t>(text.size() + 1), def.RetryCnt, def.RetryTerm, 0,
                    def.MaxBufSize};
    rc = snd_MessageData(text.c_str(), &s);
    char answer[ZUG_MSGPART + 1] = {};
    if (rc == 0) {
        MsgDataParam r {queue, 2, ZUG_MSGPART, def.RetryCnt, def.RetryTerm, IPC_NOWAIT, def.MaxBufSize};
        rc = rcv_MessageData(&r, answer);
        rc = rc < 0 ? rc : 0;
    }
    if (rc != 0) {
        if (errno != EIDRM)
            msgctl(queue, IPC_RMID, nullptr);
        return rc;
    }
    return strcmp(answer, "OK") == 0 ? 0 : -200;
}

int chg_active(const char* id, int mode)
{
    int rc = Set_LangFromDefFile();
    if (rc != 0)
        return rc;
    const std::string dir = daemonDataDir("/opt/zumra/gui/file/");
    if (Recovery_Cert((dir + "zusmscmd.def").c_str(), (dir + "ZUG_Cert.bin").c_str()) == -200)
        return -200;
    if (mode != 2)
        return 0;
    uint32_t plural = 1;
    if (ZU_GetSchDefData(6, &plural) != 0)
        plural = 1;
    if (plural == 0) {
        char last[ZUG_MSGPART] = {};
        rc = get_LastTimeMID(last);
        if (rc != 0 && rc != -201)
            return rc;
        if (rc == 0 && strncmp(last, id ? id : "", kIdLen) != 0 && (rc = all_Init_Deffile()) != 0)
            return rc;
    }
    for (const char* name : {"ZUG_Scheduler", "ZUG_DevStatus", "ZUG_APIDaemon"}) {
        rc = GetProcID(name, nullptr);
        if (rc == -203 || rc == -200)
            return rc;
        if ((rc = daemon_initialize(name, id)) != 0)
            return rc;
    }
    return 0;
}

} // extern "C"
