// SMTP authentication: CRAM-MD5 (RFC 2195), PLAIN (RFC 4616) and LOGIN,
// tried in that order after EHLO; MD5 and HMAC-MD5 come from OpenSSL, the
// challenge decoder keeps the transport's own base64 reading rules.

#include "remote/mail/MailInternal.h"

#include <string.h>

#include <openssl/evp.h>

// ---------------------------------------------------------------------------
// MD5 (RFC 1321) through EVP. The context owns an EVP_MD_CTX from Init to
// Final; Final wipes and releases it.

void ZUMAIL_MD5Init(ZUMAIL_MD5_CTX* ctx)
{
    // An allocation or setup failure isn't returned to the caller: it leaves ctx->evp null, which
    // the other two functions check.
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (md != nullptr && EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(md);
        md = nullptr;
    }
    ctx->evp = md;
}

void ZUMAIL_MD5Update(ZUMAIL_MD5_CTX* ctx, const unsigned char* data, unsigned int len)
{
    if (ctx->evp != nullptr) {
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx->evp), data, len);
    }
}

void ZUMAIL_MD5Final(unsigned char digest[16], ZUMAIL_MD5_CTX* ctx)
{
    // Zeroing first gives the caller a defined digest of 16 zero bytes when Init had failed and
    // there is no context to finish.
    memset(digest, 0, 16);
    if (ctx->evp != nullptr) {
        unsigned int n = 0;
        EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx->evp), digest, &n);
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx->evp));
        // With the pointer cleared, a second Final on the same context returns zeros and does not
        // free the EVP context twice.
        ctx->evp = nullptr;
    }
}

void mail_mkmd5(const unsigned char* text, int textLen, const unsigned char* key, int keyLen,
                unsigned char digest[16])
{
    // HMAC (RFC 2104) over MD5 through the EVP MAC interface. An empty
    // password is an all-zero key of one block, which HMAC treats exactly
    // like a key of length zero.
    static const unsigned char kZeroKey[64] = {0};
    // Stands in for a null text, so that the MAC call gets a valid pointer together with length
    // zero.
    static const unsigned char kEmpty[1] = {0};
    size_t n = 0;
    memset(digest, 0, 16);
    if (keyLen <= 0 || key == nullptr) {
        key = kZeroKey;
        keyLen = sizeof(kZeroKey);
    }
    // A null result or a length other than 16 counts as failure. A negative textLen is taken as an
    // empty text. The function returns nothing, so failure shows as an all-zero digest.
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "MD5", nullptr, key, static_cast<size_t>(keyLen),
                  text != nullptr ? text : kEmpty, static_cast<size_t>(textLen < 0 ? 0 : textLen), digest, 16,
                  &n) == nullptr ||
        n != 16) {
        memset(digest, 0, 16);
    }
}

// ---------------------------------------------------------------------------
// Challenge decoder. Groups of four characters; a character outside the
// alphabet ('=' and the NUL after the input included) marks padding; the
// group yields its second and third byte only when the third and fourth
// characters are real; a short group ends the decoding.

namespace {

// Gives the six-bit value 0 to 63 of an alphabet character, or -1 for anything else. The decoder
// relies on the sign to recognise padding.
int b64value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

// Returns the number of decoded bytes without the NUL it adds; size has to count that NUL. "TWE="
// gives the values 19, 22 and 4, so the bytes are 19<<2 | 22>>4 = 77 and (22&15)<<4 | 4>>2 = 97,
// that is "Ma", and '=' ends the decoding with a result of 2.
int mail_base64Decode(const char* text, int length, unsigned char* out, int size)
{
    int o = 0;
    if (size <= 0) {
        return 0;
    }
    // Reads past the input give 0, which b64value rejects, so a last group of fewer than four
    // characters behaves like a padded one.
    auto at = [&](int i) -> unsigned char { return i < length ? static_cast<unsigned char>(text[i]) : 0; };
    for (int i = 0;; i += 4) {
        if (i >= length) {
            break;
        }
        // A line end stops the decoding where a group would start. Inside a group, CR and LF are
        // simply characters outside the alphabet.
        if (at(i) == '\r' && at(i + 1) == '\n') {
            break;
        }
        // With size 512 the last group is accepted at o = 507, where 4 bytes are left. At o = 510
        // one is left and the loop stops, so the NUL lands inside the buffer.
        if (size - o - 1 < 3) {
            break;   // fewer than three bytes left before the end (NUL kept)
        }
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = b64value(at(i + k));
        }
        // Unreadable first or second characters count as 0, so a group that is started yields at
        // least one byte.
        int a = v[0] < 0 ? 0 : v[0];
        int b = v[1] < 0 ? 0 : v[1];
        out[o++] = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (v[2] < 0) {
            break;
        }
        out[o++] = static_cast<unsigned char>(((b & 0x0F) << 4) | (v[2] >> 2));
        if (v[3] < 0) {
            break;
        }
        out[o++] = static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3]);
    }
    out[o] = '\0';
    return o;
}

