// Japanese text to ISO-2022-JP. The input may be ISO-2022-JP, EUC-JP or
// Shift_JIS, even mixed; the code is guessed from the 8-bit bytes as they
// come. Half-width katakana become their full-width JIS X 0208 forms (with
// the sound marks folded in). Header mode drops line ends; body mode keeps
// them, stuffs leading dots for the SMTP DATA phase and pauses before the
// output buffer runs out, so a long text streams through a small buffer.

#include "remote/mail/MailInternal.h"

#include <string.h>

namespace {

const int ESC = 0x1B;
const int SO = 0x0E;
const int SI = 0x0F;

KanjiState* g_kst = nullptr;

// JIS X 0201 katakana 0xA0..0xDF -> JIS X 0208.
const uint16_t kKanaFull[64] = {
    0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563,
    0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531,
    0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B,
    0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562,
    0x2564, 0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};

// Voiced form (ka..to, ha..ho) and semi-voiced form (ha..ho); 0 when none.
uint16_t voiced(int k)
{
    if ((k >= 0xB6 && k <= 0xC4) || (k >= 0xCA && k <= 0xCE)) {
        return static_cast<uint16_t>(kKanaFull[k - 0xA0] + 1);
    }
    return 0;
}

uint16_t semiVoiced(int k)
{
    if (k >= 0xCA && k <= 0xCE) {
        return static_cast<uint16_t>(kKanaFull[k - 0xA0] + 2);
    }
    return 0;
}

// ---- input ----

int mail_getc()
{
    KanjiState* st = g_kst;
    if (st->inLeft == 0) {
        return -1;
    }
    --st->inLeft;
    return *st->in++;
}

void mail_ungetc(int)
{
    KanjiState* st = g_kst;
    --st->in;
    ++st->inLeft;
}

// ---- output ----

void storeByte(int c)
{
    KanjiState* st = g_kst;
    if (st->outRoom > 1) {
        *st->out++ = static_cast<unsigned char>(c);
        *st->out = '\0';
        --st->outRoom;
    }
}

void mail_putchar(int c)
{
    KanjiState* st = g_kst;
    if (st->mode == 1 && (c == '\r' || c == '\n')) {
        // SMTP knows only CR LF as a line end: a bare CR or a bare LF in
        // the text becomes CR LF (a CR LF pair stays one line end), so the
        // dot rule below sees the same lines as the receiver.
        if (c == '\n' && st->lastChar == '\r') {
            st->lastChar = c;
            return;
        }
        st->lineCount = 0;
        st->lastChar = c;
        storeByte('\r');
        storeByte('\n');
        return;
    }
    if (c == '\r' || c == '\n') {
        st->lineCount = 0;
        st->lastChar = c;
        storeByte(c);
        return;
    }
    // A line that begins with '.' would lose that dot at the receiver
    // (SMTP transparency): double it in the message text.
    if (st->mode == 1 && st->lineCount == 0 && c == '.') {
        storeByte('.');
    }
    ++st->lineCount;
    st->lastChar = c;
    storeByte(c);
}

int mail_bufchk(int c)
{
    KanjiState* st = g_kst;
    if (st->mode == 1 && st->outRoom <= st->reserve + 8) {
        mail_ungetc(c);
        return 1;
    }
    return 0;
}

void putEsc(int a, int b)
{
    mail_putchar(ESC);
    mail_putchar(a);
    mail_putchar(b);
}

// ISO-2022-JP writer: c1 is the first byte of a pair (0 for a single byte);
// c1 = c2 = -1 marks the end of the input.
void iso2022jp_out(int c1, int c2)
{
    KanjiState* st = g_kst;
    if (c1 < 0) {
        if (st->outMode != 0) {
            putEsc('(', st->asciiFinal);
            st->outMode = 0;
        }
        return;
    }
    if (c1 != 0) {
        c1 &= 0x7F;
        c2 &= 0x7F;
        if (st->outMode != 1) {
            putEsc('$', st->kanjiFinal);
            st->outMode = 1;
        }
        if (c1 < 0x20 || c1 > 0x7E || c2 < 0x20 || c2 > 0x7E) {
            return;
        }
        mail_putchar(c1);
        mail_putchar(c2);
        return;
    }
    if (c2 < 0x80) {
        if (st->outMode != 0) {
            putEsc('(', st->asciiFinal);
            st->outMode = 0;
        }
        if (st->dropEol && (c2 == '\r' || c2 == '\n')) {
            return;
        }
        mail_putchar(c2);
        return;
    }
    if (st->outMode != 2) {
        putEsc('(', 'I');
        st->outMode = 2;
    }
    mail_putchar(c2 & 0x7F);
}

void putFull(uint16_t jis)
{
    iso2022jp_out(jis >> 8, jis & 0xFF);
}

// Pair converter: EUC-JP pairs pass as they are (the writer drops bit 7);
// Shift_JIS pairs are turned into JIS X 0208 first.
void pairConvert(int c1, int c2)
{
    KanjiState* st = g_kst;
    if (c1 == 0 || !st->sjis) {
        iso2022jp_out(c1, c2);
        return;
    }
    int row = c1 <= 0x9F ? 2 * c1 - 0xE1 : 2 * c1 - 0x161;
    if (c2 > 0x9E) {
        c2 -= 0x7E;
        row += 1;
    } else {
        c2 -= c2 < 0x80 ? 0x1F : 0x20;
    }
    iso2022jp_out(row & 0xFF, c2 & 0xFF);
}

void establish(int sjis)
{
    g_kst->established = 1;
    g_kst->sjis = sjis;
}

// Half-width katakana K (0xA0..0xDF). euc: reached through 0x8E, so the
// sound marks come as 0x8E 0xDE / 0x8E 0xDF; else as 0x5E / 0x5F.
void katakana(int k, bool euc)
{
    for (;;) {
        if (k < 0xA0 || k > 0xDF) {
            iso2022jp_out(0, k);
            return;
        }
        uint16_t v = voiced(k);
        if (v == 0) {
            putFull(kKanaFull[k - 0xA0]);
            return;
        }
        int n = mail_getc();
        if (n < 0) {
            putFull(kKanaFull[k - 0xA0]);
            return;
        }
        if (!euc) {
            if (n == 0x5E) {
                putFull(v);
                return;
            }
            if (n == 0x5F && semiVoiced(k) != 0) {
                putFull(semiVoiced(k));
                return;
            }
            mail_ungetc(n);
            putFull(kKanaFull[k - 0xA0]);
            return;
        }
        if (n != 0x8E) {
            mail_ungetc(n);
            putFull(kKanaFull[k - 0xA0]);
            return;
        }
        int m = mail_getc();
        if (m == 0xDE) {
            putFull(v);
            return;
        }
        if (m == 0xDF && semiVoiced(k) != 0) {
            putFull(semiVoiced(k));
            return;
        }
        if (m >= 0xA0 && m <= 0xDF) {
            // Another katakana after 0x8E: this one stands alone, go on
            // with the next.
            putFull(kKanaFull[k - 0xA0]);
            k = m;
            continue;
        }
        if (m >= 0) {
            mail_ungetc(m);
        }
        mail_ungetc(n);
        putFull(kKanaFull[k - 0xA0]);
        return;
    }
}

// Look-ahead while the code is open: hold pairs until a byte decides.
void lookAhead(int f, int s)
{
    KanjiState* st = g_kst;
    st->holdCount = 0;
    auto hold = [&](int a, int b) {
        st->hold[st->holdCount++] = static_cast<unsigned char>(a);
        st->hold[st->holdCount++] = static_cast<unsigned char>(b);
    };
    hold(f, s);
    while (st->holdCount < 64) {
        int c = mail_getc();
        if (c < 0) {
            break;
        }
        if (c < 0x80) {
            hold(0, c);
            continue;
        }
        if (c <= 0xDF) {
            establish(c <= 0x9F ? 1 : 0);
            int d = mail_getc();
            if (d >= 0) {
                hold(c, d);
            }
            break;
        }
        int d = mail_getc();
        if (d < 0) {
            break;   // a first byte without its second is lost
        }
        if (d >= 0x40 && d <= 0xA0) {
            establish(1);
            hold(c, d);
            break;
        }
        if (d < 0x40) {
            hold(0, d);
            continue;
        }
        hold(c, d);
    }
    for (int i = 0; i < st->holdCount; i += 2) {
        pairConvert(st->hold[i], st->hold[i + 1]);
    }
    st->holdCount = 0;
}

// First byte F of a pair is pending: read the second.
void secondByte(int f)
{
    KanjiState* st = g_kst;
    int s = mail_getc();
    if (s < 0) {
        return;
    }
    if (f < 0x80) {
        if (s <= 0x20 || s == 0x7F) {
            return;
        }
        iso2022jp_out(f, s);
        return;
    }
    if (st->established) {
        if (s < 0x40) {
            return;
        }
        pairConvert(f, s);
        return;
    }
    if (s >= 0x40 && s <= 0xA0) {
        establish(1);
        pairConvert(f, s);
        return;
    }
    if (s < 0x40) {
        return;
    }
    lookAhead(f, s);
}

// After ESC. An unknown sequence is written back byte by byte as ASCII
// characters. Returns false when the input ended inside the sequence.
bool escape()
{
    KanjiState* st = g_kst;
    int seq[4] = {ESC, 0, 0, 0};
    int n = 1;
    auto writeBack = [&]() {
        for (int i = 0; i < n; ++i) {
            iso2022jp_out(0, seq[i]);
        }
    };
    auto next = [&]() {
        int c = mail_getc();
        if (c >= 0) {
            seq[n++] = c;
        }
        return c;
    };
    int c1 = next();
    if (c1 == '$') {
        int c2 = next();
        if (c2 == '@' || c2 == 'B') {
            st->inMode = 1;
            st->shiftMode = 0;
            return true;
        }
        if (c2 == '(') {
            int c3 = next();
            if (c3 == '@' || c3 == 'B') {
                st->inMode = 1;
                st->shiftMode = 0;
                return true;
            }
            writeBack();
            return c3 >= 0;
        }
        writeBack();
        return c2 >= 0;
    }
    if (c1 == '(') {
        int c2 = next();
        if (c2 == 'B' || c2 == 'J' || c2 == 'H') {
            st->inMode = 0;
            st->shiftMode = 0;
            return true;
        }
        if (c2 == 'I') {
            st->inMode = 2;
            st->shiftMode = 2;
            return true;
        }
        writeBack();
        return c2 >= 0;
    }
    writeBack();
    return c1 >= 0;
}

} // namespace

