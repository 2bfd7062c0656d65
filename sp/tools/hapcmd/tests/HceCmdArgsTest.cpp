// Argument parsing, dumps and the semaphore record reader of the
// command-line tools.

#include "hapapibase/HAPAPI.h"
#include "tools/hapcmd/HAPAPIManager.h"
#include "tools/hapcmd/HCEExec.h"
#include "tools/hapcmd/SemFunctions.h"
#include "tools/hapcmd/SignalRecovery.h"

#include "platform/RootPath.h"
#include "sptrace/sptrace.h"
#include "testsupport/TempRoot.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace sp::cmd::hcecmd;

namespace {

std::string capture(const std::function<void(FILE*)>& fn)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    fn(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

} // namespace

TEST(HceCmdArgs, SplitList_KeepsEmptyTokens)
{
    EXPECT_EQ(splitList("1,,2"), (std::vector<std::string>{"1", "", "2"}));
    EXPECT_EQ(splitList("1,2,"), (std::vector<std::string>{"1", "2", ""}));
    EXPECT_EQ(splitList(""), (std::vector<std::string>{""}));
}

TEST(HceCmdArgs, HexList_ByteCountsAndBuffer)
{
    struct Case {
        const char* list;
        const char* size;
        uint32_t bytes;
        std::vector<unsigned> words;
    } cases[] = {
        {"1,2,3", nullptr, 12, {1, 2, 3}},
        {"1", "5", 8, {1}},
        {"1", "80000", 0x80000, {1}},
        {"0x10,,ffffffff", nullptr, 12, {0x10, 0, 0xffffffffu}},
        {"1,2,", nullptr, 12, {1, 2, 0}},
        {"0", "10", 16, {0}},
        {"7", "0", 4, {7}},
        // As the service processor's 32-bit strtoul: a sign wraps modulo
        // 2^32, more than 32 bits give ffffffff, blanks in front are skipped.
        {"-1", nullptr, 4, {0xffffffffu}},
        {"-2,+3", nullptr, 8, {0xfffffffeu, 3}},
        {"100000000", nullptr, 4, {0xffffffffu}},
        {"123456789,-123456789", nullptr, 8, {0xffffffffu, 0xffffffffu}},
        {"-80000000", nullptr, 4, {0x80000000u}},
        {" 0x1f", nullptr, 4, {0x1f}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> store;
        uint32_t bytes = parseHexList(c.list, c.size, store);
        EXPECT_EQ(bytes, c.bytes) << c.list;
        ASSERT_GE(store.size() * 4, size_t(MIN_ARG_BUFFER)) << c.list;
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(store[i], c.words[i]) << c.list << " word " << i;
        for (size_t i = c.words.size(); i < store.size(); ++i)
            ASSERT_EQ(store[i], 0u);
    }
}

TEST(HceCmdArgs, HexList_RefusesBadValuesAndSizes)
{
    struct Case {
        const char* list;
        const char* size;
    } cases[] = {
        {"1,zz", nullptr},          // not hexadecimal
        {"12x", nullptr},           // text after the number
        {"0x", nullptr},            // no digits after the prefix
        {"-", nullptr},
        {"1", "5q"},                // bad size
        {"1", "fffffffe"},          // wraps when rounded up to whole words
        {"1", "ffffffffffffffff"},  // far too large
        {"1", "1000001"},           // one byte above the limit
        {"1", "-4"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> store{42};
        EXPECT_THROW(parseHexList(c.list, c.size, store), ArgumentError) << c.list << " " << (c.size ? c.size : "");
        EXPECT_EQ(store, std::vector<unsigned>{42}) << "buffer left as it was";
    }
    std::vector<unsigned> store;
    EXPECT_EQ(parseHexList("1", "1000000", store), MAX_ARG_BUFFER);
}

class HceCmdFileTest : public sp::test::RootedTest {};

TEST_F(HceCmdFileTest, BinaryFile_SizesMissingAndOversize)
{
    std::string f = root_.path("/five.bin");
    {
        std::ofstream o(f, std::ios::binary);
        o.write("\x01\x02\x03\x04\x05", 5);
    }
    std::vector<unsigned> store;
    EXPECT_EQ(readBinaryFile(f.c_str(), nullptr, store, false), 5u);
    ASSERT_GE(store.size() * 4, size_t(MIN_ARG_BUFFER));
    EXPECT_EQ(store[0], 0x04030201u);
    EXPECT_EQ(store[1], 0x5u);
    EXPECT_EQ(readBinaryFile(f.c_str(), "20", store, false), 0x20u);

    // A file that cannot be opened: refused without a size; with one, only
    // an output (DATA) file gives zeros (the run writes it), an input
    // (PARA) file is refused all the same.
    const std::string missing = root_.path("/nope.bin"), underFile = f + "/x.bin";
    for (const std::string& path : {missing, underFile}) {
        for (bool output : {false, true})
            EXPECT_THROW(readBinaryFile(path.c_str(), nullptr, store, output), ArgumentError) << path;
        store.assign(1, 42);
        EXPECT_THROW(readBinaryFile(path.c_str(), "9", store, false), ArgumentError) << path;
        EXPECT_EQ(store, std::vector<unsigned>{42}) << "PARA left as it was";
        EXPECT_EQ(readBinaryFile(path.c_str(), "9", store, true), 9u) << path;
        EXPECT_EQ(store[0], 0u);
    }

    std::string dir = root_.path("/adir");
    mkdir(dir.c_str(), 0755);
    EXPECT_THROW(readBinaryFile(dir.c_str(), nullptr, store, false), ArgumentError);

    std::string big = root_.path("/big.bin");
    ASSERT_EQ(truncate((std::ofstream(big), big.c_str()), MAX_ARG_BUFFER + 1), 0);
    EXPECT_THROW(readBinaryFile(big.c_str(), nullptr, store, false), ArgumentError);

    // A FIFO (no writer: an open that waited would never return) and a
    // device are refused, with or without a size.
    std::string fifo = root_.path("/para.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* size : {static_cast<const char*>(nullptr), "10"}) {
        EXPECT_THROW(readBinaryFile(fifo.c_str(), size, store, false), ArgumentError);
        EXPECT_THROW(readBinaryFile("/dev/zero", size, store, false), ArgumentError);
    }
    std::string empty = root_.path("/empty.bin");
    std::ofstream{empty};
    EXPECT_EQ(readBinaryFile(empty.c_str(), "8", store, false), 8u);
    EXPECT_EQ(store[0], 0u);

    // Read ahead (before the tool's lock): the file is not opened again.
    preloadArgumentFile(f.c_str());
    ASSERT_EQ(unlink(f.c_str()), 0);
    EXPECT_EQ(readBinaryFile(f.c_str(), nullptr, store, false), 5u);
    EXPECT_EQ(store[0], 0x04030201u);
}

TEST(HceCmdDump, WordAndByteDumpFormats)
{
    unsigned w[6] = {1, 2, 3, 4, 0xdeadbeef, 6};
    EXPECT_EQ(capture([&](FILE* f) { wordDump(f, "PARA", w, 24); }),
              "  PARA[0000-0003]: 00000001 00000002 00000003 00000004\n"
              "  PARA[0004-0005]: deadbeef 00000006\n");
    EXPECT_EQ(capture([&](FILE* f) { wordDump(f, "DATA", w, 3); }), "");
    unsigned char b[32];
    for (int i = 0; i < 32; ++i)
        b[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(capture([&](FILE* f) { byteDump(f, "X", b, 32); }),
              "  X[0000-0015]: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
              "  X[0016-0031]: 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\n");
}

TEST(HceCmdNames, CodeNames)
{
    EXPECT_STREQ(HCEExec::exceptionCodeName(0x70003), "EXP_TBL_WAIT");
    EXPECT_STREQ(HCEExec::exceptionCodeName(0x7000c), "Undefined exception code!!");
    EXPECT_STREQ(HCEExec::errorCodeName(0x4040001), "HAPI_HW_DIAG_UE");
    EXPECT_STREQ(HCEExec::errorCodeName(0x1234), "");
}

TEST(HceCmdSem, NamesFromTheRecordFileAreChecked)
{
    auto ok = [](const char* n) {
        char field[60] = {};
        std::strncpy(field, n, sizeof field);
        return sp::ccmd_hce::validSemName(field, sizeof field);
    };
    EXPECT_TRUE(ok("/hcelock_sbc_ch_v0x19"));
    EXPECT_FALSE(ok(""));
    EXPECT_FALSE(ok("/"));
    EXPECT_FALSE(ok("hcelock"));
    EXPECT_FALSE(ok("/../../etc"));
    EXPECT_FALSE(ok("/a b"));
    char full[60];
    std::memset(full, 'a', sizeof full);
    full[0] = '/';
    EXPECT_FALSE(sp::ccmd_hce::validSemName(full, sizeof full)) << "no NUL inside the field";
}

TEST_F(HceCmdFileTest, AutoUnlock_ReleasesOnlyThisProcessAndSkipsBadNames)
{
    // Runs in a child: the auto-unlock prints and may end the process.
    pid_t pid = fork();
    if (pid == 0) {
        // This process holds both semaphores; the record file names only
        // the second as this process's.
        zqlib_sem_t* other = zqlib_sem_open("/t_other");
        zqlib_sem_t* mine = zqlib_sem_open("/t_mine");
        if (!other || !mine || zqlib_sem_lock(other, "/t_other") != 0 || zqlib_sem_lock(mine, "/t_mine") != 0)
            _exit(4);
        sp::ccmd_hce::SemInfoRecord recs[4];
        std::memset(recs, 0, sizeof recs);
        recs[0].inUse = 1;
        recs[0].pid = getpid() + 1; // another process
        std::strcpy(recs[0].name, "/t_other");
        recs[1].inUse = 1;
        recs[1].pid = getpid();
        std::strcpy(recs[1].name, "/../x"); // refused
        recs[2].inUse = 1;
        recs[2].pid = getpid();
        std::strcpy(recs[2].name, "/t_mine");
        std::string path = sp::platform::rootPath(sp::ccmd_hce::SEM_INFO_FILE);
        sp::platform::makeDirs(path.substr(0, path.rfind('/')));
        {
            std::ofstream o(path, std::ios::binary);
            o.write(reinterpret_cast<char*>(recs), 3 * sizeof recs[0]); // shorter than the whole table
        }
        sp::ccmd_hce::semAutoUnlock(false);
        if (zqlib_sem_is_locked("/t_mine") != 0)
            _exit(5);
        if (zqlib_sem_is_locked("/t_other") != 1)
            _exit(6);
        zqlib_sem_unlock(other, "/t_other");
        zqlib_sem_remove("/t_other");
        zqlib_sem_remove("/t_mine");
        struct stat st;
        _exit(stat(path.c_str(), &st) == 0 ? 0 : 3);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(HceCmdFileTest, FatalSignalReleasesByNameAndMakesNoSemaphore)
{
    // The handler releases the recorded semaphores with system calls only:
    // it makes no handle, so a recorded name that has no semaphore is not
    // created either (a handle-based release would create it).
    pid_t pid = fork();
    if (pid == 0) {
        zqlib_sem_remove("/t_never");
        zqlib_sem_t* held = zqlib_sem_open("/t_sig");
        if (!held || zqlib_sem_lock(held, "/t_sig") != 0)
            _exit(4);
        zqlib_sem_close(held);
        sp::ccmd_hce::SemInfoRecord recs[2];
        std::memset(recs, 0, sizeof recs);
        for (auto& r : recs) {
            r.inUse = 1;
            r.pid = getpid();
        }
        std::strcpy(recs[0].name, "/t_never");
        std::strcpy(recs[1].name, "/t_sig");
        std::string path = sp::platform::rootPath(sp::ccmd_hce::SEM_INFO_FILE);
        sp::platform::makeDirs(path.substr(0, path.rfind('/')));
        {
            std::ofstream o(path, std::ios::binary);
            o.write(reinterpret_cast<char*>(recs), sizeof recs);
        }
        // As the tools start: the trace ring mapped for this root, then the
        // recovery prepared, so the handler writes its record without a
        // lock or an allocation.
        sp_trace_start();
        sp::ccmd_hce::prepareSignalRecovery();
        sp::ccmd_hce::installHandler(SIGUSR1, sp::ccmd_hce::hapcmdFatalHandler, false);
        raise(SIGUSR1);
        _exit(5); // not reached: the handler ends the process
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(zqlib_sem_is_locked("/t_never"), -1) << "no semaphore made for a name that had none";
    EXPECT_EQ(zqlib_sem_is_locked("/t_sig"), 0);
    EXPECT_EQ(zqlib_sem_last_pid("/t_sig"), pid) << "released by the dying process";
    zqlib_sem_remove("/t_sig");
    zqlib_sem_remove("/t_never");
}

namespace {
int g_apiDeleted = 0;
class CountingAPI : public sp::hce::hapapi::HAPAPI {
public:
    ~CountingAPI() override { ++g_apiDeleted; }
};
class CountingManager : public HAPAPIManager {
public:
    sp::hce::hapapi::HAPAPI* createHAPAPI() override
    {
        if (!api_)
            holdHAPAPI(new CountingAPI);
        return api_;
    }
};
} // namespace

TEST(HceCmdManager, TheApiObjectHasOneOwner)
{
    g_apiDeleted = 0;
    {
        CountingManager m;
        EXPECT_FALSE(m.hasHAPAPI());
        auto* a = m.createHAPAPI();
        EXPECT_EQ(m.createHAPAPI(), a) << "created once";
        EXPECT_TRUE(m.ownsHAPAPI());
    }
    EXPECT_EQ(g_apiDeleted, 1) << "never installed: the manager deletes it";

    g_apiDeleted = 0;
    sp::hce::hapapi::HAPAPI* handed = nullptr;
    {
        CountingManager m;
        handed = m.createHAPAPI();
        m.handOver(); // what initHCE does once the engine took it
        EXPECT_FALSE(m.ownsHAPAPI());
        m.releaseHAPAPI();
    }
    EXPECT_EQ(g_apiDeleted, 0) << "installed: only the engine deletes it";
    delete handed; // the engine's part in this test
    EXPECT_EQ(g_apiDeleted, 1);
}
