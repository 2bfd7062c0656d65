// The error event report: level, repeat and maintenance checks, the event
// text, its sending, the attachments (error log archive, SEL archive,
// hardware configuration text) and the level kept on the unit.

#include "remote/daemons/Zumra.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/eventlog/SplogApi.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"

// Reports one error record to the gateway. ErrorEventReport::execute filters by level, repeat and
// maintenance, has composeText build the event line and sends it, then collects up to three files
// and sends them in a second call. CommRecord supplies the pointer array for both calls and owns
// the buffers behind most of its slots. The record is a raw byte block read at fixed offsets.
// updateLevel runs last, depending on the results of both calls.
extern "C" int zqlib_checkerrorlog(int BMCInst, int logId);
extern "C" int zqlib_geterrorlog(int BMCInst, int logId, const char* output);

namespace zumra {

// The slots point into this same object, so it must not be copied or moved before the call. The
// list is borrowed: the event text with count 0, or an array of count file paths.
CommRecord::CommRecord(uint32_t dataItem, int32_t n, void* list) : item(dataItem), count(n)
{
    init_extinfo2(&ext, extText, sizeof extText, pair);
    rec[0] = &item;
    rec[1] = &second;
    rec[2] = &count;
    rec[3] = list;
    rec[5] = reply;
    rec[7] = &extSize;
    rec[8] = message;
}

// Call this after construction, since the constructor initialises ext. The time is copied, so the
// caller's buffer need not live on.
void CommRecord::withTime(const char* time)
{
    snprintf(timeText, sizeof timeText, "%s", time);
    ext.num = 7;
    ext.para[5] = timeText;
    rec[6] = &ext;
}

ErrorEventReport* ErrorEventReport::getInstance()
{
    static ErrorEventReport* instance = new ErrorEventReport();
    return instance;
}

namespace {

// Also serves as the filter: null for any other value, so 0 or 96 is not reported.
const char* levelText(uint8_t level)
{
    switch (level) {
    case 32: return "Notice:";
    case 64: return "Warning:";
    case 128: return "Alarm:";
    default: return nullptr;
    }
}

bool realExists(const std::string& sysPath, off_t* size = nullptr)
{
    struct stat st;
    if (::stat(sp::platform::rootPath(sysPath).c_str(), &st) != 0)
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

// While the check returns 2 it waits 5 seconds, at most 12 times, so this can block for a minute;
// then the fetch is tried anyway. An empty file counts as failure and is removed.
bool makeErrorArchive(const uint8_t* record, const std::string& path)
{
    const int inst = record[67];
    uint16_t logId;
    memcpy(&logId, record + 16, 2);
    // The log store's save of this error is another process's work: the
    // waits for it are not shortened by the clock's scale.
    for (int i = 0; i < 12 && zqlib_checkerrorlog(inst, logId) == 2; ++i)
        sp::platform::clock::sleepPeerUs(5000 * 1000);
    const int rc = zqlib_geterrorlog(inst, logId, path.c_str());
    off_t size = 0;
    if (rc != 0 || !realExists(path, &size) || size == 0) {
        utrace(kLvError, 0x0702, 0x0B, static_cast<uint32_t>(rc));
        ::unlink(sp::platform::rootPath(path).c_str());
        return false;
    }
    return true;
}

} // namespace

// Returns 0, -1 for an empty unit area or unknown level, or -2 when names can't be read; out is
// set on success alone. execute must load message_ first.
int ErrorEventReport::composeText(const uint8_t* record, uint8_t level, std::string& out)
{
    trace(kLvDebug, 0x0704, 0x01);
    static const uint8_t zero[32] = {};
    if (memcmp(record + 32, zero, 32) == 0)
        return -1;
    const char* prefix = levelText(level);
    if (!prefix)
        return -1;
    char hosts[512];
    // Two host names of 256 bytes, one per unit. Missing hosts get a placeholder, whereas missing
    // unit or part names end the report.
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_HOSTNAME, record, hosts) != 0) {
        memset(hosts, 0, sizeof hosts);
        strcpy(hosts, "--NoHostName--");
        strcpy(hosts + 256, "--NoHostName--");
    }
    hosts[255] = hosts[511] = '\0';
    char names[64];
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, record, names) != 0)
        return -2;
    char desc[129];
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, record, desc) != 0)
        return -2;
    desc[128] = '\0';
    // The unit id is rebuilt as byte 48, a zero and the six bytes from 52; the second unit uses 50
    // and 58.
    uint8_t upid[8] = {record[48], 0};
    memcpy(upid + 2, record + 52, 6);
    std::string text = prefix;
    text += hosts;
    text += std::string(names, strnlen(names, 32)) + "(" + serialNumber(upid) + "):";
    // A zero here means no second unit. With one the line reads
    // "Alarm:h1CMU#0(S1):h2PSU#1(S2):part:message:codes"; without it,
    // "Alarm:h1CMU#0(S1)::part:message:codes".
    if (record[50] != 0) {
        uint8_t second[8] = {record[50], 0};
        memcpy(second + 2, record + 58, 6);
        text += hosts + 256;
        text += std::string(names + 32, strnlen(names + 32, 32)) + "(" + serialNumber(second) + ")";
    }
    text += ":";
    text += desc;
    text += ":";
    text += std::string(message_, strnlen(message_, sizeof message_));
    uint32_t latch[8];
    memcpy(latch, record + 96, sizeof latch);
    char codes[80];
    snprintf(codes, sizeof codes, ":%08X %08X %08X %08X %08X %08X %08X %08X", latch[0], latch[1], latch[2], latch[3],
             latch[4], latch[5], latch[6], latch[7]);
    out = text + codes;
    return 0;
}

