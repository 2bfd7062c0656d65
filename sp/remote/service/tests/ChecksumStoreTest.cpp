// Checksums of service files and the machine information store.

#include <thread>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

using namespace std::string_literals;

#include "ServiceTestSupport.h"
#include "platform/Clock.h"
#include "remote/gateway/ZugServices.h"

namespace fs = std::filesystem;
using namespace sp::remote::zu::test;

namespace {

class ChecksumTest : public ServiceTest {};

// Tests of the machine store start with one reference to it, taken in SetUp. The store file itself
// need not exist yet.
class MachineStoreTest : public ServiceTest {
protected:
    char mnt[8] = "MNT01";
    zu_env_site2 site {nullptr, mnt, 0, 0, nullptr};
    const char* store = "/opt/QZKPrlib/etc/zusmidif.dft";
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The second argument is the pause between two tries for the store's lock, in
        // microseconds; the lock test below passes 200 and sees waits of 200.
        ASSERT_EQ(ZU_InitMachineInfo(&site, 5000, nullptr), 0);
    }
    void TearDown() override
    {
        // Each ZU_UninitMachineInfo drops one reference. The loop goes on until an access answers
        // -3, store closed, so a test may have taken further references or dropped its own.
        while (ZU_UninitMachineInfo() == 0 && ZU_AccessMachineInfo(7, "x", nullptr, -1) != -3) {
        }
        ServiceTest::TearDown();
    }
    // Runs one store operation, with value as both input and output. Without rc a failure is
    // reported here; with rc the caller judges the code, and the returned value says nothing after
    // a failure.
    uint32_t access(int mode, const char* id, uint32_t value = 0, int part = -1, int* rc = nullptr)
    {
        int r = ZU_AccessMachineInfo(mode, id, &value, part);
        if (rc)
            *rc = r;
        else
            EXPECT_EQ(r, 0) << mode;
        return value;
    }
};

} // namespace

// The checksum is the sum of all bytes, taken as unsigned, modulo 2^24. Three bytes 0xff give 765,
// which is 0x2fd; 65794 of them give 16777470, which wraps to 254.
TEST_F(ChecksumTest, SumsOfContents)
{
    struct { std::string content; uint32_t sum; } cases[] = {
        {"", 0}, {"\xff\xff\xff", 0x2fd}, {"A", 0x41},
        {std::string(65794, '\xff'), static_cast<uint32_t>((65794ull * 255) & 0xFFFFFF)},   // past 2^24: wraps
    };
    for (const auto& c : cases) {
        root_.writeFile("/var/tmp/f", c.content);
        // Starts at 1 so that the 0 expected for the empty file shows that the sum was really
        // written.
        uint32_t sum = 1;
        ASSERT_EQ(ZU_CreateChecksum("/var/tmp/f", &sum), 0);
        EXPECT_EQ(sum, c.sum);
    }
    EXPECT_EQ(ZU_CreateChecksum("/var/tmp/none", nullptr), -1);
}

