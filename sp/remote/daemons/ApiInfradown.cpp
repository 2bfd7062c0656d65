// Undelivered events in the API daemon's child: keeping them (a line in the
// error-log sync file, a copy of the whole request in the store, the state
// bits), sending them again in time order (request 48), the agent error
// notices that tell the centre about the gap, and the restore of the resend
// archive at start-up. Every change of these files happens under gateway
// semaphore 109.

#include "remote/daemons/ApiDaemon.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/RootPath.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugSupport.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

using zug::glog;
using zug::fmt;
namespace fs = std::filesystem;

namespace {

void keepLog(const char* fn, const std::string& text, char level = 'E') { glog(level, "SCHDMN", fn, text.c_str()); }

bool isAgentNotice(uint32_t reqid)
{
    const uint32_t id = reqid & ~0x10000u;
    return id == 0x40115 || id == 0x40116;
}

bool entryExists(const std::string& sysPath)
{
    struct stat st {};
    return ::lstat(sp::platform::rootPath(sysPath).c_str(), &st) == 0;
}

std::string slashed(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

std::string dirOr(int kind, const char* fallback)
{
    char dir[1024];
    return slashed(ZU_GetDirectory(kind, sizeof dir, dir) == 0 && dir[0] ? dir : fallback);
}

// The last component of a path ("" when it has no '/').
std::string lastPart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(slash + 1);
}

// The free()d listing of the store.
struct Listing {
    ZugPPWEntry* list = nullptr;
    ~Listing() { free(list); }
    int load(const InfraInfo& infra)
    {
        free(list);
        list = nullptr;
        return GetPPWarrantyFileInfo(infra.PPWSaveDir, &list);
    }
    bool empty() const { return !list || !list[0].path[0]; }
};

} // namespace

std::string ppwStoreDir(const InfraInfo& infra) { return slashed(infra.PPWSaveDir) + "ppwarranty/"; }

int delete_PPWarrantyFile(const InfraInfo& infra)
{
    const char* fn = "delete_PPWarrantyFile";
    Listing l;
    const int total = l.load(infra);
    if (total < 0) {
        keepLog(fn, fmt("GetPPWarrantyFileInfo() error=%d", total));
        return -200;
    }
    long long rest = total;
    const long long limit = static_cast<long long>(infra.ppw.PPWSaveDirMax) * 1024;
    for (const ZugPPWEntry* e = l.list; rest > limit && e->path[0]; ++e) {
        std::error_code ec;
        fs::remove_all(sp::platform::rootPath(e->path), ec);
        if (ec) {
            keepLog(fn, fmt("remove(%s) error=%d", e->path, ec.value()));
            return -200;
        }
        rest -= e->size;
    }
    return 0;
}

