// Transfer files read back as the centre reads them: message-only files,
// archives with coded and copied files, the cipher marks, time texts, and
// the division of a coded stream into bounded pieces.

#include "ServiceTestSupport.h"

#include "platform/RootPath.h"
#include "remote/service/Vsqt4.h"
#include "remote/service/ZuTransfer.h"
#include "remote/service/tools/ZusReader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace sp::remote::zu::test {
namespace {

namespace rd = sp::remote::zu::reader;

// Each test builds a message record with message(), archive entries with file(), and passes them
// to write(), which makes the transfer file with the product's own functions and returns what the
// reader parsed from disk.
class TransferFileTest : public ServiceTest {
protected:
    // ZU_SendMailFormat is a global that outlives a test, so its value is saved here and put back
    // in TearDown. Without that, a test that changes EncryptType would affect the ones run after
    // it.
    void SetUp() override
    {
        ServiceTest::SetUp();
        saved_ = ZU_SendMailFormat;
        // Tests start with EncryptType 1; a test that wants another value sets it in its own body,
        // after this has run.
        ZU_SendMailFormat.EncryptType = 1;
    }
    void TearDown() override
    {
        ZU_SendMailFormat = saved_;
        ServiceTest::TearDown();
    }
    // Builds one message section and takes it over into a vector. A null timeText leaves the time
    // and zone to the product. EXPECT is used because ASSERT can only return from a void function.
    std::vector<uint8_t> message(const char* text, const char* timeText = nullptr)
    {
        uint8_t* rec = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(0, ZU_MakeMessageSection(kDevId, "sp-host", text, nullptr, 0, &rec, &len, timeText));
        // The record is allocated by the callee and owned by the caller, so it is copied out first
        // and then released with free.
        std::vector<uint8_t> v(rec, rec + len);
        free(rec);
        return v;
    }
    // Writes a transfer file of the message and the archived files; returns
    // it read back.
    rd::TransferFile write(const std::vector<uint8_t>& msg, const std::vector<zu_file_attr>& files)
    {
        char out[260] = {};
        uint8_t* index = nullptr;
        uint32_t indexLength = 0;
        // With no files, the descriptor stays -1 and the index null with length 0; that is how
        // ZU_MakeFileSection is told that there is no archive.
        int dataFd = -1;
        char dataPath[260] = {};
        if (!files.empty()) {
            // The archive data comes back as an open descriptor on a working file. It is rewound
            // before use, because the file section copies from the current position and would
            // otherwise start wherever the archiving left it.
            EXPECT_EQ(0, ZU_MakeArchiveSection(files.data(), static_cast<int>(files.size()), nullptr, dataPath,
                                               &dataFd, &index, &indexLength));
            ::lseek(dataFd, 0, SEEK_SET);
        }
        EXPECT_EQ(0, ZU_MakeFileSection(19, msg.data(), static_cast<uint32_t>(msg.size()), index, indexLength,
                                        dataFd, nullptr, out));
        // ZU_MakeFileSection leaves the working data file to its caller, which closes and removes
        // it here. dataPath is relative to the test root, so root_.path() is needed to reach the
        // real file.
        if (dataFd >= 0) {
            ::close(dataFd);
            ::unlink(root_.path(dataPath).c_str());
        }
        free(index);
        path_ = out;
        // The path returned in out is relative to the test root as well, while stat and the reader
        // work on the real file system.
        struct stat st {};
        EXPECT_EQ(0, ::stat(root_.path(out).c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777) << "transfer files carry customer data";
        EXPECT_NE(std::string::npos, path_.find("/zcm_" + std::to_string(getpid()) + "/ZUF"));
        return rd::read(root_.path(out));
    }
    // Creates the source file under the root and returns an entry for it: type 2, attribute 1,
    // code 19. Tests change single fields afterwards where they need other values.
    zu_file_attr file(const std::string& sysPath, const std::string& content, uint32_t flags)
    {
        root_.writeFile(sysPath, content);
        // The entry keeps a bare pointer into this stored string, so the string has to live until
        // write() has run.
        paths_.push_back(sysPath);
        zu_file_attr a{};
        a.path = paths_.back().c_str();
        a.type = 2;
        a.attribute = 1;
        a.flags = flags;
        a.code = 19;
        return a;
    }
    zu_sendmail_format saved_{};
    std::string path_;
    // A deque, because push_back leaves references to its elements valid. A vector could move its
    // strings when it grows, and the path pointers in entries made earlier would dangle.
    std::deque<std::string> paths_;
};

TEST_F(TransferFileTest, MessageOnlyFile)
{
    auto msg = message("abc");
    // The text starts at byte 240 and is stored with its terminator: 240 + 3 + 1 = 244.
    ASSERT_EQ(244u, msg.size());
    // The big-endian length word in front of the text counts the terminator, so "abc" gives 4. The
    // first byte is cast before the shift, since a promoted int could be shifted into its sign
    // bit.
    EXPECT_EQ(4u, (uint32_t(msg[236]) << 24) | (msg[237] << 16) | (msg[238] << 8) | msg[239]);
    rd::TransferFile t = write(msg, {});
    EXPECT_EQ(5, t.version);
    EXPECT_EQ(19, t.machineChar);
    EXPECT_EQ(1, t.msgPresent);
    EXPECT_EQ(0x10, t.msgFlags);
    // Bytes 28 and 48 of the header mark the presence of the index and the data sections; both are
    // 0 without an archive.
    EXPECT_EQ(0, t.raw[28]);
    EXPECT_EQ(0, t.raw[48]);
    // The file is an 80-byte header, the sections and an 8-byte trailer. A message section of 56
    // bytes, for instance, gives 80 + 56 + 8 = 144.
    EXPECT_EQ(80u + t.msgLength + 8u, t.totalLength);
    EXPECT_EQ(std::string(kDevId), t.devId);
    EXPECT_EQ("sp-host", t.host);
    EXPECT_EQ("abc", t.text);
    EXPECT_FALSE(std::all_of(t.key, t.key + 8, [](uint8_t b) { return b == 0; }));
}

TEST_F(TransferFileTest, TimeTextsAndZone)
{
    // A given time is taken over as it stands, and a zone behind it goes to a field of its own.
    // Where the outcome depends on the machine, time or zone is null and only the shape is
    // checked.
    struct Case {
        const char* given;
        const char* time;
        const char* zone;   // null: the machine's
    } cases[] = {
        {"2026/12/01 08:09:10", "2026/12/01 08:09:10", nullptr},
        {"2026/12/01 08:09:10-0530", "2026/12/01 08:09:10", "-0530"},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto msg = message("t", c.given);
        // The time fills 19 bytes from 168 without a terminator, and the zone follows directly at
        // 168 + 19 = 187 with 5 bytes, so both are cut out by length.
        std::string when(reinterpret_cast<const char*>(&msg[168]), 19);
        std::string zone(reinterpret_cast<const char*>(&msg[187]), 5);
        if (c.time)
            EXPECT_EQ(c.time, when);
        else
            EXPECT_EQ('/', when[4]);
        if (c.zone)
            EXPECT_EQ(c.zone, zone);
        else
            EXPECT_TRUE(zone[0] == '+' || zone[0] == '-') << zone;
    }
}

// Without a caller's zone the record carries the offset of the local time
// itself, summer time included: a southern and a northern zone, one of
// which keeps summer time on any day of the year.
TEST_F(TransferFileTest, ZoneOfTheLocalTimeInSummerTime)
{
    struct Case {
        const char* zone;
    } cases[] = {{"Australia/Sydney"}, {"Europe/Berlin"}, {"Asia/Tokyo"}};
    // An unset variable and an empty one are both held as an empty string here; for TZ the end of
    // the test turns that into unsetenv.
    const std::string saved = getenv("SP_ROOT") ? getenv("SP_ROOT") : "";
    const std::string savedTz = getenv("TZ") ? getenv("TZ") : "";
    int summer = 0;
    for (const Case& c : cases) {
        const std::string file = std::string("/usr/share/zoneinfo/") + c.zone;
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << file << " is not installed";
        // A root of its own per zone: the system zone is taken once per root.
        const std::string zoneRoot = root_.path(std::string("/zones/") + c.zone);
        std::filesystem::create_directories(zoneRoot + "/etc");
        // The zone under test reaches the product only through etc/localtime below the changed
        // root; TZ is not set to it until the message exists.
        std::filesystem::copy_file(file, zoneRoot + "/etc/localtime");
        sp::platform::changeRoot(zoneRoot.c_str());
        // The record is made somewhere between these two readings. Should the offset change in
        // that very moment, either side's offset is right, so both are worked out and one match is
        // enough.
        const time_t before = time(nullptr);
        auto msg = message("t");
        const time_t after = time(nullptr);
        sp::platform::changeRoot(saved.c_str());
        // What the zone's own file says of these instants.
        setenv("TZ", (":" + file).c_str(), 1);
        // localtime_r is not required to look at TZ again by itself, so tzset makes the new zone
        // take effect before the expected texts are computed.
        tzset();
        std::vector<std::string> expected;
        for (const time_t t : {before, after}) {
            struct tm tm {};
            ASSERT_NE(localtime_r(&t, &tm), nullptr);
            // The sign is split off first so that hours and minutes come from a positive number.
            // Sydney in summer time has 39600 seconds east: 39600 / 3600 = 11 hours, remainder 0,
            // giving "+1100".
            const long east = tm.tm_gmtoff, a = east < 0 ? -east : east;
            char text[40];
            snprintf(text, sizeof text, "%c%02ld%02ld", east >= 0 ? '+' : '-', a / 3600 % 100, a % 3600 / 60);
            expected.push_back(text);
            // Only the first instant is meant to count. When both readings fall in the same second
            // the zone is counted twice, which does no harm as the check below asks for at least
            // one.
            summer += tm.tm_isdst > 0 && t == before;
        }
        const std::string zone(reinterpret_cast<const char*>(&msg[187]), 5);
        EXPECT_TRUE(zone == expected[0] || zone == expected[1]) << c.zone << " " << zone << " " << expected[0];
    }
    // The summer times of Sydney and Berlin overlap in spring and autumn, so on any day at least
    // one is in force. Tokyo has none and covers the plain offset.
    EXPECT_GE(summer, 1) << "one of the zones keeps summer time today";
    if (savedTz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", savedTz.c_str(), 1);
    // The C library keeps the zone it last loaded, so restoring the variable alone would leave the
    // last case's zone in use for later tests.
    tzset();
}

TEST_F(TransferFileTest, ArchiveOfCodedAndCopiedFiles)
{
    // A fixed seed makes the contents the same in each run, so a failure can be repeated.
    std::mt19937 rng(1);
    std::string big(70000, '\0');
    // Eight different letters carry about 3 bits per byte, so this file shrinks when coded. The
    // random bytes of the second file would not.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>("abcdefgh"[rng() % 8]);
    std::string test(3000, '\0');
    for (auto& ch : test)
        ch = static_cast<char>(rng());
    std::vector<zu_file_attr> files = {
        file("/var/tmp/big.log", big, ZU_XFER_COMPRESS),
        file("/var/tmp/connection-test-file.bin", test, 0),
        file("/var/tmp/a_file_name_much_longer_than_thirty_one_characters.txt", "short", ZU_XFER_COMPRESS),
    };
    // The second entry becomes type 97 with attribute 0, the pair that the attribute table below
    // expects for the second file of DataID 1.
    files[1].type = 97;
    files[1].attribute = 0;
    rd::TransferFile t = write(message("files"), files);
    ASSERT_EQ(1, t.idxPresent);
    EXPECT_EQ(0x10, t.idxFlags);
    EXPECT_EQ(1, t.dataPresent);
    EXPECT_EQ(0, t.dataFlags);
    ASSERT_EQ(3u, t.entries.size());
    const auto& e0 = t.entries[0];
    EXPECT_EQ("big.log", e0.name);
    EXPECT_EQ(70000u, e0.fullLength);
    // Input is coded in blocks of at most 32768 bytes: 70000 - 2 * 32768 leaves 4464 for the last
    // one.
    EXPECT_EQ((std::vector<uint32_t>{32768, 32768, 4464}), e0.blockInputs);
    EXPECT_EQ(std::vector<uint8_t>(big.begin(), big.end()), e0.data);
    const auto& e1 = t.entries[1];
    EXPECT_EQ(97, e1.type);
    EXPECT_EQ(0, e1.flags);
    // Entries lie in the data section without gaps, each starting where the one before ends. The
    // reader relies on this and refuses an index that breaks it.
    EXPECT_EQ(e0.offset + e0.length, e1.offset);
    EXPECT_EQ(std::vector<uint8_t>(test.begin(), test.end()), e1.data) << "copied unchanged";
    // The name field has 32 bytes including the terminator, so a longer name is cut to its first
    // 31 characters, extension and all.
    EXPECT_EQ(31u, t.entries[2].name.size());
    EXPECT_EQ("a_file_name_much_longer_than_th", t.entries[2].name);
    EXPECT_EQ(t.dataPlain, t.dataUnpadded);
    // The last entry ends exactly at the data length, so the padding of the section is not counted
    // in dataPlain.
    EXPECT_EQ(e1.offset + e1.length + t.entries[2].length, t.dataPlain);
}

TEST_F(TransferFileTest, WithoutACipherPrimitiveSectionsAreMarkedPlain)
{
    // Set after SetUp has stored the old value, so TearDown still restores what was there before
    // the test.
    ZU_SendMailFormat.EncryptType = 0;
    std::vector<zu_file_attr> files = {file("/var/tmp/x.log", std::string(5000, 'x'), ZU_XFER_COMPRESS)};
    rd::TransferFile t = write(message("enc"), files);
    // The primitive fails, the data stays readable and says so.
    EXPECT_EQ(0x10, t.msgFlags);
    EXPECT_EQ(0x10, t.idxFlags);
    EXPECT_EQ(0, t.dataFlags);
    EXPECT_EQ("enc", t.text);
    ASSERT_EQ(1u, t.entries.size());
    EXPECT_EQ(std::vector<uint8_t>(5000, 'x'), t.entries[0].data);
    // The call succeeds in this case, so the log is where an operator learns of it. The whole log
    // is searched, as other lines may stand around this one.
    auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("unenciphered") != std::string::npos; }));
}

