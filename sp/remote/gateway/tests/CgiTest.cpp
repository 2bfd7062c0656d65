// Request parameters of the CGI programs: readers (GET, POST, parameter
// file, multipart bodies), value search, encoding and decoding, HTML
// escaping and page buffer slots, as tables of cases.

#include <stdlib.h>
#include <unistd.h>

#include "GatewayTestSupport.h"

using namespace sp::remote::zug::test;

namespace {

// Feeds the request functions from environment variables, a piped standard input and files under a
// test root, then compares return codes and results with tables. The shared state is cgi_prm: the
// GET, POST and parameter file readers leave it at the text they read, while the decoding and
// multipart tests point it at their own text. Cases that need their own standard input,
// environment or decoding mode run in a child process, whose exit status carries the verdict back.
// SetUp and TearDown both clear the three request variables, so a test starts with none of them
// set.
class CgiTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        for (const char* v : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH"})
            unsetenv(v);
    }
    void TearDown() override
    {
        for (const char* v : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH"})
            unsetenv(v);
        // A test may have left this pointing into one of its own local strings, which are gone by
        // the time TearDown runs.
        cgi_prm = nullptr;
    }
};

// Runs fn in a child whose standard input carries `body` and then ends;
// its exit status. Bodies stay within a pipe's capacity.
int withStdin(const std::string& body, const std::function<int()>& fn)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    // The whole body is written before there is a reader, so one larger than the pipe holds would
    // block here for ever.
    const bool written = write(p[1], body.data(), body.size()) == static_cast<ssize_t>(body.size());
    // Closed before the child is made, so that no copy of the write end stays open. The child then
    // meets end of file after the body; otherwise the short read case, 9 bytes announced and 7
    // sent, would wait for more.
    close(p[1]);
    const int status = written ? inChild([&] {
        // Done in the child, so the standard input of the test process stays as it was.
        dup2(p[0], STDIN_FILENO);
        return fn();
    })
                               : -1;
    close(p[0]);
    return status;
}

} // namespace

TEST_F(CgiTest, ReadingTheRequest)
{
    // A null method, query or length leaves that variable unset, which is not the same as empty:
    // GET without QUERY_STRING gives -200, with an empty one -203. The longest text accepted is
    // 6143 characters; 6144 give -204.
    struct Case {
        const char* method;
        const char* query;
        const char* length;
        std::string body;
        int rc;
        std::string prm;
    } cases[] = {
        {nullptr, "a=1", nullptr, "", -200, ""},
        {"GET", nullptr, nullptr, "", -200, ""},
        {"GET", "", nullptr, "", -203, ""},
        {"GET", "a=1&b=2", nullptr, "", 0, "a=1&b=2"},
        {"GET", "", nullptr, "", -203, ""},
        {"POST", nullptr, nullptr, "", -200, ""},
        {"POST", nullptr, "", "", -203, ""},
        {"POST", nullptr, "0", "", -203, ""},
        {"POST", nullptr, "7", "x=1&y=2", 0, "x=1&y=2"},
        {"POST", nullptr, "9", "x=1&y=2", -200, ""},                   // short read
        {"POST", nullptr, "6143", std::string(6143, 'p'), 0, std::string(6143, 'p')},
        {"POST", nullptr, "6144", std::string(6144, 'p'), -204, ""},
    };
    const std::string q6143(6143, 'q'), q6144(6144, 'q');
    for (const Case& c : cases) {
        // The variables set here end with the child, so a null in the next case really means
        // unset.
        const int status = withStdin(c.body, [&c] {
            if (c.method)
                setenv("REQUEST_METHOD", c.method, 1);
            if (c.query)
                setenv("QUERY_STRING", c.query, 1);
            if (c.length)
                setenv("CONTENT_LENGTH", c.length, 1);
            const int rc = CGIGetPrm(0, 0);
            if (rc != c.rc)
                return 1;
            // The first comparison is of addresses: after success cgi_prm must point at the fixed
            // buffer cgi_prm_buf itself. Status 1 means a wrong return code, 2 a wrong pointer or
            // text.
            return rc == 0 && (cgi_prm != cgi_prm_buf || c.prm != cgi_prm) ? 2 : 0;
        });
        EXPECT_EQ(status, 0) << (c.method ? c.method : "-") << " " << (c.length ? c.length : "-") << " " << c.rc;
    }
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", q6143.c_str(), 1);
    EXPECT_EQ(CGIGetPrm(0, 0), 0);
    setenv("QUERY_STRING", q6144.c_str(), 1);
    EXPECT_EQ(CGIGetPrm(0, 0), -204);
    // QUERY_STRING still holds the 6144 characters just refused; this reader takes them.
    EXPECT_EQ(CGIGetPrmLarge(), 0);
    EXPECT_EQ(std::string(cgi_prm), q6144);
    // The text is released here and cgi_prm becomes null, so nothing may use the parameters after
    // this call.
    CGIGetPrmLargeFree();
    EXPECT_EQ(cgi_prm, nullptr);
    setenv("QUERY_STRING", "", 1);
    EXPECT_EQ(CGIGetPrmLarge(), -203);
    EXPECT_FALSE(logWith("QUERY_STRING is not set.").empty());
}

