// Stand-in for the web server's own sign-in in front of the remote support
// pages, one program in three roles chosen by its name:
//   signin.cgi              GET: the sign-in form; POST User=&Password=:
//                           checked against the salted hash of the setting
//                           file, then a session cookie (the first name of
//                           SKeyName in ZUG_Login.def, 40 hexadecimal digits
//                           from the system's random source) is set,
//                           recorded, and the browser is sent on to the
//                           remote support start page
//   signout.cgi             forgets the browser's session
//   MMB_GuiSessionNotice ID exit 0 when ID is a recorded session, 2 when
//                           not (the session keeper the pages ask; the
//                           plug-in library websignin_plugin answers the
//                           same question through the plug-in file)
// Setting file /sp/etc/websignin.conf: "User=", "Salt=" and "Hash=" lines.
// Hash is "pbkdf2-sha256:<iterations>:<hex>", PBKDF2-HMAC-SHA-256 of the
// password with the salt; the older form, the plain SHA-256 of the salt
// followed by the password in hexadecimal, is still accepted and replaced
// by the slow form at the next sign-in that passes. Sessions are files of
// /var/opt/websignin/ (owner-only) with an idle and an absolute lifetime,
// at most kMaxSessions at once.
//
// Wrong passwords are throttled per client address and for the user
// (SigninThrottle.h; the book is /var/opt/websignin/failures, owner-only):
// from the third failure in a row each further attempt must wait 1, 2, 4
// ... seconds after the last failure, a client at most 15 minutes, the
// user at most 60 s, and a client the operator has signed in from waits
// only for its own failures. Nothing locks anyone out. An attempt made too
// soon is refused without looking at the password; a sign-in that passes
// clears the counts. Each tenth failure in a row is written to the error
// output (the web server's log).

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include "SigninThrottle.h"
#include "WebSigninSession.h"
#include "platform/Clock.h"
#include "platform/FdIo.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"

namespace {

using sp::platform::rootPath;
using sp::websignin::kSessions;
using sp::websignin::recorded;
using sp::websignin::bookKey;
using sp::websignin::validId;

const char* const kSettings = "/sp/etc/websignin.conf";
const char* const kLoginDef = "/opt/zumra/zumra_def/deffile/def/ZUG_Login.def";
const char* const kStartPage = "/gui/ZUG_StartUrl.cgi";

std::map<std::string, std::string> readSettings(const std::string& path)
{
    std::map<std::string, std::string> out;
    std::string text, error;
    if (sp::platform::readRegularFile(rootPath(path), text, sp::platform::kSettingsFileMax, &error) != 0) {
        if (errno != ENOENT)
            fprintf(stderr, "websignin: %s\n", error.c_str());
        return out;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '\'' && line[0] != '#')
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string cookieName()
{
    std::string v = readSettings(kLoginDef)["SKeyName"];
    return v.substr(0, v.find(';'));
}

std::string hex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string sha256(const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr) != 1)
        return "";
    return hex(md, n);
}

std::string urlDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> formFields(const std::string& body)
{
    std::map<std::string, std::string> out;
    std::stringstream in(body);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            out[urlDecode(pair.substr(0, eq))] = urlDecode(pair.substr(eq + 1));
    }
    return out;
}

// The browser's session ids of the cookie name.
std::string cookieSession()
{
    const char* c = getenv("HTTP_COOKIE");
    const std::string name = cookieName() + "=";
    if (!c || name.size() < 2)
        return "";
    std::stringstream in(c);
    std::string part;
    while (std::getline(in, part, ';')) {
        part.erase(0, part.find_first_not_of(' '));
        if (part.compare(0, name.size(), name) == 0 && validId(part.substr(name.size())))
            return part.substr(name.size());
    }
    return "";
}

void page(const char* status, const std::string& extraHeaders, const std::string& body)
{
    printf("Status: %s\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n%sContent-Length: %zu\r\n\r\n%s",
           status, extraHeaders.c_str(), body.size(), body.c_str());
    fflush(stdout);
}

// Text put into a page: no markup of its own.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The sign-in form; after a refusal with its message and the user name as
// typed (never the password).
std::string signinForm(const std::string& message = "", const std::string& user = "")
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in</title>"
           "<link rel=\"stylesheet\" href=\"/gui/zug.css\"></head><body>" +
           (message.empty() ? std::string() : "<p id=\"refused\" role=\"alert\">" + escaped(message) + "</p>") +
           "<form id=\"signin\" method=\"post\" action=\"/signin.cgi\">"
           "<p><label for=\"user\">User</label> <input id=\"user\" name=\"User\" value=\"" + escaped(user) + "\"></p>"
           "<p><label for=\"password\">Password</label> <input id=\"password\" name=\"Password\" type=\"password\"></p>"
           "<p><button id=\"go\" type=\"submit\">Sign in</button></p></form></body></html>\n";
}
// PBKDF2-HMAC-SHA-256 rounds of a stored password: slow enough that a
// copy of the setting file cannot be searched quickly, fast enough for one
// sign-in on the service processor.
constexpr unsigned kHashRounds = 100000;
const char* const kHashForm = "pbkdf2-sha256:";

