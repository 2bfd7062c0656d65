// The SMTP reply reader (multi-line replies, reply codes, the EHLO
// capability lines and the CRAM-MD5 challenge) on arbitrary server bytes,
// through an in-memory I/O table.
#include "remote/mail/MailInternal.h"

#include <stdint.h>
#include <string.h>

namespace {

// Cursor over the server bytes not yet read; it is set before each session starts, so nothing
// carries over from the previous input.
const uint8_t* g_data;
size_t g_left;

int memRead(MailSession*, void* buf, size_t len, int*)
{
    if (g_left == 0) {
        return 0;   // the peer closed
    }
    size_t n = len < g_left ? len : g_left;
    memcpy(buf, g_data, n);
    g_data += n;
    g_left -= n;
    return static_cast<int>(n);
}

int sinkWrite(MailSession*, const void*, size_t len, int, int*)
{
    return static_cast<int>(len);
}

int ready(MailSession*, ZumWait*)
{
    return 1;
}

int retryRead(int count)
{
    return count > 5;
}

int retryWrite(int count)
{
    return count > 3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte picks the path and the rest is the server's side of the talk: a first byte of
    // 4 gives 4 % 3 = 1, the EHLO path.
    int mode = data[0] % 3;
    g_data = data + 1;
    g_left = size - 1;
    g_FuncBuf.func_read = memRead;
    g_FuncBuf.func_write = sinkWrite;
    g_FuncBuf.func_read_select = ready;
    g_FuncBuf.func_write_select = ready;
    g_FuncBuf.func_is_read_retry = retryRead;
    g_FuncBuf.func_is_write_retry = retryWrite;
    g_FuncBuf.func_starttls = ZUM_starttls_nop;
    ZUM_set_timeout(60);
    MailSession s{};
    s.socket = -1;
    snprintf(s.domain, sizeof(s.domain), "client.example");
    if (mode == 0) {
        char reply[528];
        // Ends because the input is finite: memRead returns 0 once it is used up, and mail_sndrcv
        // has to turn that into a negative result.
        while (mail_sndrcv(&s, nullptr, 0, 250, 0, reply) >= 0) {
        }
    } else if (mode == 1) {
        char auth[528] = {0};
        char tls[528] = {0};
        if (ZUM_sendEHLO(&s, auth, tls) == 0) {
            MailAuth rec{};
            rec.type = 1;
            snprintf(rec.user, sizeof(rec.user), "user");
            snprintf(rec.passwd, sizeof(rec.passwd), "pw");
            s.tlsActive = 1;
            // The capability text that ZUM_sendEHLO stored in auth becomes the mask of offered
            // mechanisms, so the server bytes also steer this step.
            mail_initauth(&s, &rec, mail_getauthinfo(auth));
        }
    } else {
        MailAuth rec{};
        rec.type = 2;
        snprintf(rec.user, sizeof(rec.user), "user");
        mail_authcram(&s, &rec);
    }
    return 0;
}