TEST_F(CgiTest, ParameterFile)
{
    // The number after PrmFile= names a file in /var/tmp, whose content replaces the whole query:
    // "x=1&PrmFile=123456789&y=2" yields just "a=b". Nine digits are accepted, while ten, none or
    // a path give -200. A query without PrmFile= is taken as it stands.
    struct Case {
        const char* query;
        const char* file;        // content of /var/tmp/123456789, or null
        int rc;
        const char* prm;
    } cases[] = {
        {"PrmFile=123456789", "LoginKey=5&nextwin=0", 0, "LoginKey=5&nextwin=0"},
        {"x=1&PrmFile=123456789&y=2", "a=b", 0, "a=b"},
        {"PrmFile=123456789", nullptr, -200, nullptr},
        {"PrmFile=1234567890", "a=b", -200, nullptr},        // ten digits
        {"PrmFile=../etc", "a=b", -200, nullptr},
        {"PrmFile=", "a=b", -200, nullptr},
        {"x=1", "a=b", 0, "x=1"},
    };
    setenv("REQUEST_METHOD", "GET", 1);
    for (const Case& c : cases) {
        if (c.file)
            root_.writeFile("/var/tmp/123456789", c.file);
        setenv("QUERY_STRING", c.query, 1);
        // Without this, text left by the previous case could pass for the result of this one.
        cgi_prm = nullptr;
        EXPECT_EQ(CGIGetPrm(0, 0), c.rc) << c.query;
        if (c.prm) {
            EXPECT_STREQ(cgi_prm, c.prm);
        }
        // The named file goes whatever happened.
        if (std::string(c.query).find("123456789&") != std::string::npos || std::string(c.query) == "PrmFile=123456789") {
            // Reached for the queries that name exactly this file. The other cases make no claim
            // about it, and the unlink below clears it for the next one.
            EXPECT_FALSE(root_.exists("/var/tmp/123456789")) << c.query;
        }
        ::unlink(root_.path("/var/tmp/123456789").c_str());
    }
    root_.writeFile("/var/tmp/5", std::string(6144, 'z'));
    setenv("QUERY_STRING", "PrmFile=5", 1);
    // A file of 6144 bytes gives -200, where a query string of that length gives -204, and it is
    // removed all the same.
    EXPECT_EQ(CGIGetPrm(0, 0), -200);
    EXPECT_FALSE(root_.exists("/var/tmp/5"));
}

TEST_F(CgiTest, FindingValues)
{
    // The size counts the terminator: "xyz" fits in 4 and gives -204 in 3. A name that is not
    // found gives -203. The numeric search also applies rules by name: -12 passes for Num= but -5
    // is refused for LoginKey=, and ChgAddrFlag= takes 1 but not 2.
    struct Case {
        const char* text;
        const char* name;
        int size;
        bool num;
        int rc;
        const char* value;
    } cases[] = {
        {"MyKey=1&Key=2", "Key=", 16, false, 0, "1"},      // plain substring search
        {"a=1&b=xyz", "b=", 4, false, 0, "xyz"},
        {"a=1&b=xyz", "b=", 3, false, -204, nullptr},
        {"a=1", "c=", 8, false, -203, nullptr},
        {"LoginKey=-5", "LoginKey=", 8, true, -200, nullptr},
        {"LoginKey=17", "LoginKey=", 8, true, 0, "17"},
        {"ChgAddrFlag=2", "ChgAddrFlag=", 8, true, -200, nullptr},
        {"ChgAddrFlag=1", "ChgAddrFlag=", 8, true, 0, "1"},
        {"Num=-12", "Num=", 8, true, 0, "-12"},
        {"Num=1a", "Num=", 8, true, -200, nullptr},
    };
    for (const Case& c : cases) {
        char out[64] = {0};
        EXPECT_EQ(c.num ? CGIPrmSrchNum(c.text, c.name, c.size, out) : CGIPrmSrch(c.text, c.name, c.size, out), c.rc)
            << c.text;
        if (c.value) {
            EXPECT_STREQ(out, c.value);
        }
    }
    char line[8];
    // The line feed is copied with the line, so it needs room as well as the terminator.
    EXPECT_EQ(GetLineData("ab\ncd", sizeof line, line), 0);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(GetLineData("abcdefghij\n", sizeof line, line), -204);
}