// ---------------------------------------------------------------------------
// Mechanisms.

int mail_getauthinfo(const char* authLine)
{
    // The bits are 1 for LOGIN, 2 for PLAIN and 4 for CRAM-MD5, the same ones mail_checkAuth and
    // mail_initauth test. "AUTH LOGIN CRAM-MD5" gives 5. The space in each search text demands
    // that the name starts a word.
    int mask = 0;
    if (authLine == nullptr) {
        return 0;
    }
    if (strstr(authLine, " LOGIN") != nullptr) {
        mask |= 1;
    }
    if (strstr(authLine, " PLAIN") != nullptr) {
        mask |= 2;
    }
    if (strstr(authLine, " CRAM-MD5") != nullptr) {
        mask |= 4;
    }
    return mask;
}

// Turns the configured type into a mask and keeps what the server offers too. Type 1 accepts
// whatever is offered; types 2, 3 and 4 insist on one mechanism. Type 3 against a server mask of 5
// gives 2 & 5 = 0 and so -202. The mask is stored in allowed even then.
int mail_checkAuth(const MailAuth* record, int serverMask, int* allowed)
{
    int a = 0;
    switch (record->type) {
    case 1: a = 255; break;
    case 2: a = 4; break;
    case 3: a = 2; break;
    case 4: a = 1; break;
    default: a = 0; break;
    }
    a &= serverMask;
    if (allowed != nullptr) {
        *allowed = a;
    }
    return a != 0 ? 0 : -202;
}

namespace {

size_t boundedLen(const char* s, size_t max)
{
    return strnlen(s, max);
}

} // namespace

// Builds the user name, a space and the 32 hex digits of the keyed digest of the challenge, then
// encodes the whole. The longest response is 64 + 1 + 32 = 97 bytes, or 132 base64 characters.
int mail_getauthcramStr(const char* user, const char* passwd, const char* challenge, char* out, int size)
{
    unsigned char digest[16];
    size_t plen = boundedLen(passwd, 64);
    size_t clen = strlen(challenge);
    mail_mkmd5(reinterpret_cast<const unsigned char*>(challenge), static_cast<int>(clen),
               reinterpret_cast<const unsigned char*>(passwd), static_cast<int>(plen), digest);
    static const char hex[] = "0123456789abcdef";
    char resp[64 + 1 + 32 + 1];
    size_t ulen = boundedLen(user, 64);
    memcpy(resp, user, ulen);
    resp[ulen] = ' ';
    for (int i = 0; i < 16; ++i) {
        // High half first, lower case: a digest byte 0xA7 becomes "a7".
        resp[ulen + 1 + 2 * i] = hex[digest[i] >> 4];
        resp[ulen + 2 + 2 * i] = hex[digest[i] & 0x0F];
    }
    // One space plus 32 digits. The response has no NUL, so its length must be passed on.
    size_t rlen = ulen + 33;
    OPENSSL_cleanse(digest, sizeof(digest));
    // mail_base64 counts characters without the NUL it writes behind them, hence size - 1 here and
    // in the other builders.
    mail_base64(reinterpret_cast<const unsigned char*>(resp), static_cast<int>(rlen), out, size - 1);
    OPENSSL_cleanse(resp, sizeof(resp));
    return 0;
}

// The message is user, NUL, user, NUL, password: the same name serves as authorization and
// authentication identity. At most 194 bytes go in, which makes 260 base64 characters.
int mail_getauthplainStr(const char* user, const char* passwd, char* out, int size)
{
    unsigned char buf[64 * 3 + 2];
    size_t ulen = boundedLen(user, 64);
    size_t plen = boundedLen(passwd, 64);
    size_t n = 0;
    memcpy(buf + n, user, ulen);
    n += ulen;
    buf[n++] = 0;
    memcpy(buf + n, user, ulen);
    n += ulen;
    buf[n++] = 0;
    memcpy(buf + n, passwd, plen);
    n += plen;
    mail_base64(buf, static_cast<int>(n), out, size - 1);
    OPENSSL_cleanse(buf, sizeof(buf));
    return 0;
}

// Encodes the two values separately because LOGIN sends each on its own line. 64 bytes become 88
// characters, which fits the 128-byte buffers of mail_authlogin.
int mail_getauthloginStr(const char* user, const char* passwd, char* outUser, int sizeUser, char* outPasswd,
                         int sizePasswd)
{
    mail_base64(reinterpret_cast<const unsigned char*>(user), static_cast<int>(boundedLen(user, 64)), outUser,
                sizeUser - 1);
    mail_base64(reinterpret_cast<const unsigned char*>(passwd), static_cast<int>(boundedLen(passwd, 64)),
                outPasswd, sizePasswd - 1);
    return 0;
}

namespace {

// The first character of the last reply line (kept in g_err_response by
// the exchange).
char replyClass()
{
    return g_err_response[0];
}

} // namespace

