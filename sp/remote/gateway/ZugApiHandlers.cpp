// The handlers of the API requests 0x20001-0x20034, run in the caller by
// ZUG_APICommunicate: forwarders to the service library and the status
// services, plug-in runs with their argument blocks, and the changes of a
// settings or customer file under the settings-update lock (semaphore 108)
// followed by the change notice to the hardware agent. Stored passwords
// leave the gateway only as a fixed mask; a setter given the mask keeps
// the stored password.

#include "remote/gateway/ZugApiHandlers.h"
#include "platform/RootPath.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugDefLang.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugServices.h"
#include "remote/gateway/ZugSupport.h"
#include "remote/service/ZuComm.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"
#include "remote/service/ZuStatus.h"

using namespace sp::remote::zu;

namespace sp::remote::zug {

namespace {

int32_t I(const void* p) { return *static_cast<const int32_t*>(p); }

// The settings file: zidurar.dft of the data directory, or of
// "/opt/QZKPrlib/etc" when that is not configured.
int settingsPath(std::string& out)
{
    char dir[1024];
    const int rc = ZU_GetDirectory(1, sizeof dir, dir);
    if (rc == 5) {
        out = "/opt/QZKPrlib/etc/zidurar.dft";
        return 0;
    }
    if (rc != 0)
        return rc;
    out = std::string(dir) + "zidurar.dft";
    return 0;
}

// The customer file: ZUG_Customer.def of the data directory, or of
// "/opt/zumra/gui/file/".
int customerPath(std::string& out)
{
    char dir[1024];
    const int rc = ZU_GetDirectory(1, sizeof dir, dir);
    if (rc == 5) {
        out = "/opt/zumra/gui/file/ZUG_Customer.def";
        return 0;
    }
    if (rc != 0)
        return rc;
    out = std::string(dir) + "ZUG_Customer.def";
    return 0;
}

const char* baseName(const char* path)
{
    const char* s = strrchr(path, '/');
    return s ? s + 1 : path;
}

// A file change under the settings-update lock: made also when the lock
// cannot be had, the notice only after a change made under it.
template <class Change> int lockedChange(const char* devid, const std::string& notice, bool lock, Change change)
{
    if (!lock)
        return change();
    SemHold sem(108);
    const int rc = change();
    if (rc == 0 && sem.held())
        call_ZumraOrder(devid, notice.c_str(), 0x2001E);
    return rc;
}

bool isMask(const char* p) { return p && strcmp(p, ZU_PASSWORD_MASK) == 0; }

// The mask in place of a stored password (empty stays empty).
template <size_t N> void maskField(char (&field)[N])
{
    if (field[0]) {
        memset(field, 0, N);
        snprintf(field, N, "%s", ZU_PASSWORD_MASK);
    }
}

bool oneOf(int32_t v, std::initializer_list<int32_t> list)
{
    for (int32_t x : list)
        if (v == x)
            return true;
    return false;
}

bool statusKind(int32_t kind) { return oneOf(kind, {4, 5, 7, 8, 9, 10, 11, 12}); }

} // namespace

// ---- forwarders -----------------------------------------------------------------------

int exec_GetVersion(void*, const char*) { return static_cast<int>(ZU_GetVersion()); }
int exec_GuiFree(void*, const char*) { return ZU_GuiFree(); }

int exec_GuiGetEnv4(void* record, const char* devid)
{
    void** f = F(record);
    if (!f)
        return -205;
    auto* http = static_cast<zu_env_ghttp*>(f[2]);
    const int rc = ZU_GuiGetEnv4(devid, static_cast<int32_t*>(f[0]), static_cast<char**>(f[1]), http,
                                 static_cast<zu_env_gmail2*>(f[3]), f[4], static_cast<zu_schedule*>(f[5]),
                                 static_cast<zu_env_firm*>(f[6]), static_cast<const char*>(f[7]));
    if (rc == 0 && http && http->http_passwd && http->http_passwd[0]) {
        static char mask[] = ZU_PASSWORD_MASK;
        http->http_passwd = mask;
    }
    return rc;
}

int exec_GetRegistInfo(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1] || !f[2])
        return -205;
    return ZU_GetRegistInfo(devid, static_cast<const char*>(f[0]), static_cast<zu_customer2*>(f[1]),
                            static_cast<uint32_t>(I(f[2])));
}

