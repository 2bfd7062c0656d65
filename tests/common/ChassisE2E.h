#pragma once
// End-to-end harness for plug-in tests: a temporary root with the default
// chassis data and one plug-in installed, the component tree built and
// wired as a process that starts the chassis leaves it, vchassisd running,
// and the tools run as separate processes against it (the model commands
// that set up a case sent from the test process, as vchassis sends them).

#include "Wait.h"
#include "devlayer/DevLayer.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sp::test::e2e {

struct ToolRun {
    int code = -1;
    std::string out;
};

// Runs a program (through the target's emulator in a cross build) with
// standard output and error in one text, kept in outFile.
inline ToolRun runTool(const std::vector<std::string>& args, const std::string& outFile)
{
    ToolRun r;
    const pid_t pid = startProgram(args, {outFile}, {outFile}, false);
    int st = 0;
    if (pid < 0)
        r.code = 127;
    else if (waitpid(pid, &st, 0) == pid)
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 100;
    std::ifstream in(outFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

inline bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline void cleanTreeIpc()
{
    removeTreeStores();
    removeTreeIpc();
}

// The programs a test runs and the plug-in it installs as
// /sp/lib/<pluginName>.
struct Programs {
    const char* hapinvoke;
    const char* vchassisd;
    const char* plugin;
    const char* pluginName;
    const char* timeScale;
};

class ChassisE2E : public RootedTest {
protected:
    explicit ChassisE2E(const Programs& s) : programs_(s) {}

    void SetUp() override
    {
        namespace fs = std::filesystem;
        cleanTreeIpc();
        const fs::path data = fs::path(sourceDir()) / "data";
        fs::copy(data, root_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(root_.path("/sp/lib"));
        fs::create_directories(root_.path("/tmp"));
        fs::create_symlink(programs_.plugin, root_.path(std::string("/sp/lib/") + programs_.pluginName));
        setenv("SP_TIME_SCALE", programs_.timeScale, 1);

        // The tree as a process that starts the chassis leaves it: built and
        // wired (a fresh build runs the INIT action); the tools join it.
        startDefaultTree();

        ToolRun d = runTool({programs_.vchassisd, "--daemon"}, root_.path("/tmp/vchassisd.out"));
        ASSERT_EQ(d.code, 0) << d.out;
        std::ifstream in(root_.path("/run/vchassisd.pid"));
        in >> daemon_;
        ASSERT_GT(daemon_, 0);
    }
    void TearDown() override
    {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            EXPECT_TRUE(waitForExit(daemon_, "vchassisd, sent SIGTERM,"));
        }
        sp::sysobj::Component::deleteAll();
        unsetenv("SP_TIME_SCALE");
        cleanTreeIpc();
    }

    ToolRun hapinvoke(std::vector<std::string> args)
    {
        args.insert(args.begin(), programs_.hapinvoke);
        return runTool(args, root_.path("/tmp/hapinvoke.out"));
    }
    // A model command of the simulated chassis, asked from this process:
    // vchassis's exit code and what it prints (tests ask many times, and a
    // program started for each costs far more than the command).
    static ToolRun vchassis(const std::vector<std::string>& args)
    {
        ToolRun r;
        r.code = sp::dev::modelCommand(args, r.out);
        return r;
    }

    Programs programs_;
    pid_t daemon_ = -1;
};

} // namespace sp::test::e2e
