// Input checks of the web interface: one rule engine (PRMCheck_inpdata) and
// the forms' rule tables as data. Refusals are -200 without a message; the
// CGI program shows its own error window, naming the field from
// PRMCheck_refusal.

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebCheck.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug;

namespace {

constexpr int kAccept = 0;
constexpr int kRefuse = -200;

// IPv6 switch of the login settings, read at the first class-9 row of the
// process (-1: not read yet, or its read failed and is tried again).
int g_ipv6Flag = -1;

thread_local ZugRefusal t_refusal = {-1, ZUG_REFUSED_NONE, 0, nullptr};

int refuse(int row, int reason, int cls)
{
    t_refusal = {row, reason, cls, nullptr};
    return -200;
}

bool ipv6Allowed(int& flag)
{
    if (g_ipv6Flag < 0) {
        char v[32] = {0};
        if (GetDefFileData(ZUG_DEFDIR "ZUG_Login.def", "Login", "IPv6Flag", sizeof v, v) != 0)
            return false;
        g_ipv6Flag = atoi(v) == 1 ? 1 : 0;
    }
    flag = g_ipv6Flag;
    return true;
}

int hostOrAddress(const char* text, const char* extra)
{
    if (PRMCheck_data(text, 1, extra) != 0)
        return kRefuse;
    int flag = 0;
    if (!ipv6Allowed(flag))
        return kRefuse;
    if (!strchr(text, ':'))
        return kAccept;
    return flag == 1 ? PRMCheck_ipdata(text) : kRefuse;
}

template <size_t N>
int run(const ZugFieldRule (&rows)[N])
{
    static_assert(N > 0);
    return PRMCheck_inpdata(rows);
}

// Runs a table whose rows have a form parameter each (the end row none), so
// that a refusal names the field.
template <size_t N>
int runNamed(const ZugFieldRule (&rows)[N], const char* const (&fields)[N - 1])
{
    return PRMCheck_named(rows, fields, static_cast<int32_t>(N - 1));
}

bool withinRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Removes the blanks (or the byte pairs of full-width spaces) at both ends.
void trimBlanks(char* text)
{
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    size_t b = 0;
    while (text[b] == ' ')
        ++b;
    if (b)
        memmove(text, text + b, n - b + 1);
}

} // namespace

