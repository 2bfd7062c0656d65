// Stand-in for the API daemon ZUG_APIDaemon in tests and the demo: the
// daemon side of the gateway queue protocol (queues re-created at start,
// one request at a time through rcv_MsgSequence, BUSY at ChldMax, the child
// table supervised by chk_APIchldproc, one forked child per request, start
// notice, result exchange, "chldkill" for a child that died). The children
// rebuild the request block with the request tables and do the daemon
// child's work:
//   16                      result 0, agent state 32 (one ulong)
//   communication events    one communication with the support centre
//                           through the service library (environment from
//                           slots 9-15 or the default one, ZU_StartComm,
//                           ZU_Communicate with slots 0-6, ZU_StopComm,
//                           ZU_Terminate, progress when asked); the answer
//                           is the result and the event text, with the
//                           extension record and the error text on failure
//   17                      the user-interface settings stored
//                           (ZU_GuiSetEnv4 under semaphore 108, then the
//                           settings change notice); result only
//   18, 19                  new registration and its update: the
//                           hardware agent's configuration and setup
//                           (18, [GetHConfig] and [GetHSetup] of its
//                           plug-in file), ZU_OverSeaRegistration2 with
//                           progress, under semaphore 108 for kinds 1, 8
//                           and 12; the extension record on failure
//   other scheduler events  result 0
// Test hooks in an event's text: ZUG_TEST_SLOW:<ms> waits first,
// ZUG_TEST_CRASH kills the child, ZUG_TEST_HANG never answers. With
// ZUG_STANDIN_CANNED=1 in its environment the stand-in answers events
// without the library: "ACK <text>", or for ZUG_TEST_FAIL:<n> the result n
// with an error text and the extension record (queue protocol tests).

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "remote/gateway/ZugDefLang.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuComm.h"
#include "remote/service/ZuService.h"

namespace {

const char* const kDummyId = "00DUMMY#######DUMMY#######ACDUMMY#######";

volatile sig_atomic_t g_flags = 0;   // bit 0 SIGTERM, bit 1 SIGCHLD

struct EndRecord {
    pid_t pid;
    uint32_t abnormal;
};
std::vector<EndRecord> g_ends;
volatile sig_atomic_t g_endCount = 0;

MsgCmnInfo g_cmn {};
ChldProcInfo g_chld {};
MsgParam g_param {};
std::vector<ChldEntry> g_table;
char g_devid[41];

void log(char level, const char* fn, const char* key, const char* p1 = nullptr, const char* p2 = nullptr)
{
    ZUG_Log(level, "SCHDMN", fn, key, p1, p2, nullptr, nullptr);
}

std::string dec(long v) { return std::to_string(v); }
std::string hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

void onSignal(int sig)
{
    if (sig == SIGTERM) {
        g_flags = g_flags | 1;
        return;
    }
    g_flags = g_flags | 2;
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (static_cast<size_t>(g_endCount) < g_ends.size()) {
            g_ends[static_cast<size_t>(g_endCount)] = {pid, (WIFSIGNALED(status) || WEXITSTATUS(status) != 0) ? 1u : 0u};
            g_endCount = g_endCount + 1;
        }
    }
}

void blockSignals(bool block)
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGCHLD);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &s, nullptr);
}

uint32_t uptime() { return static_cast<uint32_t>(sp::platform::clock::nowMs() / 1000); }

std::string tempDir()
{
    char dir[256];
    return ZU_GetDirectory(2, sizeof dir, dir) == 0 ? dir : "/var/tmp/";
}

