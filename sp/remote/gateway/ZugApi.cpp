// ZUG_APICommunicate, the gateway's one entry: the state check, API
// requests run in the caller, scheduler and communication events sent to
// the API daemon and their results read back into the caller's record.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/Clock.h"
#include "remote/gateway/ZugApiHandlers.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

extern "C" {

const uint32_t ERRDEVSTAT_EVT[] = {
    0x12, 0x13, 0x40201, 0x40101, 0x4000e, 0x40008, 0x40010, 0x40009, 0x4000a, 0x4000b, 0x4000d, 0x4000c,
    0x40006, 0x40102, 0x40007, 0x40103, 0x4000f, 0x40105, 0x40204, 0x4010d, 0x40016, 0x4010a, 0x40018, 0x4010c,
    0x40017, 0x40106, 0x4010b, 0x40205, 0x40020, 0x4001f, 0x4010e, 0x4010f, 0x40110, 0x40111, 0x40206, 0x40001,
    0x40015, 0x40109, 0x40207, 0x40208, 0x40002, 0x40003, 0x40005, 0x40004, 0x40025, 0x40026, 0x40112, 0x40113,
    0x40114, 0x40115, 0x40116, 0x30, 0x40209, 0x40117, 0x40119, 0x4011a, 0};
const uint32_t OK_NOTREGIST_EVT[] = {0x12, 0};
const uint32_t OK_NOTCONNECT_EVT[] = {0x12, 0x13, 0x40001, 0};
const uint32_t OK_STOP_EVT[] = {0x40015, 0x40109, 0x40001, 0x40005, 0x40004, 0};
const uint32_t OK_MAINTE_EVT[] = {0x12, 0x13, 0x4000e, 0x40008, 0x40010, 0x40009, 0x4000a, 0x4000b, 0x4000d,
                                  0x4000c, 0x4000f, 0x40002, 0x40003, 0x40017, 0x4010b, 0x40020, 0x4001f, 0x40111,
                                  0x40001, 0x40110, 0x40015, 0x40109, 0x40004, 0x40005, 0x40105, 0x40102, 0x40025,
                                  0x40026, 0x40112, 0x40113, 0x40114, 0x40115, 0x40116, 0x30, 0};

const ZugEventRow ZUG_EventTable[] = {
    {"ZUEF_GUISETENV", 0x11, "ZUG_1817", "ZUG_1818", "ZUG_1819"},
    {"ZUEF_NEWREGIST", 0x12, "ZUG_1820", "ZUG_1821", "ZUG_1822"},
    {"ZUEF_UPREGIST", 0x13, "ZUG_1823", "ZUG_1824", "ZUG_1825"},
    {"ZUEF_SETSTAT", 0x14, "ZUG_1826", "ZUG_1827", "ZUG_1828"},
    {"ZUEF_CONNECT", 0x40001, "ZUG_1829", "ZUG_1830", "ZUG_1831"},
    {"ZUEF_OKRCVFW", 0x40008, "ZUG_1832", "ZUG_1833", "ZUG_1834"},
    {"ZUEF_NGRCVFW", 0x40010, "ZUG_1835", "ZUG_1836", "ZUG_1837"},
    {"ZUEF_STAPLYFW", 0x40009, "ZUG_1838", "ZUG_1839", "ZUG_1840"},
    {"ZUEF_EDAPLYFW", 0x4000a, "ZUG_1841", "ZUG_1842", "ZUG_1843"},
    {"ZUEF_NOAPLYFW", 0x4000b, "ZUG_1844", "ZUG_1845", "ZUG_1846"},
    {"ZUEF_UNDOFW", 0x4000c, "ZUG_1847", "ZUG_1848", "ZUG_1849"},
    {"ZUEF_NGAPLYFW", 0x4000d, "ZUG_1850", "ZUG_1851", "ZUG_1852"},
    {"ZUEF_CONFIG", 0x40102, "ZUG_1853", "ZUG_1854", "ZUG_1855"},
    {"ZUEF_SETUP", 0x40103, "ZUG_1856", "ZUG_1857", "ZUG_1858"},
    {"ZUEF_RCVFW", 0x40301, "ZUG_1859", "ZUG_1860", "ZUG_1861"},
    {"ZUEF_SOCONFIG", 0x4010a, "ZUG_1862", "ZUG_1863", "ZUG_1864"},
    {"ZUEF_SOFTLOG", 0x4010b, "ZUG_1865", "ZUG_1866", "ZUG_1867"},
    {"ZUEF_SOFTSETUP", 0x4010c, "ZUG_1868", "ZUG_1869", "ZUG_1870"},
    {"ZUEF_HRMCONFIG", 0x4010e, "ZUG_1880", "ZUG_1881", "ZUG_1882"},
    {"ZUEF_HRMERROR", 0x4010f, "ZUG_1883", "ZUG_1884", "ZUG_1885"},
    {"ZUEF_HRMPREVNT", 0x40110, "ZUG_1886", "ZUG_1887", "ZUG_1888"},
    {"ZUEF_HRMLOG", 0x40111, "ZUG_1889", "ZUG_1890", "ZUG_1891"},
    {nullptr, 0, nullptr, nullptr, nullptr}};

} // extern "C"