TEST_F(ChecksumTest, TextFileCarriesItsChecksumLine)
{
    const char* f = "/opt/QZKPrlib/etc/a.def";
    root_.writeFile(f, "");
    // A last argument of 0 selects the text form with its Chksum line; the binary tests pass a
    // record size there.
    ASSERT_EQ(ZU_WriteChecksum(f, 256, 0), 0);
    EXPECT_EQ(read(f), "Chksum=00000000\n");

    root_.writeFile(f, "[A]\nk=v\n");
    ASSERT_EQ(ZU_WriteChecksum(f, 256, 0), 0);
    const std::string once = read(f);
    // A second write has to give the same file: the old checksum line is replaced and does not
    // enter the new sum.
    ASSERT_EQ(ZU_WriteChecksum(f, 256, 0), 0);
    EXPECT_EQ(read(f), once);
    uint32_t sum = 0;
    ASSERT_EQ(ZU_GetChecksumFromTextFile(f, &sum), 0);
    // Newlines count too. "[A]\n" adds up to 259 and "k=v\n" to 296, together 555, so the line
    // reads Chksum=0000022b.
    uint32_t expect = 0;
    for (unsigned char c : std::string("[A]\nk=v\n"))
        expect += c;
    EXPECT_EQ(sum, expect);
    EXPECT_EQ(once, "[A]\nk=v\nChksum=" + std::string([&] { char b[9]; snprintf(b, 9, "%08x", expect); return std::string(b); }()) + "\n");

    // Hex digits are read in either case, although they are written in lower case.
    root_.writeFile(f, "[A]\nChksum=00ABcdEF\n");
    ASSERT_EQ(ZU_GetChecksumFromTextFile(f, &sum), 0);
    EXPECT_EQ(sum, 0x00ABCDEFu);
    root_.writeFile(f, "[A]\nChksum=zz000001\n");   // no digit: 48 per character
    ASSERT_EQ(ZU_GetChecksumFromTextFile(f, &sum), 0);
    // Each 'z' counts as 48, or 0x30. The pair gives (0x300 & 0xFF) | 0x30 = 0x30 as the top byte,
    // so the whole value is 0x30000001.
    EXPECT_EQ(sum, ((48u * 16 & 0xFF) | 48u) << 24 | 1u);
    // A file without the line and a file that does not exist give the same code, 5.
    root_.writeFile(f, "[A]\n");
    EXPECT_EQ(ZU_GetChecksumFromTextFile(f, &sum), 5);
    EXPECT_EQ(ZU_GetChecksumFromTextFile("/none", &sum), 5);

    // Deleting cuts the file from the checksum line on, so after=1 goes as well.
    root_.writeFile(f, "[A]\nk=v\nChksum=00000001\nafter=1\n");
    ASSERT_EQ(ZU_DeleteChecksum(f, 256), 0);
    EXPECT_EQ(read(f), "[A]\nk=v\n");
    root_.writeFile(f, "Chksum=00000001\n[A]\nk=v\n");   // on the first line: only that line goes
    ASSERT_EQ(ZU_DeleteChecksum(f, 256), 0);
    EXPECT_EQ(read(f), "[A]\nk=v\n");
    // The missing newline has to be added before the checksum line, or the two would run together
    // and the line would not be found again.
    root_.writeFile(f, "[A]\nk=v");   // last line without newline
    ASSERT_EQ(ZU_WriteChecksum(f, 256, 0), 0);
    EXPECT_EQ(ZU_GetChecksumFromTextFile(f, &sum), 0);
    EXPECT_EQ(read(f).substr(0, 8), "[A]\nk=v\n");
}

TEST_F(ChecksumTest, SwitchAndParameterChecks)
{
    // With ChkSumFlag=0 writing reports success without looking at the file: even a missing one
    // gives 0, and an existing one stays as it is.
    writeSchDef(std::string("DataDir=") + kDataDir + "\nTempDir=" + kTempDir + "\nLogDir=" + kLogDir + "\nChkSumFlag=0\n");
    EXPECT_EQ(ZU_WriteChecksum("/none", 256, 0), 0);
    root_.writeFile("/var/tmp/x", "abc");
    EXPECT_EQ(ZU_WriteChecksum("/var/tmp/x", 256, 0), 0);
    EXPECT_EQ(read("/var/tmp/x"), "abc");
    // Under the default settings the same missing file is an error, with the same code as a null
    // name or a length of 1.
    writeSchDef(defaultComponent());
    EXPECT_EQ(ZU_WriteChecksum("/none", 256, 0), -19);
    EXPECT_EQ(ZU_WriteChecksum(nullptr, 256, 0), -19);
    EXPECT_EQ(ZU_WriteChecksum("/var/tmp/x", 1, 0), -19);
}

// Whether a binary file has a checksum is told from its size alone. With records of 8 bytes, 24
// leaves no remainder (none, 5), 28 leaves 4 (present, 0) and 26 leaves 2 (neither, -1). An empty
// file counts as one without a checksum.
TEST_F(ChecksumTest, BinaryFilesByRecordSize)
{
    const char* f = "/var/tmp/rec.bin";
    struct { long size; int record; int rc; } sizes[] = {{24, 8, 5}, {28, 8, 0}, {26, 8, -1}, {0, 8, 5}};
    for (const auto& c : sizes) {
        root_.writeFile(f, std::string(static_cast<size_t>(c.size), 'r'));
        EXPECT_EQ(ZU_IsSetChecksumFromBinFile(f, c.record), c.rc) << c.size;
    }
    EXPECT_EQ(ZU_IsSetChecksumFromBinFile("/var/tmp/none", 8), 5);
    root_.writeFile(f, std::string(26, 'r'));
    // A size that fits neither form is refused before anything is written.
    EXPECT_EQ(ZU_WriteChecksum(f, 0, 8), -1);
    EXPECT_EQ(read(f).size(), 26u);

    root_.writeFile(f, std::string(16, '\xff'));
    ASSERT_EQ(ZU_WriteChecksum(f, 0, 8), 0);
    ASSERT_EQ(ZU_WriteChecksum(f, 0, 8), 0);   // renewed, not added
    const std::string data = read(f);
    ASSERT_EQ(data.size(), 20u);
    uint8_t bytes[4];
    ASSERT_EQ(ZU_GetChecksumFromBinFile(f, 8, bytes), 0);
    // The four bytes are stored lowest first: 16 * 255 = 4080 = 0x0FF0 is kept as f0 0f 00 00.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 16 * 255);
    ASSERT_EQ(ZU_DeleteChecksum(f, 0), 0);
    EXPECT_EQ(read(f).size(), 16u);

    // The store's own rule: 16 bytes of header, 96 per record.
    const char* m = "/var/tmp/zusmidif.dft";
    // 112 is header plus one record. 304 is no multiple of 112, so the general rule would not give
    // 5 here; counted from the end of the header, the sizes leave 0, 4 and 8 bytes.
    struct { long size; int rc; } store[] = {{16 + 3 * 96, 5}, {16 + 3 * 96 + 4, 0}, {16 + 3 * 96 + 8, -1}};
    for (const auto& c : store) {
        root_.writeFile(m, std::string(static_cast<size_t>(c.size), '\0'));
        EXPECT_EQ(ZU_IsSetChecksumFromBinFile(m, 112), c.rc) << c.size;
    }
}

