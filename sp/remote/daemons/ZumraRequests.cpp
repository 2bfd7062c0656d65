// Requests besides error reports: configuration change, statistics, agent
// information, registration, connection check and state change.

#include "remote/daemons/Zumra.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "baseutil/firmup.h"
#include "common/CommaSeparatedValues.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/SysobjException.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"
#include "zumrapeers/ZqlibStandins.h"

namespace zumra {

// Carries out the requests other than error reports, one singleton per kind, whose execute returns
// 1 for success or nothing to do and 0 for failure. They reach the gateway by GatewayCall with a
// pointer array, or by comm, which wraps it in a CommRecord. Configuration change also keeps a
// digest in the object tree through onRoot, to tell a real change from a repeat. The table below
// serves ChangeZumraState, which passes the row number on as the partition, so the order of the
// rows matters.
const UnitIdRow kUnitIds[11] = {
    {0x10, "CMU#0"},  {0x11, "CMU#1"},  {0x12, "CMU#2"},  {0x13, "CMU#3"},  {0x30, "PSU#0"},  {0x31, "PSU#1"},
    {0x32, "PSU#2"},  {0x40, "FANU#0"}, {0x41, "FANU#1"}, {0x42, "FANU#2"}, {0x43, "FANU#3"},
};

namespace {

// A unique 0600 work file from the template; removed with the object.
class WorkFile {
public:
    // mkstemp writes the chosen name into t, so path_ is taken after the call. On failure fd_
    // stays -1 and path_ empty; ok() is then false and the destructor has nothing to do.
    WorkFile()
    {
        sp::platform::makeDirs(sp::platform::rootPath("/var/zumra/hardap/tmp"), 0700);
        std::string t = sp::platform::rootPath(kWorkTemplate);
        fd_ = ::mkstemp(&t[0]);
        if (fd_ >= 0)
            path_ = t;
    }
    ~WorkFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    // A copy would close the same descriptor and remove the same file a second time.
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The system path (without the root prefix) that the gateway takes.
    std::string sysPath() const
    {
        // With the prefix /r, /r/var/zumra/x becomes /var/zumra/x; an empty prefix matches and
        // leaves the path whole.
        const std::string prefix = sp::platform::rootPrefix();
        return path_.compare(0, prefix.size(), prefix) == 0 ? path_.substr(prefix.size()) : path_;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// write may take less than it was given, so the loop goes on from the first unwritten byte. Any
// error, an interrupted call included, gives false.
bool writeAll(int fd, const std::string& s)
{
    size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = ::write(fd, s.data() + at, s.size() - at);
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

bool md5OfFile(const std::string& real, uint8_t out[16])
{
    std::ifstream in(real, std::ios::binary);
    if (!in)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    char buf[4096];
    while (ok && in) {
        // The last read usually comes up short and sets the fail state, but gcount still tells how
        // much arrived: 5000 bytes are hashed as 4096 and then 904.
        in.read(buf, sizeof buf);
        if (in.gcount() > 0)
            ok = EVP_DigestUpdate(ctx, buf, static_cast<size_t>(in.gcount())) == 1;
    }
    unsigned len = 0;
    // Reaching the end also sets the fail state, so bad() is used to tell a read error from a
    // normal end.
    ok = ok && !in.bad() && EVP_DigestFinal_ex(ctx, out, &len) == 1 && len == 16;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Returns the gateway's code unchanged and traces its message if there is one. The trace's
// operation is the id without its last hex digit, so 0x50103 is logged as 0x5010.
int comm(uint32_t id, uint32_t item, int32_t count, void* list)
{
    CommRecord r(item, count, list);
    const int rc = GatewayCall(id, r.rec);
    if (rc != 0 && r.message[0])
        traceText(kLvError, id >> 4, 0x0F, r.message);
    return rc;
}

// Runs f on the tree's root under its lock; a view the tree reports as
// outdated ("rev changed", refreshed by that report) is tried once more.
// False when the tree failed.
template <class Lock, class F> bool onRoot(F f)
{
    for (int attempt = 0;; ++attempt) {
        try {
            sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
            // The lock is released when an exception leaves the block, so the second attempt takes
            // it afresh. f may then run twice and must give the same result when started over.
            Lock lock(root);
            f(root);
            return true;
        } catch (const sp::sysobj::UnavailableComponentException&) {
            if (attempt > 0)
                return false;
        } catch (...) {
            return false;
        }
    }
}

} // namespace

// Keeps what counts as a configuration change: the first line, then the path and serial number of
// the units. "/CMU#0 SN:A1;Rev:2" adds "/CMU#0SN:A1", so a new serial number alters the digest and
// a new revision doesn't.
std::string digestTextOf(const std::string& inventoryText)
{
    std::istringstream in(inventoryText);
    std::string out, line;
    if (!std::getline(in, line))
        return out;
    out += line;
    // getline reaches the end of input when the first line has no newline; one is added back just
    // where the input had it.
    if (!in.eof())
        out += "\n";
    while (std::getline(in, line)) {
        // Cut before the searches, so a serial number whose semicolon lies beyond byte 1023 is
        // left out and the path alone is kept.
        if (line.size() > 1023)
            line.resize(1023);
        if (line.empty() || line[0] != '/')
            continue;
        // Cards and drives of these kinds are left out, so exchanging one doesn't trigger a
        // configuration report.
        if (line.find("/PCIECARD#") != std::string::npos || line.find("/SSD#") != std::string::npos ||
            line.find("/AOC#") != std::string::npos)
            continue;
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            utrace(kLvDebug, 0x0402, 0x04);
            continue;
        }
        out += line.substr(0, blank);
        // The search starts at the blank, so "SN:" inside the path isn't taken for the serial
        // number.
        const size_t sn = line.find("SN:", blank);
        if (sn != std::string::npos) {
            const size_t semi = line.find(';', sn);
            if (semi != std::string::npos)
                out += line.substr(sn, semi - sn);
        }
    }
    return out;
}

// Returns -1 and leaves out untouched if the file can't be read; an empty file gives 0 and an
// empty text.
int inventoryDigestText(const std::string& inventory, std::string& out)
{
    std::ifstream in(sp::platform::rootPath(inventory), std::ios::binary);
    if (!in)
        return -1;
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad())
        return -1;
    out = digestTextOf(all.str());
    return 0;
}

// ---- configuration change ------------------------------------------------------------

ConfigChangeEvent* ConfigChangeEvent::getInstance()
{
    static ConfigChangeEvent* instance = new ConfigChangeEvent();
    return instance;
}

// The new digest is stored after both gateway calls have succeeded. A failed report therefore
// leaves the old one in place, and the next request tries again.
int ConfigChangeEvent::execute()
{
    trace(kLvInfo, 0x0A02, 0x01);
    uint8_t digest[16];
    {
        // The reduced text is needed just for its digest; its file goes at the end of this block,
        // before the copy for the gateway is made.
        WorkFile work;
        std::string text;
        if (!work.ok() || inventoryDigestText(kInventory, text) != 0 || !writeAll(work.fd(), text) ||
            !md5OfFile(work.path(), digest)) {
            trace(kLvError, 0x0A04, 0x03);
            return 0;
        }
    }
    // The stored digest is read from the tree once per process and kept in digest_ from then on. z
    // is cleared first, so an unreachable tree yields zeros, which the test below takes as
    // changed.
    if (!loaded_) {
        ZumraSetup z;
        memset(&z, 0, sizeof z);
        if (!onRoot<sp::sysobj::Component::ReadLock>(
                [&](sp::sysobj::Component* root) { root->getProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z); }))
            trace(kLvError, 0x0A05, 0x03);
        memcpy(digest_, z.digest, 16);
        loaded_ = true;
    }
    // Four leading zero bytes stand for no digest stored yet and force a report without a
    // comparison.
    uint32_t first;
    memcpy(&first, digest_, 4);
    const bool changed = first == 0 || memcmp(digest, digest_, 16) != 0;
    if (!changed) {
        trace(kLvInfo, 0x0A02, 0x09);
        return 1;
    }
    WorkFile copy;
    // The gateway gets the full inventory, not the reduced text behind the digest, from a private
    // copy that is removed when this method returns.
    if (!copy.ok() || copyFile(kInventory, copy.sysPath()) != 0)
        return 0;
    if (comm(0x50007, 0x007, 0, nullptr) != 0)
        return 0;
    std::string path = copy.sysPath();
    char* list[2] = {&path[0], nullptr};
    if (comm(0x50103, 0x103, 1, list) != 0)
        return 0;
    if (!onRoot<sp::sysobj::Component::WriteLock>([&](sp::sysobj::Component* root) {
            ZumraSetup z;
            memset(&z, 0, sizeof z);
            // Reads the whole structure and replaces the digest alone under one write lock, so the
            // other setup fields keep their values.
            root->getProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
            memcpy(z.digest, digest, 16);
            root->setProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
        })) {
        trace(kLvError, 0x0A06, 0x03);
        return 0;
    }
    memcpy(digest_, digest, 16);
    trace(kLvInfo, 0x0A02, 0x02);
    return 1;
}

// ---- statistics -------------------------------------------------------------------------

StatisticsEvent* StatisticsEvent::getInstance()
{
    static StatisticsEvent* instance = new StatisticsEvent();
    return instance;
}

int StatisticsEvent::execute()
{
    trace(kLvInfo, 0x0903, 0x01);
    std::string env = "/var/zumra/hardap/statistics_envlog.bin", sel = "/var/zumra/hardap/statistics_sellog.zip";
    // Either file may be missing. What was really made is listed, so one file alone is still sent,
    // and none at all counts as success.
    std::vector<std::string> made;
    if (copyFile("/logs/Node16/inlet_thermal", env) == 0)
        made.push_back(env);
    ::unlink(sp::platform::rootPath(sel).c_str());
    if (makeSelArchive(sel))
        made.push_back(sel);
    if (made.empty()) {
        trace(kLvInfo, 0x0903, 0x06);
        return 1;
    }
    if (comm(0x5000F, 0x00F, 0, nullptr) != 0)
        return 0;
    // The pointers are taken after the last push_back, since a growing vector would move the
    // strings. Two files at most leave the last entry null.
    char* list[3] = {};
    for (size_t i = 0; i < made.size(); ++i)
        list[i] = &made[i][0];
    if (comm(0x50105, 0x105, static_cast<int32_t>(made.size()), list) != 0)
        return 0;
    trace(kLvInfo, 0x0903, 0x02, static_cast<uint32_t>(made.size()));
    return 1;
}

// ---- agent information ----------------------------------------------------------------

AgentInfoEvent* AgentInfoEvent::getInstance()
{
    static AgentInfoEvent* instance = new AgentInfoEvent();
    return instance;
}

// Sends the agent information when the firmware version differs from the one the gateway holds. An
// equal version ends with 1 and sends nothing.
int AgentInfoEvent::execute()
{
    trace(kLvInfo, 0x0101, 0x01);
    firmup_ver_control_t info;
    if (zqlib_read_firmup_info_file(&info) != 0) {
        trace(kLvError, 0x0101, 0x05);
        return 0;
    }
    std::string current(info.bmcfw_version, strnlen(info.bmcfw_version, sizeof info.bmcfw_version));
    // The gateway's field has 240 bytes with its terminator. Cutting here, before the comparison,
    // lets a long version match its stored form next time.
    if (current.size() > 239) {
        traceText(kLvInfo, 0x0101, 0x06, current);
        current.resize(239);
    }
    int32_t mode = 5;
    char stored[240] = {};
    // The gateway's record has a third field (a partition name): none.
    void* rec[3] = {&mode, stored, nullptr};
    if (GatewayCall(0x30017, rec) != 0)
        return 0;
    stored[239] = '\0';
    // An empty stored version counts as different, so the first run sends.
    if (stored[0] && current == stored)
        return 1;
    traceText(kLvInfo, 0x0101, 0x07, current);
    char next[240] = {};
    memcpy(next, current.data(), current.size());
    void* set[3] = {&mode, next, nullptr};
    if (GatewayCall(0x30016, set) != 0)
        return 0;
    // The second call is made just when the first has succeeded.
    if (comm(0x50015, 0x015, 0, nullptr) != 0 || comm(0x50109, 0x109, 0, nullptr) != 0)
        return 0;
    return 1;
}

// ---- registration ------------------------------------------------------------------------

ZumraRegist* ZumraRegist::getInstance()
{
    static ZumraRegist* instance = new ZumraRegist();
    return instance;
}

namespace {

const char* kBkCus = "/var/zumra/tmp/zu_bkcus.def";
const char* kBkEnv = "/var/zumra/tmp/zu_bkenv.def";
const char* kBkCnt = "/var/zumra/tmp/zu_bkcnt.def";
const char* kBkSch = "/var/zumra/tmp/zu_bksch.csv";

// The socket is merely a handle for the ioctl and sends nothing. The result is empty when eth0 is
// missing or has no IPv4 address.
std::string eth0Address()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return {};
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "eth0", IFNAMSIZ - 1);
    std::string out;
    if (::ioctl(s, SIOCGIFADDR, &ifr) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* a = reinterpret_cast<const struct sockaddr_in*>(&ifr.ifr_addr);
        if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text))
            out = text;
    }
    ::close(s);
    return out;
}

