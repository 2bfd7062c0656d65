// POP before SMTP: log in to the POP3 mailbox (USER, PASS, STAT, QUIT)
// before the SMTP connection, for servers that accept mail only from a
// client that has just logged in. The user name and password never reach
// the communication log.

#include "remote/mail/MailInternal.h"

#include <poll.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/crypto.h>

#include <string>

int pop_sock_opt_flag = 0;
int pop_sock_get_opt_size = 0;
int pop_sock_get_opt_len = 0;
int pop_sock_set_opt_size = 2024;

namespace {

const int kLevel = 5;

void copyReply(const char* reply)
{
    memset(g_err_response, 0, sizeof(g_err_response));
    size_t n = strnlen(reply, 255);
    memcpy(g_err_response, reply, n);
}

bool positive(const char* reply)
{
    return strncmp(reply, "+OK", 3) == 0;
}

std::string firstLine(const char* reply)
{
    std::string t(reply);
    size_t e = t.find_first_of("\r\n");
    return e == std::string::npos ? t : t.substr(0, e);
}

// One reply: wait for readability (PopTimeOut), then one read. Returns 0 or
// -205 with the internal error set.
int readReply(MailSession* s, int timeoutSec, char* buf, size_t size)
{
    memset(buf, 0, size);
    ZumWait w{static_cast<int64_t>(timeoutSec) * 1000};
    int rc = ZUM_poll(s->socket, POLLIN, &w, kLevel);
    if (rc <= 0) {
        ZUM_set_errno(rc == 0 ? 14 : 9);
        ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop ZUM_select() ret=%d", rc);
        return -205;
    }
    int err = 0;
    int n = ZUM_read(s->socket, buf, size - 1, kLevel, &err);
    if (n < 0) {
        ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop ZUM_read() nRet=%d", n);
        ZUM_set_errno(9);
        return -205;
    }
    return 0;
}

int sendCommand(MailSession* s, const std::string& cmd)
{
    int n = ZUM_mail_comm_write(s, cmd.data(), static_cast<int>(cmd.size()), kLevel);
    if (n != static_cast<int>(cmd.size())) {
        ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop mail_comm_write() nRet=%d", n);
        return -205;
    }
    return 0;
}

void release(MailSession* s)
{
    if (s->socket >= 0) {
        ZUM_close(s->socket, kLevel);
        s->socket = -1;
    }
    free(s->addrs);
    s->addrs = nullptr;
    s->addrCount = 0;
    ZUM_freeaddrinfo(s->resolved);
    s->resolved = nullptr;
}

int exchange(MailSession* s, const PopCertInfo* pop, int timeoutSec)
{
    char reply[8192];
    if (readReply(s, timeoutSec, reply, sizeof(reply)) != 0) {
        return -205;
    }
    ZUM_comlog(kLevel, firstLine(reply).c_str());
    if (!positive(reply)) {
        copyReply(reply);
        ZUM_set_errno(12);
        return -205;
    }

    ZUM_comlog(kLevel, "USER");
    std::string cmd = std::string("USER ") + pop->user + "\r\n";
    if (sendCommand(s, cmd) != 0 || readReply(s, timeoutSec, reply, sizeof(reply)) != 0) {
        return -205;
    }
    ZUM_comlog(kLevel, positive(reply) ? "+OK" : "+NG");
    if (!positive(reply)) {
        copyReply(reply);
        ZUM_set_errno(12);
        return -205;
    }

    ZUM_comlog(kLevel, "PASS");
    cmd = std::string("PASS ") + pop->passwd + "\r\n";
    int rc = sendCommand(s, cmd);
    OPENSSL_cleanse(&cmd[0], cmd.size());
    if (rc != 0 || readReply(s, timeoutSec, reply, sizeof(reply)) != 0) {
        return -205;
    }
    ZUM_comlog(kLevel, positive(reply) ? "+OK" : "+NG");
    if (!positive(reply)) {
        copyReply(reply);
        ZUM_set_errno(12);
        return -204;
    }

    ZUM_comlog(kLevel, "STAT");
    if (sendCommand(s, "STAT\r\n") != 0 || readReply(s, timeoutSec, reply, sizeof(reply)) != 0) {
        return -205;
    }
    ZUM_comlog(kLevel, firstLine(reply).c_str());
    if (!positive(reply)) {
        copyReply(reply);
        ZUM_set_errno(12);
        return -205;
    }

    // Logged in. QUIT is a courtesy: its failure changes nothing.
    ZUM_comlog(kLevel, "QUIT");
    if (sendCommand(s, "QUIT\r\n") == 0 && readReply(s, timeoutSec, reply, sizeof(reply)) == 0) {
        ZUM_comlog(kLevel, firstLine(reply).c_str());
    }
    return 0;
}

} // namespace

