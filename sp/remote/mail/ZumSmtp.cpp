// SMTP client session: the loop over the fragments of a mail and the
// server's addresses, the command/reply exchange with its time-outs, and
// the byte-wise reply reader and the writer on top of the I/O table.

#include "remote/mail/MailInternal.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

#include <string>

// Drives a mail from host lookup to hang-up: mail_send_ runs mail_connect, mail_ready, mail_data
// and mail_end, in that order, on a connection. mail_mkcmd formats the commands; mail_sndrcv sends
// one and turns the server's answer into a number. The waits start from g_TimeOut, so a stage
// calls ZUM_set_timeout before its first command. The session's recipient status decides who is
// still to be served, and g_err_response keeps the latest reply line for the caller. Failures
// travel up as negative values; -200 stands for a reply that was received but not the one needed.
int smtp_sock_opt_flag = 0;
int smtp_sock_get_opt_size = 0;
int smtp_sock_get_opt_len = 0;
int smtp_sock_set_opt_size = 2024;

namespace {

int writeCnt = 0;

// Used for log lines: "QUIT\r\n" becomes "QUIT". It strips every trailing CR and LF, so an input
// of line ends alone gives an empty string.
std::string withoutLineEnd(const char* text, int length)
{
    std::string t(text, static_cast<size_t>(length));
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) {
        t.pop_back();
    }
    return t;
}

// Read afresh for each write or reply, so a change of g_TimeOut affects the next wait but not one
// already running.
int waitMs()
{
    return g_TimeOut;
}

// A reply of more lines than this ends as a receive failure.
const int kMaxReplyLines = 512;

} // namespace

