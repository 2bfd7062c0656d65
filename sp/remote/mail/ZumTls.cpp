// TLS transport of the SMTP session: the I/O table (plain or TLS), the
// client handshake on a connected socket and the STARTTLS upgrade. The
// server certificate is verified against the configured CA file (else the
// system's trust store) and the server name, unless the settings turn
// verification off for a peer that needs it; the handshake is bounded by
// the session's current time-out.

#include "remote/mail/MailInternal.h"

#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <string>

namespace clk = sp::platform::clock;

namespace {

int ZUM_nossl_read(MailSession* s, void* buf, size_t len, int* err)
{
    return ZUM_read(s->socket, buf, len, 1, err);
}

int ZUM_nossl_write(MailSession* s, const void* buf, size_t len, int level, int* err)
{
    return ZUM_write(s->socket, buf, len, level, err);
}

int sslResult(MailSession* s, int n, int* err)
{
    int e = SSL_get_error(s->ssl, n);
    if (e == SSL_ERROR_NONE) {
        return n;
    }
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        return 0;
    }
    // Only a failed system call has an error number; a protocol failure
    // must not report one left over from an earlier call.
    g_err_no = e == SSL_ERROR_SYSCALL ? errno : 0;
    if (err != nullptr) {
        *err = g_err_no;
    }
    ZUM_comlog_sslerror(1);
    return -1;
}

int ZUM_ssl_read(MailSession* s, void* buf, size_t len, int* err)
{
    ERR_clear_error();
    int n = SSL_read(s->ssl, buf, static_cast<int>(len));
    return sslResult(s, n, err);
}

int ZUM_ssl_write(MailSession* s, const void* buf, size_t len, int level, int* err)
{
    (void)level;
    ERR_clear_error();
    int n = SSL_write(s->ssl, buf, static_cast<int>(len));
    return sslResult(s, n, err);
}

int ZUM_nossl_read_select(MailSession* s, ZumWait* w)
{
    return ZUM_poll(s->socket, POLLIN, w, 1);
}

int ZUM_nossl_write_select(MailSession* s, ZumWait* w)
{
    return ZUM_poll(s->socket, POLLOUT, w, 1);
}

int ZUM_ssl_read_select(MailSession* s, ZumWait* w)
{
    int pending = SSL_pending(s->ssl);
    if (pending > 0) {
        return pending;
    }
    int rc = ZUM_poll(s->socket, POLLIN, w, 1);
    if (rc < 0) {
        ZUM_comlog_sslerror(1);
    }
    return rc;
}

int ZUM_ssl_write_select(MailSession* s, ZumWait* w)
{
    return ZUM_poll(s->socket, POLLOUT, w, 1);
}

int ZUM_nossl_is_write_retry(int count)
{
    return count > 3;
}
int ZUM_nossl_is_read_retry(int count)
{
    return count > 5;
}
int ZUM_ssl_is_write_retry(int)
{
    return 0;
}
int ZUM_ssl_is_read_retry(int)
{
    return 0;
}

void useTlsEntries()
{
    g_FuncBuf.func_read = ZUM_ssl_read;
    g_FuncBuf.func_write = ZUM_ssl_write;
    g_FuncBuf.func_read_select = ZUM_ssl_read_select;
    g_FuncBuf.func_write_select = ZUM_ssl_write_select;
    g_FuncBuf.func_is_write_retry = ZUM_ssl_is_write_retry;
    g_FuncBuf.func_is_read_retry = ZUM_ssl_is_read_retry;
}

// The name to check the certificate against: the server name the caller
// gave, else the numeric address of the peer.
std::string peerName(int fd)
{
    const char* given = ZUM_get_peer_name();
    if (given != nullptr && given[0] != '\0') {
        std::string n = given;
        if (n.size() > 2 && n.front() == '[' && n.back() == ']') {
            n = n.substr(1, n.size() - 2);
        }
        return n;
    }
    struct sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    char host[NI_MAXHOST] = {0};
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&ss), &len) == 0 &&
        getnameinfo(reinterpret_cast<struct sockaddr*>(&ss), len, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) ==
            0) {
        return host;
    }
    return "";
}

