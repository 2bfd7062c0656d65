// hapinvoke dumps the registers of a simulated CPU through the CPU
// plug-in, against vchassisd on a temporary root with the default chassis
// data (which lists the plug-in in the engine configuration).

#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/NameResolver.h"
#include "objtree/ResourceManager.h"
#include "objtree/SemRWLock.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace sp::sysobj;

namespace {

const char* const STORES[] = {"sysobj.db", "setup", "fru", "SETUP", "FRU"};

void cleanTreeIpc()
{
    for (const char* s : STORES)
        VolatileDB::unlinkStore(s);
    sp::test::removeTreeIpc();
}

struct ToolRun {
    int code = -1;
    std::string out;
};

// Runs a program (through the target's emulator in a cross build) with
// standard output and error in one text.
ToolRun run(const std::vector<std::string>& args, const std::string& outFile)
{
    std::vector<std::string> a = sp::test::programCommand(args[0]);
    a.insert(a.end(), args.begin() + 1, args.end());
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(o, 2);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::vector<char*> argv;
        for (auto& s : a)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ToolRun r;
    int st = 0;
    if (waitpid(pid, &st, 0) == pid)
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 100;
    std::ifstream in(outFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class CpuE2E : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        cleanTreeIpc();
        const fs::path data = fs::path(sp::test::sourceDir()) / "data";
        fs::copy(data, root_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(root_.path("/sp/lib"));
        fs::create_directories(root_.path("/tmp"));
        fs::create_symlink(CPU_PLUGIN, root_.path("/sp/lib/libzq_hap_CPU.so"));
        // Real time: the dump makes a few thousand service-port transfers
        // through vchassisd, and an emulated 32-bit run is slow enough for
        // the API's own access waits to run out on a fast clock.
        setenv("SP_TIME_SCALE", "1", 1);

        // The tree as a process that starts the chassis leaves it: built and
        // wired; the tools join it.
        static ModelSysobjFactory factory;
        sp::model::startTree(factory);  // a fresh build also wires the units (the INIT action)

        ToolRun d = run({CPU_VCHASSISD, "--daemon"}, root_.path("/tmp/vchassisd.out"));
        ASSERT_EQ(d.code, 0) << d.out;
        std::ifstream in(root_.path("/run/vchassisd.pid"));
        in >> daemon_;
        ASSERT_GT(daemon_, 0);
    }
    void TearDown() override
    {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            for (int i = 0; i < 10000 && kill(daemon_, 0) == 0; ++i)
                usleep(1000);
        }
        Component::deleteAll();
        unsetenv("SP_TIME_SCALE");
        cleanTreeIpc();
    }

    ToolRun hapinvoke(std::vector<std::string> args)
    {
        args.insert(args.begin(), CPU_HAPINVOKE);
        return run(args, root_.path("/tmp/hapinvoke.out"));
    }
    ToolRun vchassis(std::vector<std::string> args)
    {
        args.insert(args.begin(), CPU_VCHASSIS);
        return run(args, root_.path("/tmp/vchassis.out"));
    }

    pid_t daemon_ = -1;
};

TEST_F(CpuE2E, DumpShowsTheVersionWordAndTheCoresTheChassisMarksAvailable)
{
    ToolRun r = hapinvoke({"/NODE#0", "CPU_D_DUMP", "-P", "0x1000000", "-D", "0", "4"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0000]: 00100101")) << r.out;

    for (int c = 1; c < 52; ++c)
        ASSERT_EQ(vchassis({"cpu", "0", "core", std::to_string(c), "off"}).code, 0);
    ASSERT_EQ(vchassis({"cpu", "0", "core", "51", "on"}).code, 0);
    r = hapinvoke({"/NODE#0", "CPU_D_DUMP", "-P", "1000", "-D", "0", "30c0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[3060-3063]: 00000033")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0060-0063]: 00000000 00000000 00000000 00000000")) << r.out;

    r = hapinvoke({"/NODE#0", "CPU_D_DUMP", "-P", "a"});
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "0x01020002")) << r.out;
}

} // namespace
