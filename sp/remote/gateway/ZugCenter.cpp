// The support centre list "zuschto2.1st" and the language switch of the
// gateway's definition files (link target and the Lang key of ZUG_Cnt.def).

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

const char* const kLangDir[2] = {"deffile_JP", "deffile_ENG"};
const char* const kLangText[2] = {"JP", "ENG"};
constexpr size_t kLineMax = 1023;

std::string trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string field(const std::string& line, int n)
{
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        const size_t comma = line.find(',', start);
        if (comma == std::string::npos)
            return {};
        start = comma + 1;
    }
    const size_t end = line.find(',', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void copyCut(char* out, size_t size, const std::string& text)
{
    snprintf(out, size, "%s", text.c_str());
}

void clearRecord(ZugCenterInfo& r)
{
    for (int i = 0; i < ZUG_CENTER_ADDR_MAX; ++i) {
        free(r.addr[i]);
        r.addr[i] = nullptr;
    }
    r.addrCount = 0;
}

int cntFile(std::string& out)
{
    std::string dir;
    if (directoryOr(1, "/opt/zumra/gui/file/", dir) != 0)
        dir = "/opt/zumra/gui/file/";
    out = dir + "ZUG_Cnt.def";
    return 0;
}

} // namespace

extern "C" {

int GetCenterListFileData(const char* path, ZugCenterInfo* table, int max, int* count)
{
    if (!path || !table || !count || max < 1)
        return -200;
    *count = 0;
    table[0].addrCount = 0;
    std::ifstream in(real(path));
    if (!in)
        return -200;
    enum { kNone, kCenter, kAddress } kind = kNone;
    int headers = 0;
    auto fail = [&](int rc) {
        for (int i = 0; i <= *count && i < max; ++i)
            clearRecord(table[i]);
        return rc;
    };
    auto start = [&](ZugCenterInfo& r) {
        r.code[0] = '\0';
        r.name[0] = '\0';
        for (char*& a : r.addr)
            a = nullptr;
        r.addrCount = 0;
    };
    start(table[0]);
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > kLineMax)
            raw.resize(kLineMax);
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const bool center = line.find("[CENTER]") != std::string::npos;
        if (center || line.find("[ADDRESS]") != std::string::npos) {
            if (headers == 2) {
                ++*count;
                headers = 0;
                if (*count >= max)
                    return fail(-204);
                start(table[*count]);
            }
            ++headers;
            kind = center ? kCenter : kAddress;
            continue;
        }
        ZugCenterInfo& r = table[*count];
        if (kind == kCenter) {
            copyCut(r.code, sizeof r.code, field(line, 0));
            std::string name = field(line, 1);
            const size_t b = name.find_first_not_of('"'), e = name.find_last_not_of('"');
            name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
            copyCut(r.name, sizeof r.name, name);
        } else if (kind == kAddress) {
            // The record holds ZUG_CENTER_ADDR_MAX addresses; further lines
            // are skipped rather than written past it.
            if (r.addrCount >= ZUG_CENTER_ADDR_MAX)
                continue;
            char* a = strdup(field(line, 0).c_str());
            if (!a)
                return fail(-200);
            r.addr[r.addrCount++] = a;
        }
    }
    if (in.bad())
        return fail(-200);
    if (headers == 2)
        ++*count;
    else
        clearRecord(table[*count]);
    return 0;
}

int GetCenterListFile(ZugCenterInfo* table, int max, int* count)
{
    char dir[1024] = {0};
    std::string path;
    const int rc = ZU_GetDirectory(1, sizeof dir, dir);
    if (rc == 5)
        path = "/opt/QZKPrlib/etc/zuschto2.1st";
    else if (rc == 0)
        path = std::string(dir) + (dir[0] && dir[strlen(dir) - 1] == '/' ? "" : "/") + "zuschto2.1st";
    else
        return -200;
    return GetCenterListFileData(path.c_str(), table, max, count);
}

void CenterInfoFree(ZugCenterInfo* table, int count)
{
    for (int i = 0; table && i < count; ++i)
        clearRecord(table[i]);
}

int GetCenterFromAddr(const ZugCenterInfo* table, int count, const char* addr, char* out)
{
    if (out)
        out[0] = '\0';
    if (!table || !addr || !out)
        return -203;
    for (int i = 0; i < count; ++i)
        for (int a = 0; a < table[i].addrCount && a < ZUG_CENTER_ADDR_MAX; ++a)
            if (table[i].addr[a] && strcmp(table[i].addr[a], addr) == 0) {
                strcpy(out, table[i].name);
                return 0;
            }
    return -203;
}

