// Pure-logic parts of the mail transport: base64 both ways, MD5 and
// HMAC-MD5, the AUTH strings, the ISO-2022-JP converter (glibc's iconv as
// the oracle for JIS X 0208 text) and RFC 2047 encoded words.

#include "remote/mail/MailInternal.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

std::string b64(const std::string& in, int size = 4096)
{
    std::vector<char> out(static_cast<size_t>(size) + 1, '\0');
    mail_base64(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()), out.data(), size);
    return out.data();
}

std::string hex(const unsigned char* d, size_t n)
{
    static const char h[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += h[d[i] >> 4];
        s += h[d[i] & 15];
    }
    return s;
}

std::string conv(const std::string& in, int body = 0)
{
    std::vector<unsigned char> out(1 << 20);
    size_t n = kanji_convert_text(body, reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data(),
                                  out.size());
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

// glibc's conversion, flushed so that it ends in ASCII mode.
bool iconvTo(const char* from, const char* to, const std::string& in, std::string* out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::vector<char> buf(in.size() * 4 + 16);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = buf.data();
    size_t ol = buf.size();
    bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
    iconv_close(cd);
    out->assign(buf.data(), static_cast<size_t>(op - buf.data()));
    return ok;
}

const std::string ESC = "\x1b";

} // namespace

TEST(Base64, EncoderMatchesRfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, b64(c.first)) << c.first;
    }
}

TEST(Base64, EncoderStopsWhereTheRoomEnds)
{
    std::vector<char> out(16, '\0');
    const unsigned char in[] = "abcdefghij";
    // Room for 8 characters: two groups, six bytes consumed.
    EXPECT_EQ(6, mail_base64(in, 10, out.data(), 8));
    EXPECT_STREQ("YWJjZGVm", out.data());
    // 54 bytes make one 72-character line.
    std::string line(54, 'x');
    EXPECT_EQ(72u, b64(line, 72).size());
}

TEST(Base64, DecoderFollowsTheTransportsRules)
{
    struct Case {
        std::string in;
        int size;
        std::string out;
    };
    const Case cases[] = {
        {"Zm9vYmFy", 64, "foobar"},
        {"Zm9vYg==", 64, "foob"},
        {"Zm9vYmE=", 64, "fooba"},
        {"Zm9v\r\nYmFy", 64, "foo"},     // a group that starts with CR LF ends it
        {"Zg==Zm9v", 64, "f"},           // a short group ends the decoding
        {"Zm9vYmFy", 6, "foo"},          // fewer than three bytes of room left
        {"Zm", 64, "f"},                 // the NUL after the input counts as padding
        {"Z*9v", 64, std::string("\x64\x0f\x6f", 3)},   // a stray character reads as a padding mark of value 0
        {"", 64, ""},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> out(static_cast<size_t>(c.size) + 1, 0xEE);
        int n = mail_base64Decode(c.in.data(), static_cast<int>(c.in.size()), out.data(), c.size);
        EXPECT_EQ(c.out, std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n))) << c.in;
        EXPECT_EQ(0, out[static_cast<size_t>(n)]) << "NUL after the output: " << c.in;
    }
}

TEST(Md5, DigestAndHmacMatchTheRfcVectors)
{
    ZUMAIL_MD5_CTX ctx;
    unsigned char d[16];
    ZUMAIL_MD5Init(&ctx);
    ZUMAIL_MD5Update(&ctx, reinterpret_cast<const unsigned char*>("abc"), 3);
    ZUMAIL_MD5Final(d, &ctx);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex(d, 16));
    EXPECT_EQ(nullptr, ctx.evp);

    // RFC 2104 test case 2.
    const char* text = "what do ya want for nothing?";
    mail_mkmd5(reinterpret_cast<const unsigned char*>(text), static_cast<int>(strlen(text)),
               reinterpret_cast<const unsigned char*>("Jefe"), 4, d);
    EXPECT_EQ("750c783e6ab0b503eaa86e310a5db738", hex(d, 16));

    // An empty password is an all-zero key.
    mail_mkmd5(reinterpret_cast<const unsigned char*>("x"), 1, nullptr, 0, d);
    EXPECT_EQ("5a470ef74cd7af75c375be99c6ef771f", hex(d, 16));
}

TEST(AuthStrings, CramMd5MatchesRfc2195Example)
{
    unsigned char challenge[512];
    const char* b64challenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
    mail_base64Decode(b64challenge, static_cast<int>(strlen(b64challenge)), challenge, sizeof(challenge));
    EXPECT_STREQ("<1896.697170952@postoffice.reston.mci.net>", reinterpret_cast<char*>(challenge));
    char out[512];
    mail_getauthcramStr("tim", "tanstaaftanstaaf", reinterpret_cast<char*>(challenge), out, sizeof(out));
    EXPECT_STREQ("dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", out);
}

