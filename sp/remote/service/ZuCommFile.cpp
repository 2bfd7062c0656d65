// The sender of the file-class reports: the event text and extra field of
// the report by DataID, then one transfer file mailed to the centre, or the
// divided mails in splitting mode 2. See ZuTransfer.h.

#include "ZuTransfer.h"

#include "ZuCenterMail.h"
#include "ZuInternal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace {

// "ZUS<event number><letter>-<serial> UNITID=<device>" (+ " NO=<partition>").
std::string eventHead(const zu_dataid_row* row, uint32_t serial, const char* dev_id)
{
    char buf[160];
    snprintf(buf, sizeof buf, "ZUS%04u%c-%04u UNITID=%.64s", row ? row->event_no : 0u, ZU_DataIDLetter(row),
             serial, dev_id ? dev_id : "");
    std::string s = buf;
    if (ZU_ExtendEnvInfo.partition_no >= 0) {
        snprintf(buf, sizeof buf, " NO=%04d", ZU_ExtendEnvInfo.partition_no);
        s += buf;
    }
    return s;
}

} // namespace

namespace sp::remote::zu {

std::string utcTimeText()
{
    const time_t t = time(nullptr);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[80];
    snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace sp::remote::zu

extern "C" {

int ZU_CommFile(uint32_t dataid, const zu_env_site2* site, const zu_env_sendfile* ftp, uint32_t opt, int count,
                const void* files, const zu_siteinfo* site_info, const char* text, const zu_extinfo2* ext)
{
    (void)ftp;
    int rc = 0;
    if (ext && (rc = ZU_SetEnvExtend(ext, &ZU_ExtendEnvInfo)) != 0) {
        debug_print("error:ZU_SetEnvExtend %d\n", rc);
        return rc;
    }
    char workDir[1024];
    rc = ZU_MakeTempDirectory(sizeof workDir, workDir, "zcm_%d/", static_cast<int>(getpid()));
    if (rc != 0) {
        debug_print("error:ZU_MakeTempDirectory %d\n", rc);
        return rc;
    }
    const char* devId = site_info && site_info->dev_id ? site_info->dev_id : ZU_SiteInfo.machine_id;
    const char* host = site_info && site_info->host_name ? site_info->host_name : ZU_Myhost;
    const int partition = ZU_ExtendEnvInfo.partition_no;

    auto serial = [&](uint32_t& out) {
        int r = ZU_AccessMachineInfo(262, devId, &out, partition);
        if (r != 0)
            debug_print("error:ZU_AccessMachineInfo %d\n", r);
        return r;
    };
    std::string message = text ? text : "";
    std::string extra;
    const void* list = files;
    int listCount = count;
    uint32_t number = 0;
    std::string agentFile;
    std::vector<const char*> agentList;
    if (dataid == 258) {
        extra = utcTimeText();
    } else if (dataid >= 270 && dataid <= 276) {
        static const int rows[7] = {33, 34, 35, 36, 39, 40, 41};
        if ((rc = serial(number)) != 0)
            return rc;
        message = eventHead(&ZU_dataID_evt[rows[dataid - 270]], number, devId);
        if (dataid != 270 && dataid != 272) {
            const char* const* data = static_cast<const char* const*>(files);
            if (data && data[0])
                message += "," + std::string(data[0]).substr(0, dataid == 273 ? 100 : 896);
            list = data ? data + 1 : nullptr;
        }
    } else if (dataid == 264 || dataid == 265) {
        // The agent information file goes with the report (last of its files).
        int wrc = 0;
        const int fd = newWorkFile("ZUFXXXXXX.ZUS", 4, agentFile, wrc, 0x1D0305);
        if (fd < 0)
            return wrc;
        ::close(fd);
        zu_env_operate ope = ZU_OpeInfo;
        if (site_info && site_info->schedule && !site_info->connect_text)
            ope.schedule = *site_info->schedule;
        zu_env_site2 agentSite = ZU_SiteInfo;
        agentSite.machine_id = const_cast<char*>(devId);
        // The agent text and the monitoring list come with the agent report
        // only; a registration's data are its files.
        const void* const* data = static_cast<const void* const*>(files);
        const char* apInfo = dataid == 265 && data && count > 0 ? static_cast<const char*>(data[0]) : nullptr;
        const auto* monitoring =
            dataid == 265 && data && count > 1 ? static_cast<const zu_extagentinfo*>(data[1]) : nullptr;
        rc = ZU_MakeAgentFile2(nullptr, agentFile.c_str(), &agentSite, ftp, &ZU_HttpInfo, &ZU_EmailInfo, &ope,
                               &ZU_SwInfo, &ZU_FirmInfo, ZU_SetupFileDirectory, nullptr, &ZU_ExtendEnvInfo, ext,
                               apInfo, monitoring);
        if (rc != 0) {
            ::unlink(real(agentFile).c_str());
            return rc;
        }
        if (dataid == 264) {
            const char* const* paths = static_cast<const char* const*>(files);
            for (int i = 0; paths && i < count && i < 2; ++i)
                agentList.push_back(paths[i]);
            extra = utcTimeText();
        }
        agentList.push_back(agentFile.c_str());
        list = agentList.data();
        listCount = static_cast<int>(agentList.size());
        if (!text) {
            if ((rc = serial(number)) != 0) {
                ::unlink(real(agentFile).c_str());
                return rc;
            }
            message = eventHead(&ZU_dataID_evt[dataid == 264 ? 19 : 21], number, devId);
        }
    } else if (dataid == 277 || dataid == 278) {
        if ((rc = serial(number)) != 0)
            return rc;
        message = eventHead(ZU_GetDataIDRow(dataid), number, devId) + " SMTP ERROR";
    } else if (dataid == 281 || dataid == 282) {
        if ((rc = serial(number)) != 0)
            return rc;
        message = eventHead(ZU_GetDataIDRow(dataid), number, devId) + ", " + (text ? text : "");
    }

    zu_comm_log log {};
    log.kind = static_cast<uint32_t>(ZU_OpeInfo.model) + 0x10000;
    const std::string logName = message.substr(0, 61);
    log.name = logName.c_str();
    const auto* extraBytes = reinterpret_cast<const uint8_t*>(extra.empty() ? nullptr : extra.data());
    const auto extraLength = static_cast<uint32_t>(extra.size());

    if (ZU_SendMailFormat.PartialMode == 2) {
        rc = ZU_CommDivEvent(dataid, site, opt, listCount, list, nullptr, devId, host, message.c_str(), extraBytes,
                             extraLength, &ZU_EmailInfo, &ZU_SendMailFormat, &log, ext, &ZU_ExtendEnvInfo);
        if (rc != 0)
            debug_print("error:ZU_CommDivEvent %d\n", rc);
    } else {
        char path[260] = {};
        const char* timeText = ext ? static_cast<const char*>(ext->para[5]) : nullptr;
        rc = ZU_MakeTransferFile2(dataid, site, opt, listCount, list, devId, host, message.c_str(), extraBytes,
                                  extraLength, path, timeText);
        if ((opt & 0x0400) && list)
            removeReportInputs(dataid, listCount, list, 0x1D0A02);
        if (rc == 0) {
            zu_env_email2 mail = ZU_EmailInfo;
            if (ZU_SendMailFormat.PartialMode == 1)
                mail.mail_partial = mail.mail_partial ? mail.mail_partial : 64;
            else
                mail.mail_partial = 0;
            char subject[9] = {};
            strncpy(subject, message.c_str(), 8);
            char* sent[1] = {path};
            rc = ZU_SendEmail(2, &mail, devId, subject, 1, sent, &log, ext, &ZU_ExtendEnvInfo);
            if (rc != 0)
                debug_print("error:ZU_SendEmail %d\n", rc);
        }
    }
    if (!agentFile.empty())
        ::unlink(real(agentFile).c_str());
    if (rc == 0 && (dataid == 258 || dataid == 264)) {
        std::vector<char> stamp(extra.begin(), extra.end());
        stamp.push_back('\0');
        rc = ZU_AccessMachineInfo(3, devId, stamp.data(), partition);
    }
    return rc;
}

} // extern "C"
