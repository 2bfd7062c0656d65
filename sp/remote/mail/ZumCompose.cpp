// Message composition: header fields, MIME structure (one part or
// multipart/mixed with a text part and a base64 part), S/MIME pass-through,
// RFC 2047 encoded words for Japanese header text, and the split of a large
// attachment into message/partial mails (RFC 2046) that the receiver joins.

#include "remote/mail/MailInternal.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

// Writes one mail, or one fragment of a split mail, piece by piece to the session's connection,
// with the layout taken from MailSession. mail_setfile has to run first, because it fixes the
// fragment size and count that the writers use together with curFrag. For each fragment the order
// on the wire is mail_head, mail_text, mail_file; with two body parts mail_head draws the boundary
// that the other two repeat. Text conversion goes through mail_kanji and binary data through
// mail_base64. A negative result from a write stops the function at hand and is passed up.
int mail_nonblk_write_size = 0;
// Counts the characters put on the wire for the current fragment, line ends included, while
// mail_nonblk_write_size holds its raw size. A full base64 line adds 74 here for 54 raw bytes.
int mail_nonblk_wrote_size = 0;

namespace {

const char kMailer[] = "ZQSMA version 1.0";
const char kSmime[] = "application/x-pkcs7-mime";

int writeText(MailSession* s, const std::string& text)
{
    return ZUM_mail_comm_write(s, text.data(), static_cast<int>(text.size()), 1);
}

// Rebuilt from s->boundary on each call, so the header, the separators and the closing line agree
// as long as that number is not changed in between.
std::string boundaryText(const MailSession* s)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "--------Multipart_Boundary_%x", s->boundary);
    return buf;
}

// The type must match exactly; one with parameters behind it is handled as an ordinary attachment.
// Null attachments and types are accepted and give false.
bool isSmime(const MailAppend* a)
{
    return a != nullptr && a->type != nullptr && strcmp(a->type, kSmime) == 0;
}

bool nonEmpty(const char* p)
{
    return p != nullptr && p[0] != '\0';
}

// Checks the half-open range from..to. Tab and ESC count as control characters, bytes from 0x80 up
// do not.
bool hasControl(const unsigned char* from, const unsigned char* to)
{
    for (const unsigned char* c = from; c < to; ++c) {
        if (*c < 0x20 || *c == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns the number of input bytes consumed, not the characters written. size excludes the NUL,
// so out must hold size + 1 bytes. For 54 bytes and size 72 there are 18 groups and room for 18:
// 72 characters and a NUL are written.
int mail_base64(const unsigned char* input, int length, char* out, int size)
{
    // Nothing can be encoded here, but out still becomes an empty string, so callers may use
    // strlen on it.
    if (length <= 0 || size < 4) {
        if (size >= 0 && out != nullptr) {
            out[0] = '\0';
        }
        return 0;
    }
    int groups = length / 3;
    int fit = size / 4;
    int consumed;
    // When the input fills the room, whole groups alone are encoded and no padding appears. With
    // 10 bytes and size 12, 9 bytes are consumed and the tenth is left to the caller.
    if (groups >= fit) {
        groups = fit;
        consumed = groups * 3;
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), input, consumed);
        return consumed;
    }
    consumed = length;   // the remainder of 1 or 2 bytes fits as one padded group
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), input, consumed);
    return consumed;
}

// Returns 1 if a byte other than CR or LF lies outside 0x20 to 0x7F. mail_text picks the charset
// label from this, so a single tab is enough to label the text ISO-2022-JP.
int mail_textchk(const char* text, int length)
{
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c < 0x20 || c > 0x7F) {
            return 1;
        }
    }
    return 0;
}

