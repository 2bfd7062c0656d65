/*
 * Pins down the key-value property store: text parsing and writing, typed getters, the binary
 * format, the modified flag and loading from files. parse() builds a store from a string and
 * keysOf() lists its keys, so a test can compare the whole content and not just single values. The
 * file tests work below the temporary root of their fixture and turn paths such as /sp/etc/a.prop
 * into real ones with root_.path().
 */
#include "common/CppProperties.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sp::util::config::CppProperties;

// The flag picks the comment rule: false cuts a line at '#' wherever it stands, true drops a line
// just when '#' is its very first character.
CppProperties parse(const std::string& text, bool lineCommentsOnly = false)
{
    CppProperties p(lineCommentsOnly);
    std::istringstream in(text);
    p.read(in);
    return p;
}

std::vector<std::string> keysOf(const CppProperties& p)
{
    // getKeys() appends to its argument, so the vector has to start empty to hold exactly the keys
    // of p.
    std::vector<std::string> k;
    p.getKeys(k);
    return k;
}

TEST(CppPropertiesText, LineRulesInBothCommentModes)
{
    // The rows show that the first '=' splits key from value, that spaces around both are trimmed
    // while tabs and CR stay, that a later duplicate replaces the earlier value, and that a line
    // without '=' stores nothing. In "   =   " both sides trim to nothing, which still stores a
    // pair under the empty key.
    struct Case {
        const char* line;
        bool wholeLineOnly;
        std::vector<std::pair<std::string, std::string>> expected; // every stored pair
    } cases[] = {
        {"a = b # note", false, {{"a", "b"}}},
        {"a = b # note", true, {{"a", "b # note"}}},
        {"# x=1", false, {}},
        {"# x=1", true, {}},
        {"  # x=1", false, {}},
        {"  # x=1", true, {{"# x", "1"}}},
        {"x==1", false, {{"x", "=1"}}},
        {"=1", false, {{"", "1"}}},
        {"x=", false, {{"x", ""}}},
        {"\tx = 1", false, {{"\tx", "1"}}},
        {"x=1\r", false, {{"x", "1\r"}}},
        {"x=1\ny=2\nx=3", false, {{"x", "3"}, {"y", "2"}}},
        {"no equals sign", false, {}},
        {"", false, {}},
        {"   =   ", false, {{"", ""}}},
        {"k=v\twith tab ", false, {{"k", "v\twith tab"}}},
        {"last line without newline=ok", false, {{"last line without newline", "ok"}}},
    };
    for (const auto& c : cases) {
        CppProperties p = parse(c.line, c.wholeLineOnly);
        std::vector<std::string> keys = keysOf(p);
        // The count has to be compared too: getProperty() answers "" for a missing key, so a lost
        // pair with an empty value would pass the loop below.
        ASSERT_EQ(keys.size(), c.expected.size()) << c.line;
        for (const auto& [k, v] : c.expected) {
            EXPECT_EQ(p.getProperty(k), v) << c.line;
        }
        EXPECT_TRUE(p.isModified());
    }
}

TEST(CppPropertiesText, GettersOfMissingAndOddValues)
{
    CppProperties p = parse("x=\nr=1\r\nh1=0x1F\nh2=1f\nn1=12abc\nn2=-5\non=on\nON=ON\nyes=yes\nsp=  on  \n");
    EXPECT_EQ(p.getProperty("absent"), "");
    EXPECT_EQ(p.getInt("absent"), 0);
    EXPECT_EQ(p.getHEX("absent"), 0);
    EXPECT_FALSE(p.isOn("absent"));
    EXPECT_FALSE(p.exist("absent"));
    // x is stored, but exist() asks for a non-empty value.
    EXPECT_FALSE(p.exist("x"));
    EXPECT_EQ(p.getInt("x"), 0);
    EXPECT_EQ(p.getProperty("r"), "1\r");
    // Number parsing stops at the first character that does not fit: "1\r" gives 1, "12abc" gives
    // 12.
    EXPECT_EQ(p.getInt("r"), 1);
    EXPECT_FALSE(p.isOn("r"));
    // The 0x prefix is optional and case does not matter: 0x1F and 1f are both 1 * 16 + 15 = 31.
    EXPECT_EQ(p.getHEX("h1"), 31);
    EXPECT_EQ(p.getHEX("h2"), 31);
    EXPECT_EQ(p.getInt("n1"), 12);
    EXPECT_EQ(p.getInt("n2"), -5);
    EXPECT_TRUE(p.isOn("on"));
    EXPECT_FALSE(p.isOn("ON"));
    EXPECT_FALSE(p.isOn("yes"));
    EXPECT_TRUE(p.isOn("sp")); // trimmed of spaces
    // Getters never add keys.
    EXPECT_EQ(keysOf(p).size(), 10u);
}

