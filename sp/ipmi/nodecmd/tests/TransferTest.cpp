// File download to a node and OS dump upload from it through SBC RAM.
#include "OemFixture.h"

#include "ipmi/nodecmd/Transfers.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace oem_test {
namespace {

// The BMC instance of a node is its number plus one, which is why event counts are read with
// kDlNode + 1.
constexpr unsigned char kDlNode = 3;

// The helpers play the node's part: they put bytes into its SBC RAM, call the command and return
// its completion code. The code is preset to 0x55, so a command that never sets it cannot pass for
// a success.
class Transfer : public OemFixture {
protected:
    void SetUp() override
    {
        OemFixture::SetUp();
        // 100000 bytes make one full chunk of 65536 and a rest of 34464. The second file lies
        // outside the download folder, as a target for paths and links that try to leave it.
        root_.writeFile("/conf/sp/download/ramboot.img", std::string(100000, 'r'));
        root_.writeFile("/etc/shadow", "root:secret\n");
    }
    // Transfer state sits in tables that outlive a test object, and some tests end with transfers
    // still open. All sixteen nodes are reset before the base class takes the tree and the chassis
    // away.
    void TearDown() override
    {
        for (unsigned char n = 0; n < 16; ++n) {
            initDLFileData(n);
            initOSDumpData(n);
        }
        OemFixture::TearDown();
    }
    // The node announces a path of `length` bytes.
    uint8_t ready(const std::vector<uint8_t>& path, uint32_t length, uint32_t* size)
    {
        putRam(kDlNode, 0, path);
        unsigned char cc = 0x55;
        // The announced length goes to the command unchanged, but the checksum covers no more
        // bytes than the vector has. That lets a test announce 0xFFFFFFFF without the helper
        // reading past its own data.
        FileDownloadReadyNotice(&cc, length, checksum(path, std::min<size_t>(length, path.size())), size, kDlNode);
        return cc;
    }
    // The terminating zero belongs to the announced length: "empty" is sent as 6 bytes.
    uint8_t ready(const std::string& path, uint32_t* size)
    {
        std::vector<uint8_t> b(path.begin(), path.end());
        b.push_back(0);
        return ready(b, static_cast<uint32_t>(b.size()), size);
    }
    // The notice is a 4-byte size followed by a name field of 256 bytes, 260 in all. A `length` of
    // 0 asks for the fitting one: "vmcore.txt" gives 4 + 11 = 15. A notice that really announces 0
    // can therefore not be made with this helper.
    uint8_t dumpReady(int32_t size, const std::string& name, uint32_t length = 0, unsigned char node = kDlNode)
    {
        std::vector<uint8_t> n(260, 0);
        memcpy(n.data(), &size, 4);
        memcpy(n.data() + 4, name.data(), std::min<size_t>(name.size(), 256));
        if (length == 0)
            length = static_cast<uint32_t>(4 + std::min<size_t>(name.size() + 1, 256));
        putRam(node, 0x800000, n);
        unsigned char cc = 0x55;
        DumpUploadReadyNotice(&cc, length, checksum(n, std::min<uint32_t>(length, 260)), node);
        return cc;
    }
    // The rest of the 64 KiB area is zeroed, and the command counts a chunk's bytes up to the
    // first zero. Only a text of 0x10000 bytes makes a full chunk; an empty one leaves the area
    // all zero.
    uint8_t chunk(const std::string& text)
    {
        std::vector<uint8_t> b(0x10000, 0);
        memcpy(b.data(), text.data(), std::min<size_t>(text.size(), b.size()));
        putRam(kDlNode, 0x800000, b);
        unsigned char cc = 0x55;
        DumpUploadStart(&cc, kDlNode);
        return cc;
    }
    // The dump records the log store holds: path and bytes.
    std::map<std::string, std::string> records() const
    {
        std::map<std::string, std::string> out;
        std::error_code ec;
        // An iteration error ends the walk with what was found so far. The size filter is the full
        // record: 304 bytes ahead of the text plus 2 MiB, 0x130 + 0x200000. The root's prefix is
        // cut off because readFile puts it back.
        for (auto it = std::filesystem::recursive_directory_iterator(root_.path("/logs"), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && it->path().filename().string().rfind("osdump", 0) == 0 &&
                it->file_size() == 0x200130)
                out[it->path()] = root_.readFile(it->path().string().substr(root_.path("").size()));
        return out;
    }
    uint8_t start()
    {
        unsigned char cc = 0x55;
        FileDownloadStart(&cc, kDlNode);
        return cc;
    }
};

TEST_F(Transfer, FileGoesOutInChunks)
{
    uint32_t size = 0;
    ASSERT_EQ(ready("/conf/sp/download/ramboot.img", &size), 0);
    EXPECT_EQ(size, 100000u);
    putRam(kDlNode, 0, std::vector<uint8_t>(0x10000, 0xEE));
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(ram(kDlNode, 0, 0x10000), std::vector<uint8_t>(0x10000, 'r'));
    // Refilling RAM shows where the second chunk ends: byte 34464 must still be 0xEE, so a short
    // chunk overwrites nothing behind it.
    putRam(kDlNode, 0, std::vector<uint8_t>(0x10000, 0xEE));
    ASSERT_EQ(start(), 0);
    const auto second = ram(kDlNode, 0, 0x10000);
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 34464), std::vector<uint8_t>(34464, 'r'));
    EXPECT_EQ(second[34464], 0xEE);
    // With nothing left to send, the command answers 0x82 and closes the download, so the call
    // after it finds none open and answers 0x81.
    EXPECT_EQ(start(), 0x82);
    EXPECT_EQ(start(), 0x81); // the download was reset