void kanji_init(KanjiState* st, int folding, int body)
{
    (void)folding;
    memset(st, 0, sizeof(*st));
    st->mode = body ? 1 : 0;
    st->dropEol = body ? 0 : 1;
    st->kanjiFinal = 'B';
    st->asciiFinal = 'B';
    g_kst = st;
}

void kanji_set_current(KanjiState* st)
{
    g_kst = st;
}

int kanji_convert()
{
    KanjiState* st = g_kst;
    for (;;) {
        int c = mail_getc();
        if (c < 0) {
            iso2022jp_out(-1, -1);
            return 1;
        }
        if (mail_bufchk(c)) {
            return 0;
        }
        if (c <= 0x20 || c == 0x7F) {
            if (c == SO) {
                st->shiftMode = 1;
            } else if (c == SI) {
                st->shiftMode = 0;
            } else if (c == ESC) {
                if (!escape()) {
                    iso2022jp_out(-1, -1);
                    return 1;
                }
            } else {
                iso2022jp_out(0, c);
            }
            continue;
        }
        if (c < 0x7F) {
            if (st->shiftMode != 0) {
                katakana(c | 0x80, false);
            } else if (st->inMode == 1) {
                secondByte(c);
            } else {
                iso2022jp_out(0, c);
            }
            continue;
        }
        if (!st->established) {
            if (c <= 0x9F) {
                establish(1);
            } else if (c <= 0xDF) {
                establish(0);
            }
            secondByte(c);
            continue;
        }
        if (st->sjis && c >= 0xA0 && c <= 0xDF) {
            st->sjis = 0;
            secondByte(c);
        } else if (!st->sjis && c == 0x8E) {
            int k = mail_getc();
            if (k < 0) {
                continue;
            }
            katakana(k, true);
        } else if (!st->sjis && c >= 0x80 && c <= 0x9F) {
            st->sjis = 1;
            secondByte(c);
        } else {
            secondByte(c);
        }
    }
}

size_t kanji_convert_text(int body, const unsigned char* in, size_t len, unsigned char* out, size_t size)
{
    KanjiState st;
    kanji_init(&st, 0, body);
    st.in = in;
    st.inLeft = len;
    st.out = out;
    st.outRoom = size;
    if (size > 0) {
        out[0] = '\0';
    }
    kanji_convert();
    return size - st.outRoom;
}
