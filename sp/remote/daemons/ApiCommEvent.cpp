// Communication events in the API daemon's child: the data to send
// (plug-in texts, copies of attached files, the event time), one complete
// use of the service library, and what the resend files need.

#include "remote/daemons/ApiDaemon.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/RootPath.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugSupport.h"
#include "remote/service/ZuComm.h"
#include "remote/service/ZuProgress.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

using zug::glog;
namespace fs = std::filesystem;

namespace {

const char* const kFn = "call_CommEvent";

struct Framing {
    uint32_t first, last;
    const char *before, *after;
};
const Framing kFraming[] = {
    {0x0001, 0x0001, "[Front_CONNECT]", "[Back_CONNECT]"}, {0x000e, 0x000e, "[Front_CONNECT]", "[Back_CONNECT]"},
    {0x0002, 0x0003, "[Front_MAINTE]", "[Back_MAINTE]"},   {0x0004, 0x0005, "[Front_CENTER]", "[Back_CENTER]"},
    {0x0102, 0x0102, "[Front_INFO]", "[Back_INFO]"},       {0x010a, 0x010a, "[Front_INFO]", "[Back_INFO]"},
    {0x0301, 0x0301, "[Front_FW]", "[Back_FW]"},
};

// DataIDs whose answer is built at once, without resend bookkeeping.
bool withoutResend(uint32_t d)
{
    switch (d) {
    case 0x0006: case 0x000a: case 0x000b: case 0x000d: case 0x000f: case 0x0205: case 0x0206: case 0x0208:
        return true;
    default:
        return (d >= 0x0013 && d <= 0x0018) || (d >= 0x001a && d <= 0x001e);
    }
}

// Plug-in texts of the configuration DataIDs: source, mode, use the setup text.
struct Collect {
    uint32_t dataId;
    int source, mode;
    bool setup;
};
const Collect kCollect[] = {{0x0102, 0, 1, false}, {0x0103, 0, 2, true}, {0x010a, 1, 1, false},
                            {0x010c, 1, 2, true}};

// One file copied keeping its mode and times.
bool copyKeeping(const std::string& from, const std::string& to)
{
    std::error_code ec;
    const std::string src = sp::platform::rootPath(from);
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!fs::copy_file(src, to, fs::copy_options::overwrite_existing, ec) || ec)
        return false;
    ::chmod(to.c_str(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

} // namespace

bool copyAttachments(uint32_t dataId, void* const* list, int count, const std::string& dir)
{
    const int first = dataId == 0x0209 ? 1 : 0;
    const int last = dataId == 0x0209 ? count : count - 1;
    const std::string rdir = sp::platform::rootPath(dir);
    for (int i = first; i <= last; ++i) {
        const char* path = static_cast<const char*>(list[i]);
        if (!path)
            continue;
        const std::string name = fs::path(path).filename().string();
        if (name.empty() || !copyKeeping(path, rdir + "/" + name))
            return false;
    }
    return true;
}

int commProgressSteps(uint32_t reqid, const char* evtText)
{
    const uint32_t id = reqid & ~0x10000u;
    if (id == 0x40001)
        return 3;
    if (id == 0x4010b && evtText) {
        const char* at = strstr(evtText, "TOTAL=\"");
        const char* quote = at ? strrchr(evtText, '"') : nullptr;
        if (at && quote && quote > at + 6)
            return atoi(std::string(at + 7, quote).c_str());
    }
    return 1;
}

int get_PlaginConfig(const char* devid, int source, int modeBits, char* config, char* setup)
{
    config[0] = setup[0] = '\0';
    const char* file = source == 0 ? ZUG_HARDAP_PLG : ZUG_VOLTQ_PLG;
    const char* cfg = source == 0 ? "[GetHConfig]" : "[GetSConfig]";
    const char* set = source == 0 ? "[GetHSetup]" : "[GetSSetup]";
    const char* info = source == 0 ? "[GetHInfo]" : "[GetSInfo]";
    const int check = Check_pgin_category(file, cfg);
    if (check == -203) {
        void* block[3] = {const_cast<char*>(devid), config, setup};
        return ZUG_ExecPlagin(file, info, block);
    }
    if (check != 0)
        return check;
    int rc = 0;
    if (modeBits & 1) {
        void* block[2] = {const_cast<char*>(devid), config};
        if ((rc = ZUG_ExecPlagin(file, cfg, block)) != 0)
            return rc;
    }
    if (modeBits & 2) {
        void* block[2] = {const_cast<char*>(devid), setup};
        rc = ZUG_ExecPlagin(file, set, block);
    }
    return rc;
}

int set_CommEnv(void* const* f, char* err, size_t errSize, const char* devid)
{
    const uint32_t dataId = f[0] ? *static_cast<const uint32_t*>(f[0]) : 0;
    // The connection notice and the agent information carry the system's
    // time zone.
    const bool zoned = dataId == 0x0001 || dataId == 0x0109;
    char tzText[64] = "";
    zu_timezone tz {};
    int rc;
    if (f[9]) {
        zu_env_site2 site = *static_cast<const zu_env_site2*>(f[9]);
        if (zoned && (!site.timezone || site.timezone->tz_level == 0)) {
            Get_tzinfo(tzText, &tz);
            site.timezone = &tz;
        }
        rc = ZU_SetEnv3(&site, static_cast<const zu_env_sw*>(f[10]), static_cast<const zu_env_sendfile*>(f[11]),
                        static_cast<const zu_env_http*>(f[12]), static_cast<const zu_env_email2*>(f[13]),
                        static_cast<const zu_env_operate*>(f[14]), static_cast<const char*>(f[15]));
    } else {
        const std::string settings = settingsDir() + "zidurar.dft";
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
        if (zoned)
            Get_tzinfo(tzText, &tz);
        zu_env_site2 site {const_cast<char*>(devid), mnt, static_cast<int16_t>(lang == 0 ? 0 : 16),
                           static_cast<int16_t>(lang == 0 ? 19 : 3), zoned ? &tz : nullptr};
        rc = ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != 0)
        snprintf(err, errSize, "ZU_SetEnv3()");
    return rc;
}

int exec_Communicate(const char* devid, uint32_t dataId, void* const* f, char* err, size_t errSize)
{
    const Framing* frame = nullptr;
    for (const Framing& r : kFraming)
        if (dataId >= r.first && dataId <= r.last)
            frame = &r;
    void* devBlock[1] = {const_cast<char*>(devid)};
    if (frame)
        ZUG_ExecPlagin(ZUG_COMMON_PLG, frame->before, devBlock);
    zug::SemHold* lock = nullptr;
    if (dataId == 0x0102 && !(ZU_OpeInfo.model & 0x100))
        lock = new zug::SemHold(108);
    const uint32_t opt = f[1] ? static_cast<uint32_t>(*static_cast<const int32_t*>(f[1])) : 0;
    const int size = f[2] ? *static_cast<const int32_t*>(f[2]) : 0;
    const int rc = ZU_Communicate(dataId, opt, size, f[3], static_cast<const zu_siteinfo*>(f[4]),
                                  static_cast<char*>(f[5]), static_cast<zu_extinfo2*>(f[6]));
    if (rc != 0)
        snprintf(err, errSize, "ZU_Communicate()");
    if (rc == 0 && lock && lock->held())
        call_ZumraOrder(devid, (settingsDir() + "zusmidif.dft").c_str(), 0x3001e);
    delete lock;
    if (rc == 0 && frame)
        ZUG_ExecPlagin(ZUG_COMMON_PLG, frame->after, devBlock);
    ZUG_ExecPlagin(ZUG_COMMON_PLG, "[SendEventResult]", devBlock);
    return rc;
}

int exec_CommEvent(void* const* f, char* err, size_t errSize, const char* devid)
{
    int rc = set_CommEnv(f, err, errSize, devid);
    if (rc != 0)
        return rc;
    if ((rc = ZU_StartComm(0)) != 0) {
        snprintf(err, errSize, "ZU_StartComm()");
        ZU_Terminate();
        return rc;
    }
    const uint32_t dataId = f[0] ? *static_cast<const uint32_t*>(f[0]) : 0;
    if ((rc = exec_Communicate(devid, dataId, f, err, errSize)) != 0) {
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

int call_CommEvent(uint32_t reqid, const char* data, int length, std::vector<char>& answer, ChldWork& work)
{
    DaemonState& d = apidState();
    const uint32_t id = reqid & ~0x10000u;
    const bool notice = id == 0x40115 || id == 0x40116;
    ReqParams p;
    const int up = get_ReqParam(reqid, data, length, p);
    if (up == -205) {
        make_AckStrData(reqid, -205, nullptr, nullptr, answer);
        return 0;
    }
    if (up != 0)
        return -200;
    void** f = p.f;
    // The agent error notices go only while undelivered events are
    // recorded and no stored entry waits to be sent again.
    if (notice) {
        uint32_t st[3] = {0, 0, 0};
        const int rc = AccessInfraInfoFile(0, st);
        if (rc != 0 || st[0] == 0 || st[1] != 0) {
            work.commFlag = 1;
            if (rc != 0)
                work.keepFlag = -200;
            make_AckCommData(reqid, rc, p, static_cast<char*>(f[5]), nullptr, nullptr, answer);
            return 0;
        }
    }
    const uint32_t dataId = f[0] ? *static_cast<const uint32_t*>(f[0]) : (id & 0xFFFF);
    f[0] = const_cast<uint32_t*>(&dataId);

    int kind = ZUG_GetConnect(d.devid);
    if (kind >= 2 && kind <= 5) {
        kind = dataId == 0x0115 ? -200 : 2;
    } else if (kind != 0 && kind != 1) {
        glog('W', "SCHDMN", kFn, zug::fmt("ZU_GetConnect() error=%d", kind).c_str());
        kind = -200;
    }

    std::vector<char> evtBuf(ZUG_EVTTEXT_SIZE, '\0');
    if (!f[5])
        f[5] = evtBuf.data();
    char* evt = static_cast<char*>(f[5]);

    std::vector<char> retNotify, recvBuf;
    char config[128], setup[128];
    char* textList[2] = {nullptr, nullptr};
    int32_t count = f[2] ? *static_cast<const int32_t*>(f[2]) : 0;
    if (dataId == 0x000e) {
        retNotify.assign(304, '\0');
        f[3] = retNotify.data();
    }
    for (const Collect& c : kCollect) {
        if (c.dataId != dataId || f[3])
            continue;
        if (get_PlaginConfig(d.devid, c.source, c.mode, config, setup) != 0)
            return -200;
        char* text = c.setup ? setup : config;
        if (!text[0]) {
            make_AckCommData(reqid, 0, p, evt, nullptr, nullptr, answer);
            return 0;
        }
        textList[0] = text;
        f[3] = textList;
        count = 1;
        f[2] = &count;
    }
    if (dataId == 0x0302) {
        if (count <= 0)
            return -200;
        recvBuf.assign(static_cast<size_t>(count), '\0');
        f[3] = recvBuf.data();
    }

    // The request's extension record gets its own text buffer and result
    // pair; its event time is kept.
    std::vector<char> extText(1024, '\0');
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
    const bool hadExt = f[6] != nullptr;
    if (hadExt)
        ext.para[5] = static_cast<zu_extinfo2*>(f[6])->para[5];
    f[6] = &ext;

    bool copies = !notice;
    char stamp[24] = "";
    if (kind == 2 && ppwStoreOn(d.infra)) {
        int flag = 0;
        if (get_SyncEventCode(dataId, evt, d.infra, &flag) != 0 || flag == 0) {
            copies = false;
        } else if (ext.para[5] && static_cast<const char*>(ext.para[5])[0]) {
            snprintf(work.evtTime, 26, "%.25s", static_cast<const char*>(ext.para[5]));
        } else {
            set_EventTime(0, &ext, stamp);
            snprintf(work.evtTime, sizeof work.evtTime, "%s", stamp);
        }
    } else {
        copies = false;
    }
    const int32_t flag1 = f[1] ? *static_cast<const int32_t*>(f[1]) : 0;
    if (copies && flag1 == 0 && count >= 1 && f[3] && commSlot3IsFileList(reqid)) {
        char dir[256];
        if (ZU_MakeTempDirectory(sizeof dir, dir, "zcm_%d/", static_cast<int>(getpid())) != 0)
            return -200;
        std::string tmpl = sp::platform::rootPath(std::string(dir) + "incidental_XXXXXX");
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            glog('E', "SCHDMN", kFn, zug::fmt("mkstemp(%s) errno=%d", tmpl.c_str(), errno).c_str());
        } else {
            ::close(fd);
            ::unlink(name.data());
            const std::string sys = std::string(dir) + fs::path(name.data()).filename().string();
            if (::mkdir(name.data(), 0700) != 0) {
                glog('E', "SCHDMN", kFn, zug::fmt("call_CommEvent()-mkdir error=%d", errno).c_str());
            } else if (!copyAttachments(dataId, static_cast<void* const*>(f[3]), count, sys)) {
                glog('E', "SCHDMN", kFn, "call_CommEvent()-copy error=-200");
                std::error_code ec;
                fs::remove_all(name.data(), ec);
            } else {
                snprintf(work.tempDir, sizeof work.tempDir, "%s", sys.c_str());
            }
        }
    }

    char err[1024] = "";
    ZU_StartProgress(child().reqPid, static_cast<uint32_t>(commProgressSteps(reqid, evt)), child().noWait);
    const int rc = exec_CommEvent(f, err, sizeof err, d.devid);
    ZU_EndProgress();
    if (!withoutResend(dataId)) {
        work.commFlag = 1;
        work.commResult = rc;
        if (pair[0] == 1)
            work.keepFlag = -200;
        snprintf(work.evtText, sizeof work.evtText, "%s", evt);
    }
    make_AckCommData(reqid, rc, p, evt, hadExt ? &ext : nullptr, err, answer);
    return 0;
}

} // namespace sp::remote::apid