TEST_F(CgiTest, EncodingDecodingAndEscaping)
{
    struct Enc {
        std::string in;
        int rc;
        std::string out;
    } enc[] = {
        {"a b/c", 0, "a+b%2Fc"},
        {"\xA4\xA2", 0, "%A4%A2"},
        {"x\xA4", 0, "x%A4"},                 // a lone lead byte at the end: encoded alone, nothing read past it
        {"line\r\nrest", 0, "line"},
        {"*-._Az9", 0, "*-._Az9"},
        {"!\"#$%&'()+,:;<=>?@[\\]^`{|}~", 0, "%21%22%23%24%25%26%27%28%29%2B%2C%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E"},
        {std::string(341, '/'), 0, ""},        // 1023 characters and the terminator fit
        {std::string(342, '/'), -200, ""},
    };
    for (Enc& e : enc) {
        std::string in = e.in;
        std::vector<char> buf(in.begin(), in.end());
        buf.push_back('\0');
        // For "x\xA4" the buffer holds x, A4, 00, A4. An encoder that took the terminator as the
        // second byte of a pair would run on into the last A4.
        buf.push_back('\xA4');               // what follows the terminator is never read
        // The encoder is given no size, so this array has to match the limit it keeps. Each slash
        // becomes three characters: 341 of them make 1023 and fit with the terminator, 342 make
        // 1026 and are refused.
        char out[1024];
        EXPECT_EQ(CnvTextToCGIParam(buf.data(), out), e.rc) << e.in.substr(0, 20);
        // The 341 slash case leaves its expected text empty in the table, so only its return code
        // is compared.
        if (e.rc == 0 && e.in.size() < 300) {
            EXPECT_EQ(std::string(out), e.out);
        }
    }
    // The size includes the terminator. In "ab<c" with size 5, two characters are used and "&#60;"
    // needs five more, so neither the entity nor the c after it is written.
    struct Disp {
        const char* in;
        int size;
        const char* out;
    } disp[] = {
        {"<b>", 64, "&#60;b&#62;"},
        {"a b", 64, "a&nbsp;b"},
        {"x'y\"#&", 64, "x&#39;y&#34;&#35;&#38;"},
        {"ab<c", 5, "ab"},                   // the entity does not fit: the copy stops
        {"abc", 1, ""},
    };
    for (const Disp& d : disp) {
        char out[64];
        // The result is 0 even when the text was cut short, so a caller cannot learn of the cut
        // from it.
        EXPECT_EQ(CnvDispData(d.in, d.size, out), 0);
        EXPECT_STREQ(out, d.out) << d.in;
    }
    EXPECT_EQ(ChgChr(10), 'A');
    EXPECT_EQ(ChgChr(16), '0');
    // The size limits the decoded text with its terminator: "abc" needs 4. A null out means that
    // only the return code is compared.
    struct Dec {
        const char* in;
        int size;
        int rc;
        const char* out;
    };

    // The decoding mode is settled once per process: each mode in a child.
    // Mode 0 (no nextwin=): plain decoding. The child's status names the
    // first case that failed.
    EXPECT_EQ(inChild([] {
                  const Dec dec0[] = {
                      {"a+b%2Fc", 16, 0, "a b/c"}, {"abc", 3, -204, nullptr}, {"abc", 4, 0, "abc"},
                      {"%zz", 4, 0, "0"},          {"%4", 4, -200, nullptr},  {"%A4%a2", 4, 0, "\xA4\xA2"},
                  };
                  // Must come before the first decode, which settles the mode. A child starts with
                  // its parent's memory, so a decode made earlier in the test process would have
                  // settled it here too.
                  cgi_prm = nullptr;
                  int i = 1;
                  for (const Dec& d : dec0) {
                      char out[16];
                      if (CnvCGIParamToText(d.in, d.size, out) != d.rc || (d.out && strcmp(out, d.out) != 0))
                          return i;
                      ++i;
                  }
                  return 0;
              }),
              0);
    // Mode 1, settled once per process: in a child.
    EXPECT_EQ(inChild([] {
                  static char prm[] = "LoginKey=1&nextwin=1";
                  cgi_prm = prm;
                  // In this mode the text is decoded twice: "%252F" becomes "%2F" and then "/". A
                  // "%2F" encoded only once is refused, and so are "%2541" and "%2520", which one
                  // pass turns into "%41" and "%20".
                  const Dec dec1[] = {{"%252F", 8, 0, "/"}, {"%2541", 8, -200, nullptr}, {"%2F", 8, -200, nullptr},
                                      {"a%2520b", 8, -200, nullptr}, {"%25A4x", 8, 0, "\xA4x"}};
                  for (const Dec& d : dec1) {
                      char out[16];
                      if (CnvCGIParamToText(d.in, d.size, out) != d.rc || (d.out && strcmp(out, d.out) != 0))
                          return 1;
                  }
                  return 0;
              }),
              0);
    // A nextwin value of 7 selects no mode, so even the plain text "a" is refused.
    EXPECT_EQ(inChild([] {
                  static char prm[] = "nextwin=7";
                  cgi_prm = prm;
                  char out[8];
                  return CnvCGIParamToText("a", sizeof out, out) == -200 ? 0 : 1;
              }),
              0);
}

