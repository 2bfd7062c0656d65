// ipmimain-ctl: asks the running IPMIMain of this root to call an exported
// entry, register a RAS code or stop.

#include "ipmistack/IpmiMainCtl.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || (strcmp(argv[1], "call") && strcmp(argv[1], "ras") && strcmp(argv[1], "stop"))) {
        fprintf(stderr, "Usage: ipmimain-ctl call NAME [ARG]...\n"
                        "       ipmimain-ctl ras CODE BMCInst\n"
                        "       ipmimain-ctl stop\n");
        return 2;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (strchr(argv[i], '\t') || strchr(argv[i], '\n')) {
            fprintf(stderr, "ipmimain-ctl: argument %d holds a tab or a line end\n", i);
            return 2;
        }
        line += (i > 1 ? "\t" : "") + std::string(argv[i]);
    }
    line += "\n";
    const std::string path = sp::platform::rootPath(IPMIMAIN_CTL_SOCKET);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "ipmimain-ctl: %s: socket path too long\n", path.c_str());
        return 2;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        fprintf(stderr, "ipmimain-ctl: %s: %s\n", path.c_str(), strerror(errno));
        return 2;
    }
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        fprintf(stderr, "ipmimain-ctl: %s: %s\n", path.c_str(), strerror(errno));
        return 2;
    }
    std::string answer;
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
    fputs(answer.c_str(), stdout);
    return answer.rfind("rc=0", 0) == 0 && (answer.size() == 5 || answer[4] == '\n' || answer[4] == ' ') ? 0 : 1;
}
