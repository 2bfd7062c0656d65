#pragma once
// Test support of the gateway: a fresh root with the installed definition
// files (queue steps tuned for tests), the one reader of the gateway log,
// the outside daemons and the API daemon as real processes.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "testsupport/TempRoot.h"

namespace sp::remote::zug::test {

inline const char* kDevId = "ABSERIES000001FACT00000001IASERIAL000001";
inline const char* kDefDir = "/opt/zumra/zumra_def/deffile/def/";
inline const char* kSchDef = "/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def";
inline const char* kGatewayLog = "/var/opt/zumra/log/ZUG_Gw.log";
inline const char* kPluginDir = "/opt/zumra/plugin/";

// One record of the gateway log: its key ("ZUG_nnnn", or the free text of
// a key the message file lacks) and parameter text.
struct LogLine {
    int pid = 0;
    char level = 0;
    int module = 0;
    std::string component, key, text;
};
// The gateway log of the current root (the one reader of it in tests).
std::vector<LogLine> gatewayLog();
// Lines of the log with this key (or free text).
std::vector<LogLine> logWith(const std::string& key);

// Copies data/opt into the root, points the queue steps at short time-outs
// (RetryTerm 10 ms, steps of 3 s, 8 s for the first answer), resets the libraries' process-wide state
// and runs the clock unscaled.
void installGatewayData(const sp::test::TempRoot& root);
// Replaces `key`'s value in [section] of a definition file of the root.
void setDefValue(const sp::test::TempRoot& root, const std::string& file, const std::string& section,
                 const std::string& key, const std::string& value);
// Sets key=value lines in [section] of a settings file (a key the section
// holds is replaced in place, the others are added at its start) and
// writes its checksum again (SetDefFileData appends a missing key at the
// file's end, which the service library reads as the last section's).
void addSettings(const sp::test::TempRoot& root, const std::string& file, const std::string& section,
                 const std::vector<std::pair<std::string, std::string>>& values);
// Copies the test plug-in libraries into kPluginDir.
void installTestPlugins(const sp::test::TempRoot& root);
// Points [section] of the plug-in file `file` (in kDefDir) at the test
// plug-in's entry `api`, waited for up to `waitTime` s.
void setTestPlugin(const sp::test::TempRoot& root, const std::string& file, const std::string& section,
                   const std::string& api, int waitTime = 30);

// A tmpfs of its own over a folder of the root (its contents hidden while
// mounted), made only where this program runs in the private mount
// namespace of the test launcher; unmounted when the object goes.
class TmpfsMount {
public:
    TmpfsMount(const std::string& realDir, const std::string& options = "mode=0755");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

// A program of the build run as a daemon under its process name; stopped
// with SIGTERM (then SIGKILL) when the object goes.
class Daemon {
public:
    Daemon(const std::string& program, const std::string& name, const std::vector<std::string>& args = {});
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    pid_t pid() const { return pid_; }
    bool running() const;
    // SIGTERM and wait; the exit status (-1 when killed).
    int stop();

private:
    pid_t pid_ = -1;
};

std::string peerProgram(const std::string& name);     // base/zugpeers/<name>
std::string daemonProgram();                          // the API daemon
std::string standinProgram();                         // its canned stand-in (queue protocol)
// Waits until the API daemon answers the children count (0 or more).
bool waitDaemonReady(int seconds = 20);
// Sets the state ZUG_DevStatus answers (service and all partitions).
void setDeviceState(const sp::test::TempRoot& root, uint32_t state);

// Runs fn in a forked child and returns its exit status (-1: killed).
int inChild(const std::function<int()>& fn);
// Runs fn(0) .. fn(n - 1) in n forked children at once; the number of
// children that did not exit with 0.
int failedChildren(int n, const std::function<int(int)>& fn);

// A request made by another process; result() waits for it.
class Requester {
public:
    explicit Requester(const std::function<int()>& fn)
    {
        if (pipe(fds_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            const int r = fn();
            (void)!write(fds_[1], &r, sizeof r);
            _exit(0);
        }
        close(fds_[1]);
    }
    ~Requester() { result(); }
    int result()
    {
        if (pid_ > 0) {
            if (read(fds_[0], &result_, sizeof result_) != sizeof result_)
                result_ = -9999;
            close(fds_[0]);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return result_;
    }

private:
    int fds_[2] = {-1, -1};
    pid_t pid_ = -1;
    int result_ = -9999;
};

// A communication event record with its buffers.
struct CommEvent {
    explicit CommEvent(uint32_t dataId, const std::string& text);
    uint32_t dataId;
    int32_t second = 0, count = 1;
    std::string text;
    char evt[ZUG_EVTTEXT_SIZE] = {0};
    char err[ZUG_EVTTEXT_SIZE] = {0};
    char extText[256] = {0};
    int32_t extSize = sizeof extText;
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    void* rec[16] = {nullptr};
};

} // namespace sp::remote::zug::test
