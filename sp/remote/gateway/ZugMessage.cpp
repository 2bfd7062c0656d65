// Message keys and texts: composing a message from its key and parameters,
// the number-to-name lookup, and the message of a failed agent
// communication.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

// Reads a decimal number at the start of s (optional sign); false when no digit.
bool leadingInt(const char* s, long& v)
{
    char* end = nullptr;
    v = strtol(s, &end, 10);
    return end != s;
}

struct KeyRow {
    int number;
    const char* key;
};

const KeyRow kSmtpKeys[] = {{-2, "ZUG_2001"},  {-3, "ZUG_2002"},  {-4, "ZUG_2003"},  {-5, "ZUG_2000"},
                            {-6, "ZUG_2004"},  {-7, "ZUG_2005"},  {-10, "ZUG_2006"}, {-15, "ZUG_2007"},
                            {-16, "ZUG_2008"}, {-17, "ZUG_2009"}, {-18, "ZUG_2010"}, {-25, "ZUG_2011"},
                            {-26, "ZUG_2012"}, {-27, "ZUG_2013"}};

const char* httpKey(int result, int number)
{
    switch (number) {
    case 1: return result == -20 ? "ZUG_2100" : result == -52 ? "ZUG_2101" : nullptr;
    case 5: case 50: return "ZUG_2102";
    case 6: return result == -52 ? "ZUG_2101" : nullptr;
    case 10: case 34: case 99: return "ZUG_2103";
    case 20: return "ZUG_2104";
    case 30: return "ZUG_2105";
    case 31: return "ZUG_2106";
    case 32: return "ZUG_2107";
    case 40: case 42: case 44: case 45: case 46: case 52: case 54: return "ZUG_2108";
    case 41: return "ZUG_2109";
    case 43: return "ZUG_2110";
    case 49: return "ZUG_2111";
    case 51: return "ZUG_2112";
    case 53: case 304: return "ZUG_2113";
    case 56: return "ZUG_2114";
    case 59: return "ZUG_2115";
    case 60: return "ZUG_2116";
    case 62: return "ZUG_2117";
    case 257: return "ZUG_2118";
    case 258: return "ZUG_2119";
    default: return number >= 259 && result == -52 ? "ZUG_2101" : nullptr;
    }
}

} // namespace

