// Registration with the support centre: the customer's data as a
// registration file, the machine's configuration files and, for a new
// registration, the agent information file, sent by centre mail as one
// transfer file or as the divided registration mail; the customer entry of
// the customer definition file updated on the way. Every work file is made
// exclusively and owner-only in the process's working directory (they hold
// the customer's personal data) and removed before returning.

#include "ZuComm.h"

#include "ZuCenterMail.h"
#include "ZuInternal.h"
#include "ZuStatus.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace {

enum Role { kRefused, kNew, kUpdate, kCustomerOnly };

struct KindRow {
    Role role;
    int32_t connection;
};

KindRow kindRow(int kind)
{
    switch (kind) {
    case 1: return {kNew, 0x001};
    case 2: return {kUpdate, 0x001};
    case 7: return {kCustomerOnly, 0};
    case 8: return {kNew, 0x020};
    case 9: return {kUpdate, 0x020};
    case 10: return {kNew, 0x101};
    case 11: return {kUpdate, 0x101};
    case 12: return {kNew, 0x220};
    case 13: return {kUpdate, 0x220};
    case 14: return {kNew, 0x120};
    case 15: return {kUpdate, 0x120};
    case 16: return {kNew, 0x320};
    case 17: return {kUpdate, 0x320};
    default: return {kRefused, 0};
    }
}

unsigned hex32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

char* const* fieldsOf(const zu_customer2* c) { return reinterpret_cast<char* const*>(c); }

bool isSet(const char* flag) { return flag && static_cast<unsigned char>(flag[0]) == 1; }

// The mail keys of [Common] of the settings file under its lock: time-out,
// retry count and interval, port, partial size, destination.
struct MailKeys {
    uint16_t timeout = 60, retry = 5, retryTerm = 30, partial = 0;
    int32_t port = 0;
    std::string to;
    bool haveTo = false;
};

// 0, or the lock's failure. readFailPartial: the partial size when the read
// itself fails.
int readMailKeys(const std::string& settings, MailKeys& out, uint16_t readFailPartial)
{
    int lock = -1;
    int rc = ZU_LockFile(settings.c_str(), &lock);
    if (rc != 0)
        return rc;
    zu_def_key keys[6] = {{"MailTimeout", nullptr}, {"MailRetry", nullptr}, {"MailRetryTerm", nullptr},
                          {"MailPort", nullptr},    {"MailPartial", nullptr}, {"MailTo", nullptr}};
    char* buffer = nullptr;
    const int read = ZU_ReadDefaultFile("Common", settings.c_str(), 0, keys, 6, &buffer);
    ZU_UnlockFile(&lock);
    if (read != 0) {
        out.partial = readFailPartial;
    } else {
        auto num = [&](int i, long dflt) { return keys[i].value ? strtol(keys[i].value, nullptr, 10) : dflt; };
        out.timeout = static_cast<uint16_t>(num(0, 60));
        out.retry = static_cast<uint16_t>(num(1, 5));
        out.retryTerm = static_cast<uint16_t>(num(2, 30));
        out.port = static_cast<int32_t>(num(3, 0));
        out.partial = static_cast<uint16_t>(num(4, 0));
        if (keys[5].value) {
            out.to = keys[5].value;
            out.haveTo = true;
        }
    }
    free(buffer);
    return 0;
}

// The communication-log settings of [Common]: LogFile, LogSize, LogDay.
struct LogKeys {
    std::string file = "/var/opt/QZKPrlib/log/zumracom.log";
    zu_env_etc etc {};
};

