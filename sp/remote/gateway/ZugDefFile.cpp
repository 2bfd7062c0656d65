// Definition files of the gateway (section headers in brackets, Key=Value
// lines, comment lines beginning with "'"): the keyed reader and writers,
// the section lister, the whole-file readers and the string helpers.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/RegularFile.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

// Line length the keyed reader handles (its buffer is 6144 bytes).
constexpr size_t kReadLine = 6143;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Text of a line up to the first space or '='.
std::string keyOf(const std::string& line)
{
    size_t e = line.find_first_of(" =");
    return line.substr(0, e);
}

std::string trimmed(std::string s, bool right_lf = true)
{
    size_t b = 0;
    while (b < s.size() && isSpaceOrTab(s[b]))
        ++b;
    s.erase(0, b);
    while (!s.empty() && (isSpaceOrTab(s.back()) || (right_lf && s.back() == '\n')))
        s.pop_back();
    return s;
}

} // namespace

namespace sp::remote::zug {

bool readLines(const std::string& sysPath, std::vector<std::string>& lines, bool& lastHasLf)
{
    std::string data;
    if (!readWhole(sysPath, data, sp::platform::kSettingsFileMax))
        return false;
    lines.clear();
    size_t pos = 0;
    lastHasLf = true;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back(data.substr(pos));
            lastHasLf = false;
            break;
        }
        lines.push_back(data.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return true;
}

} // namespace sp::remote::zug

extern "C" {

int GetDefFileData(const char* path, const char* section, const char* key, int size, char* out)
{
    if (!path || !section || !key || !out || size <= 0)
        return -200;
    SemHold sem(104);
    if (!sem.held())
        return -200;
    const std::string header = std::string("[") + section + "]";
    const std::string rp = real(path);
    if (::access(rp.c_str(), R_OK) != 0)
        return -201;
    // A FIFO, device or folder in the file's place, or a file over the
    // cap, is refused (and logged, naming it) instead of blocking every
    // request or filling the memory.
    std::string text, error;
    if (sp::platform::readRegularFile(rp, text, sp::platform::kSettingsFileMax, &error) != 0) {
        // Logged without the semaphore, and once: the log reads definition
        // files too, maybe this one.
        sem.release();
        static thread_local bool logging = false;
        if (!logging) {
            logging = true;
            glog('E', "SCHLIB", "GetDefFileData", error.c_str());
            logging = false;
        }
        return -200;
    }
    bool inSection = false;
    int rc = -203;
    std::string value;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf + 1;
        const size_t n = end - at;
        const char* line = text.data() + at;
        at = end;
        // A line beyond the reader's buffer is no key line: none of its
        // pieces may pass for one.
        if (n > kReadLine + 1 || (n == kReadLine + 1 && line[n - 1] != '\n'))
            continue;
        std::string l(line, n);
        size_t b = 0;
        while (b < l.size() && isSpaceOrTab(l[b]))
            ++b;
        l.erase(0, b);
        if (!l.empty() && l[0] == '\'')
            continue;
        if (!inSection) {
            if (l.compare(0, header.size(), header) == 0)
                inSection = true;
            continue;
        }
        const size_t eq = l.find('=');
        if (eq == std::string::npos || keyOf(l) != key)
            continue;
        value = trimmed(l.substr(eq + 1));
        rc = 0;
        break;
    }
    if (rc != 0)
        return rc;
    if (value.size() >= static_cast<size_t>(size))
        return -204;
    memcpy(out, value.c_str(), value.size() + 1);
    return 0;
}

int Get_KeyData(const char* text, const char* section, const char* key, int size, char* out)
{
    if (!text || !section || !key || !out || size <= 0)
        return -203;
    std::string header = section;
    if (header.empty() || header[0] != '[')
        header = "[" + header + "]";
    std::string k = key;
    if (k.empty() || k.back() != '=')
        k += '=';
    const char* at = strstr(text, header.c_str());
    if (!at)
        return -203;
    char line[1024];
    for (int n = 2;; ++n) {
        if (mem_gets(at, line, n) != 0)
            return -203;
        std::string l = trimmed(line);
        if (l.empty() || l[0] == '\'')
            continue;
        if (l[0] == '[')
            return -203;
        const size_t eq = l.find('=');
        if (eq == std::string::npos || l.substr(0, eq + 1) != k)
            continue;
        const std::string v = l.substr(eq + 1);
        if (v.empty())
            return -203;
        if (v.size() >= static_cast<size_t>(size))
            return -204;
        memcpy(out, v.c_str(), v.size() + 1);
        return 0;
    }
}

