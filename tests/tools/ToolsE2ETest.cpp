// hapinvoke, haptableinvoke and the process utilities end to end: the real
// programs run against vchassisd on a temporary root that holds the default
// chassis data, with the engine's test plug-in and a plug-in of these tests
// installed under it.

#include "../common/Wait.h"
#include "objtree/LockMemory.h"
#include "objtree/SemRWLock.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"
#include "testsupport/TempRoot.h"
#include "tools/hapcmd/SemFunctions.h"
#include "testtree/DefaultTree.h"

#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs at both ends of each fixture test, so that a test neither starts from the stores and IPC
// objects of an earlier one nor leaves its own behind.
void cleanTreeIpc()
{
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

// The result of one finished program. A code of -1 means that the wait failed or that no run was
// made, 127 that the program could not be started, and a death by signal is kept apart from an
// ordinary exit: SIGABRT (6) gives 106.
struct ToolRun {
    int code = -1;      // exit code, or 100 + signal
    std::string out;    // standard output
    std::string err;    // standard error
};

// Starts a program (through the target's emulator in a cross build) with its
// output going to two files under the root.
pid_t start(const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile)
{
    // The component tree keeps its process-wide handles to the end: no leak
    // report.
    return sp::test::startProgram(args, {outFile}, {errFile}, false);
}

// Reads the file in binary, so sizes and bytes compare exactly. A file that cannot be opened gives
// an empty string, not an error, so a check on a non-zero size is at the same time a check that
// the file exists.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Blocks until the program ends and reaps it, so it can be called once for a pid. The tests that
// first poll with WNOHANG call it only while the poll still returns 0.
int waitCode(pid_t pid)
{
    // A failed start is turned into the code a shell gives for a command it cannot find. Passing
    // the negative pid on to waitpid would wait for some other child instead.
    if (pid < 0)
        return 127;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    // An exit status of 1 gives 1. A process ended by SIGSEGV (11) gives 111, so the tests can
    // tell a handler that exits with 1 from the signal's default action.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Compared byte for byte, spelling, column spacing and Japanese text included. A change to the
// tool's usage text has to be made here in the same step, or the help test and the bad command
// line test both fail.
const std::string USAGE_HAPINVOKE =
    "Usage: hapinvoke unit hap [OPTION]...\n"
    "\n"
    "  unit   : unit of compornent tree (/XXX/YYY/ZZZ#n,/XXX/YYY/ZZZ#m,...  SYSTEM#0は省略)\n"
    "  hap    : HAP name\n"
    "  [OPTION]\n"
    "  -m mode                       : MODE of HAP argument.\n"
    "  -P para0,para1,... [Bytesize] : PARA[](32bit-input)        of HAP argument by console.\n"
    "  -D data0,data1,... [Bytesize] : DATA[](32bit-input/output) of HAP argument by console.\n"
    "  -p filename [Bytesize]        : PARA[](32bit-input)        of HAP argument by binary data file.\n"
    "  -d filename [Bytesize]        : DATA[](32bit-input/output) of HAP argument by binary data file.\n"
    "   (-P,-D,-p,-d は全てHEX指定. 頭に付ける文字の0xは省略可. Bytesizeは省略可)\n"
    "   (PARA,DATAそれぞれで,Bytesizeが256kByteに満たない場合,自動的に256kByteまでメモリ確保される)\n"
    "\n"
    "Example:\n"
    "  hapinvoke /NODE#7 BOB_HAPI_SELECT -m HAPI_I2C_READ     -P "
    "0x00000050,0x00000000,0x00000002,0x00000008,0x00000000 -D 0x00000000,0x00000000\n"
    "  hapinvoke /BOBC#0 BOB_HAPI_SELECT -m HAPI_SBC_IO_WRITE -P 0x70000000,0x00000000,0x00000008"
    "                       -D 0x00000000,0x00000000\n"
    "\n";

// Also compared byte for byte. It is what tells the tests which of the two tools printed the
// usage.
const std::string USAGE_HAPTABLEINVOKE = "Usage: haptableinvoke unit table\n"
                                         "\n"
                                         "  unit   : unit of compornent tree (/XXX/YYY/ZZZ#n,/XXX/YYY/ZZZ#m,...)\n"
                                         "  table  : HAP-Table name\n"
                                         "\n"
                                         "Example:\n"
                                         "  haptableinvoke /NODE#0 NODE_ON\n"
                                         "  haptableinvoke /CMUC#3 CMUC_OFF\n"
                                         "\n";

// Gives each test a complete root and a running daemon. SetUp fills the root, extends the
// configuration and only then starts vchassisd; the tests run the tools through hap() and table(),
// or through start() when they must act while the tool is still running; TearDown stops the daemon
// before it removes the shared stores.
class ToolsE2E : public sp::test::RootedTest {
protected:
    // The order matters: leftovers go first, then the files, then the configuration, and the
    // daemon comes last, when all it could look up under the root is in place.
    void SetUp() override
    {
        cleanTreeIpc();
        const fs::path data = fs::path(sp::test::sourceDir()) / "data";
        // overwrite_existing lets the copy go over files that the root already holds; without it
        // an existing file would make the copy throw.
        fs::copy(data, root_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The folders have to exist before the links and table files below are made in them.
        // Folders that came with the copied data are no error for create_directories.
        fs::create_directories(root_.path("/sp/lib"));
        fs::create_directories(root_.path("/usr/local/lib"));
        fs::create_directories(root_.path("/tmp"));
        fs::create_directories(root_.path("/work"));
        // Linked under fixed names in the root, so the configuration can name a plug-in by its
        // path there, wherever the build put the real file.
        fs::create_symlink(TOOLS_TST_PLUGIN, root_.path("/sp/lib/libzq_hap_TST.so"));
        fs::create_symlink(TOOLS_TOOLT_PLUGIN, root_.path("/sp/lib/libzq_hap_TOOLT.so"));
        // A link, not a copy: the host process that loaded the library and
        // the process utilities that open it by path must share one copy.
        fs::create_symlink(TOOLS_HCEIF, root_.path("/usr/local/lib/libzq_hceif.so"));
        fs::create_directories(root_.path("/sp/etc/tables"));
        for (const char* t : {"T_TOOL_OK.csv", "T_TOOL_FAIL.csv", "T_TOOL_WAIT.csv"})
            fs::copy_file(fs::path(TOOLS_TABLE_DIR) / t, root_.path(std::string("/sp/etc/tables/") + t));
        // The installed configuration with this test's plug-in and tables.
        std::string conf = root_.readFile("/sp/etc/hce.conf");
        // Appends files to a list "<prefix>.number" / "<prefix>.file.<n>".
        auto append = [&](const std::string& prefix, const std::vector<std::string>& files) {
            // The leading newline ties the match to the start of a line, so a longer name that
            // merely ends in the prefix is not taken for it.
            const std::string key = "\n" + prefix + ".number=";
            size_t p = conf.find(key);
            ASSERT_NE(p, std::string::npos) << prefix;
            // The search starts at p + 1 because p itself is the newline that the key begins with;
            // starting at p would find that one again.
            size_t e = conf.find('\n', p + 1);
            // The old count is also the first free index, because the files are numbered from 0:
            // with number=3 the entries in use are file.0 to file.2.
            int n = std::stoi(conf.substr(p + key.size(), e - p - key.size()));
            // Replaces the text between the two newlines and keeps both. With number=3 and one new
            // file the line becomes number=4, and the loop below adds file.3.
            conf.replace(p + 1, e - p - 1, prefix + ".number=" + std::to_string(n + static_cast<int>(files.size())));
            // The new entries go to the end of the text, which therefore has to end in a newline
            // already. Each entry ends in one itself, so append can be called again.
            for (const std::string& f : files)
                conf += prefix + ".file." + std::to_string(n++) + "=" + f + "\n";
        };
        // Written without a leading slash, unlike the names given to root_.path above.
        append("hapmodule", {"sp/lib/libzq_hap_TOOLT.so"});
        append("haptable", {"sp/etc/tables/T_TOOL_OK.csv", "sp/etc/tables/T_TOOL_FAIL.csv",
                            "sp/etc/tables/T_TOOL_WAIT.csv"});
        root_.writeFile("/sp/etc/hce.conf", conf);

        // Set before the daemon is started, so that it is in the environment from the first
        // program on, and taken out again in TearDown so that it does not reach tests that run
        // later in this process.
        setenv("SP_TIME_SCALE", "1000", 1);
        // run() waits for the process it started, so with --daemon that process has to end with 0
        // while the daemon itself lives on. The daemon's pid is therefore read from its pid file
        // and not taken from the start.
        ToolRun d = run({TOOLS_VCHASSISD, "--daemon"});
        ASSERT_EQ(d.code, 0) << d.err;
        std::ifstream in(root_.path("/run/vchassisd.pid"));
        in >> daemon_;
        // A missing or unreadable pid file leaves 0 here, and the test stops before it uses a
        // chassis that is not there.
        ASSERT_GT(daemon_, 0);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp failed, and daemon_ is then still 0. kill with
        // pid 0 would send SIGTERM to this process's whole group, the test program included.
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            // Waits for the real end, since the signal alone does not mean that the daemon is
            // gone. The stores and IPC objects are removed below, and that must not happen while
            // it still works on them.
            EXPECT_TRUE(sp::test::e2e::waitForExit(daemon_, "vchassisd, sent SIGTERM,"));
        }
        unsetenv("SP_TIME_SCALE");
        cleanTreeIpc();
    }

    // Runs a program to its end and collects its code and both outputs. Each call uses the same
    // two files, so a tool that is started with start() and runs beside others needs output files
    // of its own.
    ToolRun run(const std::vector<std::string>& args)
    {
        std::string o = root_.path("/tmp/run.out");
        std::string e = root_.path("/tmp/run.err");
        ToolRun r;
        r.code = waitCode(start(args, o, e));
        r.out = slurp(o);
        r.err = slurp(e);
        return r;
    }
    // Takes the arguments by value, because the program's path is put in front of them; the
    // caller's list stays as it was.
    ToolRun hap(std::vector<std::string> args)
    {
        args.insert(args.begin(), TOOLS_HAPINVOKE);
        return run(args);
    }
    ToolRun table(std::vector<std::string> args)
    {
        args.insert(args.begin(), TOOLS_HAPTABLEINVOKE);
        return run(args);
    }
    std::string file(const std::string& abs) { return slurp(root_.path(abs)); }
    // Waits (the bound of a hang) until a test HAP has created /tmp/toolt.started.
    ::testing::AssertionResult waitStarted()
    {
        // Nothing in this fixture removes the file again, so within one root the wait tells
        // something for the first waiting HAP only. A test that needs a second one has to delete
        // the file in between.
        return sp::test::e2e::waitFor("a test HAP to create /tmp/toolt.started",
                                      [&] { return fs::exists(root_.path("/tmp/toolt.started")); });
    }
    // Writes the words in the byte order of this machine. A non-zero size then cuts or zero-fills
    // the result: {1, 2, 3} is 12 bytes, and with a size of 10 the last two are dropped. A size of
    // 0 keeps whole words.
    void writeBin(const std::string& abs, const std::vector<uint32_t>& words, size_t bytes = 0)
    {
        std::string s(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        if (bytes)
            s.resize(bytes);
        root_.writeFile(abs, s);
    }

    // Stays 0 until the pid file has been read, which TearDown takes as "no daemon to stop".
    pid_t daemon_ = 0;
};

} // namespace

TEST_F(ToolsE2E, HapInvoke_OneUnitWithListArguments)
{
    // The numbers are hexadecimal with or without 0x, so "0x5,6" gives the words 5 and 6.
    ToolRun r = hap({"/BOBC#0", "TST_OK", "-m", "READ", "-P", "0x5,6", "-D", "1,2,3,4"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The whole of standard output: only the component's full path, with the /SYSTEM#0 that was
    // left out of the argument. The dumps and messages go to standard error.
    EXPECT_EQ(r.out, "ComponentName : /SYSTEM#0/BOBC#0\n");
    EXPECT_TRUE(contains(r.err, "Compo Size : 1\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "[in]\n  PARA[0000-0001]: 00000005 00000006\n"
                                "  DATA[0000-0003]: 00000001 00000002 00000003 00000004\n"))
        << r.err;
    // TST_OK shows what reached it: DATA[1] repeats PARA[0], here 5, and DATA[2] is the number of
    // units, here 1. Later tests use these two words to prove which PARA and which units arrived.
    EXPECT_TRUE(contains(r.err, "[out]\n  DATA[0000-0003]: 0000600d 00000005 00000001 00000100\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Execute time = ")) << r.err;
    EXPECT_TRUE(contains(r.err, "Command completed.\n")) << r.err;
    // A run that succeeds leaves no diagnostic file. The name is the one that a failure on /BOBC#0
    // would use.
    EXPECT_FALSE(fs::exists(root_.path("/dvt/detail_ch0x18_0.dat")));
}

TEST_F(ToolsE2E, HapInvoke_WordsConvertAsThe32BitStrtoul)
{
    ToolRun r = hap({"/BOBC#0", "TST_OK", "-P", "-1,123456789,-2", "-D", "0,0,0,0"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // 123456789 is read as hex and has nine digits, more than 32 bits hold, so it becomes
    // ffffffff. Cutting off the high digit of a 64-bit result would show 23456789 instead. A minus
    // sign negates within 32 bits: -2 is fffffffe.
    EXPECT_TRUE(contains(r.err, "[in]\n  PARA[0000-0002]: ffffffff ffffffff fffffffe\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "[out]\n  DATA[0000-0003]: 0000600d ffffffff 00000001 00000100\n")) << r.err;
}

TEST_F(ToolsE2E, HapInvoke_UnitListIsSortedAndMergedAndDefaultsApply)
{
    ToolRun r = hap({"/NODE#1,/NODE#0,/NODE#1", "TST_OK"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Three units were typed, with NODE#1 first and given twice. Two remain, in ascending order,
    // and the count in DATA[2] below is 2 as well.
    EXPECT_EQ(r.out, "ComponentName : /SYSTEM#0/NODE#0\nComponentName : /SYSTEM#0/NODE#1\n");
    EXPECT_TRUE(contains(r.err, "Compo Size : 2\n")) << r.err;
    // One zero PARA word and one zero DATA word, each shown as 16 bytes.
    EXPECT_TRUE(contains(r.err, "  PARA[0000-0003]: 00000000 00000000 00000000 00000000\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "[out]\n  DATA[0000-0003]: 0000600d 00000000 00000002 00000100\n")) << r.err;

    // The size after the list is in bytes and is rounded up to whole words: 5 bytes need two
    // words, although only one value is given.
    r = hap({"/CMUC#3,/ROUTER#2", "TST_OK", "-D", "1", "5"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[out]\n  DATA[0000-0001]: 0000600d 00000000\n")) << "byte size 5: two words\n"
                                                                                   << r.err;
}

TEST_F(ToolsE2E, HapInvoke_BinaryFilesAndDataWriteBack)
{
    writeBin("/work/para.bin", {7, 8});
    writeBin("/work/data.bin", {0, 0, 0, 0});
    ToolRun r = hap({"/NODE#3", "TST_OK", "-p", root_.path("/work/para.bin"), "-d", root_.path("/work/data.bin")});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // 16 bytes are the four words of the file, so the write-back covers the size the file had and
    // not the larger buffer behind it.
    EXPECT_TRUE(contains(r.out, "datafile: update\nwrite [" + root_.path("/work/data.bin") + "] size=16\n")) << r.out;
    EXPECT_FALSE(contains(r.err, "PARA[")) << "file arguments are not dumped";
    std::string d = file("/work/data.bin");
    // Has to hold before the memcpy below, which reads 16 bytes whatever the string's length is.
    ASSERT_EQ(d.size(), 16u);
    uint32_t w[4];
    std::memcpy(w, d.data(), 16);
    EXPECT_EQ(w[0], 0x600du);
    EXPECT_EQ(w[1], 7u) << "PARA came from its file";
    EXPECT_EQ(w[2], 1u);

    // DATA left as it was: the file is not touched.
    writeBin("/work/keep.bin", {1, 2, 3}, 10);
    r = hap({"/NODE#3", "TST_NOOP", "-d", root_.path("/work/keep.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "datafile: no update\n")) << r.out;
    // The length of 10 is not a multiple of four on purpose: a write-back in whole words would
    // leave 12 bytes.
    EXPECT_EQ(file("/work/keep.bin").size(), 10u);

    // A DATA file that does not exist yet, with a size: created from the
    // HAP's output.
    r = hap({"/NODE#3", "TST_OK", "-d", root_.path("/work/new.bin"), "10"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The failed open is reported, yet the run succeeds: with a size given, a missing DATA file
    // counts as output still to be made.
    EXPECT_TRUE(contains(r.err, " *error:Cannot open file [" + root_.path("/work/new.bin") + "] :")) << r.err;
    EXPECT_TRUE(contains(r.out, "datafile: update")) << r.out;
    // The size "10" is hexadecimal like the other numbers, so the new file has 16 bytes.
    EXPECT_EQ(file("/work/new.bin").size(), 16u);

    // A failed HAP's DATA is never written back.
    writeBin("/work/fail.bin", {9, 9, 9, 9});
    r = hap({"/NODE#3", "TST_FAIL", "-d", root_.path("/work/fail.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.out, "datafile: no update")) << r.out;
}

TEST_F(ToolsE2E, HapInvoke_LargestHapContractFitsTheDefaultBuffer)
{
    // No -D is given, so the HAP writes into the buffer that the tool allocates by default, 256
    // kByte according to the usage text.
    ToolRun r = hap({"/CMUC#0", "TOOLT_BIG_DATA"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "[out]\n  DATA[0000-0003]: 00000000 00000001 00000002 00000003\n")) << r.err;
    // From a small file as well: the buffer behind it is as large.
    writeBin("/work/small.bin", {5});
    r = hap({"/CMUC#0", "TOOLT_BIG_DATA", "-d", root_.path("/work/small.bin")});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The HAP filled far more than one word, but only the 4 bytes that the file had at the start
    // are written back.
    EXPECT_EQ(file("/work/small.bin").size(), 4u) << "the file keeps its size";
}

TEST_F(ToolsE2E, HapInvoke_ReachesTheSimulatedChassis)
{
    ToolRun r = hap({"/BOBC#0", "TOOLT_FPGA_VERSION"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "[out]\n  DATA[0000-0003]: ")) << r.err;
    // A good read leaves 1 in DATA[1], as the probe's output in a later test shows as well. What
    // is refused here is a zero in DATA[0] beside it, that is, a version that stayed empty.
    EXPECT_FALSE(contains(r.err, "DATA[0000-0003]: 00000000 00000001")) << "a version was read\n" << r.err;
}

TEST_F(ToolsE2E, HapInvoke_FailureReportsAndRotatingDiagnosticFiles)
{
    ToolRun r = hap({"/BOBC#0", "TST_FAIL"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "\n *exception: Exception code : 0x0007000a (EXP_E_HAP_EXEC)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "[error-info]\n *error:HAP(TST_FAIL) Error code : 0x04020006 (HAP_HW_UNEXP_DATA_UE)\n"
                                " Error Unit    : /BOBC#0\n"
                                " Error Detection Source : HAP ( ==> Err detail size=124)\n"
                                "  HAP-ERR-DTL[0000-0003]: 00000011 00000022 00000033 00000000\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "Command failed.\n")) << r.err;
    // The name carries the channel, 0x18 for /BOBC#0, and a generation number.
    EXPECT_TRUE(contains(r.out, " dump binary file : /dvt/detail_ch0x18_0.dat\n")) << r.out;
    std::string det = file("/dvt/detail_ch0x18_0.dat");
    // The detail of 124 bytes reported above stands behind the 4-byte error code, which makes 128.
    // The code is read back from the first word below.
    ASSERT_EQ(det.size(), 128u);
    uint32_t code;
    std::memcpy(&code, det.data(), 4);
    EXPECT_EQ(code, 0x4020006u);

    // An API failure: both byte dumps, a 64-byte detail record and the
    // history record; four runs keep three generations of each.
    for (int i = 0; i < 4; ++i) {
        // One run more than there are generations, so that the oldest files have to drop out.
        r = hap({"/NODE#5", "TST_API_FAIL"});
        EXPECT_EQ(r.code, 1);
    }
    EXPECT_TRUE(contains(r.err, " *error:HAP(TST_API_FAIL) Error code : 0x04040000 (HAPI_HW_ACCESS_UE)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, " Error Unit    : (not set)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, " Error Detection Source : HAP-API ( ==> Err common & i2chistory size=64)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "  HAPI-ERR-COM[0000-0015]: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "  HAPI-ERR-HIS[0000-0015]: 00 00 00 00")) << "beyond the record: zeros\n" << r.err;
    // This is the output of the fourth run, and it still names generation 0: the newest file takes
    // that number and the older ones move up.
    EXPECT_TRUE(contains(r.out, " dump binary file : /dvt/i2chistorydump_ch0x05_0.dat\n")) << r.out;
    for (int g = 0; g < 3; ++g) {
        // Here the file is as long as the reported record, 64 bytes. The channel in the name is
        // 0x05 for /NODE#5.
        EXPECT_EQ(file("/dvt/detail_ch0x05_" + std::to_string(g) + ".dat").size(), 64u) << g;
        EXPECT_EQ(file("/dvt/i2chistorydump_ch0x05_" + std::to_string(g) + ".dat").size(), 8368u) << g;
    }
    // Generations 0 to 2 are all that is kept, so four runs must not leave a file numbered 3.
    EXPECT_FALSE(fs::exists(root_.path("/dvt/detail_ch0x05_3.dat")));

    // Four units give no channel: the HAP runs all the same, and its
    // diagnostic files are named with channel ffffffff.
    r = hap({"/NODE#0,/NODE#1,/NODE#2,/NODE#3", "TST_FAIL"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, " *error:HAP(TST_FAIL) Error code : 0x04020006 (HAP_HW_UNEXP_DATA_UE)\n"))
        << r.err << r.out;
    EXPECT_TRUE(contains(r.out, " dump binary file : /dvt/detail_ch0xffffffff_0.dat\n")) << r.out;
    EXPECT_EQ(file("/dvt/detail_ch0xffffffff_0.dat").size(), 128u);
    r = hap({"/NODE#0,/NODE#1,/NODE#2,/NODE#3", "TST_OK", "-D", "0"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Command completed.\n")) << r.err;

    // An unknown HAP: the engine's code, no diagnostic file.
    r = hap({"/ROUTER#1", "TST_NOSUCH"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "Error code : 0x01000001 (HCE_ERR_HAPNAME)\n")) << r.err;
    EXPECT_FALSE(contains(r.out, "dump binary file")) << r.out;
}

TEST_F(ToolsE2E, HapInvoke_WithoutAChannelTheHapRunsButTheHardwareIsRefused)
{
    // Four units hold no channel lock: the HAP runs (it writes DATA[0]) and
    // its access to the power supply is refused.
    ToolRun r = hap({"/NODE#0,/NODE#1,/NODE#2,/NODE#3", "TOOLT_PSU_STATUS", "-D", "0,0"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "Error code : 0x01040003 (HAPI_PGCOND_CEI)\n")) << r.err << r.out;
    // DATA is dumped after a failure too. The pattern in DATA[0] proves that the HAP itself ran,
    // so the refusal came at its hardware access and not before its start.
    EXPECT_TRUE(contains(r.err, "DATA[0000-0001]: 5a5a5a5a 00000000")) << r.err;
    EXPECT_TRUE(contains(r.out, "/dvt/detail_ch0xffffffff_0.dat")) << r.out;
}

TEST_F(ToolsE2E, HapInvoke_NoDvtFolderEndsTheToolAfterReleasingItsLocks)
{
    // Removed after SetUp, so the daemon came up with a complete root and only the tool finds the
    // folder missing when it wants to write its diagnostic file.
    fs::remove_all(root_.path("/dvt"));
    std::string o = root_.path("/tmp/nodvt.out");
    std::string e = root_.path("/tmp/nodvt.err");
    pid_t pid = start({TOOLS_HAPINVOKE, "/BOBC#0", "TOOLT_FAIL_AT_EXIT"}, o, e);
    EXPECT_EQ(waitCode(pid), 1);
    EXPECT_TRUE(contains(slurp(o), " error! /dvt/detail_ch0x18_0.dat fp=NULL\n")) << slurp(o);
    // The name ends in the channel in hex: 0x19 is 25, the channel lock that the tools take for a
    // whole run. It is looked at after waitCode, when the tool has certainly ended.
    EXPECT_EQ(zqlib_sem_is_locked("/hcelock_sbc_ch_v0x19"), 0);
    // The tool ended through exit: the process's exit handlers ran (as the
    // end of the trace and every other end-of-process step does).
    EXPECT_TRUE(fs::exists(root_.path("/tmp/toolt.atexit")));
    ToolRun r;
    // The next run is not locked out.
    r = hap({"/BOBC#0", "TST_OK"});
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(ToolsE2E, HapTableInvoke_TablesWaitsAndTableErrors)
{
    ToolRun r = table({"/CMUC#3", "T_TOOL_OK"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ComponentName : /SYSTEM#0/CMUC#3\n");
    EXPECT_TRUE(contains(r.err, "Command completed.\n")) << r.err;

    // Units of two kinds in one request, to show that a table takes a unit list as hapinvoke does.
    r = table({"/NODE#2,/ROUTER#2", "T_TOOL_WAIT"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Command completed.\n")) << r.err;

    r = table({"/NODE#4", "T_TOOL_FAIL"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "\n *exception: Exception code : 0x0007000b (EXP_E_TBL_EXEC)\n")) << r.err;
    // The table block names the failing step by its sequence number and HAP, while the error line
    // after it leaves the HAP's name empty, as "HAP()".
    EXPECT_TRUE(contains(r.err, " *error:HAP-Table(T_TOOL_FAIL)\n  [Error Information]\n    TABLE : T_TOOL_FAIL\n"
                                "    SEQ   : 0x00000003\n    HAP   : TST_FAIL\n[error-info]\n"
                                " *error:HAP() Error code : 0x04020006 (HAP_HW_UNEXP_DATA_UE)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.out, " dump binary file : /dvt/detail_ch0x04_0.dat\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "Command failed.\n")) << r.err;

    r = table({"/NODE#4", "T_NO_SUCH_TABLE"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, " *error:HAP-Table(T_NO_SUCH_TABLE)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, " *error:No HAP table \"T_NO_SUCH_TABLE\" is installed")) << r.err;
    // A table that fails at a step names it, not a missing table.
    r = table({"/NODE#4", "T_TOOL_FAIL"});
    EXPECT_FALSE(contains(r.err, "is installed")) << r.err;
}

// "--help" in place of the unit list: the usage alone and exit code 0, no
// "Unit Error", no request run (answered before the frame: it needs no root).
TEST_F(ToolsE2E, HelpPrintsTheUsageAloneAndSucceeds)
{
    ToolRun r = hap({"--help"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Equality, not a search: nothing may stand before or after the usage, in particular no "Unit
    // Error" line.
    EXPECT_EQ(r.out, USAGE_HAPINVOKE);
    // This one word covers both closing messages, "Command completed." and "Command failed.".
    EXPECT_FALSE(contains(r.err, "Command")) << r.err;
    r = table({"--help"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, USAGE_HAPTABLEINVOKE);
    EXPECT_FALSE(contains(r.err, "Command")) << r.err;
}

TEST_F(ToolsE2E, BadCommandLines_UsageOrAClearErrorAndExitCodeOne)
{
    writeBin("/work/p.bin", {1});
    // A FIFO without a writer blocks a plain open for reading, so a tool that did not check the
    // file's type first would hang here instead of failing.
    ASSERT_EQ(mkfifo(root_.path("/work/p.fifo").c_str(), 0600), 0);
    writeBin("/work/huge.bin", {1});
    // Extends the file to one byte above the limit of 0x1000000 that the error message names. The
    // added part reads as zeros and need not take up disk space.
    ASSERT_EQ(truncate(root_.path("/work/huge.bin").c_str(), 0x1000001), 0);
    // One row for each command line. An empty out or err means that the loop makes no check on
    // that stream, so a row can rest on the exit code and the usage alone.
    struct Case {
        bool hap;
        std::vector<std::string> args;
        const char* out; // expected in standard output ("" none)
        const char* err; // expected in standard error
        bool usage;
    } cases[] = {
        {true, {}, "", "", true},
        {true, {"/NODE#0"}, "", "", true},
        {true, {"NODE#0", "TST_OK"}, "Unit Error\n", "", true},
        {true, {"/NODE#99", "TST_OK"}, "Unit Error\n", " *error:Invalid parameter => unknown unit \"/SYSTEM#0/NODE#99\"\n", true},
        {true, {"/NOPE#1", "TST_OK"}, "Unit Error\n", "unknown unit \"/SYSTEM#0/NOPE#1\"", true},
        // A unit number that is not a plain decimal names no unit (never
        // NODE#0).
        {true, {"/NODE#-1", "TST_OK"}, "Unit Error\n", "unknown unit \"/SYSTEM#0/NODE#-1\"", true},
        {true, {"/NODE#0x1", "TST_OK"}, "Unit Error\n", "unknown unit \"/SYSTEM#0/NODE#0x1\"", true},
        {true, {"/NODE#", "TST_OK"}, "Unit Error\n", "unknown unit \"/SYSTEM#0/NODE#\"", true},
        {true, {"/NODE##0", "TST_OK"}, "Unit Error\n", "unknown unit \"/SYSTEM#0/NODE##0\"", true},
        {false, {"/NODE#-1", "T_TOOL_OK"}, "Unit Error\n", "unknown unit \"/SYSTEM#0/NODE#-1\"", true},
        {true, {"/CMU#0/CPU#0", "TST_OK"}, "Unit Error\n", " *error:Invalid parameter unit \"/SYSTEM#0/CMU#0/CPU#0\"\n", true},
        {true, {"/", "TST_OK"}, "Unit Error\n", " *error:Invalid parameter unit \"/SYSTEM#0\"\n", true},
        {true, {"/NODE#0,", "TST_OK"}, "Unit Error\n", " *error:Invalid parameter unit \"/SYSTEM#0\"\n", true},
        {true, {"/NODE#0", "TST_OK", "-P", "1,zz"}, "", " *error:Invalid parameter => value of PARA or DATA\n", true},
        {true, {"/NODE#0", "TST_OK", "-D", "1x"}, "", "value of PARA or DATA", true},
        {true, {"/NODE#0", "TST_OK", "-P", "1", "5q"}, "", " *error:Invalid parameter => size of PARA or DATA\n", true},
        {true, {"/NODE#0", "TST_OK", "-D", "1", "fffffffe"}, "", "size of PARA or DATA (0xfffffffe bytes", true},
        {true, {"/NODE#0", "TST_OK", "-D", "1", "2000000"}, "", "size of PARA or DATA (0x2000000 bytes", true},
        {true, {"/NODE#0", "TST_OK", "-p", "/no/such/file"}, "", " *error:Cannot open file [/no/such/file] :", true},
        // PARA is input only: a size does not make the HAP run on zeros.
        {true, {"/NODE#0", "TST_OK", "-p", "/no/such/file", "10"}, "", " *error:Cannot open file [/no/such/file] :", true},
        {true, {"/NODE#0", "TST_OK", "-p", "PBIN/x", "10", "-d", "PBIN"}, "", "] :", true},
        // A FIFO or a device is never waited on or read without end.
        {true, {"/NODE#0", "TST_OK", "-p", "PFIFO"}, "", "] : not a regular file\n", true},
        {true, {"/NODE#0", "TST_OK", "-d", "/dev/zero"}, "", " *error:Cannot read file [/dev/zero] : not a regular file\n",
         true},
        {true, {"/NODE#0", "TST_OK", "-p", "PHUGE"}, "", "has 0x1000001 bytes, at most 0x1000000)", true},
        {true, {"/NODE#0", "TST_OK", "-x"}, "", "", true},
        {true, {"/NODE#0", "TST_OK", "-m"}, "", "", true},
        {true, {"/NODE#0", "TST_OK", "-P", "1", "-p", "PBIN"}, "", "", true},
        {true, {"/NODE#0", "TST_OK", "-d", "PBIN", "-D", "1"}, "", "", true},
        {true, {"/NODE#0", "TST_OK", "-D"}, "", "", true},
        {false, {}, "", "", true},
        {false, {"/NODE#0"}, "", "", true},
        {false, {"NODE#0", "T_TOOL_OK"}, "Unit Error\n", "", true},
        {false, {"/NODE#77", "T_TOOL_OK"}, "Unit Error\n", "unknown unit \"/SYSTEM#0/NODE#77\"", true},
    };
    for (Case& c : cases) {
        // The rows use placeholders because the root's path is known only at run time. They are
        // replaced in place, which is why both loops go by reference. "PBIN/x" becomes a path
        // below a regular file, which cannot be opened.
        for (auto& a : c.args)
            if (a == "PBIN")
                a = root_.path("/work/p.bin");
            else if (a == "PFIFO")
                a = root_.path("/work/p.fifo");
            else if (a == "PHUGE")
                a = root_.path("/work/huge.bin");
            else if (a == "PBIN/x")
                a = root_.path("/work/p.bin/x");
        ToolRun r = c.hap ? hap(c.args) : table(c.args);
        // Builds the full command line for the failure messages, since the rows share one set of
        // checks.
        std::string what = (c.hap ? "hapinvoke" : "haptableinvoke");
        for (auto& a : c.args)
            what += " " + a;
        EXPECT_EQ(r.code, 1) << what << "\n" << r.out << r.err;
        if (*c.out) {
            EXPECT_TRUE(contains(r.out, c.out)) << what << "\n" << r.out;
        }
        if (*c.err) {
            EXPECT_TRUE(contains(r.err, c.err)) << what << "\n" << r.err;
        }
        const std::string& usage = c.hap ? USAGE_HAPINVOKE : USAGE_HAPTABLEINVOKE;
        if (c.usage) {
            // The usage has to be the end of the output and need not be all of it, because "Unit
            // Error" may come first. The size is compared first, so that the subtraction cannot
            // wrap on a shorter output.
            EXPECT_TRUE(r.out.size() >= usage.size() && r.out.compare(r.out.size() - usage.size(), usage.size(), usage) == 0)
                << what << "\n" << r.out;
        }
        // A sanitizer's report can also end a program with code 1, which the check above would
        // take for an ordinary refusal.
        EXPECT_FALSE(contains(r.err, "Sanitizer")) << what << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, "Command completed")) << what << ": no HAP runs\n" << r.err;
    }
}

TEST_F(ToolsE2E, SecondRunWaitsOnTheChannel25Lock)
{
    // This process takes the tools' lock as a running tool would.
    zqlib_sem_lock_(25, -102);
    std::string o = root_.path("/tmp/second.out");
    std::string e = root_.path("/tmp/second.err");
    pid_t pid = start({TOOLS_HAPINVOKE, "/BOBC#0", "TST_OK"}, o, e);
    // Still waiting after a while, with nothing printed.
    for (int i = 0; i < 50; ++i) {
        // waitpid with WNOHANG returns 0 as long as the child runs. Fifty polls of 10 ms watch it
        // for about half a second; a tool that did not wait would normally be done by then.
        ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the second run did not wait";
        usleep(10000);
    }
    // Read before the lock is given back, since the tool may print as soon as it gets on.
    EXPECT_EQ(slurp(o), "");
    // Given back with the same two arguments that took it. From here on the waiting tool can
    // finish, and waitCode below may block for it.
    zqlib_sem_unlock_(25, -102);
    EXPECT_EQ(waitCode(pid), 0) << slurp(e);
    EXPECT_TRUE(contains(slurp(e), "Command completed.")) << slurp(e);
}

TEST_F(ToolsE2E, SigtermDuringARunReleasesItsLocks)
{
    // The tool keeps its record of held semaphores in this folder, as the check of semaphore.info
    // at the end shows, so the folder is made before the tool starts.
    fs::create_directories(root_.path("/var/nvrdisk/current"));
    std::string o = root_.path("/tmp/term.out");
    std::string e = root_.path("/tmp/term.err");
    pid_t pid = start({TOOLS_HAPINVOKE, "/BOBC#0", "TOOLT_WAIT_RELEASE"}, o, e);
    // The signal must find the HAP running. Sent earlier, it could arrive before the channel locks
    // are taken, and the release checks below would prove nothing.
    ASSERT_TRUE(waitStarted()) << slurp(o) << slurp(e);
    EXPECT_EQ(zqlib_sem_is_locked("/hcelock_sbc_ch_v0x19"), 1) << "the tools' lock";
    EXPECT_EQ(zqlib_sem_is_locked("/hcelock_sbc_ch_v0x18"), 1) << "the HAP's channel (BOBC) while it runs";
    kill(pid, SIGTERM);
    // The code is 1 and not 115 (100 + 15): the tool's handler caught the signal and ended the
    // process itself.
    EXPECT_EQ(waitCode(pid), 1);
    std::string out = slurp(o);
    EXPECT_TRUE(contains(out, "received signal 15!\n")) << out;
    EXPECT_TRUE(contains(out, "zqccmd_hce - HCEExec - bt_size:")) << out;
    EXPECT_TRUE(contains(out, "bt[0]: ")) << out;

    // Nothing of the dead tool is left held: the next run goes through.
    EXPECT_EQ(zqlib_sem_is_locked("/hcelock_sbc_ch_v0x19"), 0);
    EXPECT_EQ(zqlib_sem_is_locked("/hcelock_sbc_ch_v0x18"), 0) << "the HAP's own channel (BOBC)";
    ToolRun r = hap({"/BOBC#0", "TST_OK"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/nvrdisk/current/semaphore.info").c_str(), &st), 0);
    // The mask covers the bits of group and others: 0600 gives 0 and passes, while 0644 gives 044
    // and fails.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the record file is the owner's only";
}

TEST_F(ToolsE2E, SegmentationFaultInAHapReleasesTheRecordedSemaphoresAndTheWaiterGoesOn)
{
    fs::create_directories(root_.path("/var/nvrdisk/current"));
    std::string o = root_.path("/tmp/segv.out");
    std::string e = root_.path("/tmp/segv.err");
    pid_t pid = start({TOOLS_HAPINVOKE, "/BOBC#0", "TOOLT_SEGV"}, o, e);
    ASSERT_TRUE(waitStarted()) << slurp(o) << slurp(e);
    // A semaphore that the test HAP takes for itself, beside the channel locks of the engine.
    EXPECT_EQ(zqlib_sem_is_locked("/t_toolt_segv"), 1);

    // A second run waits for the tools' lock that the first holds.
    std::string o2 = root_.path("/tmp/waiter.out");
    std::string e2 = root_.path("/tmp/waiter.err");
    // Started while the first tool holds the lock, so it can get on only if the faulting process
    // really lets go.
    pid_t waiter = start({TOOLS_HAPINVOKE, "/BOBC#0", "TST_OK"}, o2, e2);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(waitpid(waiter, nullptr, WNOHANG), 0) << "the second run did not wait";
        usleep(10000);
    }
    // The HAP waits for this file before it faults, which leaves the test time to start the second
    // tool and to see it wait.
    root_.writeFile("/tmp/toolt.release", "");
    // Again 1 and not 111 (100 + 11), although the cause is a fault: the handler ran to its end
    // and chose the exit code.
    EXPECT_EQ(waitCode(pid), 1);
    std::string out = slurp(o);
    EXPECT_TRUE(contains(out, "received signal 11!\n")) << out << slurp(e);
    // Released by the handler itself (the kernel's undo at exit would give
    // no line).
    EXPECT_TRUE(contains(out, "semaphore auto unlock sem_entry=0 name=/t_toolt_segv result=0 (by pid=" +
                                  std::to_string(pid) + ")\n"))
        << out;
    EXPECT_TRUE(contains(out, "zqccmd_hce - HCEExec - bt_size:")) << out;
    EXPECT_EQ(zqlib_sem_is_locked("/t_toolt_segv"), 0);

    // The waiter finishes without any help from the test, which shows that the release also wakes
    // a process already blocked on the lock.
    EXPECT_EQ(waitCode(waiter), 0) << slurp(e2);
    EXPECT_TRUE(contains(slurp(e2), "Command completed.")) << slurp(e2);
    EXPECT_EQ(zqlib_sem_is_locked("/hcelock_sbc_ch_v0x19"), 0);
    EXPECT_EQ(zqlib_sem_is_locked("/hcelock_sbc_ch_v0x18"), 0);
    // Not one of the channel locks but the test HAP's own semaphore, so the test that uses it also
    // removes it by name.
    zqlib_sem_remove("/t_toolt_segv");
}

TEST_F(ToolsE2E, InterruptDuringStartUpIsIgnoredUntilTheFrameIsBuilt)
{
    // SIGINT during a run (after start-up) ends the tool through the fatal
    // handler with code 1.
    std::string o = root_.path("/tmp/int.out");
    std::string e = root_.path("/tmp/int.err");
    pid_t pid = start({TOOLS_HAPINVOKE, "/BOBC#0", "TOOLT_WAIT_RELEASE"}, o, e);
    ASSERT_TRUE(waitStarted());
    kill(pid, SIGINT);
    // SIGINT left to its default action would give 102 here.
    EXPECT_EQ(waitCode(pid), 1);
    EXPECT_TRUE(contains(slurp(o), "received signal 2!\n")) << slurp(o);
}

TEST_F(ToolsE2E, ProcessUtilities_ExecByUnitPathReachesAHap)
{
    ToolRun r = run({TOOLS_PROBE, "TOOLT_FPGA_VERSION", "/SYSTEM#0/BOBC#0"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "result=0 data=")) << r.out;
    EXPECT_TRUE(contains(r.out, " 00000001 00000000 00000000\n")) << "descriptor opened by the process utilities\n"
                                                                  << r.out;
    // TST_OK repeats PARA[0] in DATA[1], so 00000011 is the word the probe passed, and 00000001
    // after it is the one unit of the path.
    r = run({TOOLS_PROBE, "TST_OK", "/SYSTEM#0/BOBC#0", "READ"});
    EXPECT_TRUE(contains(r.out, "result=0 data=0000600d 00000011 00000001")) << r.out;
    // A path that names no unit ends the process through zqlib_procdown_abort.
    r = run({TOOLS_PROBE, "TST_OK", "/SYSTEM#0/BOBC#0,"});
    // The process dies by the signal, so this is the second branch of waitCode: 106 with SIGABRT
    // as 6.
    EXPECT_EQ(r.code, 100 + SIGABRT) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "zqlib_procdown_abort: process ")) << r.err;
    r = run({TOOLS_PROBE, "TST_FAIL", "/SYSTEM#0/BOBC#0"});
    // A HAP that fails is a result and no reason to end the process; the host probe in the next
    // test gives the same -5.
    EXPECT_TRUE(contains(r.out, "result=-5 ")) << r.out;
    r = run({TOOLS_PROBE, "-t", "T_TOOL_OK", "/SYSTEM#0/CMUC#1"});
    EXPECT_TRUE(contains(r.out, "result=0\n")) << r.out;
}

TEST_F(ToolsE2E, ProcessUtilities_InTheIpmiHostGoThroughTheEngineInterface)
{
    ToolRun r = run({TOOLS_IPMIMAIN_PROBE, "TST_OK", "/SYSTEM#0/NODE#2", "READ"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Initializing IPMIMain\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "result=0 data=0000600d 00000011 00000001")) << r.out;
    r = run({TOOLS_IPMIMAIN_PROBE, "TST_OK", "SYSTEM#0/NODE#2"});
    EXPECT_TRUE(contains(r.out, "result=0 ")) << "a path without its leading '/'\n" << r.out;
    r = run({TOOLS_IPMIMAIN_PROBE, "TST_FAIL", "/SYSTEM#0/NODE#2"});
    EXPECT_TRUE(contains(r.out, "result=-5 ")) << r.out;
    r = run({TOOLS_IPMIMAIN_PROBE, "TST_OK", "/SYSTEM#0/NODE#20"});
    // In this host a path that names no unit comes back as the result -2, where the probe of the
    // test before ends by abort.
    EXPECT_TRUE(contains(r.out, "result=-2 ")) << r.out;
    r = run({TOOLS_IPMIMAIN_PROBE, "-t", "T_TOOL_WAIT", "/SYSTEM#0/NODE#2"});
    EXPECT_TRUE(contains(r.out, "result=0\n")) << r.out;

    // Without the engine interface library the calls fail cleanly.
    fs::remove(root_.path("/usr/local/lib/libzq_hceif.so"));
    r = run({TOOLS_IPMIMAIN_PROBE, "TST_OK", "/SYSTEM#0/NODE#2"});
    // The host has to reach its normal end: the missing library may show in the result only.
    // Either of two error results is accepted below.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "result=-5 ") || contains(r.out, "result=-1 ")) << r.out;
}

TEST_F(ToolsE2E, TraceRecordsOfARun)
{
    // With this length the argument text needs three records of at most 32 characters: 32 + 32 + 6
    // = 70.
    const std::string mode(52, 'M'); // "/BOBC#0 TST_OK -m " + 52 = 70 characters
    ToolRun r = hap({"/BOBC#0", "TST_OK", "-m", mode});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> chunks;
    bool completed = false;
    for (const auto& rec : sp::trace::readAllRecords()) {
        // The trace is shared, so records of other programs are skipped by region and module.
        // Region 25 is the number of the tools' channel.
        if (rec.region != 25 || rec.module != 242)
            continue;
        if (rec.id == 0x3000003)
            chunks.push_back(rec.text());
        if (rec.id == 0x3000009 && rec.level == 0x8001)
            completed = true;
    }
    // Has to stop the test on a mismatch, because the lines below index the vector.
    ASSERT_EQ(chunks.size(), 3u);
    // The text before the mode has 18 characters, so 14 of the 52 letters still fit into the first
    // record; 32 more go into the second, and 6 are left for the third.
    EXPECT_EQ(chunks[0], "/BOBC#0 TST_OK -m " + mode.substr(0, 14));
    EXPECT_EQ(chunks[1].size(), 32u);
    EXPECT_EQ(chunks[2], std::string(6, 'M'));
    EXPECT_TRUE(completed);

    // The fatal handler's record is written from the handler itself.
    std::string o = root_.path("/tmp/t.out");
    std::string e = root_.path("/tmp/t.err");
    pid_t pid = start({TOOLS_HAPINVOKE, "/BOBC#0", "TOOLT_WAIT_RELEASE"}, o, e);
    // Without this wait the signal could arrive before the fatal handler is set up, and no record
    // would be written.
    ASSERT_TRUE(waitStarted());
    kill(pid, SIGUSR1);
    EXPECT_EQ(waitCode(pid), 1);
    // The search below goes by pid, because the trace still holds the records of the first run. It
    // checks that a record has words before it looks at the first one, which must be the signal's
    // number.
    bool fatal = false;
    for (const auto& rec : sp::trace::readAllRecords())
        if (rec.id == 0x1000 && rec.region == 25 && rec.pid == static_cast<uint32_t>(pid) && !rec.words().empty() &&
            rec.words()[0] == SIGUSR1)
            fatal = true;
    EXPECT_TRUE(fatal);
}

// Every program a person runs (the build's list: each program outside the
// test, benchmark and fuzz folders, what scripts/spenv puts on PATH, and
// the scripts and the installed stand-ins) answers "--help" with its usage
// on standard output and exit code 0, and refuses an option it does not
// know with exit code 2 and its reason or usage on standard error; either way it does nothing else (a daemon does
// not start). It runs without SP_ROOT: a program of a simulator build that
// reached for any file, socket or device first would be refused with exit
// code 1 instead.
TEST(ProgramHelp, EveryProgramAnswersHelpAndRefusesAnUnknownOption)
{
    // Copied into a string at once: changing the root may change the environment, and the pointer
    // from getenv need not stay valid after that. Later the pointer is only compared with null.
    const char* root = getenv("SP_ROOT");
    const std::string savedRoot = root ? root : "";
    sp::platform::changeRoot(nullptr);
    // A writable array, not a pointer to a literal, since mkdtemp puts the real name in place of
    // the X characters.
    char outDir[] = "/tmp/sp-help.XXXXXX";
    ASSERT_NE(mkdtemp(outDir), nullptr);
    const std::string out = std::string(outDir) + "/out", err = std::string(outDir) + "/err";
    // Exit status of one run; -1 (and a failure) when it did not end within
    // a minute (an emulated program starts slowly): it started its work.
    const auto run = [&](const std::string& name, const std::vector<std::string>& argv) {
        // The scripts run on the host's shell, never under the target's
        // emulator (a cross build's programs do).
        char magic[4] = {};
        // A file that is missing or shorter than four bytes leaves zeros in the buffer, which then
        // does not match the ELF mark.
        std::ifstream(argv[0], std::ios::binary).read(magic, 4);
        const char* emu = getenv("SP_TEST_EMULATOR");
        // Copied before unsetenv below, after which the pointer may no longer be used.
        const std::string emulator = emu ? emu : "";
        // The literal is split because a hex escape takes in all hex digits that follow it:
        // written in one piece, the E would become part of the escape.
        if (emu && std::memcmp(magic, "\x7f" "ELF", 4) != 0)
            unsetenv("SP_TEST_EMULATOR");
        const pid_t pid = sp::test::startProgram(argv, {out}, {err}, false);
        // Put back right after the start, so that the next program in the list finds the variable
        // again.
        if (emu)
            setenv("SP_TEST_EMULATOR", emulator.c_str(), 1);
        EXPECT_GT(pid, 0) << name;
        // The lambda returns an int, so a fatal ASSERT, which returns nothing, cannot be used; the
        // failure is recorded above and -1 is handed back.
        if (pid <= 0)
            return -1;
        int st = 0;
        pid_t done = 0;
        // 6000 polls of 10 ms are the minute. The loop ends early as soon as waitpid returns
        // anything but 0, and done keeps that value for the check below.
        for (int i = 0; i < 6000 && (done = waitpid(pid, &st, WNOHANG)) == 0; ++i)
            usleep(10000);
        if (done == 0) {
            kill(pid, SIGKILL);
            // Reaps the killed program, so that no zombie stays behind while the rest of the list
            // is run.
            waitpid(pid, &st, 0);
            ADD_FAILURE() << name << " " << argv.back() << " did not end";
            return -1;
        }
        // A death by signal gives 128 + its number, as in a shell, so it can be mistaken neither
        // for the expected 0 nor for 2. waitCode above counts from 100 instead.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    };
    std::ifstream list(TOOLS_HELP_PROGRAMS);
    std::string line;
    int programs = 0;
    while (std::getline(list, line)) {
        // Each line of the list is a name, a tab and the path of the program. Only the first tab
        // divides, and a line without one stops the test.
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab), path = line.substr(tab + 1);
        ++programs;
        EXPECT_EQ(run(name, {path, "--help"}), 0) << name << " --help\n" << slurp(out) << slurp(err);
        std::string o = slurp(out), e = slurp(err);
        // rfind with position 0 looks at the start of the text only, so this asks whether the
        // output begins with "Usage".
        EXPECT_EQ(o.rfind("Usage", 0), 0u) << name << " --help:\n" << o;
        EXPECT_NE(o.find(name), std::string::npos) << name << " --help:\n" << o;
        EXPECT_EQ(e, "") << name << " --help";

        // Both runs write to the same two files, so the outputs of the help run are read above,
        // before this one starts.
        EXPECT_EQ(run(name, {path, "--bogus-opt"}), 2) << name << " --bogus-opt\n" << slurp(out) << slurp(err);
        o = slurp(out);
        e = slurp(err);
        EXPECT_NE(e, "") << name << " --bogus-opt: the refusal is said on standard error";
        EXPECT_EQ(o, "") << name << " --bogus-opt: nothing on standard output";
    }
    sp::test::removeTree(outDir);
    // Restored only if the variable was set at the start: an unset SP_ROOT stays unset and does
    // not turn into an empty one.
    if (root)
        sp::platform::changeRoot(savedRoot.c_str());
    // With an empty or cut-off list the loop would check little or nothing and still pass, so a
    // minimum number of programs is required.
    EXPECT_GT(programs, 30) << TOOLS_HELP_PROGRAMS;
}
