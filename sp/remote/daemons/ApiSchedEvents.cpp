// Handlers of the scheduler events in the API daemon's child: agent state,
// the user interface's settings, service state changes with their
// maintenance notices, and the support centre commands.

#include "remote/daemons/ApiDaemon.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/RootPath.h"
#include "platform/RunProgram.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebCheck.h"
#include "remote/service/ZuProgress.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

using zug::glog;

namespace {

const char* const kCentreCmd = "/opt/QZKPrlib/bin/zuschto2";

// The settings file changed: tell the gateway (under semaphore 108; the
// notice is skipped when the semaphore cannot be taken).
void settingsChanged(const char* devid, const char* file)
{
    zug::SemHold lock(108);
    if (lock.held())
        call_ZumraOrder(devid, (settingsDir() + file).c_str(), 0x3001e);
}

void dmnMsg(const std::string& text) { glog('E', "APICHLD", "WriteDmnMsg", text.c_str()); }

} // namespace

void errorText(const char* key, const char* fallback, char* buf, size_t size)
{
    if (!buf || size == 0)
        return;
    if (GetDefFileData(ZUG_MSG_DEF, "ZumraMsg", key, static_cast<int>(size), buf) != 0) {
        snprintf(buf, size, "%s", fallback);
        return;
    }
    // The message file ends each text with its level digit.
    const size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] >= '0' && buf[n - 1] <= '9')
        buf[n - 1] = '\0';
}

int call_EnvRestore(const char* devid, uint32_t mode, const char* file, char* buf, size_t size)
{
    const int rc = EnvRestore(devid, mode, file);
    if (rc != 0)
        errorText(mode == 0 ? "ZUG_1871" : "ZUG_1872", "EnvRestore()", buf, size);
    return rc;
}

int call_SetStatus(const char* devid, const int32_t* partition, uint32_t state, char* buf, size_t size)
{
    const std::string part = partition ? std::to_string(*partition) : "";
    const int rc = ZUG_SetStatus(devid, part.c_str(), state);
    if (rc != 0)
        errorText("ZUG_1873", "ZUG_SetStatus()", buf, size);
    return rc;
}

int call_GuiSetEnv4(const char* devid, void* const* rec, char* buf, size_t size)
{
    int32_t* kind = rec[0] ? &static_cast<zu_env_gcmm*>(rec[0])->model : nullptr;
    char** machine = rec[1] ? &static_cast<zu_env_gbsc*>(rec[1])->machine_id : nullptr;
    zug::SemHold lock(108);
    const int rc = ZU_GuiSetEnv4(devid, kind, machine, static_cast<const zu_env_ghttp*>(rec[2]),
                                 static_cast<const zu_env_gmail2*>(rec[3]), rec[4],
                                 static_cast<const zu_schedule*>(rec[5]), static_cast<const zu_env_firm*>(rec[6]),
                                 static_cast<const char*>(rec[7]));
    if (rc == 0 && lock.held())
        call_ZumraOrder(devid, (settingsDir() + "zidurar.dft").c_str(), 0x3001e);
    if (rc != 0)
        errorText("ZUG_1874", "ZU_GuiSetEnv4()", buf, size);
    return rc;
}

int call_GetAgentStatus(uint32_t reqid, std::vector<char>& answer)
{
    int state = 0, detail = 0;
    const int rc = ZU_GetStatusSSAgent(&state, &detail, 0);
    make_AckUlongData(reqid, rc, static_cast<uint32_t>(state), static_cast<uint32_t>(detail), answer);
    return 0;
}

int call_SetEnv(uint32_t reqid, const char* data, int length, std::vector<char>& answer)
{
    ReqParams p;
    const int up = get_ReqParam(reqid, data, length, p);
    if (up != 0) {
        make_AckStrData(reqid, up, nullptr, nullptr, answer);
        return 0;
    }
    const int rc = call_GuiSetEnv4(apidState().devid, p.f, nullptr, 0);
    ZU_GuiFree();
    make_AckStrData(reqid, rc, nullptr, nullptr, answer);
    return 0;
}

