// The update of a device's entry in a customer definition file: merged
// with the stored keys, written under the device's category, checksummed,
// with the other language's entry removed; a ".bak" copy brings the file
// back after a failure. See ZuService.h.

#include "ZuInternal.h"

#include "remote/gateway/ZugDefLang.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace sp::remote::zu;

namespace {

bool exists(const std::string& sysPath)
{
    struct stat st {};
    return ::stat(real(sysPath).c_str(), &st) == 0;
}

} // namespace

extern "C" {

int ZU_UpdateRegist(const char* devid, const char* path, const zu_def_key* table)
{
    debug_print("start:ZU_UpdateRegist %08X,%08X,%08X\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(devid)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(path)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(table)));
    if (!path || !table)
        return -19;
    const bool backupFile = strstr(path, "zu_bkcus.def") != nullptr;
    std::string suffixed, plain;
    uint32_t langFlag = 0;
    int rc;
    if (!backupFile) {
        if (!devid || strlen(devid) > 100)
            return -19;
        char buf[128] = {};
        if ((rc = ZU_GetCategoryFromLang(devid, buf)) != 0)
            return rc;
        suffixed = buf;
        plain = devid;
        if ((rc = ZU_GetSchDefData(3, &langFlag)) != 0)
            return rc;
    }
    const std::string& writeCat = langFlag == 1 ? suffixed : plain;
    zu_def_key stored[36];
    memcpy(stored, ZU_Regist_Key_Table, sizeof stored);
    char* storedBuf = nullptr;
    const std::string backup = std::string(path) + ".bak";
    bool haveBackup = false;
    auto restore = [&] {
        if (!haveBackup)
            return;
        ::unlink(real(path).c_str());
        const int r = ZU_RenameFile(1, backup.c_str(), path);
        if (r != 0)
            debug_print("error:ZU_RenameFile %d\n", r);
        haveBackup = false;
    };
    auto finish = [&](int result) {
        free(storedBuf);
        if (haveBackup)
            ::unlink(real(backup).c_str());
        return result;
    };
    if (exists(path) && !backupFile) {
        std::string found = suffixed;
        rc = ZU_ReadDefaultFile(suffixed.c_str(), path, 1, stored, 36, &storedBuf);
        if (rc == 5) {
            found = plain;
            rc = ZU_ReadDefaultFile(plain.c_str(), path, 1, stored, 36, &storedBuf);
        }
        if (rc != 0 && rc != 5) {
            debug_print("error:ZU_ReadDefaultFile %d\n", rc);
            return finish(rc);
        }
        ::unlink(real(backup).c_str());
        const int copied = ZU_RenameFile(0, path, backup.c_str());
        if (copied != 0)
            return finish(copied);
        haveBackup = true;
        if (rc == 0 && (rc = ZU_DelCatDataFromDefFile(path, found.c_str())) != 0) {
            debug_print("error:ZU_DelCatDataFromDefFile %d\n", rc);
            restore();
            return finish(rc);
        }
    }
    zu_def_key merged[36];
    memcpy(merged, ZU_Regist_Key_Table, sizeof merged);
    for (int i = 0; i < 36; ++i)
        merged[i].value = table[i].value ? table[i].value : stored[i].value;
    if (haveBackup) {
        uint32_t sum = 0;
        rc = ZU_GetChecksumFromTextFile(path, &sum);
        if (rc == 0)
            rc = ZU_DeleteChecksum(path, 256);
        else if (rc == 5)
            rc = 0;
        if (rc == 0)
            rc = ZU_WriteDefaultFile2(writeCat.c_str(), path, 1, merged, 36);
        if (rc != 0) {
            debug_print("error:ZU_WriteDefaultFile2 %d\n", rc);
            restore();
            return finish(rc);
        }
    } else {
        rc = ZU_WriteDefaultFile(backupFile ? nullptr : writeCat.c_str(), path, 1, merged, 36);
        if (rc != 0) {
            debug_print(backupFile ? "error:ZU_WriteDefaultFile %d\n" : "error:ZU_WriteDefaultFile2 %d\n", rc);
            return finish(rc);
        }
    }
    if (!backupFile) {
        if (langFlag == 0) {
            const int lang = CheckLang("/opt/zumra/zumra_def/deffile");
            if (lang < 0) {
                debug_print("error:ZU_UpdateRegist() CHeckLang(%d)\n", lang);
                return finish(lang);
            }
            const std::string other = plain + (lang == 0 ? "_ENG" : "_JP");
            rc = ZU_DelCatDataFromDefFile(path, other.c_str());
            if (rc != 0 && rc != 5) {
                debug_print("error:ZU_DelCatDataFromDefFile %d\n", rc);
                ::unlink(real(path).c_str());
                restore();
                return finish(rc);
            }
        }
        if ((rc = ZU_WriteChecksum(path, 256, 0)) != 0) {
            ::unlink(real(path).c_str());
            restore();
            return finish(rc);
        }
    }
    return finish(0);
}

} // extern "C"
