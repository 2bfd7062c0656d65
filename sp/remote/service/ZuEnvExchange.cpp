// Export of the communication settings of [Common] to an exchange file and
// their import into the settings file, with the import's corrections. The
// exchange file carries the encoded passwords: it is made owner-only.

#include "ZuInternal.h"
#include "ZuService.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace sp::remote::zu;

namespace {

const char* const kExported[] = {
    "CharacterCode", "SwSvr",       "SwTimeout",     "SwRetry",       "SwRetryTerm", "SwFtPort",      "SwFtTimeout",
    "SwFtRetry",     "SwFtRetryTerm", "HttpPxy",     "HttpUID",       "HttpPasswd",  "HttpPxyPort",   "HttpTimeout",
    "HttpRetry",     "HttpRetryTerm", "MailSvr",     "MailFrom",      "MailTimeout", "MailRetry",     "MailRetryTerm",
    "MailPartial",   "MailPort",    "OpeModel",      "NetType",       "NetProtocol", "SmtpCert",      "Pop3Svr",
    "Pop3Port",      "Pop3WTime",   "Pop3UID",       "Pop3Passwd",    "AuthType",    "AuthUID",       "AuthPasswd",
    "PartSet",       "PartialType", "EventDivision", "EncryptType",   "SMTPoverSSLMode", "IPPriority"};

bool exported(const char* key)
{
    for (const char* k : kExported)
        if (strcmp(k, key) == 0)
            return true;
    return false;
}

bool validCode(int code) { return code == 0 || code == 1 || code == 16; }

// The settings file (and its backup) of a directory, or of DataDir.
int settingsFiles(const char* directory, const char* what, std::string& file, std::string* backup)
{
    char dir[1024];
    const int rc = ZU_GetDirectory(1, sizeof dir, dir);
    if (rc != 0 && rc != 5) {
        debug_print("error:%s ZU_GetDirectory = %d\n", what, rc);
        return rc;
    }
    std::string d = directory ? directory : (rc == 5 || !dir[0] ? "/opt/QZKPrlib/etc/" : dir);
    if (d.empty() || d.back() != '/')
        d += '/';
    file = d + "zidurar.dft";
    if (backup)
        *backup = d + "zidurar.bak";
    return 0;
}

// A value of the shared key table (null when absent).
char*& value(const char* key) { return ZU_Def_Key_Table[defKeyIndex(key)].value; }

long number(const char* key, bool& present)
{
    const char* v = value(key);
    present = v != nullptr;
    return v ? strtol(v, nullptr, 10) : 0;
}

} // namespace

