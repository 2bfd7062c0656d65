// ZUM_SendEMail: checks the mail request, resolves the SMTP server and
// chooses its usable addresses, turns the request into the engine's records,
// runs the send and maps the engine's result to the caller's return code.

#include "remote/mail/MailInternal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <memory>
#include <string>

const int ZUM_RETCODE_TABLE[31][3] = {
    {0, 0, 0},       {0, 1, 1},       {-1, 0, -7},     {-1, 5, -7},     {-1, 6, -7},     {-3, 6, -7},
    {-4, 6, -7},     {-2, 8, -4},     {-3, 8, -4},     {-4, 8, -4},     {-87, 8, -4},    {-1, 7, -10},
    {-1, 19, -10},   {-62, 0, -1},    {-200, 2, -6},   {-200, 3, -5},   {-201, 4, -25},  {-202, 4, -26},
    {2, 0, 2},       {-205, 9, -16},  {-205, 10, -16}, {-205, 11, -17}, {-205, 12, -18}, {-205, 13, -15},
    {-204, 13, -15}, {-203, 0, -27},  {-203, 15, -27}, {-203, 16, -27}, {-203, 17, -27}, {-203, 18, -27},
    {-1, 8, -4},
};

namespace {

const MailTimeOut kDefaultTimeouts = {300, 300, 300, 120, 180, 600};

bool isV4Mapped(const struct in6_addr& a)
{
    return IN6_IS_ADDR_V4MAPPED(&a);
}

int mapResult(int engine, int compat)
{
    for (const auto& row : ZUM_RETCODE_TABLE) {
        if (row[0] == engine && row[1] == compat) {
            return row[2];
        }
    }
    return -20;
}

int textLen(const char* p, size_t max)
{
    return static_cast<int>(strnlen(p, max + 1));
}

int ZUM_CheckParam(AddressList* addrs, int nAddr, MailDataList* data, int nData, const char* from, const char* title,
                   const char* server, int fPart, const MailEnv* env, const MailTimeOut* to, const CertInfo* cert,
                   const Ipv6Info* ipv6, int sslMode, const char* errInfo)
{
    const void* ptrs[] = {addrs, data, from, title, server, errInfo, ipv6};
    for (int i = 0; i < 7; ++i) {
        if (ptrs[i] == nullptr) {
            ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam pAddCheck[%d] is NULL.", i);
            return -1;
        }
    }
    if (nAddr < 1) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam nAddressList=%d.", nAddr);
        return -5;
    }
    if (addrs[0].type != TYPE_ADDRESS) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam AddressList->type(%d) != TYPE_ADDRESS.", addrs[0].type);
        return -5;
    }
    if (addrs[0].address == nullptr) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam AddressList->address is NULL.");
        return -5;
    }
    int n = textLen(addrs[0].address, 256);
    if (n < 1 || n > 256) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam AddressList->address length=%d.", n);
        return -5;
    }
    // An address goes into RCPT TO:<...> and the To field as it is: a line
    // break or an angle bracket in it would start a command or field of
    // its own. The engine takes the text as a comma list, so a comma would
    // name further recipients.
    if (!ZUM_is_safe_address(addrs[0].address) || strchr(addrs[0].address, ',') != nullptr) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam AddressList->address holds a forbidden character.");
        return -5;
    }
    n = textLen(from, 256);
    if (n < 1 || n > 256) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam FromAddress length=%d.", n);
        return -1;
    }
    if (!ZUM_is_safe_address(from)) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam FromAddress holds a forbidden character.");
        return -1;
    }
    n = textLen(server, 256);
    if (n < 1 || n > 256) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam SMTPServer length=%d.", n);
        return -1;
    }
    n = textLen(title, 64);
    if (n > 64) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam MailTitle length=%d.", n);
        return -1;
    }
    if (!ZUM_is_safe_header_text(title)) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam MailTitle holds a line break.");
        return -1;
    }
    if (env->port < 0 || env->port > 65535) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam MailEnv->port=%d.", env->port);
        return -1;
    }
    if (nData != 2) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam nMailData=%d.", nData);
        return -1;
    }
    if (data[0].type != TYPE_LMEMORY) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam MailDataList->type(%d) != TYPE_LMEMORY.", data[0].type);
        return -1;
    }
    if (data[1].type == TYPE_SMIMEFILE && fPart != 0) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam TYPE_SMIMEFILE and fPart=1.");
        return -1;
    }
    if (data[1].type == TYPE_SMIMEFILE && data[0].data != nullptr) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam TYPE_SMIMEFILE and MailDataList[0]->data != NULL.");
        return -1;
    }
    if (data[1].type < TYPE_FILE || data[1].type > TYPE_SMIMEFILE) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam MailDataList[1].type=%d.", data[1].type);
        return -1;
    }
    if (data[1].data == nullptr) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam MailDataList[1].data is NULL.");
        return -1;
    }
    const char* path = static_cast<const char*>(data[1].data);
    n = textLen(path, 1024);
    if (n < 1 || n > 1024) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam MailDataList[1].data length=%d.", n);
        return -1;
    }
    // The file name becomes filename="..." in the attachment's header (its
    // quotes are sent as quoted pairs there): a line break would start a
    // field of its own.
    const char* base = strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    if (!ZUM_is_safe_header_text(base)) {
        ZUM_comlog(2, "ERROR:ZUM_CheckParam MailDataList[1].data file name holds a forbidden character.");
        return -1;
    }
    if (fPart != 0 && fPart != 1) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam fPart=%d.", fPart);
        return -1;
    }
    if (fPart == 1 && env->Partial_size != 0 && (env->Partial_size < 10 || env->Partial_size > 100)) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam MailEnv->Partial_size=%d.", env->Partial_size);
        return -1;
    }
    const int t[6] = {to->connection_timeout, to->fromsend_timeout, to->tosend_timeout,
                      to->datasend_timeout,   to->message_timeout,  to->quitsend_timeout};
    const char* tn[6] = {"connection_timeout", "fromsend_timeout", "tosend_timeout",
                         "datasend_timeout",   "message_timeout",  "quitsend_timeout"};
    for (int i = 0; i < 6; ++i) {
        if (t[i] < 60 || t[i] > 3600) {
            ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam MailTimeOut.%s", tn[i]);
            return -1;
        }
    }
    if (cert != nullptr) {
        if (cert->info == nullptr) {
            ZUM_comlog(2, "ERROR:ZUM_CheckParam CertInfo.info is NULL.");
            return -1;
        }
        if (cert->type == CERT_TYPE_POP) {
            const PopCertInfo* p = static_cast<const PopCertInfo*>(cert->info);
            int ul = textLen(p->user, 64);
            if (ul < 1 || ul > 64) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam POP user length=%d", ul);
                return -1;
            }
            int pl = textLen(p->passwd, 64);
            if (pl > 64) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam POP passwd length=%d", pl);
                return -1;
            }
            int sl = textLen(p->server, 256);
            if (sl < 1 || sl > 256) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam POP server length=%d", sl);
                return -1;
            }
            if (p->port < 0 || p->port > 65535) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam POP port=%d.", p->port);
                return -1;
            }
            if (p->WaitTime < 0 || p->WaitTime > 3600000) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam POP WaitTime=%d", p->WaitTime);
                return -1;
            }
            // USER and PASS go out as command lines.
            if (!ZUM_is_safe_header_text(p->user) || !ZUM_is_safe_header_text(p->passwd)) {
                ZUM_comlog(2, "ERROR:ZUM_CheckParam POP user or passwd holds a line break.");
                return -1;
            }
        } else if (cert->type == CERT_TYPE_AUTH) {
            const AuthCertInfo* a = static_cast<const AuthCertInfo*>(cert->info);
            if (a->type != 1 && a->type != 2 && a->type != 4 && a->type != 255) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam AUTH type=%d", a->type);
                return -1;
            }
            int ul = textLen(a->user, 64);
            if (ul < 1 || ul > 64) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam AUTH user length=%d", ul);
                return -1;
            }
            int pl = textLen(a->passwd, 64);
            if (pl > 64) {
                ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam AUTH passwd length=%d", pl);
                return -1;
            }
        } else {
            ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam CertInfo.type=%d.", cert->type);
            return -1;
        }
    }
    if (ipv6->IPv4mapped != 0 && ipv6->IPv4mapped != 1) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam Ipv6Info.IPv4mapped=%d.", ipv6->IPv4mapped);
        return -1;
    }
    if (static_cast<unsigned>(ipv6->IPpriority) > 2) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam Ipv6Info.IPpriority=%d.", ipv6->IPpriority);
        return -1;
    }
    if (ipv6->IPconnectTarget != 0 && ipv6->IPconnectTarget != 1) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam Ipv6Info.IPconnectTarget=%d.", ipv6->IPconnectTarget);
        return -1;
    }
    if (static_cast<unsigned>(sslMode) > 2) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CheckParam SSLMode=%d.", sslMode);
        return -1;
    }
    return 0;
}

