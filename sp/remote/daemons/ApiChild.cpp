// The child of the API daemon: unpacks the request, runs its handler,
// answers a waiting requester or records a non-waiting one in the event
// log, and cleans its working directory.

#include "remote/daemons/ApiDaemon.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

using zug::glog;
namespace fs = std::filesystem;

namespace {

// ---- receiver lists (null: a slot that is never read) -------------------------------
const ZugParamFunc kAgentStatus[] = {set_ulong_Param, set_ulong_Param};
const ZugParamFunc kSetEnv[] = {set_zu_env_gcmm_Param,  set_zu_env_gbsc_Param,  set_zu_env_ghttp_Param,
                                set_zu_env_gmail2_Param, set_zu_env_gssvr_Param, set_zu_schedule_Param,
                                set_zu_env_firm_Param,  set_str_Param};
const ZugParamFunc kRegist[] = {set_int_Param,    set_zu_customer2_Param, set_zu_email_Param,
                                set_zu_rc_ext2_Param, set_zu_extinfo2_Param, nullptr};
const ZugParamFunc kSetState[] = {set_int_Param, set_int_Param, set_zu_extinfo2_Param, nullptr, nullptr};
const ZugParamFunc kSetStateNamed[] = {set_int_Param, set_int_Param, set_zu_extinfo2_Param, nullptr, set_str_Param};
const ZugParamFunc kAutoRegist[] = {set_str_Param, set_str_Param,     nullptr, set_zu_extinfo2_Param,
                                    nullptr,       set_connect_Param, nullptr};
const ZugParamFunc kChgCenter[] = {set_str_Param, set_str_Param};
const ZugParamFunc kSetCenter[] = {set_str_Param, set_str_Param, set_int_Param};

struct SchedList {
    uint32_t id;
    const ZugParamFunc* list;
    int count;
};
const SchedList kSchedLists[] = {
    {16, kAgentStatus, 2}, {17, kSetEnv, 8},     {18, kRegist, 6},     {19, kRegist, 6},
    {20, kSetState, 5},    {21, kAutoRegist, 7}, {37, kChgCenter, 2},  {45, kSetCenter, 3},
};

// Slots 3 and 5 of a communication event by request id.
enum SlotKind { kNone, kConnect, kErrfile, kInt, kStr, kPstr, kAgent, kGetfile };
struct CommRow {
    uint32_t first, last;
    SlotKind slot3, slot5;
};
const CommRow kCommRows[] = {
    {0x40001, 0x40001, kConnect, kNone}, {0x4000b, 0x4000b, kErrfile, kNone}, {0x40010, 0x40010, kErrfile, kNone},
    {0x4000c, 0x4000d, kInt, kNone},     {0x40017, 0x40017, kStr, kStr},      {0x40025, 0x40025, kStr, kStr},
    {0x40201, 0x40208, kStr, kStr},      {0x40101, 0x40103, kPstr, kStr},     {0x40105, 0x40106, kPstr, kStr},
    {0x4010a, 0x4010d, kPstr, kStr},     {0x40115, 0x40115, kPstr, kStr},     {0x40117, 0x40117, kPstr, kStr},
    {0x40119, 0x4011a, kPstr, kStr},     {0x40109, 0x40109, kAgent, kStr},    {0x4010e, 0x40114, kPstr, kNone},
    {0x40209, 0x40209, kPstr, kNone},    {0x40301, 0x40301, kGetfile, kNone},
};

ZugParamFunc receiver(SlotKind k)
{
    switch (k) {
    case kConnect: return set_connect_Param;
    case kErrfile: return set_zu_errfile_Param;
    case kInt: return set_int_Param;
    case kStr: return set_str_Param;
    case kPstr: return set_pstr_Param;
    case kAgent: return set_agentinfo_Param;
    case kGetfile: return set_zu_getfile_Param;
    case kNone: break;
    }
    return nullptr;
}

std::vector<char> answerBlock(uint32_t id, int32_t result, const ZugSizeFunc* sizes, const ZugSetFunc* values,
                              void* const* fields, int n)
{
    const int size = n > 0 ? get_DataSize(sizes, fields, n, id) : 0;
    std::vector<char> b(16 + static_cast<size_t>(size > 0 ? size : 0), '\0');
    memcpy(b.data(), &id, 4);
    memcpy(b.data() + 8, &result, 4);
    if (n > 0)
        set_Data(values, fields, n, b.data() + 16, id);
    return b;
}

void chld_sig_handler(int) { child().termWord = child().termWord | 1; }

} // namespace