// The schedule row of this address: true and four values.
bool scheduleOf(zu_schedule& out)
{
    sp::util::config::CommaSeparatedValues csv;
    if (!csv.load(sp::platform::rootPath(kBkSch)) || csv.size() == 0) {
        trace(kLvError, 0x1209, 0x01);
        return false;
    }
    const std::string addr = eth0Address();
    if (addr.empty()) {
        trace(kLvError, 0x1209, 0x02);
        return false;
    }
    // The search stops at the first row that doesn't have five columns, so rows after it aren't
    // looked at.
    for (int r = 0; r < csv.size() && csv.columnCount(r) == 5; ++r) {
        const auto& row = *csv[r];
        // Addresses are compared as text, so the table must write them in the dotted form that
        // inet_ntop gives.
        if (row[0] != addr)
            continue;
        uint16_t v[4];
        // A row of address,3,30,7,1 gives hours 3, minutes 30, interval 7 and day 1. Text without
        // a number becomes 0.
        for (int i = 0; i < 4; ++i)
            v[i] = static_cast<uint16_t>(strtoul(row[1 + static_cast<size_t>(i)].c_str(), nullptr, 10));
        out.hours = v[0];
        out.minutes = v[1];
        out.interval = v[2];
        out.day = v[3];
        return true;
    }
    trace(kLvError, 0x1209, 0x03);
    return false;
}

} // namespace

