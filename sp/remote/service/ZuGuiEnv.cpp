// The settings record of the user interface: read from zidurar.dft, held
// between calls, changed and written back as one consistent copy.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "remote/service/ZuInternal.h"
#include "remote/service/ZuProgress.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

namespace {

// Pairs ALvl to MainPartiton: what the user interface reads and writes of
// [Common]; the four operation schedule pairs lie inside them.
constexpr int kGuiPairs = 59;
constexpr int kScheduleKey = 44; // OpeScheHours, counted from 0

// The settings held since the last successful read: the library's own pair
// table (values point into the two read buffers) and those buffers.
struct Held {
    zu_def_key pairs[101];
    char* common = nullptr;
    char* schedule = nullptr;
    bool valid = false;
};
Held g_held;

void releaseHeld()
{
    free(g_held.common);
    free(g_held.schedule);
    g_held.common = g_held.schedule = nullptr;
    g_held.valid = false;
}

// Held lock of the settings file.
class SettingsLock {
public:
    explicit SettingsLock(const std::string& path) { rc_ = ZU_LockFile(path.c_str(), &fd_); }
    ~SettingsLock() { release(); }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    int result() const { return rc_; }
    void release()
    {
        if (rc_ == 0)
            ZU_UnlockFile(&fd_);
        rc_ = -1;
    }

private:
    int fd_ = -1;
    int rc_ = -1;
};

// "start:<name>-" and the nine arguments' addresses.
void logStart(const char* name, std::initializer_list<const void*> args)
{
    std::string line = std::string("start:") + name + "-";
    char word[16];
    for (const void* a : args) {
        snprintf(word, sizeof word, "%s%08X", line.back() == '-' ? "" : ",",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(a)));
        line += word;
    }
    debug_print("%s\n", line.c_str());
}

uint16_t u16(const zu_def_key* p, const char* key, long dflt)
{
    const char* v = p[defKeyIndex(key)].value;
    return static_cast<uint16_t>(v ? strtol(v, nullptr, 10) : dflt);
}

} // namespace

