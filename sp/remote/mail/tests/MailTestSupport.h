#pragma once
// Test support for the mail transport: a test PKI made with the openssl
// command, child server processes (the Python SMTP server, dovecot) and an
// in-process scripted server for broken and hand-made replies.

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mailtest {

// Runs a program (argv, no shell); returns its exit status or -1.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Test CA with a server certificate for localhost, 127.0.0.1 and ::1, and
// a second server certificate (same CA) for another name only.
struct Pki {
    std::string dir;
    std::string caCert;
    std::string serverCert;
    std::string serverKey;
    std::string otherCert;
    std::string otherKey;
};
const Pki& testPki();   // made once per test program

// True when this process can fork and start threads (under some user-mode
// emulators of the target neither works; the tests that need them skip).
bool processesUsable(std::string* why);

// True when the loopback servers written in Python can run here.
bool pythonServersAvailable(std::string* why);

// A child process that prints "PORT <n>" on stdout when it listens.
class ChildServer {
public:
    ChildServer(const std::vector<std::string>& argv, int readyTimeoutMs = 20000);
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;
    int port() const { return port_; }
    bool ok() const { return port_ > 0; }

private:
    int pid_ = -1;
    int port_ = 0;
    int out_ = -1;
};

// One accepted connection of the scripted server.
class Conn {
public:
    explicit Conn(int fd) : fd_(fd) {}
    ~Conn();
    void send(const std::string& text);
    // One line with its CR LF ("" on close or after timeoutMs real ms).
    std::string readLine(int timeoutMs = 10000);
    // Reads the DATA phase up to the line "." (dot-unstuffed, as received).
    std::string readData(int timeoutMs = 10000);
    bool startTls(SSL_CTX* ctx);
    void closeNow();
    // Waits until the peer closes (bounded): true when it did, false when
    // the time ran out first.
    bool waitClosed(int timeoutMs = 10000);
    std::vector<std::string> received;   // every line read

private:
    int fd_;
    SSL* ssl_ = nullptr;
    std::string buf_;
    int readSome(int timeoutMs);
};

// Listens on 127.0.0.1 or ::1 and runs `handler` for each of up to
// `connections` connections, one after the other, in its own thread.
class ScriptedServer {
public:
    using Handler = std::function<void(Conn&, int index)>;
    ScriptedServer(Handler handler, int connections = 1, bool ipv6 = false);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    int port() const { return port_; }
    // Transcript of every connection (lines read), after the thread ended.
    std::vector<std::vector<std::string>> transcripts();
    void join();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::vector<std::string>> transcripts_;
    std::atomic<bool> stop_{false};
};

// A free TCP port on the loopback (for servers that take a port number).
int freePort(bool ipv6 = false);

// Server-side TLS context with the test certificate (or the other one).
SSL_CTX* serverTlsContext(bool other = false);

// Reads a whole file ("" when missing).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

} // namespace mailtest