bool isIpLiteral(const std::string& name)
{
    std::string n = name.substr(0, name.find('%'));
    unsigned char buf[16];
    return inet_pton(AF_INET, n.c_str(), buf) == 1 || inet_pton(AF_INET6, n.c_str(), buf) == 1;
}

int fail(MailSession* s, int errcode)
{
    (void)s;
    ZUM_comlog_sslerror(1);
    ZUM_set_errno(errcode);
    return -203;
}

} // namespace

ZumFuncBuf g_FuncBuf = {ZUM_ssl_connect_nop,      ZUM_nossl_read,           ZUM_nossl_write,
                        ZUM_starttls_nop,         ZUM_nossl_read_select,    ZUM_nossl_write_select,
                        ZUM_nossl_is_write_retry, ZUM_nossl_is_read_retry};

void ZUM_set_func_buf(int mode)
{
    if (mode < 0 || mode > 2) {
        ZUM_comlog_printf(1, "ERROR:ZUM_set_func_buf ssl_mode=%d", mode);
        return;
    }
    g_FuncBuf.func_connect = mode == 2 ? ZUM_ssl_connect : ZUM_ssl_connect_nop;
    g_FuncBuf.func_starttls = mode == 1 ? ZUM_starttls : ZUM_starttls_nop;
    if (mode == 2) {
        useTlsEntries();
    } else {
        g_FuncBuf.func_read = ZUM_nossl_read;
        g_FuncBuf.func_write = ZUM_nossl_write;
        g_FuncBuf.func_read_select = ZUM_nossl_read_select;
        g_FuncBuf.func_write_select = ZUM_nossl_write_select;
        g_FuncBuf.func_is_write_retry = ZUM_nossl_is_write_retry;
        g_FuncBuf.func_is_read_retry = ZUM_nossl_is_read_retry;
    }
}

int ZUM_ssl_connect_nop(MailSession*)
{
    return 0;
}

int ZUM_starttls_nop(MailSession*, char*, char*)
{
    return 0;
}