// Writes one header line from a format with a single %s. The limit of 1025 covers the whole line
// without the two characters of "%s": "Subject: " and CR LF take 11, so the longest subject
// mail_head builds, 1013 characters, makes 1024 and passes. A longer line gives -62 and nothing is
// written.
int lineput(MailSession* s, const char* format, const char* argument)
{
    // Without an argument the text is written as it stands, so a percent sign in it has no special
    // meaning.
    if (argument == nullptr) {
        return writeText(s, format);
    }
    size_t total = strlen(format) + strlen(argument);
    if (total >= 2 && total - 2 > 1025) {
        return -62;
    }
    std::string line(total + 1, '\0');
    int n = snprintf(&line[0], line.size(), format, argument);
    line.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return writeText(s, line);
}

// Mode 0 converts header text into out, which must hold size + 1 bytes, and returns the length.
// Other modes convert body text straight to the connection, leave out and size alone, and return
// the result of the write.
int mail_kanji(int mode, MailSession* s, const char* text, int length, char* out, int size)
{
    if (mode == 0) {
        unsigned char conv[1024];
        size_t clen = kanji_convert_text(0, reinterpret_cast<const unsigned char*>(text), static_cast<size_t>(length),
                                         conv, sizeof(conv));
        // Clearing size + 1 bytes terminates the result wherever the steps below stop.
        memset(out, 0, static_cast<size_t>(size) + 1);
        const unsigned char* p = conv;
        const unsigned char* end = conv + clen;
        char* o = out;
        int room = size;
        auto copy = [&](const unsigned char* from, size_t n) {
            memcpy(o, from, n);
            o += n;
        };
        // One encoded word of [from, to) in the room left; false when the
        // room ran out.
        auto encode = [&](const unsigned char* from, const unsigned char* to) {
            // The smallest useful word takes 22 characters: 16 for the opening, 4 for one base64
            // group and 2 for "?=".
            if (room < 22) {
                return false;
            }
            memcpy(o, "=?ISO-2022-JP?B?", 16);
            o += 16;
            std::vector<char> b64(static_cast<size_t>(room - 17) + 1, '\0');
            mail_base64(from, static_cast<int>(to - from), b64.data(), room - 17);
            size_t w = strlen(b64.data());
            memcpy(o, b64.data(), w);
            o += w;
            room -= 16 + static_cast<int>(w);
            if (room < 2) {
                return false;
            }
            memcpy(o, "?=", 2);
            o += 2;
            room -= 2;
            return true;
        };
        while (room > 0) {
            // A Japanese run starts at one escape sequence and is closed by the next. Each is
            // three bytes long, so the search for the second begins behind the first. "Re: "
            // followed by a run of 3 + 4 + 3 bytes is copied as 4 plain characters and then one
            // encoded word of 16 + 16 + 2 = 34.
            const unsigned char* e1 = static_cast<const unsigned char*>(memchr(p, 0x1B, static_cast<size_t>(end - p)));
            const unsigned char* e2 = nullptr;
            if (e1 != nullptr && e1 + 3 < end) {
                e2 = static_cast<const unsigned char*>(memchr(e1 + 3, 0x1B, static_cast<size_t>(end - (e1 + 3))));
            }
            // No complete run is left. This is also where the loop ends after the last run, with p
            // equal to end and zero bytes to copy.
            if (e1 == nullptr || e2 == nullptr) {
                // A control character (a tab, an unknown escape written
                // back) never stands raw in a header field: the rest goes
                // into an encoded word then.
                if (hasControl(p, end)) {
                    encode(p, end);
                    break;
                }
                size_t n = static_cast<size_t>(end - p);
                copy(p, n > static_cast<size_t>(room) ? static_cast<size_t>(room) : n);
                break;
            }
            const unsigned char* runStart = e1;
            if (hasControl(p, e1)) {
                runStart = p;   // the plain text before the run is encoded with it
            } else {
                int n = static_cast<int>(e1 - p);
                // Plain text that does not fit is cut at the room left, and nothing after it is
                // written.
                if (n > room) {
                    copy(p, static_cast<size_t>(room));
                    break;
                }
                copy(p, static_cast<size_t>(n));
                room -= n;
            }
            // The closing escape belongs to the word, so that each encoded word returns to ASCII
            // by itself.
            const unsigned char* runEnd = e2 + 3 <= end ? e2 + 3 : end;
            if (!encode(runStart, runEnd)) {
                break;
            }
            p = runEnd;
        }
        return static_cast<int>(o - out);
    }

    // Body: stream the text through a 1024-byte buffer. The buffer has a
    // reserve behind it, so the steps that write several characters at once
    // (a written-back escape sequence, a released look-ahead) lose nothing.
    const size_t kRound = 1024;
    const size_t kReserve = 512;
    KanjiState st;
    kanji_init(&st, 0, 1);
    st.in = reinterpret_cast<const unsigned char*>(text);
    st.inLeft = static_cast<size_t>(length);
    std::vector<unsigned char> buf(kRound + kReserve);
    for (;;) {
        // The output fields are set anew for each round, while the input position and conversion
        // state stay in st. That lets a character or escape sequence cross a round.
        st.out = buf.data();
        st.outRoom = buf.size();
        st.reserve = kReserve;
        buf[0] = '\0';
        kanji_set_current(&st);
        int done = kanji_convert();
        // The converter lowers outRoom as it writes, so the difference is the number of bytes
        // produced in this round.
        size_t n = buf.size() - st.outRoom;
        if (n > 0) {
            int rc = ZUM_mail_comm_write(s, reinterpret_cast<const char*>(buf.data()), static_cast<int>(n), 1);
            // A short write counts as an error as well, since the rest of the round would be lost.
            if (rc != static_cast<int>(n)) {
                return rc < 0 ? rc : -1;
            }
        }
        if (done) {
            return writeText(s, "\r\n");
        }
    }
}

