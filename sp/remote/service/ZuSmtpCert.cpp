// Mail authentication settings of [Common]: POP before SMTP or SMTP AUTH,
// with the passwords stored encoded.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

namespace {

constexpr int kFirstCertKey = 60;   // SmtpCert, pair 60 of the key table

int settingsPath(const char* directory, const char* name, std::string& path)
{
    int rc = settingsFilePath(directory, name, path);
    if (rc != 0)
        debug_print("error:ZU_GetDirectory %d\n", rc);
    return rc;
}

// Copies a stored text into a record field; a text longer than the field
// is refused rather than cut or written past it.
bool copyField(char* field, size_t width, const char* text)
{
    if (!text)
        return true;
    const size_t n = strlen(text);
    if (n >= width)
        return false;
    memcpy(field, text, n + 1);
    return true;
}

} // namespace

extern "C" {

zu_smtp_cert ZU_SMTPCertInfo = {1, {}, {}};

int ZU_GetSMTPCert(const char* devid, int part, void* record, int32_t* kind, const char* directory)
{
    (void)devid;
    debug_print("start:ZU_GetSMTPCert(%d)\n", part);
    std::string path;
    int rc = settingsPath(directory, "zidurar.dft", path);
    if (rc != 0)
        return rc;
    zu_def_key* keys = ZU_Def_Key_Table + kFirstCertKey - 1;
    char* buffer = nullptr;
    rc = ZU_ReadDefaultFile("Common", path.c_str(), 0, keys, 9, &buffer);
    if (rc != 0) {
        debug_print("error:ZU_GetSMTPCert ZU_ReadDefaultFile(%d)\n", rc);
        return rc;
    }
    auto num = [&](int i, long dflt) { return keys[i].value ? strtol(keys[i].value, nullptr, 10) : dflt; };
    if (kind)
        *kind = static_cast<int32_t>(num(0, 1));
    char* passwd = nullptr;
    if (part == 2 || part == 3) {
        const int pwIndex = part == 2 ? 5 : 8;
        rc = ZU_EncodeDecodeString(1, keys[pwIndex].value, &passwd);
        if (rc != 0) {
            debug_print("error: ZU_GetSMTPCert pass Decode(%d).\n", rc);
            free(buffer);
            return rc == -14 ? -14 : -1;
        }
    }
    if (part == 2 && record) {
        zu_pop_cert* pop = static_cast<zu_pop_cert*>(record);
        memset(pop, 0, sizeof *pop);
        pop->port = static_cast<int32_t>(num(2, 0));
        pop->wait_time = static_cast<int32_t>(num(3, 1000));
        if (!copyField(pop->user, sizeof pop->user, keys[4].value)
            || !copyField(pop->passwd, sizeof pop->passwd, passwd)
            || !copyField(pop->server, sizeof pop->server, keys[1].value))
            rc = -19;
    } else if (part == 3 && record) {
        zu_auth_cert* auth = static_cast<zu_auth_cert*>(record);
        memset(auth, 0, sizeof *auth);
        auth->type = static_cast<int32_t>(num(6, 1));
        if (!copyField(auth->user, sizeof auth->user, keys[7].value)
            || !copyField(auth->passwd, sizeof auth->passwd, passwd))
            rc = -19;
    } else if (part != 2 && part != 3) {
        debug_print("error:ZU_GetSMTPCert Invalid Type(%d).\n", part);
        rc = -19;
    }
    if (rc == -19 && (part == 2 || part == 3)) {
        debug_print("error:ZU_GetSMTPCert text longer than its field.\n");
        memset(record, 0, part == 2 ? sizeof(zu_pop_cert) : sizeof(zu_auth_cert));
    }
    free(passwd);
    free(buffer);
    return rc;
}

int ZU_SetSMTPCert(const char* devid, int kind, const void* record, const char* directory)
{
    (void)devid;
    debug_print("start:ZU_SetSMTPCert(%d)\n", kind);
    if (kind < 1 || kind > 3) {
        debug_print("error:ZU_SetSMTPCert invalid Type(%d).\n", kind);
        return -19;
    }
    std::string path, bak;
    int rc = settingsPath(directory, "zidurar.dft", path);
    if (rc == 0)
        rc = settingsPath(directory, "zidurar.bak", bak);
    if (rc != 0)
        return rc;
    ::unlink(real(bak).c_str());
    ZU_RenameFile(0, path.c_str(), bak.c_str());

    std::vector<std::string> values;
    std::vector<const char*> names;
    char* encoded = nullptr;
    values.push_back(std::to_string(kind));
    names.push_back("SmtpCert");
    if (kind == 2) {
        const zu_pop_cert* pop = static_cast<const zu_pop_cert*>(record);
        if (!pop) {
            debug_print("error:ZU_SetSMTPCert Info is null(%d).\n", 2);
            return -19;
        }
        rc = ZU_EncodeDecodeString(0, std::string(pop->passwd, strnlen(pop->passwd, sizeof pop->passwd)).c_str(), &encoded);
        if (rc != 0) {
            debug_print("error:ZU_SetSMTPCert pass encode failed(%d).\n", rc);
            return rc == -14 ? -14 : -1;
        }
        values.push_back(std::string(pop->server, strnlen(pop->server, sizeof pop->server)));
        values.push_back(std::to_string(pop->port));
        values.push_back(std::to_string(pop->wait_time));
        values.push_back(std::string(pop->user, strnlen(pop->user, sizeof pop->user)));
        values.push_back(encoded ? encoded : "");
        for (const char* k : {"Pop3Svr", "Pop3Port", "Pop3WTime", "Pop3UID", "Pop3Passwd"})
            names.push_back(k);
    } else if (kind == 3) {
        const zu_auth_cert* auth = static_cast<const zu_auth_cert*>(record);
        if (!auth) {
            debug_print("error:ZU_SetSMTPCert Info is null(%d).\n", 3);
            return -19;
        }
        if (auth->type < 1 || auth->type > 4)
            return -19;
        rc = ZU_EncodeDecodeString(0, std::string(auth->passwd, strnlen(auth->passwd, sizeof auth->passwd)).c_str(),
                                   &encoded);
        if (rc != 0) {
            debug_print("error:ZU_SetSMTPCert pass encode failed(%d).\n", rc);
            return rc == -14 ? -14 : -1;
        }
        values.push_back(std::to_string(auth->type));
        values.push_back(std::string(auth->user, strnlen(auth->user, sizeof auth->user)));
        values.push_back(encoded ? encoded : "");
        for (const char* k : {"AuthType", "AuthUID", "AuthPasswd"})
            names.push_back(k);
    }
    free(encoded);
    std::vector<zu_def_key> pairs;
    for (size_t i = 0; i < names.size(); ++i)
        pairs.push_back({names[i], const_cast<char*>(values[i].c_str())});

    uint32_t sum = 0;
    rc = ZU_GetChecksumFromTextFile(path.c_str(), &sum);
    if (rc != 0 && rc != 5)
        return rc;
    if (rc == 0 && (rc = ZU_DeleteChecksum(path.c_str(), 256)) != 0)
        return rc;
    rc = ZU_WriteDefaultFile2("Common", path.c_str(), 0, pairs.data(), static_cast<int>(pairs.size()));
    if (rc == 0)
        rc = ZU_WriteChecksum(path.c_str(), 256, 0);
    return rc;
}

} // extern "C"
