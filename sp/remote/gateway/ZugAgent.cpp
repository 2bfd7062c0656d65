// Operations of the web interface on the support agent: the connection
// test, sending the configuration and the agent information through the
// API daemon, the agent message texts of a failure, and the machine's
// identifier and own addresses.

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

// Used by Get_MyIPAdressN, but logs under the name of the fixed-size entry point.
void wlog(const std::string& text) { glog('W', "ZUSGUI", "Get_MyIPAdress", text.c_str()); }

// One communication request of the web interface.
struct CommRequest {
    // The object owns all memory that `rec` and `ext` point to. It must stay in place and alive
    // until the caller has read the error details from `ext`, and must not be copied, since a
    // copy's pointers would still lead to the first object.
    int32_t dataId = 0, flag = 0, entries = 0;
    std::vector<char> evt;
    std::vector<char> extText;
    int32_t extSize = 0;
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    void* rec[16] = {nullptr};

    CommRequest(int evtSize, int textSize) : evt(static_cast<size_t>(evtSize), 0), extText(static_cast<size_t>(textSize), 0)
    {
        init_extinfo2(&ext, extText.data(), textSize, pair);
        extSize = textSize;
    }
    // Fills the parameter record afresh and returns the result of call_APICommunicate unchanged.
    // One object can send several requests in turn, as SendConfig does; `ext` then describes the
    // latest one.
    int send(const char* devid, uint32_t id, int32_t flagWord, char** list = nullptr, int count = 0)
    {
        // The record carries only the low 16 bits, while the call gets the whole id: for 0x140109
        // the record holds 0x0109.
        dataId = static_cast<int32_t>(id & 0xFFFF);
        flag = flagWord;
        entries = count;
        // The event buffer and `ext` are set up again for each request, so that nothing from an
        // earlier send is taken for this one's answer.
        std::fill(evt.begin(), evt.end(), 0);
        init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
        for (void*& p : rec)
            p = nullptr;
        rec[0] = &dataId;
        rec[1] = &flag;
        rec[2] = &entries;
        rec[3] = list;
        rec[5] = evt.data();
        rec[6] = &ext;
        rec[7] = &extSize;
        return call_APICommunicate(devid, id, rec);
    }
};

// Shows the error window of a failed request: the agent's message when
// its error maps to one, else `fallback` with the code. -200.
int showAgentError(int code, const zu_extinfo2* ext, const char* fallback, int kind, const char* function,
                   int32_t loginKey, int32_t addrFlag, bool fallbackOnAnyFailure)
{
    char key[16] = {0};
    char* params[4] = {nullptr, nullptr, nullptr, nullptr};
    char* buffer = nullptr;
    // A positive result is the number of message parameters. With -203 the fallback is shown.
    // Other results open no window unless fallbackOnAnyFailure is set, yet the caller still gets
    // -200.
    const int n = get_ssagent_msgprm(code, ext, key, params, &buffer);
    if (n > 0) {
        DispErrMsg(key, params, n, kind, function, loginKey, addrFlag);
    } else if (n == -203 || fallbackOnAnyFailure) {
        char num[16];
        snprintf(num, sizeof num, "%d", code);
        char* one[1] = {num};
        DispErrMsg(fallback, one, 1, kind, function, loginKey, addrFlag);
    }
    // Freed only after the window call, because `buffer` is handed out together with the
    // parameters. It may still be null, which free() accepts.
    free(buffer);
    return -200;
}

} // namespace