int create_PPWarrantyFile(const InfraInfo& infra, const char* data, int length, const ChldWork& work, long& stamp)
{
    const char* fn = "create_PPWarrantyFile";
    uint32_t reqid = 0;
    if (!data || length < 8) {
        keepLog(fn, fmt("request data error(%d)", length));
        return -200;
    }
    memcpy(&reqid, data, 4);
    ReqParams p;
    if (get_ReqParam(reqid, data, length, p) != 0) {
        keepLog(fn, fmt("get_ReqParam(%x) error", reqid));
        return -200;
    }
    stamp = static_cast<long>(time(nullptr));
    if (work.evtTime[0]) {
        const char* t = work.evtTime;
        struct tm tm {};
        auto num = [t](int at, int n) { return atoi(std::string(t + at, static_cast<size_t>(n)).c_str()); };
        if (strnlen(t, sizeof work.evtTime) >= 19) {
            tm.tm_year = num(0, 4) - 1900;
            tm.tm_mon = num(5, 2) - 1;
            tm.tm_mday = num(8, 2);
            tm.tm_hour = num(11, 2);
            tm.tm_min = num(14, 2);
            tm.tm_sec = num(17, 2);
            tm.tm_isdst = -1;
            const time_t v = mktime(&tm);
            if (v != static_cast<time_t>(-1))
                stamp = static_cast<long>(v);
        }
    }
    const int32_t count = p.f[2] ? *static_cast<const int32_t*>(p.f[2]) : 0;
    const bool files = commSlot3IsFileList(reqid) && count != 0 && p.f[3];
    if (files && !work.tempDir[0]) {
        keepLog(fn, fmt("directory(%s) is not found", work.tempDir));
        return -200;
    }
    const bool ownText = p.f[5] && static_cast<const char*>(p.f[5])[0];
    std::string name;
    if (storeEntryName(work.evtText, ownText, files, stamp, name) != 0)
        return -200;
    const std::string entry = ppwStoreDir(infra) + name;
    if (!sp::platform::makeDirs(sp::platform::rootPath(entry), 0700)) {
        keepLog(fn, fmt("mkdir(%s) errno=%d", entry.c_str(), errno));
        return -200;
    }
    // An entry that is not whole (the request without its files) would stop
    // every later resend: it goes again, entirely, and the failure is
    // reported to the caller.
    auto dropEntry = [&entry] {
        std::error_code ec;
        fs::remove_all(sp::platform::rootPath(entry), ec);
    };
    if (zu::replaceFile(entry + "/RetryParam", std::string(data, static_cast<size_t>(length)), 0600) != 0) {
        keepLog(fn, fmt("access_File(%s) error=%d", (entry + "/RetryParam").c_str(), -200));
        dropEntry();
        return -200;
    }
    if (work.tempDir[0]) {
        // The temporary folder and the store may lie on different file
        // systems: each file is renamed or else copied, synced and removed.
        std::error_code ec;
        int err = 0;
        for (const auto& f : fs::directory_iterator(sp::platform::rootPath(work.tempDir), ec)) {
            if (zu::moveAcross(f.path().string(), sp::platform::rootPath(entry + "/" + f.path().filename().string())) != 0) {
                err = errno ? errno : EIO;
                break;
            }
        }
        if (ec || err) {
            keepLog(fn, fmt("move(%s) error=%d", work.tempDir, ec ? ec.value() : err));
            dropEntry();
            return -200;
        }
        const zu::Fd dir(::open(sp::platform::rootPath(entry).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
            keepLog(fn, fmt("fsync(%s) errno=%d", entry.c_str(), errno));
            dropEntry();
            return -200;
        }
    }
    if (delete_PPWarrantyFile(infra) != 0) {
        keepLog(fn, fmt("delete_PPWarrantyFile() error=%d", -200));
        return -200;
    }
    return 0;
}

int create_InfradownFile(uint32_t reqid, const char* data, int length, const ChldWork& work)
{
    const char* fn = "create_InfradownFile";
    DaemonState& d = apidState();
    const InfraInfo& infra = d.infra;
    if (isAgentNotice(reqid))
        return 0;
    int flag = 0;
    if (chk_SyncEvent(infra, work.evtText, &flag) != 0)
        return 0;
    if (!ppwStoreOn(infra) && !errLogSyncOn(infra))
        return 0;
    zug::SemHold sem(109);
    if (!sem.held()) {
        keepLog(fn, fmt("set_SemLock() error=%d", sem.result()));
        return -200;
    }
    uint32_t st[3], before[3];
    if (AccessInfraInfoFile(0, st) != 0) {
        keepLog(fn, fmt("AccessInfraInfoFile(ZUG_READ) error=%d", -200));
        return -200;
    }
    memcpy(before, st, sizeof st);
    const int kind = GetConnectWithDelPPWarrantyFile(d.devid, &infra);
    if (kind == -200) {
        keepLog(fn, fmt("GetConnectWithDelPPWarrantyFile() error=%d", kind));
        return -200;
    }
    bool changed = false;
    if (ppwStoreOn(infra) && kind == 2 && st[2] == 0 && flag == 1) {
        long stamp = 0;
        // A request that could not be stored still gets its error-log line
        // and state bits below: the semaphore stays held.
        const int rc = create_PPWarrantyFile(infra, data, length, work, stamp);
        if (rc == 0) {
            st[1] = static_cast<uint32_t>(stamp);
            changed = true;
        } else {
            keepLog(fn, fmt("create_PPWarrantyFile() error=%d", rc));
        }
    }
    if (errLogSyncOn(infra)) {
        changed = true;
        if (flag == 1) {
            const int rc = create_ErrLogFile(work.evtText, infra);
            if (rc != 0) {
                keepLog(fn, fmt("create_ErrLogFile() error=%d", rc));
                return -200;
            }
            st[0] |= 1;
        } else {
            st[0] |= 2;
        }
    }
    if (memcmp(st, before, sizeof st) != 0) {
        if (AccessInfraInfoFile(1, st) != 0) {
            keepLog(fn, fmt("AccessInfraInfoFile(ZUG_WRITE) error=%d", -200));
            return -200;
        }
        changed = true;
    }
    const int sent = SendMsgToCheckInfra("EventError");
    if (sent != 0) {
        keepLog(fn, fmt("SendMsgToCheckInfra() error=%d", sent));
        return -200;
    }
    if (changed) {
        const int rc = SyncInfradownFile(&infra, 0);
        if (rc != 0)
            keepLog(fn, fmt("SyncInfradownFile() error=%d", rc));
    }
    return 0;
}

int call_SendAgentErrEvent(uint32_t reqid)
{
    const char* fn = "call_SendAgentErrEvent";
    DaemonState& d = apidState();
    const InfraInfo& infra = d.infra;
    const bool notice = isAgentNotice(reqid);
    int result = 0;
    {
        // The notices' own children hold the semaphore already.
        std::unique_ptr<zug::SemHold> sem;
        if (!notice) {
            sem = std::make_unique<zug::SemHold>(109);
            if (!sem->held()) {
                keepLog(fn, fmt("set_SemLock() error=%d", sem->result()));
                result = -200;
            }
        }
        uint32_t st[3] = {0, 0, 0};
        if (result == 0 && AccessInfraInfoFile(0, st) != 0) {
            keepLog(fn, fmt("AccessInfraInfoFile(ZUG_READ) error=%d", -200));
            result = -200;
        }
        bool changed = false;
        if (result == 0) {
            if (st[2] == 1) {
                st[2] = 0;
                changed = true;
            }
            if (notice) {
                if (st[1] == 0) {
                    ::unlink(sp::platform::rootPath(infra.ErrLogFile).c_str());
                    st[0] &= ~3u;
                    changed = true;
                }
            } else if (errLogSyncOn(infra) && (st[0] & 3) && st[1] == 0) {
                uint32_t dataId = (st[0] & 1) ? 0x0115 : 0x0116;
                int32_t opt = 0, count = dataId == 0x0115 ? 1 : 0;
                char* files[2] = {const_cast<char*>(infra.ErrLogFile), nullptr};
                std::vector<char> evt(ZUG_EVTTEXT_SIZE, '\0'), extText(1024, '\0');
                int32_t pair[2] = {0, 0};
                zu_extinfo2 ext {};
                init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
                void* block[16] = {&dataId, &opt, &count, count ? files : nullptr, nullptr, evt.data(), &ext};
                char err[1024] = "";
                const int rc = exec_CommEvent(block, err, sizeof err, d.devid);
                if (rc == 0) {
                    if (dataId == 0x0115)
                        ::unlink(sp::platform::rootPath(infra.ErrLogFile).c_str());
                    st[0] &= ~3u;
                    changed = true;
                } else {
                    keepLog(fn, fmt("exec_CommEvent(DataID=%lx) error=%d", static_cast<unsigned long>(dataId), rc));
                    result = -200;
                }
            }
        }
        if (changed) {
            if (AccessInfraInfoFile(1, st) != 0) {
                keepLog(fn, fmt("AccessInfraInfoFile(ZUG_WRITE) error=%d", -200));
                result = -200;
            } else {
                const int rc = SyncInfradownFile(&infra, 0);
                if (rc != 0)
                    keepLog(fn, fmt("SyncInfradownFile() error=%d", rc));
            }
        }
    }
    glog(result == 0 ? 'I' : 'E', "SCHDMN", fn, "ZUG_1901", {dec(result)});
    return result;
}

int write_PPRetryEventMessage(const ZugPPWEntry* list, size_t index, const char* text)
{
    const std::string key = lastPart(list[index].path).substr(0, 13);
    for (const ZugPPWEntry* e = list + index + 1; e->path[0]; ++e) {
        if (lastPart(e->path).substr(0, 13) != key)
            continue;
        const std::string file = std::string(e->path) + "/EventMessage";
        return zu::replaceFile(file, std::string(text, strnlen(text, ZUG_EVTTEXT_SIZE)), 0600) == 0 ? 0 : -200;
    }
    return -201;
}

int exec_PPWarrantyEvent(const ZugPPWEntry* list, size_t index)
{
    const char* fn = "exec_PPWarrantyEvent";
    const std::string entry = list[index].path;
    const std::string name = lastPart(entry);
    const std::string param = entry + "/RetryParam";
    struct stat st {};
    if (::stat(sp::platform::rootPath(param).c_str(), &st) != 0) {
        const int err = errno;
        keepLog(fn, fmt("stat() errno = %d", err));
        if (err == ENOENT) {
            std::error_code ec;
            fs::remove_all(sp::platform::rootPath(entry), ec);
        }
        return -200;
    }
    std::string data;
    if (!zu::readWhole(param, data) || data.size() < 8) {
        keepLog(fn, fmt("access_File(%s) error = %d", param.c_str(), -200));
        return -200;
    }
    uint32_t reqid = 0;
    memcpy(&reqid, data.data(), 4);
    ReqParams p;
    if (get_ReqParam(reqid, data.data(), static_cast<int>(data.size()), p) != 0) {
        keepLog(fn, fmt("get_ReqParam(%x) error", reqid));
        return -200;
    }
    void** f = p.f;
    uint32_t dataId = f[0] ? *static_cast<const uint32_t*>(f[0]) : ((reqid & ~0x10000u) & 0xFFFF);
    f[0] = &dataId;
    // The event text: a later part's text written after the first one was
    // resent, else the request's own.
    std::vector<char> evt(ZUG_EVTTEXT_SIZE, '\0');
    bool fromMessage = false;
    if (name.find("_2") != std::string::npos) {
        const int rc = read_PPRetryEventMessage(entry, static_cast<int>(evt.size()), evt.data());
        if (rc != 0 && rc != -201) {
            keepLog(fn, fmt("read_PPRetryEventMessage(%s) error=%d", entry.c_str(), rc));
            return -200;
        }
        fromMessage = rc == 0;
    }
    if (!fromMessage && f[5])
        snprintf(evt.data(), evt.size(), "%s", static_cast<const char*>(f[5]));
    f[5] = evt.data();
    std::vector<char> extText(1024, '\0');
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
    if (f[6])
        ext.para[5] = static_cast<zu_extinfo2*>(f[6])->para[5];
    char stampText[24] = "";
    if (!ext.para[5] || !static_cast<const char*>(ext.para[5])[0]) {
        const size_t dot = name.find_last_of('.');
        set_EventTime(dot == std::string::npos ? 0 : static_cast<time_t>(atol(name.c_str() + dot + 1)), &ext,
                      stampText);
    }
    f[6] = &ext;
    int32_t count = f[2] ? *static_cast<const int32_t*>(f[2]) : 0;
    f[2] = &count;
    std::vector<std::string> paths;
    std::vector<char*> files;
    if (commSlot3IsFileList(reqid)) {
        if (name.find("_1") != std::string::npos && name.find("_S.") == std::string::npos) {
            count = 0;
            f[3] = nullptr;
        } else if (count > 0 && f[3]) {
            // The copies kept in the entry stand for the files.
            char* const* listed = static_cast<char* const*>(f[3]);
            const int first = dataId == 0x0209 ? 1 : 0;
            const int last = dataId == 0x0209 ? count : count - 1;
            paths.resize(static_cast<size_t>(last) + 1);
            files.assign(static_cast<size_t>(last) + 2, nullptr);
            for (int i = 0; i <= last; ++i) {
                if (i < first || !listed[i]) {
                    files[static_cast<size_t>(i)] = listed[i];
                    continue;
                }
                const std::string listedName = lastPart(listed[i]);
                if (listedName.empty()) {
                    keepLog(fn, fmt("data[%d] : finename error(%s)", i, listed[i]));
                    std::error_code ec;
                    fs::remove_all(sp::platform::rootPath(entry), ec);
                    return -200;
                }
                paths[static_cast<size_t>(i)] = entry + "/" + listedName;
                files[static_cast<size_t>(i)] = paths[static_cast<size_t>(i)].data();
            }
            f[3] = files.data();
        }
    }
    char err[1024] = "";
    if (exec_CommEvent(f, err, sizeof err, apidState().devid) != 0)
        return -200;
    if (name.find("_1") != std::string::npos) {
        const int rc = write_PPRetryEventMessage(list, index, evt.data());
        if (rc != 0)
            keepLog(fn, fmt("write_PPRetryEventMessage() error=%d", rc), 'W');
    }
    return 0;
}

int call_PPWarrantyEvent(uint32_t reqid, std::vector<char>& answer)
{
    const char* fn = "call_PPWarrantyEvent";
    DaemonState& d = apidState();
    const InfraInfo& infra = d.infra;
    auto answerWith = [&](int result) {
        make_AckStrData(reqid, result, nullptr, nullptr, answer);
        return 0;
    };
    Listing l;
    {
        zug::SemHold sem(109);
        if (!sem.held()) {
            keepLog(fn, fmt("set_SemLock() error=%d", sem.result()));
            return answerWith(sem.result());
        }
        const int kind = GetConnectWithDelPPWarrantyFile(d.devid, &infra);
        if (kind == -200) {
            keepLog(fn, fmt("GetConnectWithDelPPWarrantyFile() error=%d", kind));
            return answerWith(-200);
        }
        if (!ppwStoreOn(infra) || kind != 2)
            return answerWith(0);
        const int total = l.load(infra);
        if (total < 0) {
            keepLog(fn, fmt("GetPPWarrantyFileInfo() error=%d", total));
            return answerWith(-200);
        }
    }
    // One entry at a time: other children may take the semaphore between.
    size_t sent = 0;
    bool whole = true;
    for (size_t i = 0; l.list && l.list[i].path[0]; ++i) {
        zug::SemHold sem(109);
        if (!sem.held()) {
            keepLog(fn, fmt("set_SemLock() error=%d", sem.result()));
            whole = false;
            break;
        }
        if (!entryExists(l.list[i].path))
            continue;
        if (exec_PPWarrantyEvent(l.list, i) != 0) {
            keepLog(fn, fmt("exec_PPWarrantyEvent() error=%d", -200));
            whole = false;
            break;
        }
        ++sent;
        if (delete_InfradownFile(l.list[i].path, infra.ErrLogFile) != 0) {
            keepLog(fn, fmt("delete_InfradownFile() error=%d", -200));
            whole = false;
            break;
        }
    }
    if (sent == 0)
        return answerWith(-200);
    std::unique_ptr<zug::SemHold> sem = std::make_unique<zug::SemHold>(109);
    if (!sem->held()) {
        keepLog(fn, fmt("set_SemLock() error=%d", sem->result()));
        return answerWith(-200);
    }
    if (whole) {
        const int total = l.load(infra);
        if (total < 0) {
            keepLog(fn, fmt("GetPPWarrantyFileInfo() error=%d", total));
            return answerWith(-200);
        }
        if (l.empty()) {
            uint32_t st[3];
            if (AccessInfraInfoFile(0, st) != 0) {
                keepLog(fn, fmt("AccessInfraInfoFile(ZUG_READ) error=%d", -200));
                return answerWith(-200);
            }
            st[1] = 0;
            if (AccessInfraInfoFile(1, st) != 0) {
                keepLog(fn, fmt("AccessInfraInfoFile(ZUG_WRITE) error=%d", -200));
                return answerWith(-200);
            }
            sem.reset();
            const int rc = call_SendAgentErrEvent(reqid);
            if (rc != 0) {
                keepLog(fn, fmt("call_SendAgentErrEvent() error=%d", rc));
                return answerWith(rc);
            }
            sem = std::make_unique<zug::SemHold>(109);
            if (!sem->held()) {
                keepLog(fn, fmt("set_SemLock() error=%d", sem->result()));
                return answerWith(-200);
            }
        }
    }
    const int rc = SyncInfradownFile(&infra, 1);
    if (rc != 0)
        keepLog(fn, fmt("SyncInfradownFile() error=%d", rc));
    return answerWith(0);
}

int Restore_SyncFile()
{
    const char* fn = "Restore_SyncFile";
    DaemonState& d = apidState();
    const InfraInfo& infra = d.infra;
    char dir[1024];
    const int got = ZU_GetDirectory(1, sizeof dir, dir);
    if (got != 0 && got != 5) {
        keepLog(fn, fmt("ZU_GetDirectory() error=%d", got));
        return -200;
    }
    const std::string schedDir = slashed(got == 0 && dir[0] ? dir : "/opt/zumra/scheduler/file/");
    const std::string archive = schedDir + "InfraDown.tar.gz";
    if (!entryExists(archive))
        return 0;
    zug::SemHold sem(109);
    if (!sem.held()) {
        keepLog(fn, fmt("set_SemLock() error=%d", sem.result()));
        return -200;
    }
    const std::string commLog = dirOr(3, "/var/opt/QZKPrlib/log/") + "zumracom.log";
    int lock = -1;
    int rc = ZU_LockFile(commLog.c_str(), &lock);
    if (rc != 0) {
        keepLog(fn, fmt("ZU_LockFile() error=%d", rc));
        return -200;
    }
    // The archive is checked before the current files go: a refused
    // archive leaves every kept event where it is.
    if ((ppwStoreOn(infra) || errLogSyncOn(infra)) && vetSyncArchive(archive) != 0) {
        ZU_UnlockFile(&lock);
        keepLog(fn, fmt("archive(%s) refused", archive.c_str()));
        return -200;
    }
    if ((rc = DeleteInfraFile(&infra, 2)) != 0) {
        ZU_UnlockFile(&lock);
        keepLog(fn, fmt("DeleteInfraFile() error=%d", rc));
        return -200;
    }
    if (!ppwStoreOn(infra) && !errLogSyncOn(infra)) {
        ZU_UnlockFile(&lock);
        ::unlink(sp::platform::rootPath(archive).c_str());
        return 0;
    }
    // Only the members the packer writes for the current settings, under
    // the root; the machine information and the communication log it also
    // packs are left as they are now.
    std::vector<std::string> files {dirOr(1, "/opt/zumra/scheduler/file/") + "ZUG_InfraInfo.bin"};
    if (infra.ErrLogFile[0])
        files.push_back(infra.ErrLogFile);
    std::vector<std::string> dirs;
    if (infra.PPWSaveDir[0])
        dirs.push_back(ppwStoreDir(infra));
    rc = extractSyncArchive(archive, files, dirs);
    ZU_UnlockFile(&lock);
    if (rc != 0) {
        keepLog(fn, fmt("extractSyncArchive(%s) error=%d", archive.c_str(), rc));
        return -200;
    }
    ::unlink(sp::platform::rootPath(archive).c_str());
    if (GetConnectWithDelPPWarrantyFile(d.devid, &infra) == -200) {
        keepLog(fn, fmt("GetConnectWithDelPPWarrantyFile() error=%d", -200));
        return -200;
    }
    uint32_t st[3];
    if (AccessInfraInfoFile(0, st) != 0) {
        keepLog(fn, fmt("AccessInfraInfoFile() error=%d", -200));
        return -200;
    }
    if (!errLogSyncOn(infra)) {
        st[0] = 0;
        if (AccessInfraInfoFile(1, st) != 0) {
            keepLog(fn, fmt("AccessInfraInfoFile() error=%d", -200));
            return -200;
        }
    }
    sem.release();
    if ((rc = SendMsgToCheckInfra("Init")) != 0) {
        keepLog(fn, fmt("SendMsgToCheckInfra() error=%d", rc));
        return -200;
    }
    return 0;
}

} // namespace sp::remote::apid
