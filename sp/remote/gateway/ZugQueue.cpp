// The message-queue protocol between the callers of the gateway API and the
// API daemon: two System V queues keyed on the gateway key file, a text
// handshake around a block cut into chunks of MaxBufSize bytes, and the
// start, kill and result notices on the acknowledgement queue.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "platform/SysvObject.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;
namespace pclock = sp::platform::clock;

namespace {

constexpr int kTextBuf = 72;

// A step's time-out: count x interval, at least one second. The peer at
// the other end of a queue (the API daemon, its child, a status daemon, a
// caller of the API) answers in real time whatever the scale of the
// simulated chassis, and the daemon's answer to a request comes once its
// child has done the work (a mail exchange with the support centre): the
// time-out is measured in real time. Its polls stay on the system's
// interval.
class StepTimer {
public:
    StepTimer(int cnt, int termUs, bool atLeastOne = true)
    {
        long long ms = static_cast<long long>(cnt) * termUs / 1000000 * 1000;
        if (atLeastOne && ms < 1000)
            ms = 1000;
        if (ms < 0)
            ms = 0;
        deadline_ = pclock::peerNowMs() + static_cast<uint64_t>(ms);
    }
    bool expired() const { return pclock::peerNowMs() >= deadline_; }

private:
    uint64_t deadline_;
};

void pause(int termUs) { pclock::sleepUs(termUs > 0 ? static_cast<uint64_t>(termUs) : 1000); }

std::string queueText(const std::vector<char>& buf)
{
    return std::string(buf.data(), strnlen(buf.data(), buf.size()));
}

int sendText(int queue, long type, const std::string& text, const MsgCmnInfo* cmn)
{
    MsgDataParam p {queue, static_cast<int32_t>(type), static_cast<int32_t>(text.size() + 1), cmn->RetryCnt,
                    cmn->RetryTerm, 0, cmn->MaxBufSize};
    return snd_MessageData(text.c_str(), &p);
}

// Receives one text of at most `size` bytes; flags 0 waits, IPC_NOWAIT polls
// for cnt x term.
int recvText(int queue, long type, int size, int cnt, int term, int flags, const MsgCmnInfo* cmn,
             std::string& out)
{
    std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
    MsgDataParam p {queue, static_cast<int32_t>(type), size, cnt, term, flags, cmn->MaxBufSize};
    int rc = rcv_MessageData(&p, buf.data());
    if (rc < 0)
        return rc;
    buf[static_cast<size_t>(size)] = '\0';
    out = queueText(buf);
    return 0;
}

long peerSize(const std::string& text) { return ZUG_PeerSize(text.c_str()); }

int savedErr(int rc, int err)
{
    errno = err;
    return rc;
}

// Lines of a text the way the line reader takes them: a last line without
// LF does not count, a CR before the LF goes.
std::vector<std::string> memLines(const std::string& data)
{
    std::vector<std::string> out;
    size_t pos = 0, nl;
    while ((nl = data.find('\n', pos)) != std::string::npos) {
        std::string l = data.substr(pos, nl - pos);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
        pos = nl + 1;
    }
    return out;
}

std::string trimBlanks(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Uid of a live process of this system's process table, or -1.
long processUid(int pid)
{
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0)
        return -1;
    return static_cast<long>(st.st_uid);
}

} // namespace

