// Settings-format files (categories in brackets, Key=Value lines): reader,
// writer, category names and removal; password coding; Shift-JIS to EUC-JP;
// language suffix of category names.

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugDefLang.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A line (without its newline) that opens a category: "[" ... "]".
bool isCategoryLine(const char* p, size_t n)
{
    while (n > 0 && p[n - 1] == '\r')
        --n;
    return n >= 2 && p[0] == '[' && p[n - 1] == ']';
}

// The built-in alphabet of the password coding: 64 distinct printable
// characters in a private order.
const char kBuiltinAlphabet[] = "Kx7Qm2Vd9ZrT4hW0yLc8NfB1pG6sJ3uE5aRkHqOtMvXnCwPiYgFlSjAbUzDeI-_o";
static_assert(sizeof kBuiltinAlphabet == 65, "64 characters");

// The alphabet in force: the key file "zucode.key" of the settings directory
// when it is a regular file of this user readable by nobody else and holds
// 64 distinct printable characters; else the built-in one.
std::string codingAlphabet()
{
    std::string key;
    if (settingsFilePath(nullptr, "zucode.key", key) == 0) {
        const std::string path = real(key);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) == 0) {
            std::string text;
            if (readWhole(key, text, sp::platform::kSettingsFileMax)) {
                while (!text.empty() && isBlank(text.back()))
                    text.pop_back();
                bool seen[256] = {};
                bool good = text.size() == 64;
                for (unsigned char c : text) {
                    if (c <= 0x20 || c >= 0x7F || seen[c])
                        good = false;
                    else
                        seen[c] = true;
                }
                if (good)
                    return text;
                debug_print("warning:zucode.key ignored\n");
            }
        }
    }
    return kBuiltinAlphabet;
}

// A password encoded under an installed alphabet is stored as "!", the
// alphabet's fingerprint in eight hex digits, "!" and the encoded text, so
// that a later reader knows which alphabet wrote it. A value without the
// mark was written under the built-in alphabet ('!' is not one of its
// characters) and is read with it whatever key file is installed now; a
// marked value whose alphabet is no longer installed is refused instead of
// being decoded into garbage.
constexpr size_t kMarkLen = 10;

std::string alphabetMark(const std::string& alpha)
{
    uint32_t h = 2166136261u;   // FNV-1a
    for (unsigned char c : alpha)
        h = (h ^ c) * 16777619u;
    char mark[kMarkLen + 1];
    snprintf(mark, sizeof mark, "!%08x!", static_cast<unsigned>(h));
    return mark;
}