ChildState& child()
{
    static ChildState s;
    return s;
}

bool commSlot3IsFileList(uint32_t reqid)
{
    const uint32_t id = reqid & ~0x10000u;
    for (const CommRow& r : kCommRows)
        if (id >= r.first && id <= r.last)
            return r.slot3 == kPstr;
    return false;
}

int get_ReqParam(uint32_t reqid, const char* data, int length, ReqParams& out)
{
    if (!data || length < 8)
        return -205;
    ZugParamFunc comm[16] = {set_ulong_Param,  set_int_Param,        set_int_Param,          nullptr,
                             set_zu_siteinfo_Param, nullptr,         set_zu_extinfo2_Param,  nullptr,
                             nullptr,          set_zu_env_site2_Param, set_zu_env_sw_Param, set_zu_env_sendfile_Param,
                             set_zu_env_http_Param, set_zu_env_email2_Param, set_zu_env_operate_Param, set_str_Param};
    const ZugParamFunc* list = nullptr;
    int count = 0;
    const uint32_t id = reqid & ~0x10000u;
    if (reqid & 0x40000) {
        for (const CommRow& r : kCommRows)
            if (id >= r.first && id <= r.last) {
                comm[3] = receiver(r.slot3);
                comm[5] = receiver(r.slot5);
                break;
            }
        list = comm;
        count = 16;
    } else {
        for (const SchedList& s : kSchedLists)
            if (s.id == id) {
                list = s.list;
                count = s.count;
            }
    }
    if (!list)
        return -200;
    const char* slots = data + 8;
    const size_t slotsLen = static_cast<size_t>(length) - 8;
    out.scratch.assign(static_cast<size_t>(length) * 2 + 256, '\0');
    out.count = count;
    if (ZUG_RebuildFields(list, count, slots, slotsLen, out.scratch.data(), out.scratch.size(), out.f) != 0)
        return -205;
    // The unit name of request 20 only for the states that carry one.
    if (id == 20 && out.f[1]) {
        const int32_t state = *static_cast<const int32_t*>(out.f[1]);
        if ((state == 0x80 || state == 0x100)
            && ZUG_RebuildFields(kSetStateNamed, 5, slots, slotsLen, out.scratch.data(), out.scratch.size(),
                                 out.f) != 0)
            return -205;
    }
    return 0;
}

void make_AckUlongData(uint32_t reqid, int32_t result, uint32_t ok, uint32_t other, std::vector<char>& out)
{
    uint32_t v = result == 0 ? ok : other;
    ZugSizeFunc s[1] = {get_ulong_Size};
    ZugSetFunc w[1] = {set_ulong_Value};
    void* f[1] = {&v};
    out = answerBlock(reqid, result, s, w, f, 1);
}

void make_AckStrData(uint32_t reqid, int32_t result, char* text, zu_extinfo2* ext, std::vector<char>& out)
{
    ZugSizeFunc s[2] = {get_str_Size, get_zu_extinfo2_Size};
    ZugSetFunc w[2] = {set_str_Value, set_zu_extinfo2_Value};
    void* f[2] = {text, ext};
    out = answerBlock(reqid, result, s, w, f, 2);
}

void make_AckExtData(uint32_t reqid, int32_t result, zu_extinfo2* ext, std::vector<char>& out)
{
    ZugSizeFunc s[1] = {get_zu_extinfo2_Size};
    ZugSetFunc w[1] = {set_zu_extinfo2_Value};
    void* f[1] = {ext};
    out = answerBlock(reqid, result, s, w, f, ext ? 1 : 0);
}