std::string pbkdf2(const std::string& salt, const std::string& password, unsigned rounds)
{
    unsigned char out[32];
    if (rounds == 0 || rounds > 10000000 ||
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(rounds), EVP_sha256(), sizeof out, out) != 1)
        return "";
    return hex(out, sizeof out);
}

bool sameText(const std::string& a, const std::string& b)
{
    return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Checks the password against the stored form; *legacy tells whether that
// form is the old single SHA-256.
bool passwordMatches(const std::map<std::string, std::string>& settings, const std::string& password, bool* legacy)
{
    const auto get = [&](const char* k) {
        const auto it = settings.find(k);
        return it == settings.end() ? std::string() : it->second;
    };
    const std::string stored = get("Hash"), salt = get("Salt");
    *legacy = stored.compare(0, strlen(kHashForm), kHashForm) != 0;
    if (*legacy)
        return sameText(stored, sha256(salt + password));
    const std::string rest = stored.substr(strlen(kHashForm));
    const size_t colon = rest.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string roundsText = rest.substr(0, colon);
    char* end = nullptr;
    const unsigned long rounds = strtoul(roundsText.c_str(), &end, 10);
    if (roundsText.empty() || *end != '\0')
        return false;
    return sameText(rest.substr(colon + 1), pbkdf2(salt, password, static_cast<unsigned>(rounds)));
}

// Replaces the stored password form by the slow one (owner-only, a new
// file renamed over the old one).
void upgradeHash(const std::string& salt, const std::string& password)
{
    const std::string path = rootPath(kSettings);
    std::string text, error;
    if (sp::platform::readRegularFile(path, text, sp::platform::kSettingsFileMax, &error) != 0)
        return;
    const std::string hash = pbkdf2(salt, password, kHashRounds);
    if (hash.empty())
        return;
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out += (line.compare(0, 5, "Hash=") == 0 ? "Hash=" + std::string(kHashForm) + std::to_string(kHashRounds) +
                                                       ":" + hash
                                                 : line) +
               "\n";
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool ok = sp::platform::writeAll(fd, out.data(), out.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0)
        ::unlink(tmp.c_str());
}

// At most this many sessions live at once; the oldest ends for a new one.
constexpr size_t kMaxSessions = 16;

// Removes ended sessions and, beyond kMaxSessions - 1 live ones, the
// oldest, so that a new one fits.
void sweepSessions(uint64_t now)
{
    const std::string dir = rootPath(kSessions);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::pair<uint64_t, std::string>> live;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!validId(name))
            continue;
        uint64_t made = 0;
        if (sp::websignin::liveAt(dir + name, now, &made))
            live.emplace_back(made, name);
    }
    ::closedir(d);
    std::sort(live.begin(), live.end());
    for (size_t i = 0; i + kMaxSessions <= live.size(); ++i) {
        ::unlink((dir + live[i].second).c_str());
        fprintf(stderr, "websignin: session limit of %zu reached, the oldest session ended\n", kMaxSessions);
    }
}

