// Stand-ins for the outside gateway daemons that the remote support gateway
// talks to. One body, one program per daemon (ZugPeerMain.cpp, compiled
// with ZUG_PEER_ROLE), each under its exact process name and with its pid
// file "/var/run/zug/<name>.pid" under the root, by which the gateway finds it:
//   ZUG_DevStatus  queue of ftok id 10. Keeps the service state and the 16
//                  partition states in /var/opt/zumra/peers/devstatus.state,
//                  one line of decimal numbers: the service state, then
//                  partitions 0 to 15 (a missing number is the service
//                  state; no file: 32). Answers "GetStatus:<id>",
//                  "GetStatus_Nolog:<id>" with the service state,
//                  "GetStatusPart:<id>:<n>" with partition n (-2 and -1:
//                  the service state), and the two-message state change
//                  "SetStatus:<id>[:<n>]" "OK", then "<state>" "OK". A new
//                  state below zero clears its complement's bits (ends
//                  maintenance or the stop); 0x10000 and 0x20000 add to a
//                  state that has either; any other replaces it.
//   ZUG_Scheduler  queue of ftok id 20: "ChgSchedule:<id>",
//                  "ChgFirmSchedule:<id>", "Init:<id>" answer "OK".
//   ZUG_CheckInfra queue of ftok id 30: one-way notices ("Init", "EventError").
//   ZUG_Daemon     no queue, its name only.
//                  It also writes the status file ZUG_DevStat.bin in the
//                  DataDir of ZUG_Scheduler.def ([Component], else
//                  /opt/zumra/scheduler/file/) for the last device named
//                  in a request: one 440-byte record (state at 0, the
//                  identifier at 8, 16 partition entries of 12 bytes from
//                  56 whose first word is 1 for a partition in
//                  maintenance, their count at 436) and the 4-byte sum of
//                  its bytes, as the gateway's checked files carry it.
// Every text that arrives is appended to /var/opt/zumra/peers/<name>.log.
// Answers are 72-byte texts of type 2. SIGTERM ends the program.
//
// Faults for tests: /var/opt/zumra/peers/<name>.fault holds one word,
// optionally followed by ":<n>" to act only on the n-th message of an
// exchange (1 or 2): "wrong" answers "?", "ng" answers "NG", "silent"
// answers nothing, "exit" ends the program without answering (its queue
// stays), "recreate" removes the queue and makes a fresh one without
// answering. Read for every message.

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

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZugPeer.h"
#include "platform/DaemonPid.h"
#include "platform/RootPath.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void onTerm(int) { g_stop = 1; }

// The daemon this program stands in for (zugPeerMain's role).
const char* kName = "";
const char* const kKeyFile = "/opt/zumra/scheduler/daemon/ZUG_Daemon";
const char* const kPeerDir = "/var/opt/zumra/peers/";
constexpr int kParts = 16;

bool isRole(const char* name) { return strcmp(kName, name) == 0; }

int queueId()
{
    if (isRole("ZUG_DevStatus"))
        return 10;
    if (isRole("ZUG_Scheduler"))
        return 20;
    if (isRole("ZUG_CheckInfra"))
        return 30;
    return 0;
}

std::string peerFile(const std::string& name) { return sp::platform::rootPath(std::string(kPeerDir) + name); }

void record(const std::string& text)
{
    std::ofstream out(peerFile(std::string(kName) + ".log"), std::ios::app);
    out << text << "\n";
}

// The device state: [0] the service state, [1 + n] partition n.
std::vector<long long> loadStates()
{
    std::vector<long long> s;
    std::ifstream in(peerFile("devstatus.state"));
    long long v;
    while (s.size() < 1 + kParts && in >> v)
        s.push_back(v);
    if (s.empty())
        s.push_back(32);
    while (s.size() < 1 + kParts)
        s.push_back(s[0]);
    return s;
}