void make_AckCommData(uint32_t reqid, int32_t result, const ReqParams& p, char* evtText, zu_extinfo2* ext,
                      char* errText, std::vector<char>& out)
{
    ZugSizeFunc s[3] = {get_str_Size, get_zu_extinfo2_Size, get_str_Size};
    ZugSetFunc w[3] = {set_str_Value, set_zu_extinfo2_Value, set_str_Value};
    void* f[3] = {evtText, ext, errText};
    out = answerBlock(reqid, result, s, w, f, result >= 0 ? 1 : 3);
    // The received file data of 0x0302 follow as one block.
    if ((reqid & ~0x10000u) == 0x40302 && result >= 0 && p.f[3]) {
        const size_t at = out.size();
        out.resize(at + 16 + static_cast<size_t>(result), '\0');
        const uint32_t one = 1, n = static_cast<uint32_t>(result);
        memcpy(out.data() + at, &one, 4);
        memcpy(out.data() + at + 8, &n, 4);
        memcpy(out.data() + at + 16, p.f[3], n);
    }
}

int32_t answerResult(const std::vector<char>& answer)
{
    int32_t r = 0;
    if (answer.size() >= 12)
        memcpy(&r, answer.data() + 8, 4);
    return r;
}

int exec_ChldEvent(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work)
{
    if (reqid & 0x40000)
        return call_CommEvent(reqid, data, length, answer, work);
    switch (reqid & ~0x10000u) {
    case 16: return call_GetAgentStatus(reqid, answer);
    case 17: return call_SetEnv(reqid, data, length, answer);
    case 18:
    case 19: return call_Regist(reqid, data, length, answer);
    case 20: return call_SetState(reqid, data, length, answer, work);
    case 21: return call_AutoRegist(reqid, data, length, answer, work);
    case 37: return call_ChgCenterCmd(reqid, data, length, answer);
    case 45: return call_SetCenter(reqid, data, length, answer);
    case 48: return call_PPWarrantyEvent(reqid, answer);
    default: return -200;
    }
}

