/*
 * Gives web tests a complete installation in a temporary root and two ways to reach it.
 * installWebRoot has to run first, because the configuration that WebServer writes points at paths
 * it fills. WebServer then runs lighttpd as a child on a loopback port, which httpRequest
 * addresses over a raw socket and Browser opens through a Python driver child. Browser exchanges
 * newline-ended text with that driver over two pipes, one command and one reply at a time. Both
 * children are killed by the kernel if the test process dies, and are otherwise ended and reaped
 * by the destructors.
 */
#include "WebUi.h"

#include "../common/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/FdIo.h"
#include "platform/RootPath.h"
#include "remote/service/ZuService.h"

namespace fs = std::filesystem;
using namespace sp::remote::zug::test;

namespace sp::remote::webui::test {

namespace {

const char* const kChromium = "/usr/bin/chromium";
const char* const kLighttpd = "/usr/sbin/lighttpd";

// Writes two lowercase digits for each digest byte, so 0x0a becomes "0a" and the 32 bytes of
// SHA-256 become 64 characters. The buffer b holds the two digits and the terminating null.
std::string sha256Hex(const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
    std::string s;
    char b[3];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", md[i]);
        s += b;
    }
    return s;
}

// Binds with port 0, which lets the kernel choose an unused port, and reads the choice back with
// getsockname. The socket is closed again because lighttpd has to bind the port itself. The result
// is 0 when either call fails.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// The caller owns the returned descriptor and has to close it; -1 means that nobody accepted.
// SOCK_CLOEXEC keeps the socket out of programs started later.
int connectTo(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Removes what stands at the place first, since create_symlink fails on an existing name. For an
// old symlink, only the link goes and its target stays.
void link(const std::string& target, const std::string& at)
{
    fs::create_directories(fs::path(at).parent_path());
    fs::remove(at);
    fs::create_symlink(target, at);
}

} // namespace

bool haveChromium() { return ::access(kChromium, X_OK) == 0; }

void installWebRoot(const sp::test::TempRoot& root)
{
    installGatewayData(root);
    setDeviceState(root, 32);
    // The same prefix that WebServer's configuration aliases to the root's cgi_bin directory, so
    // change both together.
    setDefValue(root, kSchDef, "Component", "GuiPath", "/gui/");
    G_schdef.loaded = 0;
    // English definition files: the customer form without its kana fields.
    Change_LangLink(1);
    setDefValue(root, kSchDef, "Component", "GuiPath", "/gui/");
    const std::string bin = sp::test::binaryDir();
    // The programs of the installed root at their places (the served pages,
    // the support-centre mail command, the scheduler's commands) and the
    // time zone, as scripts/spenv lays them out.
    std::ifstream placed(bin + "/placed.txt");
    // A line holds a place relative to the root, a tab and the target: "srv/www/a.cgi", tab,
    // "/build/a" makes a link at srv/www/a.cgi in the root that points to /build/a. Lines without
    // a tab are skipped.
    for (std::string line; std::getline(placed, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            link(line.substr(tab + 1), root.path("/" + line.substr(0, tab)));
    }
    fs::create_directories(root.path("/etc"));
    // The first regular file wins, and a time zone already in the root is kept. Both the test and
    // the copy follow symlinks, so the root receives the zone data itself.
    for (const char* tz : {"/etc/localtime", "/usr/share/zoneinfo/UTC"})
        if (!root.exists("/etc/localtime") && fs::is_regular_file(tz))
            fs::copy_file(tz, root.path("/etc/localtime"));
    // The pages' stylesheet, as installed beside them.
    fs::create_directories(root.path("/opt/zumra/gui/cgi_bin"));
    fs::copy_file(sp::test::sourceDir() + "/data/opt/zumra/gui/cgi_bin/zug.css", root.path("/opt/zumra/gui/cgi_bin/zug.css"),
                  fs::copy_options::overwrite_existing);
    const std::string signin = bin + "/base/websignin/websignin";
    link(signin, root.path("/srv/www/signin.cgi"));
    link(signin, root.path("/srv/www/signout.cgi"));
    link(signin, root.path("/opt/zumra/gui/command/MMB_GuiSessionNotice"));
    // The keeper's plug-in library, for roots that ask the plug-in instead.
    link(bin + "/base/websignin/libwebsignin_plugin.so", root.path(kPluginDir) + "libwebsignin_plugin.so");
    // The hash covers the salt directly followed by the password, with nothing between them: salt
    // "s1" and password "pw" would hash "s1pw". A change to either needs a new hash, which is why
    // it is computed here.
    const std::string salt = "5a1t-of-this-root";
    root.writeFile("/sp/etc/websignin.conf", std::string("User=") + kUser + "\nSalt=" + salt +
                                                 "\nHash=" + sha256Hex(salt + kPassword) + "\n");
    ::chmod(root.path("/sp/etc/websignin.conf").c_str(), 0600);
    fs::create_directories(root.path("/var/log"));
}

WebServer::WebServer(const sp::test::TempRoot& root, int timeScale) : root_(root)
{
    status_ = std::make_unique<Daemon>(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    port_ = freePort();
    const std::string r = root.dir();
    std::ostringstream conf;
    // A request for "/" is answered by signin.cgi through index-file.names, and /gui/x.cgi maps to
    // opt/zumra/gui/cgi_bin/x.cgi in the root. The environment set at the end hands the root and
    // the time scale to the CGI programs.
    conf << "server.modules = (\"mod_alias\", \"mod_cgi\", \"mod_setenv\")\n"
         << "server.document-root = \"" << r << "/srv/www\"\n"
         << "server.bind = \"127.0.0.1\"\n"
         << "server.port = " << port_ << "\n"
         << "server.errorlog = \"" << r << "/var/log/lighttpd.err\"\n"
         << "server.upload-dirs = (\"" << r << "/var/tmp\")\n"
         << "index-file.names = (\"signin.cgi\")\n"
         << "alias.url = (\"/gui/\" => \"" << r << "/opt/zumra/gui/cgi_bin/\")\n"
         << "cgi.assign = (\".cgi\" => \"\")\n"
         << "mimetype.assign = (\".js\" => \"text/javascript\", \".html\" => \"text/html\", \".css\" => \"text/css\")\n"
         << "setenv.add-environment = (\"SP_ROOT\" => \"" << r << "\", \"SP_TIME_SCALE\" => \"" << timeScale << "\","
         << " \"ASAN_OPTIONS\" => \"detect_leaks=0\")\n";
    root.writeFile("/etc/lighttpd/lighttpd.conf", conf.str());
    const std::string confPath = root.path("/etc/lighttpd/lighttpd.conf");
    pid_ = fork();
    if (pid_ == 0) {
        // Ends the server even when the test process dies without running the destructor.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        // -D keeps lighttpd in the foreground, so pid_ stays the server's own process. A server
        // that went to the background would leave pid_ naming a process that has already ended.
        execl(kLighttpd, "lighttpd", "-D", "-f", confPath.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    const ::testing::AssertionResult up =
        sp::test::e2e::waitFor("lighttpd to listen on port " + std::to_string(port_) + " (or to end)", [this] {
            const int s = connectTo(port_);
            if (s >= 0) {
                ::close(s);
                return true;
            }
            // A server that ends at once, for example over its configuration, stops the wait here
            // instead of using up the whole bound. waitpid has reaped it by then, so pid_ becomes
            // -1 to keep the destructor from signalling a number that may belong to another
            // process.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            return false;
        });
    if (!up)
        ADD_FAILURE() << up.message();
}

WebServer::~WebServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    // The status daemon was started before the server and goes after it, so it is there for the
    // server's whole life.
    status_.reset();
}

// Each part opens with two dashes and the boundary, and the last line adds two more dashes to
// close the form; no parts at all gives just that closing line. The caller has to send a
// Content-Type header naming kBoundary, because httpRequest otherwise declares a URL-encoded form.
// Names and contents are inserted as they are, so contents must not contain the boundary line.
std::string multipartForm(const std::vector<FormPart>& parts)
{
    std::string body;
    for (const FormPart& p : parts) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.file)
            body += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + p.content + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

std::string WebServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

// Empty as long as the server has not created its log.
std::string WebServer::errorLog() const { return root_.exists("/var/log/lighttpd.err") ? root_.readFile("/var/log/lighttpd.err") : ""; }

// Asks with HTTP/1.0 so that the server closes the connection after its answer, which lets the
// read loop take end of file as the end of the reply. Without a connection or a complete header
// block, the reply comes back as it was constructed.
HttpReply httpRequest(int port, const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& headers, const std::string& body)
{
    HttpReply reply;
    const int s = connectTo(port);
    if (s < 0)
        return reply;
    std::string req = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [k, v] : headers)
        req += k + ": " + v + "\r\n";
    if (method == "POST") {
        // The lookup is case-sensitive, so a caller's own type has to be spelled exactly this way
        // to replace the default.
        if (!headers.count("Content-Type"))
            req += "Content-Type: application/x-www-form-urlencoded\r\n";
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n" + body;
    sp::platform::writeAll(s, req.data(), req.size());
    std::string raw;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(s, buf, sizeof buf)) > 0)
        raw.append(buf, static_cast<size_t>(n));
    ::close(s);
    const size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return reply;
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    // The code starts at offset 9, after "HTTP/1.0 ": "HTTP/1.0 302 Found" gives 302. The length
    // test makes sure that the three digits are there.
    if (line.size() > 12)
        reply.status = atoi(line.c_str() + 9);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t c = line.find(':');
        if (c == std::string::npos)
            continue;
        std::string k = line.substr(0, c);
        for (char& ch : k)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        reply.headers[k] = line.substr(line.find_first_not_of(' ', c + 1));
    }
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

Browser::Browser(const std::string& profileDir)
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return;
    fs::create_directories(profileDir);
    const std::string driver = sp::test::sourceDir() + "/tests/webui/cdp_driver.py";
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // The child drops its copies of the parent's ends. With its own copy of the write end
        // open, the driver would never see end of file on its input.
        close(toChild[1]);
        close(fromChild[0]);
        // Debian's python3, whose websocket module drives the browser.
        execl("/usr/bin/python3", "python3", driver.c_str(), kChromium, profileDir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent drops the child's ends as well, so that a driver that ends shows up as end of
    // file in command() rather than as a wait for the full bound.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // An empty command sends nothing and just reads the line that the driver prints by itself once
    // it is up.
    ready_ = command("") == "OK ready";
}

Browser::~Browser()
{
    if (pid_ > 0) {
        command("quit");
        close(in_);
        close(out_);
        int st = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Gives the driver up to 15 seconds to leave after "quit". If this loop has reaped it, the
        // next waitpid returns -1 rather than 0, so SIGKILL goes only to a driver that is still
        // running.
        while (waitpid(pid_, &st, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
    }
}

// Sends one line and returns one reply line without its newline. The newline marks the end of a
// command, so scripts passed through here have to fit on one line. Failures come back as text
// starting with "ERR", not as exceptions.
std::string Browser::command(const std::string& line)
{
    if (pid_ <= 0)
        return "ERR no driver";
    if (!line.empty()) {
        const std::string l = line + "\n";
        if (!sp::platform::writeAll(in_, l.data(), l.size()))
            return "ERR driver gone";
    }
    // The bound of a hang: a page's script on a loaded machine may take long.
    const auto end = std::chrono::steady_clock::now() + sp::test::e2e::hangBound();
    for (;;) {
        // A read may bring part of a line or more than one: "OK tr" stays in buffer_ until "ue"
        // and a newline arrive. Bytes after the newline are kept for the next call.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string reply = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return reply;
        }
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return "ERR driver timed out waiting for the answer to \"" + line + "\"";
        pollfd p {out_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the remaining time is computed
        // afresh and decides whether to give up.
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            return "ERR driver ended";
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

namespace {
// Turns "OK 5" into "5" and passes everything else through whole, so an "ERR ..." text reaches the
// caller of goTo or eval and shows up in a failed comparison.
std::string value(const std::string& reply) { return reply.compare(0, 3, "OK ") == 0 ? reply.substr(3) : reply; }
} // namespace

bool Browser::freshSession() { return command("fresh") == "OK true"; }

std::string Browser::goTo(const std::string& url) { return value(command("goto " + url)); }
std::string Browser::eval(const std::string& js) { return value(command("eval " + js)); }
bool Browser::waitFor(const std::string& js) { return command("waitfor " + js) == "OK true"; }

// Returns the address reached, from which the caller tells success from refusal. User and password
// are placed in single-quoted JavaScript strings, so pass values without quotes or backslashes.
std::string Browser::signIn(const WebServer& web, const std::string& user, const std::string& password)
{
    goTo(web.url("/signin.cgi"));
    eval("document.getElementById('user').value = '" + user + "'");
    eval("document.getElementById('password').value = '" + password + "'");
    // submit() yields undefined; the trailing 1 gives the expression a plain value to report.
    eval("document.getElementById('signin').submit(), 1");
    // Waits for either outcome, so a refused sign-in, which stays on the same page, ends the wait
    // as soon as its message element appears.
    waitFor("location.pathname != '/signin.cgi' || document.getElementById('refused') != null");
    return eval("location.href");
}

// Leaves three certificates in the root's /tmp/ca: the test authority, a leaf signed by it, and a
// self-signed stranger that does not chain to it. Only when all the commands have succeeded is the
// authority installed as ZUG_CAC.def.
bool makeTestCertificates(const sp::test::TempRoot& root)
{
    const std::string ca = root.path("/tmp/ca");
    fs::create_directories(ca);
    // The inner parentheses put a whole chain of commands under the one redirection, and a failed
    // cd keeps them from running elsewhere.
    auto sh = [&](const std::string& cmd) { return system(("cd " + ca + " && (" + cmd + ") >/dev/null 2>&1").c_str()); };
    // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    if (sh("openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -subj /CN=TestCA -days 30") != 0 ||
        sh("openssl req -x509 " + ec + " -keyout x.key -out stranger.pem -subj /CN=Stranger -days 30") != 0 ||
        sh("openssl req " + ec + " -keyout leaf.key -out leaf.csr -subj /CN=leaf && openssl x509 -req -in "
           "leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 30") != 0)
        return false;
    root.writeFile("/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def", root.readFile("/tmp/ca/ca.pem"));
    return true;
}

} // namespace sp::remote::webui::test