TEST_F(TransferFileTest, MissingFileFailsAndLeavesNoHalfFile)
{
    zu_file_attr a{};
    a.path = "/var/tmp/not-there";
    a.flags = ZU_XFER_COMPRESS;
    char dataPath[260];
    int fd = -1;
    uint8_t* index = nullptr;
    uint32_t len = 0;
    // A path that does not exist gives -27 and sets ZU_ErrorLocation, while a null list with a
    // count of 1 is refused with -19 as a bad argument.
    EXPECT_EQ(-27, ZU_MakeArchiveSection(&a, 1, nullptr, dataPath, &fd, &index, &len));
    EXPECT_EQ(0x240402u, ZU_ErrorLocation);
    EXPECT_EQ(-19, ZU_MakeArchiveSection(nullptr, 1, nullptr, dataPath, &fd, &index, &len));
    const std::string dir = root_.path("/var/tmp/zcm_" + std::to_string(getpid()));
    // Any entry in the process's working directory counts as a leftover. The iterator throws if
    // the directory itself is missing, so it has to exist by now.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        ADD_FAILURE() << "left behind: " << entry.path();
}

class DivisionTest : public ServiceTest {
protected:
    // Compresses `bytes` through a division context of `size` with `room`.
    int run(const std::vector<uint8_t>& bytes, uint32_t size, uint32_t room, std::vector<uint32_t>& points,
            std::vector<uint8_t>& coded)
    {
        root_.writeFile("/var/tmp/in.bin", std::string(bytes.begin(), bytes.end()));
        int in = ::open(root_.path("/var/tmp/in.bin").c_str(), O_RDONLY);
        int out = ::open(root_.path("/var/tmp/out.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // The callee writes division points into this array and counts them in d.points. The 64
        // slots must exceed the points a test can cause; afterwards the vector is cut to those
        // really set.
        points.assign(64, 0);
        // size is the limit of a whole piece, room is what is still free in the piece being filled
        // when the stream starts.
        zu_div_context d{size, room, 0, points.data()};
        uint32_t written = 0;
        int rc = ZU_CompressFile(out, in, nullptr, 0, &written, &d);
        points.resize(d.points);
        ::close(in);
        ::close(out);
        std::string s = read("/var/tmp/out.bin");
        coded.assign(s.begin(), s.end());
        // The reported length is compared only on success; after a failure the output may hold
        // part of the stream.
        if (rc == 0) {
            EXPECT_EQ(written, coded.size());
        }
        return rc;
    }
};

TEST_F(DivisionTest, PiecesStayInsideTheDivisionSize)
{
    std::mt19937 rng(9);
    std::vector<uint8_t> bytes(150000);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng() % 16);   // codes to about half
    std::vector<uint32_t> points;
    std::vector<uint8_t> coded;
    // At about half, a full block of 32768 bytes codes to some 16400, so two of them do not fit in
    // 20000 and the stream has to be divided.
    const uint32_t size = 20000;
    ASSERT_EQ(0, run(bytes, size, size, points, coded));
    ASSERT_FALSE(points.empty());
    // Points are offsets into the coded stream, and the first piece starts at 0. Points at 16400
    // and 32800, for example, would give two pieces of 16400 bytes each.
    uint32_t last = 0;
    for (uint32_t p : points) {
        EXPECT_LE(p - last, size);
        last = p;
    }
    // The rest behind the last point is a piece too and has no point of its own at the end, so it
    // is checked separately.
    EXPECT_LE(coded.size() - last, size);
    // Points only mark places between blocks and add nothing to the stream, so it still decodes in
    // one run.
    EXPECT_EQ(bytes, rd::decodeBlocks(coded.data(), coded.size(), rd::kPlainMax));
}

TEST_F(DivisionTest, RoomTooSmallStartsANewPieceAndAFullPieceThatFitsNothingFails)
{
    std::mt19937 rng(2);
    // Random bytes do not compress, so blocks stay about as large as their input and the limits
    // are really met.
    std::vector<uint8_t> noise(40000);
    for (auto& b : noise)
        b = static_cast<uint8_t>(rng());
    std::vector<uint32_t> points;
    std::vector<uint8_t> coded;
    // 1025 bytes of room take nothing: a new piece begins at once, with no
    // point at 0.
    ASSERT_EQ(0, run(noise, 40000, 1025, points, coded));
    EXPECT_EQ(noise, rd::decodeBlocks(coded.data(), coded.size(), rd::kPlainMax));
    for (uint32_t p : points)
        EXPECT_NE(0u, p);
    // A whole piece of 1025 bytes never holds a block: "too small divsize".
    EXPECT_EQ(-1, run(noise, 1025, 1025, points, coded));
    EXPECT_EQ(0x1E06FFu, ZU_ErrorLocation);
}

} // namespace
} // namespace sp::remote::zu::test