int ZUM_CheckIPList(const struct addrinfo* list, const Ipv6Info* ipv6)
{
    for (const struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET6) {
            return 0;
        }
        const auto* sa = reinterpret_cast<const struct sockaddr_in6*>(ai->ai_addr);
        const struct in6_addr& a = sa->sin6_addr;
        if (IN6_IS_ADDR_LINKLOCAL(&a)) {
            if (sa->sin6_scope_id != 0) {
                return 0;
            }
            continue;
        }
        bool high64Zero = a.s6_addr32[0] == 0 && a.s6_addr32[1] == 0;
        if (!high64Zero || !isV4Mapped(a) || ipv6->IPv4mapped == 1) {
            return 0;
        }
    }
    ZUM_comlog(2, "ERROR:ZUM_CheckIPList IPList NG.");
    return -10;
}

int ZUM_CallSetParam(int fPart, const MailEnv* env, const MailTimeOut* to)
{
    int partial = 65535;
    if (fPart == 1) {
        long S = static_cast<long>(env->Partial_size == 0 ? 64 : env->Partial_size) * 1024;
        long L = (S + 71) / 72;
        partial = static_cast<int>(((S - 2 * L) * 3) / 4096);
    }
    int t[6] = {to->connection_timeout, to->fromsend_timeout, to->tosend_timeout,
                to->datasend_timeout,   to->message_timeout,  to->quitsend_timeout};
    ZUM_mail_setparam(t, partial);
    return partial;
}