extern "C" {

// Fills the table with the IPv4 addresses first, then the IPv6 ones, and returns how many rows are
// used. A full table ends the search without an error. After -200 the table may already hold some
// rows, so its contents count only with a result of 0 or more. A row's 47 bytes hold the longest
// IPv6 text with its end mark.
int Get_MyIPAdressN(char (*table)[47], int capacity)
{
    if (!table || capacity <= 0)
        return -200;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        wlog(fmt("socket() error(%d)", errno));
        return -200;
    }
    struct ifreq reqs[24];
    struct ifconf conf {};
    conf.ifc_len = sizeof reqs;
    conf.ifc_req = reqs;
    if (::ioctl(s, SIOCGIFCONF, &conf) != 0) {
        wlog(fmt("ioctl(SIOCGIFCONF) error(%d)", errno));
        ::close(s);
        return -200;
    }
    // The kernel sets ifc_len to the bytes it filled, so the division gives the number of entries:
    // with 40-byte entries, 120 bytes mean three. At most 24 fit.
    const int ifs = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    if (ifs <= 0) {
        wlog(fmt("MyIPAdress cnt error(%d)", ifs));
        ::close(s);
        return -200;
    }
    int count = 0;
    for (int i = 0; i < ifs && count < capacity; ++i) {
        struct ifreq one {};
        // Copies one byte less than the name field holds; the zeroed structure supplies the end
        // mark.
        memcpy(one.ifr_name, reqs[i].ifr_name, 15);
        if (::ioctl(s, SIOCGIFADDR, &one) != 0)
            continue;
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(&one.ifr_addr);
        memset(table[count], 0, 47);
        // The row counts only once converted; otherwise the next address reuses it.
        if (inet_ntop(AF_INET, &in->sin_addr, table[count], 47))
            ++count;
    }
    ::close(s);
    const std::string path = "/proc/net/if_inet6";
    FILE* f = fopen(path.c_str(), "re");
    if (!f) {
        // A kernel without IPv6 has no such file, and the IPv4 rows are then the full answer.
        if (errno == ENOENT)
            return count;
        wlog(fmt("fopen(%s) error(%d)", path.c_str(), errno));
        return -200;
    }
    char line[1024];
    while (count < capacity && fgets(line, sizeof line, f)) {
        const char* blank = strchr(line, ' ');
        if (!blank || blank - line != 32)
            continue;
        // The kernel writes the address as 32 hex digits without colons, which inet_pton does not
        // accept. Colons go in after every four digits: 31 zeros and a 1 become "0000:...:0001",
        // which inet_ntop shortens to "::1".
        std::string hex(line, 32), text;
        for (int g = 0; g < 8; ++g)
            text += (g ? ":" : "") + hex.substr(static_cast<size_t>(g) * 4, 4);
        struct in6_addr a {};
        if (inet_pton(AF_INET6, text.c_str(), &a) != 1) {
            wlog(fmt("inet_pton(%s) error(%d)", text.c_str(), errno));
            fclose(f);
            return -200;
        }
        memset(table[count], 0, 47);
        if (!inet_ntop(AF_INET6, &a, table[count], 47)) {
            wlog(fmt("inet_ntop() error(%d)", errno));
            fclose(f);
            return -200;
        }
        ++count;
    }
    // fgets returns null at the end of the file and on a read error alike; only ferror tells them
    // apart.
    if (ferror(f)) {
        wlog(fmt("fgets(%s) error(%d)", path.c_str(), errno));
        fclose(f);
        return -200;
    }
    fclose(f);
    return count;
}

// The caller's table holds the login record's 24 entries.
int Get_MyIPAdress(char (*table)[47]) { return Get_MyIPAdressN(table, ZUG_MYIP_MAX); }

// Writes a failure as "key;count;parameters", the form Get_SSAgentErrMessage takes apart. Without
// a known agent message it is the default key with the result, such as "ZUG_0056;1;-200". With
// one, the parameters are the result, the agent's code pair[1] and, if there is any, the detail
// text. Output longer than `size` is cut.
void create_ssagent_msg(int result, const void* extension, const char* defaultKey, char* out, int size)
{
    if (!out || size <= 0)
        return;
    const zu_extinfo2* ext = static_cast<const zu_extinfo2*>(extension);
    char key[16] = {0};
    const int32_t* pair = ext ? static_cast<const int32_t*>(ext->para[2]) : nullptr;
    // The order of the tests matters: the lookup runs only when `pair` is there.
    if (!ext || !pair || Get_SSAgentErr_msgID(result, pair, key) != 0) {
        snprintf(out, static_cast<size_t>(size), "%s;1;%d", defaultKey ? defaultKey : "", result);
        return;
    }
    memset(out, 0, static_cast<size_t>(size));
    const std::string text = agentErrorDetail(pair, static_cast<const char*>(ext->para[0]));
    if (!text.empty())
        snprintf(out, static_cast<size_t>(size), "%s;%d;%d;%d;%s", key, 3, result, pair[1], text.c_str());
    else
        snprintf(out, static_cast<size_t>(size), "%s;%d;%d;%d", key, 2, result, pair[1]);
}