// Returns 1 once the event was sent or answered with -202, even if the files failed, and 0 when
// the record was dropped or the event refused.
int ErrorEventReport::execute(const uint8_t* record)
{
    trace(kLvInfo, 0x0702, 0x01);
    uint8_t level = 0;
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_SEVERITY, record, &level) != 0) {
        trace(kLvError, 0x0702, 0x09);
        return 0;
    }
    if (!levelText(level)) {
        trace(kLvInfo, 0x0702, 0x03, level);
        return 0;
    }
    time_t now = 0;
    // The repeat check comes first and receives now, which updateLevel gets at the end.
    if (repeatCheck(record, &now) || maintenanceCheck(record)) {
        trace(kLvInfo, 0x0702, 0x04, level);
        return 0;
    }
    record_ = record;
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_MESSAGE, record, message_) != 0) {
        trace(kLvError, 0x0702, 0x0A);
        return 0;
    }
    message_[255] = '\0';
    std::string text;
    if (const int rc = composeText(record, level, text)) {
        trace(kLvError, 0x0702, 0x05, static_cast<uint32_t>(rc));
        return 0;
    }
    traceText(kLvInfo, 0x0702, 0x07, text);

    char timeText[32] = "";
    uint32_t sec;
    memcpy(&sec, record, 4);
    // localtime_r need not read the time zone setting itself. If the conversion fails, the event
    // goes out without a time.
    tzset();
    const time_t t = static_cast<time_t>(sec);
    struct tm tmv;
    if (!localtime_r(&t, &tmv) || strftime(timeText, sizeof timeText, "%Y/%m/%d %H:%M:%S%z", &tmv) == 0) {
        timeText[0] = '\0';
        trace(kLvError, 0x0702, 0x06);
    }
    char event[896] = {};
    snprintf(event, sizeof event, "%s", text.c_str());
    CommRecord first(0x201, 0, event);
    if (timeText[0])
        first.withTime(timeText);
    const int sent = GatewayCall(0xD0201, first.rec);
    // After -202 the files are still gathered and sent; any other failure ends the report here.
    if (sent == -202) {
        trace(kLvInfo, 0x0702, 0x08);
    } else if (sent != 0) {
        trace(kLvError, 0x0702, 0x0C, static_cast<uint32_t>(sent));
        return 0;
    }

    uint32_t usec;
    uint16_t logId;
    memcpy(&usec, record + 4, 4);
    memcpy(&logId, record + 16, 2);
    char archive[128];
    // Seconds 1, microseconds 2 and log id 3 give 00000001000000020003.zip.
    snprintf(archive, sizeof archive, "/var/zumra/hardap/%08x%08x%04x.zip", sec, usec, logId);
    char slots[3][128] = {};
    int count = 0;
    if (makeErrorArchive(record, archive))
        snprintf(slots[count++], 128, "%s", archive);
    const std::string sel = "/var/zumra/hardap/error_sellog.zip";
    ::unlink(sp::platform::rootPath(sel).c_str());
    if (makeSelArchive(sel))
        snprintf(slots[count++], 128, "%s", sel.c_str());
    const std::string conf = "/var/zumra/hardap/zu_showhardconf.txt";
    if (copyFile(kInventory, conf) == 0)
        snprintf(slots[count++], 128, "%s", conf.c_str());
    // Stays -1 when there is nothing to attach, so -202 for the event then leaves the level as it
    // was.
    int files = -1;
    if (count > 0) {
        // The gateway reads the files by their system paths.
        std::string real[3];
        char* list[4] = {};
        for (int i = 0; i < count; ++i) {
            real[i] = slots[i];
            list[i] = &real[i][0];
        }
        CommRecord second(0x101, count, list);
        if (timeText[0])
            second.withTime(timeText);
        files = GatewayCall(0xD0101, second.rec);
    }
    // A sent event is enough even if its files failed; after -202 the files must have gone
    // through.
    if (sent == 0 || (sent == -202 && files == 0))
        updateLevel(record, level, now);
    for (int i = 0; i < count; ++i)
        ::unlink(sp::platform::rootPath(slots[i]).c_str());
    trace(kLvInfo, 0x0702, 0x02, static_cast<uint32_t>(sent), static_cast<uint32_t>(files));
    record_ = nullptr;
    return 1;
}

} // namespace zumra
