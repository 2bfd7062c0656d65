#pragma once
// Test support: the system's trap daemon (snmptrapd) started by the test on
// a loopback port of its own, with its own settings, MIB loading switched
// off and its persistent files in the test's folder. It accepts v2c traps of
// one community and writes each as one line "TRAP <varbinds>" to its log
// file; the test ends it by its pid.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace snmp_test {

class TrapDaemon {
public:
    static constexpr const char* kProgram = "/usr/sbin/snmptrapd";

    static bool available() { return access(kProgram, X_OK) == 0; }

    // Starts the daemon in `dir` for traps of `community`; false when it
    // did not come up (see log()).
    bool start(const std::string& dir, const std::string& community)
    {
        dir_ = dir;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string conf = dir + "/snmptrapd.conf";
        std::ofstream(conf) << "authCommunity log " << community << "\n"
                            << "format2 TRAP %v\\n\n";
        port_ = freePort();
        if (port_ == 0)
            return false;
        const std::string listen = "udp:127.0.0.1:" + std::to_string(port_);
        const std::string log = dir + "/snmptrapd.log";
        const std::string persist = dir + "/snmptrapd.persist";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("SNMP_PERSISTENT_DIR", persist.c_str(), 1);
            setenv("SNMPCONFPATH", persist.c_str(), 1);
            setenv("MIBS", "", 1);
            execl(kProgram, kProgram, "-f", "-C", "-c", conf.c_str(), "-Lf", log.c_str(), "-On", "-m", "", "-M",
                  "/nonexistent", listen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0)
            return false;
        // Up once it has written its version line (after opening the port).
        for (int i = 0; i < 200; ++i) {
            if (log_().find("NET-SNMP version") != std::string::npos)
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    ~TrapDaemon() { stop(); }
    TrapDaemon() = default;
    TrapDaemon(const TrapDaemon&) = delete;
    TrapDaemon& operator=(const TrapDaemon&) = delete;

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    uint16_t port() const { return port_; }
    std::string log() const { return log_(); }

    // The trap lines logged so far.
    std::vector<std::string> traps() const
    {
        std::vector<std::string> out;
        std::istringstream in(log_());
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 5, "TRAP ") == 0)
                out.push_back(line);
        return out;
    }
    // Waits (bounded) until `n` trap lines are logged.
    std::vector<std::string> waitTraps(size_t n, int ms = 5000) const
    {
        for (int waited = 0;; waited += 20) {
            std::vector<std::string> t = traps();
            if (t.size() >= n || waited >= ms)
                return t;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::string log_() const
    {
        std::ifstream in(dir_ + "/snmptrapd.log");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A loopback port free a moment ago.
    static uint16_t freePort()
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        uint16_t port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(fd);
        return port;
    }

    std::string dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace snmp_test