// Turns a "key;count;parameters" text into display text. `text` is changed: its semicolons become
// end marks and the fields point into it, so it must be writable and can't be parsed again.
int Get_SSAgentErrMessage(char* text, int size, char* out)
{
    if (!text || !out || size <= 0)
        return -200;
    char* fields[8] = {nullptr};
    int n = 0;
    // Takes at most eight fields: the key, the count and six parameters. Whatever follows is
    // dropped.
    for (char* p = text; n < 8;) {
        fields[n++] = p;
        char* semi = strchr(p, ';');
        if (!semi)
            break;
        *semi = '\0';
        p = semi + 1;
    }
    // The stated count is limited to the fields really present: "ZUG_0056;5;-200" has three
    // fields, so min(5, 1) gives one parameter. A count that is no number reads as 0.
    const int count = n >= 2 ? std::min(atoi(fields[1]), n - 2) : 0;
    char msg[1024];
    const int rc = SetMessage(fields[0], count > 0 ? fields + 2 : nullptr, count > 0 ? count : 0, sizeof msg, msg);
    if (rc != 0)
        return rc;
    CnvDispData(msg, size, out);
    char br[1024];
    // Replaces the two characters backslash and n, not a real line end. This comes after
    // CnvDispData, so the tag itself is not converted. If the result would not fit in `size`,
    // `out` keeps the text without the tags instead of one cut short.
    if (ReplaceStr(out, "\\n", "<BR>", sizeof br, br) == 0 && strlen(br) < static_cast<size_t>(size))
        snprintf(out, static_cast<size_t>(size), "%s", br);
    return 0;
}

// Returns 0 when the file's NetProtocol is "1" or the scheduler's own setting is 0, and -228 when
// neither holds. A missing path or empty file gives -205, a file without the entry -203.
int check_cntStat(const char* path)
{
    const long size = path ? get_fileSize(path) : -1;
    if (size <= 0)
        return -205;
    std::string text;
    try {
        text.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return -213;
    }
    FILE* f = fopen(real(path).c_str(), "rb");
    if (!f)
        return -200;
    const size_t got = fread(text.data(), 1, text.size(), f);
    fclose(f);
    if (got != text.size())
        return -200;
    // Complete lines only; the first one that begins with NetProtocol.
    size_t pos = 0;
    std::string value;
    bool found = false;
    // The step to the next line sits in the loop header, so each `continue` below still moves on.
    // A last line without a line end is never looked at.
    for (size_t nl; !found && (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1023)
            continue;
        const size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos)
            continue;
        line = line.substr(b, line.find_last_not_of(" \t") - b + 1);
        if (line.compare(0, 11, "NetProtocol") != 0)
            continue;
        const size_t eq = line.find('=');
        // The value ends at a second '=' if there is one: "NetProtocol=1=x" gives "1". Without one
        // the computed length is huge, and substr stops at the end of the line.
        value = eq == std::string::npos ? "" : line.substr(eq + 1, line.find('=', eq + 1) - eq - 1);
        found = true;
    }
    if (!found)
        return -203;
    if (value == "1")
        return 0;
    // The scheduler's setting is read only when the file does not say "1"; a failure to read it is
    // passed on as it is.
    uint32_t own = 0;
    if (const int rc = ZU_GetSchDefData(1, &own); rc != 0)
        return rc;
    return own == 0 ? 0 : -228;
}

// Runs the connection test and leaves the outcome in `out`: display text on success, but on
// failure the semicolon form of create_ssagent_msg. Failures all return -200.
int exec_Connect(const char* devid, const char* function, char** params, int size, char* out)
{
    if (!out || size <= 0)
        return -200;
    const char* fn = function ? function : "exec_Connect";
    // Drops null entries from the end only: {a, b, null} counts 2, {a, null, c} still 3. `params`
    // may be null, but otherwise must have three readable entries.
    int count = 3;
    while (count > 0 && (!params || !params[count - 1]))
        --count;
    CommRequest req(ZUG_EVTTEXT_SIZE, 512);
    const int rc = req.send(devid, 0x140001, 1024, params, count);
    if (rc == 0) {
        SetMessage("ZUG_0058", nullptr, 0, size, out);
        glog('I', "ZUSGUI", fn, "ZUG_0058");
        return 0;
    }
    create_ssagent_msg(rc, &req.ext, "ZUG_0056", out, size);
    // -203 means the agent error has no message of its own, so the general one is logged with the
    // result code.
    if (write_ssagent_errmsg(rc, &req.ext, "ZUSGUI", fn) == -203)
        glog('E', "ZUSGUI", fn, "ZUG_0056", {fmt("%d", rc)});
    return -200;
}