    // An empty file is accepted with size 0. The first start already reports the end and resets
    // the download, which leaves nothing for FileDownloadEnd to close.
    root_.writeFile("/conf/sp/download/empty", "");
    ASSERT_EQ(ready("empty", &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(start(), 0x82);
    unsigned char cc = 0x55;
    FileDownloadEnd(&cc, kDlNode);
    EXPECT_EQ(cc, 0x81);
}

TEST_F(Transfer, NodesOnlyReachTheDownloadFolder)
{
    std::filesystem::create_directories(root_.path("/conf/sp/download/sub"));
    std::filesystem::create_symlink(root_.path("/etc/shadow"), root_.path("/conf/sp/download/shadow"));
    std::filesystem::create_symlink(root_.path("/etc"), root_.path("/conf/sp/download/etc"));
    root_.writeFile("/conf/sp/download/sub/boot.efi", "efi");
    struct Case {
        const char* path;
        uint8_t cc;
    };
    // A path may be relative to the download folder or start with its full name. Dot components,
    // doubled slashes, folders and links are refused, also when the link is a folder on the way
    // ("etc/shadow"). "/conf/sp/downloadx" shows that sharing the first characters of the folder's
    // name is not enough.
    for (const Case& c : {Case{"ramboot.img", 0}, Case{"sub/boot.efi", 0}, Case{"/conf/sp/download/sub/boot.efi", 0},
                          Case{"/etc/shadow", 0xCC}, Case{"../../../etc/shadow", 0xCC},
                          Case{"sub/../ramboot.img", 0xCC}, Case{"./ramboot.img", 0xCC}, Case{"shadow", 0xCC},
                          Case{"etc/shadow", 0xCC}, Case{"sub", 0xCC}, Case{"", 0xCC}, Case{"sub//boot.efi", 0xCC},
                          Case{"/conf/sp/download", 0xCC}, Case{"/conf/sp/downloadx/ramboot.img", 0xCC},
                          Case{"missing", 0xCC}}) {
        uint32_t size = 0;
        EXPECT_EQ(ready(c.path, &size), c.cc) << c.path;
        // A refusal sets the size to 0xFFFFFFFF, which keeps it apart from the 0 of an empty file.
        EXPECT_EQ(size, c.cc == 0 ? static_cast<uint32_t>(
                                        std::filesystem::file_size(root_.path("/conf/sp/download/") +
                                                                   (strstr(c.path, "boot.efi") ? "sub/boot.efi"
                                                                                               : "ramboot.img")))
                                  : 0xFFFFFFFFu)
            << c.path;
        EXPECT_EQ(DLFileStatus[kDlNode], c.cc == 0 ? 1 : 0);
    }
    // Lengths: none, more than 256, and 256 bytes without an end.
    uint32_t size = 0;
    // No vector here contains a zero byte, so the 256-byte case is refused for its missing end,
    // although 257 is the first length that is too long.
    EXPECT_EQ(ready(std::vector<uint8_t>(300, 'a'), 0, &size), 0xCC);
    EXPECT_EQ(ready(std::vector<uint8_t>(300, 'a'), 257, &size), 0xCC);
    EXPECT_EQ(ready(std::vector<uint8_t>(300, 'a'), 256, &size), 0xCC);
    EXPECT_EQ(ready(std::vector<uint8_t>(300, 'a'), 0xFFFFFFFFu, &size), 0xCC);
}

TEST_F(Transfer, DumpIsCollectedAndRegistered)
{
    // Earlier events may be present already, so the test compares counts before and after instead
    // of expecting a fixed number.
    const int sel = selCount(kDlNode + 1);
    ASSERT_EQ(dumpReady(1000, "vmcore.txt"), 0);
    const std::string file = root_.path("/var/tmp/vmcore.txt");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(chunk("first part "), 0);
    EXPECT_EQ(chunk("second part"), 0);
    // Both texts are 11 bytes, so 22 have arrived. The 1000 announced is no minimum: the upload
    // can still be ended and logged.
    EXPECT_EQ(dumpData[kDlNode].receivedSize, 22u);
    unsigned char cc = 0x55;
    DumpUploadEnd(&cc, kDlNode);
    EXPECT_EQ(cc, 0);
    // Log-save threads do the registering, so the event count and the deleted file can be checked
    // only once they are done.
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(kDlNode + 1) - sel, 1);
    EXPECT_NE(stat(file.c_str(), &st), 0) << "the dump file is deleted once logged";
    EXPECT_EQ(OSDumpCounter::getInstance()->show(), 0);
    DumpUploadEnd(&cc, kDlNode);
    EXPECT_EQ(cc, 0x81);
}

// The logged record of a dump: its name at byte 48, the text from byte 304
// on, and nothing else but the store's stamp and id (bytes 32 to 41) - a
// second dump, shorter than the first, leaves none of the first behind.
TEST_F(Transfer, DumpRecordHoldsNameAndTextOnly)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // The long dump goes first: 3003 bytes of text and a 15-character name, then 5 and 5, so
    // anything kept from the first would lie outside the second's ranges.
    for (const Case& c : {Case{"vmcore-long.txt", std::string(3000, 'L') + "end"}, Case{"v.txt", "short"}}) {
        const auto before = records();
        ASSERT_EQ(dumpReady(static_cast<int32_t>(c.text.size()), c.name), 0) << c.name;
        ASSERT_EQ(chunk(c.text), 0) << c.name;
        unsigned char cc = 0x55;
        DumpUploadEnd(&cc, kDlNode);
        ASSERT_EQ(cc, 0) << c.name;
        ASSERT_TRUE(idle());
        std::vector<std::string> saved;
        // A record counts as new when its path is new or its bytes changed, which also covers a
        // store that writes over an existing file.
        for (const auto& [path, bytes] : records())
            if (before.count(path) == 0 || before.at(path) != bytes)
                saved.push_back(bytes);
        ASSERT_EQ(saved.size(), 1u) << c.name;
        const std::string& r = saved[0];
        const std::string name(c.name);
        EXPECT_EQ(r.substr(48, name.size()), name);
        EXPECT_EQ(r.substr(304, c.text.size()), c.text);
        // For "v.txt" and "short" the known ranges are 32 to 41, 48 to 52 and 304 to 308; any
        // other byte that is not zero counts as stray.
        size_t stray = 0;
        for (size_t i = 0; i < r.size(); ++i) {
            const bool known = (i >= 32 && i < 42) || (i >= 48 && i < 48 + name.size()) ||
                               (i >= 304 && i < 304 + c.text.size());
            if (!known && r[i] != 0)
                ++stray;
        }
        EXPECT_EQ(stray, 0u) << c.name;
    }
}

