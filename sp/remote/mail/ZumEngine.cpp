// Mail engine: module state, the servers and local domain of the next send,
// time-outs and partial size, the engine's own mail check, recipient lists,
// and the steps around the SMTP session (progress, POP before SMTP, TLS).

#include "remote/mail/MailInternal.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <openssl/err.h>

// Holds the settings of the mail module and runs a send from parameter check to cleanup. mail_init
// stores the servers, domain and default sender and must succeed before ZUM_mail_send, which
// refuses to run without a server. The setters for time-outs, partial size and security change the
// same module-wide variables, so their values stay in force for later sends. Each send works on
// its own zeroed MailSession: ZUM_check_param validates the arguments and fills it, an optional
// POP login follows, and mail_send_ does the SMTP work. The session is finalized and freed on each
// path once it has been allocated.
int g_MailTimeout[6] = {30, 60, 60, 60, 60, 60};
// Element 3 is the partial size in units of 1024 bytes, used by mail_setfile; 0 there turns
// splitting off.
int ZU_MailParam[4] = {30, 60, 1, 64};
int g_TimeOut = 60;
// The last server reply. The authentication code judges success by its first character, and
// ZUM_get_error hands it to the caller.
char g_err_response[528];
unsigned long partial_cnt = 0;

namespace {

// These point into the caller's address list and are not copies, so that list must not be freed
// while sends may still use it.
const struct addrinfo* g_servers[MAIL_MAX_SERVER];
int g_serverCount = 0;
char g_domain[257];
char g_defaultFrom[258];
char g_peerName[1025];

// The strict settings: the peer is verified and passwords are not sent in clear without TLS. They
// apply until ZUM_SetSecurity replaces them.
ZumSecurity defaultSecurity()
{
    ZumSecurity s;
    memset(&s, 0, sizeof(s));
    s.verifyPeer = 1;
    s.allowCleartextAuth = 0;
    return s;
}

ZumSecurity g_security = defaultSecurity();

// Resets servers, default sender and the last error. Domain, time-outs, partial size and security
// settings survive. It also seeds random(), which supplies the boundaries and the attachment
// number.
void Inimail()
{
    memset(g_servers, 0, sizeof(g_servers));
    g_serverCount = 0;
    g_defaultFrom[0] = '\0';
    g_compati_errcode = 0;
    memset(g_err_response, 0, sizeof(g_err_response));
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    srandom(static_cast<unsigned>(t.tm_sec + t.tm_min + t.tm_hour + t.tm_mday + t.tm_mon + t.tm_year));
}

// SIGPIPE is blocked in the sending thread while a send runs: OpenSSL and
// the socket writes must not end the caller's process when the peer goes
// away. A SIGPIPE raised meanwhile is taken off again before the mask is
// restored.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Remembers a SIGPIPE that was pending before the send. That one belongs to the caller and
        // must not be taken off in the destructor.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        ok_ = pthread_sigmask(SIG_BLOCK, &pipe, &old_) == 0;
    }
    ~SigpipeBlock()
    {
        // If the mask could not be changed, old_ holds nothing to restore.
        if (!ok_) {
            return;
        }
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            struct timespec zero = {0, 0};
            // A zero time-out makes this a poll: the pending signal is consumed without waiting.
            // Left pending, it would be delivered as soon as the mask below is restored.
            sigtimedwait(&pipe, nullptr, &zero);
        }
        // Restores the whole earlier mask instead of unblocking SIGPIPE, because the caller may
        // have had it blocked already.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    // A copy would run the destructor a second time and restore the mask while the first object
    // still needs the block.
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t old_;
    bool ok_ = false;
    bool wasPending_ = false;
};