int ZumraRegist::execute()
{
    trace(kLvInfo, 0x1202, 0x01);
    uint32_t seq[4] = {0, 128, 0, 0};
    // A failure here returns directly, since there is no sequence to end yet; the returns after it
    // go through finish.
    if (const int rc = zqlib_change_sequence(1, seq, 2, 1)) {
        trace(kLvError, 0x1202, 0x04, static_cast<uint32_t>(rc));
        return 0;
    }
    // Ends the sequence begun above, with 0 for success or 128 for failure, and yields execute's
    // own result. A new early return must use it too, or the sequence stays open.
    auto finish = [&](bool ok) {
        uint32_t end[4] = {1, 0, 0, 0};
        zqlib_change_sequence(1, end, 1, ok ? 0 : 128);
        trace(ok ? kLvInfo : kLvError, 0x1202, 0x02, ok ? 1 : 0);
        return ok ? 1 : 0;
    };
    // All four files are checked before the first gateway call, so an incomplete set changes
    // nothing there.
    for (const char* f : {kBkCus, kBkEnv, kBkCnt, kBkSch})
        if (!fileExists(f)) {
            traceText(kLvError, 0x1202, 0x05, f);
            return finish(false);
        }
    std::string centre;
    {
        std::ifstream in(sp::platform::rootPath(kBkCnt));
        std::getline(in, centre);
        // Drops the carriage return of a file with DOS line ends; the cut to 127 makes the name
        // fit centreName with its terminator.
        while (!centre.empty() && (centre.back() == '\r' || centre.back() == '\n'))
            centre.pop_back();
        if (centre.size() > 127)
            centre.resize(127);
    }
    const int dest = readDestination();
    if (dest != 0 && dest != 1)
        return finish(false);
    char cus[128];
    snprintf(cus, sizeof cus, "%s", kBkCus);
    void* langRec[1] = {cus};
    // The call's result is the language itself, 0 or 1, and any other value is a failure. It is
    // then handed back by pointer to 0x2002B.
    int32_t lang = GatewayCall(0x2002F, langRec);
    if (lang != 0 && lang != 1)
        return finish(false);
    void* setLang[1] = {&lang};
    if (GatewayCall(0x2002B, setLang) != 0)
        return finish(false);
    char centreFile[] = "/conf/sp/zumra/zcm/etc/zuschto2.1st";
    char centreName[128];
    snprintf(centreName, sizeof centreName, "%s", centre.c_str());
    int32_t mode2 = 2;
    void* setCentre[3] = {centreFile, centreName, &mode2};
    if (GatewayCall(45, setCentre) != 0)
        return finish(false);
    char host[33] = {};
    ::gethostname(host, 32);
    host[32] = '\0'; // a name of 32 bytes or more comes without its terminator
    void* uniq[1] = {host};
    if (GatewayCall(0x2002E, uniq) != 0)
        return finish(false);
    // The registration information: offsets 32 and 112 of the target's
    // record are its administrator mail address and its last text.
    zu_customer2 reg {};
    void* regRec[3] = {cus, &reg, &mode2};
    int rc = GatewayCall(0x20005, regRec);
    if (rc == 0) {
        char env[128];
        snprintf(env, sizeof env, "%s", kBkEnv);
        char msg[256] = {};
        zu_extinfo2 ext {};
        zu_connectinfo conn {};
        conn.fmt = 1;
        // Both texts come from reg, which call 0x20005 has just filled, so this block runs after
        // that call succeeded and while reg still exists.
        conn.aml = reg.aml;
        conn.mlang = reg.mal;
        void* connect[3] = {nullptr, &conn, nullptr};
        int32_t scratch = 0;
        void* auto21[7] = {env, cus, msg, &ext, nullptr, connect, &scratch};
        rc = GatewayCall(21, auto21);
        if (rc != 0)
            traceText(kLvError, 0x1207, 0x03, msg);
    }
    // Call 0x20002 stands on the left so that it is made even when rc reports a failure; the other
    // order would skip it.
    if (GatewayCall(0x20002, nullptr) != 0 || rc != 0)
        return finish(false);
    zu_schedule schedule {};
    if (!scheduleOf(schedule))
        return finish(false);
    void* settings[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, &schedule, nullptr, nullptr};
    rc = GatewayCall(17, settings);
    // From here a step runs just when the one before returned 0, and rc keeps the first failure.
    if (rc == 0)
        rc = comm(0x40015, 0x015, 0, nullptr);
    if (rc == 0)
        rc = comm(0x40109, 0x109, 0, nullptr);
    if (rc == 0)
        rc = GatewayCall(0x2000A, nullptr);
    // Made whatever rc says, for the same reason as above; success needs both results to be 0.
    const int released = GatewayCall(0x20002, nullptr);
    return finish(rc == 0 && released == 0);
}