StateNotice map_SetState(int32_t partition, bool hasPartition, uint32_t requested, const char* unit)
{
    StateNotice n {requested, 0, ""};
    const uint32_t mnt = 0x10000, stop = 0x20000;
    if (requested == 0x80 || requested == mnt)
        n = {mnt, 0x0002, ""};
    else if (requested == 0x100 || requested == ~mnt)
        n = {~mnt, 0x0003, ""};
    else if (requested == stop)
        n = {stop, 0x0004, ""};
    else if (requested == ~stop)
        n = {~stop, 0x0005, ""};
    if (!hasPartition || n.dataId == 0 || n.dataId >= 0x0004)
        return n;
    if (requested == 0x80 || requested == 0x100) {
        n.text = std::string("MNTUNIT=") + (unit ? unit : "");
        if (n.text.size() > 136)
            n.text.resize(136);
    } else if (partition == -2) {
        n.text = "MNTUNIT=System Common";
    } else if (partition == -1) {
        n.text = "MNTUNIT=System";
    } else {
        n.text = "MNTUNIT=PartitionID#" + std::to_string(partition);
    }
    return n;
}

int call_SetState(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work)
{
    ReqParams p;
    const int up = get_ReqParam(reqid, data, length, p);
    if (up != 0 || !p.f[1]) {
        make_AckStrData(reqid, up != 0 ? up : -205, nullptr, nullptr, answer);
        return 0;
    }
    const int32_t* partition = static_cast<const int32_t*>(p.f[0]);
    const uint32_t requested = static_cast<uint32_t>(*static_cast<const int32_t*>(p.f[1]));
    const StateNotice n = map_SetState(partition ? *partition : 0, partition != nullptr, requested,
                                       static_cast<const char*>(p.f[4]));
    char err[1024] = "";
    int rc = call_SetStatus(apidState().devid, partition, n.state, err, sizeof err);
    if (rc != 0 || n.dataId == 0) {
        make_AckStrData(reqid, rc, nullptr, nullptr, answer);
        return 0;
    }
    std::string text = n.text;
    uint32_t dataId = n.dataId;
    int32_t len = static_cast<int32_t>(text.size());
    int32_t count = len;
    char extText[1024] = "";
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText, sizeof extText, pair);
    void* block[16] = {&dataId, &len, &count, text.data(), nullptr, work.evtText, &ext};
    ZU_StartProgress(child().reqPid, 1, child().noWait);
    rc = exec_CommEvent(block, err, sizeof err, apidState().devid);
    ZU_EndProgress();
    work.commFlag = 1;
    work.commResult = rc;
    if (pair[0] == 1)
        work.keepFlag = -200;
    if (rc != 0)
        make_AckStrData(reqid, rc, err, &ext, answer);
    else
        make_AckStrData(reqid, 0, nullptr, nullptr, answer);
    return 0;
}

int call_ChgCenterCmd(uint32_t reqid, const char* data, int length, std::vector<char>& answer)
{
    ReqParams p;
    if (get_ReqParam(reqid, data, length, p) != 0 || !p.f[0]) {
        make_AckStrData(reqid, -205, nullptr, nullptr, answer);
        return 0;
    }
    const char* file = static_cast<const char*>(p.f[0]);
    const char* option = static_cast<const char*>(p.f[1]);
    struct stat st {};
    if (::stat(sp::platform::rootPath(file).c_str(), &st) != 0) {
        dmnMsg(zug::fmt("call_ChgCenterCmd() stat() error(%s, %d)\n", file, errno));
        make_AckStrData(reqid, -205, nullptr, nullptr, answer);
        return 0;
    }
    std::vector<std::string> args {kCentreCmd, file};
    if (option && option[0]) {
        bool found = false;
        if (strncmp(option, "-c", 2) == 0 && option[2]) {
            std::vector<char> text(static_cast<size_t>(st.st_size) + 2, '\0');
            text[0] = '\n';   // the first line counts as well
            const int rc = access_File(0, static_cast<int>(st.st_size) + 1, text.data() + 1, file);
            if (rc != 0) {
                make_AckStrData(reqid, rc, nullptr, nullptr, answer);
                return 0;
            }
            found = strstr(text.data(), zug::fmt("\n%s,", option + 2).c_str()) != nullptr;
        }
        if (!found) {
            dmnMsg(zug::fmt("call_ChgCenterCmd() option error(%s)\n", option));
            make_AckStrData(reqid, -205, nullptr, nullptr, answer);
            return 0;
        }
        args.push_back(option);
    }
    // By its argument vector with its output discarded: the file name and
    // the option never pass through a shell.
    int rc = sp::platform::runProgram(args, false, true);
    if (rc < 0)
        rc = -200;
    if (rc == 0)
        settingsChanged(apidState().devid, "zidurar.dft");
    make_AckStrData(reqid, rc, nullptr, nullptr, answer);
    return 0;
}

