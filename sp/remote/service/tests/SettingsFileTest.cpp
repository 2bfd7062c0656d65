// Settings-format files: reader and writer, categories, password coding,
// Shift-JIS conversion and language suffix.

#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ServiceTestSupport.h"

namespace fs = std::filesystem;
using namespace sp::remote::zu::test;

namespace {

// Works on one scratch file under the test root. Both helpers pass a single key record, so each
// call shows the effect of one key on the whole file.
class SettingsFileTest : public ServiceTest {
protected:
    const char* file = "/opt/QZKPrlib/etc/test.dft";

    // Reads one key of a category (NULL: whole file); "<absent>" when unset.
    std::string readKey(const char* category, const char* key, int* rc = nullptr)
    {
        // The null value set here is what stays behind when the library finds no value for the
        // key, and it becomes "<absent>" below.
        zu_def_key k[1] = {{key, nullptr}};
        char* buf = nullptr;
        int r = ZU_ReadDefaultFile(category, file, 0, k, 1, &buf);
        if (rc)
            *rc = r;
        // Copies the value before buf is freed, since the value may point into that buffer.
        std::string v = k[0].value ? k[0].value : "<absent>";
        free(buf);
        return v;
    }
    int writeKey(const char* category, const char* key, const char* value)
    {
        // The record's value is a plain char pointer, hence the cast. A null value is allowed and
        // adds no line to the file.
        zu_def_key p[1] = {{key, const_cast<char*>(value)}};
        return ZU_WriteDefaultFile2(category, file, 0, p, 1);
    }
};

} // namespace

TEST_F(SettingsFileTest, ReaderCases)
{
    // Return 0 with "<absent>" means the category was found but gave no value for the key; 5 means
    // the category itself was not found. Blanks around the key and in front of the value are
    // dropped and inner ones stay, so "  MailTo=  \t x y\r\n" gives "x y".
    struct { const char* text; const char* category; const char* key; const char* value; int rc; } cases[] = {
        {"[Common]\nMailTo=a@b\n", "Common", "MailTo", "a@b", 0},
        {"[Common]\nMailTo =a@b\n", "Common", "MailTo", "a@b", 0},                       // blank before "="
        {"[Common]\n  MailTo=  \t x y\r\n", "Common", "MailTo", "x y", 0},
        {"[Common]\nMailTo=\n", "Common", "MailTo", "<absent>", 0},                       // empty: absent
        {"[Common]\nMailTo=first\nMailTo=second\n", "Common", "MailTo", "second", 0},     // last counts
        {"[Common]xyz\nMailTo=pre\n", "Common", "MailTo", "pre", 0},                      // prefix match
        {"[Other]\nMailTo=o\n[Common]\nX=1\n[Next]\nMailTo=n\n", "Common", "MailTo", "<absent>", 0},
        {"[Common]\nMailTo=1\n[Common]\nMailTo=2\n", "Common", "MailTo", "1", 0},        // first occurrence
        {"MailTo=top\n[Common]\nMailTo=c\n", nullptr, "MailTo", "c", 0},                 // whole file
        {"[Other]\nMailTo=o\n", "Common", "MailTo", "<absent>", 5},
        {"[Common]\nmailto=lower\n", "Common", "MailTo", "<absent>", 0},                 // case-sensitive
        {"[[Common]]\nMailTo=b\n", "[Common]", "MailTo", "<absent>", 5},
        {"[Common]\r\nMailTo=crlf\r\n[Next]\r\nMailTo=n\r\n", "Common", "MailTo", "crlf", 0},
    };
    for (const auto& c : cases) {
        root_.writeFile(file, c.text);
        int rc = 0;
        EXPECT_EQ(readKey(c.category, c.key, &rc), c.value) << c.text;
        EXPECT_EQ(rc, c.rc) << c.text;
    }
    fs::remove(root_.path(file));
    int rc = 0;
    readKey("Common", "MailTo", &rc);
    EXPECT_EQ(rc, -27);
    EXPECT_EQ(ZU_ErrorLocation, 0x070102u);
    char* buf = nullptr;
    zu_def_key k[1] = {{"x", nullptr}};
    // One character over the longest category name, 128, is refused with -19 although the file is
    // missing too, which alone would give -27.
    EXPECT_EQ(ZU_ReadDefaultFile(std::string(129, 'c').c_str(), file, 0, k, 1, &buf), -19);
}