extern "C" {

int SetMessage(const char* key, char** params, int count, int size, char* out)
{
    if (!key || !out || size <= 0 || count < 0 || (count > 0 && !params))
        return -200;
    char text[6144];
    if (GetDefFileData(ZUG_MSG_DEF, "ZumraMsg", key, sizeof text, text) != 0)
        return -200;
    for (int i = 0; i < count; ++i) {
        char* p = params[i];
        const size_t l = p ? strlen(p) : 0;
        if (l > 2 && p[l - 2] == '\r')
            p[l - 2] = '\0';
    }
    if (strchr(text, '$')) {
        for (int i = 1; i <= count; ++i) {
            std::string repl = params[i - 1] ? params[i - 1] : "";
            long v = 0;
            char name[1024];
            if (leadingInt(repl.c_str(), v) && v != 0 && GetMsgKeyData(static_cast<int>(v), name) == 0)
                repl += std::string(": ") + name;
            char next[6144];
            if (ReplaceStr(text, fmt("$%d", i).c_str(), repl.c_str(), sizeof next, next) != 0)
                return -200;
            if (strlen(next) >= static_cast<size_t>(size))
                return -204;
            memcpy(text, next, strlen(next) + 1);
        }
    }
    std::string result = std::string(key) + ": " + text;
    if (!result.empty() && result.back() >= '0' && result.back() <= '2')
        result.pop_back();
    // The caller's buffer holds `size` bytes: a longer message is refused
    // rather than written past it.
    if (result.size() >= static_cast<size_t>(size))
        return -204;
    memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}

int GetMsgKeyData(int number, char* out)
{
    if (!out)
        return -200;
    out[0] = '\0';
    struct stat st {};
    if (::stat(real(ZUG_MSGKEY_DEF).c_str(), &st) != 0)
        return -201;
    std::vector<std::string> lines;
    bool lastLf;
    if (!readLines(ZUG_MSGKEY_DEF, lines, lastLf))
        return -200;
    for (const std::string& raw : lines) {
        size_t b = 0;
        while (b < raw.size() && (raw[b] == ' ' || raw[b] == '\t'))
            ++b;
        const std::string l = raw.substr(b);
        if (!l.empty() && l[0] == '\'')
            continue;
        const size_t eq = l.find('=');
        if (eq == std::string::npos)
            return -200;
        const std::string left = l.substr(0, eq);
        bool match;
        const size_t colon = left.find(':');
        if (colon == std::string::npos) {
            match = atoi(left.c_str()) == number;
        } else {
            if (left.find(':', colon + 1) != std::string::npos)
                return -200;
            const long lo = atol(left.substr(0, colon).c_str()), hi = atol(left.substr(colon + 1).c_str());
            if (lo == 0 || hi == 0)
                return -200;
            match = number > 0 ? (number >= lo && number <= hi) : (number <= lo && number >= hi);
        }
        if (!match)
            continue;
        std::string name = l.substr(eq + 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
            name.pop_back();
        if (name.size() > 1023)
            name.resize(1023);
        memcpy(out, name.c_str(), name.size() + 1);
        return 0;
    }
    return -203;
}

int Get_SSAgentSMTPErr_msgID(int, const int32_t* pair, char* keyout)
{
    if (!pair || !keyout)
        return -203;
    for (const KeyRow& r : kSmtpKeys) {
        if (r.number == pair[1]) {
            snprintf(keyout, 9, "%s", r.key);
            return 0;
        }
    }
    return -203;
}

int Get_SSAgentHTTPErr_msgID(int result, const int32_t* pair, char* keyout)
{
    if (!pair || !keyout)
        return -203;
    const char* k = httpKey(result, pair[1]);
    if (!k)
        return -203;
    snprintf(keyout, 9, "%s", k);
    return 0;
}

int Get_SSAgentErr_msgID(int result, const int32_t* pair, char* keyout)
{
    if (!pair)
        return -203;
    if (pair[0] == 1)
        return Get_SSAgentSMTPErr_msgID(result, pair, keyout);
    if (pair[0] == 2)
        return Get_SSAgentHTTPErr_msgID(result, pair, keyout);
    return -203;
}

void init_extinfo2(zu_extinfo2* ext, char* text, int textsize, int32_t* pair)
{
    if (ext)
        memset(ext, 0, sizeof *ext);
    if (pair)
        memset(pair, 0, 8);
    if (text && textsize > 0)
        memset(text, 0, static_cast<size_t>(textsize));
    if (ext) {
        ext->num = 6;
        ext->para[0] = text;
        ext->para[2] = pair;
    }
}

} // extern "C"

namespace sp::remote::zug {

std::string agentErrorDetail(const int32_t* pair, const char* text)
{
    std::string t = text ? text : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    // The mail library gives the system's error number for a connection
    // that failed (-7, -10, -16, -18): its words beside it.
    const bool systemError = pair && pair[0] == 1 && (pair[1] == -7 || pair[1] == -10 || pair[1] == -16 || pair[1] == -18);
    if (systemError && !t.empty() && t.size() < 6 && t.find_first_not_of("0123456789") == std::string::npos &&
        atoi(t.c_str()) > 0)
        t += std::string(" (") + strerror(atoi(t.c_str())) + ")";
    return t;
}

} // namespace sp::remote::zug

extern "C" {

int get_ssagent_msgprm(int result, const zu_extinfo2* ext, char* keyout, char** params, char** buffer)
{
    if (!ext || !ext->para[2] || !params || !buffer)
        return -203;
    // The two numbers in the first 32 bytes, the agent's text after them.
    constexpr size_t kNumbers = 32, kText = 512;
    char* b = static_cast<char*>(calloc(kNumbers + kText, 1));
    if (!b)
        return -213;
    const int32_t* pair = static_cast<const int32_t*>(ext->para[2]);
    int rc = Get_SSAgentErr_msgID(result, pair, keyout);
    if (rc != 0) {
        free(b);
        return rc;
    }
    int n = snprintf(b, 16, "%d", result);
    snprintf(b + n + 1, static_cast<size_t>(31 - n), "%d", pair[1]);
    params[0] = b;
    params[1] = b + n + 1;
    int count = 2;
    const std::string detail = agentErrorDetail(pair, static_cast<const char*>(ext->para[0]));
    if (!detail.empty()) {
        snprintf(b + kNumbers, kText, "%s", detail.c_str());
        params[count++] = b + kNumbers;
    }
    params[count] = nullptr;
    *buffer = b;
    return count;
}

} // extern "C"

namespace {

// The key and parameters of an agent error handed to `use`; its result, or
// the failure of building them.
template <class Use> int withAgentMessage(int result, const zu_extinfo2* ext, Use use)
{
    char key[9];
    char* params[4] = {nullptr, nullptr, nullptr, nullptr};
    char* buffer = nullptr;
    const int n = get_ssagent_msgprm(result, ext, key, params, &buffer);
    if (n < 0)
        return n;
    const int rc = use(key, params, n);
    free(buffer);
    return rc;
}

} // namespace

extern "C" {

int write_ssagent_errmsg(int result, const zu_extinfo2* ext, const char* component, const char* function)
{
    return withAgentMessage(result, ext, [&](const char* key, char** params, int) {
        return ZUG_Log('E', component, function, key, params[0], params[1], params[2], nullptr);
    });
}

int set_ssagent_errmsg(int result, const zu_extinfo2* ext, char* out, int size)
{
    return withAgentMessage(result, ext,
                            [&](const char* key, char** params, int n) { return SetMessage(key, params, n, size, out); });
}

} // extern "C"