namespace {

bool inTable(const uint32_t* t, uint32_t id)
{
    for (; *t; ++t)
        if (*t == id)
            return true;
    return false;
}

const ZugEventRow* eventRow(uint32_t id)
{
    for (const ZugEventRow* r = ZUG_EventTable; r->key; ++r)
        if (r->id == id)
            return r;
    return nullptr;
}

std::string hex(uint32_t v) { return fmt("%x", v); }
std::string dec(int v) { return fmt("%d", v); }

typedef int (*Handler)(void* record, const char* devid);
struct Dispatch {
    uint32_t id;
    Handler handler;   // null: no handler in this build (-205)
    bool checked;      // the device identifier must pass ZU_CheckDevID
};

// One line per request; a request without a handler answers -205.
const Dispatch kDispatch[] = {
    {0x20001, exec_GetVersion, true},
    {0x20002, exec_GuiFree, true},
    {0x20003, exec_GuiGetEnv4, true},
    {0x20004, exec_OverSeaRegist2_Cus, true},
    {0x20005, exec_GetRegistInfo, true},
    {0x20006, exec_GetSMTPCert, true},
    {0x20007, exec_ExportEnv, true},
    {0x20008, nullptr, true},
    {0x20009, exec_GetStatus, true},
    {0x2000a, exec_SetSchedule, true},
    {0x2000b, exec_CheckUrl, false},
    {0x2000c, exec_GetConnect, false},
    {0x2000d, exec_ImportCusInfo, true},
    {0x2000e, exec_SetSMTPCert, true},
    {0x2000f, exec_ImportEnv, true},
    {0x20010, nullptr, true},
    {0x20011, nullptr, true},
    {0x20012, nullptr, true},
    {0x20013, nullptr, true},
    {0x20014, nullptr, true},
    {0x20015, nullptr, true},
    {0x20016, exec_SetStatusZuslib, true},
    {0x20017, exec_GetStatusZuslib, true},
    {0x20018, exec_SetFirmSchedule, true},
    {0x20019, exec_GetIDList, false},
    {0x2001a, exec_SendOrder, false},
    {0x2001b, exec_SendSOrder, false},
    {0x2001c, exec_SetConnect, true},
    {0x2001d, exec_GetStatusPart, true},
    {0x2001e, exec_ZUMRAOrder, false},
    {0x2001f, exec_GetDestination, false},
    {0x20020, exec_GuiSessionTO, false},
    {0x20021, exec_GetDmnStatus, false},
    {0x20022, exec_ChgDualInfo, true},
    {0x20023, exec_GetDualInfo, false},
    {0x20024, exec_SendGuiSession, false},
    {0x20025, nullptr, true},
    {0x20026, exec_ChkDmnDown, false},
    {0x20027, nullptr, true},
    {0x20028, exec_SendOffSession, false},
    {0x20029, exec_SendForceSession, false},
    {0x2002a, exec_AccessRegistInfo, true},
    {0x2002b, exec_SetZCMLang, false},
    {0x2002c, exec_GetZCMLang, false},
    {0x2002d, nullptr, true},
    {0x2002e, exec_SetUniq, true},
    {0x2002f, exec_GetCustLang, false},
    {0x20030, nullptr, true},
    {0x20031, nullptr, true},
    {0x20032, exec_SendGuiSessionExt, false},
    {0x20033, exec_GetHReport, true},
    {0x20034, exec_GetCustFileName, false},
};

// Handlers set for requests this build has none for (callers' tests).
struct Added {
    uint32_t id;
    ZugRequestHandler handler;
};
Added g_added[8];

const Dispatch* dispatchOf(uint32_t n)
{
    for (const Dispatch& d : kDispatch)
        if (d.id == n)
            return &d;
    return nullptr;
}

} // namespace