TEST(CppPropertiesText, ThrowingGettersNameTheirCodes)
{
    // x is stored but empty, absent is not stored; the getters with a trailing underscore throw on
    // either, where the plain ones return a default.
    CppProperties p = parse("x=\nv=7\n");
    struct Case {
        std::function<void()> call;
        uint32_t code;
    } cases[] = {
        {[&] { p.getProperty_("x"); }, 0x1080},
        {[&] { p.getInt_("absent"); }, 0x1081},
        {[&] { p.getHEX_("x"); }, 0x1082},
        {[&] { p.isOn_("absent"); }, 0x1083},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached when the call returns normally; without this line a missing exception would
            // go unnoticed.
            ADD_FAILURE() << "no exception for code " << c.code;
        } catch (const SPException& e) {
            EXPECT_EQ(e.getErrCode(), c.code);
            EXPECT_STREQ(e.what(), "SPException");
        }
    }
    EXPECT_EQ(p.getInt_("v"), 7);
    EXPECT_EQ(p.getProperty_("v"), "7");
}

TEST(CppPropertiesText, WriteIsSortedKeyValueLines)
{
    // Byte 0xe9 is 233 unsigned and sorts last; compared as a signed char it would be negative and
    // come before "a".
    CppProperties p = parse("b=2\na=1\n\xe9=3\nab=4\n");
    std::ostringstream out;
    p.write(out);
    EXPECT_EQ(out.str(), "a=1\nab=4\nb=2\n\xe9=3\n"); // unsigned byte order, prefix first
}

TEST(CppPropertiesText, EmptyStreamLeavesNothingButModified)
{
    CppProperties p = parse("x=1");
    // The flag is lowered first, so that read() itself has to raise it again.
    p.setModified(false);
    std::istringstream empty;
    p.read(empty);
    EXPECT_TRUE(keysOf(p).empty());
    EXPECT_TRUE(p.isModified());
}

TEST(CppPropertiesBinary, SaveAndLoadRestoreExactly)
{
    CppProperties p;
    p.setProperty("a", "1");
    p.setProperty("", "empty key");
    // The explicit length 3 keeps the NUL and the y; without it the string would end after x.
    p.setProperty("nul", std::string("x\0y", 3));
    p.setProperty("blank", "");
    std::ostringstream out;
    p.save(out);
    std::string bytes = out.str();
    // A key is written as a 4-byte length followed by its bytes, so length 0 gives four zero
    // bytes.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\0", 4)); // the empty key sorts first
    CppProperties q;
    // load() must replace the content, not merge into it: if this key survived, the key lists
    // would differ.
    q.setProperty("stale", "gone");
    std::istringstream in(bytes);
    q.load(in);
    EXPECT_EQ(keysOf(q), keysOf(p));
    for (const auto& k : keysOf(p)) {
        EXPECT_EQ(q.getProperty(k), p.getProperty(k)) << k;
    }
    EXPECT_TRUE(q.isModified());
}

TEST(CppPropertiesBinary, DamagedInputNeverReadsPastTheStream)
{
    // The inputs are cut-off versions of the saved form, a little-endian length and then that many
    // bytes, for key and value in turn. A key that is cut short is still stored, but a length that
    // is itself incomplete stores nothing.
    struct Case {
        std::string bytes;
        size_t keys;
    } cases[] = {
        {std::string(), 0},
        {std::string("\x01\x00", 2), 0},                          // short key count: not stored
        {std::string("\x01\0\0\0k", 5), 1},                       // key without value: value ""
        {std::string("\xff\xff\xff\xff" "abc", 7), 1},            // count far beyond the data
        {std::string("\x01\0\0\0k\x05\0\0\0ab", 11), 1},          // short value
    };
    for (const auto& c : cases) {
        CppProperties p;
        std::istringstream in(c.bytes);
        p.load(in);
        EXPECT_EQ(keysOf(p).size(), c.keys);
    }
    // The target starts with text to show that get() empties it even when the stream yields
    // nothing.
    std::string s = "junk";
    std::istringstream empty;
    CppProperties::get(empty, s);
    EXPECT_EQ(s, "");
}

