// The parent of the API daemon: start-up, the request loop, the child
// table and its end list, the event-log check of a child that died and the
// orderly stop.

#include "remote/daemons/ApiDaemon.h"
#include "platform/DaemonPid.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "platform/RunProgram.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

using zug::glog;

const char* const kDummyDevId = "00DUMMY#######DUMMY#######ACDUMMY#######";

namespace {

volatile sig_atomic_t g_sigFlags = 0;   // apidmn_sig_flags: bit 0 SIGTERM, bit 1 SIGCHLD
volatile sig_atomic_t g_endCount = 0;
const char* const kMain = "ZUG_APIDaemon";

void plog(char level, const char* key, const std::vector<std::string>& params = {})
{
    glog(level, "SCHDMN", kMain, key, params);
}

// Appends what has ended to the end list, as long as it has room: the rest
// stays unreaped until the loop has emptied the list.
void reapEnded()
{
    DaemonState& d = apidState();
    int status;
    pid_t pid;
    while (static_cast<size_t>(g_endCount) < d.ends.size() && (pid = waitpid(-1, &status, WNOHANG)) > 0) {
        d.ends[static_cast<size_t>(g_endCount)] = {pid, (WIFSIGNALED(status) || WEXITSTATUS(status) != 0) ? 1u : 0u};
        g_endCount = g_endCount + 1;
    }
}

int maskSignals(int how, int sig1, int sig2)
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig1);
    if (sig2)
        sigaddset(&s, sig2);
    return sigprocmask(how, &s, nullptr);
}

// The "chldkill" notice to a requester whose child died before its time.
void sendChldKill(const APIchldEntry& c, MsgParam* param, const MsgCmnInfo* cmn)
{
    if (set_MsgParam(param, cmn, c.reqPid) != 0)
        return;
    MsgDataParam s {param->AckKey, param->AckDmnType, 9, cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT, cmn->MaxBufSize};
    snd_MessageData("chldkill", &s);
    std::vector<char> ans(1025, '\0');
    MsgDataParam r {param->AckKey, param->AckSchType, 1024, cmn->RetryCnt, cmn->RetryTerm, IPC_NOWAIT,
                    cmn->MaxBufSize};
    rcv_MessageData(&r, ans.data());
}

// The signals seen: the exit status when the loop is to end, else -1.
int checkStop(bool recreate)
{
    const int rc = chk_APIDmnSignal(recreate);
    if (rc == -215) {
        plog('I', "ZUG_1807");
        return 0;
    }
    if (rc != 0) {
        plog('E', "ZUG_1725", {dec(rc)});
        return 1;
    }
    return -1;
}

int kill_APIchld(int sig)
{
    for (APIchldEntry& c : apidState().table)
        if (c.inUse == 1 && kill(c.pid, sig) != 0 && errno != ESRCH)
            return -200;
    return 0;
}

} // namespace

DaemonState& apidState()
{
    static DaemonState s;
    return s;
}

