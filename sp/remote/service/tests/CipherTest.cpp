// The section cipher without a block primitive: every enciphering run
// fails at its first unit, leaves the data as it was and the file offset
// where the writer expects it; the key state still moves.

#include "ServiceTestSupport.h"

#include "remote/service/ZuCipher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sp::remote::zu::test {
namespace {

class CipherTest : public ServiceTest {
protected:
    // A section file: 80-byte header of zeros, then `region` bytes 1, 2, ...
    int sectionFile(size_t region)
    {
        std::string bytes(80, '\0');
        for (size_t i = 0; i < region; ++i)
            bytes.push_back(static_cast<char>(1 + i % 250));
        root_.writeFile("/var/tmp/section.bin", bytes);
        original_ = bytes;
        return ::open(root_.path("/var/tmp/section.bin").c_str(), O_RDWR);
    }
    std::string contents() const { return read("/var/tmp/section.bin"); }
    bool logHas(const std::string& text) const
    {
        auto lines = logLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    std::string original_;
};

TEST_F(CipherTest, FailingPrimitiveLeavesTheRegionPlainAndTheOffsetAtItsEnd)
{
    int fd = sectionFile(2000);
    ASSERT_GE(fd, 0);
    uint8_t before[8];
    ZU_GetInfoKey(before);
    const uint8_t marker[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ZU_SetInfoKey(marker);
    EXPECT_EQ(-28, ZU_InfoCrypt(ZU_CRYPT_NEW_CONTEXT, fd, nullptr, 0, 2000));
    EXPECT_EQ(80 + 2000, ::lseek(fd, 0, SEEK_CUR));
    EXPECT_EQ(original_, contents());
    EXPECT_TRUE(logHas("error:DES_CBCUpdate - ZU_InfoCrypt"));
    uint8_t after[8];
    ZU_GetInfoKey(after);
    EXPECT_FALSE(std::equal(after, after + 8, marker)) << "a new data key is drawn";

    uint8_t header[80] = {};
    EXPECT_EQ(-1, ZU_KeyCrypt(ZU_CRYPT_NEW_CONTEXT, fd, header, 2000));
    EXPECT_TRUE(std::all_of(header, header + 80, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(80 + 2000, ::lseek(fd, 0, SEEK_CUR));
    EXPECT_TRUE(logHas("error:DES_CBCUpdate - ZU_KeyCrypt"));
    ::close(fd);
}

TEST_F(CipherTest, RunsThatProcessNothing)
{
    // Length 0: no update, result 0; the stored key is kept with bit 0.
    int fd = sectionFile(64);
    const uint8_t key[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ZU_SetInfoKey(key);
    EXPECT_EQ(0, ZU_InfoCrypt(ZU_CRYPT_NEW_CONTEXT | ZU_CRYPT_STORED_KEY, fd, nullptr, 0, 0));
    uint8_t now[8];
    ZU_GetInfoKey(now);
    EXPECT_TRUE(std::equal(now, now + 8, key));
    EXPECT_EQ(original_, contents());
    // Neither a descriptor nor a buffer.
    EXPECT_EQ(0, ZU_InfoCrypt(ZU_CRYPT_NEW_CONTEXT, 0, nullptr, 0, 4096));
    ::close(fd);
}

TEST_F(CipherTest, BufferRegionIsUnchangedOnFailure)
{
    std::vector<uint8_t> buf(80 + 16 + 600);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<uint8_t>(i);
    auto copy = buf;
    EXPECT_EQ(-28, ZU_InfoCrypt(0, 0, buf.data(), 16, 600));
    EXPECT_EQ(copy, buf);
}

TEST_F(CipherTest, ShortFileIsAReadError)
{
    int fd = sectionFile(100);
    EXPECT_EQ(-27, ZU_InfoCrypt(ZU_CRYPT_NEW_CONTEXT, fd, nullptr, 0, 512));
    EXPECT_EQ(0x430402u, ZU_ErrorLocation);
    ::close(fd);
    // The key step needs the region's first 8 bytes.
    fd = sectionFile(0);
    uint8_t header[80] = {};
    EXPECT_EQ(-27, ZU_KeyCrypt(0, fd, header, 0));
    EXPECT_EQ(0x440102u, ZU_ErrorLocation);
    ::close(fd);
}

TEST_F(CipherTest, VectorScrambler)
{
    EXPECT_EQ(-19, ZU_ScrambleVector(0, nullptr, nullptr));
    const uint8_t in[8] = {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23};
    uint8_t a[8], b[8];
    uint8_t* out[2] = {a, b};
    ASSERT_EQ(0, ZU_ScrambleVector(0, in, out));
    // Halves swapped, the moved half combined with one constant byte.
    EXPECT_TRUE(std::equal(a, a + 4, in + 4));
    const uint8_t c0 = a[4] ^ in[0];
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(in[i] ^ c0, a[4 + i]);
    EXPECT_TRUE(std::equal(b, b + 4, a + 4));
    // The initial vector ignores the input and is the same every time.
    uint8_t v1[8], v2[8];
    uint8_t* o1[2] = {v1, nullptr};
    uint8_t* o2[2] = {v2, nullptr};
    ZU_ScrambleVector(1, in, o1);
    ZU_ScrambleVector(1, nullptr, o2);
    EXPECT_TRUE(std::equal(v1, v1 + 8, v2));
}

} // namespace
} // namespace sp::remote::zu::test
