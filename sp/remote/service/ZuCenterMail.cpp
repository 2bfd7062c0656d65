// Centre mail: the mail authentication record, the mail number, the zone of
// an IPv6 server name, the S/MIME command and the send through libzumc; see
// ZuCenterMail.h.

#include "ZuCenterMail.h"

#include "ZuInternal.h"
#include "ZuStatus.h"
#include "platform/Clock.h"
#include "platform/RunProgram.h"
#include "remote/gateway/ZugGateway.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace {

constexpr const char* kSmimeCommand = "/opt/QZKPrlib/bin/zusmscmd";
constexpr const char* kHardPlugin = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
constexpr const char* kSecurityFile = "zusmail.dft";
constexpr const char* kServiceText = "Mirkano Quellaro";

// Clears a record that held a password before its storage goes.
void wipe(void* p, size_t n)
{
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    while (n--)
        *b++ = 0;
}

bool empty(const char* s) { return !s || !*s; }

bool retried(int r) { return r == -4 || r == -6 || r == -7 || r == -9; }

// A server name with its zone converted, refused (-19) when it would not
// fit `field` bytes with its NUL (0: no limit).
int convertName(const char* name, std::string& out, size_t field)
{
    std::vector<char> buf(strlen(name) + ZU_CNVNETIF_EXTRA + 1, '\0');
    const int rc = ZU_CnvNetworkIF(name, buf.data());
    out = buf.data();
    if (rc == 0 && field && out.size() >= field) {
        debug_print("error:ZU_CnvNetworkIF converted name longer than %d - ZU_SendEmail\n",
                    static_cast<int>(field - 1));
        return -19;
    }
    return rc;
}

// A failed zone conversion of a server name: the call's result, with the
// status record and the error text filled as the callers expect.
int conversionFailure(const char* name, int rc, int32_t rawCode, int32_t* status, char* errText)
{
    debug_print("error:ZU_CnvNetworkIF(%s)ret=%d - ZU_SendEmail\n", name, rc);
    if (rc != 1) {
        if (status)
            status[0] = 0;
        return rc;
    }
    if (status) {
        status[0] = 1;
        status[1] = rawCode;
    }
    if (errText)
        strcpy(errText, "-2");
    return -74;
}

int boolKey(const zu_def_key& key, int dflt, const std::string& path, int32_t& out)
{
    if (!key.value) {
        out = dflt;
        return 0;
    }
    if (strcmp(key.value, "0") == 0 || strcmp(key.value, "1") == 0) {
        out = key.value[0] - '0';
        return 0;
    }
    debug_print("error:%s: %s must be 0 or 1\n", path.c_str(), key.key);
    return -19;
}

int pathKey(const zu_def_key& key, const std::string& path, char* out, size_t size)
{
    if (!key.value || !key.value[0])
        return 0;
    if (strlen(key.value) >= size || key.value[0] != '/') {
        debug_print("error:%s: %s must be an absolute path of at most %d characters\n", path.c_str(), key.key,
                    static_cast<int>(size - 1));
        return -19;
    }
    strcpy(out, key.value);
    return 0;
}

// The mail settings file "zusmail.dft" beside the settings file (no
// category); an absent file reads as no keys.
struct MailSettings {
    std::string path;
    std::vector<zu_def_key> keys;
    char* buffer = nullptr;
    ~MailSettings() { free(buffer); }
    int read(const char* directory, std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            keys.push_back({n, nullptr});
        int rc = settingsFilePath(directory, kSecurityFile, path);
        if (rc != 0)
            return rc;
        struct stat st {};
        if (::stat(real(path).c_str(), &st) != 0 && errno == ENOENT)
            return 0;
        rc = ZU_ReadDefaultFile(nullptr, path.c_str(), 0, keys.data(), static_cast<int>(keys.size()), &buffer);
        if (rc != 0)
            debug_print("error:%s cannot be read (%d)\n", path.c_str(), rc);
        return rc;
    }
};

} // namespace