int exec_GetSMTPCert(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1] || !f[2])
        return -205;
    const int part = I(f[0]);
    const int rc = ZU_GetSMTPCert(devid, part, f[1], static_cast<int32_t*>(f[2]), static_cast<const char*>(f[3]));
    if (rc == 0 && part == 2)
        maskField(static_cast<zu_pop_cert*>(f[1])->passwd);
    else if (rc == 0 && part == 3)
        maskField(static_cast<zu_auth_cert*>(f[1])->passwd);
    return rc;
}

int exec_ExportEnv(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1] || !f[2] || f[3])
        return -205;
    return ZU_ExportEnv(devid, static_cast<const char*>(f[0]), I(f[1]), I(f[2]), nullptr,
                        static_cast<const char*>(f[4]));
}

int exec_GetStatus(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[1] || (devid && strlen(devid) != 40))
        return -205;
    return ZUG_GetStatus(devid, static_cast<uint32_t*>(f[1]));
}

int exec_SetSchedule(void*, const char* devid) { return ZUG_SetSchedule(devid, "ChgSchedule"); }
int exec_SetFirmSchedule(void*, const char* devid) { return ZUG_SetSchedule(devid, "ChgFirmSchedule"); }

int exec_CheckUrl(void* record, const char*)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1] || !f[2])
        return -205;
    return ZUG_CheckUrl(I(f[0]), I(f[1]), static_cast<int32_t*>(f[2]));
}

int exec_GetConnect(void*, const char* devid) { return ZUG_GetConnect(devid); }

int exec_SetConnect(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    return ZUG_SetConnect(devid, static_cast<uint32_t>(I(f[0])));
}

int exec_GetStatusZuslib(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0] || !statusKind(I(f[0])) || !f[1])
        return -205;
    return ZU_GetStatusZuslib(devid, I(f[0]), f[1], static_cast<const char*>(f[2]));
}

int exec_GetStatusPart(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[1] || !f[2] || I(f[1]) < -2 || I(f[1]) > 15 || (devid && strlen(devid) != 40))
        return -205;
    return ZUG_GetStatusPart(devid, static_cast<const int32_t*>(f[1]), static_cast<uint32_t*>(f[2]));
}

int exec_GuiSessionTO(void* record, const char*)
{
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    return ZUG_GuiSessionTO(static_cast<const char*>(f[0]));
}

int exec_AccessRegistInfo(void*, const char* devid) { return Delete_PersonalInfo(devid, 1); }
int exec_GetZCMLang(void*, const char*) { return CheckLang(ZUG_DEFLINK); }

int exec_ChkDmnDown(void*, const char*)
{
    const int rc = GetProcID("ZUG_Daemon", nullptr);
    if (rc == -203)
        return 2;
    return rc < 0 ? -200 : 1;
}

// ---- plug-in runs -----------------------------------------------------------------------

int exec_GetIDList(void* record, const char*) { return ZUG_ExecPlagin(ZUG_HARDAP_PLG, "[GetID]", record); }

int exec_ZUMRAOrder(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1])
        return -205;
    int32_t order = I(f[0]);
    void* args[3] = {const_cast<char*>(devid), &order, f[1]};
    return ZUG_ExecPlagin(ZUG_HARDAP_PLG, "[ZUMRAOrder]", args);
}

int exec_GetDestination(void*, const char* devid)
{
    void* args[1] = {const_cast<char*>(devid)};
    const int rc = ZUG_ExecPlagin(ZUG_HARDAP_PLG, "[GetDestination]", args);
    return rc == 0 ? 3 : rc;
}

