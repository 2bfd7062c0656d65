// Library state and settings records of the service library: initialisation
// from the settings file (ZU_SetEnv3), overrides, checks and termination.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

extern "C" {

const uint32_t ZU_API_Version = 0x09020001;
uint32_t ZU_API_Status = 0;
uint32_t ZU_ErrorLocation = 0;
uint32_t ZU_ErrorCode = 0;
char ZU_Myhost[256];
void* ZU_MemoryHandle[8];
char* ZU_SetupFileDirectory = nullptr;
char* ZU_DzusPathInfo[2];
zu_env_site2 ZU_SiteInfo;
zu_timezone ZU_Timezone;
char ZU_TimezoneBuf[256];
zu_env_sw ZU_SwInfo = {nullptr, 2959, 30, 0, 0, 0, 1105, 40, 3, 10, 1075};
zu_env_sendfile ZU_FTPInfo = {nullptr, 21, nullptr, nullptr, nullptr, 10, 3, 5};
zu_env_http ZU_HttpInfo = {nullptr, 80, nullptr, 8080, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
zu_env_email2 ZU_EmailInfo;
zu_env_operate ZU_OpeInfo = {1, 31, {12, 0, 0, 0}};
zu_env_firm ZU_FirmInfo = {1, 0};
zu_env_etc ZU_EtcInfo = {nullptr, 100, 90, 0};
uint32_t ZU_IntSwitch = 0;
zu_env_extend ZU_ExtendEnvInfo = {-1, 0};
zu_sendmail_format ZU_SendMailFormat = {2, 512, 1};

zu_def_key ZU_Def_Key_Table[101] = {
    {"ALvl", nullptr}, {"FmtLvl", nullptr}, {"MachineID", nullptr}, {"MntID", nullptr},
    {"CharacterCode", nullptr}, {"MachineChar", nullptr}, {"TzLevel", nullptr}, {"ZoneInfo", nullptr},
    {"StdGmtOff", nullptr}, {"DstGmtOff", nullptr}, {"DstRule", nullptr}, {"SwSvr", nullptr},
    {"SwPort", nullptr}, {"SwTimeout", nullptr}, {"SwRetry", nullptr}, {"SwRetryTerm", nullptr},
    {"SwFtPort", nullptr}, {"SwFtTimeout", nullptr}, {"SwFtRetry", nullptr}, {"SwFtRetryTerm", nullptr},
    {"SwHtPort", nullptr}, {"HttpSvr", nullptr}, {"HttpPxy", nullptr}, {"HttpUID", nullptr},
    {"HttpPasswd", nullptr}, {"HttpInsPath", nullptr}, {"HttpMntPath", nullptr}, {"HttpDir", nullptr},
    {"HttpWorkDir", nullptr}, {"HttpPort", nullptr}, {"HttpPxyPort", nullptr}, {"HttpTimeout", nullptr},
    {"HttpRetry", nullptr}, {"HttpRetryTerm", nullptr}, {"MailSvr", nullptr}, {"MailTo", nullptr},
    {"MailFrom", nullptr}, {"MailTimeout", nullptr}, {"MailRetry", nullptr}, {"MailRetryTerm", nullptr},
    {"MailPartial", nullptr}, {"MailPort", nullptr}, {"OpeModel", nullptr}, {"OpeFunction", nullptr},
    {"OpeScheHours", nullptr}, {"OpeScheMinutes", nullptr}, {"OpeScheInterval", nullptr},
    {"OpeScheDay", nullptr}, {"NetType", nullptr}, {"NetProtocol", nullptr}, {"LogFile", nullptr},
    {"LogSize", nullptr}, {"LogDay", nullptr}, {"SsvrVl", nullptr}, {"FirmDownload", nullptr},
    {"FirmApply", nullptr}, {"LibMode", nullptr}, {"PartitionNo", nullptr}, {"MainPartiton", nullptr},
    {"SmtpCert", nullptr}, {"Pop3Svr", nullptr}, {"Pop3Port", nullptr}, {"Pop3WTime", nullptr},
    {"Pop3UID", nullptr}, {"Pop3Passwd", nullptr}, {"AuthType", nullptr}, {"AuthUID", nullptr},
    {"AuthPasswd", nullptr}, {"PowerEvent", nullptr}, {"FirmSchedule", nullptr}, {"FirmScheHours", nullptr},
    {"FirmScheMinutes", nullptr}, {"FirmScheInterval", nullptr}, {"FirmScheDay", nullptr},
    {"PartSet", nullptr}, {"PartialType", nullptr}, {"EventDivision", nullptr}, {"EncryptType", nullptr},
    {"APInfo", nullptr}, {"LogMonLvl", nullptr}, {"LogThresholdErr", nullptr}, {"LogThresholdWarn", nullptr},
    {"DiskMonLvl", nullptr}, {"DiskThresholdErr", nullptr}, {"DiskThresholdWarn", nullptr},
    {"ErrLogFile", nullptr}, {"ErrLogSize", nullptr}, {"ErrLogMode", nullptr}, {"InfraChkInt", nullptr},
    {"PPWSaveDir", nullptr}, {"PPWSaveDirMax", nullptr}, {"PPWShortIntvl", nullptr},
    {"PPWShortPeriod", nullptr}, {"PPWLongIntvl", nullptr}, {"PPWLongPeriod", nullptr},
    {"PPWLongAmpWidth", nullptr}, {"SMTPoverSSLMode", nullptr}, {"IPPriority", nullptr},
    {"IPConnectTarget", nullptr}, {"IPv4mapped", nullptr}, {"DelegateType", nullptr},
};

} // extern "C"

namespace {

bool machineStoreOpened = false;

// Value of pair `pos` (counted from 1) of the key table.
const char* keyValue(int pos) { return ZU_Def_Key_Table[pos - 1].value; }
long num(int pos, long dflt)
{
    const char* v = keyValue(pos);
    return v ? strtol(v, nullptr, 10) : dflt;
}

enum {
    K_MachineID = 3, K_MntID, K_CharacterCode, K_MachineChar,
    K_SwTimeout = 14, K_SwFtPort = 17, K_SwFtTimeout, K_SwFtRetry, K_SwFtRetryTerm, K_SwHtPort,
    K_HttpSvr, K_HttpPxy, K_HttpUID, K_HttpPasswd, K_HttpDir = 28, K_HttpWorkDir, K_HttpPort, K_HttpPxyPort,
    K_HttpTimeout, K_HttpRetry, K_HttpRetryTerm, K_MailSvr, K_MailTo, K_MailFrom, K_MailTimeout, K_MailRetry,
    K_MailRetryTerm, K_MailPartial, K_MailPort, K_OpeModel, K_OpeFunction, K_OpeScheHours, K_OpeScheMinutes,
    K_OpeScheInterval, K_OpeScheDay, K_NetType, K_NetProtocol, K_LogFile, K_LogSize, K_LogDay, K_SsvrVl,
    K_FirmDownload, K_FirmApply, K_LibMode, K_PartitionNo, K_MainPartiton,
    K_PartSet = 75, K_PartialType, K_EventDivision, K_EncryptType,
};

void freeHandles()
{
    for (auto& h : ZU_MemoryHandle) {
        free(h);
        h = nullptr;
    }
}

void clearStrings()
{
    ZU_SiteInfo.machine_id = ZU_SiteInfo.mnt_id = nullptr;
    ZU_HttpInfo.http_svr = ZU_HttpInfo.http_pxy = ZU_HttpInfo.http_uid = ZU_HttpInfo.http_passwd = nullptr;
    ZU_HttpInfo.http_dir = ZU_HttpInfo.http_work_dir = nullptr;
    ZU_EmailInfo.mail_svr = ZU_EmailInfo.mail_to = ZU_EmailInfo.mail_from = nullptr;
    // The zone texts pointed into the site block just released.
    ZU_Timezone.zone_info = ZU_TimezoneBuf;
    ZU_Timezone.std_gmt_off = ZU_Timezone.dst_gmt_off = ZU_Timezone.dst_rule = nullptr;
}

void freeDirectories()
{
    free(ZU_SetupFileDirectory);
    free(ZU_DzusPathInfo[0]);
    ZU_SetupFileDirectory = nullptr;
    ZU_DzusPathInfo[0] = ZU_DzusPathInfo[1] = nullptr;
}

} // namespace

extern "C" {

uint32_t ZU_GetVersion(void)
{
    debug_print("start:ZU_GetVersion()\n");
    ZU_ErrorLocation = 0;
    return ZU_API_Version;
}

int ZU_GetEnv3(zu_env_site2* site, zu_env_sw* sw, zu_env_sendfile* ftp, zu_env_http* http, zu_env_email2* mail,
               zu_env_operate* ope)
{
    debug_print("start:ZU_GetEnv3()\n");
    if (ZU_API_Status == ZU_STATUS_NONE)
        return -3;
    if (site) *site = ZU_SiteInfo;
    if (sw) *sw = ZU_SwInfo;
    if (ftp) *ftp = ZU_FTPInfo;
    if (http) *http = ZU_HttpInfo;
    if (mail) *mail = ZU_EmailInfo;
    if (ope) *ope = ZU_OpeInfo;
    return 0;
}

int ZU_GetHostName(char* buffer, int length)
{
    debug_print("start:ZU_GetHostName(%d)\n", length);
    if (!buffer || length <= 0)
        return 0;
    memset(buffer, 0, static_cast<size_t>(length));
    if (gethostname(buffer, static_cast<size_t>(length) - 1) != 0) {
        ZU_ErrorLocation = 0x030101;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("warning:gethostname(%d) E%06x\n", errno, ZU_ErrorLocation);
        memset(buffer, 0, static_cast<size_t>(length));
    }
    return 0;
}

int ZU_AllocCopyString(int count, const zu_copy_pair* pairs, void** block)
{
    debug_print("start:ZU_AllocCopyString(%d)\n", count);
    size_t sum = 0;
    for (int i = 0; i < count; ++i)
        if (pairs[i].source)
            sum += strlen(pairs[i].source) + 1;
    if (sum == 0) {
        *block = nullptr;
        return 0;
    }
    char* b = static_cast<char*>(malloc(sum));
    if (!b) {
        ZU_ErrorLocation = 0x050103;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:malloc(%d) E%06x\n", static_cast<int>(sum), ZU_ErrorLocation);
        return -14;
    }
    char* p = b;
    for (int i = 0; i < count; ++i) {
        if (!pairs[i].source) {
            *pairs[i].destination = nullptr;
            continue;
        }
        const size_t n = strlen(pairs[i].source) + 1;
        memcpy(p, pairs[i].source, n);
        *pairs[i].destination = p;
        p += n;
    }
    *block = b;
    return 0;
}

int ZU_SetDefaultEnv(const char* machine_id, zu_env_site2* site, zu_env_sw* sw, void* ftp, zu_env_http* http,
                     zu_env_email2* mail, zu_env_operate* ope, zu_env_etc* etc, zu_env_firm* firm,
                     const char* directory)
{
    (void)ftp;
    debug_print("start:ZU_SetDefaultEnv(%s,%s)\n", machine_id ? machine_id : "(null)",
                directory ? directory : "(null)");
    std::string path;
    if (int rc = settingsFilePath(directory, "zidurar.dft", path); rc != 0) {
        ZU_ErrorLocation = 0x060302;
        debug_print("error:ZU_GetDirectory = %d E%06x\n", rc, ZU_ErrorLocation);
        return rc;
    }
    const std::string logPath = std::string("/var/opt/QZKPrlib/log") + "/" + "zumracom.log";

    int lockFd = -1;
    int rc = ZU_LockFile(path.c_str(), &lockFd);
    if (rc != 0) {
        debug_print("error:Failure to lock dftfile.\n");
        return rc;
    }
    char* common = nullptr;
    char* sched = nullptr;
    rc = ZU_ReadDefaultFile("Common", path.c_str(), 0, ZU_Def_Key_Table, 101, &common);
    if (rc == 0) {
        rc = ZU_ReadDefaultFile(machine_id, path.c_str(), 0, ZU_Def_Key_Table + K_OpeScheHours - 1, 4, &sched);
        if (rc == 5)
            rc = 0;
    }
    ZU_UnlockFile(&lockFd);
    if (rc != 0) {
        debug_print("warning:ZU_ReadDefaultFile\n");
        free(common);
        free(sched);
        return rc;
    }

    // Filled into copies; the records change only when the whole load worked.
    void* blocks[8] = {};
    auto failed = [&](int code) {
        for (auto& b : blocks)
            free(b);
        free(common);
        free(sched);
        return code;
    };
    zu_env_site2 nsite = site ? *site : zu_env_site2{};
    zu_env_sw nsw = sw ? *sw : zu_env_sw{};
    zu_env_http nhttp = http ? *http : zu_env_http{};
    zu_env_email2 nmail = mail ? *mail : zu_env_email2{};
    zu_env_operate nope = ope ? *ope : zu_env_operate{};
    zu_env_etc netc = etc ? *etc : zu_env_etc{};
    zu_env_firm nfirm = firm ? *firm : zu_env_firm{};

    if (site) {
        zu_copy_pair p[] = {{keyValue(K_MachineID), &nsite.machine_id}, {keyValue(K_MntID), &nsite.mnt_id}};
        if (ZU_AllocCopyString(2, p, &blocks[0]) != 0) {
            debug_print("error:ZU_AllocCopyString - SetDefault SiteInfo\n");
            return failed(-14);
        }
        nsite.character_code = static_cast<int32_t>(num(K_CharacterCode, 0));
        nsite.machine_char = static_cast<int16_t>(num(K_MachineChar, 19));
        nsite.timezone = &ZU_Timezone;
    }
    if (sw) {
        zu_copy_pair p[] = {{"", &nsw.sw_svr}};
        if (ZU_AllocCopyString(1, p, &blocks[1]) != 0) {
            debug_print("error:ZU_AllocCopyString - SetDefault SwInfo\n");
            return failed(-14);
        }
        nsw.sw_timeout = static_cast<uint16_t>(num(K_SwTimeout, 30));
        long ft = num(K_SwFtPort, 1105);
        nsw.sw_ft_port = static_cast<uint16_t>(ft == 21 ? 1105 : ft);
        nsw.sw_ft_retry = static_cast<uint16_t>(num(K_SwFtRetry, 5));
        nsw.sw_ft_retry_term = static_cast<uint16_t>(num(K_SwFtRetryTerm, 5));
        nsw.sw_ft_timeout = static_cast<uint16_t>(num(K_SwFtTimeout, nsw.sw_ft_retry_term * nsw.sw_ft_retry + 10));
        nsw.sw_ht_port = static_cast<uint16_t>(num(K_SwHtPort, 1075));
    }
    if (http) {
        char* passwd = nullptr;
        int drc = ZU_EncodeDecodeString(1, keyValue(K_HttpPasswd), &passwd);
        if (drc != 0) {
            debug_print("error: ZU_EncodeDecodeString-2 %d\n", drc);
            return failed(drc);
        }
        zu_copy_pair p[] = {{keyValue(K_HttpSvr), &nhttp.http_svr}, {keyValue(K_HttpPxy), &nhttp.http_pxy},
                            {keyValue(K_HttpUID), &nhttp.http_uid}, {passwd, &nhttp.http_passwd},
                            {keyValue(K_HttpDir), &nhttp.http_dir}, {keyValue(K_HttpWorkDir), &nhttp.http_work_dir}};
        int arc = ZU_AllocCopyString(6, p, &blocks[3]);
        free(passwd);
        if (arc != 0) {
            debug_print("error:ZU_AllocCopyString - SetDefault HttpInfo\n");
            return failed(-14);
        }
        nhttp.http_port = static_cast<uint16_t>(num(K_HttpPort, 80));
        nhttp.http_pxy_port = static_cast<uint16_t>(num(K_HttpPxyPort, 8080));
        nhttp.http_retry = static_cast<uint16_t>(num(K_HttpRetry, 5));
        nhttp.http_retry_term = static_cast<uint16_t>(num(K_HttpRetryTerm, 5));
        nhttp.http_timeout = static_cast<uint16_t>(num(K_HttpTimeout, nhttp.http_retry_term * nhttp.http_retry + 10));
    }
    if (mail) {
        zu_copy_pair p[] = {{keyValue(K_MailSvr), &nmail.mail_svr}, {keyValue(K_MailTo), &nmail.mail_to},
                            {keyValue(K_MailFrom), &nmail.mail_from}};
        if (ZU_AllocCopyString(3, p, &blocks[4]) != 0) {
            debug_print("error:ZU_AllocCopyString - SetDefault EmailInfo\n");
            return failed(-14);
        }
        nmail.mail_timeout = static_cast<uint16_t>(num(K_MailTimeout, 60));
        nmail.mail_retry = static_cast<uint16_t>(num(K_MailRetry, 5));
        nmail.mail_retry_term = static_cast<uint16_t>(num(K_MailRetryTerm, 30));
        nmail.mail_partial = static_cast<uint16_t>(num(K_MailPartial, 64));
        nmail.mail_port = static_cast<int32_t>(num(K_MailPort, 0));
    }
    if (ope) {
        nope.model = connectionKind(keyValue(K_OpeModel), keyValue(K_NetType), keyValue(K_NetProtocol));
        nope.ope_function = static_cast<int32_t>(num(K_OpeFunction, 31));
        nope.schedule.hours = static_cast<int16_t>(num(K_OpeScheHours, 12));
        nope.schedule.minutes = static_cast<int16_t>(num(K_OpeScheMinutes, 0));
        nope.schedule.interval = static_cast<int16_t>(num(K_OpeScheInterval, 0));
        nope.schedule.day = static_cast<int16_t>(num(K_OpeScheDay, 1));
    }
    if (etc) {
        zu_copy_pair p[] = {{keyValue(K_LogFile) ? keyValue(K_LogFile) : logPath.c_str(), &netc.log_file}};
        if (ZU_AllocCopyString(1, p, &blocks[6]) != 0) {
            debug_print("error:ZU_AllocCopyString - SetDefault ZU_EtcInfo\n");
            return failed(-14);
        }
        netc.log_size = static_cast<uint32_t>(num(K_LogSize, 100));
        netc.log_day = static_cast<uint32_t>(num(K_LogDay, 90));
        netc.ssvr_vl = static_cast<uint32_t>(num(K_SsvrVl, 0));
    }
    if (firm) {
        nfirm.firm_download = static_cast<int32_t>(num(K_FirmDownload, 1));
        nfirm.firm_apply = static_cast<int32_t>(num(K_FirmApply, 0));
    }
    const uint32_t intSwitch = static_cast<uint32_t>(num(K_LibMode, 0));
    zu_env_extend ext = {static_cast<int32_t>(num(K_PartitionNo, -1)), static_cast<uint32_t>(num(K_MainPartiton, 0))};
    zu_sendmail_format fmt {};
    fmt.EventDivision = static_cast<int32_t>(num(K_EventDivision, 512));
    fmt.EncryptType = static_cast<int32_t>(num(K_EncryptType, 1));
    fmt.PartialMode = partialMode(keyValue(K_PartSet), keyValue(K_PartialType), keyValue(K_MailPartial),
                                  fmt.EncryptType);

    if (site) {
        ZU_Timezone.zone_info = ZU_TimezoneBuf;
        ZU_GetTimeZone(&ZU_Timezone);
    }
    rc = ZU_SetEnvSMTPCert(machine_id, directory, nope.model);
    if (rc != 0) {
        debug_print("error: ZU_SetEnvSMTPCert(%d) SetDefaultEnv.\n", rc);
        return failed(rc);
    }
    if (site) *site = nsite;
    if (sw) *sw = nsw;
    if (http) *http = nhttp;
    if (mail) *mail = nmail;
    if (ope) *ope = nope;
    if (etc) *etc = netc;
    if (firm) *firm = nfirm;
    ZU_IntSwitch = intSwitch;
    ZU_ExtendEnvInfo = ext;
    ZU_SendMailFormat = fmt;
    for (int i = 0; i < 8; ++i) {
        free(ZU_MemoryHandle[i]);
        ZU_MemoryHandle[i] = blocks[i];
    }
    free(common);
    free(sched);
    return 0;
}

int ZU_CheckInfo(const zu_env_site2* site, const zu_env_sw* sw, const void* unused, const zu_env_http* http,
                 const zu_env_email2* mail, const zu_env_operate* ope)
{
    (void)sw;
    (void)unused;
    debug_print("start:ZU_CheckInfo()\n");
    const zu_env_operate& op = ope ? *ope : ZU_OpeInfo;
    auto pick = [](const char* mine, const char* global) { return mine ? mine : global; };
    int model = op.model;
    if (model == 288 || model == 544 || model == 800)
        model = 32;
    ZU_ErrorLocation = 0x0801FF;
    if (model != 1 && model != 32 && model != 257)
        return -1;

    ZU_ErrorLocation = 0x0802FF;
    if (!pick(site ? site->machine_id : nullptr, ZU_SiteInfo.machine_id)
        || !pick(site ? site->mnt_id : nullptr, ZU_SiteInfo.mnt_id))
        return -1;
    const int32_t cc = site ? site->character_code : ZU_SiteInfo.character_code;
    if (cc != 0 && cc != 1 && cc != 16)
        return site ? -1 : -19;
    if ((site ? site->machine_char : ZU_SiteInfo.machine_char) < 0)
        return -19;
    const zu_timezone* tz = (site && site->timezone) ? site->timezone : &ZU_Timezone;
    int rc = ZU_CheckTzInfo(tz);
    if (rc != 0)
        return rc;

    ZU_ErrorLocation = 0x0803FF;
    if (!(op.model & 0x100) && !pick(http ? http->http_svr : nullptr, ZU_HttpInfo.http_svr)) {
        debug_print("error: No Http Server address.\n");
        return -19;
    }
    if (!pick(http ? http->http_dir : nullptr, ZU_HttpInfo.http_dir)
        || !pick(http ? http->http_work_dir : nullptr, ZU_HttpInfo.http_work_dir))
        return -19;

    ZU_ErrorLocation = 0x0804FF;
    const zu_schedule& s = op.schedule;
    if (s.hours < 0 || s.hours > 23 || s.minutes < 0 || s.minutes > 59 || s.interval < 0 || s.interval > 4)
        return -1;
    if (s.interval == 3 && (s.day < 0 || s.day > 6))
        return -1;
    if (s.interval == 4 && (s.day < 1 || s.day > 31))
        return -1;

    ZU_ErrorLocation = 0x0805FF;
    if (!pick(mail ? mail->mail_svr : nullptr, ZU_EmailInfo.mail_svr))
        return -1;
    if (!pick(mail ? mail->mail_to : nullptr, ZU_EmailInfo.mail_to)) {
        debug_print("error: No Center e-mail address.\n");
        return -19;
    }
    if (!(mail && mail->mail_from) && !ZU_EmailInfo.mail_from)
        return -1;
    ZU_ErrorLocation = 0;
    return 0;
}

int ZU_SetEnv3(const zu_env_site2* site, const zu_env_sw* sw, const zu_env_sendfile* ftp, const zu_env_http* http,
               const zu_env_email2* mail, const zu_env_operate* ope, const char* directory)
{
    (void)ftp;
    debug_print("start:ZU_SetEnv3(%s)\n", directory ? directory : "(null)");
    ZU_ErrorLocation = 0;
    const bool first = ZU_API_Status == ZU_STATUS_NONE;
    if (!first && ZU_API_Status != ZU_STATUS_INIT)
        return 3;
    void* blocks[8] = {};
    auto fail = [&](int code) {
        for (auto& b : blocks)
            free(b);
        if (first) {
            if (machineStoreOpened) {
                ZU_UninitMachineInfo();
                machineStoreOpened = false;
            }
            freeDirectories();
            freeHandles();
            clearStrings();
        }
        return code;
    };
    if (first) {
        if (!site || !site->mnt_id) {
            debug_print("error:No MntID\n");
            return -19;
        }
        ZU_GetHostName(ZU_Myhost, sizeof ZU_Myhost);
        int rc = ZU_SetDefaultEnv(site->machine_id, &ZU_SiteInfo, &ZU_SwInfo, nullptr, &ZU_HttpInfo, &ZU_EmailInfo,
                                  &ZU_OpeInfo, &ZU_EtcInfo, &ZU_FirmInfo, directory);
        if (rc == -14)
            return -14;
        std::string dir;
        if (directory) {
            dir = directory;
            if (!dir.empty() && dir.back() == '/')
                dir.pop_back();
        } else {
            char d[256];
            rc = ZU_GetDirectory(1, sizeof d, d);
            if (rc == 5) {
                dir = "/opt/QZKPrlib/etc/";
            } else if (rc != 0) {
                ZU_ErrorLocation = 0x040202;
                debug_print("error:ZU_GetDirectory = %d E%06x\n", rc, ZU_ErrorLocation);
                return fail(rc);
            } else {
                dir = d;
            }
        }
        ZU_SetupFileDirectory = strdup(dir.c_str());
        ZU_DzusPathInfo[0] = strdup("/opt/QZKPrlib/lib");
        if (!ZU_SetupFileDirectory || !ZU_DzusPathInfo[0]) {
            ZU_ErrorLocation = 0x040103;
            ZU_ErrorCode = 0;
            debug_print("error:malloc(%d) - directory E%06x\n", static_cast<int>(dir.size() + 1), ZU_ErrorLocation);
            return fail(-14);
        }
        ZU_DzusPathInfo[1] = ZU_SetupFileDirectory;
        rc = ZU_InitMachineInfo(site, 5000, directory);
        if (rc != 0)
            return fail(rc);
        machineStoreOpened = true;
    }
    int rc = ZU_CheckInfo(site, sw, nullptr, http, mail, ope);
    if (rc != 0) {
        debug_print("error:ZU_CheckInfo %d E%06x\n", rc, ZU_ErrorLocation);
        return fail(-19);
    }
    rc = ZU_CheckSMTPCert();
    if (rc != 0) {
        debug_print("error:ZU_CheckSMTPCert %d E%06x\n", rc, ZU_ErrorLocation);
        return fail(rc);
    }
    auto pick = [](const char* mine, const char* global) { return mine ? mine : global; };
    auto take = [](uint16_t& dst, uint16_t v) { if (v) dst = v; };   // 0 keeps the current value
    zu_env_site2 nsite = ZU_SiteInfo;
    zu_timezone ntz = ZU_Timezone;
    if (site) {
        const zu_timezone* tz = site->timezone ? site->timezone : &ZU_Timezone;
        zu_copy_pair p[] = {{pick(site->machine_id, ZU_SiteInfo.machine_id), &nsite.machine_id},
                            {pick(site->mnt_id, ZU_SiteInfo.mnt_id), &nsite.mnt_id},
                            {tz->zone_info, &ntz.zone_info}, {tz->std_gmt_off, &ntz.std_gmt_off},
                            {tz->dst_gmt_off, &ntz.dst_gmt_off}, {tz->dst_rule, &ntz.dst_rule}};
        if (ZU_AllocCopyString(6, p, &blocks[0]) != 0) {
            debug_print("error:ZU_AllocCopyString - SiteInfo\n");
            return fail(-14);
        }
    }
    zu_env_sw nsw = ZU_SwInfo;
    if (sw) {
        zu_copy_pair p[] = {{pick(sw->sw_svr, ZU_SwInfo.sw_svr), &nsw.sw_svr}};
        if (ZU_AllocCopyString(1, p, &blocks[1]) != 0) {
            debug_print("error:ZU_AllocCopyString - SwInfo\n");
            return fail(-14);
        }
    }
    zu_env_http nhttp = ZU_HttpInfo;
    if (http) {
        zu_copy_pair p[] = {{pick(http->http_svr, ZU_HttpInfo.http_svr), &nhttp.http_svr},
                            {pick(http->http_pxy, ZU_HttpInfo.http_pxy), &nhttp.http_pxy},
                            {pick(http->http_uid, ZU_HttpInfo.http_uid), &nhttp.http_uid},
                            {pick(http->http_passwd, ZU_HttpInfo.http_passwd), &nhttp.http_passwd},
                            {pick(http->http_dir, ZU_HttpInfo.http_dir), &nhttp.http_dir},
                            {pick(http->http_work_dir, ZU_HttpInfo.http_work_dir), &nhttp.http_work_dir}};
        if (ZU_AllocCopyString(6, p, &blocks[3]) != 0) {
            debug_print("error:ZU_AllocCopyString - HttpInfo\n");
            return fail(-14);
        }
    }
    zu_env_email2 nmail = ZU_EmailInfo;
    if (mail) {
        zu_copy_pair p[] = {{pick(mail->mail_svr, ZU_EmailInfo.mail_svr), &nmail.mail_svr},
                            {pick(mail->mail_to, ZU_EmailInfo.mail_to), &nmail.mail_to},
                            {pick(mail->mail_from, ZU_EmailInfo.mail_from), &nmail.mail_from}};
        if (ZU_AllocCopyString(3, p, &blocks[4]) != 0) {
            debug_print("error:ZU_AllocCopyString - EmailInfo\n");
            return fail(-14);
        }
    }
    // Apply the caller's records.
    if (site) {
        if (blocks[0]) {
            ZU_SiteInfo.machine_id = nsite.machine_id;
            ZU_SiteInfo.mnt_id = nsite.mnt_id;
            ZU_Timezone.zone_info = ntz.zone_info;
            ZU_Timezone.std_gmt_off = ntz.std_gmt_off;
            ZU_Timezone.dst_gmt_off = ntz.dst_gmt_off;
            ZU_Timezone.dst_rule = ntz.dst_rule;
        }
        ZU_SiteInfo.character_code = site->character_code;
        ZU_SiteInfo.machine_char = site->machine_char;
        if (site->timezone)
            ZU_Timezone.tz_level = site->timezone->tz_level;
        ZU_SiteInfo.timezone = &ZU_Timezone;
    }
    if (sw) {
        if (blocks[1])
            ZU_SwInfo.sw_svr = nsw.sw_svr;
        take(ZU_SwInfo.sw_port, sw->sw_port);
        take(ZU_SwInfo.sw_timeout, sw->sw_timeout);
        take(ZU_SwInfo.sw_retry, sw->sw_retry);
        take(ZU_SwInfo.sw_retry_term, sw->sw_retry_term);
        take(ZU_SwInfo.sw_ft_port, sw->sw_ft_port);
        take(ZU_SwInfo.sw_ft_timeout, sw->sw_ft_timeout);
        take(ZU_SwInfo.sw_ft_retry, sw->sw_ft_retry);
        take(ZU_SwInfo.sw_ft_retry_term, sw->sw_ft_retry_term);
        take(ZU_SwInfo.sw_ht_port, sw->sw_ht_port);
    }
    if (http) {
        if (blocks[3]) {
            char* keepStr[6] = {nhttp.http_svr, nhttp.http_pxy, nhttp.http_uid, nhttp.http_passwd, nhttp.http_dir,
                                nhttp.http_work_dir};
            ZU_HttpInfo.http_svr = keepStr[0];
            ZU_HttpInfo.http_pxy = keepStr[1];
            ZU_HttpInfo.http_uid = keepStr[2];
            ZU_HttpInfo.http_passwd = keepStr[3];
            ZU_HttpInfo.http_dir = keepStr[4];
            ZU_HttpInfo.http_work_dir = keepStr[5];
        }
        take(ZU_HttpInfo.http_port, http->http_port);
        take(ZU_HttpInfo.http_pxy_port, http->http_pxy_port);
        take(ZU_HttpInfo.http_timeout, http->http_timeout);
        take(ZU_HttpInfo.http_retry, http->http_retry);
        take(ZU_HttpInfo.http_retry_term, http->http_retry_term);
    }
    if (mail) {
        if (blocks[4]) {
            ZU_EmailInfo.mail_svr = nmail.mail_svr;
            ZU_EmailInfo.mail_to = nmail.mail_to;
            ZU_EmailInfo.mail_from = nmail.mail_from;
        }
        take(ZU_EmailInfo.mail_timeout, mail->mail_timeout);
        take(ZU_EmailInfo.mail_retry, mail->mail_retry);
        take(ZU_EmailInfo.mail_retry_term, mail->mail_retry_term);
        ZU_EmailInfo.mail_port = mail->mail_port;
    }
    if (ope) {
        if (ope->model)
            ZU_OpeInfo.model = ope->model;
        if (ope->ope_function)
            ZU_OpeInfo.ope_function = ope->ope_function;
        if (ope->schedule.hours != -1)
            ZU_OpeInfo.schedule = ope->schedule;
    }
    const int m = ZU_OpeInfo.model;
    if ((m == 32 || m == 288 || m == 544 || m == 800) && !(ZU_IntSwitch & 1)) {
        ZU_HttpInfo.http_uid = nullptr;
        ZU_HttpInfo.http_passwd = nullptr;
        ZU_HttpInfo.http_pxy_port = 8080;
    }
    ZU_API_Status = ZU_STATUS_INIT;
    for (int i = 0; i < 8; ++i) {
        if (blocks[i]) {
            free(ZU_MemoryHandle[i]);
            ZU_MemoryHandle[i] = blocks[i];
        }
    }
    return 0;
}

int ZU_Terminate(void)
{
    debug_print("start:ZU_Terminate()\n");
    if (ZU_API_Status == ZU_STATUS_NONE)
        return 0;
    if (ZU_API_Status != ZU_STATUS_INIT)
        return 3;
    freeHandles();
    freeDirectories();
    clearStrings();
    if (machineStoreOpened) {
        ZU_UninitMachineInfo();
        machineStoreOpened = false;
    }
    ZU_API_Status = ZU_STATUS_NONE;
    return 0;
}

int ZU_SetEnvExtend(const zu_extinfo2* ext, zu_env_extend* partition)
{
    if (!ext || ext->num != 6) {
        debug_print("error:ZU_SetEnvExtend Ext2->num.\n");
        return -19;
    }
    if (!partition)
        partition = &ZU_ExtendEnvInfo;
    if (!ext->para[1])
        return 0;
    uint32_t word;
    memcpy(&word, ext->para[1], sizeof word);
    if (word == 0xFFFFFFFEu || word == 0xFFFFFFFFu) {
        partition->partition_no = -1;
        partition->main_partition = 0;
        return 0;
    }
    const uint32_t number = word & ~0x100000u;
    if (number > 9999)
        return -19;
    partition->partition_no = static_cast<int32_t>(number);
    partition->main_partition = (word >> 20) & 1;
    return 0;
}

} // extern "C"
