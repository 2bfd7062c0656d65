// Event reports: the one-line event text of a data item, its mail to the
// centre as a small transfer file, the next scheduled connection time, and
// the procedure of the connection event (connection check transfers and
// the agent information that follows). See ZuComm.h.

#include "ZuComm.h"

#include "ZuInternal.h"
#include "ZuCenterMail.h"
#include "ZuTransfer.h"

#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace {

constexpr size_t kTextMax = ZU_EVENT_TEXT - 1;

std::string boundedFmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string boundedFmt(const char* f, ...)
{
    va_list ap;
    va_start(ap, f);
    char buf[256];
    const int n = vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n)
                                                                                       : sizeof buf - 1);
}

std::string cut(const char* s, size_t n) { return s ? std::string(s, strnlen(s, n)) : std::string(); }

bool textOnly(uint32_t d)
{
    return d == 6 || d == 7 || d == 10 || d == 11 || d == 13 || d == 15 || (d >= 19 && d <= 24) ||
           (d >= 26 && d <= 30) || d == 517 || d == 518 || d == 520;
}

bool knownModel(int32_t m) { return m == 1 || m == 32 || m == 257 || m == 288 || m == 544 || m == 800; }

const char* deviceOf(const zu_siteinfo* site)
{
    return site && site->dev_id && site->dev_id[0] ? site->dev_id : ZU_SiteInfo.machine_id;
}

std::string localText(time_t t)
{
    applySystemZone();
    struct tm tm {};
    localtime_r(&t, &tm);
    return boundedFmt("%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
               tm.tm_sec);
}

} // namespace

