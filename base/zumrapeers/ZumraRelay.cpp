// zumra-relay: the poster of the remote support process's events, outside
// that process. It takes the notices that the service processor leaves on
// the packet queue "/var/ZumraTaskQ" and posts them on the process's System
// V queue (key ftok("/sp/zumra/hardap/conf/zu_msgq_token", 1)):
//   request id 0, the escalation notice (16-byte head, then the 128-byte
//     error record)                    -> kind 101 with the record;
//   request id 1, a parts change (16-byte head, then the 8-byte unit
//     position identifier)             -> kind 102, parameter 1, with it.
// Other ids are reported on standard error and dropped. A notice that finds
// no queue waits (one second on the system clock) and is tried again while
// the relay runs. SIGTERM or SIGINT ends it.

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "ipmistack/IpmiStack.h"
#include "platform/Clock.h"
#include "platform/Help.h"
#include "platform/RootPath.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

struct Message {
    long mtype;
    int32_t pid;
    int32_t kind;
    int32_t param;
    uint8_t data[256];
};
constexpr size_t kText = 268;

bool post(const Message& m)
{
    while (!g_stop) {
        const key_t key = ftok(sp::platform::rootPath("/sp/zumra/hardap/conf/zu_msgq_token").c_str(), 1);
        const int q = key == static_cast<key_t>(-1) ? -1 : msgget(key, 0);
        if (q >= 0 && msgsnd(q, &m, kText, 0) == 0)
            return true;
        if (q >= 0 && errno != EINTR && errno != EIDRM) {
            fprintf(stderr, "zumra-relay: kind %d not posted: %s\n", m.kind, strerror(errno));
            return false;
        }
        sp::platform::clock::sleepMs(1000);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: zumra-relay\n"
            "Takes the notices the service processor leaves on the packet queue /var/ZumraTaskQ\n"
            "under the root and posts them on the remote support process's queue, until SIGTERM\n"
            "or SIGINT.\n");
    }
    if (argc > 1) {
        fprintf(stderr, "zumra-relay: takes no arguments (see zumra-relay --help)\n");
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    static MsgPkt_T pkt;
    while (!g_stop) {
        if (GetMsg(&pkt, "/var/ZumraTaskQ", 1, 0) != 0)
            continue;
        uint32_t id;
        memcpy(&id, pkt.Data, 4);
        Message m;
        memset(&m, 0, sizeof m);
        m.mtype = 1;
        m.pid = static_cast<int32_t>(getpid());
        if (id == 0 && pkt.Size >= 144) {
            m.kind = 101;
            memcpy(m.data, pkt.Data + 16, 128);
        } else if (id == 1 && pkt.Size >= 24) {
            m.kind = 102;
            m.param = 1;
            memcpy(m.data, pkt.Data + 16, 8);
        } else {
            fprintf(stderr, "zumra-relay: notice %u of %u bytes dropped\n", id, pkt.Size);
            continue;
        }
        if (post(m))
            printf("zumra-relay: kind %d posted\n", m.kind);
        fflush(stdout);
    }
    return 0;
}