// Decides how the attachment is split and stores a pointer to its data, not a copy, so the
// caller's buffer must live until the send ends. With no attachment, or an empty one, the count
// stays 1 and attSize is untouched.
int mail_setfile(MailSession* s, MailAppend* append)
{
    s->fragCount = 1;
    if (append != nullptr && append->type != nullptr && append->size > 0) {
        // Rounded down to a multiple of three so that base64 padding can occur just at the end of
        // the last fragment. A setting of 64 gives 65536 / 3 * 3 = 65535 bytes; an attachment of
        // 200000 bytes then needs 3 full fragments and one of 3395, so fragCount is 4.
        long frag = (static_cast<long>(ZU_MailParam[3]) * 1024 / 3) * 3;
        // A setting of 0 means no splitting: the whole attachment is one fragment.
        if (frag <= 0) {
            frag = append->size;
        }
        s->fragSize = static_cast<int>(frag);
        s->fragCount = static_cast<int>(append->size / frag + (append->size % frag != 0 ? 1 : 0));
        s->attData = append->data;
        s->attSize = append->size;
        s->random = static_cast<uint32_t>(random()) & 0x7FFFFFFFu;
    }
    return 0;
}

// The receiver joins fragments by this id, so one value must serve all fragments of a mail. The
// counter goes up on each call, which keeps ids apart even when time and size are equal.
void mail_setpartialid(MailSession* s)
{
    ++partial_cnt;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long rnd = s->attSize > 0 ? s->random : 0;
    snprintf(s->partialId, sizeof(s->partialId), "%04lx%08lx%08lx%08lx%08lx%08x", rnd,
             (rnd ^ static_cast<unsigned long>(ZUM_createUniqueCode())) & 0xFFFFFFFFul, partial_cnt,
             static_cast<unsigned long>(ts.tv_sec), static_cast<unsigned long>(ts.tv_nsec),
             static_cast<unsigned>(s->attSize));
}