// Reads through unsigned char, since with a signed char the bytes from 0x80 up would be negative
// and count as below 0x20.
bool hasControl(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

// Null is refused here, unlike in the header text check, because an address is required. Angle
// brackets are refused because mail_head itself puts them around the sender.
bool ZUM_is_safe_address(const char* text)
{
    if (text == nullptr || hasControl(text)) {
        return false;
    }
    return strpbrk(text, "<>") == nullptr;
}

// Header text may carry ISO-2022-JP escape sequences, SO/SI and tabs; a
// line break would start a field of its own.
bool ZUM_is_safe_header_text(const char* text)
{
    // Null passes, since these header fields are optional.
    return text == nullptr || strpbrk(text, "\r\n") == nullptr;
}

extern "C" void ZUM_SetSecurity(const ZumSecurity* settings)
{
    if (settings == nullptr) {
        g_security = defaultSecurity();
        return;
    }
    g_security = *settings;
    // The structure comes from the caller, so the path is terminated here before other code reads
    // it as a string.
    g_security.caFile[sizeof(g_security.caFile) - 1] = '\0';
}

extern "C" void ZUM_GetSecurity(ZumSecurity* settings)
{
    if (settings != nullptr) {
        *settings = g_security;
    }
}

const ZumSecurity& ZUM_security()
{
    return g_security;
}

void ZUM_set_peer_name(const char* name)
{
    snprintf(g_peerName, sizeof(g_peerName), "%s", name != nullptr ? name : "");
}

const char* ZUM_get_peer_name()
{
    // Returns the shared buffer itself; the next ZUM_set_peer_name overwrites what the pointer
    // shows.
    return g_peerName;
}

int mail_init(const struct addrinfo* servers, int count, const char* from, const char* domain)
{
    // The reset comes before the checks, so a call with a bad count, domain or server list leaves
    // no server set, and later sends are refused.
    Inimail();
    if (count < 1 || count > MAIL_MAX_SERVER || domain == nullptr || domain[0] == '\0' || servers == nullptr) {
        return -62;
    }
    snprintf(g_domain, sizeof(g_domain), "%s", domain);
    // The records follow each other through the resolver's links.
    const struct addrinfo* ai = servers;
    // The list may be shorter than count: with count 3 and two linked records, g_serverCount ends
    // at 2.
    for (int i = 0; i < count && ai != nullptr; ++i, ai = ai->ai_next) {
        g_servers[i] = ai;
        g_serverCount = i + 1;
    }
    if (from != nullptr && from[0] != '\0') {
        // 257 characters and the NUL fill g_defaultFrom exactly.
        if (strlen(from) > 257 || strchr(from, '@') == nullptr) {
            return -62;
        }
        snprintf(g_defaultFrom, sizeof(g_defaultFrom), "%s", from);
    }
    return 0;
}

// A null array or a negative entry keeps the present value, so single time-outs can be changed.
// Zero is stored like any other value.
void ZUM_mail_setparam(const int* timeouts, int partial)
{
    for (int i = 0; i < 6 && timeouts != nullptr; ++i) {
        if (timeouts[i] >= 0) {
            g_MailTimeout[i] = timeouts[i];
        }
    }
    if (partial >= 0) {
        ZU_MailParam[3] = partial;
    }
}

void mail_setparam(int connection, int other, int reserved, int partial)
{
    (void)reserved;
    // The first time-out is for the connection and the other five share one value: 10 and 20 give
    // {10, 20, 20, 20, 20, 20}.
    int t[6] = {connection, other, other, other, other, other};
    ZUM_mail_setparam(t, partial);
}

// The buffer must hold 256 bytes and gets at most 255 characters of the reply. With a null buffer
// just the error code is returned.
int ZUM_get_error(char* buffer)
{
    if (buffer != nullptr) {
        strncpy(buffer, g_err_response, 255);
        buffer[255] = '\0';
        size_t n = strlen(buffer);
        if (n < 256) {
            buffer[n] = '\0';
        }
    }
    return g_compati_errcode;
}

int getdomain(char* buffer)
{
    if (g_domain[0] == '\0') {
        ZUM_comlog(1, "ERROR:getdomain domain_name[0]='\\0'");
        return -1;
    }
    // Copies without a size, so the buffer must hold 257 bytes, as many as g_domain.
    strcpy(buffer, g_domain);
    return static_cast<int>(strlen(g_domain));
}

void ZUM_set_timeout(int seconds)
{
    g_TimeOut = seconds;
}

// Copies the list's first element into word and returns the start of the next one, or the closing
// NUL after the last. For "ab,cd" the first call gives "ab" and points to "cd". An empty element,
// or one longer than 257 or too long for word, gives null.
const char* mail_getword(const char* list, char* word, size_t size)
{
    const char* comma = strchr(list, ',');
    size_t n = comma != nullptr ? static_cast<size_t>(comma - list) : strlen(list);
    if (n == 0 || n > 257 || n >= size) {
        return nullptr;
    }
    memcpy(word, list, n);
    word[n] = '\0';
    return comma != nullptr ? comma + 1 : list + n;
}

// Adds the addresses of one comma-separated list to the session's recipients. Entries accepted
// before an error stay in s->rcpt; the caller gives up the whole send in that case.
int mail_getaddr(int kind, const char* list, MailSession* s)
{
    const char* p = list;
    // The second condition lets an empty list enter the loop once, where mail_getword rejects it.
    // An empty CC text is therefore an error, while a null one is skipped by ZUM_check_param.
    while (*p != '\0' || p == list) {
        if (s->rcptCount >= MAIL_MAX_RCPT) {
            ZUM_comlog_printf(1, "ERROR:mail_getaddr MAXTO over cnt=%d.", s->rcptCount);
            return -62;
        }
        char word[300];
        const char* next = mail_getword(p, word, sizeof(word));
        if (next == nullptr) {
            ZUM_comlog(1, "ERROR:mail_getaddr mail_getword().");
            return -62;
        }
        const char* w = word;
        // Drops the spaces that often follow a comma, before the checks and the copy.
        while (*w == ' ') {
            ++w;
        }
        if (strchr(w, '@') == nullptr) {
            ZUM_comlog(1, "ERROR:mail_getaddr to->mailaddr is '@' NONE.");
            return -62;
        }
        if (!ZUM_is_safe_address(w)) {
            ZUM_comlog(1, "ERROR:mail_getaddr address holds a control character or '<' '>'.");
            return -62;
        }
        MailRecipient& r = s->rcpt[s->rcptCount++];
        r.kind = kind;
        r.status = 0;
        r.group = 0;
        snprintf(r.address, sizeof(r.address), "%.*s", static_cast<int>(sizeof(r.address) - 1), w);
        // next[-1] exists because mail_getword accepts no empty word. It is the comma if there was
        // one, otherwise the last character of the address, which tells a trailing comma from the
        // normal end.
        if (*next == '\0' && next[-1] == ',') {
            // A list that ends in a comma has an empty last element.
            ZUM_comlog(1, "ERROR:mail_getaddr mail_getword().");
            return -62;
        }
        p = next;
    }
    return 0;
}

// Takes the part behind '@' from the first address of the list. The limit of 192 characters means
// the buffer must hold 193 bytes.
int mail_getdomain(const char* list, char* buffer)
{
    char word[300];
    if (mail_getword(list, word, sizeof(word)) == nullptr) {
        return -1;
    }
    const char* at = strchr(word, '@');
    if (at == nullptr || strlen(at + 1) > 192) {
        return -1;
    }
    strcpy(buffer, at + 1);
    return 0;
}

// Checks all arguments before anything is sent and fills the session on the way: sender,
// recipients, body parts and fragments. A failed check is logged and gives -62. After a failure s
// may be partly filled and is good just for cleanup.
int ZUM_check_param(MailSession* s, MailHeader* header, const char* text, int length, MailAppend* appends,
                    MailCert* cert, int ssl_mode, const Ipv6Info* ipv6)
{
    if (g_serverCount == 0) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param mscount=%d", g_serverCount);
        return -62;
    }
    char dom[257];
    if (getdomain(dom) < 0) {
        ZUM_comlog(1, "ERROR:ZUM_check_param getdomain().");
        return -62;
    }
    if (header == nullptr || header->from == nullptr) {
        ZUM_comlog(1, "ERROR:ZUM_check_param header->from is NULL.");
        return -62;
    }
    size_t flen = strlen(header->from);
    if (flen >= 257) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param header->from length=%d.", static_cast<int>(flen));
        return -62;
    }
    if (strchr(header->from, '@') == nullptr) {
        ZUM_comlog(1, "ERROR:ZUM_check_param header->from '@' is NONE.");
        return -62;
    }
    if (!ZUM_is_safe_address(header->from)) {
        ZUM_comlog(1, "ERROR:ZUM_check_param header->from holds a control character or '<' '>'.");
        return -62;
    }
    // Every other text that lands in a header line: no line breaks that
    // would start a field or a command of its own. The name and the subject
    // are written as encoded words where they hold other control
    // characters; the date, the extra line and the content type are
    // written as they are, so they hold none.
    const char* fields[] = {header->name, header->date, header->subject, header->extra};
    const char* names[] = {"name", "date", "subject", "extra"};
    // The three arrays run in parallel by index. true marks fields written without encoding, where
    // a tab or ESC is refused as well as a line break; a new field needs an entry in each array
    // and a higher loop limit.
    const bool raw[] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        if (!ZUM_is_safe_header_text(fields[i]) || (raw[i] && fields[i] != nullptr && hasControl(fields[i]))) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param header->%s holds a line break or control character.",
                              names[i]);
            return -62;
        }
    }
    // A quote or backslash in the name is sent as a quoted pair; a line
    // break would start a header field of its own.
    if (appends != nullptr && appends->type != nullptr &&
        (hasControl(appends->type) || !ZUM_is_safe_header_text(appends->name))) {
        ZUM_comlog(1, "ERROR:ZUM_check_param append->type or name holds a line break or control character.");
        return -62;
    }
    // Replaces the default sender that ZUM_mail_send put there.
    snprintf(s->from, sizeof(s->from), "%s", header->from);
    if (header->to == nullptr) {
        ZUM_comlog(1, "ERROR:ZUM_check_param header->to is NULL.");
        return -62;
    }
    // The index doubles as the recipient kind: 0, 1 and 2 for To, CC and BCC. mail_sendto compares
    // it with TYPE_TO and TYPE_CC, so the order here must match those constants.
    const char* lists[3] = {header->to, header->cc, header->bcc};
    const char* kinds[3] = {"TYPE_TO", "TYPE_CC", "TYPE_BCC"};
    for (int k = 0; k < 3; ++k) {
        if (lists[k] == nullptr) {
            continue;
        }
        int rc = mail_getaddr(k, lists[k], s);
        if (rc != 0) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param mail_getaddr(%s) rc=%d.", kinds[k], rc);
            return rc;
        }
    }
    if (s->rcptCount == 0) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param mp->to_count=%d.", s->rcptCount);
        return -62;
    }
    // An attachment without a type counts as no attachment from here on.
    MailAppend* a = (appends != nullptr && appends->type != nullptr) ? appends : nullptr;
    // The text and the attachment are read as far as their lengths say.
    if (length < 0 || (text == nullptr && length != 0)) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param text is NULL or length=%d.", length);
        return -62;
    }
    // Must come before mail_setfile, which stores the pointer that mail_file later reads from.
    if (a != nullptr && a->size > 0 && a->data == nullptr) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param append->data is NULL and size=%d.", a->size);
        return -62;
    }
    // S/MIME data forms the whole body, so even an empty text is refused; the caller has to pass
    // null.
    if (a != nullptr && strcmp(a->type, "application/x-pkcs7-mime") == 0 && text != nullptr) {
        ZUM_comlog(1, "ERROR:ZUM_check_param append->type=S/MIME & message Not NULL.");
        return -62;
    }
    // The result, 0, 1 or 2, steers the layout: mail_head opens a multipart mail at 2 and leaves
    // the header open at 1. An attachment of size 0 does not count.
    s->bodyParts = (length != 0 ? 1 : 0) + (a != nullptr && a->size > 0 ? 1 : 0);
    mail_setfile(s, a);
    s->groupCount = 1;
    s->curGroup = 0;
    if (cert != nullptr && cert->type == MAILCERT_POP) {
        const PopCertInfo* p = static_cast<const PopCertInfo*>(cert->CertInfo);
        if (p == nullptr) {
            ZUM_comlog(1, "ERROR:ZUM_check_param smtp_cert->CertInfo is NULL.");
            return -62;
        }
        // strnlen stops at the end of the array, so a field without a terminator is measured
        // without reading beyond it.
        int ulen = static_cast<int>(strnlen(p->user, sizeof(p->user)));
        int plen = static_cast<int>(strnlen(p->passwd, sizeof(p->passwd)));
        int slen = static_cast<int>(strnlen(p->server, sizeof(p->server)));
        if (ulen < 1 || ulen > 64) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param POP user length=%d.", ulen);
            return -62;
        }
        // An empty password is allowed, unlike an empty user name.
        if (plen > 64) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param POP passwd length=%d.", plen);
            return -62;
        }
        if (slen < 1 || slen > 256) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param POP server length=%d.", slen);
            return -62;
        }
        if (p->port < 0 || p->port > 65535) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param POP port=%d.", p->port);
            return -62;
        }
        // WaitTime is divided by 1000 before the pause, so the largest value becomes 3600.
        if (p->WaitTime < 0 || p->WaitTime > 3600000) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param POP WaitTime=%d.", p->WaitTime);
            return -62;
        }
        if (hasControl(p->user) || hasControl(p->passwd)) {
            ZUM_comlog(1, "ERROR:ZUM_check_param POP user or passwd holds a control character.");
            return -62;
        }
    } else if (cert != nullptr && cert->type == MAILCERT_AUTH) {
        const MailAuth* au = static_cast<const MailAuth*>(cert->CertInfo);
        if (au == nullptr) {
            ZUM_comlog(1, "ERROR:ZUM_check_param smtp_cert->CertInfo is NULL.");
            return -62;
        }
        // The four types are those mail_checkAuth maps to mechanisms.
        if (au->type < 1 || au->type > 4) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param AUTH type=%d.", au->type);
            return -62;
        }
        int ulen = static_cast<int>(strnlen(au->user, sizeof(au->user)));
        int plen = static_cast<int>(strnlen(au->passwd, sizeof(au->passwd)));
        if (ulen < 1 || ulen > 64) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param AUTH user length=%d.", ulen);
            return -62;
        }
        if (plen > 64) {
            ZUM_comlog_printf(1, "ERROR:ZUM_check_param AUTH passwd length=%d.", plen);
            return -62;
        }
    } else if (cert != nullptr && cert->type != MAILCERT_NONE) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param smtp_cert->type=%d.", cert->type);
        return -62;
    }
    if (ipv6 == nullptr || ipv6->IPv4mapped < 0 || ipv6->IPv4mapped > 1) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param Ipv6Info.IPv4mapped=%d.", ipv6 != nullptr ? ipv6->IPv4mapped : -1);
        return -62;
    }
    // The cast turns negative values into large ones, so one comparison covers both ends: -1
    // becomes 4294967295 and is refused. ssl_mode below is tested the same way.
    if (static_cast<unsigned>(ipv6->IPpriority) > 2) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param Ipv6Info.IPpriority=%d.", ipv6->IPpriority);
        return -62;
    }
    if (static_cast<unsigned>(ssl_mode) > 2) {
        ZUM_comlog_printf(1, "ERROR:ZUM_check_param ssl_mode=%d.", ssl_mode);
        return -62;
    }
    return 0;
}

