/*
 * Gives the mail tests their surroundings: throwaway certificates, child processes and loopback
 * servers. testPki() creates the keys and certificates on first use, and serverTlsContext() loads
 * them for Conn::startTls(). ScriptedServer accepts connections one after another on its own
 * thread, passes each to the test's handler as a Conn and keeps the lines read as a transcript.
 * ChildServer runs an outside program instead and learns the port from its output.
 * processesUsable() and pythonServersAvailable() tell a test beforehand whether such helpers can
 * run here, with a reason if not.
 */
#include "MailTestSupport.h"

#include "testsupport/TempRoot.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace mailtest {

namespace {

// The steady clock keeps deadlines right when the system time is changed; only differences between
// two results mean anything.
int64_t nowRealMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The result points into the strings of argv, which must outlive it. The closing null pointer is
// what the exec calls use to find the end.
std::vector<char*> argvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> v;
    for (const auto& a : argv) {
        v.push_back(const_cast<char*>(a.c_str()));
    }
    v.push_back(nullptr);
    return v;
}

// Keys and certificates made with the OpenSSL API (no outside program, so
// the same works under the target emulator): EC P-256 keys, a CA and two
// server certificates signed by it.
EVP_PKEY* newKey()
{
    return EVP_EC_gen("P-256");
}

// Without an issuer the certificate names itself as issuer and is signed with its own key. The san
// text is used only when ca is false. The caller frees the result.
X509* newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, const char* san, bool ca, long serial)
{
    X509* x = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3 * 24 * 3600);
    // The key must be in place before the extensions are added, because the "hash" subject key
    // identifier is computed from it.
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (ext != nullptr) {
            // X509_add_ext stores a copy, so the extension made here still has to be freed.
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (ca) {
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
        add(NID_subject_key_identifier, "hash");
    } else {
        add(NID_subject_alt_name, san);
        add(NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field set above; a later change would
    // make it invalid.
    X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return x;
}

// Writes the certificate if there is one and ignores the key; with a null certificate it writes
// the private key, unencrypted.
void writePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    BIO* b = BIO_new_file(path.c_str(), "w");
    if (b == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    if (cert != nullptr) {
        PEM_write_bio_X509(b, cert);
    } else {
        PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    }
    BIO_free(b);
}

struct PkiHolder {
    Pki pki;
    PkiHolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and tmpl
        // then holds the real directory name.
        std::string tmpl = (fs::temp_directory_path() / "zumcpki.XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        pki.dir = tmpl;
        const std::string d = pki.dir + "/";
        pki.caCert = d + "ca.pem";
        pki.serverCert = d + "server.pem";
        pki.serverKey = d + "server.key";
        pki.otherCert = d + "other.pem";
        pki.otherKey = d + "other.key";
        EVP_PKEY* caKey = newKey();
        X509* ca = newCert(caKey, "Mail Test CA", nullptr, nullptr, nullptr, true, 1);
        writePem(pki.caCert, ca, nullptr);
        EVP_PKEY* k1 = newKey();
        X509* c1 = newCert(k1, "localhost", ca, caKey, "DNS:localhost,IP:127.0.0.1,IP:::1", false, 2);
        writePem(pki.serverCert, c1, nullptr);
        writePem(pki.serverKey, nullptr, k1);
        EVP_PKEY* k2 = newKey();
        // Signed by the same CA but issued for another name: the chain verifies, while a host name
        // check against localhost fails.
        X509* c2 = newCert(k2, "other.example", ca, caKey, "DNS:other.example", false, 3);
        writePem(pki.otherCert, c2, nullptr);
        writePem(pki.otherKey, nullptr, k2);
        for (X509* x : {ca, c1, c2}) {
            X509_free(x);
        }
        for (EVP_PKEY* k : {caKey, k1, k2}) {
            EVP_PKEY_free(k);
        }
    }
    ~PkiHolder()
    {
        sp::test::removeTree(pki.dir);
    }
};

} // namespace

// Returns the exit code, 127 if the program could not be started, or -1 if the pipe or fork failed
// or a signal ended the child. Standard output and standard error arrive mixed in one text.
int runProgram(const std::vector<std::string>& argv, std::string* output)
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        auto v = argvOf(argv);
        execvp(v[0], v.data());
        _exit(127);
    }
    // While the parent holds the write end open, read never reports end of file and the loop below
    // would not finish.
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The output is drained before waitpid; a child that writes more than the pipe holds would
    // otherwise block and never exit.
    while ((n = read(pipefd[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
    }
    close(pipefd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr) {
        *output = out;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const Pki& testPki()
{
    // Built once, at the first call, and destroyed at normal process exit, which removes the
    // directory with the key files.
    static PkiHolder holder;
    return holder.pki;
}

bool processesUsable(std::string* why)
{
    // The probe runs once and its result is kept, but the reason is written on every failing call,
    // so why must not be null.
    static int ok = -1;
    if (ok < 0) {
        pid_t pid = fork();
        if (pid == 0) {
            _exit(0);
        }
        int status = 0;
        ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    if (!ok) {
        *why = "fork and threads do not work in this environment (user-mode emulator of the target)";
    }
    return ok == 1;
}

bool pythonServersAvailable(std::string* why)
{
    if (!processesUsable(why)) {
        return false;
    }
#ifdef SP_MAIL_CROSS
    *why = "the loopback Python servers are not run under the target emulator";
    return false;
#else
    if (access("/usr/bin/python3", X_OK) != 0) {
        *why = "/usr/bin/python3 is missing";
        return false;
    }
    static int ok = -1;
    if (ok < 0) {
        ok = runProgram({"/usr/bin/python3", "-c", "import aiosmtpd"}) == 0 ? 1 : 0;
    }
    if (!ok) {
        *why = "python3-aiosmtpd is not installed (scripts/setup installs it)";
    }
    return ok == 1;
#endif
}

// Returns once the child has printed its port, or on timeout or end of output, in which case port_
// keeps its initial value.
ChildServer::ChildServer(const std::vector<std::string>& argv, int readyTimeoutMs)
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipefd[1], 1);
        setpgid(0, 0);
        auto v = argvOf(argv);
        // Unlike runProgram this does not search PATH, so the first argument must be a path to the
        // program.
        execv(v[0], v.data());
        _exit(127);
    }
    close(pipefd[1]);
    out_ = pipefd[0];
    if (pid_ < 0) {
        return;
    }
    std::string got;
    int64_t end = nowRealMs() + readyTimeoutMs;
    while (nowRealMs() < end) {
        struct pollfd p = {out_, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(end - nowRealMs()));
        if (rc <= 0) {
            break;
        }
        char buf[256];
        ssize_t n = read(out_, buf, sizeof(buf));
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
        size_t pos = got.find("PORT ");
        // The newline is required because one read may end inside the number: "PORT 25" followed
        // by "25\n" must give 2525, not 25.
        if (pos != std::string::npos && got.find('\n', pos) != std::string::npos) {
            port_ = atoi(got.c_str() + pos + 5);
            break;
        }
    }
}

ChildServer::~ChildServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Bounded: a server that ignores SIGTERM is killed after 5 s.
        for (int i = 0; i < 500; ++i) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            // Either the child has been reaped or there is no such child any more; pid_ = -1 then
            // keeps SIGKILL from going to a pid that may be reused.
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                pid_ = -1;
                break;
            }
            struct pollfd none = {-1, 0, 0};
            // With no descriptors to watch this is a 10 ms sleep, and 500 rounds make up the 5 s.
            poll(&none, 0, 10);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (out_ >= 0) {
        close(out_);
    }
}