int ZUM_CallMailInit(const struct addrinfo* list)
{
    char host[257] = {0};
    int rc = ZUM_gethostname(host, sizeof(host), 2);
    if (rc != 0) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CallMailInit ZUM_gethostname() ret=%d.", rc);
        return -10;
    }
    if (host[0] == '\0') {
        ZUM_comlog(2, "ERROR:ZUM_CallMailInit not hostname.");
        return -10;
    }
    rc = mail_init(list, 1, nullptr, host);
    if (rc != 0) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CallMailInit mail_init() ret=%d.", rc);
        return -1;
    }
    return 0;
}

int ZUM_CallMailSend(MailDataList* data, const char* from, const char* to, const char* title, CertInfo* cert,
                     int sslMode, const Ipv6Info* ipv6)
{
    const char* path = static_cast<const char*>(data[1].data);
    struct stat st;
    int rc = ZUM_stat(path, &st, 2);
    if (rc != 0) {
        ZUM_comlog_printf_nolimit(2, "ERROR:ZUM_CallMailSend ZUM_stat() ret=%d path=%s", rc, path);
        return -8;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFFL) {
        ZUM_comlog_printf_nolimit(2, "ERROR:ZUM_CallMailSend fopen() path=%s", path);
        return -8;
    }
    long size = static_cast<long>(st.st_size);
    if (size > 10485759) {
        ZUM_comlog_printf(2, "WARN :ZUM_CallMailSend filesize=%ld", size);
    }
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char*>(ZUM_malloc(static_cast<size_t>(size), 2)), &free);
    if (!buf) {
        ZUM_comlog_printf(2, "ERROR:ZUM_CallMailSend ZUM_malloc() size=%ld.", size);
        return -2;
    }
    FILE* f = fopen(path, "re");
    if (f == nullptr) {
        ZUM_comlog_printf_nolimit(2, "ERROR:ZUM_CallMailSend fopen() path=%s", path);
        return -8;
    }
    size_t got = size > 0 ? fread(buf.get(), 1, static_cast<size_t>(size), f) : 0;
    fclose(f);
    if (got != static_cast<size_t>(size)) {
        ZUM_comlog_printf_nolimit(2, "ERROR:ZUM_CallMailSend fread() ret=%d path=%s", static_cast<int>(got), path);
        return -8;
    }

    MailHeader header;
    memset(&header, 0, sizeof(header));
    header.from = const_cast<char*>(from);
    header.to = const_cast<char*>(to);
    header.subject = const_cast<char*>(title);

    const char* base = strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    MailAppend appends[2];
    memset(appends, 0, sizeof(appends));
    appends[0].type = data[1].type == TYPE_SMIMEFILE ? "application/x-pkcs7-mime" : "application/octet-stream";
    appends[0].name = base;
    appends[0].data = buf.get();
    appends[0].size = static_cast<int32_t>(size);

    MailCert mc;
    memset(&mc, 0, sizeof(mc));
    PopCertInfo pop;
    MailAuth auth;
    MailCert* pcert = nullptr;
    if (cert != nullptr && cert->type == CERT_TYPE_POP) {
        memcpy(&pop, cert->info, sizeof(pop));
        if (pop.PopTimeOut < 60 || pop.PopTimeOut > 3600) {
            pop.PopTimeOut = 60;
        }
        mc.type = MAILCERT_POP;
        mc.CertInfo = &pop;
        pcert = &mc;
    } else if (cert != nullptr && cert->type == CERT_TYPE_AUTH) {
        const AuthCertInfo* a = static_cast<const AuthCertInfo*>(cert->info);
        memset(&auth, 0, sizeof(auth));
        auth.type = a->type == 2 ? 3 : a->type == 4 ? 2 : a->type == 1 ? 4 : 1;
        snprintf(auth.user, sizeof(auth.user), "%.64s", a->user);
        snprintf(auth.passwd, sizeof(auth.passwd), "%.64s", a->passwd);
        mc.type = MAILCERT_AUTH;
        mc.CertInfo = &auth;
        pcert = &mc;
    }
    const char* text = static_cast<const char*>(data[0].data);
    int length = text != nullptr ? static_cast<int>(strlen(text)) : 0;
    int result = ZUM_mail_send(&header, text, length, appends, pcert, sslMode, ipv6);
    OPENSSL_cleanse(&pop, sizeof(pop));
    OPENSSL_cleanse(&auth, sizeof(auth));
    return mapResult(result, ZUM_get_error(nullptr));
}

} // namespace