int signin()
{
    const char* method = getenv("REQUEST_METHOD");
    if (!method || strcmp(method, "POST") != 0) {
        page("200 OK", "", signinForm());
        return 0;
    }
    const char* len = getenv("CONTENT_LENGTH");
    const long n = len ? atol(len) : 0;
    if (n <= 0 || n > 4096) {
        page("400 Bad Request", "", "<html><body><p id=\"refused\">Bad request</p></body></html>\n");
        return 0;
    }
    std::string body(static_cast<size_t>(n), '\0');
    if (fread(body.data(), 1, body.size(), stdin) != body.size()) {
        page("400 Bad Request", "", "<html><body><p id=\"refused\">Bad request</p></body></html>\n");
        return 0;
    }
    auto form = formFields(body);
    auto settings = readSettings(kSettings);
    const char* addr = getenv("REMOTE_ADDR");
    // Only the user has a row: other names cannot fill the book.
    const bool userOk = !settings["User"].empty() && form["User"] == settings["User"];
    const std::string userKey = userOk ? bookKey('u', form["User"]) : "", clientKey = bookKey('c', addr ? addr : "");
    const std::string bookDir = rootPath(kSessions);
    sp::platform::makeDirs(bookDir, 0700);
    sp::websignin::BookFile file(bookDir + "failures");
    if (!file.ok()) {
        page("500 Internal Server Error", "", "<html><body><p>Sign-in record not available</p></body></html>\n");
        return 0;
    }
    // The time of this request once the book is its own.
    const uint64_t now = sp::platform::clock::nowMs();
    file.load(now);
    sp::websignin::FailureBook& book = file.book;
    const uint64_t wait = book.waitFor(clientKey, userKey, now);
    if (wait > 0) {
        // The form again, so that the user can try once the delay has passed.
        const std::string seconds = std::to_string((wait + 999) / 1000);
        page("429 Too Many Requests", "Retry-After: " + seconds + "\r\n",
             signinForm("Too many failed sign-ins: try again in " + seconds + " s.", form["User"]));
        return 0;
    }
    bool legacy = false;
    const bool passOk = passwordMatches(settings, form["Password"], &legacy);
    const std::string name = cookieName();
    if (!userOk || !passOk || name.empty()) {
        const auto [userCount, clientCount] = book.fail(clientKey, userKey, now);
        const std::pair<const std::string*, unsigned> counted[] = {{&userKey, userCount}, {&clientKey, clientCount}};
        for (const auto& [key, count] : counted)
            if (count > 0 && count % sp::websignin::kReportEvery == 0)
                fprintf(stderr, "websignin: %s %s: %u failed sign-ins in a row, each next attempt delayed\n",
                        (*key)[0] == 'u' ? "user" : "client", key->c_str() + 2, count);
        if (!file.save(now))
            fprintf(stderr, "websignin: the failure book %sfailures could not be written: %s\n", bookDir.c_str(),
                    strerror(errno));
        page("403 Forbidden", "", signinForm("Sign-in refused: the user name or the password is wrong.", form["User"]));
        return 0;
    }
    book.pass(clientKey, userKey, now);
    file.save(now);
    if (legacy)
        upgradeHash(settings["Salt"], form["Password"]);
    sweepSessions(now);
    unsigned char raw[20];
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        page("500 Internal Server Error", "", "<html><body><p>No random source</p></body></html>\n");
        return 0;
    }
    const std::string id = hex(raw, sizeof raw);
    const std::string dir = rootPath(kSessions);
    sp::platform::makeDirs(dir, 0700);
    if (!sp::websignin::writeSession(dir + id, now, now, true)) {
        page("500 Internal Server Error", "", "<html><body><p>Session not recorded</p></body></html>\n");
        return 0;
    }
    page("303 See Other",
         "Set-Cookie: " + name + "=" + id + "; Path=/; HttpOnly; SameSite=Strict\r\nLocation: " + kStartPage + "\r\n",
         "<html><body><a href=\"" + std::string(kStartPage) + "\">Continue</a></body></html>\n");
    return 0;
}

int signout()
{
    const std::string id = cookieSession();
    if (!id.empty())
        ::unlink((rootPath(kSessions) + id).c_str());
    page("200 OK", "Set-Cookie: " + cookieName() + "=; Path=/; Max-Age=0\r\n",
         "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed out</title>"
         "<link rel=\"stylesheet\" href=\"/gui/zug.css\"></head><body><h1 id=\"title\">Remote support</h1>"
         "<p id=\"signedout\">Signed out</p><p><a id=\"signin\" href=\"/signin.cgi\">Sign in</a></p></body></html>\n");
    return 0;
}

int notice(int argc, char** argv)
{
    return argc == 2 && recorded(argv[1]) ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* base = strrchr(argv[0], '/');
    base = base ? base + 1 : argv[0];
    const bool noticeName = strstr(base, "MMB_GuiSessionNotice") != nullptr;
    // From a shell (the web server always sets GATEWAY_INTERFACE): the
    // usage, or the refusal of an option; the session notice takes its
    // session argument as it is.
    if (argc >= 2 && !getenv("GATEWAY_INTERFACE")) {
        if (strcmp(argv[1], "--help") == 0) {
            printf("Usage: %s\n"
                   "The web server's sign-in of the remote support pages, run by it as a CGI program:\n"
                   "  signin.cgi                 the sign-in form and its check (a session cookie)\n"
                   "  signout.cgi                ends the session\n"
                   "  MMB_GuiSessionNotice SESSION   exit 0 when SESSION is a signed-in session\n",
                   base);
            return 0;
        }
        if (!noticeName) {
            fprintf(stderr, "%s: unknown option %s (a CGI program of the web server; see --help)\n", base, argv[1]);
            return 2;
        }
    }
    if (strstr(base, "signout"))
        return signout();
    if (noticeName)
        return notice(argc, argv);
    return signin();
}