extern "C" {

int get_evtTbl_MsgID(uint32_t id, char* start, char* error, char* end)
{
    const ZugEventRow* r = eventRow(id);
    if (!r)
        return -203;
    if (start)
        snprintf(start, 32, "%s", r->start);
    if (error)
        snprintf(error, 32, "%s", r->error);
    if (end)
        snprintf(end, 32, "%s", r->end);
    return 0;
}

int ZUG_SetRequestHandler(uint32_t id, ZugRequestHandler handler)
{
    const Dispatch* d = dispatchOf(id);
    if (!d || d->handler)
        return -205;
    Added* freeSlot = nullptr;
    for (Added& a : g_added) {
        if (a.id == id) {
            a.handler = handler;
            return 0;
        }
        if (!a.handler && !freeSlot)
            freeSlot = &a;
    }
    if (!handler)
        return 0;
    if (!freeSlot)
        return -200;
    *freeSlot = {id, handler};
    return 0;
}

int chk_ExecEvent(const char* devid, uint32_t id, void* record, uint32_t* state)
{
    uint32_t e = id & ~0x90000u;
    if (e == 20) {
        void** f = F(record);
        if (!f || !f[1])
            return -205;
        switch (*static_cast<uint32_t*>(f[1])) {
        case 0x80: case 0x10000: e = 0x40002; break;
        case 0x100: case 0xFFFEFFFFu: e = 0x40003; break;
        case 0x20000: e = 0x40004; break;
        case 0xFFFDFFFFu: e = 0x40005; break;
        default: break;
        }
    }
    if (!inTable(ERRDEVSTAT_EVT, e))
        return 0;
    if (!devid)
        return -205;
    uint32_t s = 0;
    int rc = ZUG_GetStatus(devid, &s);
    if (rc != 0)
        return rc;
    if (state)
        *state = s;
    const uint32_t* table;
    switch (s) {
    case 32: return 0;
    case 8: table = OK_NOTREGIST_EVT; break;
    case 16: table = OK_NOTCONNECT_EVT; break;
    case 0x10000: table = OK_MAINTE_EVT; break;
    case 0x20000: case 0x30000: table = OK_STOP_EVT; break;
    default: return -230;
    }
    if (inTable(table, e))
        return 0;
    return (s == 0x10000 && (id & 0x80000)) ? 0 : -230;
}

int chk_AckEvent(uint32_t id, const char* devid, uint32_t state)
{
    if (id & 0x20000)
        return 0;
    if (state == 0 && ZUG_GetStatus(devid, &state) != 0)
        return -200;
    if (state < 32)
        return 1;
    const ZugEventRow* r = eventRow(id);
    if (!r)
        return 1;
    char v[12];
    int rc = GetDefFileData(ZUG_SCHEDULER_DEF, "EventCode", r->key, sizeof v, v);
    if (rc == -203)
        return 1;
    if (rc != 0)
        return -200;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return (end != v && *end == '\0' && n >= 1) ? 0 : 1;
}

int exec_APIEvent(uint32_t id, void* record, MsgCmnInfo* cmn, MsgParam* param, const char* devid)
{
    const uint32_t n = id & ~0x110000u;
    const Dispatch* d = (n & 0x20000) ? dispatchOf(n) : nullptr;
    const bool checked = !d || d->checked;
    if (checked && ZU_CheckDevID(devid) != 0)
        return -205;
    if (n & 0x20000) {
        if (d && d->handler)
            return d->handler(record, devid);
        for (const Added& a : g_added)
            if (a.id == n && a.handler)
                return a.handler(record, devid);
        return -205;
    }
    return send_ReqData(id, record, 0, cmn, param, devid);
}

int set_APIParameter(uint32_t id, const char* block, int length, void* record)
{
    if (!block || length < 12)
        return -200;
    uint32_t t;
    memcpy(&t, block, 4);
    t &= ~0x10000u;
    if (t == 16)
        return prm_GetStatusSSAgent(block, length, record);
    if (t == 18 || t == 19)
        return prm_OverSeaRegist2(block, length, record);
    if (id & 0x40000)
        return prm_CommEvent(id, block, length, record);
    return prm_Common(id, block, length, record);
}

int ZUG_APICommunicate(const char* devid, uint32_t id, void* record)
{
    const char* fn = "ZUG_APICommunicate";
    uint32_t id1 = id & ~0x100000u;
    glog('I', "SCHLIB", fn, "ZUG_1207", {hex(id1)});
    uint32_t state = 0;
    int rc = chk_ExecEvent(devid, id1, record, &state);
    if (rc == -230) {
        glog('W', "SCHLIB", fn, "ZUG_1218", {hex(id1), hex(state)});
        return -230;
    }
    if (rc != 0) {
        glog('E', "SCHLIB", fn, "ZUG_1202", {dec(rc)});
        return rc;
    }
    id1 &= ~0x80000u;
    MsgCmnInfo cmn {};
    if ((rc = get_DataFromDefFile(0, &cmn, nullptr)) != 0) {
        glog('E', "SCHLIB", fn, "ZUG_0150", {dec(rc)});
        return -200;
    }
    const int ack = chk_AckEvent(id1, devid, state);
    if (ack == -200) {
        glog('E', "SCHLIB", fn, "ZUG_1200", {dec(-200)});
        return -200;
    }
    MsgParam param {};
    const int pid = static_cast<int>(getpid());
    if ((rc = set_MsgParam(&param, &cmn, pid)) != 0) {
        glog('E', "SCHLIB", fn, "ZUG_1104", {dec(rc)});
        return -200;
    }
    param.Pid = pid;
    param.AckFlag = ack;
    std::string tmp;
    if ((rc = directoryOr(2, "/var/tmp/", tmp)) != 0)
        return rc;
    const std::string requestFile = real(fmt("%s%d.zcm", tmp.c_str(), pid));
    const bool api = (id1 & 0x20000) != 0;
    int r = exec_APIEvent(id & ~0x80000u, record, &cmn, &param, devid);
    if (r < 0) {
        ::unlink(requestFile.c_str());
        glog('E', "SCHLIB", fn, api ? "ZUG_1202" : "ZUG_1205", {dec(r)});
        return r;
    }
    if ((id1 & ~0x10000u) == 39) {
        ::unlink(requestFile.c_str());
        glog('I', "SCHLIB", fn, "ZUG_1203", {hex(id1), dec(r)});
        return r;
    }
    if (!api)
        glog('I', "SCHLIB", fn, "ZUG_1204", {hex(id1)});
    if (ack == 1) {
        rc = rcv_ChldStart(&param, &cmn);
        if (rc == 0 || rc == 99)
            snd_Chld_RcvRes(&param, &cmn);
        if (rc == 0) {
            uint32_t want = id1;
            int len = 0;
            char* block = nullptr;
            rc = rcv_MsgSequence(&want, 1, &len, &block, &param, &cmn, nullptr, nullptr, nullptr);
            if (rc == 0 && block)
                rc = set_APIParameter(id1, block, len, record);
            else if (rc == 0)
                rc = -200;
            free(block);
        }
        if (rc == 99)
            glog('E', "SCHLIB", fn, "ZUG_1879", {hex(id1)});
        else if (rc < 0)
            glog('E', "SCHLIB", fn, "ZUG_1206", {dec(rc)});
        r = rc;
    }
    ::unlink(requestFile.c_str());
    if (r >= 0)
        glog('I', "SCHLIB", fn, "ZUG_1203", {hex(id1), dec(r)});
    return r;
}

int call_APICommunicate(const char* devid, uint32_t id, void* record)
{
    if (id & 0x20000)
        return ZUG_APICommunicate(devid, id, record);
    char cnt[24], term[24];
    if (GetDefFileData(ZUG_RETRY_DEF, "APICom", "RetryCnt", sizeof cnt, cnt) != 0
        || GetDefFileData(ZUG_RETRY_DEF, "APICom", "RetryTerm", sizeof term, term) != 0)
        return -200;
    // At most 1000 attempts (0 or less: none) an hour apart at most.
    int32_t tries = 0, wait = 0;
    if (!defFileNumber(ZUG_RETRY_DEF, "APICom", "RetryCnt", cnt, INT32_MIN, 1000, tries)
        || !defFileNumber(ZUG_RETRY_DEF, "APICom", "RetryTerm", term, 0, 3600, wait))
        return -200;
    int rc = 0;
    for (int i = 0; i < tries; ++i) {
        rc = ZUG_APICommunicate(devid, id, record);
        if (rc != -400)
            return rc;
        if (i + 1 < tries)
            sp::platform::clock::sleepMs(static_cast<uint64_t>(wait > 0 ? wait : 0) * 1000);
    }
    return rc;
}

} // extern "C"