// ---- connection check -------------------------------------------------------------------

ZumraConnectCheck* ZumraConnectCheck::getInstance()
{
    static ZumraConnectCheck* instance = new ZumraConnectCheck();
    return instance;
}

// flags is a pair of bits: 1 asks for aml, 2 for sml with the given text, 3 for both. 0 and values
// above 3 are refused.
int ZumraConnectCheck::execute(int flags, const uint8_t* data)
{
    trace(kLvInfo, 0x1102, 0x01, static_cast<uint32_t>(flags));
    const int lang = GatewayCall(0x2002C, nullptr);
    if (lang != 0 && lang != 1)
        return 0;
    if (flags < 1 || flags > 3) {
        trace(kLvError, 0x1102, 0x03, static_cast<uint32_t>(flags));
        return 0;
    }
    // One byte more than is copied, so 128 bytes without a terminator still end properly. Without
    // data the text stays empty.
    char text[129] = {};
    if (data)
        memcpy(text, data, 128);
    char empty[1] = "";
    char language[3];
    strcpy(language, lang == 0 ? "ja" : "en");
    zu_connectinfo conn {};
    conn.fmt = 1;
    // A null pointer marks the part that flags didn't ask for.
    conn.sml = (flags & 2) ? text : nullptr;
    conn.aml = (flags & 1) ? empty : nullptr;
    conn.mlang = language;
    void* list[3] = {nullptr, &conn, nullptr};
    const int rc = comm(0x40001, 0x001, 2, list);
    trace(rc == 0 ? kLvInfo : kLvError, 0x1102, 0x02, static_cast<uint32_t>(rc));
    return rc == 0 ? 1 : 0;
}