Conn::~Conn()
{
    closeNow();
}

// Can be called again without effect, since both members are reset; the destructor relies on this
// after a handler has closed early. SSL_free does not close a descriptor set with SSL_set_fd, so
// close is still needed.
void Conn::closeNow()
{
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// Repeats after partial writes and gives up silently on an error, so a handler notices a lost
// client only when it next reads. MSG_NOSIGNAL keeps a closed peer from ending the test process
// with SIGPIPE.
void Conn::send(const std::string& text)
{
    size_t off = 0;
    while (off < text.size() && fd_ >= 0) {
        int n;
        if (ssl_ != nullptr) {
            n = SSL_write(ssl_, text.data() + off, static_cast<int>(text.size() - off));
        } else {
            n = static_cast<int>(::send(fd_, text.data() + off, text.size() - off, MSG_NOSIGNAL));
        }
        if (n <= 0) {
            return;
        }
        off += static_cast<size_t>(n);
    }
}

// Returns the number of bytes added to buf_, 0 if nothing became readable in time, or -1 once the
// connection is closed or broken.
int Conn::readSome(int timeoutMs)
{
    if (fd_ < 0) {
        return -1;
    }
    // Bytes that OpenSSL has already decrypted no longer show up in poll, so waiting on the socket
    // could time out with data at hand.
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return 0;
        }
    }
    char buf[8192];
    int n;
    if (ssl_ != nullptr) {
        n = SSL_read(ssl_, buf, sizeof(buf));
    } else {
        n = static_cast<int>(::recv(fd_, buf, sizeof(buf), 0));
    }
    if (n <= 0) {
        return -1;
    }
    buf_.append(buf, static_cast<size_t>(n));
    return n;
}