std::string dec(long v) { return std::to_string(v); }
std::string hexs(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

std::string apiTempDir()
{
    std::string dir;
    if (!zug::tempDir(dir) || dir.empty())
        dir = "/var/tmp/";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string childWorkDir(pid_t pid) { return apiTempDir() + "zcm_" + std::to_string(pid) + "/"; }

std::string settingsDir()
{
    char dir[1024];
    std::string s = ZU_GetDirectory(1, sizeof dir, dir) == 0 && dir[0] ? dir : "/opt/QZKPrlib/etc/";
    if (s.back() != '/')
        s += '/';
    return s;
}

// The children's start times, on timeout_Ptrl's clock (real time: their
// work does not run faster with the simulator's scale).
uint32_t uptimeSec() { return sp::platform::clock::peerNowSec(); }

bool errLogSyncOn(const InfraInfo& infra) { return infra.ErrLogFile[0] && infra.errlog.ErrLogMode != 0; }
bool ppwStoreOn(const InfraInfo& infra) { return infra.PPWSaveDir[0] && infra.ppw.PPWSaveDirMax != 0; }

int apidmn_signal_block(int how)
{
    if (how != 0 && how != 1) {
        glog('E', "APIDMN", "apidmn_signal_block", "ZUG_1526", {dec(-205)});
        return -205;
    }
    if (maskSignals(how == 0 ? SIG_BLOCK : SIG_UNBLOCK, SIGCHLD, SIGTERM) != 0) {
        glog('E', "APIDMN", "apidmn_signal_block", how == 0 ? "ZUG_1526" : "ZUG_1527",
             {"-1:Errno-" + dec(errno)});
        return -200;
    }
    return 0;
}

void apidmn_sig_handler(int sig)
{
    const int saved = errno;
    if (sig == SIGTERM) {
        g_sigFlags = g_sigFlags | 1;
    } else if (sig == SIGCHLD) {
        g_sigFlags = g_sigFlags | 2;
        reapEnded();
    }
    // The loop may be about to wait for a request, where this signal could
    // not end the wait: the wake-up will (when armed).
    post_ReqWakeup();
    errno = saved;
}

int del_APIchldTable(MsgParam* param, const MsgCmnInfo* cmn, bool recreate)
{
    DaemonState& d = apidState();
    if (maskSignals(SIG_BLOCK, SIGCHLD, 0) != 0)
        return -200;
    // Each pass empties the list; children that did not fit in it are
    // reaped by the next pass.
    for (;;) {
        for (int i = 0; i < g_endCount; ++i) {
            const APIchldEnd e = d.ends[static_cast<size_t>(i)];
            // The working directory goes whether or not the child still has
            // its row (one killed on time-out has lost it already).
            const bool removed = ZU_DeleteTempDirectory(2, childWorkDir(e.pid).c_str()) == 0;
            for (APIchldEntry& c : d.table) {
                if (c.inUse != 1 || c.pid != e.pid)
                    continue;
                if (removed && param && cmn && e.abnormal) {
                    if (c.ackFlag == 0) {
                        Chk_EventLog(e.pid, c.reqid, d.devid);
                    } else {
                        PtrlTimer t {2, static_cast<uint32_t>(d.chld.TimeOut), c.start};
                        if (timeout_Ptrl(&t) == -216)
                            glog('W', "SCHDMN", "del_APIchldTable",
                                 zug::fmt("Timeout.(CHLDKILL, child_pid = %d)", static_cast<int>(e.pid)).c_str());
                        else
                            sendChldKill(c, param, cmn);
                    }
                }
                c.inUse = 0;
                break;
            }
        }
        const bool wasFull = static_cast<size_t>(g_endCount) >= d.ends.size();
        g_endCount = 0;
        if (!wasFull)
            break;
        reapEnded();
        if (g_endCount == 0)
            break;
    }
    const int running = chk_APIchldproc(&d.chld, d.table.data());
    // The acknowledgement queue is made afresh only when it is empty: an
    // answer a slow requester has not taken yet stays.
    struct msqid_ds ds {};
    const bool pending = msgctl(d.param.AckKey, IPC_STAT, &ds) == 0 && ds.msg_qnum > 0;
    if (running == 0 && !recreate && !pending && init_Msgquee(d.param.AckID, &d.param.AckKey) != 0) {
        maskSignals(SIG_UNBLOCK, SIGCHLD, 0);
        return -200;
    }
    if (maskSignals(SIG_UNBLOCK, SIGCHLD, 0) != 0)
        return -200;
    return 0;
}

int chk_APIDmnSignal(bool recreate)
{
    DaemonState& d = apidState();
    int rc = 0;
    while (g_sigFlags) {
        if (g_sigFlags & 1) {
            g_sigFlags = g_sigFlags & ~1;
            rc = -215;
        }
        if (g_sigFlags & 2) {
            g_sigFlags = g_sigFlags & ~2;
            if (del_APIchldTable(&d.param, &d.cmn, recreate) != 0)
                return -200;
        }
    }
    return rc;
}

int Chk_EventLog(pid_t pid, uint32_t reqid, const char* devid)
{
    zu_localtime lt {};
    if (ZU_GetLocalTime(&lt, time(nullptr) - 60) != 0)
        return -200;
    char when[32];
    snprintf(when, sizeof when, "%04d%02d%02d:%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
             lt.tm_min);
    const int rc = sp::platform::runProgram(
        {"/opt/zumra/scheduler/command/evtlog_pidsrch", when, std::to_string(pid)}, false, true);
    if (rc < 0 || rc == 99)
        return -200;
    auto event = [&](const char* key) {
        ZugLogRecord r {};
        r.key = key;
        r.level = 'E';
        snprintf(r.component, sizeof r.component, "APIDMN");
        snprintf(r.function, sizeof r.function, "Chk_EventLog");
        const std::string id = dec(static_cast<long>(reqid));
        char* p[2] = {const_cast<char*>(id.c_str()), nullptr};
        ZUG_WriteEvtLog(devid, &r, p);
    };
    switch (rc) {
    case 0:
        event("ZUG_1878");
        event("ZUG_1879");
        return 0;
    case 1:
        event("ZUG_1879");
        return 0;
    case 2:
        return 0;
    default:
        return -200;
    }
}

int create_chldProc(uint32_t queueId, const char* data, int length)
{
    DaemonState& d = apidState();
    if (maskSignals(SIG_BLOCK, SIGCHLD, 0) != 0)
        return -200;
    uint32_t reqid = 0;
    if (data && length >= 4)
        memcpy(&reqid, data, 4);
    const pid_t pid = fork();
    if (pid < 0) {
        maskSignals(SIG_UNBLOCK, SIGCHLD, 0);
        return -200;
    }
    if (pid == 0) {
        // The child runs its own programs: their ends are not the parent's.
        signal(SIGCHLD, SIG_DFL);
        ZUG_Log('I', "APIDMN", "create_chldProc", "ZUG_1813", hexs(reqid).c_str(), dec(getpid()).c_str(), nullptr,
                nullptr);
        const int rc = child_Main(queueId, data, length);
        ZUG_Log(rc == 0 ? 'I' : 'E', "APIDMN", "create_chldProc", "ZUG_1814", hexs(reqid).c_str(), rc == 0 ? "0" : "1",
                nullptr, nullptr);
        // The child served its one request: what it wrote through stdio goes
        // out, the exit handlers and static objects of the parent it copied
        // stay the parent's.
        fflush(nullptr);
        _exit(rc == 0 ? 0 : 1);
    }
    for (APIchldEntry& c : d.table) {
        if (c.inUse == 0) {
            c = {uptimeSec(), pid, static_cast<uint32_t>(d.param.AckFlag), reqid, d.param.Pid, 1};
            break;
        }
    }
    if (maskSignals(SIG_UNBLOCK, SIGCHLD, 0) != 0)
        return -200;
    return pid;
}

int term_APIDaemon()
{
    DaemonState& d = apidState();
    if (!d.table.empty() && chk_APIchldproc(&d.chld, d.table.data()) > 0) {
        if (kill_APIchld(SIGTERM) != 0)
            return -200;
        // The clock's sleep restarts itself when a signal interrupts it.
        sp::platform::clock::sleepMs(static_cast<uint64_t>(d.chld.WaitTime) * 1000);
        if (del_APIchldTable(nullptr, nullptr, true) != 0)
            return -200;
        if (kill_APIchld(SIGKILL) != 0)
            return -200;
    }
    if (d.param.ReqKey >= 0)
        msgctl(d.param.ReqKey, IPC_RMID, nullptr);
    if (d.param.AckKey >= 0)
        msgctl(d.param.AckKey, IPC_RMID, nullptr);
    return 0;
}

int runApiDaemonNamed(int argc, char** argv)
{
    prctl(PR_SET_NAME, "ZUG_APIDaemon", 0, 0, 0);
    // Found by the gateway through its pid file under the root.
    sp::platform::writeDaemonPidFile("ZUG_APIDaemon");
    const int rc = runApiDaemon(argc, argv);
    sp::platform::removeDaemonPidFile("ZUG_APIDaemon");
    return rc;
}

int runApiDaemon(int argc, char** argv)
{
    DaemonState& d = apidState();
    d.param.ReqKey = -1;
    d.param.AckKey = -1;
    umask(077);
    const int mode = argc == 2 && (atoi(argv[1]) == 2 || atoi(argv[1]) == 3) ? atoi(argv[1]) : 3;
    plog('I', "ZUG_1800");
    char* data = nullptr;
    auto finish = [&](int status) {
        apidmn_signal_block(1);
        term_APIDaemon();
        // Children still ending are no longer collected: the end list goes
        // with the program.
        signal(SIGCHLD, SIG_DFL);
        plog(status == 0 ? 'I' : 'E', "ZUG_1811", {dec(status)});
        free(data);
        data = nullptr;
        return status;
    };

    struct sigaction sa {};
    sa.sa_handler = apidmn_sig_handler;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGCHLD);
    sa.sa_flags = SA_RESTART;
    if (maskSignals(SIG_UNBLOCK, SIGCHLD, SIGTERM) != 0 || sigaction(SIGCHLD, &sa, nullptr) != 0
        || sigaction(SIGTERM, &sa, nullptr) != 0) {
        plog('E', "ZUG_1530", {dec(-200)});
        return finish(1);
    }
    if (apidmn_signal_block(0) != 0)
        return finish(1);
    // The definition files (the log's own settings among them) are reached
    // through the language link: without it nothing could be logged, so
    // the reason goes to the error output, naming the path.
    const std::string defLink = sp::platform::rootPath(ZUG_DEFLINK);
    struct stat defSt {};
    const int defRc = ::stat(defLink.c_str(), &defSt);
    const int defErr = errno;
    if (defRc != 0 || !S_ISDIR(defSt.st_mode)) {
        fprintf(stderr, "ZUG_APIDaemon: definition files not reachable: %s: %s\n", defLink.c_str(),
                defRc != 0 ? strerror(defErr) : "not a folder");
        plog('E', "ZUG_0150", {dec(-200)});
        return finish(1);
    }
    int rc = get_DataFromDefFile(0, &d.cmn, nullptr);
    if (rc == 0)
        rc = get_DataFromDefFile(1, nullptr, &d.chld);
    if (rc == 0 && d.chld.ChldMax < 1)
        rc = -200;
    if (rc != 0) {
        fprintf(stderr, "ZUG_APIDaemon: no queue settings from %s (%d)\n",
                sp::platform::rootPath(ZUG_SCHEDULER_DEF).c_str(), rc);
        plog('E', "ZUG_0150", {dec(rc)});
        return finish(1);
    }
    char* list = nullptr;
    void* rec[1] = {&list};
    rc = call_APICommunicate(nullptr, 0x30019, rec);
    if (rc < 0) {
        free(list);
        plog('E', "ZUG_0007", {dec(rc)});
        return finish(1);
    }
    if (rc == 1 && list)
        snprintf(d.devid, sizeof d.devid, "%.40s", list);
    else
        snprintf(d.devid, sizeof d.devid, "%s", kDummyDevId);
    free(list);
    if ((rc = GetInfraInfo(d.devid, &d.infra)) != 0) {
        plog('E', zug::fmt("main()-GetInfraInfo() error=%d", rc).c_str());
        return finish(1);
    }
    // A refused archive has left the kept events in place; the daemon stops
    // rather than run without the events it was asked to restore.
    if (mode == 2 && (rc = Restore_SyncFile()) != 0) {
        plog('E', zug::fmt("main()-Restore_SyncFile() error=%d", rc).c_str());
        return finish(1);
    }
    d.table.assign(static_cast<size_t>(d.chld.ChldMax), APIchldEntry {});
    d.ends.assign(static_cast<size_t>(d.chld.ChldMax) + 12, APIchldEnd {});
    if ((rc = set_MsgParam(&d.param, &d.cmn, 0)) != 0) {
        plog('E', "ZUG_1104", {dec(rc)});
        return finish(1);
    }
    d.param.ReqKey = -1;
    d.param.AckKey = -1;
    if (init_Msgquee(d.param.ReqID, &d.param.ReqKey) != 0 || init_Msgquee(d.param.AckID, &d.param.AckKey) != 0) {
        plog('E', "ZUG_1619", {dec(-200)});
        return finish(1);
    }
    if (apidmn_signal_block(1) != 0)
        return finish(1);

    for (;;) {
        if (apidmn_signal_block(0) != 0)
            return finish(1);
        if ((rc = checkStop(false)) >= 0)
            return finish(rc);
        // A signal that arrives from here on, even before the wait below
        // has begun, posts the wake-up that ends the wait.
        arm_ReqWakeup(d.param.ReqID);
        if (apidmn_signal_block(1) != 0)
            return finish(1);
        uint32_t id = 0;
        int len = 0;
        rc = rcv_MsgSequence(&id, 0, &len, &data, &d.param, &d.cmn, &d.chld, d.table.data(), d.devid);
        const int err = errno;
        // Disarmed already where the wait was reached. A wake-up posted as
        // the wait ended is taken, unused, by the next wait.
        disarm_ReqWakeup();
        if (rc == -215)
            continue;
        if (rc == -400) {
            plog('E', "ZUG_1812", {hexs(id & ~0x100000u)});
            continue;
        }
        if (rc == -222) {
            plog('E', "ZUG_1808", {dec(-222)});
            continue;
        }
        if (rc == 2) {
            // Re-synchronisation: the settings again, the archive restored
            // and a sync record in the error log.
            if ((rc = GetInfraInfo(d.devid, &d.infra)) != 0) {
                plog('E', zug::fmt("main()-GetInfraInfo() error=%d", rc).c_str());
                return finish(1);
            }
            if ((rc = Restore_SyncFile()) != 0) {
                plog('E', zug::fmt("main()-Restore_SyncFile() error=%d", rc).c_str());
                return finish(1);
            }
            struct stat st {};
            if (d.infra.ErrLogFile[0] && ::stat(sp::platform::rootPath(d.infra.ErrLogFile).c_str(), &st) == 0
                && (rc = write_SyncRecToErrLog(d.infra.ErrLogFile, "START")) != 0)
                plog('W', zug::fmt("main()-write_SyncRecToErrLog(%s) error=%d", d.infra.ErrLogFile, rc).c_str());
            continue;
        }
        if (rc != 0) {
            plog('E', "ZUG_1808", {dec(rc)});
            if (err == EIDRM) {
                d.param.ReqKey = get_MsgKey(d.param.ReqID, d.cmn.RetryCnt, d.cmn.RetryTerm, 1);
                if (d.param.ReqKey < 0) {
                    plog('E', "ZUG_1619", {dec(d.param.ReqKey)});
                    return finish(1);
                }
            } else if (init_Msgquee(d.param.ReqID, &d.param.ReqKey) != 0) {
                plog('E', "ZUG_1619", {dec(-200)});
                return finish(1);
            }
            continue;
        }
        if (apidmn_signal_block(0) != 0)
            return finish(1);
        uint32_t first = 0;
        if (data && len >= 4) {
            memcpy(&first, data, 4);
            plog('I', "ZUG_1809", {hexs(first)});
        } else {
            plog('I', "ZUG_1809");
        }
        if ((rc = checkStop(true)) >= 0)
            return finish(rc);
        if ((rc = set_MsgParam(&d.param, &d.cmn, d.param.Pid)) != 0) {
            plog('E', "ZUG_1619", {dec(rc)});
            return finish(1);
        }
        if (data && len >= 4) {
            const int ack = chk_AckEvent(first, d.devid, 0);
            if (ack == -200) {
                plog('E', "ZUG_1200", {dec(-200)});
                return finish(1);
            }
            d.param.AckFlag = ack;
        }
        rc = create_chldProc(id, data, len);
        free(data);
        data = nullptr;
        if (rc < 0) {
            plog('E', "ZUG_1810", {dec(-200)});
            return finish(1);
        }
        if (apidmn_signal_block(1) != 0)
            return finish(1);
    }
}

} // namespace sp::remote::apid
