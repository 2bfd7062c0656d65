// Packed firmware images: gzip images unpacked into the unpack folder;
// anything that is not a whole gzip image, or unpacks past the size bound,
// is refused and leaves an earlier unpacked copy as it was.

#include "baseutil/firmup.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <string>

namespace {

// `text` as one gzip member.
std::string gzipped(const std::string& text)
{
    uLongf cap = compressBound(static_cast<uLong>(text.size())) + 32;
    std::string out(cap, '\0');
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(cap);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class FirmImage : public sp::test::RootedTest {
protected:
    void pack(const std::string& name, const std::string& bytes)
    {
        root_.writeFile(std::string(FIRMUP_IMAGE_DIR) + "/" + name + ".gz", bytes);
    }
    std::string unpacked(const std::string& name) { return root_.readFile(std::string(FIRMUP_UNPACK_DIR) + "/" + name); }
};

TEST_F(FirmImage, UnpacksOneOrSeveralMembersOwnerOnly)
{
    const std::string image = std::string("CPUFW 1.4.0\0", 12) + std::string(100000, '\x5a');
    pack("cpu", gzipped(image));
    ASSERT_EQ(zqlib_gunzip_firm_image("cpu"), 0);
    EXPECT_EQ(unpacked("cpu"), image);
    char path[FIRMUP_PATH_SIZE] = {};
    ASSERT_EQ(zqlib_firmup_check_firm_exist("cpu", path), 0);
    EXPECT_EQ(std::string(path), root_.path(std::string(FIRMUP_UNPACK_DIR) + "/cpu"));
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pack("ipf", gzipped("first half, ") + gzipped("second half"));
    ASSERT_EQ(zqlib_gunzip_firm_image("ipf"), 0);
    EXPECT_EQ(unpacked("ipf"), "first half, second half");
}

TEST_F(FirmImage, RefusesWhatIsNotAWholeImageAndKeepsTheEarlierCopy)
{
    const std::string good = gzipped(std::string(5000, 'g'));
    std::string badCrc = good;
    badCrc[badCrc.size() - 6] ^= 0x01;
    std::string badData = good;
    badData[good.size() / 2] ^= 0x55;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"plain bytes", std::string(5000, 'g')},
        {"empty file", ""},
        {"magic only", "\x1f\x8b"},
        {"nothing packed", gzipped("")},
        {"truncated", good.substr(0, good.size() - 10)},
        {"damaged check sum", badCrc},
        {"damaged data", badData},
        {"past the size bound", gzipped(std::string((64u << 20) + 1, '\0'))},
    };
    pack("cpu", gzipped("installed"));
    ASSERT_EQ(zqlib_gunzip_firm_image("cpu"), 0);
    for (const auto& c : cases) {
        pack("cpu", c.bytes);
        EXPECT_EQ(zqlib_gunzip_firm_image("cpu"), -1) << c.what;
        EXPECT_EQ(unpacked("cpu"), "installed") << c.what;
    }

    EXPECT_EQ(zqlib_gunzip_firm_image("missing"), -1);
    EXPECT_FALSE(root_.exists(std::string(FIRMUP_UNPACK_DIR) + "/missing"));
    for (const char* name : {"", "../cpu", "a/b", "cpu.gz"})
        EXPECT_EQ(zqlib_gunzip_firm_image(name), -1) << name;
    EXPECT_EQ(zqlib_gunzip_firm_image(nullptr), -1);
}

} // namespace