int SendConfig(const char* devid, int32_t target, int32_t loginKey, const char* function, const char* defaultKey)
{
    // One row per target, in sending order. The last two requests go out only when the plug-in
    // file has the configuration section.
    static const uint32_t kItems[2][4] = {{0x40006, 0x140102, 0x40007, 0x140103},
                                          {0x40016, 0x14010a, 0x40018, 0x14010c}};
    if (target != 0 && target != 1)
        return -205;
    const char* plg = target == 0 ? ZUG_HARDAP_PLG : ZUG_VOLTQ_PLG;
    const int check = Check_pgin_category(plg, target == 0 ? "GetHConfig" : "GetSConfig");
    int items;
    // With -203, a missing section, the first two requests are still sent. Any other failure ends
    // here, before anything is sent.
    if (check == 0)
        items = 4;
    else if (check == -203)
        items = 2;
    else
        return -200;
    CommRequest req(ZUG_EVTTEXT_SIZE, 512);
    for (int i = 0; i < items; ++i) {
        const int rc = req.send(devid, kItems[target][i], 0);
        // The first failure stops the sequence, and requests already sent are not taken back. An
        // agent result other than a message or -203 opens no window here.
        if (rc != 0)
            return showAgentError(rc, &req.ext, defaultKey ? defaultKey : "ZUG_0056", -1, function, loginKey, 0, false);
    }
    return 0;
}

// Returns 0 when either section exists, -203 when both are missing and -200 when a check fails
// otherwise. `section` and `file` may be null; if given, they must hold 64 and 256 bytes.
int Check_ConfigToSend(int32_t target, char* section, char* file)
{
    if (target != 0 && target != 1)
        return -205;
    const char* plg = target == 0 ? ZUG_HARDAP_PLG : ZUG_VOLTQ_PLG;
    // The daemon collects the configuration from the configuration
    // section, or from the information section when that one is missing.
    const char* cfg = target == 0 ? "GetHConfig" : "GetSConfig";
    const char* info = target == 0 ? "GetHInfo" : "GetSInfo";
    // Both names are filled in before the checks, so the caller has them for a message on failure
    // too. The section named is the information section, even when the configuration section is
    // the one found.
    if (section)
        snprintf(section, 64, "[%s]", info);
    if (file)
        snprintf(file, 256, "%s", plg);
    int rc = Check_pgin_category(plg, cfg);
    if (rc == -203)
        rc = Check_pgin_category(plg, info);
    return rc == 0 || rc == -203 ? rc : -200;
}

// Sends two requests, the second only after the first succeeded. Each has its own fallback
// message, and unlike in SendConfig every failure opens a window.
int Send_AgentInfo(const char* devid, int32_t loginKey, int32_t addrFlag, const char* function, int32_t kind)
{
    CommRequest req(1024, 1024);
    int rc = req.send(devid, 0x40015, 0);
    if (rc != 0)
        return showAgentError(rc, &req.ext, "ZUG_0186", kind, function, loginKey, addrFlag, true);
    rc = req.send(devid, 0x140109, 0);
    if (rc != 0)
        return showAgentError(rc, &req.ext, "ZUG_0187", kind, function, loginKey, addrFlag, true);
    return 0;
}

// On failure the code from readMachineId appears only in the error window; the caller just gets
// -200. A null `out` is refused without a window.
int GetMachineId(char* out, int32_t kind, const char* function, int32_t loginKey, int32_t addrFlag)
{
    if (!out)
        return -200;
    const int rc = readMachineId(out);
    if (rc == 0)
        return 0;
    char num[16];
    snprintf(num, sizeof num, "%d", rc);
    char* one[1] = {num};
    DispErrMsg("ZUG_0150", one, 1, kind, function, loginKey, addrFlag);
    return -200;
}

} // extern "C"