// One read may bring several lines; what follows the first CR LF stays in buf_ for the next call.
// The time limit covers the whole line, and an empty string means timeout or close.
std::string Conn::readLine(int timeoutMs)
{
    int64_t end = nowRealMs() + timeoutMs;
    for (;;) {
        size_t pos = buf_.find("\r\n");
        if (pos != std::string::npos) {
            std::string line = buf_.substr(0, pos + 2);
            buf_.erase(0, pos + 2);
            received.push_back(line);
            return line;
        }
        int left = static_cast<int>(end - nowRealMs());
        if (left <= 0 || readSome(left) < 0) {
            return "";
        }
    }
}

std::string Conn::readData(int timeoutMs)
{
    std::string data;
    for (;;) {
        std::string line = readLine(timeoutMs);
        if (line.empty() || line == ".\r\n") {
            return data;
        }
        // Undoes SMTP dot doubling: "..x" becomes ".x". The empty line result was handled above,
        // so line[0] exists.
        data += line[0] == '.' ? line.substr(1) : line;
    }
}

bool Conn::startTls(SSL_CTX* ctx)
{
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
}

// Data that still arrives is kept in buf_ and does not count as a close.
bool Conn::waitClosed(int timeoutMs)
{
    int64_t end = nowRealMs() + timeoutMs;
    while (nowRealMs() < end) {
        int n = readSome(static_cast<int>(end - nowRealMs()));
        if (n < 0) {
            return true;
        }
    }
    return false;
}

ScriptedServer::ScriptedServer(Handler handler, int connections, bool ipv6)
{
    listenFd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    socklen_t len;
    if (ipv6) {
        auto* a = reinterpret_cast<struct sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof(*a);
    } else {
        auto* a = reinterpret_cast<struct sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*a);
    }
    if (bind(listenFd_, reinterpret_cast<struct sockaddr*>(&ss), len) != 0 || listen(listenFd_, 8) != 0) {
        throw std::runtime_error("scripted server cannot listen");
    }
    // The zeroed address asked for port 0, so the kernel chose the port and it has to be read
    // back. The socket already listens here, so clients can connect as soon as the constructor
    // returns.
    getsockname(listenFd_, reinterpret_cast<struct sockaddr*>(&ss), &len);
    port_ = ipv6 ? ntohs(reinterpret_cast<struct sockaddr_in6*>(&ss)->sin6_port)
                 : ntohs(reinterpret_cast<struct sockaddr_in*>(&ss)->sin_port);
    thread_ = std::thread([this, handler, connections] {
        for (int i = 0; i < connections && !stop_; ++i) {
            struct pollfd p = {listenFd_, POLLIN, 0};
            int rc = 0;
            // Waiting in slices of 100 ms lets the thread notice stop_ even if no client ever
            // connects.
            while (!stop_ && (rc = poll(&p, 1, 100)) == 0) {
            }
            if (rc <= 0 || stop_) {
                break;
            }
            int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                break;
            }
            Conn c(fd);
            try {
                handler(c, i);
            } catch (...) {
            }
            std::lock_guard<std::mutex> lock(mu_);
            transcripts_.push_back(c.received);
        }
    });
}

void ScriptedServer::join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

ScriptedServer::~ScriptedServer()
{
    stop_ = true;
    join();
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

// Waits for the thread first, so it blocks until the announced number of connections has been
// served.
std::vector<std::vector<std::string>> ScriptedServer::transcripts()
{
    join();
    std::lock_guard<std::mutex> lock(mu_);
    return transcripts_;
}

// The kernel picks the port and the socket is closed again, so the number is not reserved for the
// caller.
int freePort(bool ipv6)
{
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    socklen_t len;
    if (ipv6) {
        auto* a = reinterpret_cast<struct sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof(*a);
    } else {
        auto* a = reinterpret_cast<struct sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*a);
    }
    bind(fd, reinterpret_cast<struct sockaddr*>(&ss), len);
    getsockname(fd, reinterpret_cast<struct sockaddr*>(&ss), &len);
    int port = ipv6 ? ntohs(reinterpret_cast<struct sockaddr_in6*>(&ss)->sin6_port)
                    : ntohs(reinterpret_cast<struct sockaddr_in*>(&ss)->sin_port);
    close(fd);
    return port;
}

// The caller owns the context and frees it; other selects the certificate whose name does not
// match localhost.
SSL_CTX* serverTlsContext(bool other)
{
    const Pki& pki = testPki();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, (other ? pki.otherCert : pki.serverCert).c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, (other ? pki.otherKey : pki.serverKey).c_str(), SSL_FILETYPE_PEM);
    return ctx;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace mailtest