void saveStates(const std::vector<long long>& s)
{
    std::ostringstream text;
    for (size_t i = 0; i < s.size(); ++i)
        text << (i ? " " : "") << s[i];
    text << "\n";
    const std::string path = peerFile("devstatus.state"), tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << text.str();
    }
    ::chmod(tmp.c_str(), 0600);
    ::rename(tmp.c_str(), path.c_str());
}

// DataDir of [Component] in ZUG_Scheduler.def, with a final '/'.
std::string dataDir()
{
    std::ifstream in(sp::platform::rootPath("/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def"));
    std::string line, dir;
    bool component = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            component = line.rfind("[Component]", 0) == 0;
        else if (component && line.rfind("DataDir=", 0) == 0)
            dir = line.substr(8);
    }
    if (dir.empty())
        dir = "/opt/zumra/scheduler/file/";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

void writeDevStat(const std::string& id, const std::vector<long long>& s)
{
    if (id.empty())
        return;
    std::string rec(440, '\0');
    auto put = [&rec](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rec[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(0, static_cast<uint32_t>(s[0]));
    memcpy(&rec[8], id.data(), std::min<size_t>(id.size(), 40));
    for (int p = 0; p < kParts; ++p)
        put(56 + static_cast<size_t>(p) * 12, (s[1 + static_cast<size_t>(p)] & 0x10000) ? 1u : 0u);
    put(436, kParts);
    uint32_t sum = 0;
    for (unsigned char c : rec)
        sum = (sum + c) & 0xFFFFFF;
    std::string data = rec;
    for (int i = 0; i < 4; ++i)
        data += static_cast<char>((sum >> (8 * i)) & 0xFF);
    const std::string path = sp::platform::rootPath(dataDir() + "ZUG_DevStat.bin"), tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << data;
    }
    ::chmod(tmp.c_str(), 0600);
    ::rename(tmp.c_str(), path.c_str());
}

long long changed(long long current, long long next)
{
    const long long high = 0x30000;
    if (next < 0) {
        long long v = current & static_cast<long long>(static_cast<uint32_t>(next));
        return (v & 0xFFFFFFFFll) == 0 ? 32 : v;
    }
    if ((next == 0x10000 || next == 0x20000) && (current & high))
        return current | next;
    return next;
}

// The fault in force for the n-th message of an exchange, or "".
std::string fault(int n)
{
    std::ifstream in(peerFile(std::string(kName) + ".fault"));
    std::string word;
    in >> word;
    const size_t colon = word.find(':');
    if (colon != std::string::npos) {
        if (atoi(word.c_str() + colon + 1) != n)
            return {};
        word.erase(colon);
    }
    return word;
}

struct Msg {
    long type;
    char text[4096];
};

class Peer {
public:
    explicit Peer(int q) : q_(q) {}

    // Serves one request; false when the program is to end.
    bool serve()
    {
        std::string text;
        if (!receive(text))
            return !g_stop && q_ >= 0;
        const std::string cmd = text.substr(0, text.find(':'));
        if (isRole("ZUG_DevStatus"))
            return devStatus(cmd, text);
        if (isRole("ZUG_Scheduler"))
            return reply(1, (cmd == "ChgSchedule" || cmd == "ChgFirmSchedule" || cmd == "Init") ? "OK" : "NG");
        return true;
    }

    int queue() const { return q_; }

private:
    bool receive(std::string& text, int waitSeconds = -1)
    {
        Msg m {};
        for (int tries = 0;; ++tries) {
            ssize_t n = msgrcv(q_, &m, sizeof m.text - 1, 1, MSG_NOERROR | (waitSeconds >= 0 ? IPC_NOWAIT : 0));
            if (n >= 0) {
                m.text[n] = '\0';
                text.assign(m.text, strnlen(m.text, static_cast<size_t>(n)));
                record(text);
                return true;
            }
            if (errno == EIDRM || errno == EINVAL) {
                q_ = -1;
                return false;
            }
            if (g_stop)
                return false;
            if (errno == ENOMSG) {
                if (tries >= waitSeconds * 100)
                    return false;
                usleep(10000);
            }
        }
    }

    // Answers `text` as the n-th message of the exchange, unless a fault
    // says otherwise; false when the program is to end.
    bool reply(int n, const std::string& text)
    {
        const std::string f = fault(n);
        std::string a = text;
        if (f == "silent")
            return true;
        if (f == "exit")
            _exit(0);
        if (f == "recreate") {
            msgctl(q_, IPC_RMID, nullptr);
            q_ = msgget(ftok(sp::platform::rootPath(kKeyFile).c_str(), queueId()), IPC_CREAT | 0600);
            return q_ >= 0;
        }
        if (f == "wrong")
            a = "?";
        else if (f == "ng")
            a = "NG";
        struct {
            long type;
            char text[72];
        } r {};
        r.type = 2;
        snprintf(r.text, sizeof r.text, "%s", a.c_str());
        msgsnd(q_, &r, sizeof r.text, IPC_NOWAIT);
        return true;
    }

    bool devStatus(const std::string& cmd, const std::string& text)
    {
        std::vector<long long> s = loadStates();
        // The device named by the request: "<cmd>:<id>[:...]".
        const size_t idAt = text.find(':');
        if (idAt != std::string::npos) {
            const std::string id = text.substr(idAt + 1, text.find(':', idAt + 1) - idAt - 1);
            if (id.size() == 40 && id != devId_) {
                devId_ = id;
                writeDevStat(devId_, s);
            }
        }
        if (cmd == "GetStatus" || cmd == "GetStatus_Nolog")
            return reply(1, std::to_string(s[0]));
        if (cmd == "GetStatusPart") {
            const int part = atoi(text.c_str() + text.rfind(':') + 1);
            return reply(1, std::to_string(part >= 0 && part < kParts ? s[1 + static_cast<size_t>(part)] : s[0]));
        }
        if (cmd == "Init")
            return reply(1, "OK");
        if (cmd != "SetStatus")
            return reply(1, "NG");
        // "SetStatus:<id>" or "SetStatus:<id>:<partition>", then the state.
        const size_t first = text.find(':'), second = text.find(':', first + 1);
        const int part = second == std::string::npos ? -1 : atoi(text.c_str() + second + 1);
        if (!reply(1, "OK") || q_ < 0)
            return q_ >= 0;
        std::string value;
        if (!receive(value, 5))
            return q_ >= 0;
        char* end = nullptr;
        const long long next = strtoll(value.c_str(), &end, 10);
        if (end == value.c_str() || *end)
            return reply(2, "NG");
        size_t slot = part >= 0 && part < kParts ? 1 + static_cast<size_t>(part) : 0;
        s[slot] = changed(s[slot], next);
        saveStates(s);
        writeDevStat(devId_, s);
        return reply(2, "OK");
    }

    int q_;
    std::string devId_;
};

} // namespace

int zugPeerMain(const char* role)
{
    kName = role;
    prctl(PR_SET_NAME, kName, 0, 0, 0);
    // Found by the gateway through its pid file under the root.
    sp::platform::writeDaemonPidFile(kName);
    struct PidFile {
        ~PidFile() { sp::platform::removeDaemonPidFile(kName); }
    } pidFile;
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
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    const key_t key = ftok(keyFile.c_str(), id);
    int q = key < 0 ? -1 : msgget(key, IPC_CREAT | 0600);
    if (q < 0) {
        fprintf(stderr, "%s: queue not made (errno %d)\n", kName, errno);
        return 1;
    }
    while (!g_stop) {
        Peer peer(q);
        while (!g_stop && peer.serve()) {
        }
        q = peer.queue();
        if (g_stop)
            break;
        // The queue went (a caller removed it after a failed exchange):
        // start again on a fresh one.
        q = msgget(key, IPC_CREAT | 0600);
        if (q < 0)
            return 1;
    }
    if (q >= 0)
        msgctl(q, IPC_RMID, nullptr);
    return 0;
}
