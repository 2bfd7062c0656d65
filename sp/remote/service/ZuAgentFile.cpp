// The agent information file: how the agent of this machine is set up, for
// the support centre. Every setting of zidurar.dft the centre may need,
// replaced by the caller's records, and never a password, a user name, the
// mail port or the local log settings.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"
#include "remote/service/ZuStatus.h"

using namespace sp::remote::zu;

extern "C" {

zu_def_key ZU_Agent_Key_Table[6] = {{"ALvl", nullptr}, {"AMID", nullptr}, {"AMod", nullptr},
                                    {"ASch", nullptr}, {"AHTO", nullptr}, {"AFTO", nullptr}};

} // extern "C"

namespace {

// The 101 pairs of the file and the texts the function makes for them.
class AgentPairs {
public:
    AgentPairs() : texts_(101)
    {
        memcpy(pairs_, ZU_Def_Key_Table, sizeof pairs_);
        for (zu_def_key& p : pairs_)
            p.value = nullptr;
    }
    zu_def_key* data() { return pairs_; }
    const char* get(const char* key) { return pairs_[defKeyIndex(key)].value; }
    void set(const char* key, const std::string& v)
    {
        const int i = defKeyIndex(key);
        texts_[i] = v;
        pairs_[i].value = texts_[i].data();
    }
    void setNum(const char* key, long v) { set(key, std::to_string(v)); }
    void setText(const char* key, const char* v)
    {
        if (v)
            set(key, v);
        else
            drop(key);
    }
    void drop(const char* key) { pairs_[defKeyIndex(key)].value = nullptr; }
    void defaultTo(const char* key, const char* v)
    {
        if (!get(key))
            set(key, v);
    }

private:
    zu_def_key pairs_[101];
    std::vector<std::string> texts_;
};

struct Buffers {
    char* p[3] = {nullptr, nullptr, nullptr};
    ~Buffers()
    {
        for (char* b : p)
            free(b);
    }
};

} // namespace