namespace sp::remote::zu::test {
namespace {

// Takes the expected type from the product's own table for DataIDs whose type is the event number
// of their row. The row is used without a null check, so the DataID must be in the table.
uint32_t rowTypeOf(uint32_t dataid)
{
    return ZU_GetDataIDRow(dataid)->event_no;
}

TEST_F(TransferFileTest, AttributesByDataId)
{
    struct Case {
        uint32_t dataid;
        uint32_t opt;
        int count;
        // One value per file in each list, in the order of the paths; each list needs at least
        // count values.
        std::vector<uint32_t> type, attribute, flags, code;
    } cases[] = {
        {1, 0, 2, {34, 97}, {1, 0}, {0x10, 0}, {19, 19}},
        {258, 0x0300, 1, {rowTypeOf(258)}, {0x12}, {0x10}, {19}},
        {264, 0x0100, 3, {2, 3, 33}, {2, 0, 1}, {0x10, 0x10, 0x10}, {19, 19, 19}},
        {264, 0, 2, {2, 33}, {1, 1}, {0x10, 0x10}, {19, 19}},
        {274, 0, 1, {rowTypeOf(274)}, {146}, {0x10}, {19}},
        {277, 0, 2, {36, 35}, {1, 1}, {0x10, 0x10}, {19, 19}},
        {281, 0, 2, {38, 38}, {1, 1}, {0, 0x10}, {3, 3}},
        {282, 0, 1, {38}, {2}, {0x10}, {3}},
        {521, 0x0200, 1, {2}, {0x11}, {0x10}, {19}},
    };
    const char* paths[3] = {"/var/tmp/a", "/var/tmp/b", "/var/tmp/c"};
    for (const auto& c : cases) {
        // Adds the DataID to each failure message inside the loop, since the checks themselves
        // only print the index of the file.
        SCOPED_TRACE(c.dataid);
        std::vector<zu_file_attr> r(3);
        if (c.dataid == 264) {
            // The divided event refuses DataID 264 (its caller brings the
            // records); the single transfer file takes it.
            EXPECT_EQ(-19, ZU_MakeFileAttributeInfo(264, c.opt, c.count, paths, 19, r.data()));
            continue;
        }
        ASSERT_EQ(0, ZU_MakeFileAttributeInfo(c.dataid, c.opt, c.count, paths, 19, r.data()));
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(c.type[i], r[i].type) << i;
            EXPECT_EQ(c.attribute[i], r[i].attribute) << i;
            EXPECT_EQ(c.flags[i], r[i].flags) << i;
            EXPECT_EQ(c.code[i], r[i].code) << i;
        }
    }
    // For DataID 280 the same argument takes pairs of kind and path instead of plain paths. The
    // kind selects the type: 1 gives type 2 and 2 gives type 4.
    zu_kind_path pairs[2] = {{1, "/var/tmp/x"}, {2, "/var/tmp/y"}};
    std::vector<zu_file_attr> r(2);
    ASSERT_EQ(0, ZU_MakeFileAttributeInfo(280, 0, 2, pairs, 19, r.data()));
    EXPECT_EQ(2u, r[0].type);
    EXPECT_EQ(4u, r[1].type);
    EXPECT_STREQ("/var/tmp/y", r[1].path);
}

TEST_F(TransferFileTest, ReportTransferFileEndToEnd)
{
    root_.writeFile("/var/tmp/config.txt", std::string(5000, 'c'));
    root_.writeFile("/var/tmp/agent.ZUS", "agent");
    const char* files[2] = {"/var/tmp/config.txt", "/var/tmp/agent.ZUS"};
    char out[260] = {};
    // The remaining 15 bytes are zero, and the length is passed explicitly, so the extra block has
    // to arrive with all 19 bytes and not end at the first zero.
    const uint8_t extra[19] = {'2', '0', '2', '6'};
    ASSERT_EQ(0, ZU_MakeTransferFile2(264, nullptr, 0, 2, files, kDevId, "sp-host", "ZUS0019I-0001 UNITID=x", extra,
                                      sizeof extra, out, "2026/12/14 10:00:00+0900"));
    rd::TransferFile t = rd::read(root_.path(out));
    EXPECT_EQ("ZUS0019I-0001 UNITID=x", t.text);
    EXPECT_EQ("+0900", t.zone);
    EXPECT_EQ(19u, t.extra.size());
    ASSERT_EQ(2u, t.entries.size());
    EXPECT_EQ("config.txt", t.entries[0].name);
    // For DataID 264 without options the second of two files gets type 33, as in the attribute
    // table above.
    EXPECT_EQ(33, t.entries[1].type);
    EXPECT_EQ(std::vector<uint8_t>(5000, 'c'), t.entries[0].data);
    // Only the transfer file is left in the working directory.
    int left = 0;
    // A .ZUS file counts 1 and anything else 100, so a sum of 1 can only mean one transfer file
    // and nothing beside it. One forgotten working file would give 101. The test's own agent.ZUS
    // lies one level higher and is not seen.
    for (const auto& e : std::filesystem::directory_iterator(root_.path("/var/tmp/zcm_" + std::to_string(getpid()))))
        left += e.path().extension() == ".ZUS" ? 1 : 100;
    EXPECT_EQ(1, left);
}

// Hostile transfer files for the centre's reader, built from the parts of a
// file the product wrote: every offset and length is checked in 64 bits
// against its section and the file, texts end inside their record, and
// entries are written only under plain names, never over what is there.
class HostileTransferFile : public TransferFileTest {
protected:
    // Stores v with its highest byte first: 0x01020304 becomes 01 02 03 04. The vector must
    // already reach to at + 4.
    static void putBe(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    // Codes plain block by block and joins the results. The last block may be shorter, and empty
    // input gives empty output. One work area, set up once, serves all blocks.
    static std::vector<uint8_t> coded(const std::vector<uint8_t>& plain)
    {
        auto work = std::make_unique<vsqt4_work>();
        vsqt4_init(work.get());
        std::vector<uint8_t> out, block(VSQT4_CODED_MAX);
        for (size_t at = 0; at < plain.size(); at += VSQT4_BLOCK_MAX) {
            const auto n = static_cast<uint16_t>(std::min<size_t>(VSQT4_BLOCK_MAX, plain.size() - at));
            uint16_t len = 0;
            EXPECT_EQ(VSQT4_DONE, vsqt4_encode(plain.data() + at, block.data(), n, &len, work.get()));
            out.insert(out.end(), block.begin(), block.begin() + len);
        }
        return out;
    }
    // Rounds up to the next multiple of 8: 5 gives 12 & ~7 = 8, while 0 and 8 stay as they are.
    static size_t pad8(size_t n) { return (n + 7) & ~size_t{7}; }
    // Describes an entry exactly as it is to appear in the index; nothing here compares it with
    // the data. full is wider than the stored field so that -1 cannot be taken for a length.
    struct EntrySpec {
        std::string name;
        uint32_t offset, length;
        uint8_t flags = 0;        // 0x10: coded blocks
        int64_t full = -1;        // full length; -1: the length
    };
    static std::vector<uint8_t> indexOf(const std::vector<EntrySpec>& entries)
    {
        // An 8-byte head, then 56 bytes per entry. The count has two bytes in the head, so 65535
        // entries are the most it can state.
        std::vector<uint8_t> index(8 + 56 * entries.size(), 0);
        index[0] = static_cast<uint8_t>(entries.size() >> 8);
        index[1] = static_cast<uint8_t>(entries.size());
        index[2] = 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = index.data() + 8 + 56 * i;
            e[0] = 2;
            e[2] = entries[i].flags;
            e[3] = static_cast<uint8_t>(i + 1);
            // At most 31 bytes are copied into the zero-filled field, so a terminator always
            // remains before the offset at 44.
            memcpy(e + 12, entries[i].name.data(), std::min<size_t>(entries[i].name.size(), 31));
            putBe(index, 8 + 56 * i + 44, entries[i].offset);
            putBe(index, 8 + 56 * i + 48, entries[i].length);
            putBe(index, 8 + 56 * i + 52,
                  entries[i].full < 0 ? entries[i].length : static_cast<uint32_t>(entries[i].full));
        }
        return index;
    }
    // A whole file: the product's header and trailer around these sections;
    // edit changes header words before the checksum is made.
    std::vector<uint8_t> compose(const std::vector<uint8_t>& msg, const std::vector<uint8_t>& index,
                                 const std::vector<uint8_t>& data,
                                 const std::function<void(std::vector<uint8_t>&)>& edit = {})
    {
        // A real file from the product supplies header and trailer, so fields not set below keep
        // values the reader accepts.
        const rd::TransferFile o = write(message("x"), {});
        std::vector<uint8_t> h(o.raw.begin(), o.raw.begin() + 80);
        std::vector<uint8_t> m = coded(msg), x = coded(index);
        // Each section has its padded length, plain length and unpadded length in the header, and
        // offsets count from the end of the header. Coded lengths of 50 and 61 pad to 56 and 64:
        // the index is then at offset 56 and the data at 120.
        const uint32_t mLen = static_cast<uint32_t>(pad8(m.size())), xLen = static_cast<uint32_t>(pad8(x.size()));
        const uint32_t dLen = static_cast<uint32_t>(pad8(data.size()));
        putBe(h, 16, mLen);
        putBe(h, 20, static_cast<uint32_t>(msg.size()));
        putBe(h, 24, static_cast<uint32_t>(m.size()));
        h[28] = 1;
        h[29] = 0x10;
        h[30] = 0, h[31] = 1;
        putBe(h, 32, mLen);
        putBe(h, 36, xLen);
        putBe(h, 40, static_cast<uint32_t>(index.size()));
        putBe(h, 44, static_cast<uint32_t>(x.size()));
        h[48] = 1;
        h[49] = 0;
        putBe(h, 52, mLen + xLen);
        putBe(h, 56, dLen);
        putBe(h, 60, static_cast<uint32_t>(data.size()));
        putBe(h, 64, static_cast<uint32_t>(data.size()));
        // Edits run after all section words are set and before the sum is made. A changed word is
        // therefore covered by a valid checksum, and the file is refused for its bounds. The total
        // length is written later and cannot be edited.
        if (edit)
            edit(h);
        std::vector<uint8_t> f = h;
        // The sections are extended with zeros only now, after their unpadded lengths have gone
        // into the header.
        m.resize(mLen), x.resize(xLen);
        std::vector<uint8_t> d = data;
        d.resize(dLen);
        f.insert(f.end(), m.begin(), m.end());
        f.insert(f.end(), x.begin(), x.end());
        f.insert(f.end(), d.begin(), d.end());
        f.insert(f.end(), o.raw.end() - 8, o.raw.end());
        putBe(f, 0, static_cast<uint32_t>(f.size()));
        uint32_t sum = 0;
        // Adds up all bytes except the last four, which hold the sum, and keeps 24 bits. The total
        // length at byte 0 is part of it and so has to be written first.
        for (size_t i = 0; i + 4 < f.size(); ++i)
            sum = (sum + f[i]) & 0xFFFFFF;
        putBe(f, f.size() - 4, sum);
        return f;
    }
    // Returns the reader's error text, or an empty string if the file was accepted, so that an
    // accepted file shows as a failed comparison.
    static std::string failure(const std::vector<uint8_t>& f)
    {
        try {
            rd::parse(f);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(HostileTransferFile, OffsetsLengthsAndTextsAreBoundedByTheirSectionAndTheFile)
{
    const std::vector<uint8_t> msg = message("abc");
    const std::vector<uint8_t> data = {'h', 'e', 'l', 'l', 'o'};
    // The builder's own file reads back.
    const rd::TransferFile good = rd::parse(compose(msg, indexOf({{"a.txt", 0, 5}}), data));
    ASSERT_EQ(1u, good.entries.size());
    EXPECT_EQ(data, good.entries[0].data);
    EXPECT_EQ("abc", good.text);

    ASSERT_GE(msg.size(), 244u);
    std::vector<uint8_t> noHostEnd = msg;
    // Fills the host field from 40 up to the time at 168, leaving no terminator inside it.
    for (size_t i = 40; i < 168 && i < noHostEnd.size(); ++i)
        noHostEnd[i] = 'h';
    std::vector<uint8_t> noTextEnd = msg;
    // Byte 243 is the terminator of "abc". The stored length stays 4, so the text fills its space
    // without an end.
    noTextEnd[243] = 'd';
    // The entry values are chosen so that a 32-bit sum looks harmless against 5 bytes of data:
    // 0xFFFFFFFC + 8 wraps to 4, and 4 + 0xFFFFFFFD wraps to 1. In 64 bits both lie far outside.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    } cases[] = {
        {"entry offset wrapping in 32 bits", compose(msg, indexOf({{"a.txt", 0xFFFFFFFCu, 8}}), data),
         "entry 0 outside the data"},
        {"entry length wrapping in 32 bits", compose(msg, indexOf({{"a.txt", 4, 0xFFFFFFFDu}}), data),
         "entry 0 outside the data"},
        {"unpadded data beyond the file",
         compose(msg, indexOf({{"a.txt", 4096, 16}}), data, [](std::vector<uint8_t>& h) { putBe(h, 64, 0xFFFFFF00u); }),
         "data section bounds"},
        {"index length wrapping in 32 bits",
         compose(msg, indexOf({{"a.txt", 0, 5}}), data,
                 [](std::vector<uint8_t>& h) {
                     const uint32_t off = static_cast<uint32_t>(h[32]) << 24 | h[33] << 16 | h[34] << 8 | h[35];
                     // Makes offset plus length wrap to 8. With an offset of 56 the length becomes
                     // 0xFFFFFFD0, and 56 + 0xFFFFFFD0 is 8 in 32 bits. The data offset is set to
                     // 8 too, so the data seems to start where the index ends.
                     putBe(h, 36, 0u - off + 8);
                     putBe(h, 52, 8);
                 }),
         "index section bounds"},
        {"data offset wrapping in 32 bits",
         compose(msg, indexOf({{"a.txt", 0, 5}}), data, [](std::vector<uint8_t>& h) { putBe(h, 56, 0xFFFFFFF8u); }),
         "data section bounds"},
        {"host without its end", compose(noHostEnd, indexOf({}), {}), "host name without its end"},
        {"text without its end", compose(noTextEnd, indexOf({}), {}), "message text without its end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string("transfer file: ") + c.error, failure(c.file)) << c.what;
}

TEST_F(HostileTransferFile, EntriesAreWrittenOnlyUnderPlainNewNames)
{
    const std::vector<uint8_t> data = {'d', 'a', 't', 'a'};
    // The folder lies four levels below /var/tmp, so the name with four "../" would land at
    // /var/tmp/escape, which is checked below.
    const std::string out = root_.path("/var/tmp/out/a/b/c");
    std::filesystem::create_directories(out);
    root_.writeFile("/var/tmp/out/a/b/c/keep", "precious");
    root_.writeFile("/var/tmp/target", "target");
    // Writing through this link would change a file outside the folder; the target's content shows
    // whether that happened.
    std::filesystem::create_symlink(root_.path("/var/tmp/target"), out + "/link");
    // Eight pieces of 4 bytes, one per entry, so that the offsets follow on from each other and
    // parsing succeeds. The names are refused only when an entry is written.
    std::vector<uint8_t> eight;
    for (int i = 0; i < 8; ++i)
        eight.insert(eight.end(), data.begin(), data.end());
    const rd::TransferFile t = rd::parse(compose(message("n"),
                                                 indexOf({{"../../../../escape", 0, 4}, {"a/b", 4, 4}, {".", 8, 4},
                                                          {"..", 12, 4}, {"", 16, 4}, {"keep", 20, 4}, {"link", 24, 4},
                                                          {"plain.txt", 28, 4}}),
                                                 eight));
    ASSERT_EQ(8u, t.entries.size());
    // All entries but the last must throw; the last one has a plain, unused name.
    for (size_t i = 0; i + 1 < t.entries.size(); ++i)
        EXPECT_THROW(rd::writeEntry(out, t.entries[i]), std::runtime_error) << t.entries[i].name;
    rd::writeEntry(out, t.entries.back());
    EXPECT_EQ("data", root_.readFile("/var/tmp/out/a/b/c/plain.txt"));
    EXPECT_EQ("precious", root_.readFile("/var/tmp/out/a/b/c/keep"));
    EXPECT_EQ("target", root_.readFile("/var/tmp/target"));
    EXPECT_FALSE(root_.exists("/var/tmp/escape"));
    EXPECT_FALSE(root_.exists("/escape"));
    EXPECT_FALSE(root_.exists("/var/tmp/out/a/b/c/a/b"));
    // A second write of the same name does not replace the first.
    EXPECT_THROW(rd::writeEntry(out, t.entries.back()), std::runtime_error);
}

// What zus_read did with a file: exit code, its output, and the most
// memory it held (kB).
struct ZusRun {
    // Stays -1 if the program could not be started or waited for, or if a signal ended it.
    int code = -1;
    std::string out, err;
    long maxRssKb = 0;
};

// Runs the reader as a process of its own, so that its exit code, its output and its memory can be
// measured apart from the test. An empty outDir leaves the argument out.
ZusRun runZusRead(sp::test::TempRoot& root, const std::string& file, const std::string& outDir)
{
    const std::string out = root.path("/var/tmp/zus.out"), err = root.path("/var/tmp/zus.err");
    std::vector<std::string> argv = sp::test::programCommand(sp::test::buildPath("sp/remote/service/zus_read"));
    argv.push_back(file);
    if (!outDir.empty())
        argv.push_back(outDir);
    ZusRun r;
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1), ::dup2(e, 2);
        std::vector<char*> a;
        // The pointers refer to the strings in argv, which stay in place until exec replaces the
        // process. The list must end with a null pointer.
        for (auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        // Reached only if exec failed. _exit ends the child without running the exit handlers or
        // flushing the buffers it inherited from the test.
        _exit(127);
    }
    int st = 0;
    struct rusage ru {};
    // wait4 reports the resources of this child; getrusage for children would give the largest
    // value of all children so far, and one big run would spoil the later cases.
    if (pid < 0 || ::wait4(pid, &st, 0, &ru) != pid)
        return r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.maxRssKb = ru.ru_maxrss;
    r.out = root.readFile("/var/tmp/zus.out");
    r.err = root.readFile("/var/tmp/zus.err");
    return r;
}

size_t filesIn(const std::string& dir)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

// Decompression bombs for the centre's reader, each written to disk and
// read by zus_read into a folder: 65,535 entries that all read the same
// coded megabyte (about 64 GB asked for), a coded block repeated under
// 20,000 entries (2.76 MB that were 655 MB), full lengths that together
// pass the cap, and a file that decodes beyond its own full length. Each is
// refused, naming why, with little memory (the file and one block) and
// nothing left in the folder; the names it prints are escaped.
TEST_F(HostileTransferFile, DecompressionBombsAreRefusedWithBoundedMemoryAndOutput)
{
    const std::vector<uint8_t> zeros(VSQT4_BLOCK_MAX, 0);
    std::vector<uint8_t> megabyte;
    // 32 blocks of 32768 bytes make 1048576 bytes, the 1 << 20 claimed as full length below.
    for (int i = 0; i < 32; ++i)
        megabyte.insert(megabyte.end(), zeros.begin(), zeros.end());
    const std::vector<uint8_t> mbCoded = coded(megabyte), blockCoded = coded(zeros);
    const auto len = [](const std::vector<uint8_t>& v) { return static_cast<uint32_t>(v.size()); };

    std::vector<EntrySpec> sameMegabyte, sameBlock, overCap;
    for (uint32_t i = 0; i < 65535; ++i) {
        sameMegabyte.push_back({"m" + std::to_string(i), 0, len(mbCoded), 0x10, 1 << 20});
        // Each of these entries has length 0 at offset 0, so their order is correct and only the
        // full lengths count. Entries 0 to 255 add up to 256 * 1048576 = 268435456, exactly the
        // cap, and entry 256 is the first beyond it.
        overCap.push_back({"c" + std::to_string(i), 0, 0, 0x10, 1 << 20});
    }
    for (uint32_t i = 0; i < 20000; ++i)
        sameBlock.push_back({"b" + std::to_string(i), 0, len(blockCoded), 0x10, VSQT4_BLOCK_MAX});
    // Two files laid out honestly, the second decoding to a megabyte but
    // claiming 100 bytes; its name would clear the terminal.
    std::vector<uint8_t> twoFiles = blockCoded;
    twoFiles.insert(twoFiles.end(), mbCoded.begin(), mbCoded.end());
    const std::string evil = "\x1b[2Jevil\x07";

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
        size_t written;      // files the reader may leave in the folder
    } cases[] = {
        {"65,535 entries on one coded megabyte", compose(message("m"), indexOf(sameMegabyte), mbCoded),
         "entry 1 at 0, not where the one before ends", 0},
        {"one coded block under 20,000 entries", compose(message("b"), indexOf(sameBlock), blockCoded),
         "entry 1 at 0, not where the one before ends", 0},
        {"full lengths beyond the cap", compose(message("c"), indexOf(overCap), {}),
         "full lengths beyond 268435456 bytes at entry 256", 0},
        {"a file decoding beyond its full length",
         compose(message("f"),
                 indexOf({{"first", 0, len(blockCoded), 0x10, VSQT4_BLOCK_MAX},
                          {evil, len(blockCoded), len(mbCoded), 0x10, 100}}),
                 twoFiles),
         "block at 0 decodes beyond 100 bytes in file 2 \"\\x1b[2Jevil\\x07\" (full length 100)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.file.size(), 5u << 20) << "the bombs are small";
        root_.writeFile("/var/tmp/bomb.ZUS", std::string(c.file.begin(), c.file.end()));
        const std::string out = root_.path("/var/tmp/bomb.out");
        // Each case starts with an empty folder, otherwise files from the case before would be
        // counted.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const ZusRun r = runZusRead(root_, root_.path("/var/tmp/bomb.ZUS"), out);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(std::string("zus_read: transfer file: ") + c.error), std::string::npos) << r.err;
        // Little memory: the file, its index and one block, never the
        // decoded files (a sanitizer's own share included).
        EXPECT_LT(r.maxRssKb, 256 * 1024) << "kB";
        EXPECT_EQ(filesIn(out), c.written);
        uint64_t bytes = 0;
        for (const auto& e : std::filesystem::directory_iterator(out))
            bytes += std::filesystem::file_size(e.path());
        // The one file that may remain is a single decoded block; the refused second file must not
        // leave a part of itself.
        EXPECT_LE(bytes, uint64_t{VSQT4_BLOCK_MAX});
        EXPECT_LT(r.out.size(), 4096u) << "nothing printed per refused entry";
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        // The library's reader says the same.
        EXPECT_NE(failure(c.file).find(c.error), std::string::npos) << failure(c.file);
    }

    // Honest files still read whole, with escaped names.
    const std::vector<uint8_t> honest = compose(
        message("ok"), indexOf({{"zeros", 0, len(blockCoded), 0x10, VSQT4_BLOCK_MAX}, {evil, len(blockCoded), 4}}),
        [&] {
            // The second entry is copied, not coded: its flags are 0 and its 4 bytes stand
            // directly behind the coded block.
            std::vector<uint8_t> d = blockCoded;
            d.insert(d.end(), {'t', 'a', 'i', 'l'});
            return d;
        }());
    root_.writeFile("/var/tmp/ok.ZUS", std::string(honest.begin(), honest.end()));
    const std::string out = root_.path("/var/tmp/ok.out");
    std::filesystem::create_directories(out);
    const ZusRun r = runZusRead(root_, root_.path("/var/tmp/ok.ZUS"), out);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("file 1: zeros type 2 attribute 0 flags 0x10 part 0/0, 32768 bytes\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("file 2: \\x1b[2Jevil\\x07 type 2 attribute 0 flags 0x00 part 0/0, 4 bytes\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(root_.readFile("/var/tmp/ok.out/zeros"), std::string(VSQT4_BLOCK_MAX, '\0'));
    // Escaping applies to what is printed. On disk the file has the name's original bytes.
    EXPECT_EQ(root_.readFile("/var/tmp/ok.out/" + evil), "tail");
}

} // namespace
} // namespace sp::remote::zu::test