int ZUM_mail_send(MailHeader* header, const char* text, int length, MailAppend* appends, MailCert* cert,
                  int ssl_mode, const Ipv6Info* ipv6)
{
    // Declared first and so destroyed last: the signal stays blocked through ZUM_finalize as well.
    SigpipeBlock sigpipe;
    // Zeroed memory is relied on: rcptCount, curFrag and attSize must start at 0 for the checks
    // and the composition.
    MailSession* s = static_cast<MailSession*>(calloc(1, sizeof(MailSession)));
    if (s == nullptr) {
        return -62;
    }
    // 0 would be a valid descriptor, so -1 has to mark a session without a connection.
    s->socket = -1;
    snprintf(s->from, sizeof(s->from), "%.*s", static_cast<int>(sizeof(s->from) - 1), g_defaultFrom);
    snprintf(s->domain, sizeof(s->domain), "%s", g_domain);
    int result = ZUM_check_param(s, header, text, length, appends, cert, ssl_mode, ipv6);
    if (result == 0) {
        ZumProgressRecord& pr = ZUM_progress_record();
        // Set after the check, because ZUM_check_param works out the number of fragments.
        pr.fragments = static_cast<uint32_t>(s->fragCount);
        pr.current = 1;
        ZUM_progress_step("Start");
        ZUM_set_func_buf(0);
        if (cert != nullptr && cert->type == MAILCERT_POP) {
            const PopCertInfo* pop = static_cast<const PopCertInfo*>(cert->CertInfo);
            // POP before SMTP: the mail server learns from this login that the client may send. If
            // it fails, SMTP is not attempted.
            result = ZUM_cert_pop(s, pop, ipv6);
            if (result == 0) {
                // Gives the server time to register the login. The division drops fractions, so
                // 1500 becomes 1 and values below 1000 become 0.
                ZUM_sleep(pop->WaitTime / 1000, 1);
            }
        }
        if (result == 0) {
            ZUM_progress_step("POPCert");
            s->serverCount = g_serverCount;
            for (int i = 0; i < g_serverCount; ++i) {
                s->servers[i] = g_servers[i];
            }
            if (ssl_mode != 0) {
                ZUM_SSL_library_init();
            }
            result = mail_send_(s, header, text, length, appends, cert, ssl_mode, ipv6);
            if (ssl_mode != 0) {
                ZUM_ERR_free_strings();
                ZUM_EVP_cleanup();
                ZUM_CRYPTO_cleanup_all_ex_data();
                ZUM_ERR_remove_state(0);
            }
            // These are the two refusals of mail_initauth, reported to the caller as error code 7
            // besides the return value.
            if (result == -201 || result == -202) {
                ZUM_set_errno(7);
            }
        }
    }
    // Failed checks and failed sends pass through here as well, so cleanup has to cope with a
    // session that was never connected. It must precede free, as it works on the session.
    ZUM_finalize(s);
    free(s);
    if (result == 0) {
        ZUM_comlog_printf(1, "INFO :ZUM_mail_send ret=%d errcode=%d", result, ZUM_get_errno());
    } else {
        ZUM_comlog_printf(1, "ERROR:ZUM_mail_send ret=%d errcode=%d", result, ZUM_get_errno());
    }
    ZUM_progress_step("End");
    return result;
}

// The simple form: no TLS and all address options zero, which ZUM_check_param accepts.
int mail_send(MailHeader* header, const char* text, int length, MailAppend* appends, MailCert* cert)
{
    Ipv6Info ipv6 = {0, 0, 0};
    return ZUM_mail_send(header, text, length, appends, cert, 0, &ipv6);
}