int child_Main(uint32_t queueId, const char* data, int length)
{
    DaemonState& d = apidState();
    ChildState& c = child();
    const char* fn = "child_Main";
    const uint32_t start = uptimeSec();
    ChldWork work {};
    std::vector<char> answer;
    int result = 0;
    zug::SemHold* sem109 = nullptr;
    uint32_t reqid = 0;

    struct sigaction sa {};
    sa.sa_handler = chld_sig_handler;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTERM);
    sa.sa_flags = SA_RESTART;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (sigaction(SIGTERM, &sa, nullptr) != 0 || sigprocmask(SIG_UNBLOCK, &term, nullptr) != 0) {
        glog('E', "SCHDMN", fn, "ZUG_1530", {dec(-200)});
        result = -200;
        goto end;
    }
    if (d.param.AckFlag == 1) {
        MsgDataParam s {d.param.AckKey, d.param.AckDmnType, 10, d.cmn.RetryCnt, d.cmn.RetryTerm, IPC_NOWAIT,
                        d.cmn.MaxBufSize};
        snd_MessageData("chldstart", &s);
        std::vector<char> ans(513, '\0');
        MsgDataParam r {d.param.AckKey, d.param.AckSchType, 512, d.cmn.RetryCnt, d.cmn.RetryTerm, IPC_NOWAIT,
                        d.cmn.MaxBufSize};
        rcv_MessageData(&r, ans.data());
    }
    c.noWait = (queueId & 0x100000) ? 1 : 0;
    c.reqPid = d.param.Pid;
    if (data && length >= 4)
        memcpy(&reqid, data, 4);
    {
        const uint32_t base = reqid & ~0x10000u;
        if (base == 0x40115 || base == 0x40116) {
            sem109 = new zug::SemHold(109);
            if (!sem109->held()) {
                glog('E', "SCHDMN", fn, "ZUG_1102", {dec(sem109->result())});
                result = -200;
                goto end;
            }
        }
    }
    {
        char startKey[32] = "", errKey[32] = "", endKey[32] = "";
        const bool waits = d.param.AckFlag == 1;
        const bool keyed = !waits && get_evtTbl_MsgID(reqid, startKey, errKey, endKey) == 0;
        auto evt = [&](const char* key, char level, const char* param) {
            ZugLogRecord r {};
            r.key = key;
            r.level = level;
            snprintf(r.component, sizeof r.component, "SCHDMN");
            snprintf(r.function, sizeof r.function, "%s", fn);
            char* p[2] = {const_cast<char*>(param), nullptr};
            ZUG_WriteEvtLog(d.devid, &r, param ? p : nullptr);
        };
        if (keyed)
            evt(startKey, 'I', nullptr);
        const int rc = d.exec(reqid, data, length, answer, work);
        if (rc != 0) {
            glog('E', "SCHDMN", fn, "ZUG_1202", {dec(rc)});
            if (keyed)
                evt(errKey, 'E', dec(rc).c_str());
            result = -200;
            goto end;
        }
        if (c.termWord & 1) {
            glog('I', "SCHDMN", fn, "ZUG_1807");
            result = -215;
            goto end;
        }
        if (!waits) {
            const int32_t r = answerResult(answer);
            if (keyed)
                evt(answer.empty() || r >= 0 ? endKey : errKey, answer.empty() || r >= 0 ? 'I' : 'E',
                    answer.empty() || r >= 0 ? nullptr : dec(r).c_str());
            result = 0;
            goto end;
        }
        PtrlTimer t {2, static_cast<uint32_t>(d.chld.TimeOut), start};
        const int to = timeout_Ptrl(&t);
        if (to == -216) {
            glog('W', "SCHDMN", fn, zug::fmt("T.O.(ACK, pid=%d)", static_cast<int>(getpid())).c_str());
        } else if (to != 0) {
            result = -200;
            goto end;
        } else {
            glog('I', "SCHDMN", fn, "ZUG_1815");
            const int s = snd_MsgSequence(reqid, 1, static_cast<int>(answer.size()), answer.data(), &d.cmn, &d.param,
                                          nullptr);
            if (s != 0) {
                glog('E', "SCHDMN", fn, "ZUG_1816", {hexs(reqid), dec(s)});
                result = -200;
                goto end;
            }
            if (answer.empty())
                glog('I', "SCHDMN", fn, "ZUG_1203", {hexs(reqid)});
            else
                glog('I', "SCHDMN", fn, "ZUG_1203", {hexs(reqid), dec(answerResult(answer))});
        }
        answer.clear();
        // What the communication means for the undelivered events: a
        // success sends the agent error notice, a failure that asks for it
        // keeps the event.
        if ((reqid & ~0x10000u) != 48 && work.commFlag == 1) {
            if (work.commResult == 0) {
                const int rc = call_SendAgentErrEvent(reqid);
                if (rc != 0)
                    glog('E', "SCHDMN", fn, zug::fmt("call_SendAgentErrEvent() error=%d", rc).c_str());
            } else if (work.keepFlag == -200) {
                const int rc = create_InfradownFile(reqid, data, length, work);
                if (rc != 0)
                    glog('E', "SCHDMN", fn, zug::fmt("create_InfradownFile() error=%d", rc).c_str());
            }
        }
        if (sem109)
            sem109->release();
        if (work.tempDir[0]) {
            std::error_code ec;
            fs::remove_all(sp::platform::rootPath(work.tempDir), ec);
            if (ec)
                glog('E', "SCHDMN", fn, zug::fmt("child_Main()-remove error=%d", ec.value()).c_str());
        }
        result = 0;
    }
end:
    delete sem109;
    ZU_DeleteTempDirectory(2, childWorkDir(getpid()).c_str());
    return result;
}

} // namespace sp::remote::apid