bool isMarked(const char* text, size_t len)
{
    if (len < kMarkLen || text[0] != '!' || text[kMarkLen - 1] != '!')
        return false;
    for (size_t i = 1; i < kMarkLen - 1; ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool isPasswordKey(const char* key)
{
    return key && (!strcmp(key, "HttpPasswd") || !strcmp(key, "Pop3Passwd") || !strcmp(key, "AuthPasswd"));
}

} // namespace

extern "C" {

int ZU_CheckCategoryStr(const char* category, char* out, int capacity)
{
    if (!category)
        return 0;
    const size_t len = strlen(category);
    if (len > 0 && category[0] == '[' && category[len - 1] == ']') {
        if (static_cast<long>(len) + 1 > capacity)
            return -19;
        memcpy(out, category, len + 1);
        return 0;
    }
    if (static_cast<long>(len) + 3 > capacity)
        return -19;
    snprintf(out, static_cast<size_t>(capacity), "[%s]", category);
    return 0;
}

int ZU_CheckCategoryData(const char* category, const char* image, long length, const char** start,
                         const char** end)
{
    char name[131];
    if (!category || !image || length < 0 || ZU_CheckCategoryStr(category, name, sizeof name) != 0)
        return -19;
    const std::string_view img(image, static_cast<size_t>(length));
    const size_t nl = strlen(name);
    size_t pos = 0;
    for (;;) {
        pos = img.find(name, pos);
        if (pos == std::string_view::npos)
            return 5;
        if (pos == 0 || img[pos - 1] == '\n')
            break;
        ++pos;
    }
    size_t s = std::min(img.size(), pos + nl + 1);
    size_t e = img.size();
    for (size_t i = s; i < img.size(); ++i) {
        if (img[i] == '[' && img[i - 1] == '\n') {
            e = i;
            break;
        }
    }
    if (start)
        *start = image + s;
    if (end)
        *end = image + e;
    return 0;
}

int ZU_ReadDefaultFile(const char* category, const char* path, int binary, zu_def_key* table, int count,
                       char** buffer)
{
    (void)binary;   // no conversion on this system: text and binary streams read alike
    char name[131] = "";
    int rc = ZU_CheckCategoryStr(category, name, sizeof name);
    if (rc != 0)
        return rc;
    if (!table || count < 0 || !buffer)
        return -19;
    for (int i = 0; i < count; ++i)
        table[i].value = nullptr;
    const std::string sysPath = path ? path : "zidurar.dft";
    struct stat st {};
    if (::stat(real(sysPath).c_str(), &st) != 0) {
        ZU_ErrorLocation = 0x070102;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("warning:stat(%d) - DEFAULTFILE E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    std::string data;
    if (!readWhole(sysPath, data, sp::platform::kSettingsFileMax)) {
        ZU_ErrorLocation = 0x070302;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:fopen(%d) - DEFAULT_FILE E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    // Values are kept in one block; each is at most as long as its line.
    const size_t half = data.size() + 16;
    char* buf = static_cast<char*>(calloc(2, half));
    if (!buf) {
        ZU_ErrorLocation = 0x070203;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:malloc(%d) - DEFAULTFILE E%06x\n", static_cast<int>(2 * half), ZU_ErrorLocation);
        return -14;
    }
    size_t wpos = 0;
    bool found = !category;
    bool inside = !category;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t lineEnd = nl == std::string::npos ? data.size() : nl;
        const char* line = data.data() + pos;
        const size_t len = lineEnd - pos;
        pos = nl == std::string::npos ? data.size() : nl + 1;
        if (category) {
            if (!inside) {
                if (!found && len >= strlen(name) && memcmp(line, name, strlen(name)) == 0) {
                    found = inside = true;
                }
                continue;
            }
            if (isCategoryLine(line, len))
                break;
        }
        const char* eq = static_cast<const char*>(memchr(line, '=', len));
        if (!eq)
            continue;
        const char* k = line;
        while (k < eq && isBlank(*k))
            ++k;
        const char* ke = k;
        while (ke < eq && !isBlank(*ke))
            ++ke;
        const char* v = eq + 1;
        const char* le = line + len;
        while (v < le && isBlank(*v))
            ++v;
        const char* ve = v;
        while (ve < le && *ve != '\r' && *ve != '\n')
            ++ve;
        if (ve == v)
            continue;
        const std::string key(k, ke);
        for (int i = 0; i < count; ++i) {
            if (table[i].key && key == table[i].key) {
                memcpy(buf + wpos, v, static_cast<size_t>(ve - v));
                buf[wpos + static_cast<size_t>(ve - v)] = '\0';
                table[i].value = buf + wpos;
                wpos += static_cast<size_t>(ve - v) + 1;
                break;
            }
        }
    }
    if (!found) {
        free(buf);
        for (int i = 0; i < count; ++i)
            table[i].value = nullptr;
        return 5;
    }
    *buffer = buf;
    return 0;
}

int ZU_WriteDefaultFile2(const char* category, const char* path, int binary, const zu_def_key* pairs,
                         int count)
{
    (void)binary;
    SigtermBlock block;
    if (!block.ok()) {
        debug_print("error:ZU_WriteDefaultFile2() sigprocmask(%d)\n", errno);
        return -1;
    }
    char name[131] = "";
    int rc = ZU_CheckCategoryStr(category, name, sizeof name);
    if (rc != 0)
        return rc;
    if (!path || count < 0 || (count > 0 && !pairs))
        return -19;
    std::string data;
    if (!readWhole(path, data, sp::platform::kSettingsFileMax)) {
        ZU_ErrorLocation = 0x5D0102;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:fopen(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    std::vector<char> done(static_cast<size_t>(count), 0);
    bool passwords = false;
    for (int i = 0; i < count; ++i)
        passwords = passwords || (pairs[i].value && isPasswordKey(pairs[i].key));
    std::string out;
    out.reserve(data.size() + 256);
    auto appendPair = [&](int i) {
        out += pairs[i].key;
        out += '=';
        out += pairs[i].value;
        out += '\n';
    };
    auto flush = [&] {
        for (int i = 0; i < count; ++i) {
            if (!done[i] && pairs[i].value && pairs[i].key)
                appendPair(i);
            done[i] = 1;
        }
    };
    enum { Before, Inside, After } state = category ? Before : Inside;
    bool seen = !category;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t next = nl == std::string::npos ? data.size() : nl + 1;
        const std::string line = data.substr(pos, next - pos);
        pos = next;
        if (state == Before) {
            out += line;
            if (line.compare(0, strlen(name), name) == 0) {
                state = Inside;
                seen = true;
            }
            continue;
        }
        if (state == After) {
            out += line;
            continue;
        }
        const size_t body = line.size() - (line.back() == '\n' ? 1 : 0);
        if (category && line[0] == '[' && line.find(']') < body) {
            flush();
            out += line;
            state = After;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            if (!category)
                out += line;
            continue;   // inside the category a line without "=" is dropped
        }
        const std::string key = line.substr(0, eq);
        bool written = false;
        for (int i = 0; i < count; ++i) {
            if (done[i])
                continue;
            if (!pairs[i].value || !pairs[i].key) {
                done[i] = 1;
                continue;
            }
            if (key == pairs[i].key) {
                appendPair(i);
                done[i] = 1;
                written = true;
                break;
            }
        }
        if (!written)
            out += line;
    }
    // What is appended starts a line of its own, also after a last line
    // without its newline.
    bool appending = !seen;
    for (int i = 0; i < count; ++i)
        appending = appending || (!done[i] && pairs[i].value && pairs[i].key);
    if (appending && !out.empty() && out.back() != '\n')
        out += '\n';
    if (!seen) {
        out += name;
        out += '\n';
    }
    flush();
    struct stat st {};
    int mode = -1;
    if (passwords && ::stat(real(path).c_str(), &st) == 0)
        mode = static_cast<int>(st.st_mode & 0700);   // encoded passwords: owner only
    if (replaceFile(path, out, mode) != 0) {
        ZU_ErrorLocation = 0x5D0E02;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:fprintf(%d) - KEY=VALUE E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    ZU_ChgFileOwner(path, nullptr);
    return 0;
}

int ZU_WriteDefaultFile(const char* category, const char* path, int binary, const zu_def_key* pairs,
                        int count)
{
    debug_print("start: ZU_WriteDefaultFile-%s,%d,%08X,%d\n", path ? path : "(null)", binary,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(pairs)), count);
    SigtermBlock block;
    if (!block.ok()) {
        debug_print("error:ZU_WriteDefaultFile() sigprocmask(%d)\n", errno);
        return -1;
    }
    const char* target = path ? path : "zidurar.dft";
    char name[131] = "";
    if (ZU_CheckCategoryStr(category, name, sizeof name) != 0 || count < 0 || (count > 0 && !pairs))
        return -1;
    std::string out;
    if (category) {
        out += name;
        out += '\n';
    }
    bool passwords = false;
    for (int i = 0; i < count; ++i) {
        if (!pairs[i].key || !pairs[i].value)
            continue;
        passwords = passwords || isPasswordKey(pairs[i].key);
        out += pairs[i].key;
        out += '=';
        out += pairs[i].value;
        out += '\n';
    }
    // The whole file goes to a new file renamed over the old one, so a failed
    // write leaves no partial file; files carrying passwords are owner-only.
    if (replaceFile(target, out, passwords ? 0600 : -1) != 0) {
        ZU_ErrorLocation = 0x2E0102;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:fopen(%d) - name E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    return ZU_ChgFileOwner(target, nullptr);
}

int ZU_DelCatDataFromDefFile(const char* path, const char* category)
{
    char name[131];
    int rc = ZU_CheckCategoryStr(category, name, sizeof name);
    if (rc != 0)
        return rc;
    if (!path || !category)
        return -19;
    struct stat st {};
    if (::stat(real(path).c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -27;
    std::string data;
    if (!readWhole(path, data, sp::platform::kSettingsFileMax) || static_cast<off_t>(data.size()) != st.st_size)
        return -27;
    const char* start = nullptr;
    const char* end = nullptr;
    if (ZU_CheckCategoryData(name, data.data(), static_cast<long>(data.size()), &start, &end) != 0)
        return 0;
    // Back from the lines to the category line itself.
    const size_t catPos = static_cast<size_t>(start - data.data()) - strlen(name) - 1;
    const std::string image = data.substr(0, catPos) + data.substr(static_cast<size_t>(end - data.data()));
    SigtermBlock block;
    if (!block.ok()) {
        debug_print("error:ZU_DelCatDataFromDefFile() sigprocmask(%d)\n", errno);
        return -1;
    }
    if (replaceFile(path, image) != 0)
        return -27;
    return 0;
}

int ZU_EncodeDecodeString(int mode, const char* text, char** out)
{
    debug_print("start:ZU_EncodeDecodeString(%d)\n", mode);
    if (!out)
        return -19;
    *out = nullptr;
    if (!text)
        return 0;
    const std::string installed = codingAlphabet();
    size_t len = strlen(text);
    std::string alpha = installed, mark;
    if (installed != kBuiltinAlphabet)
        mark = alphabetMark(installed);
    if (mode != 0) {
        if (isMarked(text, len)) {
            if (mark.empty() || strncmp(text, mark.c_str(), kMarkLen) != 0) {
                ZU_ErrorLocation = 0x4802FF;
                ZU_ErrorCode = 0;
                debug_print("error:password written under another alphabet (%.*s), zucode.key changed E%06x\n",
                            static_cast<int>(kMarkLen), text, ZU_ErrorLocation);
                return -1;
            }
            text += kMarkLen;
            len -= kMarkLen;
        } else {
            alpha = kBuiltinAlphabet;
        }
    }
    const size_t size = 2 * (len + 1) + (mode == 0 ? mark.size() : 0);
    char* res = static_cast<char*>(calloc(size, 1));
    if (!res) {
        ZU_ErrorLocation = 0x480103;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:calloc(%d) - DEFAULTFILE E%06x\n", static_cast<int>(size), ZU_ErrorLocation);
        return -14;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t o = 0;
    if (mode == 0) {
        memcpy(res, mark.data(), mark.size());
        o = mark.size();
        for (size_t i = 0; i < len; i += 3) {
            const unsigned b0 = in[i], b1 = i + 1 < len ? in[i + 1] : 0, b2 = i + 2 < len ? in[i + 2] : 0;
            res[o++] = alpha[b0 >> 2];
            res[o++] = alpha[((b0 & 3) << 4) | (b1 >> 4)];
            if (i + 1 < len)
                res[o++] = alpha[((b1 & 0xF) << 2) | (b2 >> 6)];
            if (i + 2 < len)
                res[o++] = alpha[b2 & 0x3F];
        }
    } else {
        int idx[4];
        size_t n = 0;
        for (size_t i = 0; i <= len; ++i) {
            if (i < len) {
                const size_t p = alpha.find(static_cast<char>(in[i]));
                if (p == std::string::npos) {
                    ZU_ErrorLocation = 0x4802FF;
                    ZU_ErrorCode = 0;
                    debug_print("error:Can't decode string (%d,%02X) E%06x\n", static_cast<int>(i), in[i],
                                ZU_ErrorLocation);
                    free(res);
                    return -1;
                }
                idx[n++] = static_cast<int>(p);
            }
            if (n == 4 || (i == len && n > 0)) {
                for (size_t k = n; k < 4; ++k)
                    idx[k] = 0;
                res[o++] = static_cast<char>((idx[0] << 2) | (idx[1] >> 4));
                if (n >= 3)
                    res[o++] = static_cast<char>(((idx[1] & 0xF) << 4) | (idx[2] >> 2));
                if (n == 4)
                    res[o++] = static_cast<char>(((idx[2] & 3) << 6) | idx[3]);
                n = 0;
            }
        }
    }
    res[o] = '\0';
    *out = res;
    return 0;
}

int ZU_CnvSJtoEUC(const char* in, const char* out)
{
    std::string data;
    if (!in || !out || !readWhole(in, data) || data.empty())
        return -1;
    std::string res;
    res.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned l = static_cast<unsigned char>(data[i]);
        if (l == '\r')
            continue;
        if (l < 0x80) {
            res += static_cast<char>(l);
            continue;
        }
        if (i + 1 >= data.size()) {
            // A lead byte with no trail byte: dropped, nothing read past the input.
            debug_print("warning:ZU_CnvSJtoEUC() lead byte %02X at the end dropped\n", l);
            break;
        }
        const unsigned t = static_cast<unsigned char>(data[++i]);
        unsigned row = (l > 0x9F ? l - 0xB1 : l - 0x71) * 2 + 1;
        unsigned cell;
        // Trail bytes 0x9F..0xFC are the even rows; 0x9E is still the last
        // cell (0x7E) of the odd row.
        if (t >= 0x9F) {
            cell = t - 0x7E;
            row += 1;
        } else {
            cell = t < 0x80 ? t - 0x1F : t - 0x20;
        }
        res += static_cast<char>((row | 0x80) & 0xFF);
        res += static_cast<char>((cell | 0x80) & 0xFF);
    }
    FILE* f = fopen(real(out).c_str(), "wb");
    if (!f)
        return -1;
    const bool ok = fwrite(res.data(), 1, res.size(), f) == res.size();
    return (fclose(f) == 0 && ok) ? 0 : -1;
}

int ZU_GetCategoryFromLang(const char* name, char* out)
{
    if (!name || !out)
        return -19;
    const int lang = CheckLang("/opt/zumra/zumra_def/deffile");
    if (lang == 0) {
        sprintf(out, "%s_JP", name);
        return 0;
    }
    if (lang == 1) {
        sprintf(out, "%s_ENG", name);
        return 0;
    }
    debug_print("error:ZU_GetCategoryFromLang CheckLang(%d)\n", lang);
    return lang;
}

} // extern "C"