// Only the low byte of the argument counts, so 0x100 | '7' is 7 and -1 is read as 0xff. Whatever
// is no hex digit gives 48, the value the checksum line with "zz" relies on.
TEST_F(ChecksumTest, DigitValues)
{
    struct { int c; int v; } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                                        {'G', 48}, {'g', 48}, {' ', 48}, {0x100 | '7', 7}, {-1, 48}};
    for (const auto& c : cases)
        EXPECT_EQ(ChgCode(c.c), c.v) << c.c;
}

// The first draw of a mail number creates both the file and the record. Mode 257 returns the
// number after counting up, hence 1.
TEST_F(MachineStoreTest, FirstMailNumberCreatesTheStore)
{
    EXPECT_EQ(access(257, "M1"), 1u);
    const std::string data = read(store);
    ASSERT_EQ(data.size(), 16u + 96 + 4);   // with its checksum
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data.substr(4, 4), std::string(4, '\0'));
    // The s literal keeps its embedded zero, so the comparison covers the terminator after the id
    // too.
    EXPECT_EQ(data.substr(16, 3), "M1\0"s.substr(0, 3));
    // The time text starts 44 bytes into the record and is filled with zeros until one is set.
    EXPECT_EQ(data.substr(16 + 44, 19), "0000/00/00 00:00:00");
    struct stat st {};
    stat(root_.path(store).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(access(7, "M1"), 0u);
    EXPECT_EQ(access(4, "M1"), 31u);
    EXPECT_EQ(access(7, "M2"), 1u);
}

TEST_F(MachineStoreTest, CountersWrapAsSpecified)
{
    access(257, "M1");
    // Mail number 9998 and event number 6999, written into the record.
    std::string data = read(store);
    // Cuts off the four checksum bytes, which would no longer match the edited record. A store
    // without a checksum is still accepted.
    data.resize(16 + 96);
    // Numbers are stored low byte first: 9998 is 0x270E, so 0x0E then 0x27; 6999 is 0x1B57, so
    // 0x57 then 0x1B.
    data[16 + 64] = static_cast<char>(9998 & 0xFF);
    data[16 + 65] = static_cast<char>(9998 >> 8);
    data[16 + 68] = static_cast<char>(6999 & 0xFF);
    data[16 + 69] = static_cast<char>(6999 >> 8);
    root_.writeFile(store, data);
    // 9999 is still handed out, but the stored number goes back to 0, as the read with mode 1
    // shows. The next draw counts up first and so gives 1, not 0.
    EXPECT_EQ(access(257, "M1"), 9999u);
    EXPECT_EQ(access(1, "M1"), 0u);
    EXPECT_EQ(access(257, "M1"), 1u);
    // Event numbers are handed out before counting up: 6999 itself is returned, then 0 and 1, and
    // mode 6 reads the coming number 2 without drawing it.
    EXPECT_EQ(access(262, "M1"), 6999u);
    EXPECT_EQ(access(262, "M1"), 0u);
    EXPECT_EQ(access(262, "M1"), 1u);
    EXPECT_EQ(access(6, "M1"), 2u);
    // Mode 5 exchanges: it stores 77 and returns the former value, here the initial 31.
    EXPECT_EQ(access(5, "M1", 77), 31u);
    EXPECT_EQ(access(4, "M1"), 77u);
}