TEST_F(Transfer, HostileDumpNoticesAreRefused)
{
    root_.writeFile("/var/tmp/keep", "precious");
    root_.writeFile("/etc/passwd", "root:x:0:0\n");
    std::filesystem::create_symlink(root_.path("/etc/passwd"), root_.path("/var/tmp/link"));
    struct Case {
        int32_t size;
        std::string name;
        uint32_t length;
        uint8_t cc;
    };
    // 0xCC answers a notice that is malformed or over the limit: 0x200001 is one byte past 2 MiB,
    // a length of 3 does not even hold the size word, 261 is one past the whole notice, and 256
    // letters leave no room for the end. 0xFF answers a well-formed name that already exists in
    // the folder, be it a file or a link.
    for (const Case& c : {Case{10, "../../etc/passwd", 0, 0xCC}, Case{10, "a/b", 0, 0xCC}, Case{10, ".", 0, 0xCC},
                          Case{10, "..", 0, 0xCC}, Case{10, "keep", 0, 0xFF}, Case{10, "link", 0, 0xFF},
                          Case{0x200001, "big", 0, 0xCC}, Case{INT32_MAX, "big", 0, 0xCC},
                          Case{10, "x", 3, 0xCC}, Case{10, "x", 261, 0xCC},
                          Case{10, "x", 0xFFFFFFFFu, 0xCC}, Case{10, std::string(256, 'n'), 260, 0xCC},
                          Case{10, "", 0, 0xCC}}) {
        EXPECT_EQ(dumpReady(c.size, c.name, c.length), c.cc) << c.name << " " << c.length;
        EXPECT_EQ(osDumpStatus[kDlNode], 0);
    }
    // The refused notices must have left nothing behind: existing files and the link are as
    // before, no "big" was created and no dump is counted as open.
    EXPECT_TRUE(idle());
    EXPECT_EQ(root_.readFile("/var/tmp/keep"), "precious");
    EXPECT_EQ(root_.readFile("/etc/passwd"), "root:x:0:0\n");
    EXPECT_TRUE(std::filesystem::is_symlink(root_.path("/var/tmp/link")));
    EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/big")));
    EXPECT_EQ(OSDumpCounter::getInstance()->show(), 0);
}

