// Registration events in the API daemon's child: a new registration with
// the support centre (18, with the hardware agent's configuration and setup
// from its plug-in file) and its update (19), through the service library,
// under semaphore 108 for the kinds that change the stored settings.

#include "remote/daemons/ApiDaemon.h"

#include <memory>
#include <string>
#include <vector>

#include <stdio.h>
#include <stdlib.h>

#include "remote/gateway/ZugDefLang.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugSupport.h"
#include "remote/gateway/ZugWebCheck.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuComm.h"
#include "remote/service/ZuProgress.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

int exec_Regist(int kind, const zu_customer2* customer, const zu_email* mail, const char* hconfig,
                const char* hsetup, const char* sconfig, const char* ssetup, const zu_rc_ext2* rcExt,
                zu_extinfo2* ext)
{
    std::unique_ptr<zug::SemHold> hold;
    if (kind == 1 || kind == 8 || kind == 12)
        hold = std::make_unique<zug::SemHold>(108);
    const int rc = ZU_OverSeaRegistration2(kind, customer, mail, hconfig, hsetup, sconfig, ssetup, rcExt, ext);
    if (rc == 0 && hold && hold->held()) {
        std::string dir = rcExt && rcExt->data_dir ? rcExt->data_dir : settingsDir();
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        call_ZumraOrder(apidState().devid, (dir + "zusmidif.dft").c_str(), 0x3001e);
    }
    return rc;
}

int call_Regist(uint32_t reqid, const char* data, int length, std::vector<char>& answer)
{
    ReqParams p;
    const int up = get_ReqParam(reqid, data, length, p);
    if (up != 0 || !p.f[0]) {
        make_AckExtData(reqid, up != 0 ? up : -205, nullptr, answer);
        return 0;
    }
    const int kind = *static_cast<const int32_t*>(p.f[0]);
    char config[1024] = "", setup[1024] = "";
    if ((reqid & ~0x10000u) == 18) {
        const int rc = get_PlaginConfig(apidState().devid, 0, 3, config, setup);
        if (rc != 0) {
            make_AckExtData(reqid, rc, nullptr, answer);
            return 0;
        }
    }
    std::vector<char> extText(1024, '\0');
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
    if (p.f[4])
        ext.para[5] = static_cast<const zu_extinfo2*>(p.f[4])->para[5];
    ZU_StartProgress(child().reqPid, 1, child().noWait);
    const int rc = exec_Regist(kind, static_cast<const zu_customer2*>(p.f[1]), static_cast<const zu_email*>(p.f[2]),
                               config[0] ? config : nullptr, setup[0] ? setup : nullptr, nullptr, nullptr,
                               static_cast<const zu_rc_ext2*>(p.f[3]), &ext);
    ZU_EndProgress();
    make_AckExtData(reqid, rc, rc == 0 || !p.f[4] ? nullptr : &ext, answer);
    return 0;
}

int exec_AutoRegist(const char* devid, zu_extinfo2* ext)
{
    char dir[1024];
    const int got = ZU_GetDirectory(1, sizeof dir, dir);
    if (got != 0 && got != 5)
        return got;
    std::string customerFile = "/opt/zumra/gui/file/ZUG_Customer.def";
    std::string settingsFile = "/opt/QZKPrlib/etc/zidurar.dft";
    if (got == 0 && dir[0]) {
        std::string d = dir;
        if (d.back() != '/')
            d += '/';
        customerFile = d + "ZUG_Customer.def";
        settingsFile = d + "zidurar.dft";
    }
    const int lang = CheckLang("/opt/zumra/zumra_def/deffile");
    if (lang != 0 && lang != 1)
        return lang;
    zu_customer2 customer {};
    int rc = ZU_GetRegistInfo(devid, customerFile.c_str(), &customer, lang == 0 ? 0x10002 : 2);
    if (rc != 0)
        return rc;
    uint32_t kind = 0;
    if (set_registmode(1, static_cast<uint32_t>(ZUG_GetConnect(devid)), &kind) != 0)
        return -200;
    zu_env_gmail2 gmail {};
    if ((rc = ZU_GuiGetEnv4(devid, nullptr, nullptr, nullptr, &gmail, nullptr, nullptr, nullptr, nullptr)) != 0)
        return rc;
    zu_email mail {gmail.mail_svr, gmail.mail_to, gmail.mail_from};
    // The registration record: identifier, maintenance id, character code
    // of the language variant and the system's time zone.
    zu_def_key keys[1] = {{"MntID", nullptr}};
    char* buffer = nullptr;
    char mnt[9] = "IA";
    if (ZU_ReadDefaultFile("Common", settingsFile.c_str(), 0, keys, 1, &buffer) == 0 && keys[0].value)
        snprintf(mnt, sizeof mnt, "%.8s", keys[0].value);
    free(buffer);
    char tzText[64] = "";
    zu_timezone tz {};
    Get_tzinfo(tzText, &tz);
    zu_rc_ext2 rcExt {};
    snprintf(rcExt.dev_id, sizeof rcExt.dev_id, "%.40s", devid);
    rcExt.mnt_id = mnt;
    rcExt.char_code = static_cast<int16_t>(lang == 0 ? 0 : 16);
    rcExt.machine_char = static_cast<int16_t>(lang == 0 ? 19 : 3);
    rcExt.timezone = &tz;
    char hconfig[1024] = "", hsetup[1024] = "", sconfig[1024] = "", ssetup[1024] = "";
    if ((rc = get_PlaginConfig(devid, 0, 3, hconfig, hsetup)) != 0
        || (rc = get_PlaginConfig(devid, 1, 3, sconfig, ssetup)) != 0) {
        ZU_GuiFree();
        return rc;
    }
    auto text = [](const char* t) { return t[0] ? t : nullptr; };
    rc = exec_Regist(static_cast<int>(kind), &customer, &mail, text(hconfig), text(hsetup), text(sconfig),
                     text(ssetup), &rcExt, ext);
    ZU_GuiFree();
    return rc;
}