TEST_F(MachineStoreTest, TimeTextPartitionsAndDeletion)
{
    // The stored text is cut to 19 characters, the length of a date and time; got has one byte
    // more for the terminator.
    char text[32] = "2026/12/14 10:00:00 and more";
    ASSERT_EQ(ZU_AccessMachineInfo(3, "M1", text, -1), 0);
    char got[20];
    ASSERT_EQ(ZU_AccessMachineInfo(2, "M1", got, -1), 0);
    EXPECT_STREQ(got, "2026/12/14 10:00:00");
    access(257, "M1", 0, 0);
    EXPECT_EQ(read(store).size(), 16u + 2 * 96 + 4);   // partition -1 and 0: two records
    EXPECT_EQ(access(7, "M1", 0, 0), 1u);

    fs::remove(root_.path(store));
    // Deleting from an absent store succeeds and does not create the file.
    EXPECT_EQ(access(16, "M9"), 0u);
    EXPECT_FALSE(root_.exists(store));
    access(257, "A");
    access(257, "B");
    // The file shrinks by one record, and B moves up to the first place after the header.
    access(16, "A");
    const std::string data = read(store);
    ASSERT_EQ(data.size(), 16u + 96 + 4);
    EXPECT_EQ(data[16], 'B');
    int rc = 0;
    // The longest id accepted has 41 characters; 42 are refused with -19.
    access(257, std::string(42, 'L').c_str(), 0, -1, &rc);
    EXPECT_EQ(rc, -19);
    access(257, std::string(41, 'L').c_str());
}

TEST_F(MachineStoreTest, DamagedStoreIsSetAside)
{
    access(257, "M1");
    std::string data = read(store);
    // Seven bytes after the record are neither nothing nor a checksum, so the size alone gives the
    // damage away. The old file is kept under the .log name and numbering starts again at 1.
    data.resize(16 + 96 + 7);
    root_.writeFile(store, data);
    EXPECT_EQ(access(257, "M1"), 1u);   // fresh store
    EXPECT_EQ(read("/opt/QZKPrlib/etc/zusmidif.log").size(), 16u + 96 + 7);
    EXPECT_EQ(read(store).size(), 16u + 96 + 4);

    // A record whose extra length reaches past the end of the file.
    data = read(store);
    data.resize(16 + 96);
    // The size is valid this time. The damage shows when the record is read, as it claims 50
    // further bytes that the file does not have. The new copy replaces the one set aside before.
    data[16 + 92] = 50;
    root_.writeFile(store, data);
    EXPECT_EQ(access(257, "M1"), 1u);
    EXPECT_EQ(read("/opt/QZKPrlib/etc/zusmidif.log").size(), 16u + 96);
}

TEST_F(MachineStoreTest, FailedRewriteKeepsTheStore)
{
    // Three records make 16 + 288 + 4 = 308 bytes, so a rewrite is bound to hit the limit of 200
    // set below.
    for (const char* id : {"A", "B", "C"})
        access(257, id);
    const std::string before = read(store);
    // The rewrite meets a full file system: writes past 200 bytes fail.
    const int rc = inChild([&] {
        // With the signal ignored, a write past the limit fails with an error instead of killing
        // the process. The limit is set in a child so that it does not affect the test itself.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {200, 200};
        setrlimit(RLIMIT_FSIZE, &lim);
        uint32_t v = 0;
        // Negated because the child passes back a small positive number: -27 arrives as 27.
        return -ZU_AccessMachineInfo(257, "D", &v, -1);
    });
    EXPECT_EQ(rc, 27);
    EXPECT_EQ(read(store), before);
    EXPECT_EQ(access(1, "A"), 1u);
}

TEST_F(ChecksumTest, FailedChecksumRemovalKeepsTheFile)
{
    const char* f = "/opt/QZKPrlib/etc/big.def";
    const std::string text = "[A]\n" + std::string(300, 'k') + "=v\nChksum=00000001\n";
    root_.writeFile(f, text);
    const int rc = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        return -ZU_DeleteChecksum(f, 256);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(read(f), text);
    // Removing section A leaves section B with 307 bytes, again too many for the limit.
    const std::string two = "[A]\nx=1\n[B]\n" + std::string(300, 'k') + "=v\n";
    root_.writeFile(f, two);
    const int del = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        return -ZU_DelCatDataFromDefFile(f, "A");
    });
    EXPECT_EQ(del, 27);
    EXPECT_EQ(read(f), two);
}