// Returns 0 on success, a negative exchange result as it came, and -201 when the server answered
// but refused. mail_initauth depends on that difference to decide whether to try the next
// mechanism.
int mail_authcram(MailSession* s, const MailAuth* record)
{
    char cmd[600];
    int len = mail_mkcmd(8, nullptr, cmd, sizeof(cmd));
    char reply[528];
    int rc = mail_sndrcv(s, cmd, len, 334, 0, reply);
    if (rc < 0) {
        return rc;
    }
    if (replyClass() != '3') {
        return -201;
    }
    unsigned char challenge[512];
    // The challenge follows the three-digit code and its separator. A reply of four characters or
    // fewer is treated as an empty challenge.
    const char* b64 = strlen(reply) > 4 ? reply + 4 : "";
    mail_base64Decode(b64, static_cast<int>(strlen(b64)), challenge, sizeof(challenge));
    char resp[512];
    mail_getauthcramStr(record->user, record->passwd, reinterpret_cast<const char*>(challenge), resp, sizeof(resp));
    std::string line = std::string(resp) + "\r\n";
    OPENSSL_cleanse(resp, sizeof(resp));
    rc = mail_sndrcv(s, line.c_str(), static_cast<int>(line.size()), 235, 1, nullptr);
    // The response is wiped before either return. The string holds at least CR LF, so its first
    // element exists.
    OPENSSL_cleanse(&line[0], line.size());
    if (rc < 0) {
        return rc;
    }
    return replyClass() == '2' ? 0 : -201;
}

// PLAIN needs one exchange, as the encoded credentials travel in the command itself. Both buffers
// that held them are wiped before the result is looked at.
int mail_authplain(MailSession* s, const MailAuth* record)
{
    char resp[512];
    mail_getauthplainStr(record->user, record->passwd, resp, sizeof(resp));
    char cmd[600];
    int len = mail_mkcmd(9, resp, cmd, sizeof(cmd));
    OPENSSL_cleanse(resp, sizeof(resp));
    int rc = mail_sndrcv(s, cmd, len, 235, 1, nullptr);
    OPENSSL_cleanse(cmd, sizeof(cmd));
    if (rc < 0) {
        return rc;
    }
    return replyClass() == '2' ? 0 : -201;
}

// Three exchanges: the command, the user name and the password. Each of the first two must be
// answered with a 3xx reply before the next value is sent.
int mail_authlogin(MailSession* s, const MailAuth* record)
{
    char cmd[64];
    int len = mail_mkcmd(10, nullptr, cmd, sizeof(cmd));
    int rc = mail_sndrcv(s, cmd, len, 334, 0, nullptr);
    if (rc < 0) {
        return rc;
    }
    if (replyClass() != '3') {
        return -201;
    }
    char u[128];
    char p[128];
    mail_getauthloginStr(record->user, record->passwd, u, sizeof(u), p, sizeof(p));
    std::string line = std::string(u) + "\r\n";
    rc = mail_sndrcv(s, line.c_str(), static_cast<int>(line.size()), 334, 1, nullptr);
    if (rc < 0 || replyClass() != '3') {
        // The encoded password is already in p although it was not sent, so this early return has
        // to wipe it as well.
        OPENSSL_cleanse(p, sizeof(p));
        return rc < 0 ? rc : -201;
    }
    line = std::string(p) + "\r\n";
    OPENSSL_cleanse(p, sizeof(p));
    rc = mail_sndrcv(s, line.c_str(), static_cast<int>(line.size()), 235, 1, nullptr);
    OPENSSL_cleanse(&line[0], line.size());
    if (rc < 0) {
        return rc;
    }
    return replyClass() == '2' ? 0 : -201;
}

// Tries the permitted mechanisms from strongest to weakest. -202 means none was usable, so nothing
// was sent; -201 means the server refused what was tried.
int mail_initauth(MailSession* s, const MailAuth* record, int serverMask)
{
    int allowed = 0;
    if (mail_checkAuth(record, serverMask, &allowed) != 0) {
        return -202;
    }
    // PLAIN and LOGIN put the password on the wire as it is: without TLS
    // they are used only when the settings allow it.
    if (!s->tlsActive && !ZUM_security().allowCleartextAuth && (allowed & 3) != 0) {
        // Clears the PLAIN and LOGIN bits: a mask of 7 becomes 4, and a mask of 3 becomes 0 and
        // ends in -202.
        allowed &= ~3;
        ZUM_comlog(1, "WARN :mail_initauth PLAIN/LOGIN refused without TLS.");
        if (allowed == 0) {
            return -202;
        }
    }
    if (allowed & 4) {
        int rc = mail_authcram(s, record);
        // Just a refusal leads on to the next mechanism. Success and exchange errors end the
        // attempt, since a broken connection would fail the next one too.
        if (rc != -201) {
            return rc;
        }
    }
    if (allowed & 2) {
        int rc = mail_authplain(s, record);
        if (rc != -201) {
            return rc;
        }
    }
    if (allowed & 1) {
        return mail_authlogin(s, record);
    }
    // Reached when the mechanisms tried were refused and LOGIN is not in the mask.
    return -201;
}