namespace sp::remote::zu {

// The transport's result mapped to the library's code.
int mailResultCode(int r)
{
    struct Row {
        int from, to;
    };
    static const Row rows[] = {{0, 0},     {1, 0},     {2, 0},     {-1, -19},  {-2, -14},  {-3, -27},
                               {-4, -7},   {-5, -91},  {-6, -72},  {-7, -74},  {-10, -74}, {-27, -74},
                               {-8, -92},  {-9, -93},  {-15, -79}, {-16, -79}, {-17, -79}, {-18, -79},
                               {-25, -79}, {-26, -79}, {-20, -76}};
    for (const Row& row : rows)
        if (row.from == r)
            return row.to;
    return -1;
}

} // namespace sp::remote::zu

extern "C" {

int ZU_SetEnvSMTPCert(const char* machine_id, const char* directory, int model)
{
    (void)machine_id;
    memset(&ZU_SMTPCertInfo, 0, sizeof ZU_SMTPCertInfo);
    if (model != 1 && model != 257) {
        ZU_SMTPCertInfo.kind = 1;
        return 0;
    }
    int32_t kind = 1;
    int rc = ZU_GetSMTPCert(nullptr, 2, &ZU_SMTPCertInfo.pop, &kind, directory);
    if (rc != 0)
        return rc;
    ZU_SMTPCertInfo.kind = kind;
    if (kind == 3) {
        rc = ZU_GetSMTPCert(nullptr, 3, &ZU_SMTPCertInfo.auth, nullptr, directory);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int ZU_CheckSMTPCert(void)
{
    const zu_smtp_cert& c = ZU_SMTPCertInfo;
    if (c.kind == 2) {
        if (!c.pop.server[0]) {
            debug_print("error:POP3 server name null\n");
            return -1;
        }
        if (c.pop.port < 0 || c.pop.port >= 65536) {
            debug_print("error:POP3 port invalid(%d).\n", c.pop.port);
            return -1;
        }
        if (!c.pop.user[0]) {
            debug_print("error:POP3 user name null.\n");
            return -1;
        }
        if (!c.pop.passwd[0]) {
            debug_print("error:POP3 passwd null.\n");
            return -1;
        }
        if (c.pop.wait_time < 0) {
            debug_print("error:POP3 waittime invalid(%d).\n", c.pop.wait_time);
            return -1;
        }
    } else if (c.kind == 3) {
        if (c.auth.type < 1 || c.auth.type > 4) {
            debug_print("error:AUTH SMTP authtype invalid(%d).\n", c.auth.type);
            return -1;
        }
        if (!c.auth.user[0]) {
            debug_print("error:AUTH SMTP user name not set.\n");
            return -1;
        }
        if (!c.auth.passwd[0]) {
            debug_print("error:AUTH SMTP passwd not set.\n");
            return -1;
        }
    }
    return 0;
}

int ZU_GetMailNumber(const char* dev_id, int partition)
{
    uint32_t number = 0;
    int rc = ZU_AccessMachineInfo(257, dev_id, &number, partition);
    if (rc < 0) {
        debug_print("error:ZU_AccessMachineInfo\n");
        return rc;
    }
    return static_cast<int>(number);
}

int ZU_MakeSmimeMailCmd(const char* in_file, const char* out_file)
{
    debug_print("info:ZU_MakeSmimeMailCmd start\n");
    if (!in_file || !out_file || strlen(in_file) >= ZU_SMIME_NAME_MAX || strlen(out_file) >= ZU_SMIME_NAME_MAX) {
        debug_print("error:parameter error. inFile(%s), outFile(%s) - ZU_MakeSmimeMailCmd\n",
                    in_file ? in_file : "(null)", out_file ? out_file : "(null)");
        return -19;
    }
    // The paths go to the program as arguments of their own, never through
    // a shell line.
    const int status = sp::platform::runProgram({kSmimeCommand, in_file, out_file});
    if (status < 0) {
        debug_print("error:system(ret:%d) - ZU_MakeSmimeMailCmd\n", status);
        return -1;
    }
    return status;
}

int ZU_CnvNetworkIF(const char* input, char* output)
{
    if (!input || !output)
        return -19;
    strcpy(output, input);
    const char* pct = strchr(input, '%');
    if (!pct)
        return 0;
    char ifname[129] = {};
    strncpy(ifname, pct + 1, sizeof ifname - 1);
    int32_t kind = 80;
    char result[ZU_CNVNETIF_EXTRA + 1] = {};
    void* args[3] = {&kind, ifname, result};
    const int rc = ZUG_ExecPlagin(kHardPlugin, "[CnvNetIF]", args);
    if (rc == 0 && result[0]) {
        const size_t head = static_cast<size_t>(pct - input) + 1;
        memcpy(output + head, result, strnlen(result, ZU_CNVNETIF_EXTRA));
        output[head + strnlen(result, ZU_CNVNETIF_EXTRA)] = '\0';
    }
    return rc;
}

int ZU_GetMailSecurity(ZumSecurity* settings, const char* directory)
{
    if (!settings)
        return -19;
    ZumSecurity safe {};
    safe.verifyPeer = 1;
    safe.allowCleartextAuth = 0;
    *settings = safe;
    MailSettings file;
    int rc = file.read(directory, {"VerifyPeer", "AllowClearAuth", "CAFile", "PlainFallback"});
    if (rc == 0)
        rc = boolKey(file.keys[0], 1, file.path, settings->verifyPeer);
    if (rc == 0)
        rc = boolKey(file.keys[1], 0, file.path, settings->allowCleartextAuth);
    if (rc == 0)
        rc = pathKey(file.keys[2], file.path, settings->caFile, sizeof settings->caFile);
    if (rc == 0)
        rc = boolKey(file.keys[3], 0, file.path, settings->allowPlainFallback);
    if (rc != 0)
        *settings = safe;
    return rc;
}

int ZU_GetSmimeSigner(char cert[ZU_SIGNER_PATH], char key[ZU_SIGNER_PATH], const char* directory)
{
    if (!cert || !key)
        return -19;
    cert[0] = key[0] = '\0';
    MailSettings file;
    int rc = file.read(directory, {"SignerCert", "SignerKey"});
    if (rc == 0)
        rc = pathKey(file.keys[0], file.path, cert, ZU_SIGNER_PATH);
    if (rc == 0)
        rc = pathKey(file.keys[1], file.path, key, ZU_SIGNER_PATH);
    if (rc == 0 && !cert[0] != !key[0]) {
        debug_print("error:%s: SignerCert and SignerKey go together\n", file.path.c_str());
        rc = -19;
    }
    if (rc != 0)
        cert[0] = key[0] = '\0';
    return rc;
}

int ZU_SendEmail(int kind, const zu_env_email2* mail, const char* dev_id, const char* subject_tag, int count,
                 char** files, zu_comm_log* log, const zu_extinfo2* ext, const zu_env_extend* partition)
{
    (void)kind;
    if (!mail || count < 0 || (count > 0 && !files) || !log)
        return -19;
    // The transport always gets an error-text buffer: the caller's, or one
    // of this call when the caller has none.
    char ownErrText[256] = "";
    char* errText = ext && ext->para[0] ? static_cast<char*>(ext->para[0]) : ownErrText;
    int32_t* status = ext ? static_cast<int32_t*>(ext->para[2]) : nullptr;
    char* const firstFile = count > 0 ? files[0] : nullptr;
    std::string smimePath;
    bool deleteFiles = true;   // every failure and every S/MIME send
    bool writeLog = true;
    int result = 0;

    std::vector<MailDataList> data(static_cast<size_t>(count) + 1);
    std::vector<std::string> realFiles(static_cast<size_t>(count));
    AddressList address {TYPE_ADDRESS, 0, mail->mail_to};
    char text[1024];
    char subject[1024];
    PopCertInfo pop {};
    AuthCertInfo auth {};
    CertInfo cert {};
    zu_clock_stamp clock {};
    std::string popServer, smtpServer;

    // Steps 2 to 12; `break` goes to the log record.
    do {
        const int number = ZU_GetMailNumber(dev_id, partition ? partition->partition_no : -1);
        if (number < 0) {
            debug_print("error:ZU_GetMailNumber\n");
            result = number;
            break;
        }
        const bool smime = count >= 1 && ZU_SendMailFormat.EncryptType == 1;
        if (smime) {
            int rc = 0;
            const int fd = newWorkFile("ZUMXXXXXX", 0, smimePath, rc, 0x200105);
            if (fd < 0) {
                debug_print("error:mkstemp(%d) - ZU_SendEmail\n", static_cast<int>(ZU_ErrorCode));
                smimePath.clear();
                result = -28;
                break;
            }
            ::close(fd);
            rc = ZU_MakeSmimeMailCmd(files[0], smimePath.c_str());
            if (rc != 0) {
                debug_print("error:ZU_MakeSmimeMailCmd(%d) - ZU_SendEmail\n", rc);
                result = rc;
                break;
            }
            ::unlink(real(files[0]).c_str());
            files[0] = smimePath.data();
        }
        progressStep("SMIMEFile");

        if (empty(subject_tag))
            snprintf(text, sizeof text, "%s", kServiceText);
        else
            snprintf(text, sizeof text, "%s(%.8s)", kServiceText, subject_tag);
        if (ZU_SendMailFormat.PartialMode == 1)
            snprintf(subject, sizeof subject, "ZU-MSG %04d", number);
        else
            snprintf(subject, sizeof subject, "%.1000s %04d", text, number);
        // The transport opens the files by their real paths.
        for (int i = 0; i < count; ++i)
            realFiles[static_cast<size_t>(i)] = files[i] ? real(files[i]) : std::string();
        if (smime) {
            data[0] = {TYPE_LMEMORY, 0, nullptr};
            data[1] = {TYPE_SMIMEFILE, 0, realFiles[0].data()};
        } else {
            data[0] = {TYPE_LMEMORY, 0, text};
            for (int i = 0; i < count; ++i)
                data[static_cast<size_t>(i) + 1] = {TYPE_TEMPFILE, 0, realFiles[static_cast<size_t>(i)].data()};
        }

        bool statFailed = false;
        for (int i = 0; i < count; ++i) {
            struct stat st {};
            if (!files[i] || ::stat(real(files[i]).c_str(), &st) != 0) {
                ZU_ErrorLocation = 0x200103;
                ZU_ErrorCode = static_cast<uint32_t>(errno);
                debug_print("error.stat(%d) - ZU_SendEmail E%06x\n", errno, ZU_ErrorLocation);
                statFailed = true;
                break;
            }
        }
        if (statFailed) {
            result = -28;
            writeLog = false;
            break;
        }

        MailEnv env {};
        env.Partial_size = mail->mail_partial ? mail->mail_partial : 64;
        env.port = mail->mail_port;
        MailTimeOut timeouts {mail->mail_timeout, mail->mail_timeout, mail->mail_timeout,
                              mail->mail_timeout, mail->mail_timeout, mail->mail_timeout};
        const int fPart = mail->mail_partial != 0 && ZU_SendMailFormat.EncryptType != 1 ? 1 : 0;
        CertInfo* certp = nullptr;
        if (ZU_SMTPCertInfo.kind == 2) {
            const zu_pop_cert& p = ZU_SMTPCertInfo.pop;
            pop.port = p.port;
            pop.WaitTime = p.wait_time;
            memcpy(pop.user, p.user, sizeof pop.user);
            memcpy(pop.passwd, p.passwd, sizeof pop.passwd);
            pop.user[sizeof pop.user - 1] = pop.passwd[sizeof pop.passwd - 1] = '\0';
            const int rc = convertName(p.server, popServer, sizeof pop.server);
            if (rc != 0) {
                result = conversionFailure(p.server, rc, -18, status, errText);
                deleteFiles = writeLog = false;
                break;
            }
            memcpy(pop.server, popServer.c_str(), popServer.size() + 1);
            cert = {CERT_TYPE_POP, 0, &pop};
            certp = &cert;
        } else if (ZU_SMTPCertInfo.kind == 3) {
            const zu_auth_cert& a = ZU_SMTPCertInfo.auth;
            auth.type = a.type == 2 ? 4 : a.type == 3 ? 2 : a.type == 4 ? 1 : 255;
            memcpy(auth.user, a.user, sizeof auth.user);
            memcpy(auth.passwd, a.passwd, sizeof auth.passwd);
            auth.user[sizeof auth.user - 1] = auth.passwd[sizeof auth.passwd - 1] = '\0';
            cert = {CERT_TYPE_AUTH, 0, &auth};
            certp = &cert;
        }

        int32_t ssl[3] = {};
        zu_ipinfo ip {};
        int rc = ZU_GetStatusZuslib(nullptr, ZU_MODE_SSLINFO, ssl, nullptr);
        if (rc != 0) {
            debug_print("error:ZU_GetStatusZuslib(ZU_MODE_SSLINFO)ret=%d - ZU_SendEmail\n", rc);
            result = rc;
            deleteFiles = writeLog = false;
            break;
        }
        rc = ZU_GetStatusZuslib(nullptr, ZU_MODE_IPV6INFO, &ip, nullptr);
        if (rc != 0) {
            debug_print("error:ZU_GetStatusZuslib(ZU_MODE_IPV6INFO)ret=%d - ZU_SendEmail\n", rc);
            result = rc;
            deleteFiles = writeLog = false;
            break;
        }
        Ipv6Info ipv6 {ip.IPv4mapped, ip.IPPriority, ip.IPConnectTarget};
        ZumSecurity security {};
        rc = ZU_GetMailSecurity(&security, nullptr);
        if (rc != 0) {
            result = rc;
            deleteFiles = writeLog = false;
            break;
        }

        const char* server = mail->mail_svr ? mail->mail_svr : "";
        rc = convertName(server, smtpServer, 0);
        if (rc != 0) {
            result = conversionFailure(server, rc, -10, status, errText);
            deleteFiles = writeLog = false;
            break;
        }

        ZU_SetLogInfo(0, log, count > 0 ? files[0] : nullptr, &clock);
        debug_print("call :ZUM_SendEMail (fPart=%d)\n", fPart);
        int r = 0;
        for (int n = 0; n < mail->mail_retry + 1; ++n) {
            ZUM_start_progress(G_prog.id, G_prog.active);
            progressStep("SendMailStart");
            ZUM_SetSecurity(&security);
            r = ZUM_SendEMail(&address, 1, data.data(), count + 1, mail->mail_from, subject, smtpServer.c_str(),
                              fPart, &env, &timeouts, certp, &ipv6, ssl[0], errText);
            ZUM_end_progress(r);
            if (r == 0 || r == 1)
                break;
            debug_print(" error:ZUM_SendEMail %d\n", r);
            if (!retried(r))
                break;
            if (n < mail->mail_retry)
                sp::platform::clock::sleepMs(static_cast<uint64_t>(mail->mail_retry_term) * 1000);
        }
        progressStep("SendMailEnd");
        if (status) {
            status[0] = r == 0 || r == 1 || r == 2 ? 0 : 1;
            status[1] = r;
        }
        result = mailResultCode(r);
        if (r >= 0 && r <= 2)
            debug_print("send email success\n");
        if (r == 1)
            debug_print("Warninng:Code changing is failed\n");
        if (r == 2)
            debug_print("Warninng:Code Auth is failed\n");
        if (result != 0 && errText && errText[0])
            debug_print("error:ZUM_SendEMail %s\n", errText);
    } while (false);

    wipe(&pop, sizeof pop);
    wipe(&auth, sizeof auth);

    if (writeLog) {
        ZU_SetLogInfo(1, log, nullptr, &clock);
        log->result = result == 0 ? 0 : -1;
        ZU_CommLogPrint(log->settings ? log->settings : &ZU_EtcInfo, log);
    }
    // The S/MIME file is this call's own work file: it never outlives it.
    const bool madeSmime = !smimePath.empty();
    if (deleteFiles && (result != 0 || madeSmime)) {
        for (int i = 0; i < count; ++i)
            if (files[i])
                ::unlink(real(files[i]).c_str());
    }
    if (madeSmime)
        ::unlink(real(smimePath).c_str());
    if (count > 0)
        files[0] = firstFile;
    return result;
}

} // extern "C"