TEST(AuthStrings, PlainAndLogin)
{
    char out[512];
    mail_getauthplainStr("user", "pw", out, sizeof(out));
    EXPECT_EQ(b64(std::string("user\0user\0pw", 12)), out);
    mail_getauthplainStr("user", "", out, sizeof(out));
    EXPECT_EQ(b64(std::string("user\0user\0", 10)), out);
    char u[128];
    char p[128];
    mail_getauthloginStr("user", "pw", u, sizeof(u), p, sizeof(p));
    EXPECT_STREQ("dXNlcg==", u);
    EXPECT_STREQ("cHc=", p);
}

TEST(AuthChoice, MechanismMasks)
{
    EXPECT_EQ(7, mail_getauthinfo("250-AUTH LOGIN PLAIN CRAM-MD5\r\n"));
    EXPECT_EQ(2, mail_getauthinfo("250-AUTH PLAIN\r\n"));
    EXPECT_EQ(0, mail_getauthinfo(""));
    MailAuth rec{};
    struct {
        int type;
        int server;
        int rc;
        int allowed;
    } cases[] = {{1, 7, 0, 7}, {2, 7, 0, 4}, {3, 7, 0, 2}, {4, 7, 0, 1}, {2, 2, -202, 0}, {5, 7, -202, 0}};
    for (const auto& c : cases) {
        rec.type = c.type;
        int allowed = -1;
        EXPECT_EQ(c.rc, mail_checkAuth(&rec, c.server, &allowed)) << c.type;
        EXPECT_EQ(c.allowed, allowed) << c.type;
    }
}

// ---------------------------------------------------------------------------
// ISO-2022-JP conversion.

TEST(Kanji, JisX0208TextMatchesIconvFromEucAndShiftJis)
{
    // Every character of rows 1 to 8 and samples of the kanji rows, as
    // sentences mixed with ASCII.
    std::vector<std::string> eucTexts;
    for (int row = 1; row <= 84; row += (row < 8 ? 1 : 7)) {
        std::string t = "Row " + std::to_string(row) + ": ";
        for (int col = 0x21; col <= 0x7E; ++col) {
            std::string ch = {static_cast<char>(0x80 | (0x20 + row)), static_cast<char>(0x80 | col)};
            std::string probe;
            if (iconvTo("EUC-JP", "UTF-8", ch, &probe)) {
                t += ch;
            }
        }
        t += " end\r\n";
        eucTexts.push_back(t);
    }
    eucTexts.push_back("\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf ABC \xb4\xc1\xbb\xfa");   // hiragana, kanji
    eucTexts.push_back("\xc6\xfc\xcb\xdc\xb8\xec");                                       // 日本語
    eucTexts.push_back("\xf3\xf3\xa4\xa2");   // a row-83 kanji first (open code), then hiragana
    int checked = 0;
    for (const auto& euc : eucTexts) {
        std::string expected;
        ASSERT_TRUE(iconvTo("EUC-JP", "ISO-2022-JP", euc, &expected));
        EXPECT_EQ(expected, conv(euc, 1).substr(0, std::string::npos)) << "EUC-JP input " << checked;
        std::string sjis;
        ASSERT_TRUE(iconvTo("EUC-JP", "SHIFT_JIS", euc, &sjis));
        std::string sjisOut = conv(sjis, 1);
        // Shift_JIS text that only holds ambiguous pairs converts as EUC-JP;
        // every sample here has a deciding byte.
        EXPECT_EQ(expected, sjisOut) << "Shift_JIS input " << checked;
        std::string iso;
        ASSERT_TRUE(iconvTo("EUC-JP", "ISO-2022-JP", euc, &iso));
        EXPECT_EQ(expected, conv(iso, 1)) << "ISO-2022-JP input " << checked;
        ++checked;
    }
    EXPECT_GT(checked, 15);
}