extern "C" {

int PRMCheck_inpdata(const ZugFieldRule* table)
{
    t_refusal = {-1, ZUG_REFUSED_NONE, 0, nullptr};
    if (!table)
        return kRefuse;
    int row = 0;
    for (const ZugFieldRule* r = table; r->cls != ZUG_RULE_END; ++r, ++row) {
        const bool isText = r->kind == ZUG_RULE_TEXT;
        if (isText && (!r->value.text || !r->value.text[0])) {
            if (r->required == 1)
                return refuse(row, ZUG_REFUSED_EMPTY, r->cls);
            continue;
        }
        if (r->cls != 0) {
            // A number row with a class checks the number's decimal text.
            const std::string number = isText ? std::string() : std::to_string(r->value.number);
            const char* text = isText ? r->value.text : number.c_str();
            const int rc = r->cls == 9 ? hostOrAddress(text, r->extra) : PRMCheck_data(text, r->cls, r->extra);
            if (rc != 0)
                return refuse(row, ZUG_REFUSED_CHARS, r->cls);
        }
        if (r->range == 1) {
            const long v = isText ? strtol(r->value.text, nullptr, 10) : r->value.number;
            if (v < r->min || v > r->max)
                return refuse(row, ZUG_REFUSED_RANGE, r->cls);
        }
    }
    return kAccept;
}

ZugRefusal PRMCheck_refusal(void) { return t_refusal; }

int PRMCheck_named(const ZugFieldRule* table, const char* const* fields, int32_t count)
{
    const int rc = PRMCheck_inpdata(table);
    if (rc != 0 && fields && t_refusal.row >= 0 && t_refusal.row < count)
        t_refusal.field = fields[t_refusal.row];
    return rc;
}

int PRMCheck_data(const char* text, int cls, const char* extra)
{
    if (!text)
        return -200;
    if (cls == 9)
        return hostOrAddress(text, nullptr);
    if (cls == 6 || cls == 7)
        return Check_String(text, cls == 6 ? 0 : 1) == 0 ? 0 : -200;
    auto inClass = [cls](unsigned char c) {
        switch (cls) {
        case 1: return c >= 33 && c <= 126;
        case 2: return c >= '0' && c <= '9';
        case 3: return c >= 'A' && c <= 'Z';
        case 4: return (c >= 33 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
        case 5: return c >= 33 && c <= 126 && !strchr("():;<>[\\]", c);
        case 8: return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        default: return true;
        }
    };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (!(extra && strchr(extra, *p)) && !inClass(*p))
            return -200;
    if (cls == 5) {
        const char* at = strchr(text, '@');
        if (!at || strchr(at + 1, '@') || at == text || !at[1] || at[1] == '.')
            return -200;
    }
    return 0;
}

int PRMCheck_ipdata(const char* text)
{
    if (!text)
        return kRefuse;
    if (!strchr(text, ':'))
        return kAccept;
    std::string addr = text;
    const char* pct = strchr(text, '%');
    if (strlen(text) > 4 && strncasecmp(text, "FE", 2) == 0 && strncmp(text + 2, "80:", 3) == 0) {
        if (!pct || !pct[1])
            return kRefuse;
        addr.assign(text, static_cast<size_t>(pct - text));
    } else if (pct) {
        return kRefuse;
    }
    const size_t n = addr.size();
    if (n < 3 || n > 39 || addr.find('/') != std::string::npos)
        return kRefuse;
    const size_t dbl = addr.find("::");
    if (dbl != std::string::npos && addr.find("::", dbl + 1) != std::string::npos)
        return kRefuse;
    if ((addr[0] == ':' && addr[1] != ':') || (addr[n - 1] == ':' && addr[n - 2] != ':'))
        return kRefuse;
    int colons = 0, digits = 0;
    for (char c : addr) {
        if (c == ':') {
            ++colons;
            digits = 0;
        } else if (isxdigit(static_cast<unsigned char>(c))) {
            if (++digits > 4)
                return kRefuse;
        } else {
            return kRefuse;
        }
    }
    if (colons > 7 || (dbl == std::string::npos && colons != 7))
        return kRefuse;
    return kAccept;
}

int PRMCheck_smtpcert(const ZugMailForm* m)
{
    if (!m)
        return kRefuse;
    switch (m->certKind) {
    case 1:
        return kAccept;
    case 2: {
        const ZugFieldRule p[] = {textRule(m->popServer, 1, 9), intRule(m->popPort, 1, 65535),
                                  textRule(m->user, 1, 1), textRule(m->passwd, 1, 1), kRuleEnd};
        static const char* const kPop[] = {"Pop3Svr", "Pop3Port", "Pop3UID", "Pop3Passwd"};
        return runNamed(p, kPop);
    }
    case 3: {
        const ZugFieldRule a[] = {intRule(m->authKind, 1, 4), textRule(m->user, 1, 1), textRule(m->passwd, 1, 1),
                                  kRuleEnd};
        static const char* const kAuth[] = {"AuthType", "AuthUID", "AuthPasswd"};
        return runNamed(a, kAuth);
    }
    default:
        t_refusal = {-1, ZUG_REFUSED_RANGE, 0, "SmtpCert"};
        return kRefuse;
    }
}

int PRMCheck_maildata(int32_t formKind, const ZugMailForm* m)
{
    if (!m)
        return kRefuse;
    const ZugFieldRule m1[] = {textRule(m->server, 1, 9),     textRule(m->from, 1, 5),
                               intRule(m->netProtocol, 0, 1), intRule(m->port, 1, 65535),
                               intRule(m->sslMode, 0, 2),     intRule(m->ipPriority, 0, 2),
                               kRuleEnd};
    // The names of the rows are those of the mail settings.
    static const char* const kNames[] = {"MailSvr", "MailFrom", "NetProtocol", "MailPort", "SMTPoverSSLMode",
                                         "IPPriority"};
    if (formKind == 2) {
        const ZugFieldRule m2[] = {m1[0], m1[1], m1[2], kRuleEnd};
        const char* const names[] = {kNames[0], kNames[1], kNames[2]};
        return runNamed(m2, names);
    }
    return runNamed(m1, kNames) == 0 ? PRMCheck_smtpcert(m) : kRefuse;
}

int PRMCheck_internetdata(const ZugInternetForm* in)
{
    if (!in)
        return kRefuse;
    const ZugFieldRule t[] = {textRule(in->proxy, 0, 1), intRule(in->proxyPort, 0, 65535),
                              textRule(in->proxyUser, 0, 1), textRule(in->proxyPasswd, 0, 1), kRuleEnd};
    return run(t) == 0 ? PRMCheck_maildata(0, &in->mail) : kRefuse;
}

int PRMCheck_envdata(int32_t family, const void* record, int32_t splitMode, int32_t splitSize)
{
    int rc;
    if (family == 0)
        rc = PRMCheck_internetdata(static_cast<const ZugInternetForm*>(record));
    else if (family == 1 || family == 2)
        rc = PRMCheck_maildata(family, static_cast<const ZugMailForm*>(record));
    else
        return kRefuse;
    if (rc != 0)
        return kRefuse;
    switch (splitMode) {
    case 0: return kAccept;
    case 1: return withinRange(splitSize, 10, 100) ? kAccept : kRefuse;
    case 2: return withinRange(splitSize, 64, 512) ? kAccept : kRefuse;
    default: return kRefuse;
    }
}

int PRMCheck_cntDetail(const ZugCntDetailForm* d, uint32_t formMode, uint32_t state)
{
    if (!d)
        return kRefuse;
    switch (state) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 0x10000: case 0x20000: case 0x30000: break;
    default: return kRefuse;
    }
    const ZugFieldRule d1[] = {intRule(d->mailTimeout, 60, 3600), intRule(d->mailRetry, 0, 99),
                               intRule(d->mailRetryTerm, 1, 600), kRuleEnd};
    if (run(d1) != 0)
        return kRefuse;
    if (formMode > 1)
        return PRMCheck_envdata(2, &d->mail, d->mail.splitMode, d->mail.splitSize);
    if (d->mail.certKind == 2) {
        const ZugFieldRule d2[] = {intRule(d->popTimeout, 60, 3600), intRule(d->popWait, 0, 30000), kRuleEnd};
        if (run(d2) != 0)
            return kRefuse;
    }
    return PRMCheck_envdata(1, &d->mail, d->mail.splitMode, d->mail.splitSize);
}

int PRMCheck_connect(int32_t kind, const ZugConnectForm* r)
{
    if (!r || (r->flagA == 0 && r->flagB == 0))
        return kRefuse;
    // An address whose flag is clear is not looked at.
    const ZugFieldRule c[] = {intRule(kind, 0, 7), textRule(r->code, 1, 8),
                              r->flagA ? textRule(r->addrA, 0, 5) : textRule(nullptr, 0, 0),
                              r->flagB ? textRule(r->addrB, 1, 5) : textRule(nullptr, 0, 0), kRuleEnd};
    return run(c);
}

void PRMCheck_DeleteSpaceFullwidth(char* text)
{
    if (!text)
        return;
    size_t n = strlen(text);
    if (n == 0 || n % 2 != 0)
        return;
    auto space = [text](size_t i) {
        return static_cast<unsigned char>(text[i]) == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1;
    };
    while (n >= 2 && space(n - 2))
        text[n -= 2] = '\0';
    size_t b = 0;
    while (b < n && space(b))
        b += 2;
    if (b)
        memmove(text, text + b, n - b + 1);
}

void PRMCheck_cust_deletespace(ZugCustomerForm* f, int32_t lang)
{
    if (!f)
        return;
    if (lang == 0) {
        for (char* t : {f->company, f->companyKana, f->division, f->address, f->building, f->admin, f->adminKana,
                        f->place, f->buildName})
            PRMCheck_DeleteSpaceFullwidth(t);
    } else {
        for (char* t : {f->company, f->division, f->address, f->building, f->admin, f->postNo, f->place,
                        f->buildName})
            trimBlanks(t);
    }
}

int PRMCheck_custdata(ZugCustomerForm* f, int32_t lang, int32_t mode)
{
    if (!f)
        return kRefuse;
    PRMCheck_cust_deletespace(f, lang);
    // The class of a name-like field: English printable with blanks,
    // Japanese full-width (character mode set) or unchecked.
    const bool english = lang != 0;
    const int cName = english ? 1 : (mode != 0 ? 6 : 0);
    const char* xName = english ? " " : nullptr;
    const int cKana = mode != 0 ? 7 : 0;
    const ZugFieldRule kana[] = {textRule(f->companyKana, 1, cKana), textRule(f->adminKana, 1, cKana)};
    const ZugFieldRule skip = textRule(nullptr, 0, 0);
    const ZugFieldRule t[] = {
        textRule(f->company, 1, cName, xName),
        textRule(f->division, 0, cName, xName),
        textRule(f->address, 1, cName, xName),
        textRule(f->building, 0, cName, xName),
        textRule(f->admin, 1, cName, xName),
        textRule(f->email, 1, 5),
        english ? textRule(f->postNo, 0, 1, " ") : textRule(f->postNo, 0, 2, "-"),
        textRule(f->tel, 1, 4),
        textRule(f->fax, 0, 4),
        textRule(f->uniq, 0, 1),
        textRule(f->country, 1, 3, "9"),
        textRule(f->place, 0, cName, xName),
        textRule(f->buildName, 0, cName, xName),
        textRule(f->ceEmail, 0, 5),
        english ? skip : kana[0],
        english ? skip : kana[1],
        kRuleEnd,
    };
    // The form parameter of each row, for the page that names the field.
    static const char* const kParams[] = {"Comp",  "Dvsn",    "Addres", "Buil",     "AdminName", "Email",
                                          "PostNo", "Tel",    "Fax",    "Uniq",     "Country",   "Place",
                                          "BuilName", "CEEmail", "CompKana", "AdminKana"};
    return runNamed(t, kParams);
}

int PRMCheck_schedule(int32_t hour1, int32_t minute1, int32_t hour2, int32_t minute2)
{
    if (!withinRange(hour1, 0, 23) || !withinRange(minute1, 0, 59))
        return kRefuse;
    if (hour2 == -1)
        return kAccept;
    return withinRange(hour2, 0, 23) && withinRange(minute2, 0, 59) ? kAccept : kRefuse;
}

int PRMCheck_notifyStop(const ZugStopNoticeForm* n)
{
    if (!n || (n->kind != 1 && n->kind != 2))
        return kRefuse;
    const time_t now = time(nullptr);
    zu_localtime lt {};
    if (now == static_cast<time_t>(-1) || ZU_GetLocalTime(&lt, now) != 0)
        return kRefuse;
    const int current = lt.tm_year + 1900;
    // The texts are read within their fields (as atoi would, stopping at the
    // first non-digit or the field's end).
    auto number = [](const char* p, size_t size) { return atoi(std::string(p, strnlen(p, size)).c_str()); };
    const int year = number(n->year, sizeof n->year);
    const int month = number(n->month, sizeof n->month);
    const int day = number(n->day, sizeof n->day);
    const int hour = number(n->hour, sizeof n->hour);
    if (year != current && year != current + 1)
        return kRefuse;
    if (!withinRange(month, 1, 12))
        return kRefuse;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (!withinRange(day, 1, last))
        return kRefuse;
    return withinRange(hour, 0, 23) ? kAccept : kRefuse;
}

int PRMCheck_chgDevName(int32_t flag) { return flag == 0 || flag == 1 ? kAccept : kRefuse; }

int PRMCheck_chgLang(int32_t flag, int32_t lang)
{
    return (flag == 0 || flag == 1) && withinRange(lang, 1, 3) ? kAccept : kRefuse;
}

int PRMCheck_center(const char* name)
{
    if (!name)
        return kRefuse;
    static ZugCenterInfo table[64];
    memset(table, 0, sizeof table);
    int count = 0;
    if (GetCenterListFile(table, 64, &count) != 0)
        return kRefuse;
    int rc = kRefuse;
    for (int i = 0; i < count; ++i)
        if (strcmp(table[i].name, name) == 0)
            rc = kAccept;
    CenterInfoFree(table, count);
    return rc;
}

} // extern "C"

namespace sp::remote::zug {

void noteRefusal(const ZugRefusal& r) { t_refusal = r; }

} // namespace sp::remote::zug