// Children that ended: free their rows, tell a waiting requester of one
// that died before its time-out.
int delChildren(bool notify, bool recreate)
{
    for (int i = 0; i < g_endCount; ++i) {
        const EndRecord e = g_ends[static_cast<size_t>(i)];
        for (ChldEntry& c : g_table) {
            if (c.inUse != 1 || c.pid != e.pid)
                continue;
            char dir[300];
            snprintf(dir, sizeof dir, "%szcm_%d/", tempDir().c_str(), static_cast<int>(e.pid));
            ZU_DeleteTempDirectory(2, dir);
            if (notify && e.abnormal) {
                if (c.ackFlag == 0) {
                    log('E', "del_APIchldTable", "ZUG_1879", hex(c.reqid).c_str());
                } else {
                    PtrlTimer t {2, static_cast<uint32_t>(g_chld.TimeOut), c.start};
                    if (timeout_Ptrl(&t) == -216) {
                        char text[64];
                        snprintf(text, sizeof text, "Timeout.(CHLDKILL, child_pid = %d)", static_cast<int>(e.pid));
                        ZUG_Log('W', "SCHDMN", "del_APIchldTable", text, nullptr, nullptr, nullptr, nullptr);
                    } else {
                        MsgParam p = g_param;
                        if (set_MsgParam(&p, &g_cmn, c.reqPid) == 0) {
                            MsgDataParam s {p.AckKey, p.AckDmnType, 9, g_cmn.RetryCnt, g_cmn.RetryTerm, IPC_NOWAIT,
                                            g_cmn.MaxBufSize};
                            snd_MessageData("chldkill", &s);
                            std::vector<char> ans(1025, '\0');
                            MsgDataParam r {p.AckKey, p.AckSchType, 1024, g_cmn.RetryCnt, g_cmn.RetryTerm,
                                            IPC_NOWAIT, g_cmn.MaxBufSize};
                            rcv_MessageData(&r, ans.data());
                        }
                    }
                }
            }
            c.inUse = 0;
            break;
        }
    }
    g_endCount = 0;
    const int running = chk_APIchldproc(&g_chld, g_table.data());
    if (running < 0)
        return -200;
    if (running == 0 && !recreate) {
        // A result a requester has not taken yet stays: the queue is made
        // afresh only when it is empty (a slow requester would otherwise
        // lose its answer).
        struct msqid_ds ds {};
        if (msgctl(g_param.AckKey, IPC_STAT, &ds) == 0 && ds.msg_qnum > 0)
            return 0;
        return init_Msgquee(g_param.AckID, &g_param.AckKey);
    }
    return 0;
}

int checkSignals(bool recreate)
{
    int rc = 0;
    while (g_flags) {
        if (g_flags & 1) {
            g_flags = g_flags & ~1;
            rc = -215;
        }
        if (g_flags & 2) {
            g_flags = g_flags & ~2;
            if (delChildren(true, recreate) != 0)
                return -200;
        }
    }
    return rc;
}

// ---- the child ----------------------------------------------------------------------

std::vector<char> answerBlock(uint32_t id, int32_t result, ZugSizeFunc const* sizes, ZugSetFunc const* values,
                              void* const* fields, int n)
{
    const int size = get_DataSize(sizes, fields, n, id);
    std::vector<char> b(16 + static_cast<size_t>(size), '\0');
    memcpy(b.data(), &id, 4);
    memcpy(b.data() + 8, &result, 4);
    set_Data(values, fields, n, b.data() + 16, id);
    return b;
}

// The answer of a communication event: the event text; on failure also
// the extension record (when the request had one) and the error text.
std::vector<char> commAnswer(uint32_t id, int32_t result, char* text, zu_extinfo2* ext, char* err)
{
    ZugSizeFunc s[3] = {get_str_Size, get_zu_extinfo2_Size, get_str_Size};
    ZugSetFunc v[3] = {set_str_Value, set_zu_extinfo2_Value, set_str_Value};
    void* f[3] = {text, ext, err};
    return answerBlock(id, result, s, v, f, result >= 0 ? 1 : 3);
}

std::vector<char> cannedEvent(uint32_t id, const std::string& t)
{
    std::string ack = "ACK " + t;
    if (t.find("ZUG_TEST_FAIL:") != std::string::npos) {
        const int32_t rc = static_cast<int32_t>(atol(t.c_str() + t.find("ZUG_TEST_FAIL:") + 14));
        char agentText[] = "agent refused the event";
        int32_t pair[2] = {1, -5};
        zu_extinfo2 ext {};
        ext.num = 6;
        ext.para[0] = agentText;
        ext.para[2] = pair;
        std::string err = "error text of " + t;
        return commAnswer(id, rc, ack.data(), &ext, err.data());
    }
    return commAnswer(id, 0, ack.data(), nullptr, nullptr);
}

