#pragma once
// The client side of the host process's control socket (IpmiMainCtl.h): one
// request and what the host process answered to it. ipmimain-ctl is this on
// a command line; programs that drive the host process many times (tests)
// call it directly.

#include "ipmistack/IpmiMainCtl.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ipmistack {

// Sends the request's fields (the first "call", "ras" or "stop") to the host
// process of this root and reads its answer to the end. False, with the
// reason in `error`, when a field holds a tab or a line end (its number,
// from 1, in the text) or the socket cannot be reached or written.
inline bool ctlRequest(const std::vector<std::string>& fields, std::string& answer, std::string& error)
{
    answer.clear();
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].find_first_of("\t\n") != std::string::npos) {
            error = "argument " + std::to_string(i + 1) + " holds a tab or a line end";
            return false;
        }
        line += (i > 0 ? "\t" : "") + fields[i];
    }
    line += "\n";
    const std::string path = sp::platform::rootPath(IPMIMAIN_CTL_SOCKET);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = path + ": socket path too long";
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        error = path + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    char buf[256];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Whether an answer reports success ("rc=0", alone or followed by text).
inline bool ctlSucceeded(const std::string& answer)
{
    return answer.rfind("rc=0", 0) == 0 && (answer.size() == 5 || answer[4] == '\n' || answer[4] == ' ');
}

} // namespace ipmistack