int SetDefFileData(const char* path, const char* section, const char* key, const char* value)
{
    if (!path || !section || !key || !value)
        return -200;
    const std::string header = std::string("[") + section + "]";
    const std::string rp = real(path);
    SemHold sem(104);
    if (!sem.held())
        return -200;
    // A definition that is a link stays one: the file it leads to is the
    // one rewritten, beside itself, with its own mode.
    std::string target = rp;
    struct stat lst {};
    if (::lstat(rp.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* resolved = ::realpath(rp.c_str(), nullptr);
        if (!resolved)
            return -200;
        target = resolved;
        free(resolved);
    }
    // Only a regular file of bounded size is read: a FIFO in its place is
    // refused instead of blocking this writer (and every other one behind
    // the semaphore), a device instead of being read without end.
    std::string text, error;
    bool openFailed = false;
    if (sp::platform::readRegularFile(target, text, sp::platform::kSettingsFileMax, &error, &openFailed) != 0) {
        const int err = errno;
        const size_t slash = target.rfind('/');
        struct stat dir {};
        if (err == ENOENT && openFailed && target != rp)
            return -200;
        if (err == ENOENT && openFailed && slash != std::string::npos &&
            ::stat(slash == 0 ? "/" : target.substr(0, slash).c_str(), &dir) != 0)
            return -201;
        if (err != ENOENT || !openFailed) {
            // Logged without the semaphore: the log reads definition files.
            sem.release();
            glog('E', "SCHLIB", "SetDefFileData", error.c_str());
            return -200;
        }
        text.clear();   // a new file in an existing folder
    }
    std::string outText;
    int state = 0;
    bool lastLf = true;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf + 1;
        std::string l = text.substr(at, end - at);
        at = end;
        lastLf = l.back() == '\n';
        size_t b = 0;
        while (b < l.size() && isSpaceOrTab(l[b]))
            ++b;
        const bool comment = b < l.size() && l[b] == '\'';
        if (state != 2 && !comment) {
            if (!l.empty() && l[0] == '[' && l.find(']') != std::string::npos) {
                if (state == 0 && l.compare(0, header.size(), header) == 0)
                    state = 1;
                else if (state == 1)
                    state = 3;
            } else if (state == 1) {
                size_t t = 0;
                while (t < l.size() && l[t] == '\t')
                    ++t;
                const std::string k = keyOf(l.substr(t));
                const size_t eq = l.find('=');
                if (k == key && eq != std::string::npos) {
                    l = l.substr(0, eq + 1) + value + "\n";
                    state = 2;
                }
            }
        }
        outText += l;
    }
    if (state != 2) {
        if (!outText.empty() && !lastLf)
            outText += '\n';
        if (state == 0)
            outText += header + "\n";
        outText += std::string(key) + "=" + value + "\n";
    }
    // Written whole to the work file beside the file, synced, then renamed
    // over it: a failure leaves the file as it was.
    if (replaceRealFile(target, outText, -1, sp::remote::zu::customerDataFile(path), target + "_wk") != 0)
        return -200;
    ZU_ChgFileOwner(path, nullptr);
    return 0;
}

int SetDefFileData_Multi(const char* path, const char* section, const char* key, const char* value)
{
    SemHold settings(108);
    SigtermBlock block;
    if (!block.ok())
        return -231;
    uint32_t sum = 0;
    int rc = ZU_GetChecksumFromTextFile(path, &sum);
    if (rc != 0 && rc != 5)
        return rc;
    if (rc == 0 && (rc = ZU_DeleteChecksum(path, 256)) != 0)
        return rc;
    if ((rc = SetDefFileData(path, section, key, value)) != 0)
        return rc;
    if ((rc = ZU_WriteChecksum(path, 256, 0)) != 0)
        return rc;
    if (settings.held())
        call_ZumraOrder(nullptr, path, 0x2001E);
    return 0;
}