// Returns the length without the terminating NUL. An unknown kind, or a text that does not fit,
// gives 0 and an empty buffer, so a cut-off command is never handed back.
int mail_mkcmd(int kind, const char* arg, char* buffer, size_t size)
{
    const char* a = arg != nullptr ? arg : "";
    int n = 0;
    switch (kind) {
    case 1: n = snprintf(buffer, size, "HELO %s\r\n", a); break;
    case 2: n = snprintf(buffer, size, "RCPT TO:<%s>\r\n", a); break;
    case 3: n = snprintf(buffer, size, "MAIL FROM:<%s>\r\n", a); break;
    case 4: n = snprintf(buffer, size, "DATA\r\n"); break;
    case 5: n = snprintf(buffer, size, "QUIT\r\n"); break;
    case 6: n = snprintf(buffer, size, ".\r\n"); break;
    case 7: n = snprintf(buffer, size, "EHLO %s\r\n", a); break;
    case 8: n = snprintf(buffer, size, "AUTH CRAM-MD5\r\n"); break;
    case 9: n = snprintf(buffer, size, "AUTH PLAIN %s\r\n", a); break;
    case 10: n = snprintf(buffer, size, "AUTH LOGIN\r\n"); break;
    case 11: n = snprintf(buffer, size, "STARTTLS\r\n"); break;
    default:
        if (size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    // snprintf returns the length it wanted, not what it stored. "QUIT\r\n" gives 6, which needs a
    // size of at least 7; with size 6 the test holds and the command is dropped.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return n;
}

// Sends the whole buffer or fails: the result is length, or -1 for an error, -2 when would-block
// retries run out, -4 on a time-out. After a failure part of the data may already have gone out,
// so a caller cannot simply repeat the call.
int ZUM_mail_comm_write(MailSession* s, const char* buffer, int length, int level)
{
    writeCnt = 0;
    int attempts = 0;
    int wouldBlock = 0;
    int zero = 0;
    int last = 0;
    int off = 0;
    // One wait object serves the whole write rather than one per chunk, because it is created
    // outside the loop and passed to each select.
    ZumWait w{static_cast<int64_t>(waitMs()) * 1000};
    while (off < length) {
        // attempts counts only would-block results since the last progress, so a slow peer that
        // keeps taking some bytes is not cut off by this test.
        if (g_FuncBuf.func_is_write_retry(attempts)) {
            ZUM_comlog_printf(level, "ERROR:ZUM_mail_comm_write retry over %d %d %d.", attempts, wouldBlock, zero);
            last = -2;
            break;
        }
        int rc = g_FuncBuf.func_write_select(s, &w);
        if (rc < 0) {
            ZUM_comlog_printf(level, "ERROR:ZUM_mail_comm_write func_write_select() ret=%d.", rc);
            last = -1;
            break;
        }
        if (rc == 0) {
            ZUM_comlog(level, "ERROR:ZUM_mail_comm_write func_write_select() timeout.");
            last = -4;
            break;
        }
        int err = 0;
        int n = g_FuncBuf.func_write(s, buffer + off, static_cast<size_t>(length - off), level, &err);
        if (n == 0) {
            // Nothing taken (a TLS layer that wants to read or write first):
            // wait again, so a stalled peer runs into the time-out.
            if (++zero % 50 == 0) {
                ZUM_taskDelay(1);
            }
            continue;
        }
        if (n < 0) {
            if (err == EAGAIN || err == EWOULDBLOCK) {
                ++attempts;
                ++wouldBlock;
                last = -2;
                continue;
            }
            ZUM_comlog_printf(level, "ERROR:ZUM_mail_comm_write func_write() ret=%d.", n);
            last = -1;
            break;
        }
        // A count above what was offered would push off past the end and make the write look
        // complete, so it counts as an error. g_err_no is cleared because no system call failed.
        if (n > length - off) {
            ZUM_comlog_printf(level, "ERROR:ZUM_mail_comm_write func_write() ret=%d.", n);
            g_err_no = 0;
            last = -1;
            break;
        }
        // Partial writes are normal on a non-blocking socket: of 100 bytes with 60 taken, the next
        // turn offers the remaining 40 from buffer + 60.
        off += n;
        attempts = 0;
        ++writeCnt;
    }
    // A length of 0 arrives here without any select or write and returns 0.
    if (off >= length) {
        return length;
    }
    if (last == 0) {
        last = -1;
    }
    // The error number depends on the level and the kind of failure: at level 1 a hard error gives
    // 3 and a stall or time-out 4; at other levels the pair is 10 and 11.
    if (level == 1) {
        ZUM_set_errno(last == -1 ? 3 : 4);
    } else {
        ZUM_set_errno(last == -1 ? 10 : 11);
    }
    return last;
}

// Counterpart of ZUM_mail_comm_write that works on a bare descriptor, bypassing g_FuncBuf, and
// takes its time from ZU_MailParam[1] instead of g_TimeOut. Here a write of 0 bytes counts as a
// failed attempt too and gives -3.
int mail_comm_write(int fd, const char* buffer, int length, int level)
{
    int attempts = 0;
    int wouldBlock = 0;
    int zero = 0;
    int last = 0;
    int off = 0;
    ZumWait w{static_cast<int64_t>(ZU_MailParam[1]) * 1000};
    while (off < length) {
        // The fourth fruitless write in a row ends the loop. last needs no setting here, since
        // whatever raised attempts has already stored -2 or -3.
        if (attempts > 3) {
            ZUM_comlog_printf(level, "ERROR:mail_comm_write retry over %d %d %d.", attempts, wouldBlock, zero);
            break;
        }
        int rc = ZUM_poll(fd, POLLOUT, &w, level);
        if (rc < 0) {
            ZUM_comlog_printf(level, "ERROR:mail_comm_write func_write_select() ret=%d.", rc);
            last = -1;
            break;
        }
        if (rc == 0) {
            ZUM_comlog(level, "ERROR:mail_comm_write func_write_select() timeout.");
            last = -4;
            break;
        }
        int err = 0;
        int n = ZUM_write(fd, buffer + off, static_cast<size_t>(length - off), level, &err);
        if (n == 0) {
            ++attempts;
            ++zero;
            last = -3;
            continue;
        }
        if (n < 0) {
            if (err == EAGAIN || err == EWOULDBLOCK) {
                ++attempts;
                ++wouldBlock;
                last = -2;
                continue;
            }
            ZUM_comlog_printf(level, "ERROR:mail_comm_write func_write() ret=%d.", n);
            last = -1;
            break;
        }
        off += n;
        attempts = 0;
    }
    if (off >= length) {
        return length;
    }
    if (last == 0) {
        last = -1;
    }
    if (level == 1) {
        ZUM_set_errno(last == -1 ? 3 : 4);
    } else {
        ZUM_set_errno(last == -1 ? 10 : 11);
    }
    return last;
}

// A nonzero secret keeps the command out of the ordinary log call, so pass it for anything that
// carries credentials. Level 1 makes a write failure set error 3 or 4.
int mail_sndCmd(MailSession* s, const char* command, int length, int secret)
{
    if (secret) {
        ZUM_comlog_auth(1, command);
    } else {
        ZUM_comlog(1, withoutLineEnd(command, length).c_str());
    }
    return ZUM_mail_comm_write(s, command, length, 1);
}

namespace {

// Reads one reply line within what is left of the reply's time (w).
int rcv1Line(MailSession* s, char* buffer, int limit, ZumWait* w)
{
    // Returns the length with CR LF included, or -1 for a failed select, -2 on a time-out, -3 for
    // a closed or broken connection, -4 for an overlong line. The buffer is kept NUL-terminated
    // after each byte; limit must be at least 2.
    int len = 0;
    int zero = 0;
    buffer[0] = '\0';
    for (;;) {
        int rc = g_FuncBuf.func_read_select(s, w);
        if (rc == 0) {
            ZUM_comlog(1, "ERROR:mail_rcv1Line func_read_select() timeout.");
            ZUM_set_errno(4);
            return -2;
        }
        if (rc < 0) {
            ZUM_comlog_printf(1, "ERROR:mail_rcv1Line func_read_select() ret=%d.", rc);
            ZUM_set_errno(2);
            return -1;
        }
        char c;
        int err = 0;
        // Reading a single byte at a time leaves whatever follows the line unread for the next
        // call, so no buffer has to be carried over between calls.
        int n = g_FuncBuf.func_read(s, &c, 1, &err);
        if (n == 0) {
            ++zero;
            if (g_FuncBuf.func_is_read_retry(zero)) {
                ZUM_comlog(1, "ERROR:mail_rcv1Line func_read() loop out.");
                ZUM_set_errno(2);
                g_err_no = 0;   // the peer closed: no system error
                return -3;
            }
            continue;
        }
        if (n < 0) {
            ZUM_comlog_printf(1, "ERROR:mail_rcv1Line func_read() ret=%d.", n);
            ZUM_set_errno(2);
            return -3;
        }
        buffer[len++] = c;
        buffer[len] = '\0';
        // Only the pair CR LF ends a line; a lone LF is stored as data. The test comes before the
        // length check, so with limit 527 a line of exactly 526 bytes is still accepted if it ends
        // in CR LF.
        if (len >= 2 && buffer[len - 2] == '\r' && buffer[len - 1] == '\n') {
            return len;
        }
        if (len >= limit - 1) {
            ZUM_comlog_printf(1, "ERROR:mail_rcv1Line data over rcvlen=%d.", len);
            ZUM_set_errno(2);
            g_err_no = 0;
            return -4;
        }
    }
}

// The same for the lines of the EHLO reply.
int rcvCmd(MailSession* s, char* buffer, int size, ZumWait* w)
{
    // Unlike rcv1Line, this logs the line itself and reports every failure as -1. Clearing the
    // buffer first supplies the terminating NUL and lets mail_checkEHLO copy and compare beyond a
    // short line without meeting remains of the previous one.
    memset(buffer, 0, static_cast<size_t>(size));
    int len = 0;
    int zero = 0;
    for (;;) {
        int rc = g_FuncBuf.func_read_select(s, w);
        if (rc == 0) {
            ZUM_comlog(1, "ERROR:mail_rcvCmd select() timeout.");
            ZUM_set_errno(4);
            return -1;
        }
        if (rc < 0) {
            ZUM_comlog_printf(1, "ERROR:mail_rcvCmd select() ret=%d", rc);
            ZUM_set_errno(2);
            return -1;
        }
        char c;
        int err = 0;
        int n = g_FuncBuf.func_read(s, &c, 1, &err);
        if (n == 0) {
            ++zero;
            if (g_FuncBuf.func_is_read_retry(zero)) {
                ZUM_comlog(1, "ERROR:mail_rcvCmd func_read() loop out EHLO.");
                ZUM_set_errno(2);
                g_err_no = 0;   // the peer closed: no system error
                return -1;
            }
            continue;
        }
        if (n < 0) {
            ZUM_comlog_printf(1, "ERROR:mail_rcvCmd func_read() ret=%d.", n);
            ZUM_set_errno(2);
            return -1;
        }
        buffer[len++] = c;
        if (len >= 2 && buffer[len - 2] == '\r' && buffer[len - 1] == '\n') {
            ZUM_comlog(1, withoutLineEnd(buffer, len).c_str());
            return len;
        }
        if (len >= size - 1) {
            ZUM_comlog_printf(1, "ERROR:mail_rcvCmd data over rcvlen=%d.", len);
            ZUM_set_errno(2);
            g_err_no = 0;
            return -1;
        }
    }
}

// The time of one whole reply: every line of it, however many, must come
// within the current time-out, so a server that sends line after line just
// inside the time-out cannot hold the session.
ZumWait replyWait()
{
    return ZumWait{static_cast<int64_t>(waitMs()) * 1000};
}

} // namespace

// Gives this single line a full time-out of its own, whereas the lines read inside mail_sndrcv
// share one.
int mail_rcv1Line(MailSession* s, char* buffer, int limit)
{
    ZumWait w = replyWait();
    return rcv1Line(s, buffer, limit, &w);
}

int mail_rcvCmd(MailSession* s, char* buffer, int size)
{
    ZumWait w = replyWait();
    return rcvCmd(s, buffer, size, &w);
}

// Returns the reply code, 0 if the reply does not start with a digit, or a negative value on
// failure. Callers compare the code themselves; a refusal is not an error here. reply, if given,
// must have room for 528 bytes.
int mail_sndrcv(MailSession* s, const char* command, int length, int expected, int secret, char* reply)
{
    (void)expected;
    if (ZU_MailParam[2] < 1) {
        return -87;
    }
    // With length 0 nothing is sent and the call just reads a reply, which is how the greeting and
    // the extra replies after HELO are fetched.
    if (length > 0) {
        int n = mail_sndCmd(s, command, length, secret);
        if (n != length) {
            return n < 0 ? n : -1;
        }
    }
    char line[528];
    // Started after the command is out, so a slow send does not use up the time for the reply.
    ZumWait w = replyWait();
    for (int lines = 1;; ++lines) {
        memset(line, 0, sizeof(line));
        int n = rcv1Line(s, line, 527, &w);
        if (n < 1) {
            return n < 0 ? n : -1;
        }
        ZUM_comlog(1, withoutLineEnd(line, n).c_str());
        // A hyphen after the code announces another line: "250-SIZE" goes on, "250 OK" ends the
        // reply. Lines shorter than 4 bytes have no such position and end it as well.
        if (n < 4 || line[3] != '-') {
            break;
        }
        if (lines >= kMaxReplyLines) {
            ZUM_comlog_printf(1, "ERROR:mail_sndrcv reply lines over %d.", lines);
            ZUM_set_errno(2);
            g_err_no = 0;
            return -4;
        }
    }
    int code = 0;
    // Takes the code from the last line only. "354 Go" builds 3, 35, 354; a line starting with a
    // letter leaves 0.
    for (int i = 0; i < 3 && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
    }
    s->lastReply = code;
    // Copies the full size of g_err_response, which therefore must not exceed the 528 bytes of
    // line.
    memcpy(g_err_response, line, sizeof(g_err_response));
    if (reply != nullptr) {
        memcpy(reply, line, sizeof(line));
    }
    return code;
}

// Returns 0 if the server accepts EHLO, 1 if it refuses, -1 on a transfer failure. authLine and
// starttlsLine must each hold sizeof(g_err_response) bytes and are left untouched when the server
// does not offer the feature, so the caller clears them beforehand.
int mail_checkEHLO(MailSession* s, const char* command, int length, char* authLine, char* starttlsLine)
{
    if (mail_sndCmd(s, command, length, 0) != length) {
        return -1;
    }
    int refused = 0;
    ZumWait w = replyWait();
    for (int lines = 1;; ++lines) {
        if (lines > kMaxReplyLines) {
            ZUM_comlog_printf(1, "ERROR:mail_checkEHLO reply lines over %d.", kMaxReplyLines);
            ZUM_set_errno(2);
            g_err_no = 0;
            return -1;
        }
        int n = rcvCmd(s, g_err_response, sizeof(g_err_response), &w);
        if (n < 0) {
            return -1;
        }
        // Offset 4 skips the code and its separator: in "250-AUTH PLAIN" the keyword starts there.
        // The line is copied whole, code included, and a later AUTH line replaces an earlier one.
        if (n > 4 && strncmp(g_err_response + 4, "AUTH ", 5) == 0) {
            memcpy(authLine, g_err_response, sizeof(g_err_response));
        }
        if (n > 4 && strncmp(g_err_response + 4, "STARTTLS", 8) == 0) {
            memcpy(starttlsLine, g_err_response, sizeof(g_err_response));
        }
        // A single line without a leading 2 marks the whole reply as refused, but reading goes on
        // to the last line so that the next command does not meet leftovers.
        if (g_err_response[0] != '2') {
            refused = 1;
        }
        if (n < 4 || g_err_response[3] != '-') {
            break;
        }
    }
    if (refused) {
        int code = 0;
        for (int i = 0; i < 3 && g_err_response[i] >= '0' && g_err_response[i] <= '9'; ++i) {
            code = code * 10 + (g_err_response[i] - '0');
        }
        s->lastReply = code;
    }
    return refused;
}

int ZUM_sendEHLO(MailSession* s, char* authLine, char* starttlsLine)
{
    char cmd[300];
    int len = mail_mkcmd(7, s->domain, cmd, sizeof(cmd));
    return mail_checkEHLO(s, cmd, len, authLine, starttlsLine);
}

// Works in two stages: the timed socket connect, then the func_connect step from the I/O table.
// Only the first sets error 1 here. On failure the socket stays open, and closing it is up to the
// caller.
int mail_connect(MailSession* s, const struct addrinfo* ai)
{
    ZUM_set_timeout(g_MailTimeout[0]);
    int seconds = g_TimeOut;
    int rc = ZUM_connectWithTimeout(s->socket, ai->ai_addr, ai->ai_addrlen, &seconds, 1);
    if (rc != 0) {
        ZUM_comlog_printf(1, "ERROR:mail_connect ZUM_connectWithTimeout() ret=%d.", rc);
        ZUM_set_errno(1);
        return rc;
    }
    rc = g_FuncBuf.func_connect(s);
    if (rc != 0) {
        ZUM_comlog_printf(1, "ERROR:mail_connect func_connect() ret=%d.", rc);
    }
    return rc;
}

// Takes a fresh connection to the point where MAIL FROM may be sent. A refused EHLO leads to HELO
// instead. Besides 0 it can return -202, meaning the session is usable but not authenticated;
// mail_send_ carries on after that.
int mail_ready(MailSession* s, MailCert* cert)
{
    ZUM_set_timeout(g_MailTimeout[0]);
    int rc = mail_sndrcv(s, nullptr, 0, 220, 0, nullptr);
    if (rc < 0) {
        return rc;
    }
    if (rc != 220) {
        ZUM_set_errno(5);
        return -200;
    }
    ZUM_set_timeout(g_MailTimeout[1]);
    char authLine[528] = {0};
    char starttlsLine[528] = {0};
    rc = ZUM_sendEHLO(s, authLine, starttlsLine);
    if (rc < 0) {
        return -1;
    }
    // Authentication is attempted only with a certificate of type MAILCERT_AUTH that also carries
    // its data; any other cert is treated like none.
    bool isAuth = cert != nullptr && cert->type == MAILCERT_AUTH && cert->CertInfo != nullptr;
    if (rc == 0) {
        ZUM_progress_step("EHLOCmd");
        rc = g_FuncBuf.func_starttls(s, starttlsLine, authLine);
        if (rc < 0) {
            return rc;
        }
        if (!isAuth) {
            ZUM_progress_step("AuthCert");
            return 0;
        }
        // Evaluated after func_starttls, which is handed authLine as well, so the mask reflects
        // whatever that step leaves in the buffer.
        int mask = mail_getauthinfo(authLine);
        rc = mail_initauth(s, static_cast<const MailAuth*>(cert->CertInfo), mask);
        ZUM_progress_step("AuthCert");
        return rc;
    }
    if (s->sslMode == 1 && !s->tlsActive && !ZUM_security().allowPlainFallback) {
        // The send asked for TLS: unless the settings allow it, never carry
        // on in clear after a refused EHLO (no STARTTLS is possible after
        // HELO).
        ZUM_comlog(1, "ERROR:mail_ready EHLO refused, STARTTLS impossible.");
        ZUM_set_errno(16);
        return -203;
    }
    char cmd[300];
    int len = mail_mkcmd(1, s->domain, cmd, sizeof(cmd));
    rc = mail_sndrcv(s, cmd, len, 250, 0, nullptr);
    // A 250 that arrives behind other replies is still found: the answer to HELO plus at most five
    // more are examined. Only the first pass has sent a command; the later ones just read.
    for (int extra = 0;; ++extra) {
        if (rc < 0) {
            return rc;
        }
        if (rc == 250) {
            ZUM_progress_step("AuthCert");
            // After HELO no AUTH offer has been seen, so a wanted login cannot take place and is
            // reported as -202 instead of success.
            return isAuth ? -202 : 0;
        }
        if (extra >= 5) {
            break;
        }
        rc = mail_sndrcv(s, nullptr, 0, 250, 0, nullptr);
    }
    ZUM_comlog(1, "ERROR:mail_ready loop out.");
    ZUM_set_errno(4);
    return -87;
}

// Runs one mail transaction for the recipients of the current group not yet served. Returns 0 once
// the server has taken the message, even if some recipients were refused; their reply codes stay
// in status. A negative result means the message was not confirmed.
int mail_data(MailSession* s, MailHeader* header, const char* text, int length, MailAppend* appends)
{
    char cmd[600];
    ZUM_set_timeout(g_MailTimeout[1]);
    int len = mail_mkcmd(3, s->from, cmd, sizeof(cmd));
    int rc = mail_sndrcv(s, cmd, len, 250, 0, nullptr);
    if (rc < 0) {
        return rc;
    }
    if (rc != 250) {
        ZUM_set_errno(5);
        return -200;
    }
    ZUM_progress_step("MailCmd");
    ZUM_set_timeout(g_MailTimeout[2]);
    int accepted = 0;
    for (int i = 0; i < s->rcptCount; ++i) {
        MailRecipient& r = s->rcpt[i];
        // Status 999 marks a recipient already served, so a further round does not send that
        // person a second copy.
        if (r.group != s->curGroup || r.status == 999) {
            continue;
        }
        len = mail_mkcmd(2, r.address, cmd, sizeof(cmd));
        rc = mail_sndrcv(s, cmd, len, 250, 0, nullptr);
        if (rc < 0) {
            return rc;
        }
        // The code is kept per recipient and a refusal does not stop the rest. With replies 250
        // and 550, accepted is 1, the mail goes out, and the statuses end as 999 and 550.
        r.status = rc;
        if (rc == 250) {
            ++accepted;
        }
    }
    ZUM_progress_step("RcptCmd");
    // Without an accepted recipient DATA is pointless, so the transaction ends before any content
    // is sent.
    if (accepted == 0) {
        ZUM_set_errno(6);
        return -200;
    }
    ZUM_set_timeout(g_MailTimeout[3]);
    len = mail_mkcmd(4, nullptr, cmd, sizeof(cmd));
    rc = mail_sndrcv(s, cmd, len, 354, 0, nullptr);
    if (rc < 0) {
        return rc;
    }
    if (rc != 354) {
        ZUM_set_errno(5);
        return -200;
    }
    ZUM_progress_step("DataCmd");
    ZUM_set_timeout(g_MailTimeout[4]);
    // An append list whose first entry has no type counts as no attachment. mail_head gets the
    // same pointer as mail_file, so both work from one decision.
    MailAppend* a = (appends != nullptr && appends->type != nullptr) ? appends : nullptr;
    if ((rc = mail_head(s, header, a)) < 0) {
        return rc;
    }
    if (length != 0 && (rc = mail_text(s, text, length)) < 0) {
        return rc;
    }
    if (a != nullptr && a->size > 0 && (rc = mail_file(s, a)) < 0) {
        return rc;
    }
    // The server recognises the final dot only on a line of its own, so header, text and
    // attachment must have ended with CR LF before this point.
    len = mail_mkcmd(6, nullptr, cmd, sizeof(cmd));
    rc = mail_sndrcv(s, cmd, len, 250, 0, nullptr);
    if (rc < 0) {
        return rc;
    }
    if (rc != 250) {
        ZUM_set_errno(5);
        return -200;
    }
    ZUM_progress_step("DataEnd");
    // 250 so far meant only that the address was accepted. It becomes 999 now, after the reply to
    // the final dot, so a break during the content leaves those recipients pending.
    for (int i = 0; i < s->rcptCount; ++i) {
        if (s->rcpt[i].group == s->curGroup && s->rcpt[i].status == 250) {
            s->rcpt[i].status = 999;
        }
    }
    return 0;
}

// Returns 0 only for a 221 reply. The error number is put back along with the reply text, so a
// failed QUIT does not hide the reason the session ended. The connection itself is left open.
int mail_end(MailSession* s)
{
    ZUM_set_timeout(g_MailTimeout[1]);
    int saved = g_errcode;
    // The reply that ended the transaction stays the one reported to the
    // caller, not the server's goodbye.
    char savedReply[sizeof(g_err_response)];
    memcpy(savedReply, g_err_response, sizeof(savedReply));
    char cmd[16];
    int len = mail_mkcmd(5, nullptr, cmd, sizeof(cmd));
    int rc = mail_sndrcv(s, cmd, len, 221, 0, nullptr);
    ZUM_set_errno(saved);
    memcpy(g_err_response, savedReply, sizeof(savedReply));
    if (rc < 0) {
        return rc;
    }
    return rc == 221 ? 0 : -200;
}

// Final clean-up of the session, address list included. Pointers are reset and the socket set to
// -1, so a second call finds nothing to release. The result is that of closing the socket, or 0 if
// none was open.
int ZUM_finalize(MailSession* s)
{
    int rc = 0;
    // The TLS goodbye needs the open socket, so it precedes the close, and it is sent only after a
    // finished handshake because OpenSSL reports an error otherwise.
    if (s->ssl != nullptr && SSL_is_init_finished(s->ssl)) {
        SSL_shutdown(s->ssl);
    }
    if (s->socket >= 0) {
        rc = ZUM_close(s->socket, 1);
        s->socket = -1;
    }
    if (s->ssl != nullptr) {
        SSL_free(s->ssl);
        s->ssl = nullptr;
    }
    if (s->ctx != nullptr) {
        SSL_CTX_free(s->ctx);
        s->ctx = nullptr;
    }
    free(s->addrs);
    s->addrs = nullptr;
    s->addrCount = 0;
    s->tlsActive = 0;
    return rc;
}

namespace {

// Closes the connection of one fragment (TLS session included) so that the
// next fragment starts afresh.
void closeConnection(MailSession* s)
{
    // Differs from ZUM_finalize in keeping the address list, which mail_send_ still needs for its
    // next address, round or fragment.
    if (s->ssl != nullptr) {
        if (SSL_is_init_finished(s->ssl)) {
            SSL_shutdown(s->ssl);
        }
        SSL_free(s->ssl);
        s->ssl = nullptr;
    }
    if (s->ctx != nullptr) {
        SSL_CTX_free(s->ctx);
        s->ctx = nullptr;
    }
    if (s->socket >= 0) {
        ZUM_close(s->socket, 1);
        s->socket = -1;
    }
    s->tlsActive = 0;
}

// Counts over all groups, not just the current one; refused and untried recipients are both
// pending.
int pendingCount(const MailSession* s)
{
    int n = 0;
    for (int i = 0; i < s->rcptCount; ++i) {
        if (s->rcpt[i].status != 999) {
            ++n;
        }
    }
    return n;
}

} // namespace

// Returns 0 when all recipients are served, otherwise the number left over. If nobody was served
// and an error was recorded, that negative error is returned instead; a failed login followed by a
// delivery gives 2.
int mail_send_(MailSession* s, MailHeader* header, const char* text, int length, MailAppend* appends,
               MailCert* cert, int ssl_mode, const Ipv6Info* ipv6)
{
    s->sslMode = ssl_mode;
    s->socket = -1;
    mail_setpartialid(s);
    int rc = ZUM_get_iplist(s, ipv6, 1);
    if (rc != 0) {
        ZUM_comlog_printf(1, "ERROR:mail_send_ ZUM_get_iplist rc=%d", rc);
        ZUM_set_errno(19);
        return -1;
    }
    // The address index lives outside the fragment and round loops. Failed addresses are not tried
    // again, and since a success does not advance it, later connections start with the address
    // that last worked.
    int a = 0;
    int authFailure = 0;
    bool ended = false;
    for (int f = 0; f < s->fragCount && !ended; ++f) {
        s->curFrag = f;
        ZumProgressRecord& pr = ZUM_progress_record();
        pr.current = static_cast<uint32_t>(f + 1);
        pr.total = 0;
        pr.sent = 0;
        ZUM_progress_step("POPCert");
        ZUM_set_func_buf(ssl_mode);
        // Every fragment must reach the same people, but mail_data skips status 999. Without this
        // reset the second fragment would find no one to address.
        for (int i = 0; i < s->rcptCount; ++i) {
            if (s->rcpt[i].group == s->curGroup && s->rcpt[i].status == 999) {
                s->rcpt[i].status = 0;
            }
        }
        // A further round is made only while someone is pending; mail_data then addresses just
        // those left over in the current group.
        for (int round = 0; round < s->serverCount && !ended; ++round) {
            ZUM_comlog(1, "INFO :mail_send_ start.");
            int t = 1;
            bool connected = false;
            while (a < s->addrCount) {
                // Slows down long runs of failures: a pause comes before the 8th, 16th and so on
                // attempt of this round.
                if (t % 8 == 0) {
                    ZUM_taskDelay(2);
                }
                const struct addrinfo* ai = s->addrs[a];
                s->socket = ZUM_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol, 1);
                if (s->socket < 0) {
                    ZUM_comlog_printf(1, "ERROR:mail_send_ ZUM_socket() %04d time(s) tried, ret=%d.", t, -1);
                    s->lastError = -1;
                } else {
                    rc = mail_connect(s, ai);
                    if (rc == 0) {
                        connected = true;
                        break;
                    }
                    // -203 ends the whole send at once, while other connect failures move on to
                    // the next address. ZUM_finalize closes this connection.
                    if (rc == -203) {
                        ZUM_comlog_printf(1, "ERROR:mail_send_ mail_connect() ret=%d.", rc);
                        s->lastError = rc;
                        ended = true;
                        break;
                    }
                    ZUM_comlog_printf(1, "ERROR:mail_send_ mail_connect() %04d time(s) tried, ret=%02x errno=%d.", t,
                                      static_cast<unsigned>(rc) & 0xFF, g_err_no);
                    s->lastError = rc;
                    // Must come before the next ZUM_socket call, which overwrites s->socket and
                    // would lose the open descriptor.
                    closeConnection(s);
                }
                ++a;
                ++t;
            }
            if (ended) {
                break;
            }
            if (!connected) {
                ZUM_comlog(1, "ERROR:mail_send_ connect ng.");
                ended = true;
                break;
            }
            ZUM_comlog(1, "INFO :mail_send_ connect ok.");
            // Clears the error left by addresses that failed before this one answered.
            ZUM_set_errno(0);
            ZUM_progress_step("SMTPConnect");
            // The time-outs depend on this: on a blocking socket a read or write could hang after
            // the select had reported it ready.
            if (ZUM_set_nonblocking(s->socket, 1, 1) != 0) {
                ZUM_comlog_printf(1, "ERROR:mail_send_ ZUM_set_nonblocking() ret=%d.", -1);
                s->lastError = -1;
                ended = true;
                break;
            }
            // Bit 1 reads the socket buffer sizes into the two globals, bit 2 sets the size; a
            // flag of 3 does both, reading first, so the values are those from before the change.
            if (smtp_sock_opt_flag & 1) {
                ZUM_get_sockbuf_size(s->socket, &smtp_sock_get_opt_size, &smtp_sock_get_opt_len);
            }
            if (smtp_sock_opt_flag & 2) {
                ZUM_set_sockbuf_size(s->socket, smtp_sock_set_opt_size);
            }
            rc = mail_ready(s, cert);
            // A failed login is remembered but does not stop the mail, as the server may accept it
            // without one. If mail_data then fails, the login failure is reported as the cause.
            if (rc == -201 || rc == -202) {
                s->lastError = rc;
                authFailure = rc;
            } else if (rc != 0) {
                s->lastError = rc;
                if (rc == -200) {
                    mail_end(s);
                }
                ended = true;
                break;
            }
            rc = mail_data(s, header, text, length, appends);
            if (rc < 0) {
                s->lastError = authFailure != 0 ? authFailure : rc;
                // QUIT is worth sending only after -200, where the server answered and the
                // dialogue is still in step. After a time-out or a broken connection it would just
                // mean another wait.
                if (rc == -200) {
                    mail_end(s);
                }
                ended = true;
                break;
            }
            // The message has already been accepted, so a bad goodbye must not turn the result
            // into a failure.
            if (mail_end(s) != 0) {
                ZUM_set_errno(0);
            }
            ZUM_progress_step("QuitCmd");
            closeConnection(s);
            if (pendingCount(s) == 0) {
                break;
            }
        }
        if (!ended && pendingCount(s) != 0) {
            ended = true;   // a fragment that reached nobody: no later fragment
        }
    }
    int r = pendingCount(s);
    ZUM_finalize(s);
    if (r == s->rcptCount && s->lastError != 0) {
        return s->lastError;
    }
    return authFailure != 0 ? 2 : r;
}