int ZUM_cert_pop(MailSession* s, const PopCertInfo* pop, const Ipv6Info* ipv6)
{
    int timeoutSec = (pop->PopTimeOut < 60 || pop->PopTimeOut > 3600) ? 60 : pop->PopTimeOut;
    int port = pop->port != 0 ? pop->port : 110;
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    int rc = ZUM_getaddrinfo(pop->server, port, &hints, 0, &list);
    if (rc != 0) {
        ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop ZUM_getaddrinfo() nRet=%d", rc);
        ZUM_set_errno(8);
        return -205;
    }
    s->resolved = list;
    rc = ZUM_get_iplist(s, ipv6, kLevel);
    if (rc != 0) {
        ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop ZUM_get_iplist() nRet=%d", rc);
        ZUM_set_errno(19);
        release(s);
        return -205;
    }
    bool connected = false;
    for (int i = 0; i < s->addrCount; ++i) {
        int attempt = i + 1;
        if (attempt % 8 == 0) {
            ZUM_taskDelay(2);
        }
        const struct addrinfo* ai = s->addrs[i];
        s->socket = ZUM_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol, kLevel);
        if (s->socket < 0) {
            ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop ZUM_socket() %04d time(s) tried ret=%d errno=%d", attempt,
                              s->socket, g_err_no);
            ZUM_set_errno(8);
            s->lastError = -1;
            continue;
        }
        ZUM_routeAdd(ai);
        int seconds = timeoutSec;
        if (ZUM_connectWithTimeout(s->socket, ai->ai_addr, ai->ai_addrlen, &seconds, kLevel) == 0) {
            connected = true;
            break;
        }
        ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop ZUM_connectWithTimeout() nRet=%d.", -1);
        ZUM_set_errno(8);
        ZUM_close(s->socket, kLevel);
        s->socket = -1;
    }
    if (!connected) {
        ZUM_comlog(kLevel, "ERROR:ZUM_cert_pop connect ng");
        release(s);
        return -205;
    }
    ZUM_comlog(kLevel, "INFO :ZUM_cert_pop connect ok");
    ZUM_set_errno(0);
    if (ZUM_set_nonblocking(s->socket, 1, kLevel) != 0) {
        ZUM_comlog_printf(kLevel, "ERROR:ZUM_cert_pop ZUM_set_nonblocking() nRet=%d", -1);
        release(s);
        return -205;
    }
    if (pop_sock_opt_flag & 1) {
        int r = ZUM_get_sockbuf_size(s->socket, &pop_sock_get_opt_size, &pop_sock_get_opt_len);
        ZUM_LogMsg("getsockopt err sock_size=%08x sock_len=%d nRet=%d\n", pop_sock_get_opt_size,
                   pop_sock_get_opt_len, r);
        if (r < 0) {
            release(s);
            return r;
        }
    }
    if (pop_sock_opt_flag & 2) {
        int r = ZUM_set_sockbuf_size(s->socket, pop_sock_set_opt_size);
        ZUM_LogMsg("setsockopt sock_size=%08x nRet=%d\n", pop_sock_set_opt_size, r, 0);
        if (r < 0) {
            release(s);
            return r;
        }
    }
    int saveTimeout = g_TimeOut;
    ZUM_set_timeout(timeoutSec);
    rc = exchange(s, pop, timeoutSec);
    ZUM_set_timeout(saveTimeout);
    if (rc == 0) {
        ZUM_set_errno(0);
    }
    release(s);
    return rc;
}
