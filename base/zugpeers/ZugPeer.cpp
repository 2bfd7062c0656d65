// Stand-ins for the outside gateway daemons that the remote support gateway
// talks to. One source, one program per daemon (ZUG_PEER_ROLE):
//   ZUG_DevStatus  queue of ftok id 10: "GetStatus:<id>", "GetStatus_Nolog:<id>",
//                  "GetStatusPart:<id>:<n>" answer the state in
//                  /var/opt/zumra/peers/devstatus.state (per partition
//                  devstatus.<n>.state first; 32 when none); "Init:<id>" "OK"
//   ZUG_Scheduler  queue of ftok id 20: "ChgSchedule:<id>", "ChgFirmSchedule:<id>",
//                  "Init:<id>" answer "OK"
//   ZUG_CheckInfra queue of ftok id 30: one-way notices
//   ZUG_Daemon     no queue, its name only
// Every text that arrives is appended to /var/opt/zumra/peers/<name>.log.
// Answers are 72-byte texts of type 2. SIGTERM ends the program.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/RootPath.h"

#ifndef ZUG_PEER_ROLE
#error "ZUG_PEER_ROLE names the daemon"
#endif

namespace {

volatile sig_atomic_t g_stop = 0;
void onTerm(int) { g_stop = 1; }

const char* const kName = ZUG_PEER_ROLE;
const char* const kKeyFile = "/opt/zumra/scheduler/daemon/ZUG_Daemon";
const char* const kPeerDir = "/var/opt/zumra/peers/";

int queueId()
{
    if (strcmp(kName, "ZUG_DevStatus") == 0)
        return 10;
    if (strcmp(kName, "ZUG_Scheduler") == 0)
        return 20;
    if (strcmp(kName, "ZUG_CheckInfra") == 0)
        return 30;
    return 0;
}

void record(const std::string& text)
{
    std::ofstream out(sp::platform::rootPath(std::string(kPeerDir) + kName + ".log"), std::ios::app);
    out << text << "\n";
}

std::string stateFor(int partition)
{
    std::string v;
    if (partition >= -2) {
        std::ifstream in(sp::platform::rootPath(std::string(kPeerDir) + "devstatus." + std::to_string(partition) + ".state"));
        std::getline(in, v);
    }
    if (v.empty()) {
        std::ifstream in(sp::platform::rootPath(std::string(kPeerDir) + "devstatus.state"));
        std::getline(in, v);
    }
    return v.empty() ? "32" : v;
}

std::string answer(const std::string& text)
{
    const std::string cmd = text.substr(0, text.find(':'));
    if (strcmp(kName, "ZUG_DevStatus") == 0) {
        if (cmd == "GetStatus" || cmd == "GetStatus_Nolog")
            return stateFor(-100);
        if (cmd == "GetStatusPart") {
            const size_t last = text.rfind(':');
            return stateFor(atoi(text.c_str() + last + 1));
        }
        return cmd == "Init" ? "OK" : "NG";
    }
    if (strcmp(kName, "ZUG_Scheduler") == 0)
        return (cmd == "ChgSchedule" || cmd == "ChgFirmSchedule" || cmd == "Init") ? "OK" : "NG";
    return {};
}

} // namespace

int main()
{
    prctl(PR_SET_NAME, kName, 0, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sp::platform::makeDirs(sp::platform::rootPath(kPeerDir), 0700);
    const int id = queueId();
    if (id == 0) {
        while (!g_stop)
            pause();
        return 0;
    }
    const std::string keyFile = sp::platform::rootPath(kKeyFile);
    sp::platform::makeDirs(keyFile.substr(0, keyFile.rfind('/')), 0755);
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    const key_t key = ftok(keyFile.c_str(), id);
    const int q = msgget(key, IPC_CREAT | 0600);
    if (key < 0 || q < 0) {
        fprintf(stderr, "%s: queue not made (errno %d)\n", kName, errno);
        return 1;
    }
    struct Msg {
        long type;
        char text[4096];
    } m {};
    while (!g_stop) {
        ssize_t n = msgrcv(q, &m, sizeof m.text - 1, 1, MSG_NOERROR);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EIDRM || errno == EINVAL)
                break;
            continue;
        }
        m.text[n] = '\0';
        const std::string text(m.text, strnlen(m.text, static_cast<size_t>(n)));
        record(text);
        const std::string a = answer(text);
        if (a.empty())
            continue;
        struct {
            long type;
            char text[72];
        } reply {};
        reply.type = 2;
        snprintf(reply.text, sizeof reply.text, "%s", a.c_str());
        msgsnd(q, &reply, sizeof reply.text, IPC_NOWAIT);
    }
    msgctl(q, IPC_RMID, nullptr);
    return 0;
}