extern "C" {

int ZU_MakeAgentFile2(const void* unused1, const char* path, const zu_env_site2* site, const void* unused4,
                      const zu_env_http* http, const zu_env_email2* mail, const zu_env_operate* ope,
                      const zu_env_sw* sw, const zu_env_firm* firm, const char* directory, const int32_t* kind,
                      const zu_env_extend* partition, const zu_extinfo2* ext, const char* apInfo,
                      const zu_extagentinfo* monitoring)
{
    (void)unused1;
    (void)unused4;
    debug_print("start: ZU_MakeAgentFile2\n");
    if (!path || !site || !site->machine_id || !site->mnt_id)
        return -19;
    std::string settings;
    if (int rc = settingsFilePath(directory, "zidurar.dft", settings); rc != 0) {
        debug_print("error:ZU_GetDirectory %d\n", rc);
        return rc;
    }
    AgentPairs a;
    Buffers bufs;
    {
        int lockFd = -1;
        int rc = ZU_LockFile(settings.c_str(), &lockFd);
        if (rc != 0) {
            debug_print("error:Failure to lock dftfile.\n");
            return rc;
        }
        rc = ZU_ReadDefaultFile("Common", settings.c_str(), 0, a.data(), 101, &bufs.p[0]);
        // The schedules are the device's own: none when it has no category.
        if (rc == 0) {
            rc = ZU_ReadDefaultFile(site->machine_id, settings.c_str(), 0, a.data() + defKeyIndex("OpeScheHours"), 4,
                                    &bufs.p[1]);
            if (rc == 0 || rc == 5)
                rc = ZU_ReadDefaultFile(site->machine_id, settings.c_str(), 0, a.data() + defKeyIndex("FirmSchedule"),
                                        5, &bufs.p[2]);
            if (rc == 5)
                rc = 0;
        }
        ZU_UnlockFile(&lockFd);
        if (rc != 0)
            return rc;
    }
    if (sw) {
        a.setText("SwSvr", sw->sw_svr);
        a.setNum("SwPort", sw->sw_port);
        a.setNum("SwTimeout", sw->sw_timeout);
        a.setNum("SwRetry", sw->sw_retry);
        a.setNum("SwRetryTerm", sw->sw_retry_term);
        a.setNum("SwFtPort", sw->sw_ft_port);
        a.setNum("SwFtTimeout", sw->sw_ft_timeout);
        a.setNum("SwFtRetry", sw->sw_ft_retry);
        a.setNum("SwFtRetryTerm", sw->sw_ft_retry_term);
    }
    a.drop("SwHtPort");
    if (http) {
        a.setText("HttpSvr", http->http_svr);
        a.setText("HttpPxy", http->http_pxy);
        a.setText("HttpDir", http->http_dir);
        a.setText("HttpWorkDir", http->http_work_dir);
        a.setNum("HttpPort", http->http_port);
        a.setNum("HttpPxyPort", http->http_pxy_port);
        a.setNum("HttpTimeout", http->http_timeout);
        a.setNum("HttpRetry", http->http_retry);
        a.setNum("HttpRetryTerm", http->http_retry_term);
        a.drop("HttpInsPath");
        a.drop("HttpMntPath");
    }
    if (mail) {
        a.setText("MailSvr", mail->mail_svr);
        a.setText("MailTo", mail->mail_to);
        a.setText("MailFrom", mail->mail_from);
        a.setNum("MailTimeout", mail->mail_timeout);
        a.setNum("MailRetry", mail->mail_retry);
        a.setNum("MailRetryTerm", mail->mail_retry_term);
        a.setNum("MailPartial", mail->mail_partial);
    }
    if (ope || kind) {
        const int32_t model = ope ? ope->model : *kind;
        int type = 0, proto = 0;
        if (!connectionKeys(model, type, proto)) {
            if (ope)
                debug_print("error:eOpe->model %d(ZU_MakeAgentFile2)\n", model);
            else
                debug_print("error:opeModel %d(ZU_MakeAgentFile2)\n", model);
            return -19;
        }
        a.set("OpeModel", "1");
        a.setNum("NetType", type);
        a.setNum("NetProtocol", proto);
    }
    if (ope) {
        a.setNum("OpeFunction", ope->ope_function);
        a.setNum("OpeScheHours", ope->schedule.hours);
        a.setNum("OpeScheMinutes", ope->schedule.minutes);
        a.setNum("OpeScheInterval", ope->schedule.interval);
        const bool weekly = ope->schedule.interval == 3 || ope->schedule.interval == 4;
        a.set("OpeScheDay", weekly ? std::to_string(ope->schedule.day) : std::string());
    }
    if (firm) {
        a.setNum("FirmDownload", firm->firm_download);
        a.setNum("FirmApply", firm->firm_apply);
    }
    for (const char* k : {"LogFile", "LogSize", "LogDay", "SsvrVl"})
        a.drop(k);
    a.set("FmtLvl", "0x0003");
    const uint32_t version = ZU_GetVersion();
    char alvl[16];
    snprintf(alvl, sizeof alvl, "0x%02lx%02lx", static_cast<unsigned long>((version >> 24) & 0xFF),
             static_cast<unsigned long>((version >> 16) & 0xFF));
    a.set("ALvl", alvl);
    a.set("MachineID", site->machine_id);
    a.set("MntID", site->mnt_id);
    switch (site->character_code) {
    case 0: a.set("CharacterCode", "0"); break;
    case 1: a.set("CharacterCode", "1"); break;
    case 16: a.set("CharacterCode", "2"); break;
    default: return -19;
    }
    char mc[16];
    snprintf(mc, sizeof mc, "0x%04X", static_cast<unsigned>(static_cast<int32_t>(site->machine_char)));
    a.set("MachineChar", mc);
    if (const zu_timezone* tz = site->timezone) {
        if (tz->tz_level < 0 || tz->tz_level > 3)
            return -19;
        a.setNum("TzLevel", tz->tz_level);
        if (tz->tz_level == 1 || tz->tz_level == 2)
            a.setText("StdGmtOff", tz->std_gmt_off);
        if (tz->tz_level == 2) {
            a.setText("DstGmtOff", tz->dst_gmt_off);
            a.setText("DstRule", tz->dst_rule);
        }
        if (tz->tz_level == 3)
            a.setText("ZoneInfo", tz->zone_info);
    }
    for (const char* k : {"HttpUID", "HttpPasswd", "LibMode", "Pop3UID", "Pop3Passwd", "MailPort", "AuthUID",
                          "AuthPasswd"})
        a.drop(k);
    if (partition && partition->partition_no != -1) {
        char no[16];
        snprintf(no, sizeof no, "%04d", partition->partition_no);
        a.set("PartitionNo", no);
        a.setNum("MainPartiton", partition->main_partition);
    } else {
        a.drop("PartitionNo");
        a.drop("MainPartiton");
    }
    a.defaultTo("PowerEvent", "1");
    if (ext && ext->para[3]) {
        const zu_firmsche* fs = static_cast<const zu_firmsche*>(ext->para[3]);
        if (int rc = ZU_CheckFirmSche(fs); rc != 0)
            return rc;
        a.setNum("FirmSchedule", fs->mode);
        if (fs->mode == 1) {
            a.setNum("FirmScheHours", fs->hours);
            a.setNum("FirmScheMinutes", fs->minutes);
            a.setNum("FirmScheInterval", fs->interval);
            a.setNum("FirmScheDay", fs->day);
        }
    }
    const char* const firmSche[4] = {"FirmScheHours", "FirmScheMinutes", "FirmScheInterval", "FirmScheDay"};
    if (a.get("FirmSchedule") && strcmp(a.get("FirmSchedule"), "-1") == 0) {
        a.drop("FirmSchedule");
        for (const char* k : firmSche)
            a.drop(k);
    } else if (a.get("FirmScheHours") && strcmp(a.get("FirmScheHours"), "-1") == 0) {
        for (const char* k : firmSche)
            a.drop(k);
    }
    if (apInfo)
        a.set("APInfo", apInfo);
    if (monitoring && monitoring->table) {
        static const char* const kMonitor[5] = {"LogMonLvl", "LogThresholdErr", "LogThresholdWarn", "DiskMonLvl",
                                                "DiskThresholdErr"};
        for (int32_t i = 0; i < monitoring->num; ++i) {
            const zu_extitem& e = monitoring->table[i];
            if (!e.value)
                continue;
            const char* key = "DiskThresholdWarn";
            for (const char* m : kMonitor)
                if (e.key && strcmp(e.key, m) == 0)
                    key = m;
            a.set(key, e.value);
        }
    }
    // Firmware reception: on by the record's download word, else by the
    // settings (absent counts as on); never over a NetProtocol of 1.
    bool firmOn = firm ? firm->firm_download != 0
                       : (!a.get("FirmDownload") || strtol(a.get("FirmDownload"), nullptr, 10) != 0);
    if (a.get("NetProtocol") && a.get("NetProtocol")[0] == '1')
        firmOn = false;
    if (!firmOn) {
        debug_print("info:overwrite FirmSchedule(fwrcvflag=%d)\n", 0);
        a.set("FirmSchedule", "0");
    }
    a.drop("PPWSaveDir");
    a.defaultTo("PPWSaveDirMax", "0");
    a.drop("ErrLogFile");
    a.defaultTo("ErrLogMode", "0");
    a.defaultTo("DelegateType", "0");
    a.defaultTo("SMTPoverSSLMode", "0");
    a.defaultTo("IPPriority", "1");
    a.defaultTo("IPConnectTarget", "1");
    a.drop("IPv4mapped");
    const int rc = ZU_WriteDefaultFile(nullptr, path, 1, a.data(), 101);
    if (rc != 0)
        debug_print("error:ZU_WriteDefaultFile %d\n", rc);
    return rc;
}

} // extern "C"