TEST_F(MachineStoreTest, StoreStateAndReferences)
{
    // The second reference after the one from SetUp. The first release therefore leaves the store
    // usable, and the next one closes it.
    ASSERT_EQ(ZU_InitMachineInfo(&site, 5000, nullptr), 0);
    ZU_UninitMachineInfo();
    int rc = 0;
    access(7, "M1", 0, -1, &rc);
    EXPECT_EQ(rc, 0);
    ZU_UninitMachineInfo();
    access(7, "M1", 0, -1, &rc);
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(ZU_ErrorLocation, 0x2801FFu);
    // The lock file carries the site's mnt in its name and stays after the last release.
    EXPECT_TRUE(root_.exists("/var/tmp/ZUSMNT01_NamedMutex_MIDIF"));
}

TEST_F(MachineStoreTest, TwoProcessesDrawDistinctNumbers)
{
    int fds[2][2];
    std::vector<pid_t> pids;
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(pipe(fds[c]), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[c][0]);
            for (int i = 0; i < 1000; ++i) {
                uint32_t v = 0;
                // A failed draw is sent as a value outside the expected range, so the count at the
                // end finds it.
                if (ZU_AccessMachineInfo(262, "M1", &v, -1) != 0)
                    v = 0xFFFFFFFF;
                (void)!write(fds[c][1], &v, sizeof v);
            }
            // _exit leaves out the exit handlers and buffers inherited from the parent.
            _exit(0);
        }
        // The parent must close its write end, or the reading loop below would not see the end of
        // the pipe.
        close(fds[c][1]);
        pids.push_back(pid);
    }
    std::multiset<uint32_t> seen;
    for (int c = 0; c < 2; ++c) {
        uint32_t v;
        while (::read(fds[c][0], &v, sizeof v) == static_cast<ssize_t>(sizeof v))
            seen.insert(v);
        close(fds[c][0]);
    }
    for (pid_t p : pids)
        waitpid(p, nullptr, 0);
    ASSERT_EQ(seen.size(), 2000u);
    // Numbers are handed out before counting up, so 2000 draws give 0 to 1999, each once; the wrap
    // after 6999 is not reached.
    for (uint32_t i = 0; i < 2000; ++i)
        ASSERT_EQ(seen.count(i), 1u) << i;
}

TEST_F(MachineStoreTest, LockHeldElsewhereGivesUpAfterPolling)
{
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    // The waits for the holder are not shortened by the clock's scale (the
    // holder's work takes real time): 999 waits of 200 us, about 0.2 s.
    ZU_UninitMachineInfo();
    // The reference from SetUp is dropped first, so that the store is opened anew with the pause
    // of 200.
    ASSERT_EQ(ZU_InitMachineInfo(&site, 200, nullptr), 0);
    auto holder = std::make_unique<LockHolder>("/var/tmp/ZUSMNT01_NamedMutex_MIDIF");
    ASSERT_TRUE(holder->locked());
    sp::platform::clock::clearRequestedWaits();
    const auto t0 = std::chrono::steady_clock::now();
    int rc = 0;
    access(257, "M1", 0, -1, &rc);
    EXPECT_EQ(rc, -7);
    EXPECT_EQ(ZU_ErrorLocation, 0x280206u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(999 * 200));
    const auto waits = sp::platform::clock::requestedWaitsUs();
    // The count is exact: one wait more or less would change how long a caller hangs on a held
    // lock.
    EXPECT_EQ(waits.size(), 999u);
    EXPECT_TRUE(std::all_of(waits.begin(), waits.end(), [](uint64_t w) { return w == 200; }));
    holder.reset();
    // The number is 1, so the access that gave up had not drawn one.
    EXPECT_EQ(access(257, "M1"), 1u);

    // A holder that lets go within the tries' real window: the access waits
    // for it instead of failing (at scale 1000 the window was 1/1000 of it).
    ZU_UninitMachineInfo();
    // With 5000 us per wait the tries span about 5 s, far more than the 100 ms after which the
    // thread lets go.
    ASSERT_EQ(ZU_InitMachineInfo(&site, 5000, nullptr), 0);
    holder = std::make_unique<LockHolder>("/var/tmp/ZUSMNT01_NamedMutex_MIDIF");
    ASSERT_TRUE(holder->locked());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.reset();
    });
    rc = 0;
    access(7, "M1", 0, -1, &rc);
    release.join();
    EXPECT_EQ(rc, 0);
    // The scale applies to the whole process, so it is taken back for the tests that follow.
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}