int readLogKeys(const std::string& settings, LogKeys& out)
{
    out.etc.log_size = 100;
    out.etc.log_day = 90;
    int lock = -1;
    int rc = ZU_LockFile(settings.c_str(), &lock);
    if (rc != 0)
        return rc;
    zu_def_key keys[3] = {{"LogFile", nullptr}, {"LogSize", nullptr}, {"LogDay", nullptr}};
    char* buffer = nullptr;
    if (ZU_ReadDefaultFile("Common", settings.c_str(), 0, keys, 3, &buffer) == 0) {
        if (keys[0].value)
            out.file = keys[0].value;
        if (keys[1].value)
            out.etc.log_size = static_cast<uint32_t>(strtoul(keys[1].value, nullptr, 10));
        if (keys[2].value)
            out.etc.log_day = static_cast<uint32_t>(strtoul(keys[2].value, nullptr, 10));
    }
    free(buffer);
    ZU_UnlockFile(&lock);
    return 0;
}

// A work file that is removed at the end of the registration.
struct WorkFile {
    std::string path;
    void remove()
    {
        if (!path.empty())
            ::unlink(real(path).c_str());
        path.clear();
    }
    ~WorkFile() { remove(); }
};

} // namespace

extern "C" {

int ZU_OverSeaRegistration2(int kind, const zu_customer2* customer, const zu_email* email, const char* cfgFile,
                            const char* setupFile, const char* cfgFile2, const char* setupFile2,
                            const zu_rc_ext2* rc_ext, const zu_extinfo2* ext)
{
    progressPhase();
    uint8_t defaultResult[8] = {};
    char defaultText[256] = {};
    zu_extinfo2 local {};
    ZU_SetExtinfo2(ext, defaultResult, defaultText, &local);
    int rc;
    if (ext && (rc = ZU_SetEnvExtend(ext, &ZU_ExtendEnvInfo)) != 0)
        return rc;
    debug_print("start:ZU_OverSeaRegistration2-%d,%08X,%08X,%08X,%08X,%08X,%08X,%08X\n", kind, hex32(customer),
                hex32(email), hex32(cfgFile), hex32(setupFile), hex32(cfgFile2), hex32(setupFile2), hex32(rc_ext));
    if (cfgFile)
        debug_print("cfgfile: %s\n", cfgFile);
    debug_print("regifile: %08X\n", hex32(rc_ext ? rc_ext->regist_file : nullptr));
    ZU_ErrorLocation = 0;

    const KindRow row = kindRow(kind);
    if (!rc_ext || !customer || row.role == kRefused)
        return -19;
    if (row.role == kUpdate && !email)
        return -19;
    if (row.role == kNew && (!cfgFile || !email))
        return -19;
    if (row.role == kCustomerOnly && !rc_ext->regist_file)
        return -19;
    char* const* field = fieldsOf(customer);
    for (int required : {0, 1, 4, 6, 8, 10})
        if (!field[required])
            return -19;
    if (!field[27] != !field[28]) {
        debug_print("error:Format error in the customer information.\n");
        return -19;
    }
    if (rc_ext->char_code != 0 && rc_ext->char_code != 1 && rc_ext->char_code != 16)
        return -19;
    zu_timezone ownZone {};
    char zoneBuffer[256] = {};
    zu_timezone* zone = rc_ext->timezone;
    if (zone) {
        if ((rc = ZU_CheckTzInfo(zone)) != 0)
            return rc;
    } else {
        ownZone.zone_info = zoneBuffer;
        if ((rc = ZU_GetTimeZone(&ownZone)) != 0)
            return rc;
        zone = &ownZone;
    }
    debug_print("ZU_Registration2 0x%04x\n", kind);

    // Host name.
    char host[128] = {};
    if ((rc = ZU_GetHostName(host, sizeof host)) != 0)
        debug_print("error:ZU_GetHostName %d\n", rc);
    if (rc_ext->host_name)
        snprintf(host, sizeof host, "%s", rc_ext->host_name);

    // The registration keys.
    zu_def_key table[36];
    memcpy(table, ZU_Regist_Key_Table, sizeof table);
    char codSjis[] = "SJIS", codAscii[] = "ASCII", codEuc[] = "EUC";
    char fmt2[] = "0x0002", fmt1[] = "0x0001", one[] = "1", zero[] = "0", zeroS[] = "0", zeroR[] = "0", oneS[] = "1",
         oneR[] = "1";
    for (int i = 0; i < 36; ++i) {
        const int f = kRegistKeyField[i];
        const std::string key = table[i].key;
        if (key == "Cod")
            table[i].value = rc_ext->char_code == 1 ? codSjis : rc_ext->char_code == 16 ? codAscii : codEuc;
        else if (key == "Fmt")
            table[i].value = field[27] && field[28] ? fmt2 : fmt1;
        else if (key == "DtR")
            table[i].value = row.role == kCustomerOnly ? nullptr : one;
        else if (key == "IUp")
            table[i].value = row.role == kCustomerOnly ? nullptr : row.role == kNew ? zero : one;
        else if (key == "SSv")
            table[i].value = isSet(field[25]) ? oneS : zeroS;
        else if (key == "RSr")
            table[i].value = isSet(field[26]) ? oneR : zeroR;
        else
            table[i].value = f >= 0 ? field[f] : nullptr;
    }

    const char* devid = rc_ext->dev_id;
    if (rc_ext->regist_file) {
        if ((rc = ZU_UpdateRegist(devid, rc_ext->regist_file, table)) != 0) {
            debug_print("error:ZU_UpdateRegist %d\n", rc);
            return rc;
        }
        if (row.role == kCustomerOnly)
            return 0;
    }
    if ((rc = ZU_CheckDevID(devid)) != 0) {
        debug_print("error:ZU_OverSeaRegistration2 ZU_CheckDevID(%d)\n", rc);
        return -19;
    }

    // From here on the clean-up runs on every path.
    // The working directory is removed at the end only when this call made it.
    char workDir[1024] = {};
    bool madeDir = false;
    {
        std::string tmpRoot;
        struct stat st {};
        madeDir = directoryOr(2, "/var/tmp/", tmpRoot) == 0
                  && ::stat(real(tmpRoot + "zcm_" + std::to_string(getpid()) + "/").c_str(), &st) != 0;
    }
    WorkFile registFile, agentFile, archiveFile, transferFile;
    bool machineOpen = false;
    auto finish = [&](int result) {
        if (machineOpen)
            ZU_UninitMachineInfo();
        archiveFile.remove();
        agentFile.remove();
        registFile.remove();
        transferFile.remove();
        progressStep("End");
        if (madeDir && workDir[0])
            ZU_DeleteTempDirectory(1, workDir);
        return result;
    };

    if ((rc = ZU_MakeTempDirectory(sizeof workDir, workDir, "zcm_%d/", static_cast<int>(getpid()))) != 0) {
        ZU_ErrorLocation = 0x490502;
        debug_print("error:ZU_MakeTempDirectory = %d E%06x\n", rc, ZU_ErrorLocation);
        workDir[0] = '\0';
        return finish(rc);
    }
    {
        int wrc = 0;
        const int fd = newWorkFile("ZUFXXXXXX.ZUS", 4, registFile.path, wrc, 0x490205);
        if (fd < 0)
            return finish(wrc);
        ::close(fd);
        if ((rc = ZU_WriteDefaultFile(nullptr, registFile.path.c_str(), 1, table, 36)) != 0) {
            debug_print("error:ZU_WriteDefaultFile %d\n", rc);
            return finish(rc);
        }
    }

    // Settings file.
    std::string settings;
    if (rc_ext->data_dir) {
        settings = rc_ext->data_dir;
    } else {
        char dir[1024];
        rc = ZU_GetDirectory(1, sizeof dir, dir);
        if (rc == 5) {
            settings = "/opt/QZKPrlib/etc/";
        } else if (rc != 0) {
            ZU_ErrorLocation = 0x490602;
            debug_print("error:ZU_GetDirectory = %d E%06x\n", rc, ZU_ErrorLocation);
            return finish(rc);
        } else {
            settings = dir;
        }
    }
    if (settings.empty() || settings.back() != '/')
        settings += '/';
    settings += "zidurar.dft";

    // Site record and mail splitting options.
    zu_env_site2 site {};
    site.machine_id = const_cast<char*>(devid);
    site.mnt_id = rc_ext->mnt_id;
    site.character_code = rc_ext->char_code;
    site.machine_char = rc_ext->machine_char;
    site.timezone = zone;
    zu_mailformat format {};
    if ((rc = ZU_GetStatusZuslib(nullptr, 9, &format, rc_ext->data_dir)) != 0) {
        debug_print("warning: ZU_GetStatusZuslib(MAILFORMAT) %d\n", rc);
        format = {2, 512, 1};
    }
    ZU_SendMailFormat.PartialMode = format.parttype;
    ZU_SendMailFormat.EventDivision = format.EventDivision;
    ZU_SendMailFormat.EncryptType = format.crypttype;

    // Agent information file (new registrations).
    if (row.role == kNew) {
        int wrc = 0;
        const int fd = newWorkFile("ZUFXXXXXX.ZUS", 4, agentFile.path, wrc, 0x490305);
        if (fd < 0)
            return finish(wrc);
        ::close(fd);
        const int32_t connection = row.connection;
        rc = ZU_MakeAgentFile2(nullptr, agentFile.path.c_str(), &site, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, rc_ext->data_dir, &connection, &ZU_ExtendEnvInfo, &local,
                               static_cast<const char*>(local.para[4]), nullptr);
        if (rc != 0) {
            debug_print("error:ZU_MakeAgentFile2 %d\n", rc);
            return finish(rc);
        }
    }

    // File list.
    std::vector<zu_file_attr> files;
    auto add = [&](const char* path, uint32_t type, uint32_t attribute) {
        zu_file_attr a {};
        a.path = path;
        a.type = type;
        a.attribute = attribute;
        a.flags = ZU_XFER_COMPRESS;
        a.code = static_cast<uint16_t>(rc_ext->machine_char);
        files.push_back(a);
    };
    add(registFile.path.c_str(), ZU_dataID_file[8].event_no, 1);
    if (row.role == kNew) {
        uint32_t cfgAttr = (rc_ext->flags & 0x100) ? 2 : 1;
        if (rc_ext->flags & 0x200)
            cfgAttr += 16;
        add(cfgFile, ZU_dataID_file[2].event_no, cfgAttr);
        if (setupFile)
            add(setupFile, ZU_dataID_file[3].event_no, 0);
        add(agentFile.path.c_str(), ZU_dataID_file[9].event_no, 1);
        if (cfgFile2)
            add(cfgFile2, ZU_dataID_file[10].event_no, 17);
        if (setupFile2)
            add(setupFile2, ZU_dataID_file[12].event_no, 16);
    }

    // Archive of the files (one transfer file).
    char dataPath[260] = {};
    int dataFd = -1;
    uint8_t* index = nullptr;
    uint32_t indexLength = 0;
    struct Buffers {
        int& fd;
        uint8_t*& idx;
        ~Buffers()
        {
            if (fd >= 0)
                ::close(fd);
            free(idx);
        }
    } buffers {dataFd, index};
    if (ZU_SendMailFormat.PartialMode != 2) {
        rc = ZU_MakeArchiveSection(files.data(), static_cast<int>(files.size()), nullptr, dataPath, &dataFd, &index,
                                   &indexLength);
        if (rc != 0) {
            debug_print("error:ZU_MakeArchiveSection %d\n", rc);
            return finish(rc);
        }
        archiveFile.path = dataPath;
        if (::lseek(dataFd, 0, SEEK_SET) != 0) {
            ZU_ErrorLocation = 0x490405;
            ZU_ErrorCode = static_cast<uint32_t>(errno);
            debug_print("error:lseek(%d) E%06x\n", errno, ZU_ErrorLocation);
            return finish(-28);
        }
    }

    // Serial number, message text and time stamp.
    if ((rc = ZU_InitMachineInfo(&site, 5000, rc_ext->data_dir)) != 0) {
        debug_print("error:ZU_InitMachineInfo %d\n", rc);
        return finish(rc);
    }
    machineOpen = true;
    const int partition = ZU_ExtendEnvInfo.partition_no;
    uint32_t serial = 0;
    if ((rc = ZU_AccessMachineInfo(0x106, devid, &serial, partition)) != 0) {
        debug_print("error:ZU_AccessMachineInfo %d\n", rc);
        return finish(rc);
    }
    const zu_dataid_row* evt = &ZU_dataID_evt[row.role == kNew ? 19 : 20];
    char text[ZU_EVENT_TEXT];
    int n = snprintf(text, sizeof text, "ZUS%04u%c-%04u UNITID=%s", evt->event_no, ZU_DataIDLetter(evt), serial,
                     devid);
    if (partition != -1 && n > 0 && static_cast<size_t>(n) < sizeof text)
        snprintf(text + n, sizeof text - static_cast<size_t>(n), " NO=%04d", partition);
    std::string stamp = row.role == kNew ? utcTimeText() : std::string();
    const auto* stampBytes = reinterpret_cast<const uint8_t*>(stamp.empty() ? nullptr : stamp.c_str());
    const auto stampLength = static_cast<uint32_t>(stamp.size());

    if (ZU_SendMailFormat.PartialMode != 2) {
        uint8_t* message = nullptr;
        uint32_t messageLength = 0;
        rc = ZU_MakeMessageSection(devid, host, text, stampBytes, stampLength, &message, &messageLength,
                                   static_cast<const char*>(local.para[5]));
        if (rc != 0) {
            debug_print("error:ZU_MakeMessageSection %d\n", rc);
            return finish(rc);
        }
        char out[260] = {};
        rc = ZU_MakeFileSection(rc_ext->machine_char, message, messageLength, index, indexLength, dataFd, nullptr,
                                out);
        free(message);
        ::close(dataFd);
        dataFd = -1;
        free(index);
        index = nullptr;
        if (rc != 0) {
            debug_print("error:ZU_MakeFileSection %d\n", rc);
            return finish(rc);
        }
        transferFile.path = out;
    }

    // Mail settings.
    LogKeys logKeys;
    MailKeys mailKeys;
    if ((rc = readLogKeys(settings, logKeys)) != 0 || (rc = readMailKeys(settings, mailKeys, 64)) != 0) {
        debug_print("error:Failure to lock dftfile.\n");
        return finish(rc);
    }
    zu_env_email2 mail {};
    mail.mail_svr = email->mail_svr;
    mail.mail_from = email->mail_from;
    mail.mail_to = email->mail_to ? email->mail_to : mailKeys.haveTo ? &mailKeys.to[0] : nullptr;
    if (!mail.mail_to) {
        debug_print("error:No Mail To address.(%d)\n", -19);
        return finish(-19);
    }
    mail.mail_timeout = mailKeys.timeout;
    mail.mail_retry = mailKeys.retry;
    mail.mail_retry_term = mailKeys.retryTerm;
    mail.mail_partial = mailKeys.partial;
    mail.mail_port = mailKeys.port;

    zu_comm_log log {};
    log.kind = 0x10000u | static_cast<uint32_t>(row.connection);
    char logName[62] = {};
    memcpy(logName, text, strnlen(text, sizeof logName - 1));
    log.name = logName;
    logKeys.etc.log_file = &logKeys.file[0];
    log.settings = &logKeys.etc;

    const bool divided = ZU_SendMailFormat.PartialMode == 2;
    if ((rc = ZU_SetEnvSMTPCert(devid, rc_ext->data_dir, row.connection)) != 0) {
        debug_print(divided ? "error:ZU_SetEnvSMTPCert (%d)\n" : "error: ZU_SetEnvSMTPCert(%d).\n", rc);
        return finish(rc);
    }
    if ((rc = ZU_CheckSMTPCert()) != 0) {
        debug_print(divided ? "error:ZU_CheckSMTPCert (%d)\n" : "error: ZU_CheckSMTPCert(%d).\n", rc);
        return finish(rc);
    }
    if (divided) {
        rc = ZU_RegistrationDivEvent(&site, email, static_cast<uint32_t>(rc_ext->flags), static_cast<int>(files.size()),
                                     files.data(), rc_ext, host, text, stamp.empty() ? nullptr : stamp.c_str(),
                                     static_cast<int>(stampLength), &log, &local, &ZU_ExtendEnvInfo,
                                     &ZU_SendMailFormat, settings.c_str());
        if (rc != 0)
            debug_print("error:ZU_RegistrationDivEvent (%d)\n", rc);
    } else {
        char subject[9] = {};
        memcpy(subject, text, 8);
        // The centre mail removes its attachment after sending or failing.
        std::vector<char> sent(transferFile.path.begin(), transferFile.path.end());
        sent.push_back('\0');
        transferFile.path.clear();
        char* list[1] = {sent.data()};
        rc = ZU_SendEmail(2, &mail, devid, subject, 1, list, &log, &local, &ZU_ExtendEnvInfo);
        if (rc != 0)
            debug_print("error:ZU_SendEMail %d\n", rc);
    }
    if (rc == 0 && row.role == kNew) {
        std::vector<char> stored(stamp.begin(), stamp.end());
        stored.push_back('\0');
        if ((rc = ZU_AccessMachineInfo(3, devid, stored.data(), partition)) != 0)
            debug_print("error:ZU_AccessMachineInfo %d\n", rc);
    }
    return finish(rc);
}

int ZU_RegistrationDivEvent(const zu_env_site2* site, const zu_email* email, uint32_t opt, int count,
                            zu_file_attr* files, const zu_rc_ext2* rc_ext, const char* host, const char* text,
                            const char* stamp, int stampLength, zu_comm_log* log, const zu_extinfo2* ext,
                            const zu_env_extend* partition, const zu_sendmail_format* format, const char* settings)
{
    if (!settings || !email || count < 1 || !files || !rc_ext)
        return -19;
    MailKeys keys;
    int rc = readMailKeys(settings, keys, 0);
    if (rc != 0) {
        debug_print("error:ZU_LockFile (%d)\n", rc);
        return rc;
    }
    zu_env_email2 mail {};
    mail.mail_svr = email->mail_svr;
    mail.mail_from = email->mail_from;
    mail.mail_to = email->mail_to ? email->mail_to : keys.haveTo ? &keys.to[0] : nullptr;
    if (!mail.mail_to) {
        ZU_ErrorLocation = 0x8701FF;
        ZU_ErrorCode = 0;
        debug_print("error: parameter error E%08x,toaddr=NULL,keyinfo[5].value=NULL\n", ZU_ErrorLocation);
        return -19;
    }
    mail.mail_timeout = keys.timeout;
    mail.mail_retry = keys.retry;
    mail.mail_retry_term = keys.retryTerm;
    mail.mail_partial = keys.partial;
    mail.mail_port = keys.port;
    std::vector<const char*> paths;
    for (int i = 0; i < count && i < 16; ++i)
        paths.push_back(files[i].path);
    rc = ZU_CommDivEvent(0x108, site, opt, static_cast<int>(paths.size()), paths.data(), files, rc_ext->dev_id, host,
                         text, reinterpret_cast<const uint8_t*>(stamp), static_cast<uint32_t>(stampLength), &mail,
                         format, log, ext, partition);
    if (rc != 0)
        debug_print("error:ZU_CommDivEvent (%d)\n", rc);
    return rc;
}

} // extern "C"