// Kind 0 draws a new boundary and writes the multipart header field, kind 1 writes a separator and
// other values the closing line. Kind 0 has to come first, because the other two reuse its number.
// It does not end the header; mail_head adds the blank line.
int mail_boundary(MailSession* s, int kind)
{
    if (kind == 0) {
        s->boundary = static_cast<uint32_t>(random()) & 0x7FFFFFFFu;
        int rc = writeText(s, "Content-Type: multipart/mixed;\r\n");
        if (rc < 0) {
            return rc;
        }
        return writeText(s, " boundary=\"" + boundaryText(s) + "\"\r\n");
    }
    if (kind == 1) {
        return writeText(s, "--" + boundaryText(s) + "\r\n");
    }
    return writeText(s, "--" + boundaryText(s) + "--\r\n");
}

// Writes one To or CC field for the recipients of that kind. An address is held in pending until
// it is known whether another follows, because that decides between a comma and a plain line end.
// Further addresses go on continuation lines that start with four spaces.
int mail_sendto(MailSession* s, int kind)
{
    bool first = true;
    std::string pending;
    for (int i = 0; i < s->rcptCount; ++i) {
        if (s->rcpt[i].kind != kind) {
            continue;
        }
        if (!first) {
            int rc = writeText(s, pending + ",\r\n");
            if (rc < 0) {
                return rc;
            }
            pending = "    ";
        } else {
            pending = kind == TYPE_TO ? "To: " : "CC: ";
            first = false;
        }
        pending += s->rcpt[i].address;
    }
    // No recipient of this kind, so the field is left out entirely.
    if (first) {
        return 0;
    }
    int rc = writeText(s, pending + "\r\n");
    return rc < 0 ? rc : 0;
}

// The common fields go into the mail of each fragment; what follows depends on the attachment and
// on curFrag. The returns below differ in whether the blank line that ends the header has been
// written, so a new field must go in before them.
int mail_head(MailSession* s, MailHeader* header, MailAppend* appends)
{
    int rc;
    auto check = [&](int r) { return r < 0; };
    if (nonEmpty(header->date) && check(rc = lineput(s, "Date: %s\r\n", header->date))) {
        return rc;
    }
    if (nonEmpty(header->name)) {
        // mail_kanji writes up to 257 characters and a NUL.
        std::vector<char> enc(258, '\0');
        mail_kanji(0, s, header->name, static_cast<int>(strlen(header->name)), enc.data(), 257);
        std::string line = std::string("From: ") + enc.data();
        if (header->from != nullptr) {
            line += std::string(" <") + header->from + ">";
        }
        line += "\r\n";
        if (check(rc = writeText(s, line))) {
            return rc;
        }
    } else if (header->from != nullptr && check(rc = lineput(s, "From: %s\r\n", header->from))) {
        return rc;
    }
    if (check(rc = mail_sendto(s, TYPE_TO)) || check(rc = mail_sendto(s, TYPE_CC))) {
        return rc;
    }
    std::vector<char> subject(1014, '\0');
    if (nonEmpty(header->subject)) {
        mail_kanji(0, s, header->subject, static_cast<int>(strlen(header->subject)), subject.data(), 1013);
        if (check(rc = lineput(s, "Subject: %s\r\n", subject.data()))) {
            return rc;
        }
    }
    // A line that begins with '.' is doubled for the DATA phase (a lone "."
    // would end the message there).
    if (nonEmpty(header->extra) &&
        check(rc = lineput(s, header->extra[0] == '.' ? ".%s\r\n" : "%s\r\n", header->extra))) {
        return rc;
    }
    if (check(rc = lineput(s, "X-Mailer: %s\r\n", kMailer))) {
        return rc;
    }
    MailAppend* a = (appends != nullptr && appends->type != nullptr) ? appends : nullptr;
    // The S/MIME data is sent without fields or a blank line added in front, so it must bring the
    // rest of the header itself.
    if (isSmime(a)) {
        return 0;
    }
    // A split mail has two headers: the outer one ends with the blank line written here, and the
    // first fragment then opens the inner message with a header of its own. That is why the
    // subject is repeated and the MIME fields follow.
    if (s->fragCount > 1) {
        if (check(rc = writeText(s, "MIME-Version: 1.0\r\n")) ||
            check(rc = writeText(s, "Content-Type: message/partial;\r\n"))) {
            return rc;
        }
        char idline[512];
        // Numbers start at 1: curFrag 0 of 4 fragments gives number=1; total=4.
        snprintf(idline, sizeof(idline), " id=\"%s_%s\"; number=%d; total=%d\r\n", s->partialId,
                 header->from != nullptr ? header->from : s->domain, s->curFrag + 1, s->fragCount);
        if (check(rc = writeText(s, idline)) || check(rc = writeText(s, "\r\n"))) {
            return rc;
        }
        // Later fragments carry on with the encoded data where the previous one stopped, so an
        // inner header would end up inside the attachment.
        if (s->curFrag != 0) {
            return 0;
        }
        if (nonEmpty(header->subject) && check(rc = lineput(s, "Subject: %s\r\n", subject.data()))) {
            return rc;
        }
    }
    if (s->curFrag != 0) {
        return 0;
    }
    if (check(rc = writeText(s, "MIME-Version: 1.0\r\n"))) {
        return rc;
    }
    if (s->bodyParts == 2 && check(rc = mail_boundary(s, 0))) {
        return rc;
    }
    // With exactly one part the header stays open, because mail_text or mail_file adds that part's
    // content fields and the blank line. With two parts or none it ends here.
    if (s->bodyParts != 1 && check(rc = writeText(s, "\r\n"))) {
        return rc;
    }
    return 0;
}