// The service library's environment: the request's records (slots 9-15),
// or the default one from the settings file.
int setCommEnv(void* const* f, uint32_t dataid, char* err, size_t errSize)
{
    char dir[1024];
    std::string settings = ZU_GetDirectory(1, sizeof dir, dir) == 0 ? dir : "/opt/QZKPrlib/etc/";
    if (!settings.empty() && settings.back() != '/')
        settings += '/';
    settings += "zidurar.dft";
    int rc;
    if (f[9]) {
        zu_env_site2 site = *static_cast<const zu_env_site2*>(f[9]);
        rc = ZU_SetEnv3(&site, static_cast<const zu_env_sw*>(f[10]), static_cast<const zu_env_sendfile*>(f[11]),
                        static_cast<const zu_env_http*>(f[12]), static_cast<const zu_env_email2*>(f[13]),
                        static_cast<const zu_env_operate*>(f[14]), static_cast<const char*>(f[15]));
    } else {
        zu_def_key keys[1] = {{"MntID", nullptr}};
        char* buffer = nullptr;
        int lock = -1;
        if ((rc = ZU_LockFile(settings.c_str(), &lock)) != 0)
            return rc;
        const int read = ZU_ReadDefaultFile("Common", settings.c_str(), 0, keys, 1, &buffer);
        ZU_UnlockFile(&lock);
        char mnt[8] = "IA";
        if (read == 0 && keys[0].value)
            snprintf(mnt, sizeof mnt, "%.7s", keys[0].value);
        free(buffer);
        const int lang = CheckLang("/opt/zumra/zumra_def/deffile");
        if (lang != 0 && lang != 1) {
            snprintf(err, errSize, "CheckLang()");
            return lang;
        }
        zu_env_site2 site {g_devid, mnt, lang == 0 ? 0 : 16, static_cast<int16_t>(lang == 0 ? 19 : 3), nullptr};
        (void)dataid;
        rc = ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != 0)
        snprintf(err, errSize, "ZU_SetEnv3()");
    return rc;
}

// One communication with the support centre.
int execCommEvent(void* const* f, uint32_t dataid, char* evt, zu_extinfo2* ext, char* err, size_t errSize)
{
    int rc = setCommEnv(f, dataid, err, errSize);
    if (rc != 0)
        return rc;
    if ((rc = ZU_StartComm(0)) != 0) {
        snprintf(err, errSize, "ZU_StartComm()");
        ZU_Terminate();
        return rc;
    }
    const uint32_t opt = f[1] ? static_cast<uint32_t>(*static_cast<const int32_t*>(f[1])) : 0;
    const int size = f[2] ? *static_cast<const int32_t*>(f[2]) : 0;
    rc = ZU_Communicate(dataid, opt, size, f[3], static_cast<const zu_siteinfo*>(f[4]), evt, ext);
    if (rc != 0) {
        snprintf(err, errSize, "ZU_Communicate()");
        ZU_StopComm();
        ZU_Terminate();
        return rc;
    }
    if ((rc = ZU_StopComm()) != 0) {
        snprintf(err, errSize, "ZU_StopComm()");
        ZU_Terminate();
        return rc;
    }
    if ((rc = ZU_Terminate()) != 0)
        snprintf(err, errSize, "ZU_Terminate()");
    return rc;
}

std::vector<char> commEvent(uint32_t id, void* const* f, bool progress)
{
    const uint32_t dataid = f[0] ? *static_cast<const uint32_t*>(f[0]) : (id & 0xFFFF);
    std::vector<char> evtBuf(ZUG_EVTTEXT_SIZE, '\0');
    char* evt = f[5] ? static_cast<char*>(f[5]) : evtBuf.data();
    // The request's extension record gets a fresh text buffer and result
    // pair; its time text is kept.
    std::vector<char> extText(1024, '\0');
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
    if (f[6]) {
        const auto* given = static_cast<const zu_extinfo2*>(f[6]);
        ext.para[1] = given->para[1];
        ext.para[5] = given->para[5];
    }
    char err[1024] = "";
    ZU_StartProgress(g_param.Pid, (id & 0xFFFF) == 1 ? 3 : 1, progress ? 1 : 0);
    const int rc = execCommEvent(f, dataid, evt, &ext, err, sizeof err);
    ZU_EndProgress();
    return commAnswer(id, rc, evt, f[6] ? &ext : nullptr, err);
}

