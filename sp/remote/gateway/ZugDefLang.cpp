// Checksums of the gateway's checked files (a damaged file is removed, the
// settings file restored from its installed default), the language variant
// of the definition files and the check of a plug-in section.

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

struct CheckedFile {
    const char* name;
    char dir[256];
    int kind;
    int datasize;
};

CheckedFile g_checked[6] = {{"ZUG_Customer.def", "/opt/zumra/gui/file/", 256, 0},
                            {"ZUG_Cnt.def", "/opt/zumra/gui/file/", 256, 0},
                            {"zidurar.dft", "/opt/QZKPrlib/etc", 256, 0},
                            {"ZUG_DevStat.bin", "/opt/zumra/scheduler/file/", 0, 440},
                            {"ZUG_Sch.bin", "/opt/zumra/scheduler/file/", 0, 52},
                            {"zusmidif.dft", "/opt/QZKPrlib/etc", 0, 112}};

bool linkExists(const std::string& sysPath)
{
    struct stat st {};
    return ::lstat(real(sysPath).c_str(), &st) == 0;
}

} // namespace

extern "C" {

int CheckLang(const char* path)
{
    if (!path)
        return -205;
    int lockFd = -1;
    int rc = ZU_LockFile("deffile.lock", &lockFd);
    if (rc != 0)
        return rc;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::string rp = real(p);
    struct stat st {};
    if (::lstat(rp.c_str(), &st) != 0) {
        ZU_UnlockFile(&lockFd);
        return errno == ENOENT ? -205 : -200;
    }
    if (!S_ISLNK(st.st_mode)) {
        ZU_UnlockFile(&lockFd);
        return -205;
    }
    char target[256];
    ssize_t n = ::readlink(rp.c_str(), target, sizeof target - 1);
    ZU_UnlockFile(&lockFd);
    if (n <= 0)
        return -200;
    target[n] = '\0';
    std::string t = target;
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    auto ends = [&](const char* s) {
        const size_t l = strlen(s);
        return t.size() >= l && t.compare(t.size() - l, l, s) == 0;
    };
    if (ends("_JP"))
        return 0;
    if (ends("_ENG"))
        return 1;
    return -205;
}

int Set_ZCMDeffile_Path(void)
{
    char dir[256];
    int rc = ZU_GetDirectory(1, sizeof dir, dir);
    if (rc == 5)
        return 0;
    if (rc != 0)
        return rc;
    for (CheckedFile& f : g_checked)
        snprintf(f.dir, sizeof f.dir, "%s", dir);
    return 0;
}

int all_Init_Deffile(void)
{
    int rc = Set_ZCMDeffile_Path();
    if (rc != 0)
        return rc;
    bool failed = false;
    for (const CheckedFile& f : g_checked) {
        if (strcmp(f.name, "ZUG_Cnt.def") == 0)
            continue;
        std::string path = f.dir;
        if (!path.empty() && path.back() != '/')
            path += '/';
        failed = Init_DefFile((path + f.name).c_str()) != 0 || failed;
    }
    return failed ? -200 : 0;
}

int Check_ChecksumFromDefFile(const char* path, int kind, int datasize)
{
    if (!path)
        return -205;
    const char* slash = strrchr(path, '/');
    if (!slash)
        return -205;
    std::string tmp;
    int rc = directoryOr(2, "/var/tmp/zumra/", tmp);
    if (rc != 0)
        return rc;
    const std::string work = tmp + (slash + 1) + ".wk";
    ::unlink(real(work).c_str());
    uint32_t stored = 0;
    if (kind == 256) {
        rc = ZU_GetChecksumFromTextFile(path, &stored);
        if (rc == 5)
            return 11;
        if (rc != 0)
            return rc;
    } else {
        uint8_t b[4];
        rc = ZU_GetChecksumFromBinFile(path, datasize, b);
        if (rc == 5)
            return 11;
        if (rc != 0)
            return 10;
        stored = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16
            | static_cast<uint32_t>(b[3]) << 24;
    }
    if ((rc = ZU_RenameFile(0, path, work.c_str())) != 0)
        return rc;
    rc = ZU_DeleteChecksum(work.c_str(), kind == 256 ? 256 : 0);
    uint32_t computed = 0;
    if (rc == 0)
        rc = ZU_CreateChecksum(work.c_str(), &computed);
    ::unlink(real(work).c_str());
    if (rc != 0)
        return rc;
    return (computed & 0xFFFFFF) == (stored & 0xFFFFFF) ? 11 : 10;
}

int Init_DefFile(const char* path)
{
    const char* fn = "Init_defFile";
    if (!path)
        return -200;
    bool changed = false;
    if (linkExists(path)) {
        if (::unlink(real(path).c_str()) != 0) {
            glog('E', "SCHLIB", fn, "ZUG_1134", {path, fmt("remove_errno_%d", errno)});
            return -200;
        }
        changed = true;
    }
    if (strstr(path, "zidurar.dft")) {
        std::string p = path;
        const std::string dir = p.substr(0, p.rfind('/') + 1);
        std::string def;
        if (dir == "/opt/QZKPrlib/etc/" || dir == "/opt/QZKPrlib/etc")
            def = fmt("/opt/QZKPrlib/default/%s", "zidurar.dft");
        else
            def = fmt("%sdefault/%s", dir.c_str(), "zidurar.dft");
        if (linkExists(def)) {
            int rc = ZU_RenameFile(0, def.c_str(), path);
            if (rc != 0) {
                glog('E', "SCHLIB", fn, "ZUG_1134", {path, fmt("%d", rc)});
                return rc;
            }
            changed = true;
        }
    }
    if (changed)
        glog('W', "SCHLIB", fn, "ZUG_1133", {path});
    return 0;
}

int Check_ChecksumMain(void)
{
    uint32_t flag = 0;
    int rc = ZU_GetSchDefData(5, &flag);
    if (rc != 0)
        return rc;
    if (flag == 0)
        return 11;
    if ((rc = Set_ZCMDeffile_Path()) != 0)
        return rc;
    bool damaged = false;
    for (const CheckedFile& f : g_checked) {
        std::string path = f.dir;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += f.name;
        rc = Check_ChecksumFromDefFile(path.c_str(), f.kind, f.datasize);
        if (rc == 10) {
            Init_DefFile(path.c_str());
            if (strcmp(f.name, "zusmidif.dft") != 0)
                damaged = true;
        } else if (rc != 11) {
            return rc;
        }
    }
    if (damaged) {
        glog('W', "SCHLIB", "Check_ChecksumMain", "ZUG_0188");
        return 10;
    }
    return 11;
}

int Set_LangFromDefFile(void)
{
    const char* fn = "Set_LangFromDefFile";
    std::string data;
    int rc = directoryOr(1, "/opt/zumra/gui/file/", data);
    if (rc != 0) {
        glog('E', "SCHLIB", fn, "ZUG_1531", {fmt("%d", rc)});
        return rc;
    }
    char lang[1024];
    rc = GetDefFileData((data + "ZUG_Cnt.def").c_str(), "DevEnv", "Lang", sizeof lang, lang);
    if (rc == -201 || rc == -203)
        return 0;
    if (rc != 0) {
        glog('E', "SCHLIB", fn, "ZUG_1531", {fmt("%d", rc)});
        return rc;
    }
    rc = Set_LangData(strcmp(lang, "JP") == 0 ? 0 : 1);
    if (rc == 10) {
        glog('I', "SCHLIB", fn, "ZUG_0012");
        return 0;
    }
    if (rc == 11)
        return 0;
    glog('E', "SCHLIB", fn, "ZUG_1531", {fmt("%d", rc)});
    return rc;
}

int Check_pgin_category(const char* plgfile, const char* category)
{
    PlaginInfo info {};
    int rc = get_PlaginInfo(plgfile, category, &info);
    if (rc != 0) {
        glog('E', "SCHDMN", "ZUG_APIChld", "ZUG_1211", {fmt("RSLT:%d", rc)});
        return -200;
    }
    if (info.ExecFlag != 1 && (!info.LibFile[0] || !info.API[0]))
        return -203;
    return 0;
}

} // extern "C"