// The text belongs to the first fragment alone. With two parts it is preceded by the preamble and
// the first separator; a single text writes its fields directly into the open mail header.
int mail_text(MailSession* s, const char* text, int length)
{
    if (length == 0 || s->curFrag != 0) {
        return 0;
    }
    int rc;
    if (s->bodyParts == 2) {
        if ((rc = writeText(s, "This is a multi-part message in MIME format.\r\n")) < 0 ||
            (rc = mail_boundary(s, 1)) < 0) {
            return rc;
        }
    }
    rc = writeText(s, mail_textchk(text, length) ? "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                                                 : "Content-Type: text/plain; charset=US-ASCII\r\n");
    if (rc < 0 || (rc = writeText(s, "Content-Transfer-Encoding: 7bit\r\n\r\n")) < 0) {
        return rc;
    }
    return mail_kanji(1, s, text, length, nullptr, 0);
}

// Sends the slice of the attachment that belongs to curFrag, as base64 lines or as S/MIME text,
// and updates the progress record after each block.
int mail_file(MailSession* s, MailAppend* append)
{
    if (append == nullptr || append->type == nullptr || s->attSize <= 0) {
        return 0;
    }
    int rc;
    bool smime = isSmime(append);
    // The part's fields appear once, in the first fragment; repeated later they would become part
    // of the joined base64 text.
    if (!smime && s->curFrag == 0) {
        if (s->bodyParts == 2 && (rc = mail_boundary(s, 1)) < 0) {
            return rc;
        }
        if ((rc = lineput(s, "Content-Type: %s\r\n", append->type[0] != '\0' ? append->type
                                                                              : "text/plain; charset=US-ASCII")) < 0 ||
            (rc = writeText(s, "Content-Transfer-Encoding: base64\r\n")) < 0) {
            return rc;
        }
        if (!nonEmpty(append->name)) {
            rc = writeText(s, "Content-Disposition: inline\r\n");
        } else {
            char enc[80];
            mail_kanji(0, s, append->name, static_cast<int>(strlen(append->name)), enc, 79);
            rc = writeText(s, "Content-Disposition: attachment;\r\n");
            if (rc >= 0) {
                // A quote or backslash of the name goes as a quoted pair, so
                // that the name cannot end the quoted text early.
                std::string quoted;
                for (const char* p = enc; *p != '\0'; ++p) {
                    if (*p == '"' || *p == '\\') {
                        quoted += '\\';
                    }
                    quoted += *p;
                }
                rc = lineput(s, " filename=\"%s\"\r\n", quoted.c_str());
            }
        }
        if (rc < 0 || (rc = writeText(s, "\r\n")) < 0) {
            return rc;
        }
    }
    // With fragments of 65535 bytes and 200000 in all, curFrag 3 starts at 196605 and has 3395
    // bytes left, which becomes its length.
    long start = static_cast<long>(s->fragSize) * s->curFrag;
    long left = s->attSize - start;
    long len = left < s->fragSize ? left : s->fragSize;
    if (len < 0) {
        len = 0;
    }
    const unsigned char* data = reinterpret_cast<const unsigned char*>(s->attData) + start;
    mail_nonblk_write_size = static_cast<int>(len);
    mail_nonblk_wrote_size = 0;
    ZumProgressRecord& pr = ZUM_progress_record();
    pr.total = static_cast<uint32_t>(len);
    pr.sent = 0;
    // lineStart and prev live outside the block loop so that a CR LF pair or a leading dot split
    // between two blocks of 72 bytes is still recognised.
    bool lineStart = true;
    unsigned char prev = 0;
    for (long pos = 0; pos < len;) {
        char line[256];
        int llen = 0;
        long take;
        if (!smime) {
            // 54 bytes make 18 groups or 72 characters, within the 76 that MIME allows for a
            // base64 line. 54 is a multiple of three, so full lines carry no padding.
            take = len - pos < 54 ? len - pos : 54;
            mail_base64(data + pos, static_cast<int>(take), line, 72);
            llen = static_cast<int>(strlen(line));
            line[llen++] = '\r';
            line[llen++] = '\n';
        } else {
            // S/MIME text as it is, with bare LF and bare CR made CR LF
            // (the only line end SMTP knows) and then leading dots doubled
            // for the DATA phase.
            take = len - pos < 72 ? len - pos : 72;
            // One input byte produces at most three characters (a LF, an extra dot and the dot
            // itself), so 72 bytes and a final CR LF need no more than 218 of the 256.
            for (long i = 0; i < take; ++i) {
                unsigned char c = data[pos + i];
                // A bare CR is completed when the next byte is seen. The bytes a, CR, dot, b go
                // out as a, CR, LF, dot, dot, b: the added LF starts a line, so the dot is
                // doubled.
                if (prev == '\r' && c != '\n') {
                    line[llen++] = '\n';
                    lineStart = true;
                }
                if (c == '\n' && prev != '\r') {
                    line[llen++] = '\r';
                }
                if (lineStart && c == '.') {
                    line[llen++] = '.';
                }
                line[llen++] = static_cast<char>(c);
                lineStart = c == '\n';
                prev = c;
            }
            // Applies to the last block of the last fragment. After a final CR just the LF is
            // missing; after any other byte both are added.
            if (pos + take >= len && s->curFrag + 1 >= s->fragCount && !lineStart) {
                // The end-of-data mark must start a line of its own.
                if (prev != '\r') {
                    line[llen++] = '\r';
                }
                line[llen++] = '\n';
            }
        }
        rc = ZUM_mail_comm_write(s, line, llen, 1);
        if (rc != llen) {
            return rc < 0 ? rc : -1;
        }
        // Progress is reported in raw bytes, to match pr.total.
        pos += take;
        mail_nonblk_wrote_size += llen;
        pr.sent = static_cast<uint32_t>(pos > len ? len : pos);
        ZUM_write_progress_data();
    }
    // The closing boundary comes after the last fragment alone, since the multipart body runs
    // through all of them.
    if (s->bodyParts == 2 && s->curFrag + 1 == s->fragCount && (rc = mail_boundary(s, 2)) < 0) {
        return rc;
    }
    return 0;
}