// An upload cut off by a restart leaves its file and its marker: the next
// process clears them before its first dump, so the node can send a dump of
// that name again. A marker naming a link, a file with another name or a
// file that is not a dump's leaves that file alone.
TEST_F(Transfer, DumpLeftByAnEarlierProcessIsClearedBeforeTheNext)
{
    ASSERT_EQ(dumpReady(1000, "vmcore.txt"), 0);
    EXPECT_EQ(chunk("cut off"), 0);
    EXPECT_EQ(root_.readFile("/var/tmp/.osdump_n03"), "vmcore.txt") << "the open dump is marked";
    // The process ends here: what it kept in memory is gone.
    fclose(dumpData[kDlNode].stream);
    dumpData[kDlNode] = OSDumpData{};
    osDumpStatus[kDlNode] = 0;
    OSDumpCounter::getInstance()->decrement();
    EXPECT_EQ(dumpReady(1000, "vmcore.txt"), 0xFF) << "an existing file is never replaced by a notice";

    // Markers of other nodes from the same earlier process, naming what is
    // not a dump of it.
    root_.writeFile("/etc/passwd", "root:x:0:0\n");
    root_.writeFile("/var/tmp/keep", "precious");
    std::filesystem::create_symlink(root_.path("/etc/passwd"), root_.path("/var/tmp/link"));
    std::filesystem::create_hard_link(root_.path("/var/tmp/keep"), root_.path("/var/tmp/keep2"));
    // Each marker fails for its own reason: a symbolic link, a file with two hard links, a path
    // out of the folder, another marker, and a name that does not exist.
    root_.writeFile("/var/tmp/.osdump_n04", "link");
    root_.writeFile("/var/tmp/.osdump_n05", "keep");
    root_.writeFile("/var/tmp/.osdump_n06", "../../etc/passwd");
    root_.writeFile("/var/tmp/.osdump_n07", ".osdump_n08");
    root_.writeFile("/var/tmp/.osdump_n08", "x");

    // The result counts removed dump files, here just vmcore.txt. The markers for nodes 3 to 8 are
    // all deleted, whatever they named.
    EXPECT_EQ(nodecmd::removeStaleOSDumps(), 1);
    EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/vmcore.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(root_.path("/var/tmp/link")));
    EXPECT_EQ(root_.readFile("/var/tmp/keep"), "precious") << "a file with a second name is not a dump's";
    EXPECT_EQ(root_.readFile("/etc/passwd"), "root:x:0:0\n");
    for (int n = 3; n <= 8; ++n)
        EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/.osdump_n0" + std::to_string(n)))) << n;

    ASSERT_EQ(dumpReady(1000, "vmcore.txt"), 0) << "the name is free again";
    EXPECT_EQ(chunk("whole"), 0);
    unsigned char cc = 0x55;
    DumpUploadEnd(&cc, kDlNode);
    EXPECT_EQ(cc, 0);
    EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/vmcore.txt")));
    EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/.osdump_n03"))) << "the marker goes with its dump";
    EXPECT_EQ(OSDumpCounter::getInstance()->show(), 0);
    EXPECT_EQ(dumpReady(10, ".osdump_n03"), 0xFF) << "a marker's name is not a dump's";
}

