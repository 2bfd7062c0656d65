// Request parameters of the web interface's CGI programs: reading the
// request (query text, posted body, parameter file, multipart bodies),
// finding, decoding and encoding values, HTML escaping and the page buffer
// slots of the templates. One CGI process serves one request.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

extern "C" {
char* cgi_prm = nullptr;
char cgi_prm_buf[ZUG_CGI_PRM_SIZE];
char* CGI_Buf[ZUG_CGI_BUF_SLOTS];
}

namespace {

constexpr size_t kPrmMax = ZUG_CGI_PRM_SIZE - 1;
constexpr size_t kEncodeMax = 1024;

char* g_large = nullptr;
size_t g_largeLen = 0;
int g_decodeMode = -1;      // settled by the first successful decode

bool reserved(unsigned char c)
{
    return (c >= 33 && c <= 41) || c == 43 || c == 44 || c == 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 94)
        || c == 96 || (c >= 123 && c <= 126);
}

void largeLog(const std::string& text) { glog('E', "ZUSGUI", "CGIGetPrmLarge", text.c_str()); }

// Reads exactly n bytes of standard input. false on a short read.
bool readStdin(char* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(STDIN_FILENO, out + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// The size of the posted or queried parameters: 0, -200, -203.
int requestSize(bool& post, size_t& len, bool log)
{
    const char* method = getenv("REQUEST_METHOD");
    if (!method) {
        if (log)
            largeLog("getenv(REQUEST_METHOD) is null.");
        return -200;
    }
    post = strcmp(method, "POST") == 0;
    if (!post) {
        const char* qs = getenv("QUERY_STRING");
        if (!qs) {
            if (log)
                largeLog("getenv(QUERY_STRING) is null.");
            return -200;
        }
        if (!*qs) {
            if (log)
                largeLog("QUERY_STRING is not set.");
            return -203;
        }
        len = strlen(qs);
        return 0;
    }
    const char* cl = getenv("CONTENT_LENGTH");
    if (!cl) {
        if (log)
            largeLog("getenv(CONTENT_LENGTH) is null.");
        return -200;
    }
    if (!*cl) {
        if (log)
            largeLog("CONTENT LENGTH not set.");
        return -203;
    }
    char* end = nullptr;
    const long long v = strtoll(cl, &end, 10);
    if (v == 0) {
        if (log)
            largeLog("CONTENT LENGTH is zero.");
        return -203;
    }
    if (v < 0 || *end)
        return -200;
    len = static_cast<size_t>(v);
    return 0;
}

// Step 4 of CGIGetPrm: parameters handed over in a file of the temporary
// directory. 0 (none named, or read), -200.
int parameterFile()
{
    char name[16] = {0};
    int rc = CGIPrmSrch(cgi_prm_buf, "PrmFile=", sizeof name, name);
    if (rc == -203)
        return 0;
    // At most nine digits: CGIPrmSrchNum with room for nine characters.
    if (rc != 0 || CGIPrmSrchNum(cgi_prm_buf, "PrmFile=", 10, name) != 0 || !name[0] || name[0] == '-')
        return -200;
    std::string dir;
    if (directoryOr(2, "/var/tmp/zumra/", dir) != 0)
        return -200;
    const std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
    std::string data;
    struct stat st {};
    const bool ok = ::lstat(real(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < ZUG_CGI_PRM_SIZE
        && readWhole(path, data) && data.size() <= kPrmMax;
    ::unlink(real(path).c_str());
    if (!ok)
        return -200;
    memset(cgi_prm_buf, 0, sizeof cgi_prm_buf);
    memcpy(cgi_prm_buf, data.data(), data.size());
    return 0;
}

// The multipart body and its length (CONTENT_LENGTH, never past the
// buffer that holds it). false when there is none.
bool multipartBody(const char*& body, size_t& len)
{
    const char* cl = getenv("CONTENT_LENGTH");
    if (!cgi_prm || !cl)
        return false;
    const long long v = atoll(cl);
    if (v <= 0)
        return false;
    const size_t have = cgi_prm == g_large ? g_largeLen : strlen(cgi_prm);
    body = cgi_prm;
    len = std::min(static_cast<size_t>(v), have);
    return true;
}

// Finds the part whose header is "Content-Disposition: form-data; name=
// \"<name>\"" + tail. Its position after the header's line, or -203/-200.
long findPart(const char* name, const char* tail, const char*& body, size_t& len)
{
    if (!name || !multipartBody(body, len))
        return -200;
    const std::string all(body, len);
    const size_t eol = all.find('\n');
    std::string boundary = all.substr(0, eol);
    if (!boundary.empty() && boundary.back() == '\r')
        boundary.pop_back();
    if (eol == std::string::npos || boundary.size() >= 128 || boundary.empty())
        return -200;
    std::string n = name;
    if (!n.empty() && n.back() == '=')
        n.pop_back();
    char header[70];
    snprintf(header, sizeof header, "Content-Disposition: form-data; name=\"%s\"%s", n.c_str(), tail);
    size_t pos = 0;
    while ((pos = all.find(boundary, pos)) != std::string::npos) {
        pos += boundary.size();
        if (all.compare(pos, 2, "--") == 0)
            return -203;
        if (all.compare(pos, 2, "\r\n") == 0)
            pos += 2;
        else if (all.compare(pos, 1, "\n") == 0)
            pos += 1;
        if (all.compare(pos, strlen(header), header) == 0)
            return static_cast<long>(pos);
    }
    return -203;
}

// The end of the line that starts at pos (just past its LF), or npos.
size_t lineEnd(const std::string& s, size_t pos)
{
    const size_t nl = s.find('\n', pos);
    return nl == std::string::npos ? nl : nl + 1;
}

int numericRules(const char* name, const char* value)
{
    const char* v = value[0] == '-' ? value + 1 : value;
    const int rc = PRMCheck_data(v, 2, nullptr);
    if (rc != 0)
        return rc;
    if (strcmp(name, "ChgAddrFlag=") == 0 && strcmp(value, "0") != 0 && strcmp(value, "1") != 0)
        return -200;
    if (strcmp(name, "LoginKey=") == 0 && value[0] == '-')
        return -200;
    return 0;
}

} // namespace

extern "C" {

int CGIGetPrm(int, int)
{
    bool post = false;
    size_t len = 0;
    int rc = requestSize(post, len, false);
    if (rc != 0)
        return rc;
    if (len > kPrmMax)
        return -204;
    memset(cgi_prm_buf, 0, sizeof cgi_prm_buf);
    if (!post)
        memcpy(cgi_prm_buf, getenv("QUERY_STRING"), len);
    else if (!readStdin(cgi_prm_buf, len))
        return -200;
    if ((rc = parameterFile()) != 0)
        return rc;
    cgi_prm = cgi_prm_buf;
    return 0;
}

int CGIGetPrmLarge(void)
{
    bool post = false;
    size_t len = 0;
    int rc = requestSize(post, len, true);
    if (rc != 0)
        return rc;
    CGIGetPrmLargeFree();
    char* buf = static_cast<char*>(calloc(len + 1, 1));
    if (!buf) {
        largeLog(fmt("calloc(%zu) errno=%d", len + 1, errno));
        return -200;
    }
    if (!post) {
        memcpy(buf, getenv("QUERY_STRING"), len);
    } else if (!readStdin(buf, len)) {
        largeLog(fmt("fread(stdin) errno=%d", errno));
        free(buf);
        return -200;
    }
    g_large = buf;
    g_largeLen = len;
    cgi_prm = buf;
    return 0;
}

void CGIGetPrmLargeFree(void)
{
    if (g_large && cgi_prm == g_large)
        cgi_prm = nullptr;
    free(g_large);
    g_large = nullptr;
    g_largeLen = 0;
}

int CGIPrmSrch(const char* text, const char* name, int size, char* out)
{
    if (!text || !name || !out || size <= 0)
        return -203;
    const char* at = strstr(text, name);
    if (!at)
        return -203;
    const char* v = at + strlen(name);
    const size_t len = strcspn(v, "&");
    if (len >= static_cast<size_t>(size))
        return -204;
    memcpy(out, v, len);
    out[len] = '\0';
    return 0;
}

int CGIPrmSrchNum(const char* text, const char* name, int size, char* out)
{
    const int rc = CGIPrmSrch(text, name, size, out);
    return rc != 0 ? rc : numericRules(name, out);
}

int GetCGIMultiData(const char* name, int size, char* out)
{
    if (!out || size <= 0)
        return -200;
    const char* body;
    size_t len;
    const long at = findPart(name, "\r\n", body, len);
    if (at < 0)
        return static_cast<int>(at);
    memset(out, 0, static_cast<size_t>(size));
    const std::string all(body, len);
    size_t pos = lineEnd(all, static_cast<size_t>(at));      // past the header line
    pos = pos == std::string::npos ? pos : lineEnd(all, pos); // past the empty line
    if (pos == std::string::npos)
        return -200;
    const size_t nl = all.find('\n', pos);
    std::string value = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    if (value.size() >= static_cast<size_t>(size))
        return -204;
    memcpy(out, value.data(), value.size());
    return 0;
}

int GetCGIMultiDataNum(const char* name, int size, char* out)
{
    const int rc = GetCGIMultiData(name, size, out);
    return rc != 0 ? rc : numericRules(name, out);
}

int GetCGIMultiFile(const char* name, const char* path)
{
    if (!path)
        return -200;
    const char* body;
    size_t len;
    const long at = findPart(name, ";", body, len);
    if (at < 0)
        return static_cast<int>(at);
    const std::string all(body, len);
    std::string boundary = all.substr(0, all.find('\n'));
    if (!boundary.empty() && boundary.back() == '\r')
        boundary.pop_back();
    size_t pos = static_cast<size_t>(at);
    for (int i = 0; i < 3; ++i) {     // header, content type, empty line
        const size_t next = lineEnd(all, pos);
        if (next == std::string::npos || next - pos >= 1024)
            return -200;
        pos = next;
    }
    const size_t end = all.find(boundary, pos);
    if (end == std::string::npos || end < pos + 2)
        return -200;
    const size_t size = end - 2 - pos;
    sp::remote::zu::Fd fd(::open(real(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return -200;
    return writeAll(fd.get(), all.data() + pos, size) ? 0 : -200;
}

int GetLineData(const char* text, int size, char* out)
{
    if (!text || !out || size <= 0)
        return -200;
    int i = 0;
    for (; i < size - 1 && text[i]; ++i) {
        out[i] = text[i];
        if (text[i] == '\n') {
            out[i + 1] = '\0';
            return 0;
        }
    }
    out[i] = '\0';
    return i == size - 1 ? -204 : 0;
}

int ChgChr(int value) { return value >= 0 && value <= 15 ? "0123456789ABCDEF"[value] : '0'; }

int CnvTextToCGIParam(char* in, char* out)
{
    if (!in || !out)
        return -200;
    if (char* crlf = strstr(in, "\r\n"))
        *crlf = '\0';
    std::string enc;
    auto put = [&enc](unsigned char c) {
        enc += '%';
        enc += static_cast<char>(ChgChr(c >> 4));
        enc += static_cast<char>(ChgChr(c & 0x0F));
    };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
        if (*p >= 0x80) {
            put(p[0]);
            // A lead byte just before the end stands alone: its pair would
            // be the terminator.
            if (!p[1])
                break;
            put(p[1]);
            ++p;
        } else if (reserved(*p)) {
            put(*p);
        } else {
            enc += static_cast<char>(*p == ' ' ? '+' : *p);
        }
    }
    if (enc.size() + 1 > kEncodeMax)
        return -200;
    memcpy(out, enc.c_str(), enc.size() + 1);
    return 0;
}

int CnvCGIParamToText(const char* in, int size, char* out)
{
    if (!in || !out || size <= 0)
        return -200;
    if (g_decodeMode < 0) {
        char v[2] = {0};
        const int rc = cgi_prm ? CGIPrmSrchNum(cgi_prm, "nextwin=", sizeof v, v) : -203;
        if (rc == -203)
            g_decodeMode = 0;
        else if (rc == 0 && (strcmp(v, "0") == 0 || strcmp(v, "1") == 0))
            g_decodeMode = v[0] - '0';
        else
            return -200;
    }
    std::string s = in;
    if (s.size() > kPrmMax)
        return -200;
    for (char& c : s)
        if (c == '+')
            c = ' ';
    size_t o = 0;
    for (size_t i = 0; i < s.size();) {
        if (o + 2 > static_cast<size_t>(size)) {
            out[o] = '\0';
            return -204;
        }
        if (s[i] != '%') {
            out[o++] = s[i++];
            continue;
        }
        if (g_decodeMode == 1) {
            if (s.compare(i + 1, 2, "25") != 0 || i + 5 > s.size())
                return -200;
            const unsigned char b = static_cast<unsigned char>((ChgCode(s[i + 3]) * 16 | ChgCode(s[i + 4])) & 0xFF);
            if (!(reserved(b) || b >= 0x80))
                return -200;
            out[o++] = static_cast<char>(b);
            i += 5;
        } else {
            // A "%" without two characters after it is refused.
            if (i + 3 > s.size())
                return -200;
            out[o++] = static_cast<char>((ChgCode(s[i + 1]) * 16 | ChgCode(s[i + 2])) & 0xFF);
            i += 3;
        }
    }
    out[o] = '\0';
    return 0;
}

int CnvDispData(const char* in, int size, char* out)
{
    if (!in || !out || size <= 0)
        return -200;
    size_t o = 0;
    for (const char* p = in; *p; ++p) {
        std::string piece;
        switch (*p) {
        case '"': piece = "&#34;"; break;
        case '#': piece = "&#35;"; break;
        case '&': piece = "&#38;"; break;
        // Escaped too, so that a value can stand in a single-quoted attribute.
        case '\'': piece = "&#39;"; break;
        case '<': piece = "&#60;"; break;
        case '>': piece = "&#62;"; break;
        case ' ': piece = "&nbsp;"; break;
        default: piece = std::string(1, *p);
        }
        if (o + piece.size() + 1 > static_cast<size_t>(size))
            break;
        memcpy(out + o, piece.data(), piece.size());
        o += piece.size();
    }
    out[o] = '\0';
    return 0;
}

int Check_String(const char* text, int mode)
{
    if (mode != 0 && mode != 1)
        return -205;
    if (!text)
        return -200;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (; *p; p += 2) {
        const unsigned char a = p[0], b = p[1];
        const bool first = mode == 1 ? (a == 0xA1 || a == 0xA3 || a == 0xA5)
                                     : ((a >= 0xA1 && a <= 0xA8) || (a >= 0xB0 && a <= 0xF4));
        if (!first || !(b >= 0xA1 && b <= 0xFE))
            return -200;
    }
    return 0;
}

int create_CGI_Buf2(int first, int count, int size)
{
    if (first < 0 || count < 0 || first + count > ZUG_CGI_BUF_SLOTS || size <= 0)
        return -200;
    for (int i = first; i < first + count; ++i)
        CGI_Buf[i] = nullptr;
    for (int i = first; i < first + count; ++i)
        if (!(CGI_Buf[i] = static_cast<char*>(calloc(static_cast<size_t>(size), 1))))
            return -200;
    return 0;
}

int create_CGI_Buf(int count) { return create_CGI_Buf2(0, count, 1024); }

void free_CGI_Buf2(int first, int count)
{
    for (int i = std::max(first, 0); i < first + count && i < ZUG_CGI_BUF_SLOTS; ++i) {
        free(CGI_Buf[i]);
        CGI_Buf[i] = nullptr;
    }
}

void free_CGI_Buf(int count) { free_CGI_Buf2(0, count); }

} // extern "C"