int call_AutoRegist(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work)
{
    const char* devid = apidState().devid;
    ReqParams p;
    const int up = get_ReqParam(reqid, data, length, p);
    // The request's extension record is read below: without one the
    // request is refused.
    if (up != 0 || !p.f[3]) {
        make_AckStrData(reqid, up != 0 ? up : -205, nullptr, nullptr, answer);
        return 0;
    }
    const auto* given = static_cast<const zu_extinfo2*>(p.f[3]);
    char err[1024] = "";
    std::vector<char> extText(1024, '\0');
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
    // The phase travels as the first of the two words the third field
    // points to.
    int32_t phase[2] = {0, 0};
    auto fail = [&](int rc, int32_t failedPhase) {
        if (failedPhase) {
            phase[0] = failedPhase;
            ext.para[2] = phase;
        }
        make_AckStrData(reqid, rc, err, &ext, answer);
        return 0;
    };
    int rc;
    if ((rc = call_EnvRestore(devid, 0, static_cast<const char*>(p.f[1]), err, sizeof err)) != 0
        || (rc = call_EnvRestore(devid, 1, static_cast<const char*>(p.f[0]), err, sizeof err)) != 0
        || (rc = call_SetStatus(devid, nullptr, 2, err, sizeof err)) != 0)
        return fail(rc, 0);
    zu_schedule schedule {};
    init_schedule(reinterpret_cast<uint16_t*>(&schedule));
    void* records[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, &schedule, nullptr, nullptr};
    if ((rc = call_GuiSetEnv4(devid, records, err, sizeof err)) != 0)
        return fail(rc, 0);
    ZU_GuiFree();
    if ((rc = ZUG_SetSchedule(devid, "ChgSchedule")) != 0) {
        errorText("ZUG_1875", "ZUG_SetSchedule()", err, sizeof err);
        return fail(rc, 0);
    }
    if ((rc = call_SetStatus(devid, nullptr, 8, err, sizeof err)) != 0)
        return fail(rc, 0);
    // The record's words after its count: the sixth is para[4], the
    // seventh (the event time) para[5].
    ext.para[4] = given->para[4];
    ZU_StartProgress(child().reqPid, 4, child().noWait);
    rc = exec_AutoRegist(devid, &ext);
    ZU_EndProgress();
    if (rc != 0) {
        errorText("ZUG_1876", "ZU_OverSeaRegistration2()", err, sizeof err);
        return fail(rc, 1);
    }
    if ((rc = call_SetStatus(devid, nullptr, 16, err, sizeof err)) != 0)
        return fail(rc, 0);
    // The connection notice carries the values given, trailing empty ones
    // left out.
    void* const* connect = static_cast<void* const*>(p.f[5]);
    int32_t count = 3;
    while (count > 0 && (!connect || !connect[count - 1]))
        --count;
    uint32_t dataId = 0x0001;
    int32_t opt = 0;
    std::vector<char> evt(ZUG_EVTTEXT_SIZE, '\0'), noticeText(1024, '\0');
    int32_t noticePair[2] = {0, 0};
    zu_extinfo2 notice {};
    init_extinfo2(&notice, noticeText.data(), static_cast<int>(noticeText.size()), noticePair);
    notice.para[5] = given->para[5];
    void* block[16] = {&dataId, &opt, &count, const_cast<void**>(connect), nullptr, evt.data(), &notice};
    ZU_StartProgress(child().reqPid, 4, child().noWait);
    rc = exec_CommEvent(block, err, sizeof err, devid);
    ZU_EndProgress();
    work.commFlag = 1;
    work.commResult = rc;
    if (noticePair[0] == 1)
        work.keepFlag = -200;
    snprintf(work.evtText, sizeof work.evtText, "%s", evt.data());
    if (rc != 0) {
        ext = notice;
        return fail(rc, 2);
    }
    err[0] = '\0';
    rc = call_SetStatus(devid, nullptr, 32, err, sizeof err);
    make_AckStrData(reqid, rc, rc != 0 ? err : nullptr, nullptr, answer);
    return 0;
}

} // namespace sp::remote::apid
