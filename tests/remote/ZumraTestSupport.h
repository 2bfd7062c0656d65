#pragma once
// The main remote support process on a test root: the gateway's data with
// its queue steps stretched for the scaled clock, the control script
// zugdaemon starting this build's gateway daemons, the tree with the
// default chassis' setup data, and ZUMRAMain run as a real process (kept in
// the foreground so that its exit status can be read).

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GatewayTestSupport.h"
#include "../common/Wait.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "remote/daemons/Zumra.h"
#include "sptrace/sptrace.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

namespace zumratest {

namespace fs = std::filesystem;
using sp::remote::zug::test::kDevId;
// eventually(f): f() waited for with the bound of a hang
// (tests/common/Wait.h); eventually(f, seconds): within the bound given,
// as a bool.
using sp::test::e2e::eventually;
template <class F> bool eventually(F f, int seconds)
{
    return static_cast<bool>(sp::test::e2e::waitFor("the condition", f, std::chrono::seconds(seconds)));
}


// The clock's scale of these tests: long waits of the process (3 s between
// gateway polls, 10 minutes between checks) pass in milliseconds.
inline const char* timeScale() { return sp::test::underEmulator() ? "100" : "1000"; }

// The gateway's data with queue steps of one system second (a few real
// milliseconds on the scaled clock) and waits long enough for the children.
void installZumraGateway(const sp::test::TempRoot& root);
// The remote support process's own files: its configuration folder, work
// folders, ready files, the inventory and the ready queue's key file.
void installZumraFiles(const sp::test::TempRoot& root);
// Builds the tree in this process (with the setup defaults, a valid
// factory identifier among them) and sets the five parameters (0: keep).
void startTree(const uint32_t params[5] = nullptr);
// The centre's key installed and the service's mail pointed at a loopback
// server's port, one attempt a mail. The mail's answer waits run on the
// scaled clock: the longest time-out the settings take (an hour, a few real
// seconds) lets the loopback server, which serves one connection at a
// time, store a mail before it greets or answers the next.
void mailToCentre(const sp::test::TempRoot& root, int port);
// Removes the System V objects the process and the gateway leave.
void removeZumraIpc(const sp::test::TempRoot& root);

// Trace records of the process (handle 36 or 38) with an operation code.
// (of one process when pid is given).
std::vector<sp::trace::Record> zumraRecords(unsigned op, unsigned rec = 0, pid_t pid = 0);

// The process's records as text (for failure messages).
std::string zumraTrace();

// The ready message of the platform initialisation's queue ("" none).
std::string takeReadyMessage(long* type = nullptr);

// ZUMRAMain as a child process.
class ZumraProcess {
public:
    explicit ZumraProcess(const std::vector<std::string>& env = {});
    ~ZumraProcess();
    ZumraProcess(const ZumraProcess&) = delete;
    ZumraProcess& operator=(const ZumraProcess&) = delete;
    pid_t pid() const { return pid_; }
    // Sends the signal and waits: the exit status (-1: killed, -2: no end
    // within the bound).
    int stop(int sig = SIGTERM, int seconds = 60);

private:
    pid_t pid_ = -1;
};

// Posts one message on the process's queue as another process would.
bool post(int kind, int param, const void* data = nullptr, size_t size = 0, pid_t asPid = 0);

class ZumraFixture : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Lines of the control script's record.
    std::vector<std::string> zugdaemonLog();
    // The API daemon's pid as the control script keeps it (-1 none).
    pid_t apiDaemonPid();
};

} // namespace zumratest