int ZUM_reject_invalid_ipv6(const struct addrinfo* ai, const Ipv6Info* ipv6, int* linklocal, int* mapped)
{
    const auto* sa = reinterpret_cast<const struct sockaddr_in6*>(ai->ai_addr);
    if (IN6_IS_ADDR_LINKLOCAL(&sa->sin6_addr)) {
        if (sa->sin6_scope_id == 0) {
            ++*linklocal;
            return -1;
        }
        return 0;
    }
    if (ipv6->IPv4mapped == 0 && isV4Mapped(sa->sin6_addr)) {
        ++*mapped;
        return -1;
    }
    return 0;
}

int ZUM_get_iplist(MailSession* s, const Ipv6Info* ipv6, int level)
{
    const struct addrinfo* head = s->resolved != nullptr ? s->resolved : s->servers[0];
    int n = 0;
    for (const struct addrinfo* ai = head; ai != nullptr; ai = ai->ai_next) {
        ++n;
    }
    if (n == 0) {
        return -1;
    }
    int m = ipv6->IPconnectTarget == 1 ? 1 : n;
    const size_t bytes = sizeof(struct addrinfo*) * static_cast<size_t>(m + 1);
    auto** arr = static_cast<const struct addrinfo**>(ZUM_malloc(bytes, level));
    if (arr == nullptr) {
        ZUM_comlog_printf(level, "ERROR:ZUM_get_iplist ZUM_malloc() size=%d.", static_cast<int>(bytes));
        return -1;
    }
    int chosen = 0;
    int linklocal = 0;
    int mapped = 0;
    int p = ipv6->IPpriority;
    for (int pass = 0; pass < 2 && chosen < m; ++pass) {
        for (const struct addrinfo* ai = head; ai != nullptr && chosen < m; ai = ai->ai_next) {
            bool take = false;
            if (ai->ai_family == AF_INET) {
                take = p == 1 || p == 0;
            } else if (ai->ai_family == AF_INET6) {
                take = (p == 2 || p == 0) && ZUM_reject_invalid_ipv6(ai, ipv6, &linklocal, &mapped) == 0;
            } else {
                take = p == 0;
            }
            if (take) {
                arr[chosen++] = ai;
            }
        }
        if (p == 0) {
            break;
        }
        p = p == 1 ? 2 : 1;
    }
    ZUM_comlog_printf(level, "INFO :IPaddressListCount OrgNum=%d ValidNum=%d LinkLocal-NGNum=%d V4Mapped-NGNum=%d", n,
                      chosen, linklocal, mapped);
    if (chosen == 0) {
        free(arr);
        return -1;
    }
    free(s->addrs);
    s->addrs = arr;
    s->addrCount = chosen;
    return 0;
}