int call_SetCenter(uint32_t reqid, const char* data, int length, std::vector<char>& answer)
{
    ReqParams p;
    const int up = get_ReqParam(reqid, data, length, p);
    const char* file = up == 0 ? static_cast<const char*>(p.f[0]) : nullptr;
    const char* name = up == 0 ? static_cast<const char*>(p.f[1]) : nullptr;
    const int32_t mode = up == 0 && p.f[2] ? *static_cast<const int32_t*>(p.f[2]) : 0;
    struct stat st {};
    if (!file || !name || !name[0] || (mode != 1 && mode != 2)
        || ::stat(sp::platform::rootPath(file).c_str(), &st) != 0) {
        dmnMsg(zug::fmt("call_SetCenter(): ParamError (%s, %s, %d)\n", file ? file : "", name ? name : "", mode));
        make_AckStrData(reqid, -205, nullptr, nullptr, answer);
        return 0;
    }
    const char* devid = apidState().devid;
    if (mode == 1) {
        zu_env_gmail2 mail {};
        const int rc = ZU_GuiGetEnv4(devid, nullptr, nullptr, nullptr, &mail, nullptr, nullptr, nullptr, nullptr);
        const bool haveDest = rc == 0 && mail.mail_to && mail.mail_to[0];
        ZU_GuiFree();
        if (rc != 0) {
            dmnMsg(zug::fmt("call_SetCenter(): ZU_GuiGetEnv4() error(%d)\n", rc));
            make_AckStrData(reqid, rc, nullptr, nullptr, answer);
            return 0;
        }
        if (haveDest) {
            make_AckStrData(reqid, 0, nullptr, nullptr, answer);
            return 0;
        }
    }
    std::vector<ZugCenterInfo> table(64);
    int count = 0;
    int rc = GetCenterListFileData(file, table.data(), 64, &count);
    if (rc != 0) {
        dmnMsg(zug::fmt("call_SetCenter(): GetCenterListFileData() error(%d)\n", rc));
        make_AckStrData(reqid, rc, nullptr, nullptr, answer);
        return 0;
    }
    const ZugCenterInfo* found = nullptr;
    for (int i = 0; i < count && !found; ++i)
        if (strcmp(table[static_cast<size_t>(i)].name, name) == 0)
            found = &table[static_cast<size_t>(i)];
    if (!found) {
        CenterInfoFree(table.data(), count);
        dmnMsg(zug::fmt("call_SetCenter(): %s is not found.\n", name));
        make_AckStrData(reqid, -205, nullptr, nullptr, answer);
        return 0;
    }
    rc = sp::platform::runProgram({kCentreCmd, file, std::string("-c") + found->code}, false, true);
    if (rc < 0)
        rc = -200;
    CenterInfoFree(table.data(), count);
    if (rc == 0)
        settingsChanged(devid, "zidurar.dft");
    make_AckStrData(reqid, rc, nullptr, nullptr, answer);
    return 0;
}

} // namespace sp::remote::apid