extern "C" {

zu_def_key ZU_Connect_Key_Table[5] = {
    {"Fmt", nullptr}, {"Sml", nullptr}, {"Aml", nullptr}, {"SFm", nullptr}, {"MaL", nullptr}};

int ZU_CompConnectionTime(const zu_schedule* Schedule, time_t Now, char* Out)
{
    applySystemZone();
    struct tm l {};
    localtime_r(&Now, &l);
    const zu_schedule s = Schedule ? *Schedule : zu_schedule {0, 0, 0, 0};
    if (s.interval == 4) {
        strcpy(Out, localText(Now).c_str());
        return 0;
    }
    long delta = s.hours * 3600L + s.minutes * 60L - (l.tm_hour * 3600L + l.tm_min * 60L + l.tm_sec);
    int wrapped = 0;
    if (delta < 1) {
        delta += 86400;
        wrapped = 1;
    }
    const int w = l.tm_wday;
    if (s.interval == 1) {
        if ((w == 0 && !wrapped) || (w == 6 && wrapped))
            delta += 86400;
    } else if (s.interval == 2) {
        const int v = (w == 0 ? 7 : w) + wrapped;
        if (v == 6 || v == 7)
            delta += (8 - v) * 86400L;
    } else if (s.interval == 3) {
        const int e = s.day - w;
        if (e > 0)
            delta += (e - wrapped) * 86400L;
        else if (e < 0)
            delta += (e - wrapped) * 86400L + 604800L;
        else if (wrapped)
            delta += 518400L;
    }
    time_t t = Now + delta;
    // The schedule is wall-clock time: a summer-time change between now and
    // then moves the instant by the zone's shift.
    const long z = timezone;   // standard offset west of UTC
    struct tm at {};
    localtime_r(&t, &at);
    if (l.tm_isdst > 0) {
        const long k = l.tm_gmtoff + z;
        if (at.tm_isdst <= 0)
            t += k;
    } else if (at.tm_isdst > 0) {
        const long k = at.tm_gmtoff + z;
        t -= k;
        struct tm again {};
        localtime_r(&t, &again);
        if (again.tm_isdst <= 0)
            t += k;
    }
    strcpy(Out, localText(t).c_str());
    return 0;
}

int ZU_MakeEventText(uint32_t DataID, uint32_t Opt, void* Data, const zu_siteinfo* SiteInfo, const char* dev_id,
                     uint32_t serial, char* out)
{
    (void)Opt;
    const zu_dataid_row* row = ZU_GetDataIDRow(DataID);
    if (!row || !out)
        return -19;
    std::string t = boundedFmt("ZUS%04u%c-%04u UNITID=", row->event_no, ZU_DataIDLetter(row), serial % 10000);
    t += cut(dev_id, kTextMax);
    if (ZU_ExtendEnvInfo.partition_no != -1)
        t += boundedFmt(" NO=%04d", ZU_ExtendEnvInfo.partition_no);
    const auto* errfile = static_cast<const zu_errfile*>(Data);
    const char* text = static_cast<const char*>(Data);
    if (DataID >= 513 && DataID <= 520) {
        if (text)
            t += "," + cut(text, kTextMax);
    } else if (DataID == ZU_ERROR2) {
        const char* const* list = static_cast<const char* const*>(Data);
        if (list && list[0])
            t += "," + cut(list[0], kTextMax);
    } else {
        switch (DataID) {
        case 1:
            t += ",UNIT=" + cut(ZU_SiteInfo.mnt_id, kTextMax) + ",V/L=0010";
            break;
        case 2:
        case 3:
            if (text)
                t += "," + cut(text, 135);
            break;
        case 11:
            if (errfile) {
                t += boundedFmt(",ERRNO=%04X", static_cast<uint32_t>(errfile->error_code) & 0xFFFF);
                const zu_getfile* f = errfile->file;
                t += ",FILE=" + cut(f ? f->file_name : nullptr, kTextMax) + ",V/L=" +
                     cut(f ? f->version_level : nullptr, kTextMax);
            }
            break;
        case 12:
        case 13:
            if (errfile)
                t += boundedFmt(",ERRNO=%04X", static_cast<uint32_t>(errfile->error_code) & 0xFFFF);
            break;
        case 14: {
            std::string when;
            if (SiteInfo && SiteInfo->connect_text) {
                when = cut(SiteInfo->connect_text, kTextMax);
            } else {
                char buf[64] = {};
                ZU_CompConnectionTime(SiteInfo && SiteInfo->schedule ? SiteInfo->schedule : &ZU_OpeInfo.schedule,
                                      time(nullptr), buf);
                when = buf;
            }
            const uint32_t v = ZU_GetVersion();
            t += ",CONNECTION=" + when + boundedFmt(",V/L=%02x%02x", v >> 24, (v >> 16) & 0xFF);
            break;
        }
        case 16:
            if (errfile && errfile->file)
                t += ",FILE=" + cut(errfile->file->file_name, kTextMax) + ",V/L=" +
                     cut(errfile->file->version_level, kTextMax);
            else if (errfile)
                t += boundedFmt(",ERRNO=%04X", static_cast<uint32_t>(errfile->error_code) & 0xFFFF);
            break;
        case 23:
            if (text)
                t += "," + cut(text, 100);
            break;
        case 31:
            t += ",STATUS=POWEROFF";
            break;
        case 32:
            t += ",STATUS=POWERON";
            break;
        case 37:
            if (text)
                t += ",RESTART=" + cut(text, kTextMax);
            break;
        default:
            break;
        }
    }
    // Every part is bounded by the whole: the text fits its 2048-byte buffer.
    if (t.size() > kTextMax)
        t.resize(kTextMax);
    memcpy(out, t.c_str(), t.size() + 1);
    return 0;
}

int ZU_CommEventMail(const zu_env_email2* MailInfo, uint32_t DataID, int16_t MachineChar, const char* Text,
                     const char* DevID, const char* Host, zu_comm_log* LogRecord, const zu_extinfo2* Ext2)
{
    if (!MailInfo)
        return -19;
    zu_env_email2 mail = *MailInfo;
    int rc;
    if (Ext2 && (rc = ZU_SetEnvExtend(Ext2, &ZU_ExtendEnvInfo)) != 0) {
        debug_print("error:ZU_SetEnvExtend %d\n", rc);
        return rc;
    }
    const char* timeText = Ext2 ? static_cast<const char*>(Ext2->para[5]) : nullptr;
    uint8_t* message = nullptr;
    uint32_t length = 0;
    rc = ZU_MakeMessageSection(DevID, Host ? Host : ZU_Myhost, Text, nullptr, 0, &message, &length, timeText);
    if (rc != 0) {
        debug_print("error:ZU_MakeMessageSection %d\n", rc);
        return rc;
    }
    char path[260] = {};
    rc = ZU_MakeFileSection(MachineChar, message, length, nullptr, 0, -1, nullptr, path);
    free(message);
    if (rc != 0) {
        debug_print("error:ZU_MakeFileSection %d\n", rc);
        return rc;
    }
    progressStep("ZUMRAFileCreate");
    if (DataID == 31) {
        // Power is going: one attempt only.
        mail.mail_retry = 0;
        mail.mail_retry_term = 0;
    }
    char subject[9] = {};
    if (LogRecord && LogRecord->name)
        strncpy(subject, LogRecord->name, 8);
    char* files[1] = {path};
    rc = ZU_SendEmail(1, &mail, DevID, subject[0] ? subject : nullptr, 1, files, LogRecord, Ext2, &ZU_ExtendEnvInfo);
    if (rc != 0)
        debug_print("error:ZU_SendEmail %d\n", rc);
    // The centre mail removes the attachment after a send; not after a
    // failure before it.
    ::unlink(real(path).c_str());
    return rc;
}

int ZU_CommEvent(uint32_t DataID, uint32_t Opt, void* Data, const zu_siteinfo* SiteInfo, char* EvtStr,
                 zu_extinfo2* Ext2)
{
    int rc;
    if (Ext2 && (rc = ZU_SetEnvExtend(Ext2, &ZU_ExtendEnvInfo)) != 0) {
        debug_print("error:ZU_SetEnvExtend %d\n", rc);
        return rc;
    }
    const char* devid = deviceOf(SiteInfo);
    uint32_t serial = 0;
    if ((rc = ZU_AccessMachineInfo(262, devid, &serial, ZU_ExtendEnvInfo.partition_no)) != 0) {
        debug_print("error:AccessMachineInfo %d\n", rc);
        return rc;
    }
    std::vector<char> text(ZU_EVENT_TEXT, '\0');
    if ((rc = ZU_MakeEventText(DataID, Opt, Data, SiteInfo, devid, serial, text.data())) != 0)
        return rc;
    if (EvtStr)
        memcpy(EvtStr, text.data(), strlen(text.data()) + 1);
    void* const* list = static_cast<void* const*>(Data);
    if (DataID == ZU_ERROR2 && list && list[1]) {
        rc = ZU_CommFile(ZU_ERROR2, &ZU_SiteInfo, &ZU_FTPInfo, Opt, 1, &list[1], SiteInfo, text.data(), Ext2);
        if (rc != 0)
            debug_print("error:ZU_CommEvent() ZU_CommFile=%d\n", rc);
        return rc;
    }
    const int32_t model = ZU_OpeInfo.model;
    const std::string logName(text.data(), strnlen(text.data(), 61));
    zu_comm_log log {};
    log.kind = static_cast<uint32_t>(model) & 0xFFFF;
    log.name = logName.c_str();
    const bool http = !(model & 0x100);
    if (knownModel(model)) {
        if (textOnly(DataID))
            return 0;
        const std::string now = localText(time(nullptr));
        bool mailed = false;
        if (DataID == ZU_CONNECT) {
            if (http) {
                log.kind = (log.kind & 0xFFFF) | 0x20000;
                rc = ZU_CommEventHttp(1, &ZU_SiteInfo, &ZU_HttpInfo, &ZU_SwInfo, model, SiteInfo, now.c_str(), &log,
                                      &ZU_ExtendEnvInfo, Ext2);
                if (rc != 0) {
                    debug_print("error:ZU_CommEventHttp %d\n", rc);
                    return rc;
                }
            }
            if (list && list[1]) {
                rc = ZU_ConnectChkEx(devid, text.data(), static_cast<zu_connectinfo*>(list[1]), SiteInfo, Ext2, Opt);
                if (rc != 0) {
                    debug_print("error:ZU_CommEvent() ZU_ConnectChkEx = %d\n", rc);
                    return rc;
                }
                mailed = true;
            }
        }
        if (!mailed) {
            log.kind = (log.kind & 0xFFFF) | 0x10000;
            rc = ZU_CommEventMail(&ZU_EmailInfo, DataID, ZU_SiteInfo.machine_char, text.data(), devid,
                                  SiteInfo ? SiteInfo->host_name : nullptr, &log, Ext2);
            if (rc != 0) {
                debug_print("error:ZU_CommEventMail %d\n", rc);
                return rc;
            }
            if (DataID >= 2 && DataID <= 5 && http) {
                log.kind = (log.kind & 0xFFFF) | 0x20000;
                rc = ZU_CommEventHttp(DataID, &ZU_SiteInfo, &ZU_HttpInfo, nullptr, model, SiteInfo, now.c_str(), &log,
                                      &ZU_ExtendEnvInfo, Ext2);
                if (rc != 0) {
                    debug_print("error:ZU_CommEventHttp %d\n", rc);
                    return rc;
                }
            }
            if (DataID == 14 && http && Opt != 0 && !(Opt & ZU_OPT_NOFIRMCHECK)) {
                int32_t state = 0;
                log.kind = (log.kind & 0xFFFF) | 0x20000;
                rc = ZU_CheckDownloadFirm(devid, &ZU_HttpInfo, &ZU_SwInfo, model, Data, &state, &log,
                                          &ZU_ExtendEnvInfo);
                const bool quiet = state == 0 || state == 1 || state == 6;
                if (Ext2 && Ext2->para[2]) {
                    auto* pair = static_cast<int32_t*>(Ext2->para[2]);
                    pair[0] = quiet ? 0 : 2;
                    pair[1] = state;
                }
                if (rc == 0 || rc == 1)
                    return rc;
                debug_print("error:ZU_CheckDownLoadFirm %d\n", rc);
                if (rc == -18 || quiet)
                    return rc;
                const uint32_t location = ZU_ErrorLocation, code = ZU_ErrorCode;
                zu_errfile failed {state, nullptr};
                zu_extinfo2 local {};
                local.num = 6;
                local.para[0] = Ext2 ? Ext2->para[0] : nullptr;
                local.para[1] = Ext2 ? Ext2->para[1] : nullptr;
                const int erc = ZU_CommEvent(16, 0, &failed, SiteInfo, nullptr, &local);
                if (erc != 0) {
                    debug_print("error:ZU_CommEvent(DZUSAPIERR) %d\n", erc);
                    return erc;
                }
                ZU_ErrorLocation = location;
                ZU_ErrorCode = code;
                return rc;
            }
        }
    }
    if (DataID == ZU_CONNECT) {
        rc = ZU_ConnectEventProc(1, &ZU_SiteInfo, &ZU_HttpInfo, &ZU_SwInfo, model, Opt, SiteInfo, nullptr, Ext2,
                                 list);
        if (rc != 0)
            debug_print("error:ZU_ConnectEventProc %d\n", rc);
        return rc;
    }
    return 0;
}

int ZU_ConnectEventProc(uint32_t DataID, const zu_env_site2* Site, const zu_env_http* Http, const zu_env_sw* Sw,
                        int32_t Model, uint32_t Opt, const zu_siteinfo* SiteInfo, const char* TimeText,
                        zu_extinfo2* Ext2, void* const* Data)
{
    (void)DataID, (void)Site, (void)Http, (void)Sw, (void)Model, (void)TimeText;
    if (Opt & ZU_OPT_CONNECT_NOAGENT)
        return 0;
    std::vector<char> text(ZU_EVENT_TEXT, '\0');
    int rc = ZU_CommEvent(21, 0, nullptr, SiteInfo, text.data(), Ext2);
    if (rc != 0) {
        debug_print("error:ZU_CommEvent %d\n", rc);
        return rc;
    }
    void* list[2] = {Data ? Data[0] : nullptr, Data ? Data[2] : nullptr};
    rc = ZU_CommFile(265, &ZU_SiteInfo, &ZU_FTPInfo, Opt & ZU_OPT_DELETE_INPUT, 2, list, SiteInfo, text.data(),
                     Ext2);
    if (rc != 0)
        debug_print("error:ZU_CommFile %d\n", rc);
    return rc;
}

int ZU_MakeConnectInfoFile(const char* DevID, const char* Path, zu_connectinfo* ConnectInfo)
{
    (void)DevID;
    if (!Path || !ConnectInfo) {
        debug_print("error: ZU_MakeConnectInfoFile() ParameterError\n");
        return -19;
    }
    static char empty[] = "";
    // An empty address stands for "none given": the centre expects the field
    // in address form.
    static char placeholder[] = "nobody@localhost.invalid";
    if (!ConnectInfo->sml)
        ConnectInfo->sml = empty;
    if (!ConnectInfo->aml)
        ConnectInfo->aml = empty;
    else if (!ConnectInfo->aml[0])
        ConnectInfo->aml = placeholder;
    char fmtText[16], sfm[16];
    snprintf(fmtText, sizeof fmtText, "0x%04d", ConnectInfo->fmt);
    snprintf(sfm, sizeof sfm, "%d", ConnectInfo->format);
    zu_def_key pairs[5];
    memcpy(pairs, ZU_Connect_Key_Table, sizeof pairs);
    pairs[0].value = fmtText;
    pairs[1].value = ConnectInfo->sml;
    pairs[2].value = ConnectInfo->aml;
    pairs[3].value = sfm;
    pairs[4].value = ConnectInfo->mlang;
    const int rc = ZU_WriteDefaultFile(nullptr, Path, 0, pairs, 5);
    if (rc != 0)
        debug_print("error: ZU_MakeConnectInfoFile() ZU_WriteDefaultFile ret = %d\n", rc);
    return rc;
}

int ZU_MakeConnectTestFile(const char* Path, long Size)
{
    if (!Path) {
        debug_print("error: ZU_MakeConnectTestFile() filename = NULL\n");
        return -19;
    }
    if (Size < 0)
        Size = 0;
    Fd f(::open(real(Path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.get() < 0) {
        debug_print("error: ZU_MakeConnectTestFile(%s) file can't be made.errno=%d\n", Path, errno);
        return -28;
    }
    std::vector<uint32_t> words;
    try {
        words.resize(static_cast<size_t>(Size) / 4 + 1);
    } catch (...) {
        debug_print("error: ZU_MakeConnectTestFile() malloc errno = %d\n", ENOMEM);
        return -14;
    }
    srand(static_cast<unsigned>(time(nullptr)) + static_cast<unsigned>(getpid()));
    for (uint32_t& w : words)
        w = static_cast<uint32_t>(rand());
    if (!writeAll(f.get(), words.data(), static_cast<size_t>(Size))) {
        debug_print("error: ZU_MakeConnectTestFile(%s) file can't be made. errno=%d\n", Path, errno);
        return -28;
    }
    return 0;
}

int ZU_ConnectChkEx(const char* DevID, const char* Text, zu_connectinfo* ConnectInfo, const zu_siteinfo* SiteInfo,
                    zu_extinfo2* Ext2, uint32_t Opt)
{
    zu_env_gmail2 gmail {};
    int rc = ZU_GuiGetEnv4(DevID, nullptr, nullptr, nullptr, &gmail, nullptr, nullptr, nullptr, nullptr);
    const uint32_t partialKb = gmail.mail_partial;
    ZU_GuiFree();
    if (rc != 0) {
        debug_print("error: ZU_ConnectChkEx() ZU_GuiGetEnv %d\n", rc);
        return rc;
    }
    // Both files are made exclusively, owner-only, under their final names
    // and kept until sent.
    std::string info, test;
    auto cleanup = [&] {
        if (!info.empty())
            ::unlink(real(info).c_str());
        if (!test.empty())
            ::unlink(real(test).c_str());
    };
    int fd = newWorkFile("ZUMXXXXXX.ZUS", 4, info, rc, 0x420205);
    if (fd < 0) {
        debug_print("error: ZU_ConnectChkEx() 01-mkstemp() errno = %d\n", errno);
        return rc;
    }
    ::close(fd);
    if ((rc = ZU_MakeConnectInfoFile(DevID, info.c_str(), ConnectInfo)) != 0) {
        debug_print("error: ZU_ConnectChkEx() ZU_MakeConnectInfoFile %d\n", rc);
        cleanup();
        return rc;
    }
    const int mode = ZU_SendMailFormat.PartialMode;
    const bool partial = mode == 1 && partialKb != 0;
    std::string first = cut(Text, kTextMax) + (mode == 2 ? ",PATTERN=SD,SMALL,PARTSET=ON"
                                               : partial ? ",PATTERN=SP,SMALL,PARTSET=ON"
                                                         : ",PATTERN=SL,SMALL,PARTSET=OFF");
    const char* one[1] = {info.c_str()};
    rc = ZU_CommFile(1, &ZU_SiteInfo, &ZU_FTPInfo, 0, 1, one, SiteInfo, first.c_str(), Ext2);
    if (rc != 0) {
        debug_print("error: ZU_ConnectChkEx() ZU_CommFile %d\n", rc);
        cleanup();
        return rc;
    }
    progressPhase();
    std::string second = cut(Text, kTextMax) + (mode == 2 ? ",PATTERN=SD,DIVSIZE,PARTSET=ON"
                                                : partial ? ",PATTERN=SP,PARTIAL,PARTSET=ON"
                                                          : ",PATTERN=SL,LARGE,PARTSET=OFF");
    fd = newWorkFile("ZUMXXXXXX.ZUS", 4, test, rc, 0x420205);
    if (fd < 0) {
        debug_print("error: ZU_ConnectChkEx() 02-mkstemp() errno = %d\n", errno);
        cleanup();
        return rc;
    }
    ::close(fd);
    long target = 0;
    uint32_t kb = 0;   // bytes
    if (ZU_OpeInfo.model & 32) {
        if ((rc = ZU_GetSchDefData(9, &kb)) != 0) {
            debug_print("error: ZU_ConnectChkEx() ZU_GetSchDefData() = %d\n", rc);
            cleanup();
            return -28;
        }
        target = static_cast<long>(kb);
    } else if (mode == 2) {
        target = static_cast<long>(ZU_GetFileSizeFromEventDivSize(&ZU_SendMailFormat));
    } else if (partial) {
        target = static_cast<long>(partialKb * 1024 * 1.2);
    } else {
        if ((rc = ZU_GetSchDefData(2, &kb)) != 0) {
            debug_print("error: ZU_ConnectChkEx() ZU_GetSchDefData() = %d\n", rc);
            cleanup();
            return -28;
        }
        target = static_cast<long>(kb);
    }
    struct stat st {};
    if (::stat(real(info).c_str(), &st) != 0) {
        debug_print("error: ZU_ConnectChkEx() stat(%d)\n", errno);
        cleanup();
        return -1;
    }
    // An information file larger than the target leaves an empty test file.
    const long size = target > st.st_size ? target - static_cast<long>(st.st_size) : 0;
    if ((rc = ZU_MakeConnectTestFile(test.c_str(), size)) != 0) {
        debug_print("error: ZU_ConnectChkEx() ZU_MakeConnectTestFile %d\n", rc);
        cleanup();
        return rc;
    }
    const char* two[2] = {info.c_str(), test.c_str()};
    rc = ZU_CommFile(1, &ZU_SiteInfo, &ZU_FTPInfo, Opt & ZU_OPT_DELETE_INPUT, 2, two, SiteInfo, second.c_str(), Ext2);
    cleanup();
    if (rc != 0) {
        debug_print("error: ZU_ConnectChkEx() ZU_CommFile %d\n", rc);
        return rc;
    }
    progressPhase();
    return 0;
}

} // extern "C"