int GetDefFileCatNameN(const char* path, char** names, int capacity, int* count)
{
    if (!path || !names || !count)
        return -200;
    *count = 0;
    struct stat st {};
    if (::stat(real(path).c_str(), &st) != 0)
        return -201;
    std::vector<std::string> lines;
    bool lf;
    if (!readLines(path, lines, lf))
        return -200;
    for (const std::string& raw : lines) {
        std::string l = trimmed(raw);
        if (l.empty() || l[0] != '[' || l.find(']') == std::string::npos)
            continue;
        if (*count >= capacity)
            break;
        char* name = static_cast<char*>(calloc(32, 1));
        if (!name) {
            for (int i = 0; i < *count; ++i)
                free(names[i]);
            *count = 0;
            return -200;
        }
        const std::string n = l.substr(1, l.find(']') - 1);
        snprintf(name, 32, "%s", n.c_str());
        names[(*count)++] = name;
    }
    return *count > 0 ? 0 : -203;
}

int GetDefFileCatName(const char* path, char** names, int* count)
{
    // Callers size their array for the files of this system (tens of sections).
    return GetDefFileCatNameN(path, names, 64, count);
}

int Get_FileData(const char* path, int* lines, int size, char* buf)
{
    if (!path || !lines || !buf)
        return -200;
    struct stat st {};
    if (::stat(real(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -200;
    if (st.st_size > size)
        return static_cast<int>(st.st_size);
    std::vector<std::string> ls;
    bool lf;
    if (!readLines(path, ls, lf))
        return -200;
    size_t off = 0;
    *lines = 0;
    for (const std::string& raw : ls) {
        std::string l = trimmed(raw);
        while (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (off + l.size() + 1 > static_cast<size_t>(size))
            return static_cast<int>(st.st_size) + 1;
        memcpy(buf + off, l.c_str(), l.size() + 1);
        off += l.size() + 1;
        ++*lines;
    }
    return 0;
}

int GetKeyTableData(const char* section, const char* block, int lines, zug_keytable* table, char** values)
{
    if (!values)
        return -200;
    *values = static_cast<char*>(calloc(1024, 1));
    if (!*values)
        return -200;
    if (!table || !block || lines < 0)
        return -200;
    for (zug_keytable* e = table; e->key; ++e)
        e->value = nullptr;
    std::vector<const char*> ls;
    const char* p = block;
    for (int i = 0; i < lines; ++i) {
        ls.push_back(p);
        p += strlen(p) + 1;
    }
    size_t from = 0;
    if (section) {
        if (strlen(section) > 128)
            return -200;
        std::string header = section;
        if (!(header.size() >= 2 && header.front() == '[' && header.back() == ']'))
            header = "[" + header + "]";
        size_t i = 0;
        for (; i < ls.size(); ++i)
            if (strncmp(ls[i], header.c_str(), header.size()) == 0)
                break;
        if (i == ls.size())
            return -203;
        from = i + 1;
    }
    size_t used = 0;
    for (zug_keytable* e = table; e->key; ++e) {
        const size_t kl = strlen(e->key);
        for (size_t i = from; i < ls.size(); ++i) {
            const size_t ll = strlen(ls[i]);
            if (section && ll >= 2 && ls[i][0] == '[' && ls[i][ll - 1] == ']')
                break;
            if (strncmp(ls[i], e->key, kl) != 0)
                continue;
            const char* eq = strchr(ls[i], '=');
            std::string v;
            if (eq) {
                const char* eq2 = strchr(eq + 1, '=');
                v.assign(eq + 1, eq2 ? static_cast<size_t>(eq2 - eq - 1) : strlen(eq + 1));
            }
            // The values of one table share the 1024-byte buffer.
            if (used + v.size() + 1 > 1024)
                return -204;
            memcpy(*values + used, v.c_str(), v.size() + 1);
            e->value = *values + used;
            used += v.size() + 1;
            break;
        }
    }
    return 0;
}

int WriteKeyTableData(const char* section, const char* path, const zug_keytable* table, int mode)
{
    if (!path || !table || (mode != 0 && mode != 1))
        return -200;
    std::string text;
    if (section) {
        std::string h = section;
        if (!(h.size() >= 2 && h.front() == '[' && h.back() == ']'))
            h = "[" + h + "]";
        text += h + "\n";
    }
    for (const zug_keytable* e = table; e->key; ++e) {
        if (e->value)
            text += std::string(e->key) + "=" + e->value + "\n";
        else if (mode == 1)
            text += std::string(e->key) + "=\n";
    }
    Fd fd(::open(real(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return -200;
    return writeAll(fd.get(), text.data(), text.size()) ? 0 : -200;
}

// ---- string helpers --------------------------------------------------------------

void TrimLeft(char* str, int ch)
{
    if (!str)
        return;
    size_t b = 0;
    while (str[b] && (ch == 0 ? isSpaceOrTab(str[b]) : str[b] == static_cast<char>(ch)))
        ++b;
    if (b)
        memmove(str, str + b, strlen(str + b) + 1);
}

void TrimRight(char* str, int ch)
{
    if (!str)
        return;
    size_t n = strlen(str);
    while (n > 0 && (ch == 0 ? (isSpaceOrTab(str[n - 1]) || str[n - 1] == '\n') : str[n - 1] == static_cast<char>(ch)))
        str[--n] = '\0';
}

int ReplaceStr(const char* src, const char* find, const char* repl, int size, char* dst)
{
    if (!src || !find || !repl || !dst || size <= 0)
        return -204;
    const size_t sl = strlen(src);
    if (static_cast<size_t>(size) < sl + 1)
        return -204;
    std::string out;
    const size_t fl = strlen(find);
    if (fl == 0) {
        out = src;
    } else {
        const char* p = src;
        const char* q;
        while ((q = strstr(p, find)) != nullptr) {
            out.append(p, static_cast<size_t>(q - p));
            out += repl;
            p = q + fl;
        }
        if (p == src) {
            memcpy(dst, src, sl + 1);
            return 0;
        }
        out += p;
    }
    if (static_cast<size_t>(size) < out.size() + 2)
        return -204;
    memcpy(dst, out.c_str(), out.size() + 1);
    return 0;
}

void PadChr(char* str, int ch, int width)
{
    if (!str || width < 1)
        return;
    size_t n = strlen(str);
    while (n + 1 < static_cast<size_t>(width))
        str[n++] = static_cast<char>(ch);
    str[n] = '\0';
}

int GetSrchCnt(const char* hay, const char* needle)
{
    if (!hay || !needle || !*needle)
        return 0;
    int c = 0;
    const size_t nl = strlen(needle);
    for (const char* p = strstr(hay, needle); p; p = strstr(p + nl, needle))
        ++c;
    return c;
}

void GetSliceStr(int sep, int n, const char* src, char* dst)
{
    if (!dst)
        return;
    dst[0] = '\0';
    if (!src || n < 1)
        return;
    const size_t len = strnlen(src, 6143);
    int field = 1;
    size_t start = 0;
    for (size_t i = 0; i <= len; ++i) {
        if (i == len || src[i] == static_cast<char>(sep)) {
            if (field == n) {
                memcpy(dst, src + start, i - start);
                dst[i - start] = '\0';
                return;
            }
            ++field;
            start = i + 1;
        }
    }
}

int mem_gets(const char* buf, char* out, int n)
{
    if (!buf || n < 1)
        return -205;
    const char* p = buf;
    for (int i = 1; i < n; ++i) {
        const char* nl = strchr(p, '\n');
        if (!nl)
            return -203;
        p = nl + 1;
    }
    const char* nl = strchr(p, '\n');
    if (!nl)
        return -203;
    size_t len = static_cast<size_t>(nl - p);
    if (len > 0 && p[len - 1] == '\r')
        --len;
    // Lines of the files read this way stay within 1023 characters.
    if (len > 1023)
        len = 1023;
    if (out) {
        memcpy(out, p, len);
        out[len] = '\0';
    }
    return 0;
}

} // extern "C"