// Event 17: the eight settings records of the request stored.
std::vector<char> setEnv(uint32_t id, const char* data, int len)
{
    std::vector<char> dest(static_cast<size_t>(len) * 2 + 256, '\0');
    void* f[8];
    ZugSizeFunc s[2] = {get_str_Size, get_zu_extinfo2_Size};
    ZugSetFunc v[2] = {set_str_Value, set_zu_extinfo2_Value};
    void* none[2] = {nullptr, nullptr};
    if (len < 8 || ZUG_RebuildFields(p_gsenv4Param, 8, data + 8, static_cast<size_t>(len) - 8, dest.data(),
                                     dest.size(), f) != 0)
        return answerBlock(id, -205, s, v, none, 2);
    int32_t* kind = f[0] ? &static_cast<zu_env_gcmm*>(f[0])->model : nullptr;
    char** machine = f[1] ? &static_cast<zu_env_gbsc*>(f[1])->machine_id : nullptr;
    int rc;
    {
        sp::remote::zug::SemHold settingsLock(108);
        rc = ZU_GuiSetEnv4(g_devid, kind, machine, static_cast<const zu_env_ghttp*>(f[2]),
                           static_cast<const zu_env_gmail2*>(f[3]), f[4], static_cast<const zu_schedule*>(f[5]),
                           static_cast<const zu_env_firm*>(f[6]), static_cast<const char*>(f[7]));
        if (rc == 0 && settingsLock.held()) {
            char dir[1024];
            std::string settings = ZU_GetDirectory(1, sizeof dir, dir) == 0 ? dir : "/opt/QZKPrlib/etc/";
            call_ZumraOrder(g_devid, (settings + "zidurar.dft").c_str(), 0x3001e);
        }
    }
    ZU_GuiFree();
    return answerBlock(id, rc, s, v, none, 2);
}

// Events 18 and 19: registration with the support centre.
std::vector<char> regist(uint32_t id, const char* data, int len, bool progress)
{
    const uint32_t n = id & ~0x10000u;
    std::vector<char> dest(static_cast<size_t>(len) * 2 + 256, '\0');
    void* f[6] = {};
    ZugSizeFunc s[1] = {get_zu_extinfo2_Size};
    ZugSetFunc v[1] = {set_zu_extinfo2_Value};
    if (len < 8 || ZUG_RebuildFields(p_ovrrgstParam, 6, data + 8, static_cast<size_t>(len) - 8, dest.data(),
                                     dest.size(), f) != 0 || !f[0]) {
        void* none[1] = {nullptr};
        return answerBlock(id, -205, s, v, none, 0);
    }
    const int kind = *static_cast<const int32_t*>(f[0]);
    char config[128] = "", setup[128] = "";
    if (n == 18) {
        const char* plg = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
        void* c[2] = {nullptr, config};
        void* u[2] = {nullptr, setup};
        int rc = ZUG_ExecPlagin(plg, "[GetHConfig]", c);
        if (rc == 0)
            rc = ZUG_ExecPlagin(plg, "[GetHSetup]", u);
        if (rc != 0) {
            void* none[1] = {nullptr};
            return answerBlock(id, rc, s, v, none, 0);
        }
    }
    std::vector<char> extText(1024, '\0');
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
    if (f[4])
        ext.para[5] = static_cast<const zu_extinfo2*>(f[4])->para[5];
    ZU_StartProgress(g_param.Pid, 1, progress ? 1 : 0);
    int rc;
    {
        const bool locked = kind == 1 || kind == 8 || kind == 12;
        std::unique_ptr<sp::remote::zug::SemHold> hold;
        if (locked)
            hold = std::make_unique<sp::remote::zug::SemHold>(108);
        rc = ZU_OverSeaRegistration2(kind, static_cast<const zu_customer2*>(f[1]), static_cast<const zu_email*>(f[2]),
                                     config[0] ? config : nullptr, setup[0] ? setup : nullptr, nullptr, nullptr,
                                     static_cast<const zu_rc_ext2*>(f[3]), &ext);
        if (rc == 0 && hold && hold->held()) {
            const auto* rcExt = static_cast<const zu_rc_ext2*>(f[3]);
            std::string dir = rcExt && rcExt->data_dir ? rcExt->data_dir : "/opt/QZKPrlib/etc/";
            if (dir.back() != '/')
                dir += '/';
            call_ZumraOrder(g_devid, (dir + "zusmidif.dft").c_str(), 0x3001e);
        }
    }
    ZU_EndProgress();
    void* fields[1] = {f[4] ? &ext : nullptr};
    return answerBlock(id, rc, s, v, fields, rc == 0 || !f[4] ? 0 : 1);
}

