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
// Setting file /sp/etc/websignin.conf: "User=", "Salt=" and "Hash=" lines,
// Hash being the SHA-256 of the salt followed by the password, in
// hexadecimal. Sessions are files of /var/opt/websignin/ (owner-only).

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

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "WebSigninSession.h"
#include "platform/RootPath.h"

namespace {

using sp::platform::rootPath;
using sp::websignin::kSessions;
using sp::websignin::recorded;
using sp::websignin::validId;

const char* const kSettings = "/sp/etc/websignin.conf";
const char* const kLoginDef = "/opt/zumra/zumra_def/deffile/def/ZUG_Login.def";
const char* const kStartPage = "/gui/ZUG_StartUrl.cgi";

std::map<std::string, std::string> readSettings(const std::string& path)
{
    std::map<std::string, std::string> out;
    std::ifstream in(rootPath(path));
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
    const std::string want = settings["Hash"];
    const std::string got = sha256(settings["Salt"] + form["Password"]);
    const bool userOk = !settings["User"].empty() && form["User"] == settings["User"];
    const bool passOk = !want.empty() && got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0;
    const std::string name = cookieName();
    if (!userOk || !passOk || name.empty()) {
        page("403 Forbidden", "", signinForm("Sign-in refused: the user name or the password is wrong.", form["User"]));
        return 0;
    }
    unsigned char raw[20];
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        page("500 Internal Server Error", "", "<html><body><p>No random source</p></body></html>\n");
        return 0;
    }
    const std::string id = hex(raw, sizeof raw);
    const std::string dir = rootPath(kSessions);
    sp::platform::makeDirs(dir, 0700);
    const int fd = ::open((dir + id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        page("500 Internal Server Error", "", "<html><body><p>Session not recorded</p></body></html>\n");
        return 0;
    }
    ::close(fd);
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
         "<html><body><p id=\"signedout\">Signed out</p><a id=\"signin\" href=\"/signin.cgi\">Sign in</a></body></html>\n");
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
    if (strstr(base, "signout"))
        return signout();
    if (strstr(base, "MMB_GuiSessionNotice"))
        return notice(argc, argv);
    return signin();
}