namespace sp::remote::zug {

bool defFileNumber(const char* file, const char* section, const char* key, const std::string& text, long lo,
                   long hi, int32_t& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || v < lo || v > hi) {
        glog('E', "SCHLIB", "DefFile",
             fmt("%s: [%s] %s=%s is not a number in %ld..%ld", file, section, key, text.c_str(), lo, hi).c_str());
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace sp::remote::zug

extern "C" {

long ZUG_PeerSize(const char* text)
{
    if (!text)
        return -1;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1 || v > ZUG_MAX_BLOCK)
        return -1;
    return v;
}

int ZUG_ParseRequestHeader(const char* text, uint32_t* id, char devid[41])
{
    if (!text || !id || !devid)
        return -222;
    devid[0] = '\0';
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    *id = static_cast<uint32_t>(v);
    if (end == text || *end != ':' || strlen(end + 1) != 40)
        return -222;
    memcpy(devid, end + 1, 41);
    return 0;
}

int32_t ZUG_AckSchType(int pid) { return static_cast<int32_t>((static_cast<uint32_t>(pid) & 0x3FFFFFFu) * 4u + 1u); }
int32_t ZUG_AckDmnType(int pid) { return static_cast<int32_t>((static_cast<uint32_t>(pid) & 0x3FFFFFFu) * 4u + 2u); }

namespace {

// The range each count and size of the scheduler definition file may take.
// A value out of range (or no number) is refused: these sizes allocate
// memory (the child table, the queue buffers) and the retry settings bound
// how long a requester waits.
struct DefRange {
    const char* section;
    const char* key;
    long lo, hi;
};
// MaxBufSize: the handshake needs 72 bytes; one message part of 64 KiB is
// far above what the queues carry. Retry counts up to 100000 and intervals
// up to 10 s (in microseconds) keep the longest wait within days. Up to 256
// children at once (the child table is sized by it); a child's time-out up
// to a year and the shut-down grace up to a day (on a scaled clock these
// are long in system seconds).
const DefRange kDefRanges[] = {
    {"MsgCmn", "MaxBufSize", 72, 65536},       {"MsgCmn", "RetryCnt", 0, 100000},
    {"MsgCmn", "RetryTerm", 0, 10000000},      {"MsgCmn", "RetryCnt_KillChld", 0, 100000},
    {"MsgCmn", "RetryTerm_KillChld", 0, 10000000}, {"ReqQue", "RetryCnt", 0, 100000},
    {"ReqQue", "RetryTerm", 0, 10000000},      {"AckQue", "RetryCnt", 0, 100000},
    {"AckQue", "RetryTerm", 0, 10000000},      {"ChldProc", "ChldMax", 1, 256},
    {"ChldProc", "TimeOut", 1, 31536000},      {"ChldProc", "WaitTime", 0, 86400},
};

// The value of a key of the scheduler definition file as a number in its
// range; false (logged, naming the file, section and key) otherwise.
bool defNumber(const char* section, const char* key, const std::string& text, int32_t& out)
{
    for (const DefRange& d : kDefRanges)
        if (strcmp(d.section, section) == 0 && strcmp(d.key, key) == 0)
            return defFileNumber(ZUG_SCHEDULER_DEF, section, key, text, d.lo, d.hi, out);
    return defFileNumber(ZUG_SCHEDULER_DEF, section, key, text, INT32_MIN, INT32_MAX, out);
}

} // namespace

int get_DataFromDefFile(int mode, MsgCmnInfo* cmn, ChldProcInfo* chld)
{
    if ((mode == 0 && !cmn) || (mode != 0 && !chld))
        return -205;
    long size = get_fileSize(ZUG_SCHEDULER_DEF);
    if (size < 0)
        return -200;
    // An empty file is a damaged one: its callers would size the queue
    // chunks and the child table from records left unfilled.
    if (size == 0) {
        glog('E', "SCHLIB", "get_DataFromDefFile", fmt("%s: empty, no settings", ZUG_SCHEDULER_DEF).c_str());
        return -200;
    }
    std::string data;
    try {
        if (!readWhole(ZUG_SCHEDULER_DEF, data, sp::platform::kSettingsFileMax))
            return -200;
    } catch (const std::bad_alloc&) {
        return -213;
    }
    const std::vector<std::string> lines = memLines(data);
    struct Section {
        const char* name;
        std::vector<const char*> keys;
    };
    const std::vector<Section> sections = mode == 0
        ? std::vector<Section>{{"MsgCmn", {"MaxBufSize", "RetryCnt", "RetryTerm", "RetryCnt_KillChld", "RetryTerm_KillChld"}},
                               {"ReqQue", {"RetryCnt", "RetryTerm"}},
                               {"AckQue", {"RetryCnt", "RetryTerm"}}}
        : std::vector<Section>{{"ChldProc", {"ChldMax", "TimeOut", "WaitTime"}}};
    std::vector<int32_t> values;
    for (const Section& s : sections) {
        const std::string header = std::string("[") + s.name + "]";
        size_t i = 0;
        while (i < lines.size() && lines[i] != header)
            ++i;
        if (i == lines.size())
            return -200;
        size_t k = 0;
        for (++i; i < lines.size() && k < s.keys.size(); ++i) {
            const size_t eq = lines[i].find('=');
            if (eq == std::string::npos)
                continue;
            if (trimBlanks(lines[i].substr(0, eq)) != s.keys[k])
                continue;
            int32_t v = 0;
            if (!defNumber(s.name, s.keys[k], trimBlanks(lines[i].substr(eq + 1)), v))
                return -200;
            values.push_back(v);
            ++k;
        }
        if (k < s.keys.size())
            return -200;
    }
    if (mode == 0) {
        int32_t* out = &cmn->MaxBufSize;
        for (size_t i = 0; i < values.size(); ++i)
            out[i] = values[i];
    } else {
        chld->ChldMax = values[0];
        chld->TimeOut = values[1];
        chld->WaitTime = values[2];
    }
    return 0;
}

int get_MsgKey(key_t key, int retryCnt, int retryTerm, int create)
{
    StepTimer timer(retryCnt, retryTerm, false);
    for (;;) {
        // Owner-only: no other user can read or forge the gateway's requests;
        // a queue that another user made first under the key is removed (and
        // made again by a creating call).
        std::string note;
        int q = sp::platform::sysvOpenOwn(sp::platform::SysvKind::MessageQueue, key, 0, 0600, create == 1, nullptr,
                                          &note);
        if (!note.empty())
            glog('E', "SCHLIB", "get_MsgKey", note.c_str());
        if (q >= 0)
            return q;
        const int err = errno;
        if (create == 1) {
            glog('E', "SCHLIB", "get_MsgKey", fmt("msgget() errno=%d", err).c_str());
            return -1;
        }
        glog('W', "SCHLIB", "get_MsgKey", fmt("msgget() errno=%d", err).c_str());
        if (timer.expired())
            return -1;
        pause(retryTerm);
    }
}

int init_Msgquee(key_t key, int* queue)
{
    if (!queue)
        return -200;
    if (*queue >= 0 && msgctl(*queue, IPC_RMID, nullptr) != 0 && errno != EINVAL && errno != EIDRM)
        return -200;
    std::string note;
    int q = sp::platform::sysvOpenOwn(sp::platform::SysvKind::MessageQueue, key, 0, 0600, true, nullptr, &note);
    if (!note.empty())
        glog('E', "SCHLIB", "init_Msgquee", note.c_str());
    if (q < 0)
        return -200;
    *queue = q;
    return 0;
}

int GetMsgDefInfo(MsgDefInfo* out)
{
    if (!out)
        return -205;
    char v[24];
    int rc;
    int32_t* fields[] = {&out->RetryCnt, &out->RetryTerm, &out->MaxBufSize};
    const char* keys[] = {"RetryCnt", "RetryTerm", "MaxBufSize"};
    for (int i = 0; i < 3; ++i) {
        if ((rc = GetDefFileData(ZUG_SCHEDULER_DEF, "MsgCmn", keys[i], sizeof v, v)) != 0)
            return rc;
        if (!defNumber("MsgCmn", keys[i], v, *fields[i]))
            return -200;
    }
    return 0;
}

int GetDmnMsgKey(int retryCnt, int retryTerm, int, key_t* key, int* queue, int id)
{
    if (!key || !queue)
        return -200;
    key_t k = get_ftokID(ZUG_KEYFILE, id);
    if (ZUG_BadKey(k))
        return -200;
    int q = get_MsgKey(k, retryCnt, retryTerm, 1);
    if (q < 0)
        return -200;
    *key = k;
    *queue = q;
    return 0;
}

int timeout_Ptrl(PtrlTimer* timer)
{
    if (!timer)
        return -200;
    // The child table's clock: a child's work (a mail exchange, a program
    // it runs) takes real time whatever the scale.
    const uint32_t now = pclock::peerNowSec();
    if (timer->mode == 1) {
        timer->start = now;
        return 0;
    }
    if (timer->mode != 2)
        return -200;
    // Unsigned difference: a counter that wrapped still gives the seconds passed.
    const uint32_t elapsed = now - timer->start;
    return timer->limit > elapsed ? 0 : -216;
}

int snd_MessageData(const void* block, const MsgDataParam* p)
{
    if (!p || (p->length > 0 && !block) || p->length < 0 || p->maxBufSize <= 0)
        return -200;
    const char* src = static_cast<const char*>(block);
    long remain = p->length;
    long off = 0;
    while (remain > 0) {
        const long chunk = std::min<long>(remain, p->maxBufSize);
        std::vector<char> msg(sizeof(long) + static_cast<size_t>(chunk));
        const long type = p->type;
        memcpy(msg.data(), &type, sizeof type);
        memcpy(msg.data() + sizeof(long), src + off, static_cast<size_t>(chunk));
        StepTimer timer(p->retryCnt, p->retryTerm);
        for (;;) {
            if (msgsnd(p->queue, msg.data(), static_cast<size_t>(chunk), IPC_NOWAIT) == 0)
                break;
            const int err = errno;
            if (err == EINTR) {
                glog('W', "SCHLIB", "snd_MessageData", fmt("msgsnd() errno=%d", err).c_str());
                continue;
            }
            if (err == EIDRM || err == EINVAL) {
                glog('E', "SCHLIB", "snd_MessageData", fmt("msgsnd() errno=%d", err).c_str());
                return savedErr(-200, err);
            }
            // A full queue drains while the peer reads: wait for room.
            if (err != EAGAIN)
                glog('E', "SCHLIB", "snd_MessageData", fmt("msgsnd() errno=%d", err).c_str());
            if (timer.expired())
                return savedErr(-216, err);
            pause(p->retryTerm);
        }
        off += chunk;
        remain -= chunk;
    }
    return 0;
}

int rcv_MessageData(const MsgDataParam* p, void* dest)
{
    if (!p || !dest || p->length < 0 || p->maxBufSize <= 0)
        return -200;
    char* out = static_cast<char*>(dest);
    long remain = p->length;
    long off = 0;
    while (remain > 0) {
        const long chunk = std::min<long>(remain, p->maxBufSize);
        std::vector<char> msg(sizeof(long) + static_cast<size_t>(chunk));
        StepTimer timer(p->retryCnt, p->retryTerm);
        ssize_t got;
        for (;;) {
            if (p->flags & IPC_NOWAIT && timer.expired())
                return -216;
            got = msgrcv(p->queue, msg.data(), static_cast<size_t>(chunk), p->type, p->flags);
            if (got >= 0)
                break;
            const int err = errno;
            if (err == EINTR) {
                if (!(p->flags & IPC_NOWAIT))
                    return savedErr(-215, err);
                glog('W', "SCHLIB", "rcv_MessageData", fmt("msgrcv() errno=%d", err).c_str());
                continue;
            }
            if (err == ENOMSG) {
                pause(p->retryTerm);
                continue;
            }
            glog('E', "SCHLIB", "rcv_MessageData", fmt("msgrcv() errno=%d", err).c_str());
            return savedErr(-200, err);
        }
        memcpy(out + off, msg.data() + sizeof(long), static_cast<size_t>(got));
        off += chunk;
        remain -= chunk;
    }
    return p->length;
}

int set_MsgParam(MsgParam* param, const MsgCmnInfo* cmn, int pid)
{
    if (!param || !cmn)
        return -200;
    std::string tmp;
    if (!tempDir(tmp))
        return -200;
    key_t k = get_ftokID(ZUG_KEYFILE, 1);
    if (ZUG_BadKey(k)) {
        glog('E', "SCHDMN", "set_MsgParam",
             fmt("set_MsgParam() REQID get_ftokID(%d), error(%s, %d)\n", static_cast<int>(k), ZUG_KEYFILE, errno).c_str());
        return -200;
    }
    param->ReqID = static_cast<int32_t>(k);
    int q = get_MsgKey(k, cmn->RetryCnt, cmn->RetryTerm, 1);
    if (q < 0) {
        glog('E', "SCHDMN", "set_MsgParam", fmt("set_MsgParam() REQKEY get_MsgKey(%d), error(%d)\n", q, errno).c_str());
        return -200;
    }
    param->ReqKey = q;
    param->ReqType = 1;
    param->AckType = 2;
    k = get_ftokID(ZUG_KEYFILE, 2);
    if (ZUG_BadKey(k)) {
        glog('E', "SCHDMN", "set_MsgParam",
             fmt("set_MsgParam() ACKID get_ftokID(%d), error(%s, %d)\n", static_cast<int>(k), ZUG_KEYFILE, errno).c_str());
        return -200;
    }
    param->AckID = static_cast<int32_t>(k);
    q = get_MsgKey(k, cmn->RetryCnt, cmn->RetryTerm, 1);
    if (q < 0) {
        glog('E', "SCHDMN", "set_MsgParam", fmt("set_MsgParam() ACKKEY get_MsgKey(%d), error(%d)\n", q, errno).c_str());
        return -200;
    }
    param->AckKey = q;
    if (pid != 0) {
        // The requester's own request file: made by it alone, never through a link.
        if (pid == static_cast<int>(getpid())) {
            sp::platform::makeDirs(real(tmp), 0755);
            const std::string file = real(fmt("%s%d.zcm", tmp.c_str(), pid));
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                glog('E', "SCHDMN", "set_MsgParam",
                     fmt("set_MsgParam() ACKSCHTYPE get_ftokID(%d), error(%s, %d)\n", -1, file.c_str(), errno).c_str());
                return -200;
            }
            ::close(fd);
        }
        // Types from the requester's pid: unique among live requesters.
        param->AckSchType = ZUG_AckSchType(pid);
        param->AckDmnType = ZUG_AckDmnType(pid);
    }
    return 0;
}

int chk_chldkill(const char* text, const char* word)
{
    if (!text || !word)
        return 1;
    const size_t tl = strlen(text), wl = strlen(word);
    return tl >= wl && strcmp(text + tl - wl, word) == 0 ? 0 : 1;
}

int snd_MsgSequence(uint32_t id, int direction, int length, const char* block, const MsgCmnInfo* cmn,
                    MsgParam* param, const char* devid)
{
    if (!cmn || !param)
        return -200;
    std::string ans;
    int rc;
    if (direction == 0) {
        int q = get_MsgKey(param->ReqID, cmn->RetryCnt, cmn->RetryTerm, 1);
        if (q < 0)
            return -200;
        param->ReqKey = q;
        if ((rc = sendText(q, param->ReqType, fmt("%d:%s", static_cast<int>(id), devid ? devid : ""), cmn)) != 0)
            return rc;
        if ((rc = recvText(q, param->AckType, kTextBuf, cmn->ReqRetryCnt, cmn->ReqRetryTerm, IPC_NOWAIT, cmn, ans)) < 0)
            return rc;
        if (ans == "NG")
            return -222;
        if (ans == "BUSY")
            return -400;
        if ((id & ~0x110000u) == 39)
            return atoi(ans.c_str());
        const int steps[3] = {0, 1, 2};
        for (int step : steps) {
            if (step == 0)
                rc = sendText(q, param->ReqType, fmt("%d", length), cmn);
            else if (step == 1) {
                MsgDataParam p {q, param->ReqType, length, cmn->RetryCnt, cmn->RetryTerm, 0, cmn->MaxBufSize};
                rc = snd_MessageData(block, &p);
            } else
                rc = sendText(q, param->ReqType, fmt("%d", static_cast<int>(param->Pid)), cmn);
            if (rc != 0)
                return rc;
            if ((rc = recvText(q, param->AckType, kTextBuf, cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT, cmn, ans)) < 0)
                return rc;
            if (ans != "OK")
                return -222;
        }
        return 0;
    }
    int q = get_MsgKey(param->AckID, cmn->RetryCnt, cmn->RetryTerm, 1);
    if (q < 0)
        return -200;
    param->AckKey = q;
    for (int step = 0; step < 3; ++step) {
        if (step == 0)
            rc = sendText(q, param->AckDmnType, fmt("%d", static_cast<int>(id)), cmn);
        else if (step == 1)
            rc = sendText(q, param->AckDmnType, fmt("%d", length), cmn);
        else {
            MsgDataParam p {q, param->AckDmnType, length, cmn->RetryCnt, cmn->RetryTerm, 0, cmn->MaxBufSize};
            rc = snd_MessageData(block, &p);
        }
        if (rc != 0)
            return rc;
        if ((rc = recvText(q, param->AckSchType, kTextBuf, cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT, cmn, ans)) < 0)
            return rc;
        if (ans != "OK")
            return -222;
    }
    return 0;
}

int chk_APIchldproc(const ChldProcInfo* chld, ChldEntry* table)
{
    if (!chld || !table)
        return -200;
    int count = 0;
    for (int i = 0; i < chld->ChldMax; ++i) {
        ChldEntry& e = table[i];
        if (e.inUse != 1)
            continue;
        PtrlTimer t {2, static_cast<uint32_t>(chld->TimeOut), e.start};
        int rc = timeout_Ptrl(&t);
        if (rc == -216) {
            e.inUse = 0;
            if (e.pid > 0)
                kill(e.pid, SIGKILL);
            continue;
        }
        if (rc != 0)
            return -200;
        ++count;
    }
    return count;
}

int rcv_MsgSequence(uint32_t* id, int direction, int* length, char** block, MsgParam* param,
                    const MsgCmnInfo* cmn, const ChldProcInfo* chld, ChldEntry* table, char* devid)
{
    if (!id || !length || !block || !param || !cmn)
        return -200;
    *block = nullptr;
    *length = 0;
    std::string text;
    int rc;
    if (direction == 0) {
        int q = get_MsgKey(param->ReqID, cmn->RetryCnt, cmn->RetryTerm, 1);
        if (q < 0)
            return -200;
        param->ReqKey = q;
        // Any message but the answers, which stay for their requesters: a
        // request header, or the wake-up, which is empty (a header never is).
        rc = recvText(q, param->AckType, kTextBuf, cmn->RetryCnt, cmn->RetryTerm, MSG_EXCEPT, cmn, text);
        disarm_ReqWakeup();
        if (rc < 0)
            return rc;
        if (text.empty())
            return -215;
        char dev[41];
        const int header = ZUG_ParseRequestHeader(text.c_str(), id, dev);
        const uint32_t n = *id & ~0x110000u;
        int running = chld && table ? chk_APIchldproc(chld, table) : 0;
        if (header != 0 || running < 0) {
            sendText(q, param->AckType, "NG", cmn);
            return -222;
        }
        if (devid)
            memcpy(devid, dev, sizeof dev);
        if (n == 39) {
            sendText(q, param->AckType, fmt("%d", running), cmn);
            return -215;
        }
        if (chld && running >= chld->ChldMax) {
            sendText(q, param->AckType, "BUSY", cmn);
            return -400;
        }
        if ((rc = sendText(q, param->AckType, "OK", cmn)) != 0)
            return rc;
        if (n == 49)
            return 2;
        if ((rc = recvText(q, param->ReqType, kTextBuf, cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT, cmn, text)) < 0)
            return rc;
        const long size = peerSize(text);
        if (size < 0) {
            sendText(q, param->AckType, "NG", cmn);
            return -222;
        }
        if ((rc = sendText(q, param->AckType, "OK", cmn)) != 0)
            return rc;
        char* data = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
        if (!data)
            return -200;
        MsgDataParam p {q, param->ReqType, static_cast<int32_t>(size), cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT,
                        cmn->MaxBufSize};
        rc = rcv_MessageData(&p, data);
        if (rc != size) {
            sendText(q, param->AckType, "NG", cmn);
            free(data);
            return rc < 0 ? rc : -222;
        }
        if ((rc = sendText(q, param->AckType, "OK", cmn)) != 0) {
            free(data);
            return rc;
        }
        if ((rc = recvText(q, param->ReqType, kTextBuf, cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT, cmn, text)) < 0) {
            free(data);
            return rc;
        }
        // The answer types come from this pid: it must be the process that
        // sent it, and one of the service owner's.
        const int pid = atoi(text.c_str());
        struct msqid_ds ds {};
        if (pid <= 0 || msgctl(q, IPC_STAT, &ds) != 0 || static_cast<int>(ds.msg_lspid) != pid
            || processUid(pid) != static_cast<long>(geteuid())) {
            glog('E', "SCHLIB", "rcv_MsgSequence", fmt("requester pid %s refused", text.c_str()).c_str());
            sendText(q, param->AckType, "NG", cmn);
            free(data);
            return -222;
        }
        param->Pid = pid;
        if ((rc = sendText(q, param->AckType, "OK", cmn)) != 0) {
            free(data);
            return rc;
        }
        *block = data;
        *length = static_cast<int>(size);
        return 0;
    }
    int q = get_MsgKey(param->AckID, cmn->RetryCnt, cmn->RetryTerm, 1);
    if (q < 0)
        return -200;
    param->AckKey = q;
    auto killed = [&](const std::string& t) {
        if (chk_chldkill(t.c_str(), "chldkill") == 0) {
            sendText(q, param->AckSchType, "OK", cmn);
            return true;
        }
        return false;
    };
    if ((rc = recvText(q, param->AckDmnType, kTextBuf, cmn->AckRetryCnt, cmn->AckRetryTerm, IPC_NOWAIT, cmn, text)) < 0)
        return rc;
    if (killed(text))
        return 99;
    if (static_cast<uint32_t>(atoi(text.c_str())) != *id) {
        sendText(q, param->AckSchType, "NG", cmn);
        return -222;
    }
    if ((rc = sendText(q, param->AckSchType, "OK", cmn)) != 0)
        return rc;
    if ((rc = recvText(q, param->AckDmnType, kTextBuf, cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT, cmn, text)) < 0)
        return rc;
    if (killed(text))
        return 99;
    const long size = peerSize(text);
    if (size < 0) {
        sendText(q, param->AckSchType, "NG", cmn);
        return -222;
    }
    if ((rc = sendText(q, param->AckSchType, "OK", cmn)) != 0)
        return rc;
    char* data = static_cast<char*>(calloc(static_cast<size_t>(size) + 1, 1));
    if (!data)
        return -200;
    MsgDataParam p {q, param->AckDmnType, static_cast<int32_t>(size), cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT,
                    cmn->MaxBufSize};
    rc = rcv_MessageData(&p, data);
    if (rc == size && killed(std::string(data, strnlen(data, static_cast<size_t>(size))))) {
        free(data);
        return 99;
    }
    if (rc != size) {
        sendText(q, param->AckSchType, "NG", cmn);
        free(data);
        return rc < 0 ? rc : -222;
    }
    if ((rc = sendText(q, param->AckSchType, "OK", cmn)) != 0) {
        free(data);
        return rc;
    }
    *block = data;
    *length = static_cast<int>(size);
    return 0;
}

namespace {

volatile sig_atomic_t g_wakeArmed = 0;
volatile sig_atomic_t g_wakeKey = -1;

} // namespace

void arm_ReqWakeup(key_t reqId)
{
    g_wakeKey = static_cast<sig_atomic_t>(reqId);
    g_wakeArmed = 1;
}

void disarm_ReqWakeup(void) { g_wakeArmed = 0; }

void post_ReqWakeup(void)
{
    if (!g_wakeArmed)
        return;
    g_wakeArmed = 0;
    const int q = msgget(static_cast<key_t>(g_wakeKey), 0);
    const long type = ZUG_WAKE_TYPE;
    if (q >= 0)
        msgsnd(q, &type, 0, IPC_NOWAIT);
}

int rcv_ChldStart(MsgParam* param, const MsgCmnInfo* cmn)
{
    if (!param || !cmn)
        return -200;
    int q = get_MsgKey(param->AckID, cmn->RetryCnt, cmn->RetryTerm, 1);
    if (q < 0)
        return -200;
    param->AckKey = q;
    std::string text;
    int rc = recvText(q, param->AckDmnType, 32, cmn->RetryCnt_KillChld, cmn->RetryTerm_KillChld, IPC_NOWAIT, cmn, text);
    if (rc < 0)
        return rc;
    return chk_chldkill(text.c_str(), "chldstart") == 0 ? 0 : 99;
}

int snd_Chld_RcvRes(MsgParam* param, const MsgCmnInfo* cmn)
{
    if (!param || !cmn)
        return -200;
    return sendText(param->AckKey, param->AckSchType, "OK", cmn);
}

int snd_ReqFormat(uint32_t id, const MsgCmnInfo* cmn, MsgParam* param, int length, const char* block,
                  const char* devid)
{
    SemHold sem(1);
    if (!sem.held())
        return -200;
    int rc = 0, err = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        rc = snd_MsgSequence(id, 0, length, block, cmn, param, devid);
        err = errno;
        if (rc >= 0 || err != EIDRM)
            break;
    }
    if (rc >= 0)
        return sem.release() == 0 ? rc : -200;
    if (err != EIDRM) {
        // Stale handshake texts go with the queue; the next user makes it anew.
        msgctl(param->ReqKey, IPC_RMID, nullptr);
    }
    sem.release();
    return savedErr(rc, err);
}