extern "C" int ZUM_SendEMail(AddressList* addrs, int nAddr, MailDataList* data, int nData, const char* from,
                             const char* title, const char* server, int fPart, MailEnv* env, MailTimeOut* timeouts,
                             CertInfo* cert, Ipv6Info* ipv6, int sslMode, char* errInfo)
{
    try {
        ZUM_log_init();
        MailEnv zeroEnv;
        memset(&zeroEnv, 0, sizeof(zeroEnv));
        const MailEnv* e = env != nullptr ? env : &zeroEnv;
        const MailTimeOut* t = timeouts != nullptr ? timeouts : &kDefaultTimeouts;
        struct addrinfo* list = nullptr;
        int code = ZUM_CheckParam(addrs, nAddr, data, nData, from, title, server, fPart, e, t, cert, ipv6, sslMode,
                                  errInfo);
        if (code != 0) {
            ZUM_comlog_printf(2, "ERROR:ZUM_SendEMail ZUM_CheckParam() ret=%d.", code);
        } else {
            int port = e->port != 0 ? e->port : (sslMode == 2 ? 465 : 25);
            struct addrinfo hints;
            memset(&hints, 0, sizeof(hints));
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            if (ZUM_getaddrinfo(server, port, &hints, 3, &list) != 0) {
                ZUM_comlog_printf(2, "ERROR:ZUM_SendEMail ZUM_getaddrinfo() ret=%d errno=%d.", g_err_no, errno);
                code = -10;
            } else if (ZUM_CheckIPList(list, ipv6) != 0) {
                ZUM_comlog_printf(2, "ERROR:ZUM_SendEMail ZUM_CheckIPList() ret=%d.", -10);
                code = -10;
            } else {
                ZUM_CallSetParam(fPart, e, t);
                int rc = ZUM_CallMailInit(list);
                if (rc != 0) {
                    ZUM_comlog_printf(2, "ERROR:ZUM_SendEMail ZUM_CallMailInit() ret=%d.", rc);
                    code = rc;
                } else {
                    ZUM_set_peer_name(server);
                    code = ZUM_CallMailSend(data, from, addrs[0].address, title, cert, sslMode, ipv6);
                    ZUM_set_peer_name(nullptr);
                    if (code != 0) {
                        ZUM_comlog_printf(2, "ERROR:ZUM_SendEMail ZUM_CallMailSend() ret=%d.", code);
                    }
                    if (code >= 0) {
                        for (int i = 1; i < nData; ++i) {
                            if (data[i].type == TYPE_TEMPFILE && data[i].data != nullptr) {
                                ZUM_FileDelete(static_cast<const char*>(data[i].data));
                            }
                        }
                    }
                }
            }
        }
        if (errInfo != nullptr) {
            if (code == -7 || code == -10 || code == -16 || code == -18) {
                snprintf(errInfo, 256, "%d", g_err_no);
            } else if (code == -6 || code == -15 || code == -25 || code == -26) {
                ZUM_get_error(errInfo);
            }
        }
        ZUM_freeaddrinfo(list);
        ZUM_log_finalize();
        return code;
    } catch (...) {
        ZUM_log_finalize();
        return -20;
    }
}

extern "C" int MpZu_SendEMail(AddressList* addrs, int nAddr, MailDataList* data, int nData, const char* from,
                              const char* title, const char* server, int fPart, MailEnv* env, MailTimeOut* timeouts,
                              CertInfo* cert, char* errInfo)
{
    Ipv6Info ipv6 = {0, 1, 1};
    return ZUM_SendEMail(addrs, nAddr, data, nData, from, title, server, fPart, env, timeouts, cert, &ipv6, 0, errInfo);
}

extern "C" int MpZu_GetStatusSSAgent(int* status, int* detail)
{
    if (status != nullptr) {
        *status = 65793;
    }
    if (detail != nullptr) {
        *detail = 0;
    }
    return 0;
}

extern "C" int MpZu_GetStatusSSManager(int* a, int* b, int* c)
{
    for (int* p : {a, b, c}) {
        if (p != nullptr) {
            *p = 0;
        }
    }
    return 0;
}

extern "C" int MpZu_GetOPHostName(char* buffer, int* out)
{
    if (buffer != nullptr) {
        buffer[0] = '\0';
    }
    if (out != nullptr) {
        *out = 0;
    }
    return -10;
}

extern "C" int MpZu_GetOpasendsys(char* buffer, int* out)
{
    return MpZu_GetOPHostName(buffer, out);
}

extern "C" int MpZu_SetOpasendsys(int, int* out)
{
    if (out != nullptr) {
        *out = 0;
    }
    return -10;
}
