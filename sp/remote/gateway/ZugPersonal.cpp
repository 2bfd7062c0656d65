// Deletion of the customer's personal data: the contact keys of the
// device's sections of the customer file are blanked ("ASCII" files keep
// the name reading), the backup copies holding them are removed.

#include "remote/gateway/ZugSupport.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug;

namespace {

struct PersonalFile {
    const char* name;
    int dirKind;       // 1 DataDir, 2 TempDir
    bool remove;
    int bit;
};
const PersonalFile kFiles[3] = {{"ZUG_Customer.def", 1, false, 1},
                                {"ZUG_Customer.def.bak", 1, true, 2},
                                {"zu_bkcus.def", 2, true, 4}};
const char* const kKeys[6] = {"Adm", "AdK", "Aml", "Tel", "Fax", "OMl"};

struct Table {
    zu_def_key keys[7];
    Table()
    {
        for (int i = 0; i < 6; ++i)
            keys[i] = {kKeys[i], nullptr};
        keys[6] = {"Cod", nullptr};
    }
};

int personalDir(int kind, std::string& out)
{
    return sp::remote::zu::directoryOr(kind, kind == 1 ? "/opt/zumra/gui/file/" : "/var/tmp/zumra/", out);
}

// The sections of a device: "<id>_JP", "<id>_ENG", "<id>" (each at most 44
// characters).
std::string customerSection(const char* devid, int i)
{
    static const char* const suffix[3] = {"_JP", "_ENG", ""};
    return std::string(devid ? devid : "").substr(0, 44 - strlen(suffix[i])) + suffix[i];
}

int readPersonalKeys(const char* category, const char* path, Table& t, char** buffer)
{
    free(*buffer);
    *buffer = nullptr;
    for (auto& k : t.keys)
        k.value = nullptr;
    return ZU_ReadDefaultFile(category, path, 0, t.keys, 7, buffer);
}

} // namespace

extern "C" {

int Get_PersonalTbl_Index(const char* path)
{
    if (!path)
        return -205;
    const char* s = strrchr(path, '/');
    const char* name = s ? s + 1 : path;
    for (int i = 0; i < 3; ++i)
        if (strcmp(kFiles[i].name, name) == 0)
            return i;
    return -205;
}

int Check_ResultValue(int result, const void* table)
{
    if (result == 5)
        return -203;
    if (result != 0)
        return result;
    const auto* keys = static_cast<const zu_def_key*>(table);
    for (int i = 0; i < 6; ++i)
        if (keys[i].value)
            return 0;
    return -203;
}

int Check_PersonalData(const char* devid, const char* path)
{
    const int row = Get_PersonalTbl_Index(path);
    if (row < 0)
        return -205;
    if (!pathExists(path))
        return -203;
    Table t;
    char* buffer = nullptr;
    int rc = -203;
    if (row == 2) {
        rc = Check_ResultValue(readPersonalKeys(nullptr, path, t, &buffer), t.keys);
    } else {
        for (int i = 0; i < 3 && rc == -203; ++i)
            rc = Check_ResultValue(readPersonalKeys(customerSection(devid, i).c_str(), path, t, &buffer), t.keys);
    }
    // A key that is present but empty holds nothing.
    if (rc == 0) {
        bool any = false;
        for (int i = 0; i < 6; ++i)
            any = any || (t.keys[i].value && *t.keys[i].value);
        rc = any ? 0 : -203;
    }
    free(buffer);
    return rc;
}

int Delete_PersonalData(const char* devid, const char* path)
{
    int rc = Check_PersonalData(devid, path);
    if (rc != 0)
        return rc;
    const int row = Get_PersonalTbl_Index(path);
    if (kFiles[row].remove)
        return ::unlink(sp::remote::zu::real(path).c_str()) == 0 ? 0 : errno;
    bool written = false;
    char* buffer = nullptr;
    char empty[] = "";
    for (int i = 0; i < 3; ++i) {
        Table t;
        const std::string cat = customerSection(devid, i);
        rc = readPersonalKeys(cat.c_str(), path, t, &buffer);
        if (rc == 5)
            continue;
        if (rc != 0)
            break;
        bool any = false;
        for (int k = 0; k < 6; ++k)
            any = any || (t.keys[k].value && *t.keys[k].value);
        if (!any)
            continue;
        const bool ascii = t.keys[6].value && strcmp(t.keys[6].value, "ASCII") == 0;
        zu_def_key out[6];
        int n = 0;
        for (int k = 0; k < 6; ++k)
            if (!(ascii && strcmp(kKeys[k], "AdK") == 0))
                out[n++] = {kKeys[k], empty};
        if ((rc = ZU_WriteDefaultFile2(cat.c_str(), path, 0, out, n)) != 0)
            break;
        written = true;
    }
    free(buffer);
    if (rc != 0 && rc != 5)
        return rc;
    if (written) {
        if ((rc = ZU_WriteChecksum(path, 256, 0)) != 0)
            return rc;
        call_ZumraOrder(nullptr, path, 0x2001E);
    }
    return 0;
}

int Check_PersonalInfo(const char* devid, int* mask)
{
    if (!mask)
        return -205;
    *mask = 0;
    for (const PersonalFile& f : kFiles) {
        std::string dir;
        int rc = personalDir(f.dirKind, dir);
        if (rc != 0)
            return rc;
        rc = Check_PersonalData(devid, (dir + f.name).c_str());
        if (rc == -203)
            continue;
        if (rc != 0)
            return rc;
        *mask |= f.bit;
    }
    return *mask ? 0 : -203;
}

int Delete_PersonalInfo(const char* devid, int force)
{
    const char* fn = "Delete_PersonalInfo";
    std::string data, temp;
    int rc = personalDir(1, data);
    if (rc == 0)
        rc = personalDir(2, temp);
    if (rc != 0)
        return rc;
    if (!force) {
        char flag[4] = {};
        rc = GetDefFileData((data + "ZUG_Cnt.def").c_str(), "DevEnv", "PDelFlag", sizeof flag, flag);
        if (rc == -201 || rc == -203) {
            flag[0] = '\0';
        } else if (rc != 0) {
            glog('W', "SCHLIB", fn, "ZUG_0150", {fmt("%d", rc)});
            return rc;
        }
        if (strtol(flag, nullptr, 10) == 0)
            return 0;
    }
    bool changed = false;
    for (const PersonalFile& f : kFiles) {
        const std::string path = (f.dirKind == 1 ? data : temp) + f.name;
        rc = Delete_PersonalData(devid, path.c_str());
        if (rc == 0) {
            changed = true;
        } else if (rc != -203) {
            glog('W', "SCHLIB", fn, "ZUG_0196", {fmt("%s, ret=%d", path.c_str(), rc)});
            return rc;
        }
    }
    if (changed)
        glog('I', "SCHLIB", fn, "ZUG_0209");
    return 0;
}

} // extern "C"