int exec_GetDualInfo(void* record, const char*)
{
    void** f = F(record);
    if (!f || !f[0] || I(f[0]) != 60 || !f[1])
        return -205;
    static_cast<int32_t*>(f[1])[1] = 2;
    return ZUG_ExecPlagin(ZUG_HARDAP_PLG, "[GetDualInfo]", record);
}

namespace {

int runWithFields(void* record, int n, const char* file, const char* section)
{
    void** f = F(record);
    if (!f)
        return -205;
    for (int i = 0; i < n; ++i)
        if (!f[i])
            return -205;
    return ZUG_ExecPlagin(file, section, record);
}

} // namespace

int exec_SendGuiSession(void* r, const char*) { return runWithFields(r, 5, ZUG_HARDAP_PLG, "[SendGuiSession]"); }
int exec_SendGuiSessionExt(void* r, const char*)
{
    return runWithFields(r, 3, ZUG_HARDAP_PLG, "[SendGuiSessionExt]");
}
int exec_SendOffSession(void* r, const char*) { return runWithFields(r, 2, ZUG_HARDAP_PLG, "[SendOffSession]"); }

int exec_SendForceSession(void* record, const char*)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1] || (I(f[1]) != 0 && I(f[1]) != 1))
        return -205;
    return ZUG_ExecPlagin(ZUG_HARDAP_PLG, "[SendForceSession]", record);
}

int exec_GetHReport(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1])
        return -205;
    void* args[3] = {const_cast<char*>(devid), f[0], f[1]};
    return ZUG_ExecPlagin(ZUG_HARDAP_PLG, "[GetHReport]", args);
}

int exec_GetCustFileName(void* record, const char*)
{
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    void* args[1] = {f[0]};
    return ZUG_ExecPlagin(ZUG_COMMON_PLG, "[GetCustFileName]", args);
}

const char* orderSection(int32_t order, bool server)
{
    switch (order) {
    case 4: return server ? nullptr : "[SendOrder_RCVFW]";
    case 10: return server ? "[SendSOrder_INIT]" : "[SendOrder_INIT]";
    case 20: return server ? "[SendSOrder_NOTIFY]" : "[SendOrder_NOTIFY]";
    case 32: return server ? "[SendSOrder_OPERATE]" : "[SendOrder_OPERATE]";
    case 40: return server ? "[SendSOrder_Lang]" : "[SendOrder_Lang]";
    case 70: return server ? nullptr : "[SendOrder_HREPORT]";
    case 0x10000: return server ? "[SendSOrder_MAINTE]" : "[SendOrder_MAINTE]";
    case 0x20000: return server ? "[SendSOrder_STOP]" : "[SendOrder_STOP]";
    case 0x30000: return server ? "[SendSOrder_MSTOP]" : "[SendOrder_MSTOP]";
    default: return nullptr;
    }
}

namespace {

int sendOrder(void* record, const char* devid, bool server)
{
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    int32_t order = I(f[0]);
    const char* section = orderSection(order, server);
    if (!section)
        return -1;
    void* args[3] = {const_cast<char*>(devid), &order, f[1]};
    return ZUG_ExecPlagin(server ? ZUG_VOLTQ_PLG : ZUG_HARDAP_PLG, section, args);
}

} // namespace

int exec_SendOrder(void* record, const char* devid) { return sendOrder(record, devid, false); }
int exec_SendSOrder(void* record, const char* devid) { return sendOrder(record, devid, true); }

// ---- file changes under the settings-update lock ----------------------------------------

int exec_ImportCusInfo(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0] || !f[1] || !f[2])
        return -205;
    const char* source = static_cast<const char*>(f[0]);
    const char* target = static_cast<const char*>(f[1]);
    if (strlen(target) > 1023)
        return -204;
    const uint32_t flags = static_cast<uint32_t>(I(f[2]));
    const bool backup = strcmp(baseName(target), "zu_bkcus.def") == 0;
    return lockedChange(devid, target, !backup,
                        [&] { return ZUG_ImportCusInfo(devid, source, target, flags); });
}

