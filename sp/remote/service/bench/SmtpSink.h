/*
 * Runs a small mail server on a background thread for as long as a Sink object lives. The
 * constructor listens on a loopback port picked by the system and starts the thread; a client then
 * asks for the port and connects. Connections are served one after another, and each is a loop
 * that cuts the incoming bytes into command lines or skips a message body. The destructor and the
 * thread share the listening socket and the stop flag, so the order of the shutdown steps matters.
 */
#pragma once
// A loopback SMTP server for the benchmarks: accepts every mail on a port
// of its own and keeps nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace sp::remote::zu::bench {

class Sink {
public:
    Sink()
    {
        // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname
        // then reads it back for port().
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            abort();
        port_ = ntohs(a.sin_port);
        // Started last, since run() uses fd_ as soon as it begins.
        thread_ = std::thread([this] { run(); });
    }
    ~Sink()
    {
        // The flag is set before shutdown wakes the blocked accept4. The descriptor is closed
        // after the join, so its number can't be reused while the thread still holds it. A client
        // that stays connected delays the join until it quits or hangs up.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    void run()
    {
        while (!stop_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            serve(c);
            ::close(c);
        }
    }
    static void say(int c, const char* text) { (void)!::write(c, text, strlen(text)); }
    static void serve(int c)
    {
        say(c, "220 sink\r\n");
        std::string buf;
        bool data = false;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(c, chunk, sizeof chunk);
            if (n <= 0)
                return;
            buf.append(chunk, static_cast<size_t>(n));
            // One read may bring several commands or part of one, so this loop works until buf
            // holds nothing complete; the rest waits for the next read.
            for (;;) {
                if (data) {
                    const size_t end = buf.find("\r\n.\r\n");
                    if (end == std::string::npos) {
                        // The body is dropped as it arrives, but its last 8 bytes stay: the 5-byte
                        // end mark may be split between two reads, with up to 4 of its bytes
                        // already here.
                        if (buf.size() > 8)
                            buf.erase(0, buf.size() - 8);
                        break;
                    }
                    // With "hi\r\n.\r\nQUIT\r\n" in buf, end is 2 and 7 bytes go, leaving
                    // "QUIT\r\n" to be read as a command.
                    buf.erase(0, end + 5);
                    data = false;
                    say(c, "250 ok\r\n");
                    continue;
                }
                const size_t eol = buf.find("\r\n");
                if (eol == std::string::npos)
                    break;
                const std::string line = buf.substr(0, eol);
                buf.erase(0, eol + 2);
                if (line.rfind("DATA", 0) == 0) {
                    say(c, "354 go\r\n");
                    data = true;
                } else if (line.rfind("QUIT", 0) == 0) {
                    say(c, "221 bye\r\n");
                    return;
                } else {
                    say(c, "250 ok\r\n");
                }
            }
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

} // namespace sp::remote::zu::bench
