// The single login of the web interface: the login record file, the check
// of every page request (script, referring page, browser session, rolling
// page key), the login with the forced-logout page, the redirect to the
// main window, the web server's session time-out and the questions to the
// outside session keeper.
//
// Page keys come from the system's random source. A page key of 0 and a
// request without a referring page are taken only by the scripts shown
// before a login; a session keeper that cannot answer refuses the session.

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FdIo.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

constexpr int kLoginSem = 102;
constexpr const char* kWinDisp = ZUG_TPLDIR "ZUG_WinDisp.tpl";
constexpr const char* kLogoutForce = ZUG_TPLDIR "ZUG_LogoutForce.tpl";

// Scripts a browser reaches before any login: they carry no page key.
const char* const kBeforeLogin[] = {"ZUG_StartUrl.cgi", "ZUG_LoginMain.cgi", "ZUG_LoginErr.cgi", "ZUG_UrlErr.cgi",
                                    "ZUG_NotLogin.cgi"};

bool scriptIs(const char* script, const char* name) { return script && strstr(script, name); }

bool beforeLogin(const char* script)
{
    for (const char* s : kBeforeLogin)
        if (scriptIs(script, s))
            return true;
    return false;
}

// Puts `target` into page slot 0 and sends the redirect page.
void redirect(const std::string& target)
{
    if (create_CGI_Buf(1) != 0) {
        free_CGI_Buf(1);
        return;
    }
    snprintf(CGI_Buf[0], 1024, "%s", target.c_str());
    TplMain(kWinDisp);
    free_CGI_Buf(1);
}

// The login-error page with the text of a message key.
void loginError(const char* key, const std::vector<std::string>& params = {})
{
    std::vector<char*> p;
    std::vector<std::string> copies = params;
    for (std::string& s : copies)
        p.push_back(s.data());
    char text[1024] = {0};
    if (SetMessage(key, p.empty() ? nullptr : p.data(), static_cast<int>(p.size()), sizeof text, text) != 0)
        snprintf(text, sizeof text, "%s", key);
    char enc[1024 * 3 + 1] = {0};
    if (CnvTextToCGIParam(text, enc) != 0)
        enc[0] = '\0';
    redirect(fmt("%s?%s%s", "ZUG_LoginErr.cgi", "LoginErr=", enc));
}

void log(char level, const char* component, const char* function, const char* key,
         const std::vector<std::string>& params = {})
{
    glog(level, component, function, key, params);
}

bool autoOff(long& seconds)
{
    char v[32];
    if (GetDefFileData(ZUG_LOGIN_DEF, "AutoOff", "Time", sizeof v, v) != 0)
        return false;
    seconds = atol(v);
    return true;
}

// The idle time since the record's last access, in the system's seconds:
// the record keeps wall-clock stamps, the time-out runs on the system's
// clock (scaled on the simulator), so the wall-clock seconds passed count
// as many times the scale.
double idleSeconds(time_t now, int32_t lastAccess)
{
    return static_cast<double>(now - static_cast<time_t>(lastAccess)) * sp::platform::clock::timeScale();
}

const char* sessionLostKey(int winFlag) { return (winFlag == 1 || winFlag == 2) ? "ZUG_1122" : "ZUG_1123"; }

// The names of the session cookies (SKeyName), read once per process.
int g_namesRead = 0;
char g_names[5][26];
int g_nameCount = 0;

int sessionNames()
{
    if (g_namesRead)
        return 0;
    char v[256];
    const int rc = GetDefFileData(ZUG_LOGIN_DEF, "Login", "SKeyName", sizeof v, v);
    if (rc != 0)
        return rc == -203 ? -203 : -200;
    if (strlen(v) > 129)
        return -200;
    memset(g_names, 0, sizeof g_names);
    g_nameCount = 0;
    for (const char* p = v; *p;) {
        const size_t n = strcspn(p, ";");
        if (n > 0) {
            if (n > 25 || g_nameCount == 5)
                return -200;
            memcpy(g_names[g_nameCount++], p, n);
        }
        p += n;
        if (*p == ';')
            ++p;
    }
    if (g_nameCount == 0)
        return -203;
    g_namesRead = 1;
    return 0;
}

