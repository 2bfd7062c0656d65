/*
 * Builds the temporary root in which the ZUMRA tests run the gateway, its daemons and ZUMRAMain,
 * and gives the tests the means to drive and watch them. The install functions write files and set
 * environment variables that the forked programs inherit, so they come before a ZumraProcess is
 * created. Tests then talk to the programs through System V message queues, whose keys derive from
 * files under the root, and read results from the shared trace. At the end processes are killed
 * first, then their queues removed, while the key files still exist.
 */
#include "ZumraTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CentreTestSupport.h"
#include "modelsysobj/ModelTypes.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::test;

namespace zumratest {

void installZumraGateway(const sp::test::TempRoot& root)
{
    installGatewayData(root);
    for (const char* lang : {"JP", "ENG"}) {
        const std::string f = std::string("/opt/zumra/zumra_def/deffile_") + lang + "/def/ZUG_Scheduler.def";
        std::string text = root.readFile(f);
        // The section and key must already be in the file. The search starts at the section header
        // because RetryCnt occurs in several sections, and the "=" keeps RetryCnt from matching
        // RetryCnt_KillChld.
        auto set = [&](const std::string& section, const std::string& key, const std::string& value) {
            size_t at = text.find("[" + section + "]");
            at = text.find("\n" + key + "=", at);
            const size_t end = text.find('\n', at + 1);
            // at is the newline before the key and end the one after its value, so both line
            // breaks stay and only the text between them is replaced.
            text.replace(at + 1, end - at - 1, key + "=" + value);
        };
        // Terms of one system second: a real millisecond or ten.
        for (const char* s : {"MsgCmn", "ReqQue", "AckQue"}) {
            set(s, "RetryCnt", "20000");
            set(s, "RetryTerm", "1000000");
        }
        set("MsgCmn", "RetryCnt_KillChld", "20000");
        set("MsgCmn", "RetryTerm_KillChld", "1000000");
        set("ChldProc", "TimeOut", "600000");
        root.writeFile(f, text);
    }
    setDeviceState(root, 32);
    setenv("SP_TIME_SCALE", timeScale(), 1);
    // The queue's and the children's time-outs are real time; these tests
    // count them in system seconds like the rest (the terms above).
    setenv("SP_PEER_TIME_SCALE", timeScale(), 1);
    // The scale in this process is read again only now, after setenv; programs started later get
    // it from the environment.
    sp::platform::clock::reloadScale();
}

void installZumraFiles(const sp::test::TempRoot& root)
{
    const std::string src = sp::test::sourceDir() + "/data/sp/zumra";
    fs::copy(src, root.path("/sp/zumra"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const char* f : {"/sp/etc/zumra_action.csv", "/sp/etc/setup_default.csv", "/sp/etc/firmup_info.bin"})
        fs::copy_file(sp::test::sourceDir() + "/data" + f, root.path(f), fs::copy_options::overwrite_existing);
    const std::string script = root.path("/opt/zumra/scheduler/command/zugdaemon");
    fs::create_directories(fs::path(script).parent_path());
    fs::copy_file(sp::test::binaryDir() + "/base/zumrapeers/zugdaemon", script, fs::copy_options::overwrite_existing);
    // This replaces the copied mode: read, write and execute for the owner, nothing for others.
    fs::permissions(script, fs::perms::owner_all);
    // The archiver of the base system, which the SEL archive runs.
    if (fs::exists("/usr/bin/zip")) {
        fs::create_directories(root.path("/usr/bin"));
        std::error_code ec;   // already there when the files are installed again
        fs::create_symlink("/usr/bin/zip", root.path("/usr/bin/zip"), ec);
    }
    for (const char* d : {"/var/zumra/hardap/tmp", "/var/zumra/tmp", "/tmp/.boot", "/conf/sp/zumra/zcm/etc",
                          "/var/log", "/logs"})
        fs::create_directories(root.path(d));
    root.writeFile("/tmp/.boot/.bmcinit_chassisbmc_msghndlr_ready", "");
    // The content does not matter, but ftok needs an existing file to make the ready queue's key.
    root.writeFile("/var/Process_Ready_Wait_Q", "");
    root.writeFile("/tmp/frueinfo.txt", "FRU information\n"
                                        "/CHASSIS Status:Present; PN:CH01; SN:CHSN0001;\n"
                                        "/CMU#0 Status:Present; PN:CMU01; SN:CMUSN00000A1;\n"
                                        "/CMU#0/AOC#0 Status:Present; SN:AOC0;\n"
                                        "/PSU#1 Status:Present; PN:PSU1; SN:PSUSN0000001;\n");
    const std::string bin = sp::test::binaryDir();
    setenv("ZUG_PEERS_DIR", (bin + "/base/zugpeers").c_str(), 1);
    setenv("ZUG_APIDAEMON", (bin + "/sp/remote/daemons/ZUG_APIDaemon").c_str(), 1);
    // "x" stands in for a program so that the loop can drop the last element and keep what
    // precedes it: {"run", "-a", "x"} gives "run -a", and {"x"} alone gives an empty runner.
    const std::vector<std::string> cmd = sp::test::programCommand("x");
    std::string runner;
    for (size_t i = 0; i + 1 < cmd.size(); ++i)
        runner += (i ? " " : "") + cmd[i];
    setenv("ZUG_RUNNER", runner.c_str(), 1);
}

// A null params leaves the stored setup alone. A zero element selects its default, so {0, 30, 0,
// 0, 0} stores {128, 30, 5, 3, 3}, and zero itself cannot be stored this way.
void startTree(const uint32_t params[5])
{
    sp::test::startDefaultTree();
    if (!params)
        return;
    sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
    sp::sysobj::Component::WriteLock lock(root);
    zumra::ZumraSetup s {};
    // The current setup is read first so that fields other than the magic and params keep their
    // values; the write lock is held until the function returns.
    root->getProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
    s.magic = zumra::kZumraMagic;
    const uint32_t defaults[5] = {128, 60, 5, 3, 3};
    for (int i = 0; i < 5; ++i)
        s.params[i] = params[i] ? params[i] : defaults[i];
    root->setProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
}

// System V queues outlive the processes that made them. This must run before the root is deleted,
// because ftok fails once the file is gone; msgget without IPC_CREAT finds queues but makes none.
void removeZumraIpc(const sp::test::TempRoot& root)
{
    for (const char* f : {"/sp/zumra/hardap/conf/zu_msgq_token", "/var/Process_Ready_Wait_Q"}) {
        const key_t k = ftok(root.path(f).c_str(), 1);
        const int q = k == static_cast<key_t>(-1) ? -1 : msgget(k, 0);
        if (q >= 0)
            msgctl(q, IPC_RMID, nullptr);
    }
    for (int id : {10, 20, 30, 0x2a, 100, 101, 102, 104, 108, 109}) {
        const key_t k = ftok(root.path("/opt/zumra/scheduler/daemon/ZUG_Daemon").c_str(), id);
        if (k == static_cast<key_t>(-1))
            continue;
        const int q = msgget(k, 0);
        if (q >= 0)
            msgctl(q, IPC_RMID, nullptr);
    }
}

std::vector<sp::trace::Record> zumraRecords(unsigned op, unsigned rec, pid_t pid)
{
    // The reader is given the choice: no payload of another record is
    // copied (the tests poll this while the processes trace).
    return sp::trace::readAllRecords(nullptr, [&](const sp::trace::Record& r) {
        // The upper 16 bits of the id hold op and the lower 16 rec: op 0x0702 with rec 0x04
        // matches 0x07020004. A zero rec or pid matches any.
        return (r.module == 36 || r.module == 38) && (r.id >> 16) == op && (rec == 0 || (r.id & 0xffff) == rec) &&
               (pid == 0 || r.pid == static_cast<uint32_t>(pid));
    });
}

std::string zumraTrace()
{
    std::string out;
    for (const auto& r :
         sp::trace::readAllRecords(nullptr, [](const sp::trace::Record& r) { return r.module == 36 || r.module == 38; }))
        out += sp::trace::formatRecord(r) + "\n";
    return out;
}

// Takes the message off the queue without waiting. An empty string means no queue or no message
// yet, so callers poll it.
std::string takeReadyMessage(long* type)
{
    const key_t k = ftok(sp::platform::rootPath("/var/Process_Ready_Wait_Q").c_str(), 1);
    const int q = msgget(k, 0);
    if (q < 0)
        return "";
    struct {
        long mtype;
        char text[64];
    } m {};
    // The size excludes mtype, as msgrcv requires. A text over 64 bytes is refused and stays
    // queued, since MSG_NOERROR is not given.
    const ssize_t n = msgrcv(q, &m, sizeof m.text, 0, IPC_NOWAIT);
    if (n < 0)
        return "";
    if (type)
        *type = m.mtype;
    return std::string(m.text, static_cast<size_t>(n));
}

ZumraProcess::ZumraProcess(const std::vector<std::string>& env)
{
    std::vector<std::string> cmd = sp::test::programCommand(sp::test::binaryDir() + "/sp/remote/daemons/ZUMRAMain");
    pid_ = fork();
    if (pid_ == 0) {
        // Set before the caller's entries, so env can override it.
        setenv("ZUMRA_FOREGROUND", "1", 1);
        // putenv keeps the pointer it is given, hence the copy.
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        for (std::string& s : cmd)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit keeps the child from running the test program's exit handlers; stop() then reports
        // 127.
        _exit(127);
    }
}

ZumraProcess::~ZumraProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Returns the exit code, -1 if nothing runs or a signal ended the process, and -2 if it outlives
// the given real seconds. After -2 pid_ is kept, so the destructor still kills and reaps it.
int ZumraProcess::stop(int sig, int seconds)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, sig);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// asPid lets a test send in another process's name. Data longer than the field is cut, shorter
// data is followed by zeros.
bool post(int kind, int param, const void* data, size_t size, pid_t asPid)
{
    zumra::ZumraMessage m;
    memset(&m, 0, sizeof m);
    m.mtype = 1;
    m.pid = asPid ? asPid : getpid();
    m.kind = kind;
    m.param = param;
    if (data)
        memcpy(m.data, data, size < sizeof m.data ? size : sizeof m.data);
    const key_t k = ftok(sp::platform::rootPath(zumra::kMsgqToken).c_str(), 1);
    const int q = msgget(k, 0);
    // The full message length is sent whatever size was; a full queue gives false instead of
    // blocking.
    return q >= 0 && msgsnd(q, &m, zumra::kZumraMessageText, IPC_NOWAIT) == 0;
}

void ZumraFixture::SetUp()
{
    std::string why;
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
    sp::test::prepareDefaultTree(root_.dir());
    installZumraGateway(root_);
    installZumraFiles(root_);
}

void ZumraFixture::TearDown()
{
    // Whatever the control script started.
    for (const char* n : {"ZUG_Daemon", "ZUG_DevStatus", "ZUG_Scheduler", "ZUG_CheckInfra", "ZUG_APIDaemon"}) {
        std::ifstream in(root_.path(std::string("/var/run/zug/") + n + ".pid"));
        pid_t p = -1;
        // The check for a positive pid matters: kill with 0 or -1 would signal a whole group or
        // every process it may reach.
        if (in >> p && p > 0) {
            kill(p, SIGKILL);
            // Reaps only a child of the test that has already ended; for other processes the call
            // just fails.
            waitpid(p, nullptr, WNOHANG);
        }
    }
    removeZumraIpc(root_);
    sp::sysobj::Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
    unsetenv("SP_TIME_SCALE");
    unsetenv("SP_PEER_TIME_SCALE");
    // Later tests in the same program would otherwise keep the scaled clock.
    sp::platform::clock::reloadScale();
}

std::vector<std::string> ZumraFixture::zugdaemonLog()
{
    std::vector<std::string> out;
    std::ifstream in(root_.path("/var/opt/zumra/peers/zugdaemon.log"));
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Gives -1 while the pid file is missing or empty.
pid_t ZumraFixture::apiDaemonPid()
{
    std::ifstream in(root_.path("/var/run/zug/ZUG_APIDaemon.pid"));
    pid_t p = -1;
    in >> p;
    return p;
}

// The server must already listen, since its port is written into the settings. A failed ASSERT
// leaves only this function, not the calling test.
void mailToCentre(const sp::test::TempRoot& root, int port)
{
    sp::remote::zu::centretest::installCentre(root);
    const char* settings = "/opt/QZKPrlib/etc/zidurar.dft";
    ASSERT_EQ(SetDefFileData(settings, "Common", "MailPort", std::to_string(port).c_str()), 0);
    sp::remote::zug::test::addSettings(root, settings, "Common", {{"MailRetry", "0"}, {"MailTimeout", "3600"}});
    fs::create_directories(root.path("/var/opt/QZKPrlib/log"));
}

} // namespace zumratest