TEST(CppPropertiesSet, SetPropertyAndModifiedFlag)
{
    CppProperties p;
    EXPECT_FALSE(p.isModified());
    // A missing key already reads as "", so storing "" adds the key without changing any value a
    // getter returns.
    p.setProperty("k", "");
    EXPECT_FALSE(p.isModified()); // added with an empty value, nothing changed
    EXPECT_EQ(keysOf(p), std::vector<std::string> {"k"});
    EXPECT_FALSE(p.exist("k"));
    p.setProperty("k", "v");
    EXPECT_TRUE(p.isModified());
    p.setModified(false);
    p.setProperty("k", "v");
    EXPECT_FALSE(p.isModified());
    std::vector<std::string> keys {"existing"};
    p.getKeys(keys);
    EXPECT_EQ(keys, (std::vector<std::string> {"existing", "k"}));
    p.setModified(false);
    p.clear();
    EXPECT_TRUE(p.isModified());
    EXPECT_TRUE(keysOf(p).empty());
}

class CppPropertiesFile : public sp::test::RootedTest {};

TEST_F(CppPropertiesFile, LoadsAFileAndReportsUnreadableOnesByName)
{
    root_.writeFile("/sp/etc/a.prop", "path.hce.conf=/sp/etc/hce.conf\n# comment\nx = 1\n");
    CppProperties p;
    p.load(root_.path("/sp/etc/a.prop"));
    EXPECT_EQ(p.getProperty("path.hce.conf"), "/sp/etc/hce.conf");
    EXPECT_EQ(p.getInt("x"), 1);

    // A path that does not exist gives 0x1e0001; one that exists but is no regular file gives
    // 0x1e0002.
    struct Case {
        std::string path;
        uint32_t code;
    } cases[] = {
        {root_.path("/sp/etc/missing.prop"), 0x1e0001},
        {root_.path("/sp/etc"), 0x1e0002}, // a directory opens but cannot be read
        {root_.path("/sp/etc/fifo.prop"), 0x1e0002}, // no blocking open, no endless read
        {"/dev/zero", 0x1e0002},
    };
    // The table holds just the path, so the pipe can be made here, but it must exist before the
    // loop or its row would get the code of a missing file.
    ASSERT_EQ(::mkfifo(root_.path("/sp/etc/fifo.prop").c_str(), 0600), 0);
    for (const auto& c : cases) {
        try {
            p.load(c.path);
            ADD_FAILURE() << c.path;
        } catch (const SPException& e) {
            EXPECT_EQ(e.getErrCode(), c.code);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
        EXPECT_EQ(p.getInt("x"), 1) << "content kept after a failed load";
    }
    // Root can read a file whatever its mode bits say, so mode 0 proves something for other users
    // alone.
    if (::geteuid() != 0) {
        root_.writeFile("/sp/etc/locked.prop", "x=2\n");
        ::chmod(root_.path("/sp/etc/locked.prop").c_str(), 0);
        EXPECT_THROW(p.load(root_.path("/sp/etc/locked.prop")), SPException);
    }
}

TEST_F(CppPropertiesFile, BadBytesNeverBreakTheReader)
{
    // The length 12 counts both NULs and the newline; it must be adapted when the text changes.
    std::string nul("k\0ey=va\0lue\n", 12);
    std::string longLine = "long=" + std::string(200000, 'v') + "\n";
    std::string crOnly = "a=1\rb=2\rc=3";
    root_.writeFile("/x.prop", nul + longLine + crOnly + "\n=\n\n\n");
    CppProperties p;
    p.load(root_.path("/x.prop"));
    EXPECT_EQ(p.getProperty(std::string("k\0ey", 4)), std::string("va\0lue", 6));
    EXPECT_EQ(p.getProperty("long").size(), 200000u);
    EXPECT_EQ(p.getProperty("a"), "1\rb=2\rc=3"); // CR alone does not end a line
    EXPECT_EQ(p.getInt(std::string("k\0ey", 4)), 0);
    root_.writeFile("/empty.prop", "");
    // p still holds the keys of x.prop here, so an empty result shows that loading an empty file
    // drops them.
    p.load(root_.path("/empty.prop"));
    EXPECT_TRUE(keysOf(p).empty());
}

} // namespace