std::vector<char> work(uint32_t id, const char* data, int len, bool progress)
{
    const uint32_t n = id & ~0x10000u;
    if (n == 16) {
        uint32_t state = 32;
        ZugSizeFunc s[1] = {get_ulong_Size};
        ZugSetFunc v[1] = {set_ulong_Value};
        void* f[1] = {&state};
        return answerBlock(id, 0, s, v, f, 1);
    }
    if (n == 17)
        return setEnv(id, data, len);
    if (n == 18 || n == 19)
        return regist(id, data, len, progress);
    if (!(n & 0x40000))
        return answerBlock(id, 0, nullptr, nullptr, nullptr, 0);
    ZUG_SetCommEventTables(n);
    std::vector<char> dest(static_cast<size_t>(len) * 2 + 256, '\0');
    void* fields[16];
    if (len < 8 || ZUG_RebuildFields(p_cmmevtParam, 16, data + 8, static_cast<size_t>(len) - 8, dest.data(),
                                     dest.size(), fields) != 0)
        return answerBlock(id, -205, nullptr, nullptr, nullptr, 0);
    const char* text = p_cmmevtParam[3] == set_str_Param ? static_cast<const char*>(fields[3]) : nullptr;
    if (!text)
        text = static_cast<const char*>(fields[5]);
    const std::string t = text ? text : "";
    if (t.find("ZUG_TEST_SLOW:") != std::string::npos)
        sp::platform::clock::sleepMs(static_cast<uint64_t>(atol(t.c_str() + t.find("ZUG_TEST_SLOW:") + 14)));
    if (t.find("ZUG_TEST_CRASH") != std::string::npos)
        raise(SIGKILL);
    if (t.find("ZUG_TEST_HANG") != std::string::npos)
        for (;;)
            pause();
    const char* canned = getenv("ZUG_STANDIN_CANNED");
    if (canned && strcmp(canned, "1") == 0)
        return cannedEvent(id, t);
    return commEvent(id, fields, progress);
}