// The cookie part's value after "name=", or null when the part is another.
const char* valueAfter(const std::string& part, const char* name)
{
    const size_t n = strlen(name);
    if (part.compare(0, n, name) != 0)
        return nullptr;
    size_t at = n;
    if (n > 0 && name[n - 1] != '=') {
        if (part.size() <= n || part[n] != '=')
            return nullptr;
        ++at;
    }
    return part.c_str() + at;
}

// The cookie part at p without its leading blanks; p moves past its ";".
std::string nextPart(const char*& p)
{
    const size_t n = strcspn(p, ";");
    std::string part(p, n);
    p += n;
    if (*p == ';')
        ++p;
    const size_t lead = part.find_first_not_of(" \t");
    part.erase(0, lead == std::string::npos ? part.size() : lead);
    return part;
}

bool isFile(const std::string& sysPath)
{
    struct stat st {};
    return ::stat(real(sysPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the record whole, owner-only (a new file first, then renamed).
bool writeRecord(const std::string& path, const ZugLoginRecord* record)
{
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = sp::platform::writeAll(fd, record, sizeof *record) && ::fchmod(fd, 0600) == 0;
    if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

int32_t drawRandom()
{
    uint32_t v = 0;
    for (int tries = 0; tries < 16; ++tries) {
        if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v))
            return static_cast<int32_t>(v & 0x7FFFFFFFu);
        if (errno != EINTR)
            break;
    }
    // No random source: a draw that is never accepted (0).
    return 0;
}

} // namespace

extern "C" {

void ZUG_DispRedirect(const char* target) { redirect(target ? target : ""); }
void ZUG_DispLoginErr(const char* key) { loginError(key ? key : "ZUG_1123"); }

int ZUG_LoginFileName(char* out, int size)
{
    if (!out || size <= 0)
        return -200;
    char dir[512];
    const int rc = ZU_GetDirectory(2, sizeof dir, dir);
    if (rc == 5)
        snprintf(dir, sizeof dir, "/var/tmp/zumra/");
    else if (rc != 0)
        return -200;
    if (snprintf(out, static_cast<size_t>(size), "%sZUG_LoginInfo.bin", dir) >= size)
        return -200;
    return 0;
}

void Set_LoginKey(int32_t previous, int32_t* key)
{
    if (!key)
        return;
    for (int i = 0; i < 5; ++i) {
        const int32_t v = drawRandom();
        if (v != 0 && v != previous) {
            *key = v;
            return;
        }
    }
    *key = previous == 2147483647 ? 1 : previous + 1;
    if (*key == 0)
        *key = 1;
}

int Check_SessionKey(const char* cookie, int* count, char names[5][26])
{
    const int rc = sessionNames();
    if (rc != 0)
        return rc;
    if (count)
        *count = g_nameCount;
    if (names)
        memcpy(names, g_names, sizeof g_names);
    if (!cookie)
        return -203;
    for (int i = 0; i < g_nameCount; ++i) {
        bool found = false;
        for (const char* p = cookie; *p && !found;)
            found = valueAfter(nextPart(p), g_names[i]) != nullptr;
        if (!found)
            return -203;
    }
    return 0;
}

int Get_KeyDataFromCookie(const char* position, const char* name, int size, char* out)
{
    if (!position || !name || !out || size <= 0)
        return -200;
    const char* p = position;
    const std::string part = nextPart(p);
    const char* v = valueAfter(part, name);
    if (!v)
        return -203;
    if (strlen(v) > static_cast<size_t>(size - 1))
        return -204;
    snprintf(out, static_cast<size_t>(size), "%s", v);
    return 0;
}

int Get_SessionID(const char* position, char* out, const char** next)
{
    if (!out)
        return -200;
    const int rc = sessionNames();
    if (rc != 0)
        return -200;
    const char* p = position ? position : getenv("HTTP_COOKIE");
    if (!p)
        return -203;
    while (*p) {
        const std::string part = nextPart(p);
        const char* v = valueAfter(part, g_names[0]);
        if (v && strlen(v) <= 40) {
            snprintf(out, 41, "%s", v);
            if (next)
                *next = p;
            return 0;
        }
    }
    return -203;
}

int Send_Session_CMD(const char* cookie, char* out)
{
    if (!cookie || !out)
        return -200;
    const std::string command = real(ZUG_SESSION_CMD);
    const char* pos = cookie;
    for (;;) {
        char id[41] = {0};
        const char* next = nullptr;
        const int rc = Get_SessionID(pos, id, &next);
        if (rc != 0)
            return rc;
        // The id is handed over as one argument: no shell sees it.
        char* args[1] = {id};
        const int status = Exec_Command(command.c_str(), args, 1);
        if (status == 0) {
            snprintf(out, 41, "%s", id);
            return 1;
        }
        if (status != 2)
            return -200;
        if (!next || !*next)
            return 0;
        pos = next;
    }
}

int ExecPlugin_SendGuiSession(int32_t count, char values[5][41])
{
    if (count < 1 || count > 5 || !values)
        return -200;
    int32_t minus = -1, zero[3] = {0, 0, 0};
    int rc;
    if (count == 1 && (rc = Check_pgin_category(ZUG_HARDAP_PLG, "SendGuiSession")) == 0) {
        void* record[5] = {values[0], &minus, &zero[0], &zero[1], &zero[2]};
        rc = call_APICommunicate(nullptr, 0x20024, record);
    } else {
        if (count == 1 && rc != -203)
            return rc;
        void* further[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int i = 1; i < count; ++i)
            further[i - 1] = values[i];
        void* record[3] = {values[0], &minus, further};
        rc = call_APICommunicate(nullptr, 0x20032, record);
    }
    // Only a positive answer of the keeper accepts; a failed request refuses.
    if (rc < 0)
        return -200;
    return rc > 0 ? 1 : 0;
}

int Send_Session_Plugin(const char* cookie, int count, char names[5][26], char* out)
{
    if (!cookie || !names || !out || count < 1 || count > 5)
        return -200;
    // The values of each name, in cookie order.
    std::vector<std::vector<std::string>> values(static_cast<size_t>(count));
    for (const char* p = cookie; *p;) {
        const std::string part = nextPart(p);
        for (int i = 0; i < count; ++i) {
            const char* v = valueAfter(part, names[i]);
            if (v && strlen(v) <= 40)
                values[static_cast<size_t>(i)].push_back(v);
        }
    }
    for (const auto& v : values)
        if (v.empty())
            return 0;
    std::vector<size_t> at(static_cast<size_t>(count), 0);
    for (;;) {
        char chosen[5][41] = {};
        for (int i = 0; i < count; ++i)
            snprintf(chosen[i], 41, "%s", values[static_cast<size_t>(i)][at[static_cast<size_t>(i)]].c_str());
        const int rc = ExecPlugin_SendGuiSession(count, chosen);
        if (rc != 0) {
            if (rc == 1)
                snprintf(out, 41, "%s", chosen[0]);
            return rc;
        }
        // Next combination, the last name innermost.
        int i = count - 1;
        for (; i >= 0; --i) {
            if (++at[static_cast<size_t>(i)] < values[static_cast<size_t>(i)].size())
                break;
            at[static_cast<size_t>(i)] = 0;
        }
        if (i < 0)
            return 0;
    }
}

int Send_GuiSession(char* sessionId, char** cookie)
{
    char* c = getenv("HTTP_COOKIE");
    if (cookie)
        *cookie = c;
    if (!c)
        return -203;
    int count = 0;
    char names[5][26];
    const int rc = Check_SessionKey(c, &count, names);
    if (rc != 0)
        return rc;
    if (isFile(ZUG_SESSION_CMD))
        return Send_Session_CMD(c, sessionId);
    return Send_Session_Plugin(c, count, names, sessionId);
}

int LoginInfoAccess(ZugLoginRecord* record, int32_t mode)
{
    if (!record)
        return -200;
    char name[600];
    if (ZUG_LoginFileName(name, sizeof name) != 0)
        return -200;
    const std::string path = real(name);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    ZugLoginRecord stored {};
    if (exists) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -200;
        const ssize_t n = ::read(fd, &stored, sizeof stored);
        ::close(fd);
        if (n != static_cast<ssize_t>(sizeof stored))
            return -200;
    }
    if ((mode & 0xFF) == 0) {
        if (exists) {
            *record = stored;
            return 0;
        }
        memset(record, 0, sizeof *record);
        Set_LoginKey(0, &record->windowKey);
        int n = Get_MyIPAdressN(record->ip, ZUG_MYIP_MAX);
        if (n < 0) {
            sleep(1);
            n = Get_MyIPAdressN(record->ip, ZUG_MYIP_MAX);
        }
        record->ipCount = n < 0 ? 0 : n;
    } else if (mode & 0x100) {
        char accepted[41] = {0};
        const int answer = Send_GuiSession(accepted, nullptr);
        if (answer == 1) {
            // With 0x200 the login stays with the browser session that made
            // it: another valid session of the web server does not take it.
            if ((mode & 0x200) && exists && stored.loggedIn == 1 && strcmp(accepted, stored.sessionId) != 0) {
                log('W', "ZUSGUI", "LoginInfoAccess", "MMB-SendSession-Other");
                return -209;
            }
            snprintf(record->sessionId, sizeof record->sessionId, "%s", accepted);
        } else if (answer == 0) {
            log('W', "ZUSGUI", "LoginInfoAccess", "MMB-SendSession-LogOut");
            if (exists && stored.loggedIn == 1) {
                const char* pos = nullptr;
                for (;;) {
                    char id[41] = {0};
                    const char* next = nullptr;
                    const int rc = Get_SessionID(pos, id, &next);
                    if (rc != 0) {
                        if (rc != -203)
                            log('W', "ZUSGUI", "LoginInfoAccess", fmt("Get_SessionID() = %d", rc).c_str());
                        return -209;
                    }
                    if (strcmp(id, stored.sessionId) == 0) {
                        record->loggedIn = 0;
                        snprintf(record->sessionId, sizeof record->sessionId, "%s", id);
                        break;
                    }
                    if (!next || !*next)
                        return -209;
                    pos = next;
                }
                if (writeRecord(path, record))
                    ZU_ChgFileOwner(name, nullptr);
            }
            return -209;
        } else if (answer == -203) {
            log('W', "ZUSGUI", "LoginInfoAccess", "HTTP_COOKIE(NULL)");
            return -203;
        } else {
            log('W', "ZUSGUI", "LoginInfoAccess", "MMB-SendSession-Error");
            return -209;
        }
    }
    if (!writeRecord(path, record))
        return -200;
    if (ZU_ChgFileOwner(name, nullptr) != 0)
        return -200;
    return 0;
}

int Check_Referer(const char* referer, const ZugLoginRecord* record, int count, char (*list)[47])
{
    (void)record;
    char flag[16];
    int rc = GetDefFileData(ZUG_LOGIN_DEF, "Login", "IPCheckFlag", sizeof flag, flag);
    if (rc != 0) {
        log('E', "ZUSGUI", "Check_Referer", fmt("GetDefFileData(%s, %s) ret=%d", ZUG_LOGIN_DEF, "IPCheckFlag", rc).c_str());
        return -200;
    }
    if (atoi(flag) == 0 || count == 0)
        return 0;
    char host[1024];
    if (ZUG_RefererHost(referer, host, sizeof host) != 0) {
        log('E', "ZUSGUI", "Check_Referer", fmt("HTTP_REFERER error(%s)", referer ? referer : "").c_str());
        return -200;
    }
    // Numeric hosts only: a name is never looked up.
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    struct addrinfo* res = nullptr;
    rc = getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0) {
        log('E', "ZUSGUI", "Check_Referer", fmt("getaddrinfo() ret=%d, %s\n", rc, gai_strerror(rc)).c_str());
        return -200;
    }
    char text[64] = {0};
    rc = getnameinfo(res->ai_addr, res->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(res);
    if (rc != 0)
        return -200;
    for (int i = 0; i < count && i < ZUG_MYIP_MAX; ++i)
        if (list && strcmp(list[i], text) == 0)
            return 0;
    log('E', "ZUSGUI", "Check_Referer", fmt("HTTP_REFERER IPAdress error(%s)", text).c_str());
    return 10;
}

int ZUG_RefererHost(const char* referer, char* out, int size)
{
    if (!referer || !out || size <= 0)
        return -200;
    const char* p = strstr(referer, "//");
    if (!p)
        return -200;
    p += 2;
    size_t n;
    if (*p == '[') {
        const char* end = strchr(p, ']');
        if (!end || end - p - 1 >= 1023)
            return -200;
        ++p;
        n = static_cast<size_t>(end - p);
    } else {
        n = strcspn(p, ":/");
        if (p[n] == '\0' || n > 1023)
            return -200;
    }
    if (n == 0 || n >= static_cast<size_t>(size))
        return -200;
    memcpy(out, p, n);
    out[n] = '\0';
    return 0;
}

int ZUG_CheckUrl(int32_t mode, int32_t key, int32_t* newKey)
{
    const char* fn = "ZUG_CheckUrl";
    if (!newKey)
        return -205;
    *newKey = key;
    const char* script = getenv("SCRIPT_NAME");
    if (scriptIs(script, "ZUG_StartUrl.cgi")) {
        const char* cookie = getenv("HTTP_COOKIE");
        if (cookie && Check_SessionKey(cookie, nullptr, nullptr) == 0)
            return 0;
        log('E', "SCHLIB", fn, "ZUG_1121", {"HTTP_COOKIE(NULL)"});
        redirect("ZUG_UrlErr.cgi");
        return -1;
    }
    const bool noReferer = scriptIs(script, "ZUG_CGICall.cgi") || scriptIs(script, "ZUG_Progress.cgi");
    const bool keepKey = noReferer || scriptIs(script, "ZUG_BackupFPDEx.cgi");
    const bool early = beforeLogin(script);

    SemHold sem(kLoginSem);
    if (!sem.held()) {
        char code[16];
        snprintf(code, sizeof code, "%d", sem.result());
        char* p[1] = {code};
        DispErrMsg("ZUG_1102", p, 1, 0, fn, key, 0);
        return -209;
    }
    ZugLoginRecord rec {};
    int rc = LoginInfoAccess(&rec, 0);
    if (rc != 0) {
        char code[16];
        snprintf(code, sizeof code, "%d", rc);
        char* p[1] = {code};
        sem.release();
        DispErrMsg("ZUG_0109", p, 1, 0, fn, key, 0);
        return -209;
    }
    if (!noReferer) {
        const char* referer = getenv("HTTP_REFERER");
        if (!referer || !*referer) {
            // A page after the login is only ever reached from another page.
            if (!early) {
                sem.release();
                log('E', "SCHLIB", fn, "ZUG_1121", {"URLERROR"});
                redirect("ZUG_UrlErr.cgi");
                return -1;
            }
        } else {
            if (Check_Referer(referer, &rec, rec.ipCount, rec.ip) != 0) {
                sem.release();
                redirect("ZUG_UrlErr.cgi");
                return -1;
            }
            char gui[512];
            const int d = ZU_GetDirectory(4, sizeof gui, gui);
            if (d == 5) {
                snprintf(gui, sizeof gui, "/gui/");
            } else if (d != 0) {
                sem.release();
                log('E', "SCHLIB", fn, "ZUG_0150", {fmt("%d", d)});
                loginError("ZUG_0150", {fmt("%d", d)});
                return -1;
            }
            // The path must follow the host of the referring address.
            char host[1024];
            const char* after = nullptr;
            if (ZUG_RefererHost(referer, host, sizeof host) == 0) {
                after = strstr(referer, "//") + 2;
                after += strlen(host) + (after[0] == '[' ? 2 : 0);
                after += strspn(after, ":0123456789");
            }
            if (!after || strncmp(after, gui, strlen(gui)) != 0) {
                sem.release();
                log('E', "SCHLIB", fn, "ZUG_1121", {"URLERROR"});
                redirect("ZUG_UrlErr.cgi");
                return -1;
            }
        }
    }
    if (scriptIs(script, "ZUG_LogoutForce.cgi") || (key == 0 && early))
        return 0;
    int loginFlag = 0, winFlag = 0;
    if (!loginFlags(loginFlag, winFlag)) {
        sem.release();
        log('E', "SCHLIB", fn, "ZUG_0150", {"-200"});
        loginError("ZUG_0150", {"-200"});
        return -1;
    }
    if (loginFlag == 0)
        return 0;
    int error = 0;
    if (rec.sessionId[0] == '\0')
        error = 3;
    else if (key == 0 || (key != rec.windowKey && key != rec.loginKey))
        error = 1;
    else if (rec.loggedIn != 1)
        error = 2;
    if (error != 0) {
        sem.release();
        const char* msg = (winFlag == 1 || winFlag == 2) ? "ZUG_1122" : (error == 3 ? "ZUG_1135" : "ZUG_1123");
        log('E', "SCHLIB", fn, msg, {fmt("%d", key)});
        loginError(msg);
        return error == 1 ? -210 : -209;
    }
    const time_t now = time(nullptr);
    long limit = 0;
    if (!autoOff(limit)) {
        sem.release();
        loginError(sessionLostKey(winFlag));
        return -209;
    }
    // An idle login ends after AutoOff seconds, whether the next request
    // only checks the time (mode 0) or comes from the user (mode 1).
    const bool expired = limit != 0 && idleSeconds(now, rec.lastAccess) >= static_cast<double>(limit);
    if (mode != 1 && !expired)
        return 0;
    if (expired) {
        rec.loginKey = 0;
        rec.loggedIn = 0;
        rc = LoginInfoAccess(&rec, 1);
        sem.release();
        if (rc == 0) {
            log('I', "SCHLIB", fn, "ZUG_1125");
            loginError("ZUG_1125");
        } else {
            loginError(sessionLostKey(winFlag));
        }
        return -209;
    }
    rec.lastAccess = static_cast<int32_t>(now);
    if (!keepKey) {
        if (key == rec.windowKey)
            rec.loginKey = rec.windowKey;
        Set_LoginKey(rec.loginKey, &rec.windowKey);
        *newKey = rec.windowKey;
    }
    rc = LoginInfoAccess(&rec, 0x301);
    if (rc == -203) {
        sem.release();
        log('E', "SCHLIB", fn, "ZUG_1121", {"HTTP_COOKIE(NULL)"});
        redirect("ZUG_UrlErr.cgi");
        return -209;
    }
    if (rc == -209) {
        sem.release();
        loginError(sessionLostKey(winFlag));
        return -209;
    }
    if (rc != 0) {
        sem.release();
        log('E', "SCHLIB", fn, "ZUG_0109", {fmt("%d", rc)});
        loginError("ZUG_0109", {fmt("%d", rc)});
        return -209;
    }
    if (cgi_prm && *newKey != key) {
        char from[32], to[32];
        snprintf(from, sizeof from, "%s%d", "LoginKey=", key);
        snprintf(to, sizeof to, "%s%d", "LoginKey=", *newKey);
        std::vector<char> out(ZUG_CGI_PRM_SIZE);
        if (ReplaceStr(cgi_prm, from, to, static_cast<int>(out.size()), out.data()) != 0) {
            sem.release();
            log('E', "SCHLIB", fn, "ZUG_1121", {"ReplaceStr() Error"});
            redirect("ZUG_UrlErr.cgi");
            return -209;
        }
        if (cgi_prm == cgi_prm_buf || strlen(out.data()) <= strlen(cgi_prm))
            snprintf(cgi_prm, cgi_prm == cgi_prm_buf ? sizeof cgi_prm_buf : strlen(cgi_prm) + 1, "%s", out.data());
    }
    return 0;
}

int DispLogoutForce(const ZugLoginRecord* record, int32_t mode)
{
    if (!record)
        return -200;
    if (create_CGI_Buf(6) != 0) {
        free_CGI_Buf(6);
        return -200;
    }
    struct Slots {
        ~Slots() { free_CGI_Buf(6); }
    } slots;
    int loginFlag = 0, winFlag = 0;
    if (!loginFlags(loginFlag, winFlag))
        return -200;
    snprintf(CGI_Buf[0], 1024, "%d", record->windowKey);
    snprintf(CGI_Buf[1], 1024, "%s", mode == 1 ? "CE" : "NOCE");
    const time_t times[2] = {record->loginTime, record->lastAccess};
    for (int i = 0; i < 2; ++i) {
        struct tm tm {};
        if (!localtime_r(&times[i], &tm) || strftime(CGI_Buf[2 + i], 1024, "%Y/%m/%d %H:%M", &tm) == 0)
            return -200;
    }
    CnvDispData(fmt("%d", winFlag).c_str(), 1024, CGI_Buf[4]);
    // The page's "Leave" link: an empty target would only load the same
    // page again, so every window style leaves to the not-logged-in page.
    snprintf(CGI_Buf[5], 1024, "%s", "ZUG_NotLogin.cgi");
    return TplMain(kLogoutForce) == 0 ? 0 : -200;
}

int DispMainWin(int32_t key, int32_t mode)
{
    if (create_CGI_Buf(1) != 0) {
        free_CGI_Buf(1);
        return -200;
    }
    if (mode == 1)
        snprintf(CGI_Buf[0], 1024, "%s?%s%s&%s%d&%s%d&%s%s", "ZUG_Frame.cgi", "WinName=", "CEInit", "CEFlag=", 1,
                 "LoginKey=", key, "InitFlag=", "CE");
    else
        snprintf(CGI_Buf[0], 1024, "%s?%s%d&%s%d", "ZUG_Main.cgi", "LoginKey=", key, "CustGuideFlag=", 1);
    const int rc = TplMain(kWinDisp);
    free_CGI_Buf(1);
    return rc;
}

int Check_LoginInfo(int32_t mode, const char* function, ZugLoginRecord* record)
{
    if (!record)
        return -200;
    const char* fn = function ? function : "Check_LoginInfo";
    SemHold sem(kLoginSem);
    if (!sem.held())
        return -200;
    if (LoginInfoAccess(record, 0) != 0)
        return -200;
    const time_t now = time(nullptr);
    if (record->loggedIn == 1) {
        long limit = 0;
        if (!autoOff(limit))
            return -200;
        if (limit == 0 || idleSeconds(now, record->lastAccess) <= static_cast<double>(limit)) {
            sem.release();
            return DispLogoutForce(record, mode) == 0 ? -210 : -200;
        }
        log('I', "ZUSGUI", fn, "ZUG_0110", {fmt("%d", record->loginKey)});
    }
    if (now < 0)
        return -200;
    record->loggedIn = 1;
    Set_LoginKey(0, &record->loginKey);
    record->loginTime = record->lastAccess = static_cast<int32_t>(now);
    Set_LoginKey(record->loginKey, &record->windowKey);
    const int rc = LoginInfoAccess(record, 0x101);
    sem.release();
    if (rc != 0)
        return rc;
    log('I', "ZUSGUI", fn, "ZUG_0111", {fmt("%d", record->loginKey)});
    return 0;
}

int ZUG_ForceLogout(void)
{
    SemHold sem(kLoginSem);
    if (!sem.held())
        return -200;
    ZugLoginRecord rec {};
    if (LoginInfoAccess(&rec, 0) != 0)
        return -200;
    if (rec.loggedIn != 1)
        return 0;
    log('I', "ZUSGUI", "ZUG_ForceLogout", "ZUG_0110", {fmt("%d", rec.loginKey)});
    rec.loggedIn = 0;
    rec.loginKey = 0;
    return LoginInfoAccess(&rec, 1) == 0 ? 0 : -200;
}

int ZUG_GuiSessionTO(const char* sessionId)
{
    char name[600];
    if (ZUG_LoginFileName(name, sizeof name) != 0)
        return -200;
    if (!pathExists(name))
        return 0;
    SemHold sem(kLoginSem);
    if (!sem.held())
        return -200;
    ZugLoginRecord rec {};
    if (LoginInfoAccess(&rec, 0) != 0)
        return -200;
    const std::string given = sessionId ? sessionId : "";
    if (given == rec.sessionId) {
        rec.loggedIn = 0;
        if (LoginInfoAccess(&rec, 1) != 0)
            return -200;
    } else {
        log('W', "SCHLIB", "ZUG_GuiSessionTO",
            fmt("SID is exclude.\nZCM : %s\nSTO : %s", rec.sessionId, given.c_str()).c_str());
    }
    return 0;
}

} // extern "C"

namespace sp::remote::zug {

bool loginFlags(int& loginFlag, int& winFlag)
{
    char a[16], b[16];
    if (GetDefFileData(ZUG_LOGIN_DEF, "Login", "LoginFlag", sizeof a, a) != 0 ||
        GetDefFileData(ZUG_LOGIN_DEF, "Login", "WinFlag", sizeof b, b) != 0)
        return false;
    loginFlag = atoi(a);
    winFlag = atoi(b);
    return true;
}

} // namespace sp::remote::zug