int exec_OverSeaRegist2_Cus(void* record, const char*)
{
    void** f = F(record);
    if (prmChk_OverSeaRegist2(0x20004, record) != 0)
        return -205;
    const auto* rc = static_cast<const zu_rc_ext2*>(f[3]);
    if (!rc->regist_file)
        return -205;
    if (strlen(rc->regist_file) > 1023)
        return -204;
    const bool backup = strcmp(baseName(rc->regist_file), "zu_bkcus.def") == 0;
    return lockedChange(rc->dev_id, rc->regist_file, !backup, [&] {
        return ZU_OverSeaRegistration2(I(f[0]), static_cast<const zu_customer2*>(f[1]), nullptr, nullptr, nullptr,
                                       nullptr, nullptr, rc, nullptr);
    });
}

int exec_SetSMTPCert(void* record, const char* devid)
{
    std::string settings;
    int rc = settingsPath(settings);
    if (rc != 0)
        return rc;
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    const int kind = I(f[0]);
    if (kind != 1 && !f[1])
        return -205;
    const char* dir = static_cast<const char*>(f[2]);
    // A record carrying the mask keeps the stored password.
    zu_pop_cert pop {};
    zu_auth_cert auth {};
    const void* given = f[1];
    if (kind == 2 && given && isMask(static_cast<const zu_pop_cert*>(given)->passwd)) {
        zu_pop_cert stored {};
        int32_t k = 0;
        pop = *static_cast<const zu_pop_cert*>(given);
        memset(pop.passwd, 0, sizeof pop.passwd);
        if (ZU_GetSMTPCert(devid, 2, &stored, &k, dir) == 0)
            memcpy(pop.passwd, stored.passwd, sizeof pop.passwd);
        given = &pop;
    } else if (kind == 3 && given && isMask(static_cast<const zu_auth_cert*>(given)->passwd)) {
        zu_auth_cert stored {};
        int32_t k = 0;
        auth = *static_cast<const zu_auth_cert*>(given);
        memset(auth.passwd, 0, sizeof auth.passwd);
        if (ZU_GetSMTPCert(devid, 3, &stored, &k, dir) == 0)
            memcpy(auth.passwd, stored.passwd, sizeof auth.passwd);
        given = &auth;
    }
    rc = lockedChange(devid, settings, true, [&] { return ZU_SetSMTPCert(devid, kind, given, dir); });
    memset(pop.passwd, 0, sizeof pop.passwd);
    memset(auth.passwd, 0, sizeof auth.passwd);
    return rc;
}

int exec_ImportEnv(void* record, const char* devid)
{
    std::string settings;
    int rc = settingsPath(settings);
    if (rc != 0)
        return rc;
    void** f = F(record);
    if (!f || !f[0] || !f[1] || !f[2] || f[3])
        return -205;
    return lockedChange(devid, settings, true, [&] {
        return ZU_ImportEnv(devid, static_cast<const char*>(f[0]), I(f[1]), I(f[2]), nullptr,
                            static_cast<const char*>(f[4]));
    });
}

int exec_SetStatusZuslib(void* record, const char* devid)
{
    std::string settings;
    int rc = settingsPath(settings);
    if (rc != 0)
        return rc;
    void** f = F(record);
    if (!f || !f[0] || !statusKind(I(f[0])) || !f[1])
        return -205;
    return lockedChange(devid, settings, true,
                        [&] { return ZU_SetStatusZuslib(devid, I(f[0]), f[1], static_cast<const char*>(f[2])); });
}

int exec_SetUniq(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    const char* name = static_cast<const char*>(f[0]);
    const size_t n = strlen(name);
    if (n > 32)
        return -205;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(name[i]) < 0x21 || static_cast<unsigned char>(name[i]) > 0x7E)
            return -205;
    std::string customer;
    int rc = customerPath(customer);
    if (rc != 0)
        return rc;
    zu_def_key table[36];
    memcpy(table, ZU_Regist_Key_Table, sizeof table);
    std::string value = name;
    for (auto& k : table)
        if (strcmp(k.key, "UNm") == 0)
            k.value = &value[0];
    if ((rc = ZU_UpdateRegist(devid, customer.c_str(), table)) != 0)
        return rc;
    SemHold sem(108);
    if (sem.held())
        call_ZumraOrder(devid, customer.c_str(), 0x2001E);
    return 0;
}