int ZUM_ssl_connect(MailSession* s)
{
    const ZumSecurity& sec = ZUM_security();
    ERR_clear_error();
    s->ctx = SSL_CTX_new(TLS_client_method());
    if (s->ctx == nullptr) {
        return fail(s, 18);
    }
    SSL_CTX_set_min_proto_version(s->ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(s->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    std::string name = peerName(s->socket);
    if (sec.verifyPeer) {
        int ok;
        if (sec.caFile[0] != '\0') {
            std::string ca = sp::platform::rootPath(sec.caFile);
            ok = SSL_CTX_load_verify_locations(s->ctx, ca.c_str(), nullptr);
            if (ok != 1) {
                ZUM_comlog_printf_nolimit(1, "ERROR:ZUM_ssl_connect CA file %s not loaded.", ca.c_str());
            }
        } else {
            ok = SSL_CTX_set_default_verify_paths(s->ctx);
        }
        if (ok != 1) {
            return fail(s, 18);
        }
        SSL_CTX_set_verify(s->ctx, SSL_VERIFY_PEER, nullptr);
    } else {
        ZUM_comlog(1, "WARN :ZUM_ssl_connect server certificate not verified (settings).");
        SSL_CTX_set_verify(s->ctx, SSL_VERIFY_NONE, nullptr);
    }
    s->ssl = SSL_new(s->ctx);
    if (s->ssl == nullptr) {
        return fail(s, 18);
    }
    if (SSL_set_fd(s->ssl, s->socket) != 1) {
        return fail(s, 18);
    }
    if (!name.empty()) {
        if (isIpLiteral(name)) {
            std::string ip = name.substr(0, name.find('%'));
            if (sec.verifyPeer && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl), ip.c_str()) != 1) {
                return fail(s, 18);
            }
        } else {
            SSL_set_tlsext_host_name(s->ssl, name.c_str());
            if (sec.verifyPeer && SSL_set1_host(s->ssl, name.c_str()) != 1) {
                return fail(s, 18);
            }
        }
    } else if (sec.verifyPeer) {
        ZUM_comlog(1, "ERROR:ZUM_ssl_connect no peer name to verify.");
        return fail(s, 18);
    }

    // Handshake on a non-blocking socket, waiting for the socket between
    // steps, bounded by the current time-out.
    int flags = fcntl(s->socket, F_GETFL);
    bool wasBlocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (wasBlocking && ZUM_set_nonblocking(s->socket, 1, 1) != 0) {
        return fail(s, 18);
    }
    ZumWait w{static_cast<int64_t>(g_TimeOut) * 1000};
    int result = 0;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int rc = SSL_connect(s->ssl);
        if (rc == 1) {
            break;
        }
        int e = SSL_get_error(s->ssl, rc);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            int ready = ZUM_poll(s->socket, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, &w, 1);
            if (ready > 0) {
                continue;
            }
            if (ready == 0) {
                ZUM_comlog(1, "ERROR:ZUM_ssl_connect SSL_connect() timeout.");
                ZUM_set_errno(4);
                result = -2;
            } else {
                ZUM_comlog_sslerror(1);
                ZUM_set_errno(18);
                result = -203;
            }
            break;
        }
        if (e == SSL_ERROR_SSL) {
            long vr = SSL_get_verify_result(s->ssl);
            if (vr != X509_V_OK) {
                ZUM_comlog_printf_nolimit(1, "ERROR:ZUM_ssl_connect certificate not accepted: %s",
                                          X509_verify_cert_error_string(vr));
            }
            result = fail(s, 16);
        } else if (e == SSL_ERROR_WANT_X509_LOOKUP) {
            result = fail(s, 15);
        } else if (e == SSL_ERROR_SYSCALL) {
            int eno = errno;
            ZUM_comlog_sslerror(1);
            ZUM_comlog_printf(1, "ERROR:ZUM_ssl_connect SSL_connect() errno=%d", eno);
            g_err_no = eno;
            ZUM_set_errno(18);
            result = -203;
        } else if (e == SSL_ERROR_ZERO_RETURN) {
            ZUM_set_errno(17);
            result = -203;
        } else {
            result = -1;
        }
        break;
    }
    if (wasBlocking && ZUM_set_nonblocking(s->socket, 0, 1) != 0 && result == 0) {
        result = -1;
    }
    if (result != 0) {
        return result;
    }
    s->tlsActive = 1;
    ZUM_write_certfile(s->ssl);
    return 0;
}

int ZUM_starttls(MailSession* s, char* starttlsLine, char* authLine)
{
    if (strstr(starttlsLine, "STARTTLS") == nullptr) {
        ZUM_comlog(1, "ERROR:ZUM_starttls STARTTLS not offered.");
        ZUM_set_errno(16);
        return -203;
    }
    char cmd[32];
    int len = mail_mkcmd(11, nullptr, cmd, sizeof(cmd));
    char reply[528];
    int rc = mail_sndrcv(s, cmd, len, 220, 0, reply);
    if (rc < 0) {
        return rc;
    }
    if (reply[0] != '2') {
        ZUM_set_errno(16);
        return -203;
    }
    rc = ZUM_ssl_connect(s);
    if (rc != 0) {
        return rc;
    }
    useTlsEntries();
    // The server's capabilities may differ over TLS: take the new ones.
    starttlsLine[0] = '\0';
    authLine[0] = '\0';
    return ZUM_sendEHLO(s, authLine, starttlsLine);
}