int childMain(const char* data, int len, bool noWait)
{
    const uint32_t start = uptime();
    signal(SIGTERM, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    blockSignals(false);
    if (g_param.AckFlag == 1) {
        MsgDataParam s {g_param.AckKey, g_param.AckDmnType, 10, g_cmn.RetryCnt, g_cmn.RetryTerm, IPC_NOWAIT,
                        g_cmn.MaxBufSize};
        snd_MessageData("chldstart", &s);
        std::vector<char> ans(513, '\0');
        MsgDataParam r {g_param.AckKey, g_param.AckSchType, 512, g_cmn.RetryCnt, g_cmn.RetryTerm, IPC_NOWAIT,
                        g_cmn.MaxBufSize};
        rcv_MessageData(&r, ans.data());
    }
    uint32_t id = 0;
    memcpy(&id, data, 4);
    char startKey[32], errKey[32], endKey[32];
    const bool logged = g_param.AckFlag == 0 && get_evtTbl_MsgID(id, startKey, errKey, endKey) == 0;
    if (logged)
        ZUG_Log('I', "SCHDMN", "child_Main", startKey, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> answer = work(id, data, len, noWait);
    int32_t result;
    memcpy(&result, answer.data() + 8, 4);
    if (g_param.AckFlag == 0) {
        if (logged)
            ZUG_Log(result >= 0 ? 'I' : 'E', "SCHDMN", "child_Main", result >= 0 ? endKey : errKey,
                    result >= 0 ? nullptr : dec(result).c_str(), nullptr, nullptr, nullptr);
        return 0;
    }
    PtrlTimer t {2, static_cast<uint32_t>(g_chld.TimeOut), start};
    if (timeout_Ptrl(&t) == -216) {
        char text[64];
        snprintf(text, sizeof text, "T.O.(ACK, pid=%d)", static_cast<int>(getpid()));
        ZUG_Log('W', "SCHDMN", "child_Main", text, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    log('I', "child_Main", "ZUG_1815");
    int rc = snd_MsgSequence(id, 1, static_cast<int>(answer.size()), answer.data(), &g_cmn, &g_param, nullptr);
    if (rc != 0) {
        log('E', "child_Main", "ZUG_1816", hex(id).c_str(), dec(rc).c_str());
        return -200;
    }
    log('I', "child_Main", "ZUG_1203", hex(id).c_str(), dec(result).c_str());
    return 0;
}

int createChild(uint32_t queueId, const char* data, int len)
{
    pid_t pid = fork();
    if (pid < 0)
        return -200;
    if (pid == 0) {
        uint32_t id = 0;
        memcpy(&id, data, 4);
        ZUG_Log('I', "APIDMN", "create_chldProc", "ZUG_1813", hex(id).c_str(), dec(getpid()).c_str(), nullptr,
                nullptr);
        const int rc = childMain(data, len, (queueId & 0x100000) != 0);
        // The child's working directory goes with it.
        char dir[300];
        snprintf(dir, sizeof dir, "%szcm_%d/", tempDir().c_str(), static_cast<int>(getpid()));
        ZU_DeleteTempDirectory(2, dir);
        ZUG_Log(rc == 0 ? 'I' : 'E', "APIDMN", "create_chldProc", "ZUG_1814", hex(id).c_str(), rc == 0 ? "0" : "1",
                nullptr, nullptr);
        _exit(rc == 0 ? 0 : 1);
    }
    for (ChldEntry& c : g_table) {
        if (c.inUse == 0) {
            uint32_t id = 0;
            memcpy(&id, data, 4);
            c = {uptime(), pid, static_cast<uint32_t>(g_param.AckFlag), id, g_param.Pid, 1};
            break;
        }
    }
    return pid;
}

int finish(int status)
{
    blockSignals(false);
    if (!g_table.empty() && chk_APIchldproc(&g_chld, g_table.data()) > 0) {
        for (ChldEntry& c : g_table)
            if (c.inUse == 1)
                kill(c.pid, SIGTERM);
        sp::platform::clock::sleepMs(static_cast<uint64_t>(g_chld.WaitTime) * 1000);
        for (ChldEntry& c : g_table)
            if (c.inUse == 1)
                kill(c.pid, SIGKILL);
    }
    msgctl(g_param.ReqKey, IPC_RMID, nullptr);
    msgctl(g_param.AckKey, IPC_RMID, nullptr);
    log(status == 0 ? 'I' : 'E', "ZUG_APIDaemon", "ZUG_1811", dec(status).c_str());
    return status;
}

} // namespace

int main()
{
    prctl(PR_SET_NAME, "ZUG_APIDaemon", 0, 0, 0);
    umask(077);
    log('I', "ZUG_APIDaemon", "ZUG_1800");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGCHLD);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGCHLD, &sa, nullptr);
    blockSignals(true);
    int rc = get_DataFromDefFile(0, &g_cmn, nullptr);
    if (rc == 0)
        rc = get_DataFromDefFile(1, nullptr, &g_chld);
    if (rc != 0 || g_chld.ChldMax < 1) {
        log('E', "ZUG_APIDaemon", "ZUG_0150", dec(rc).c_str());
        return finish(1);
    }
    char* list = nullptr;
    void* rec[1] = {&list};
    rc = call_APICommunicate(nullptr, 0x30019, rec);
    if (rc < 0)
        log('E', "ZUG_APIDaemon", "ZUG_0007", dec(rc).c_str());
    if (rc == 1 && list)
        snprintf(g_devid, sizeof g_devid, "%.40s", list);
    else
        snprintf(g_devid, sizeof g_devid, "%s", kDummyId);
    free(list);
    g_table.assign(static_cast<size_t>(g_chld.ChldMax), ChldEntry {});
    g_ends.assign(static_cast<size_t>(g_chld.ChldMax) + 12, EndRecord {});
    if ((rc = set_MsgParam(&g_param, &g_cmn, 0)) != 0) {
        log('E', "ZUG_APIDaemon", "ZUG_1104", dec(rc).c_str());
        return finish(1);
    }
    if (init_Msgquee(g_param.ReqID, &g_param.ReqKey) != 0 || init_Msgquee(g_param.AckID, &g_param.AckKey) != 0) {
        log('E', "ZUG_APIDaemon", "ZUG_1619", "-200");
        return finish(1);
    }
    blockSignals(false);
    for (;;) {
        blockSignals(true);
        rc = checkSignals(false);
        if (rc == -215) {
            log('I', "ZUG_APIDaemon", "ZUG_1807");
            return finish(0);
        }
        if (rc != 0) {
            log('E', "ZUG_APIDaemon", "ZUG_1725", dec(rc).c_str());
            return finish(1);
        }
        blockSignals(false);
        uint32_t id = 0;
        int len = 0;
        char* data = nullptr;
        rc = rcv_MsgSequence(&id, 0, &len, &data, &g_param, &g_cmn, &g_chld, g_table.data(), g_devid);
        const int err = errno;
        if (rc == -215)
            continue;
        if (rc == -400) {
            log('E', "ZUG_APIDaemon", "ZUG_1812", hex(id & ~0x100000u).c_str());
            continue;
        }
        if (rc == -222 || rc == 2) {
            if (rc == -222)
                log('E', "ZUG_APIDaemon", "ZUG_1808", "-222");
            continue;
        }
        if (rc != 0) {
            log('E', "ZUG_APIDaemon", "ZUG_1808", dec(rc).c_str());
            if (err == EIDRM) {
                g_param.ReqKey = get_MsgKey(g_param.ReqID, g_cmn.RetryCnt, g_cmn.RetryTerm, 1);
                if (g_param.ReqKey < 0) {
                    log('E', "ZUG_APIDaemon", "ZUG_1619", dec(g_param.ReqKey).c_str());
                    return finish(1);
                }
            } else if (init_Msgquee(g_param.ReqID, &g_param.ReqKey) != 0) {
                log('E', "ZUG_APIDaemon", "ZUG_1619", "-200");
                return finish(1);
            }
            continue;
        }
        blockSignals(true);
        uint32_t first = 0;
        memcpy(&first, data, 4);
        log('I', "ZUG_APIDaemon", "ZUG_1809", hex(first).c_str());
        rc = checkSignals(true);
        if (rc == -215) {
            free(data);
            log('I', "ZUG_APIDaemon", "ZUG_1807");
            return finish(0);
        }
        if (rc != 0 || set_MsgParam(&g_param, &g_cmn, g_param.Pid) != 0) {
            free(data);
            log('E', "ZUG_APIDaemon", rc != 0 ? "ZUG_1725" : "ZUG_1619", dec(rc ? rc : -200).c_str());
            return finish(1);
        }
        const int ack = chk_AckEvent(first, g_devid, 0);
        if (ack == -200) {
            free(data);
            log('E', "ZUG_APIDaemon", "ZUG_1200", "-200");
            return finish(1);
        }
        g_param.AckFlag = ack;
        rc = createChild(id, data, len);
        free(data);
        if (rc < 0) {
            log('E', "ZUG_APIDaemon", "ZUG_1810", "-200");
            return finish(1);
        }
    }
}
