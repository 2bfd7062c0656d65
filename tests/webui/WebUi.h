#pragma once
// The web interface served for real on a fresh root: the gateway's data,
// the status daemon, the CGI programs and the web server's sign-in
// stand-in behind lighttpd on 127.0.0.1 and a free port; and headless
// Chromium driven over the DevTools protocol.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GatewayTestSupport.h"

namespace sp::remote::webui::test {

inline const char* kUser = "operator";
inline const char* kPassword = "s3cret-pass";

class WebServer {
public:
    // The CGI programs run with SP_TIME_SCALE `timeScale`.
    explicit WebServer(const sp::test::TempRoot& root, int timeScale = 1);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;
    bool up() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(const std::string& path) const;
    // The lighttpd error log (CGI standard error included).
    std::string errorLog() const;

private:
    const sp::test::TempRoot& root_;
    std::unique_ptr<sp::remote::zug::test::Daemon> status_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Lays out the served root: gateway data, GuiPath "/gui/", the programs
// linked in, the sign-in setting for kUser / kPassword.
void installWebRoot(const sp::test::TempRoot& root);

// One HTTP request made without a browser (for requests a browser never
// makes: no referrer, a forged cookie, a page key of 0 in a POST).
struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;   // lower-case names
    std::string body;
};
HttpReply httpRequest(int port, const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& headers = {}, const std::string& body = "");

// A multipart form (an upload) for httpRequest, with the content type it
// needs in kMultipartType.
struct FormPart {
    FormPart(std::string n, std::string c, bool f = false, std::string fn = "")
        : name(std::move(n)), content(std::move(c)), file(f), filename(std::move(fn))
    {
    }
    std::string name, content;
    bool file;
    std::string filename;
};
inline const char* kBoundary = "----zugform7d1c";
inline const std::string kMultipartType = std::string("multipart/form-data; boundary=") + kBoundary;
std::string multipartForm(const std::vector<FormPart>& parts);

// One headless Chromium with a fresh profile.
class Browser {
public:
    explicit Browser(const std::string& profileDir);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    bool ready() const { return ready_; }
    // Starts a fresh session in this browser: a new browser context with
    // no cookies, storage, cache or history of the sessions before, as a
    // browser with a fresh profile has; the session before is closed.
    bool freshSession();
    // "OK <value>" or "ERR <reason>" of one driver command.
    std::string command(const std::string& line);
    // The value of an OK answer ("ERR..." as it is).
    std::string goTo(const std::string& url);
    std::string eval(const std::string& js);
    bool waitFor(const std::string& js);
    // The sign-in page filled and sent; waits for the page after it.
    std::string signIn(const WebServer& web, const std::string& user = kUser, const std::string& password = kPassword);

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    bool ready_ = false;
};

// Certificates made by the test with the openssl command: an authority
// the gateway trusts (installed as its ZUG_CAC.def), a certificate it
// signed and a self-signed stranger, under the root at these paths.
inline const char* kLeafPem = "/tmp/ca/leaf.pem";
inline const char* kStrangerPem = "/tmp/ca/stranger.pem";
bool makeTestCertificates(const sp::test::TempRoot& root);

// True when Debian's chromium is installed.
bool haveChromium();

} // namespace sp::remote::webui::test
