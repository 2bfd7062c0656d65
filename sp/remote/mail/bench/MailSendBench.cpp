// Sending 1 MiB and 10 MiB attachments to a loopback SMTP sink, with the
// progress record on, reporting throughput and the progress-record syncs
// (each one an fdatasync) per mail.

#include "remote/mail/MailInternal.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// An SMTP server that accepts every command and discards the data.
class Sink {
public:
    Sink()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        bind(fd_, reinterpret_cast<struct sockaddr*>(&a), len);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<struct sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Sink()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    void run()
    {
        while (!stop_) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                serve(c);
                close(c);
            }
        }
    }
    static void put(int c, const char* s) { send(c, s, strlen(s), MSG_NOSIGNAL); }
    void serve(int c)
    {
        put(c, "220 sink\r\n");
        std::string buf;
        bool data = false;
        char tmp[65536];
        for (;;) {
            ssize_t n = recv(c, tmp, sizeof(tmp), 0);
            if (n <= 0) {
                return;
            }
            buf.append(tmp, static_cast<size_t>(n));
            size_t pos;
            while ((pos = buf.find("\r\n")) != std::string::npos) {
                std::string line = buf.substr(0, pos);
                buf.erase(0, pos + 2);
                if (data) {
                    if (line == ".") {
                        data = false;
                        put(c, "250 ok\r\n");
                    }
                    continue;
                }
                if (line.rfind("DATA", 0) == 0) {
                    data = true;
                    put(c, "354 go\r\n");
                } else if (line.rfind("QUIT", 0) == 0) {
                    put(c, "221 bye\r\n");
                    return;
                } else if (line.rfind("EHLO", 0) == 0) {
                    put(c, "250-sink\r\n250 OK\r\n");
                } else {
                    put(c, "250 ok\r\n");
                }
            }
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_SendAttachment(benchmark::State& state)
{
    std::string root = (fs::temp_directory_path() / "zumcbench.XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
        state.SkipWithError("mkdtemp");
        return;
    }
    setenv("SP_ROOT", root.c_str(), 1);
    fs::create_directories(root + "/opt/QZKPzumc/def");
    std::ofstream(root + "/opt/QZKPzumc/def/zum_progress.def")
        << "Start = 0\nPOPCert = 2\nSMTPConnect = 5\nEHLOCmd = 8\nAuthCert = 10\nMailCmd = 12\nRcptCmd = 14\n"
           "DataCmd = 15\nDataEnd = 95\nQuitCmd = 98\nEnd = 100\n";
    std::string path = root + "/attachment.bin";
    {
        std::string data(static_cast<size_t>(state.range(0)), '\0');
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<char>(i * 131 + (i >> 11));
        }
        std::ofstream(path, std::ios::binary) << data;
    }
    Sink sink;
    std::string to = "centre@example.com";
    std::string text = "bench";
    MailEnv env{};
    env.port = sink.port();
    Ipv6Info ipv6{0, 0, 0};
    unsigned long syncs = 0;
    int mails = 0;
    for (auto _ : state) {
        ZUM_start_progress(getpid(), 1);
        unsigned long before = ZUM_progress_sync_count();
        AddressList al = {TYPE_ADDRESS, 0, &to[0]};
        MailDataList md[2] = {{TYPE_LMEMORY, 0, &text[0]}, {TYPE_FILE, 0, &path[0]}};
        char err[256] = "";
        int rc = ZUM_SendEMail(&al, 1, md, 2, "agent@example.com", "bench", "127.0.0.1", 0, &env, nullptr, nullptr,
                               &ipv6, 0, err);
        ZUM_end_progress(rc);
        if (rc != 0) {
            state.SkipWithError("send failed");
            break;
        }
        syncs += ZUM_progress_sync_count() - before;
        ++mails;
    }
    state.SetBytesProcessed(static_cast<int64_t>(mails) * state.range(0));
    state.counters["progress_syncs_per_mail"] = mails > 0 ? static_cast<double>(syncs) / mails : 0;
    std::error_code ec;
    fs::remove_all(root, ec);
    unsetenv("SP_ROOT");
}

BENCHMARK(BM_SendAttachment)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