TEST_F(SettingsFileTest, WriterCases)
{
    // The writer replaces the first line of a key and is stricter than the reader about its form:
    // "MailTo =a" is not taken for MailTo, so a new line is added after it. In the category it
    // rewrites, blank lines and lines without "=" are dropped, while those of other categories
    // stay. With a null category the line "top" is kept. A null value changes nothing, not even a
    // missing last newline.
    struct { const char* before; const char* category; const char* key; const char* value; const char* after; } cases[] = {
        {"[Common]\nMailTo=a\nX=1\n", "Common", "MailTo", "b", "[Common]\nMailTo=b\nX=1\n"},
        {"[Common]\nMailTo =a\n", "Common", "MailTo", "b", "[Common]\nMailTo =a\nMailTo=b\n"},
        {"[Common]\nMailTo=1\nMailTo=2\n", "Common", "MailTo", "3", "[Common]\nMailTo=3\nMailTo=2\n"},
        {"[Common]\nX=1\n", "Other", "K", "v", "[Common]\nX=1\n[Other]\nK=v\n"},
        {"[Common]\nX=1\n", "Common", "K", nullptr, "[Common]\nX=1\n"},
        {"pre\n[Common]\n\nX=1\nno equals\n[Next]\n\nnoeq\n", "Common", "X", "2",
         "pre\n[Common]\nX=2\n[Next]\n\nnoeq\n"},
        {"[Common]\nX=1\n[Next]\nY=1\n", "Common", "New", "n", "[Common]\nX=1\nNew=n\n[Next]\nY=1\n"},
        {"[Common]xyz\nX=1\n", "Common", "X", "9", "[Common]xyz\nX=9\n"},
        {"[A]\nX=1\n[A]\nX=2\n", "A", "X", "3", "[A]\nX=3\n[A]\nX=2\n"},
        {"top\nX=1\n", nullptr, "X", "2", "top\nX=2\n"},
        {"top\n", nullptr, "Chksum", "00000001", "top\nChksum=00000001\n"},
        {"[Common]\nX=1", "Common", "K", "v", "[Common]\nX=1\nK=v\n"},          // last line without newline
        {"0", "Common", "K", "v", "0\n[Common]\nK=v\n"},
        {"[Common]\nX=1", "Common", "X", "2", "[Common]\nX=2\n"},
        {"[Common]\nX=1", "Common", "K", nullptr, "[Common]\nX=1"},
    };
    for (const auto& c : cases) {
        root_.writeFile(file, c.before);
        ASSERT_EQ(writeKey(c.category, c.key, c.value), 0) << c.before;
        EXPECT_EQ(read(file), c.after) << c.before;
    }
    // The reader still takes the last line of a key the writer did not replace.
    root_.writeFile(file, "[Common]\nMailTo=1\nMailTo=2\n");
    writeKey("Common", "MailTo", "3");
    EXPECT_EQ(readKey("Common", "MailTo"), "2");
    EXPECT_EQ(writeKey("Common", "K", "v") , 0);
    // A rewrite needs an existing file: a missing one gives -27 even with no records to write, and
    // is not a reason to create it.
    EXPECT_EQ(ZU_WriteDefaultFile2("Common", "/opt/none.dft", 0, nullptr, 0), -27);
}

TEST_F(SettingsFileTest, FailedRewriteKeepsThePreviousFile)
{
    std::string before = "[Common]\nX=1\n";
    root_.writeFile(file, before);
    // Four times the 16384-byte limit set below, so the rewrite must fail partway through its
    // output.
    const std::string big(64 * 1024, 'v');
    // The rewrite meets a full file system: writes past 16 KiB fail.
    int rc = inChild([&] {
        // By default SIGXFSZ ends the process when the limit is passed. Ignored, it lets write
        // fail with an error that the library can handle and return.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {16384, 16384};
        // The limit applies to the whole process, so it is set in the child only; the parent must
        // still be able to write files for later tests.
        setrlimit(RLIMIT_FSIZE, &lim);
        // An exit status holds 0 to 255, so the code is negated: -27 arrives in the parent as 27.
        return -writeKey("Common", "Big", big.c_str());
    });
    EXPECT_EQ(rc, 27);
    EXPECT_EQ(read(file), before);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root_.path(kDataDir)))
        left.push_back(e.path().filename());
    // No partly written helper file may stay beside the settings file after the failure.
    EXPECT_EQ(left, std::vector<std::string>{"test.dft"});
}