int send_ReqData(uint32_t id, void* record, int, const MsgCmnInfo* cmn, MsgParam* param, const char* devid)
{
    const uint32_t bid = id & ~0x100000u;
    int count = 0;
    ZugSizeFunc const* sizes = nullptr;
    ZugSetFunc const* values = nullptr;
    void** fields = static_cast<void**>(record);
    int rc;
    if (!(bid & 0x40000)) {
        char partname[128];
        void* saved[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        const bool setState = (bid & ~0x10000u) == 20 && fields;
        if (setState)
            memcpy(saved, fields, sizeof saved);
        rc = set_EvtFunc(bid, record, &count, &sizes, &values, partname);
        if (rc == 0) {
            const int n = get_DataSize(sizes, fields, count, bid);
            std::vector<char> blk(static_cast<size_t>(n) + 8, '\0');
            memcpy(blk.data(), &bid, 4);
            set_Data(values, fields, count, blk.data() + 8, bid);
            if (setState)
                memcpy(fields, saved, sizeof saved);
            return snd_ReqFormat(id, cmn, param, static_cast<int>(blk.size()), blk.data(), devid);
        }
        if (setState)
            memcpy(fields, saved, sizeof saved);
        return rc;
    }
    rc = set_CommEvtFunc(bid, record, &count, &sizes, &values);
    if (rc != 0)
        return rc;
    const int n = get_DataSize(sizes, fields, count, bid);
    std::vector<char> blk(static_cast<size_t>(n) + 8, '\0');
    memcpy(blk.data(), &bid, 4);
    set_Data(values, fields, count, blk.data() + 8, bid);
    return snd_ReqFormat(id, cmn, param, static_cast<int>(blk.size()), blk.data(), devid);
}

int SendMsgToCheckInfra(const char* text)
{
    if (!text)
        return -200;
    int rc = GetProcID("ZUG_CheckInfra", nullptr);
    if (rc < 0) {
        glog('E', "SCHLIB", "SendMsgToCheckInfra", "ZUG_1136", {fmt("%d", rc)});
        return -200;
    }
    MsgDefInfo def {};
    if ((rc = GetMsgDefInfo(&def)) != 0) {
        glog('E', "SCHLIB", "SendMsgToCheckInfra", "ZUG_0150", {fmt("%d", rc)});
        return -200;
    }
    SemHold sem(30);
    if (!sem.held()) {
        glog('E', "SCHLIB", "SendMsgToCheckInfra", "ZUG_1102", {fmt("%d", sem.result())});
        return -200;
    }
    key_t key = get_ftokID(ZUG_KEYFILE, 30);
    if (ZUG_BadKey(key)) {
        glog('E', "SCHLIB", "SendMsgToCheckInfra", fmt("get_ftokID() error=%d", static_cast<int>(key)).c_str());
        return -200;
    }
    int q = get_MsgKey(key, def.RetryCnt, def.RetryTerm, 0);
    if (q < 0) {
        glog('E', "SCHLIB", "SendMsgToCheckInfra", fmt("get_MsgKey() error=%d", q).c_str());
        return -200;
    }
    MsgDataParam p {q, 1, static_cast<int32_t>(strlen(text) + 1), def.RetryCnt, def.RetryTerm, 0, def.MaxBufSize};
    if ((rc = snd_MessageData(text, &p)) != 0) {
        glog('E', "SCHLIB", "SendMsgToCheckInfra", "ZUG_1137", {fmt("%d", rc)});
        return -200;
    }
    if (sem.release() != 0) {
        glog('E', "SCHLIB", "SendMsgToCheckInfra", "ZUG_1103", {fmt("%d", -200)});
        return -200;
    }
    return 0;
}

} // extern "C"