int Change_LangLink(int lang)
{
    if (lang != 0 && lang != 1)
        return -200;
    const std::string link = real(ZUG_DEFLINK);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::unlink(link.c_str()) != 0 && errno != ENOENT)
            continue;
        if (::symlink(kLangDir[lang], link.c_str()) == 0)
            return 0;
    }
    return -200;
}

int Write_LangData(int lang)
{
    if (lang != 0 && lang != 1)
        return -205;
    std::string file;
    cntFile(file);
    char value[1024] = {0};
    int rc = GetDefFileData(file.c_str(), "DevEnv", "Lang", sizeof value, value);
    bool backup = false;
    if (rc == 0 && strcmp(value, kLangText[lang]) == 0)
        return 0;
    if (rc == 0 || rc == -203)
        backup = true;
    else if (rc != -201)
        return rc;
    const std::string bak = fmt("%s.bak", file.c_str());
    if (backup) {
        ::unlink(real(bak).c_str());
        if (ZU_RenameFile(0, file.c_str(), bak.c_str()) != 0)
            return -200;
    }
    rc = SetDefFileData_Multi(file.c_str(), "DevEnv", "Lang", kLangText[lang]);
    if (rc != 0) {
        if (backup) {
            ::unlink(real(file).c_str());
            ::rename(real(bak).c_str(), real(file).c_str());
        }
        return rc;
    }
    if (backup)
        ::unlink(real(bak).c_str());
    return 0;
}

int Set_LangData(int lang)
{
    if (lang != 0 && lang != 1)
        return -205;
    const int current = CheckLang(ZUG_DEFLINK);
    if (current < 0)
        return -200;
    int lockFd = -1;
    int rc = ZU_LockFile("deffile.lock", &lockFd);
    if (rc != 0)
        return rc;
    const bool switched = current != lang;
    if (switched && (rc = Change_LangLink(lang)) != 0) {
        ZU_UnlockFile(&lockFd);
        return rc;
    }
    if ((rc = Write_LangData(lang)) != 0) {
        if (switched)
            Change_LangLink(current);
        ZU_UnlockFile(&lockFd);
        return rc;
    }
    ZU_UnlockFile(&lockFd);
    if (!switched)
        return 11;
    // The machine identifier of the data directory (the gateway's own copy,
    // not a file of whatever the working directory is). Without one the
    // agents are still told; the log says which file let it down.
    char machine[41] = {0};
    std::string data;
    const char* devid = nullptr;
    int idrc = directoryOr(1, "/opt/QZKPrlib/etc/", data);
    const std::string idFile = idrc == 0 ? data + "ZUG_MachineID.def" : "the data directory";
    if (idrc == 0)
        idrc = GetDefFileData(idFile.c_str(), "DevEnv", "MachineID", sizeof machine, machine);
    if (idrc == 0 && strlen(machine) == 40)
        devid = machine;
    else if (idrc == 0)
        glog('E', "SCHLIB", "Set_LangData",
             fmt("MachineID of %s is not a machine identifier of 40 characters", idFile.c_str()).c_str());
    else
        glog('E', "SCHLIB", "Set_LangData", fmt("MachineID not read from %s (result %d)", idFile.c_str(), idrc).c_str());
    int32_t order = 40;
    void* record[2] = {&order, nullptr};
    call_APICommunicate(devid, 0x2001A, record);
    call_APICommunicate(devid, 0x2001B, record);
    return 10;
}

int Check_FileLang(int lang, const char* devid)
{
    std::string dir;
    const int drc = directoryOr(1, "/opt/zumra/gui/file/", dir);
    if (drc != 0)
        return -200;
    const std::string cust = dir + "ZUG_Customer.def";
    struct stat st {};
    if (::stat(real(cust).c_str(), &st) != 0 || st.st_size == 0)
        return 11;
    if (!devid)
        return -200;
    char category[128] = {0};
    int rc = ZU_GetCategoryFromLang(devid, category);
    if (rc != 0)
        return rc;
    char cod[64] = {0};
    rc = GetDefFileData(cust.c_str(), category, "Cod", sizeof cod, cod);
    if (rc == -203)
        rc = GetDefFileData(cust.c_str(), devid, "Cod", sizeof cod, cod);
    if (rc == -203)
        return 11;
    if (rc != 0)
        return -200;
    const bool english = strcmp(cod, "ASCII") == 0;
    return (english ? lang == 1 : lang == 0) ? 11 : 10;
}

} // extern "C"