TEST_F(Transfer, DumpLimitsAndEndings)
{
    // Chunks passing 2 MiB are cut at exactly 2 MiB; later ones dropped.
    ASSERT_EQ(dumpReady(0x200000, "big.txt"), 0);
    const std::string full(0x10000, 'd');
    // 31 full chunks and one of 0xFFFF bytes make 2097151, one short of 2 MiB. Of "tail" only the
    // first byte fits, and "more" is dropped; the node still gets 0 for both.
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(chunk(full), 0);
    EXPECT_EQ(chunk(full.substr(0, 0xFFFF)), 0);
    EXPECT_EQ(chunk("tail"), 0);
    EXPECT_EQ(dumpData[kDlNode].receivedSize, 0x200000u);
    EXPECT_EQ(chunk("more"), 0);
    EXPECT_EQ(std::filesystem::file_size(root_.path("/var/tmp/big.txt")), 0x200000u);
    unsigned char cc = 0x55;
    DumpUploadEnd(&cc, kDlNode);
    EXPECT_EQ(cc, 0);
    EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/big.txt")));
    // A size the node announces as negative (its word compared as signed)
    // is taken as it stands; the chunks are cut at 2 MiB all the same.
    for (const int32_t announced : {-1, INT32_MIN}) {
        ASSERT_EQ(dumpReady(announced, "neg.txt"), 0) << announced;
        EXPECT_EQ(dumpData[kDlNode].dumpSize, announced);
        // 33 chunks of 64 KiB are 0x210000 bytes, one chunk over the limit, so the cut is reached
        // with a negative announced size as well.
        for (int i = 0; i < 33; ++i)
            ASSERT_EQ(chunk(full), 0) << announced << " " << i;
        EXPECT_EQ(dumpData[kDlNode].receivedSize, 0x200000u) << announced;
        EXPECT_EQ(std::filesystem::file_size(root_.path("/var/tmp/neg.txt")), 0x200000u) << announced;
        cc = 0x55;
        DumpUploadEnd(&cc, kDlNode);
        EXPECT_EQ(cc, 0);
        EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/neg.txt")));
    }
    // A chunk with nothing in it ends the upload and logs what arrived.
    ASSERT_EQ(dumpReady(10, "small.txt"), 0);
    EXPECT_EQ(chunk("abc"), 0);
    // The dumps logged above have to be registered before the count is taken, or their events
    // would be added to the one expected here.
    EXPECT_TRUE(idle());
    const int sel = selCount(kDlNode + 1);
    // The node gets 0xFF for the empty chunk, yet the upload is closed properly: one event, status
    // 0 and the file gone.
    EXPECT_EQ(chunk(""), 0xFF);
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(kDlNode + 1) - sel, 1);
    EXPECT_EQ(osDumpStatus[kDlNode], 0);
    EXPECT_FALSE(std::filesystem::exists(root_.path("/var/tmp/small.txt")));

    // Eight open dumps at most.
    for (unsigned char n = 0; n < 8; ++n)
        ASSERT_EQ(dumpReady(10, "d" + std::to_string(n), 0, n), 0) << int(n);
    EXPECT_EQ(dumpReady(10, "ninth", 0, 9), 0xC4);
    EXPECT_EQ(OSDumpCounter::getInstance()->show(), 8);
}

} // namespace
} // namespace oem_test