// ---- state change ------------------------------------------------------------------------

ChangeZumraState* ChangeZumraState::getInstance()
{
    static ChangeZumraState* instance = new ChangeZumraState();
    return instance;
}

int ChangeZumraState::execute(int type, const uint8_t* data)
{
    trace(kLvInfo, 0x1002, 0x01, static_cast<uint32_t>(type));
    uint32_t state;
    switch (type) {
    // Types 0 and 4 pass the complement of a bit, 0xFFFEFFFF and 0xFFFDFFFF, as counterparts to
    // types 2 and 3, which pass the bit itself.
    case 0: state = ~0x10000u; break;
    case 1: state = 0x80; break;
    case 2: state = 0x10000; break;
    case 3: state = 0x20000; break;
    case 4: state = ~0x20000u; break;
    default: trace(kLvError, 0x1002, 0x03, static_cast<uint32_t>(type)); return 0;
    }
    int32_t partition = 0;
    char name[13] = {};
    if (type == 1) {
        // Without data the id stays 0, which isn't in the table, so the request is refused below.
        uint32_t id = 0;
        if (data)
            memcpy(&id, data, 4);
        int row = -1;
        // Id 0x30 is found in row 4, which gives the name PSU#0 and partition 4.
        for (int i = 0; i < 11; ++i)
            if (kUnitIds[i].id == id)
                row = i;
        if (row < 0) {
            trace(kLvError, 0x1002, 0x04, id);
            return 0;
        }
        memcpy(name, kUnitIds[row].name, 12);
        traceText(kLvInfo, 0x1002, 0x05, name);
        partition = row;
    }
    // The partition and the unit name go along for type 1 alone; the other types leave both slots
    // null.
    void* rec[5] = {type == 1 ? &partition : nullptr, &state, nullptr, nullptr, type == 1 ? name : nullptr};
    const int rc = GatewayCall(20, rec);
    trace(rc == 0 ? kLvInfo : kLvError, 0x1002, 0x02, static_cast<uint32_t>(rc));
    return rc == 0 ? 1 : 0;
}

} // namespace zumra