extern "C" {

int ZU_GuiGetEnv4(const char* devid, int32_t* kind, char** machineId, zu_env_ghttp* http, zu_env_gmail2* mail,
                  void* ssvr, zu_schedule* schedule, zu_env_firm* firm, const char* directory)
{
    logStart("ZU_GuiGetEnv4", {devid, kind, machineId, http, mail, ssvr, schedule, firm, directory});
    ZU_ErrorLocation = 0;
    std::string path;
    if (int rc = settingsFilePath(directory, "zidurar.dft", path); rc != 0) {
        ZU_ErrorLocation = 0x2C0302;
        debug_print("error:ZU_GetDirectory = %d E%06x\n", rc, ZU_ErrorLocation);
        return -14;
    }
    // Read into a table of its own: the settings held before stay intact
    // until this read has fully succeeded.
    zu_def_key pairs[101];
    memcpy(pairs, ZU_Def_Key_Table, sizeof pairs);
    for (zu_def_key& p : pairs)
        p.value = nullptr;
    char* common = nullptr;
    char* sched = nullptr;
    {
        SettingsLock lock(path);
        if (lock.result() != 0) {
            debug_print("error:Failure to lock dftfile.\n");
            return lock.result();
        }
        int rc = ZU_ReadDefaultFile("Common", path.c_str(), 0, pairs, kGuiPairs, &common);
        if (rc != 0)
            return rc;
        // The schedule comes from the device's own category; without one
        // the defaults apply, whatever [Common] holds.
        rc = devid ? ZU_ReadDefaultFile(devid, path.c_str(), 0, pairs + kScheduleKey, 4, &sched) : 5;
        if (rc == 5) {
            for (int i = 0; i < 4; ++i)
                pairs[kScheduleKey + i].value = nullptr;
        } else if (rc != 0) {
            debug_print("error:ZU_ReadDefaultFile\n");
            free(common);
            return rc;
        }
    }
    if (char* enc = pairs[defKeyIndex("HttpPasswd")].value) {
        char* clear = nullptr;
        const int rc = ZU_EncodeDecodeString(1, enc, &clear);
        if (rc != 0) {
            debug_print("error:ZU_EncodeDecodeString-1 %d\n", rc);
            free(common);
            free(sched);
            releaseHeld();
            return rc;
        }
        // The clear text is never longer than its encoding.
        const size_t n = strnlen(clear, strlen(enc));
        memcpy(enc, clear, n);
        enc[n] = '\0';
        memset(clear, 0, strlen(clear));
        free(clear);
    }
    auto value = [&pairs](const char* key) { return pairs[defKeyIndex(key)].value; };
    if (kind)
        *kind = connectionKind(value("OpeModel"), value("NetType"), value("NetProtocol"));
    if (machineId)
        *machineId = value("MachineID");
    if (http) {
        http->http_svr = value("HttpSvr");
        http->http_port = u16(pairs, "HttpPort", 80);
        http->http_pxy = value("HttpPxy");
        http->http_pxy_port = u16(pairs, "HttpPxyPort", 8080);
        http->http_uid = value("HttpUID");
        http->http_passwd = value("HttpPasswd");
        http->http_dir = value("HttpDir");
        http->http_work_dir = value("HttpWorkDir");
        http->http_retry = u16(pairs, "HttpRetry", 5);
        http->http_retry_term = u16(pairs, "HttpRetryTerm", 5);
        http->http_timeout = u16(pairs, "HttpTimeout", http->http_retry_term * http->http_retry + 10);
    }
    if (mail) {
        mail->mail_svr = value("MailSvr");
        mail->mail_to = value("MailTo");
        mail->mail_from = value("MailFrom");
        mail->mail_timeout = u16(pairs, "MailTimeout", 60);
        mail->mail_retry = u16(pairs, "MailRetry", 5);
        mail->mail_retry_term = u16(pairs, "MailRetryTerm", 30);
        mail->mail_partial = u16(pairs, "MailPartial", 64);
        const char* port = value("MailPort");
        mail->mail_port = port ? static_cast<int32_t>(strtol(port, nullptr, 10)) : 0;
    }
    if (schedule) {
        schedule->hours = static_cast<int16_t>(u16(pairs, "OpeScheHours", 12));
        schedule->minutes = static_cast<int16_t>(u16(pairs, "OpeScheMinutes", 0));
        schedule->interval = static_cast<int16_t>(u16(pairs, "OpeScheInterval", 0));
        schedule->day = static_cast<int16_t>(u16(pairs, "OpeScheDay", 1));
    }
    if (firm) {
        const char* d = value("FirmDownload");
        const char* a = value("FirmApply");
        firm->firm_download = d ? static_cast<int32_t>(strtol(d, nullptr, 10)) : 1;
        firm->firm_apply = a ? static_cast<int32_t>(strtol(a, nullptr, 10)) : 0;
    }
    releaseHeld();
    memcpy(g_held.pairs, pairs, sizeof pairs);
    g_held.common = common;
    g_held.schedule = sched;
    g_held.valid = true;
    return 0;
}

int ZU_GuiSetEnv4(const char* devid, const int32_t* kind, char* const* machineId, const zu_env_ghttp* http,
                  const zu_env_gmail2* mail, const void* ssvr, const zu_schedule* schedule, const zu_env_firm* firm,
                  const char* directory)
{
    logStart("ZU_GuiSetEnv4", {devid, kind, machineId, http, mail, ssvr, schedule, firm, directory});
    ZU_ErrorLocation = 0;
    if (!g_held.valid) {
        const int rc = ZU_GuiGetEnv4("Common", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     directory);
        if (rc != 0) {
            debug_print("error:ZU_GuiGetEnv - ZU_GuiSetEnv\n");
            return rc;
        }
    }
    // Whatever happens below, the held settings are used up.
    struct Release {
        ~Release() { releaseHeld(); }
    } release;
    std::string path, backup;
    if (int rc = settingsFilePath(directory, "zidurar.dft", path); rc != 0) {
        ZU_ErrorLocation = 0x2D0402;
        debug_print("error:ZU_GetDirectory = %d\n E%06x", rc, ZU_ErrorLocation);
        return rc;
    }
    backup = path.substr(0, path.size() - strlen("zidurar.dft")) + "zidurar.bak";
    SettingsLock lock(path);
    if (lock.result() != 0) {
        debug_print("error:Failure to lock dftfile.\n");
        return lock.result();
    }
    bool backedUp = false;
    // Any failure from here puts the file as it was back.
    auto fail = [&](int rc) {
        if (backedUp) {
            ::unlink(real(path).c_str());
            ZU_RenameFile(1, backup.c_str(), path.c_str());
        }
        return rc;
    };
    if (::access(real(path).c_str(), F_OK) == 0) {
        ::unlink(real(backup).c_str());
        if (int rc = ZU_RenameFile(0, path.c_str(), backup.c_str()); rc != 0)
            return rc;
        backedUp = true;
    }
    zu_def_key* p = g_held.pairs;
    // Texts of the numbers written: one string per pair, kept until the write.
    std::vector<std::string> texts(101);
    auto setNum = [&](const char* key, long v) {
        const int i = defKeyIndex(key);
        texts[i] = std::to_string(v);
        p[i].value = texts[i].data();
    };
    auto setText = [&](const char* key, char* v) {
        if (v)
            p[defKeyIndex(key)].value = v;
    };
    const uint32_t version = ZU_GetVersion();
    char alvl[16];
    snprintf(alvl, sizeof alvl, "0x%02lx%02lx", static_cast<unsigned long>((version >> 24) & 0xFF),
             static_cast<unsigned long>((version >> 16) & 0xFF));
    char fmtlvl[] = "0x0003";
    char one[] = "1";
    p[defKeyIndex("ALvl")].value = alvl;
    p[defKeyIndex("FmtLvl")].value = fmtlvl;
    if (kind) {
        int type = 0, proto = 0;
        if (!connectionKeys(*kind, type, proto)) {
            debug_print("error:Common->model %d\n", *kind);
            return fail(-19);
        }
        setNum("NetType", type);
        setNum("NetProtocol", proto);
        p[defKeyIndex("OpeModel")].value = one;
    }
    if (machineId)
        setText("MachineID", *machineId);
    if (http) {
        setText("HttpSvr", http->http_svr);
        setText("HttpPxy", http->http_pxy);
        setText("HttpUID", http->http_uid);
        // The mask handed out for the stored password keeps it.
        if (!http->http_passwd || strcmp(http->http_passwd, ZU_PASSWORD_MASK) != 0)
            setText("HttpPasswd", http->http_passwd);
        setText("HttpDir", http->http_dir);
        setText("HttpWorkDir", http->http_work_dir);
        setNum("HttpPort", http->http_port);
        setNum("HttpPxyPort", http->http_pxy_port);
        setNum("HttpRetry", http->http_retry);
        setNum("HttpRetryTerm", http->http_retry_term);
        setNum("HttpTimeout", http->http_timeout);
    }
    if (mail) {
        setText("MailSvr", mail->mail_svr);
        setText("MailTo", mail->mail_to);
        setText("MailFrom", mail->mail_from);
        setNum("MailRetry", mail->mail_retry);
        setNum("MailRetryTerm", mail->mail_retry_term);
        setNum("MailTimeout", mail->mail_timeout);
        setNum("MailPartial", mail->mail_partial);
        setNum("MailPort", mail->mail_port);
    }
    if (firm) {
        setNum("FirmDownload", firm->firm_download);
        setNum("FirmApply", firm->firm_apply);
    }
    // The password is stored encoded; the clear text never reaches the file.
    char* encoded = nullptr;
    struct Wipe {
        char*& p;
        ~Wipe() { free(p); }
    } wipe{encoded};
    const int pw = defKeyIndex("HttpPasswd");
    if (p[pw].value) {
        const int rc = ZU_EncodeDecodeString(0, p[pw].value, &encoded);
        if (rc != 0) {
            debug_print("error:ZU_EncodeDecodeString-1 %d\n", rc);
            return fail(rc);
        }
        p[pw].value = encoded;
    }
    int rc;
    char* ssvrBuf = nullptr;
    struct FreeSsvr {
        char*& p;
        ~FreeSsvr() { free(p); }
    } freeSsvr{ssvrBuf};
    if (backedUp) {
        // SsvrVl as the file had it when this update began.
        zu_def_key ssvrPair[1] = {{"SsvrVl", nullptr}};
        rc = ZU_ReadDefaultFile("Common", backup.c_str(), 0, ssvrPair, 1, &ssvrBuf);
        if (rc != 0) {
            debug_print("error:ZU_ReadDefaultFile %d\n", rc);
            return fail(rc);
        }
        p[defKeyIndex("SsvrVl")].value = ssvrPair[0].value;
        uint32_t sum = 0;
        rc = ZU_GetChecksumFromTextFile(path.c_str(), &sum);
        if (rc == 0)
            rc = ZU_DeleteChecksum(path.c_str(), 256);
        else if (rc == 5)
            rc = 0;
        if (rc == 0)
            rc = ZU_WriteDefaultFile2("Common", path.c_str(), 0, p, kGuiPairs);
    } else {
        rc = ZU_WriteDefaultFile("Common", path.c_str(), 0, p, kGuiPairs);
    }
    if (rc != 0) {
        debug_print("error:ZU_WriteDefaultFile %d\n", rc);
        return fail(rc);
    }
    if (schedule && devid) {
        const std::string v[4] = {std::to_string(schedule->hours), std::to_string(schedule->minutes),
                                  std::to_string(schedule->interval), std::to_string(schedule->day)};
        const zu_def_key s[4] = {{"OpeScheHours", const_cast<char*>(v[0].c_str())},
                                 {"OpeScheMinutes", const_cast<char*>(v[1].c_str())},
                                 {"OpeScheInterval", const_cast<char*>(v[2].c_str())},
                                 {"OpeScheDay", const_cast<char*>(v[3].c_str())}};
        if ((rc = ZU_WriteDefaultFile2(devid, path.c_str(), 0, s, 4)) != 0) {
            debug_print("error:ZU_WriteDefaultFile %d\n", rc);
            return fail(rc);
        }
    }
    if ((rc = ZU_WriteChecksum(path.c_str(), 256, 0)) != 0)
        return fail(rc);
    lock.release();
    if (kind && (rc = ZU_RestartServices(0)) != 0) {
        debug_print("error:ZU_RestartServices %d\n", rc);
        return rc;
    }
    return 0;
}

int ZU_GuiFree(void)
{
    debug_print("start:ZU_GuiFree\n");
    releaseHeld();
    releaseRegistInfo();
    return 0;
}

} // extern "C"