extern "C" {

int ZU_ExportEnv(const char*, const char* path, int code, int mode, const void* ext, const char* directory)
{
    if (!path || !*path) {
        debug_print("error:ZU_ExportEnv File.\n");
        return -19;
    }
    if (!validCode(code)) {
        debug_print("error:ZU_ExportEnv Code.\n");
        return -19;
    }
    if (mode != 0) {
        debug_print("error:ZU_ExportEnv Mode.\n");
        return -19;
    }
    if (ext) {
        debug_print("error:ZU_ExportEnv Ext.\n");
        return -19;
    }
    std::string settings;
    int rc = settingsFiles(directory, "ZU_ExportEnv", settings, nullptr);
    if (rc != 0)
        return rc;
    int lock = -1;
    if ((rc = ZU_LockFile(settings.c_str(), &lock)) != 0) {
        debug_print("error:Failure to lock dftfile.\n");
        return rc;
    }
    for (auto& k : ZU_Def_Key_Table)
        k.value = nullptr;
    char* buffer = nullptr;
    rc = ZU_ReadDefaultFile("Common", settings.c_str(), 0, ZU_Def_Key_Table, 101, &buffer);
    ZU_UnlockFile(&lock);
    if (rc != 0) {
        debug_print("error:ZU_ReadDefaultFile\n");
        free(buffer);
        return rc;
    }
    for (auto& k : ZU_Def_Key_Table)
        if (!exported(k.key))
            k.value = nullptr;
    char codeText[16];
    snprintf(codeText, sizeof codeText, "%d", code);
    value("CharacterCode") = codeText;
    char zero[] = "0";
    bool present = false;
    if (number("PartSet", present) == 0 && present)
        value("MailPartial") = zero;
    // Owner-only before anything is written into it.
    const int fd = ::open(real(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        free(buffer);
        debug_print("error:ZU_WriteDefaultFile %d\n", -27);
        errno = e;
        return -27;
    }
    ::close(fd);
    rc = ZU_WriteDefaultFile(nullptr, path, 0, ZU_Def_Key_Table, 101);
    free(buffer);
    for (auto& k : ZU_Def_Key_Table)
        k.value = nullptr;
    if (rc != 0) {
        debug_print("error:ZU_WriteDefaultFile %d\n", rc);
        ::unlink(real(path).c_str());
    }
    return rc;
}

int ZU_ImportEnv(const char*, const char* path, int code, int mode, const void* ext, const char* directory)
{
    struct stat st {};
    if (!path || !*path || ::stat(real(path).c_str(), &st) != 0) {
        debug_print("error:ZU_ImportEnv File.\n");
        return -19;
    }
    if (!validCode(code)) {
        debug_print("error:ZU_ImportEnv Code.\n");
        return -19;
    }
    if (mode & ~0xF) {
        debug_print("error:ZU_ImportEnv Mode.\n");
        return -19;
    }
    if (ext) {
        debug_print("error:ZU_ImportEnv Ext.\n");
        return -19;
    }
    std::string settings, backup;
    int rc = settingsFiles(directory, "ZU_ImportEnv", settings, &backup);
    if (rc != 0)
        return rc;
    for (auto& k : ZU_Def_Key_Table)
        k.value = nullptr;
    char* buffer = nullptr;
    struct Release {
        char*& b;
        ~Release()
        {
            free(b);
            for (auto& k : ZU_Def_Key_Table)
                k.value = nullptr;
        }
    } release {buffer};
    if ((rc = ZU_ReadDefaultFile(nullptr, path, 0, ZU_Def_Key_Table, 101, &buffer)) != 0) {
        debug_print("error:ZU_ReadDefaultFile\n");
        return rc;
    }
    if (!(mode & 0x1) && !value("SwSvr")) {
        debug_print("error:SwSver Name is NULL.\n");
        return -19;
    }
    // Corrections (texts that live as long as the table uses them).
    static char t0[] = "0", t1[] = "1", t2[] = "2", t64[] = "64", t512[] = "512";
    (void)t2;
    bool present = false;
    long partial = number("MailPartial", present);
    if (present && !(partial == 0 || (partial >= 10 && partial <= 100))) {
        value("MailPartial") = t64;
        partial = 64;
    }
    if (value("OpeModel") && strcmp(value("OpeModel"), "1") != 0)
        value("OpeModel") = t1;
    long v = number("NetType", present);
    if (present && (v < 0 || v > 2))
        value("NetType") = t0;
    v = number("NetProtocol", present);
    if (present && v != 0 && v != 1)
        value("NetProtocol") = t1;
    v = number("SmtpCert", present);
    if (present && (v < 1 || v > 3))
        value("SmtpCert") = t1;
    v = number("AuthType", present);
    if (present && (v < 1 || v > 4))
        value("AuthType") = t1;
    v = number("PartSet", present);
    if (!present || (v != 0 && v != 1))
        value("PartSet") = partial != 0 ? t1 : t0;
    v = number("PartialType", present);
    if (!present || v < 0 || v > 1)
        value("PartialType") = t1;
    v = number("EventDivision", present);
    if (!present || v <= 63 || v > 512)
        value("EventDivision") = t512;
    v = number("EncryptType", present);
    if (!present || v < 0 || v > 1)
        value("EncryptType") = t1;
    v = number("SMTPoverSSLMode", present);
    if (!present || v < 0 || v > 2)
        value("SMTPoverSSLMode") = t0;
    if (mode & 0x2)
        value("NetProtocol") = t1;
    if (mode & 0x4) {
        value("PartSet") = t1;
        value("PartialType") = t1;
        value("EncryptType") = t1;
    } else if (mode & 0x8) {
        value("PartSet") = t1;
        value("PartialType") = t0;
        value("EncryptType") = t0;
    }
    if (strcmp(value("PartialType"), "0") == 0 && strcmp(value("EncryptType"), "1") == 0)
        value("PartialType") = t1;
    for (const char* k : {"ErrLogFile", "ErrLogSize", "ErrLogMode", "InfraChkInt"})
        value(k) = nullptr;

    int lock = -1;
    if ((rc = ZU_LockFile(settings.c_str(), &lock)) != 0) {
        debug_print("error:Failure to lock dftfile.\n");
        return rc;
    }
    struct Unlock {
        int& fd;
        ~Unlock() { ZU_UnlockFile(&fd); }
    } unlock {lock};
    ::unlink(real(backup).c_str());
    ZU_RenameFile(0, settings.c_str(), backup.c_str());
    uint32_t sum = 0;
    rc = ZU_GetChecksumFromTextFile(settings.c_str(), &sum);
    if (rc != 0 && rc != 5)
        return rc;
    if (rc == 0 && (rc = ZU_DeleteChecksum(settings.c_str(), 256)) != 0)
        return rc;
    if ((rc = ZU_WriteDefaultFile2("Common", settings.c_str(), 0, ZU_Def_Key_Table, 101)) != 0) {
        debug_print("error:ZU_WriteDefaultFile %d\n", rc);
        return rc;
    }
    return ZU_WriteChecksum(settings.c_str(), 256, 0);
}

} // extern "C"