TEST(Kanji, EdgeCasesOfTheConverter)
{
    struct Case {
        const char* what;
        std::string in;
        int body;
        std::string out;
    };
    const Case cases[] = {
        {"ascii unchanged", "Hello, world\r\n", 1, "Hello, world\r\n"},
        {"euc hiragana a", "\xa4\xa2", 1, ESC + "$B\x24\x22" + ESC + "(B"},
        {"sjis hiragana a", "\x82\xa0", 1, ESC + "$B\x24\x22" + ESC + "(B"},
        {"jis78 escape normalised", ESC + "$@\x24\x22" + ESC + "(J", 1, ESC + "$B\x24\x22" + ESC + "(B"},
        {"kanji line then CRLF", "\xa4\xa2\r\n", 1, ESC + "$B\x24\x22" + ESC + "(B\r\n"},
        {"header drops CRLF", "ab\r\ncd", 0, "abcd"},
        {"dot line doubled", "a\r\n.\r\nb", 1, "a\r\n..\r\nb"},
        {"leading dot doubled", ".x\r\n", 1, "..x\r\n"},
        {"inner dot kept", "a.b\r\n", 1, "a.b\r\n"},
        {"unknown escape written back", ESC + "$Z", 1, ESC + "$Z"},
        {"sjis decided by second byte", "\xe0\x40", 1, ESC + "$B\x5f\x21" + ESC + "(B"},
        {"only ambiguous pairs convert as euc", "\xe0\xa1\xe0\xa2", 1, ESC + "$B\x60\x21\x60\x22" + ESC + "(B"},
        {"begins with 8E: shift_jis", "\x8e\x40", 1, ESC + "$B\x3b\x21" + ESC + "(B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.out, conv(c.in, c.body)) << c.what;
    }
}

TEST(Kanji, HalfWidthKatakanaFoldToFullWidth)
{
    struct Case {
        const char* what;
        std::string in;
        std::string jis;   // expected JIS X 0208 bytes after the leading kanji
    };
    // Each input starts with an EUC-JP kanji so the code is established.
    const std::string kan = "\xb4\xc1";   // 漢 = 0x3441
    const Case cases[] = {
        {"ka", kan + "\x8e\xb6", "\x34\x41\x25\x2b"},
        {"ka + voiced = ga", kan + "\x8e\xb6\x8e\xde", "\x34\x41\x25\x2c"},
        {"ha + semi-voiced = pa", kan + "\x8e\xca\x8e\xdf", "\x34\x41\x25\x51"},
        {"ho + semi-voiced = po", kan + "\x8e\xce\x8e\xdf", "\x34\x41\x25\x5d"},
        {"u + voiced stays two", kan + "\x8e\xb3\x8e\xde", "\x34\x41\x25\x26\x21\x2b"},
        {"ka then ki", kan + "\x8e\xb6\x8e\xb7", "\x34\x41\x25\x2b\x25\x2d"},
        {"prolonged sound mark", kan + "\x8e\xb0", "\x34\x41\x21\x3c"},
        {"ideographic space", kan + "\x8e\xa0", "\x34\x41\x21\x21"},
        {"wo", kan + "\x8e\xa6", "\x34\x41\x25\x72"},
        {"n", kan + "\x8e\xdd", "\x34\x41\x25\x73"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ESC + "$B" + c.jis + ESC + "(B", conv(c.in, 1)) << c.what;
    }
    // 7-bit katakana after SO and after ESC ( I, with the marks as 0x5E/0x5F.
    EXPECT_EQ(ESC + "$B\x25\x2c" + ESC + "(B", conv(std::string("\x0e\x36\x5e\x0f"), 1));
    EXPECT_EQ(ESC + "$B\x25\x51" + ESC + "(Bx", conv(ESC + "(I\x4a\x5f" + ESC + "(Bx", 1));
}

TEST(Kanji, LongBodyStreamsWithoutLoss)
{
    // A long text through the body rounds: the output of the rounds joined
    // equals a one-shot conversion, with a look-ahead released near a round
    // boundary.
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "\xa4\xa2\xa4\xa4 line " + std::to_string(i) + "\r\n";
        if (i % 37 == 0) {
            text += std::string(30, '\xe0') + "\xa1\xa1";   // open-code pairs
        }
    }
    std::string expected = conv(text, 1);
    ASSERT_GT(expected.size(), 8192u);
    // Stream through the writer hook of the message text by hand: the
    // converter pauses, then resumes.
    KanjiState st;
    kanji_init(&st, 0, 1);
    st.in = reinterpret_cast<const unsigned char*>(text.data());
    st.inLeft = text.size();
    std::string joined;
    int rounds = 0;
    for (;;) {
        std::vector<unsigned char> buf(1024 + 512);
        st.out = buf.data();
        st.outRoom = buf.size();
        st.reserve = 512;
        kanji_set_current(&st);
        int done = kanji_convert();
        joined.append(reinterpret_cast<char*>(buf.data()), buf.size() - st.outRoom);
        ++rounds;
        if (done) {
            break;
        }
    }
    EXPECT_GT(rounds, 3);
    EXPECT_EQ(expected, joined);
}

TEST(EncodedWords, JapaneseBetweenAsciiWords)
{
    MailSession s{};
    char out[1014];
    std::string subject = "Report \xc6\xfc\xcb\xdc end";   // 日本
    mail_kanji(0, &s, subject.data(), static_cast<int>(subject.size()), out, 1013);
    std::string run = ESC + "$B\x46\x7c\x4b\x5c" + ESC + "(B";
    EXPECT_EQ("Report =?ISO-2022-JP?B?" + b64(run) + "?= end", std::string(out));

    mail_kanji(0, &s, "plain", 5, out, 1013);
    EXPECT_STREQ("plain", out);

    // A small room cuts the text and never writes past it.
    char small[30];
    memset(small, 'Z', sizeof(small));
    mail_kanji(0, &s, subject.data(), static_cast<int>(subject.size()), small, 25);
    EXPECT_LE(strlen(small), 25u);
}

TEST(TextCheck, NonAsciiAndControlBytes)
{
    EXPECT_EQ(0, mail_textchk("abc\r\n", 5));
    EXPECT_EQ(1, mail_textchk("a\tb", 3));
    EXPECT_EQ(1, mail_textchk("\xa4\xa2", 2));
}