TEST_F(SettingsFileTest, PasswordKeysMakeTheFileOwnerOnly)
{
    root_.writeFile(file, "[Common]\nX=1\n");
    ::chmod(root_.path(file).c_str(), 0644);
    // Rewriting an ordinary key must keep the mode at 0644. Writing Pop3Passwd must take away the
    // access of group and others, because the file then holds a password.
    writeKey("Common", "X", "2");
    struct stat st {};
    stat(root_.path(file).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    writeKey("Common", "Pop3Passwd", "abcd");
    stat(root_.path(file).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, CategoryNamesAndRemoval)
{
    // 131 bytes fit the longest result exactly: 128 characters of name, two brackets and the
    // terminating null.
    char out[131];
    EXPECT_EQ(ZU_CheckCategoryStr("Common", out, 131), 0);
    EXPECT_STREQ(out, "[Common]");
    EXPECT_EQ(ZU_CheckCategoryStr("[Common]", out, 131), 0);
    EXPECT_STREQ(out, "[Common]");
    EXPECT_EQ(ZU_CheckCategoryStr(std::string(128, 'c').c_str(), out, 131), 0);
    EXPECT_EQ(ZU_CheckCategoryStr(std::string(129, 'c').c_str(), out, 131), -19);
    EXPECT_EQ(ZU_CheckCategoryStr(nullptr, out, 131), 0);

    // A heading counts only at the start of a line, so "x[A]" is passed over. The range found
    // starts after the heading line and ends just before "[B]", with e pointing one past the last
    // character.
    const std::string img = "x[A]\n[A]\nk=1\n[B]\nm=2\n";
    const char *s = nullptr, *e = nullptr;
    ASSERT_EQ(ZU_CheckCategoryData("A", img.c_str(), static_cast<long>(img.size()), &s, &e), 0);
    EXPECT_EQ(std::string(s, e), "k=1\n");
    EXPECT_EQ(ZU_CheckCategoryData("C", img.c_str(), static_cast<long>(img.size()), &s, &e), 5);

    // Removal takes the heading and its lines up to the next heading or the end of the file. A
    // category that is not there leaves the text as it was and still returns 0.
    struct { const char* before; const char* category; const char* after; } cases[] = {
        {"[A]\na=1\n[B]\nb=1\n[C]\nc=1\n", "B", "[A]\na=1\n[C]\nc=1\n"},
        {"[A]\na=1\n[B]\nb=1\n", "B", "[A]\na=1\n"},
        {"[A]\na=1\n", "Z", "[A]\na=1\n"},
        {"[A]\na=1\n[B]\n", "A", "[B]\n"},
    };
    for (const auto& c : cases) {
        root_.writeFile(file, c.before);
        EXPECT_EQ(ZU_DelCatDataFromDefFile(file, c.category), 0);
        EXPECT_EQ(read(file), c.after) << c.before;
    }
    // A missing file counts as success, since there is nothing to remove; a null path is an
    // argument error.
    EXPECT_EQ(ZU_DelCatDataFromDefFile("/opt/none", "A"), 0);
    EXPECT_EQ(ZU_DelCatDataFromDefFile(nullptr, "A"), -19);
}

TEST_F(SettingsFileTest, PasswordCodingLengthsAndRoundTrips)
{
    // Each character carries six bits and there is no padding, so n bytes need 8n/6 characters,
    // rounded up: "abcd" has 32 bits and takes 6, the last entry has 11 bytes or 88 bits and takes
    // 15.
    struct { const char* clear; size_t encoded; } cases[] = {
        {"", 0}, {"a", 2}, {"ab", 3}, {"abc", 4}, {"abcd", 6}, {"abcdef", 8}, {"p@ss w0rd!\x7f", 15}};
    for (const auto& c : cases) {
        char* enc = nullptr;
        ASSERT_EQ(ZU_EncodeDecodeString(0, c.clear, &enc), 0);
        EXPECT_EQ(strlen(enc), c.encoded) << c.clear;
        // An encoded value is stored on a "key=value" line, where these characters would break the
        // format.
        EXPECT_EQ(std::string(enc).find_first_of("=\r\n"), std::string::npos);
        char* dec = nullptr;
        ASSERT_EQ(ZU_EncodeDecodeString(1, enc, &dec), 0);
        EXPECT_STREQ(dec, c.clear);
        free(enc);
        free(dec);
    }
    // Starts from a non-null pointer, so the null seen after the refusal must have been stored by
    // the call.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(ZU_EncodeDecodeString(1, "ab~c", &out), -1);   // "~" is outside the alphabet
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZU_ErrorLocation, 0x4802FFu);
    EXPECT_EQ(ZU_EncodeDecodeString(0, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    // A single last character gives one more byte with its six bits on top.
    char* two = nullptr;
    char* one = nullptr;
    ZU_EncodeDecodeString(0, "\xfc", &two);   // 111111 00 -> two characters
    ASSERT_EQ(strlen(two), 2u);
    two[1] = '\0';
    ASSERT_EQ(ZU_EncodeDecodeString(1, two, &one), 0);
    EXPECT_EQ(static_cast<unsigned char>(one[0]), 0xFCu);
    free(two);
    free(one);
}

TEST_F(SettingsFileTest, PasswordAlphabetFromAnOwnerOnlyKeyFile)
{
    // Builds 64 different characters, one for each six-bit value: digits stand for 0 to 9, small
    // letters for 10 to 35, capitals for 36 to 61, then "+" and "/".
    std::string alpha;
    for (char c = '0'; c <= '9'; ++c) alpha += c;
    for (char c = 'a'; c <= 'z'; ++c) alpha += c;
    for (char c = 'A'; c <= 'Z'; ++c) alpha += c;
    alpha += "+/";
    const std::string key = std::string(kDataDir) + "zucode.key";
    char* builtin = nullptr;
    // Result without a key file, kept to show further down that a key file was ignored.
    ZU_EncodeDecodeString(0, "abc", &builtin);

    root_.writeFile(key, alpha + "\n");
    ::chmod(root_.path(key).c_str(), 0644);   // readable by others: ignored
    char* enc = nullptr;
    ZU_EncodeDecodeString(0, "abc", &enc);
    EXPECT_STREQ(enc, builtin);
    free(enc);

    // Written before the key file came: still read with the built-in one.
    char* before = nullptr;
    ZU_EncodeDecodeString(0, "secret", &before);

    ::chmod(root_.path(key).c_str(), 0600);
    ZU_EncodeDecodeString(0, "abc", &enc);
    // "abc" = 011000 010110 001001 100011 -> 24 22 9 35 in the key's order,
    // behind the mark of the alphabet that wrote it.
    ASSERT_NE(enc, nullptr);
    // 14 is a mark of 10 characters, eight between two "!", followed by the 4 that encode three
    // bytes. In this alphabet 24 is "o", 22 is "m", 9 is "9" and 35 is "z".
    ASSERT_EQ(strlen(enc), 14u) << enc;
    EXPECT_EQ(enc[0], '!');
    EXPECT_EQ(enc[9], '!');
    EXPECT_STREQ(enc + 10, "om9z");
    char* dec = nullptr;
    ASSERT_EQ(ZU_EncodeDecodeString(1, enc, &dec), 0);
    EXPECT_STREQ(dec, "abc");
    free(dec);
    // This value has no mark, so it is decoded with the built-in alphabet even while a valid key
    // file is installed.
    ASSERT_EQ(ZU_EncodeDecodeString(1, before, &dec), 0);
    EXPECT_STREQ(dec, "secret");
    free(dec);
    free(before);

    // Another alphabet installed, or none: the marked value is refused, not
    // decoded into garbage.
    std::string other = alpha;
    // The swapped alphabet is still valid, and "om9z" uses neither "0" nor "1", so those four
    // characters would decode to the same bytes. The refusal therefore has to come from the mark.
    std::swap(other[0], other[1]);
    for (const std::string& now : {other, std::string()}) {
        if (now.empty())
            ::unlink(root_.path(key).c_str());
        else {
            root_.writeFile(key, now + "\n");
            ::chmod(root_.path(key).c_str(), 0600);
        }
        dec = reinterpret_cast<char*>(1);
        EXPECT_EQ(ZU_EncodeDecodeString(1, enc, &dec), -1) << now;
        EXPECT_EQ(dec, nullptr);
    }
    free(enc);

    // The length is still 64, but "0" appears twice and "/" is missing, so two values would share
    // one character and could not be told apart.
    root_.writeFile(key, alpha.substr(0, 63) + "0\n");   // a repeated character: ignored
    ::chmod(root_.path(key).c_str(), 0600);
    ZU_EncodeDecodeString(0, "abc", &enc);
    EXPECT_STREQ(enc, builtin);
    free(enc);
    free(builtin);
}

TEST_F(SettingsFileTest, ShiftJisToEucMatchesTheCLibraryForJisX0208)
{
    std::string sjis, expected;
    iconv_t cd = iconv_open("EUC-JP", "SHIFT_JIS");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int compared = 0;
    for (unsigned l = 0x81; l <= 0xEF; ++l) {
        // Bytes 0xA0 to 0xDF do not lead a two-byte character in Shift-JIS; single-byte katakana
        // lie there.
        if (l > 0x9F && l < 0xE0)
            continue;
        for (unsigned t = 0x40; t <= 0xFC; ++t) {
            if (t == 0x7F)
                continue;
            char in[2] = {static_cast<char>(l), static_cast<char>(t)}, outb[8];
            char* ip = in;
            char* op = outb;
            size_t il = 2, ol = sizeof outb;
            // Puts the converter back into its initial state, so that a pair that failed has no
            // effect on the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op - outb != 2)
                continue;
            const auto b0 = static_cast<unsigned char>(outb[0]), b1 = static_cast<unsigned char>(outb[1]);
            // Keeps only results with both bytes in 0xA1 to 0xFE, the two-byte EUC form of JIS X
            // 0208.
            if (b0 < 0xA1 || b0 > 0xFE || b1 < 0xA1 || b1 > 0xFE)
                continue;
            sjis.append(in, 2);
            expected.append(outb, 2);
            ++compared;
        }
    }
    iconv_close(cd);
    // Without this floor, an iconv that rejected nearly all pairs would let the comparison pass on
    // almost no data.
    EXPECT_GT(compared, 6000);
    // All pairs go through in one run, so a pair read with the wrong length would also upset what
    // follows it. The CR LF ends must come out as LF alone.
    root_.writeFile("/var/tmp/in.txt", "A\r\n" + sjis + "z\r\n");
    ASSERT_EQ(ZU_CnvSJtoEUC("/var/tmp/in.txt", "/var/tmp/out.txt"), 0);
    EXPECT_TRUE(read("/var/tmp/out.txt") == "A\n" + expected + "z\n");

    root_.writeFile("/var/tmp/lead.txt", "ab\x88");   // a lead byte ends the input
    ASSERT_EQ(ZU_CnvSJtoEUC("/var/tmp/lead.txt", "/var/tmp/out2.txt"), 0);
    EXPECT_EQ(read("/var/tmp/out2.txt"), "ab");
    root_.writeFile("/var/tmp/empty.txt", "");
    // An empty input is a failure, just like a missing input or an output that cannot be created.
    EXPECT_EQ(ZU_CnvSJtoEUC("/var/tmp/empty.txt", "/var/tmp/o"), -1);
    EXPECT_EQ(ZU_CnvSJtoEUC("/var/tmp/none.txt", "/var/tmp/o"), -1);
    EXPECT_EQ(ZU_CnvSJtoEUC("/var/tmp/in.txt", "/no/dir/o"), -1);
}

TEST_F(SettingsFileTest, LanguageSuffixFollowsTheDefinitionLink)
{
    // The link is read under the lock file in TempDir: known before the
    // link (and the scheduler definition behind it) goes.
    char tmp[256];
    ASSERT_EQ(ZU_GetDirectory(2, sizeof tmp, tmp), 0);
    fs::create_directories(root_.path("/opt/zumra/zumra_def/deffile_JP"));
    fs::create_directories(root_.path("/opt/zumra/zumra_def/deffile_ENG"));
    const std::string link = root_.path("/opt/zumra/zumra_def/deffile");
    // The fixture created deffile as a real directory, because the scheduler definition lies below
    // it. It has to go before a link can take the name.
    fs::remove_all(link);
    char out[200];
    EXPECT_EQ(ZU_GetCategoryFromLang("Cus", out), -205);
    // The target is relative and resolves beside the link, inside the test root. What follows
    // "deffile" in the target becomes the suffix: "deffile_JP" turns "Cus" into "Cus_JP".
    fs::create_directory_symlink("deffile_JP", link);
    ASSERT_EQ(ZU_GetCategoryFromLang("Cus", out), 0);
    EXPECT_STREQ(out, "Cus_JP");
    fs::remove(link);
    fs::create_directory_symlink("deffile_ENG", link);
    // The link now points elsewhere, so this call shows that the suffix is read again and not kept
    // from the call before.
    ASSERT_EQ(ZU_GetCategoryFromLang("Cus", out), 0);
    EXPECT_STREQ(out, "Cus_ENG");
    EXPECT_EQ(ZU_GetCategoryFromLang(nullptr, out), -19);
}