TEST_F(CgiTest, MultipartFieldsAndUploads)
{
    const std::string b = "-----------------------------7e12";
    const std::string body = b + "\r\n"
        "Content-Disposition: form-data; name=\"Mode\"\r\n\r\n2\r\n" + b + "\r\n"
        "Content-Disposition: form-data; name=\"Comment\"\r\n\r\nhello world\r\n" + b + "\r\n"
        "Content-Disposition: form-data; name=\"Upload\"; filename=\"env.bak\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nline1\r\n\x01\x02 binary\r\n" + b + "--\r\n"
        "Content-Disposition: form-data; name=\"After\"\r\n\r\nhidden\r\n";
    std::string copy = body;
    cgi_prm = copy.data();
    // The multipart readers need this length: once it is unset further down, even the field Mode,
    // which is present, gives -200.
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    // Names are passed with a trailing "=" although the body has them in quotes. "hello world" has
    // 11 characters, so a size of 11 leaves no room for the terminator and gives -204.
    struct Case {
        const char* name;
        int size;
        bool num;
        int rc;
        const char* value;
    } cases[] = {
        {"Mode=", 8, true, 0, "2"},
        {"Comment=", 32, false, 0, "hello world"},
        {"Comment=", 11, false, -204, nullptr},
        {"Comment=", 32, true, -200, nullptr},
        {"Missing=", 8, false, -203, nullptr},
        {"After=", 8, false, -203, nullptr},        // behind the closing boundary
    };
    for (const Case& c : cases) {
        char out[32];
        EXPECT_EQ(c.num ? GetCGIMultiDataNum(c.name, c.size, out) : GetCGIMultiData(c.name, c.size, out), c.rc)
            << c.name;
        if (c.value) {
            EXPECT_STREQ(out, c.value);
        }
    }
    EXPECT_EQ(GetCGIMultiFile("Upload=", "/var/tmp/upload.bin"), 0);
    // The line end inside the upload is kept, but the one just before the boundary belongs to the
    // multipart format and is not written to the file.
    EXPECT_EQ(root_.readFile("/var/tmp/upload.bin"), "line1\r\n\x01\x02 binary");
    EXPECT_EQ(GetCGIMultiFile("Mode=", "/var/tmp/x.bin"), -203);    // a field, not a file part
    unsetenv("CONTENT_LENGTH");
    char out[8];
    EXPECT_EQ(GetCGIMultiData("Mode=", sizeof out, out), -200);
    // A boundary line of 128 characters or more is refused.
    std::string longBody = std::string(130, '-') + "\r\nContent-Disposition: form-data; name=\"Mode\"\r\n\r\n2\r\n";
    cgi_prm = longBody.data();
    setenv("CONTENT_LENGTH", std::to_string(longBody.size()).c_str(), 1);
    EXPECT_EQ(GetCGIMultiData("Mode=", sizeof out, out), -200);
}

TEST_F(CgiTest, PageBufferSlotsAndDoubleByteText)
{
    EXPECT_EQ(create_CGI_Buf(20), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(CGI_Buf[i], nullptr);
    // Twenty slots are 0 to 19, so the next one must still be null.
    EXPECT_EQ(CGI_Buf[20], nullptr);
    EXPECT_EQ(create_CGI_Buf2(200, 5, 64), 0);
    EXPECT_EQ(create_CGI_Buf2(250, 7, 64), -200);     // past the last slot
    free_CGI_Buf(20);
    free_CGI_Buf2(200, 5);
    // Looks at the whole array, so it also shows that the refused call for slot 250 onwards left
    // nothing allocated.
    for (char* slot : CGI_Buf)
        EXPECT_EQ(slot, nullptr);
    // Mode 0 wants complete pairs of high bytes, so a lone A4, A4 followed by 41, and a plain "a"
    // all fail. Mode 1 is narrower and refuses A4 A2, which mode 0 takes. Any text passes when
    // empty in mode 0, and mode 2 gives -205.
    struct Case {
        const char* text;
        int mode;
        int rc;
    } cases[] = {
        {"\xA4\xA2\xB0\xA1", 0, 0}, {"\xA4\xA2", 1, -200}, {"\xA5\xA2\xA3\xB1", 1, 0},
        {"\xA4", 0, -200},          {"\xA4\x41", 0, -200}, {"a", 0, -200},
        {"\xA4\xA2", 2, -205},      {"", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check_String(c.text, c.mode), c.rc) << c.mode;
}