int exec_GetCustLang(void* record, const char*)
{
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    const char* path = static_cast<const char*>(f[0]);
    const char* slash = strrchr(path, '/');
    if (!slash || strcmp(slash + 1, "zu_bkcus.def") != 0 || !pathExists(path))
        return -205;
    zu_def_key key[1] = {{"Cod", nullptr}};
    char* buffer = nullptr;
    const int rc = ZU_ReadDefaultFile(nullptr, path, 0, key, 1, &buffer);
    int result = rc;
    if (rc == 0) {
        const char* v = key[0].value ? key[0].value : "";
        result = strcmp(v, "ASCII") == 0 ? 1 : (strcmp(v, "EUC") == 0 || strcmp(v, "SJIS") == 0) ? 0 : -200;
    }
    free(buffer);
    return result;
}

int exec_SetZCMLang(void* record, const char*)
{
    void** f = F(record);
    if (!f || !f[0] || (I(f[0]) != 0 && I(f[0]) != 1))
        return -205;
    const int rc = Set_LangData(I(f[0]));
    return rc == 10 || rc == 11 ? 0 : rc;
}

int exec_ChgDualInfo(void* record, const char* devid)
{
    void** f = F(record);
    if (!f || !f[0])
        return -205;
    const int mode = I(f[0]);
    if (mode == 2) {
        const int rc = chg_active(devid, 2);
        if (rc == 0)
            glog('I', "SCHLIB", "ZUG_APICommunicate", "ZUG_1214");
        else
            glog('E', "SCHLIB", "ZUG_APICommunicate", "ZUG_1216", {fmt("%d", rc)});
        return rc;
    }
    if (mode == 3) {
        const int rc = chg_standby(devid);
        if (rc == 0)
            glog('I', "SCHLIB", "ZUG_APICommunicate", "ZUG_1215");
        else
            glog('E', "SCHLIB", "ZUG_APICommunicate", "ZUG_1217", {fmt("%d", rc)});
        return rc;
    }
    return -205;
}

int exec_GetDmnStatus(void*, const char*)
{
    const char* names[5] = {"ZUG_Daemon", "ZUG_DevStatus", "ZUG_Scheduler", "ZUG_APIDaemon", "ZUG_CheckInfra"};
    bool found[5] = {};
    int count = 0;
    if (sp::platform::simulatorBuild()) {
        // Only this root's daemons, by their pid files.
        for (const char* name : names)
            count += GetProcID(name, nullptr) > 0 ? 1 : 0;
        return count == 0 ? -200 : count == 5 ? 1 : 2;
    }
    DIR* d = ::opendir("/proc");
    if (!d)
        return -200;
    errno = 0;
    while (count < 5) {
        struct dirent* e = ::readdir(d);
        if (!e)
            break;
        bool digits = e->d_name[0] != '\0';
        for (const char* p = e->d_name; *p; ++p)
            digits = digits && isdigit(static_cast<unsigned char>(*p));
        if (!digits)
            continue;
        const std::string path = std::string("/proc/") + e->d_name + "/status";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[1025];
        const ssize_t n = ::read(fd, text, 1024);
        ::close(fd);
        if (n <= 0)
            continue;
        text[n] = '\0';
        for (int i = 0; i < 5; ++i) {
            if (found[i])
                continue;
            if (strstr(text, fmt("%s\t%s\n", "Name:", names[i]).c_str())) {
                found[i] = true;
                ++count;
                break;
            }
        }
        errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0 && count < 5)
        return -200;
    return count == 0 ? -200 : count == 5 ? 1 : 2;
}

} // namespace sp::remote::zug
