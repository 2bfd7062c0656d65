// vsqt4 block codec: semi-splaying prefix code over 128 order-1 contexts,
// a 32-symbol length tree for predicted repeats, stored blocks through the
// scramble table. See Vsqt4.h for the block format.

#include "Vsqt4.h"

#include <string.h>

namespace {

constexpr int kMainRoot = 0;
constexpr int kMainLeaves = 256;   // leaf of symbol s: s + 256
constexpr int kEndSymbol = 256;
constexpr int kLenLeaves = 31;     // leaf of length n: n + 31
constexpr int kMaxRun = 31;
constexpr int kFull = 2;           // the bit writer's output is full

const uint8_t kBitMask[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// One tree of either kind, seen through its three arrays.
template <typename Up, typename Child>
struct Tree {
    Up* up;
    Child* left;
    Child* right;

    // Semi-splay of leaf a: a takes the place of its parent's sibling one
    // level up, and so on from the grandparent, up to the root.
    void splay(int a)
    {
        for (;;) {
            int c = up[a];
            if (c == kMainRoot)
                return;
            int d = up[c];
            int b = left[d];
            if (c == b) {
                b = right[d];
                right[d] = static_cast<Child>(a);
            } else {
                left[d] = static_cast<Child>(a);
            }
            if (left[c] == a)
                left[c] = static_cast<Child>(b);
            else
                right[c] = static_cast<Child>(b);
            up[a] = static_cast<Up>(d);
            up[b] = static_cast<Up>(c);
            a = d;
            if (a == kMainRoot)
                return;
        }
    }

    // The initial shape: node i under (i - 1) / 2, internal node j over
    // 2j + 1 and 2j + 2.
    void reset(int internal)
    {
        for (int i = 1; i <= 2 * internal; ++i)
            up[i] = static_cast<Up>((i - 1) / 2);
        for (int j = 0; j < internal; ++j) {
            left[j] = static_cast<Child>(2 * j + 1);
            right[j] = static_cast<Child>(2 * j + 2);
        }
    }
};

using MainTree = Tree<uint8_t, uint16_t>;
using LenTree = Tree<uint8_t, uint8_t>;

MainTree mainTree(vsqt4_work* w, int context)
{
    return {w->main_up[context], w->main_left[context], w->main_right[context]};
}

LenTree lenTree(vsqt4_work* w)
{
    return {w->len_up, w->len_left, w->len_right};
}

void resetBlock(vsqt4_work* w)
{
    for (int c = 0; c < 128; ++c)
        mainTree(w, c).reset(256);
    // Internal nodes 0..30 with leaves up to 62; the parent of 63 is set
    // too and never used.
    LenTree len = lenTree(w);
    for (int i = 1; i <= 63; ++i)
        len.up[i] = static_cast<uint8_t>((i - 1) / 2);
    for (int j = 0; j < 31; ++j) {
        len.left[j] = static_cast<uint8_t>(2 * j + 1);
        len.right[j] = static_cast<uint8_t>(2 * j + 2);
    }
    memset(w->match, 0, sizeof w->match);
}

// ---- encoder ----------------------------------------------------------------

int putBit(vsqt4_work* w, unsigned bit)
{
    w->bit_acc = static_cast<uint16_t>(w->bit_acc | bit);
    if (w->bit_acc & 0x8000) {
        if (w->coded >= w->coded_limit)
            return kFull;
        *w->coded++ = static_cast<uint8_t>(w->bit_acc & 0xFF);
        w->bit_acc = 0x100;
    } else {
        w->bit_acc = static_cast<uint16_t>(w->bit_acc << 1);
    }
    return 0;
}

void flushBits(vsqt4_work* w)
{
    if (w->bit_acc == 0x100 || w->coded >= w->coded_limit)
        return;
    uint16_t acc = w->bit_acc;
    while (!(acc & 0x8000))
        acc = static_cast<uint16_t>(acc << 1);
    *w->coded++ = static_cast<uint8_t>(acc & 0xFF);
    w->bit_acc = 0x100;
}

// Codes the leaf's path, root end first, then splays it. 0, kFull, or
// VSQT4_PATH_TOO_LONG.
template <typename T>
int codeLeaf(vsqt4_work* w, T tree, int leaf, int root, size_t stackBits)
{
    uint8_t stack[256];
    size_t n = 0;
    for (int node = leaf; node != root;) {
        int parent = tree.up[node];
        if (n == stackBits)
            return VSQT4_PATH_TOO_LONG;
        stack[n++] = tree.right[parent] == node ? 1 : 0;
        node = parent;
    }
    while (n > 0) {
        if (putBit(w, stack[--n]) == kFull)
            return kFull;
    }
    tree.splay(leaf);
    return 0;
}

int compress(vsqt4_work* w, int context, int symbol)
{
    return codeLeaf(w, mainTree(w, context), symbol + kMainLeaves, kMainRoot, 256);
}

int compressLength(vsqt4_work* w, int n)
{
    return codeLeaf(w, lenTree(w), n + kLenLeaves, 0, 32);
}

unsigned hashAt(const uint8_t* start, unsigned p)
{
    unsigned b1 = start[p - 1], b2 = start[p - 2], b3 = start[p - 3];
    return ((b3 << 5) ^ ((b2 & 0xF8u) << 5) ^ ((b2 & 0x07u) << 3) ^ b1) & 0x1FFFu;
}

// The match step after a coded byte, the cursor at block position p >= 3.
int matchCoding(vsqt4_work* w)
{
    const uint8_t* s = w->block_start;
    const unsigned p = static_cast<unsigned>(w->cursor - s);
    const unsigned length = static_cast<unsigned>(w->block_end - s);
    const unsigned h = hashAt(s, p);
    const uint8_t b1 = s[p - 1], b2 = s[p - 2];
    unsigned e = w->match[h];
    if (e == 1)
        return 0;
    if (e == 0 || s[e - 1] != b1 || s[e - 2] != b2) {
        w->match[h] = static_cast<uint16_t>(p);
        return 0;
    }
    const bool nextEqual = p < length && s[e] == s[p];
    w->match[h] = static_cast<uint16_t>(nextEqual || b2 == b1 ? p : 1);
    for (;;) {
        const size_t remaining = static_cast<size_t>(w->block_end - w->cursor);
        const size_t most = remaining >= kMaxRun ? kMaxRun : remaining;
        int n = 0;
        while (static_cast<size_t>(n) < most && w->cursor[n] == s[e + n])
            ++n;
        int rc = compressLength(w, n);
        if (rc != 0)
            return rc;
        w->cursor += n;
        e += static_cast<unsigned>(n);
        if (n != kMaxRun)
            return 0;
    }
}

int codeBlock(vsqt4_work* w)
{
    const uint8_t* in = w->block_start;
    int rc = compress(w, 0, in[0]);
    if (rc == 0)
        rc = compress(w, in[0] & 0x7F, in[1]);
    w->cursor += 2;
    while (rc == 0) {
        const int context = w->cursor[-1] & 0x7F;
        if (w->cursor == w->block_end) {
            rc = compress(w, context, kEndSymbol);
            if (rc == 0)
                flushBits(w);
            return rc;
        }
        rc = compress(w, context, *w->cursor);
        if (rc != 0)
            break;
        ++w->cursor;
        rc = matchCoding(w);
    }
    return rc;
}

// ---- decoder ----------------------------------------------------------------

// 0 or 1, or -1 when the payload has no more bits.
int getBit(vsqt4_work* w)
{
    if (w->bit_count == 0) {
        if (w->coded >= w->coded_limit)
            return -1;
        w->cur_byte = *w->coded++;
        w->bit_count = 7;
    } else {
        --w->bit_count;
    }
    return (w->cur_byte & kBitMask[w->bit_count]) ? 1 : 0;
}

template <typename T>
int expandLeaf(vsqt4_work* w, T tree, int root, int lastInternal, int firstLeaf)
{
    int node = root;
    while (node <= lastInternal) {
        int bit = getBit(w);
        if (bit < 0)
            return -1;
        node = bit ? tree.right[node] : tree.left[node];
    }
    tree.splay(node);
    return node - firstLeaf;
}

int expand(vsqt4_work* w, int context)
{
    return expandLeaf(w, mainTree(w, context), kMainRoot, 255, kMainLeaves);
}

int expandLength(vsqt4_work* w)
{
    return expandLeaf(w, lenTree(w), 0, 30, kLenLeaves);
}

// Copies n bytes from position *e onward to the cursor. False when that
// would pass the end of the output.
bool copyRun(vsqt4_work* w, unsigned* e, int n)
{
    if (n > w->block_end - w->cursor)
        return false;
    for (int i = 0; i < n; ++i)
        *w->cursor++ = w->block_start[(*e)++];
    return true;
}

// The mirrored match step after a literal, p = bytes produced (>= 3).
bool matchDecoding(vsqt4_work* w)
{
    const uint8_t* s = w->block_start;
    const unsigned p = static_cast<unsigned>(w->cursor - s);
    const unsigned h = hashAt(s, p);
    const uint8_t b1 = s[p - 1], b2 = s[p - 2];
    unsigned e = w->match[h];
    if (e == 1)
        return true;
    if (e == 0 || s[e - 1] != b1 || s[e - 2] != b2) {
        w->match[h] = static_cast<uint16_t>(p);
        return true;
    }
    int n = expandLength(w);
    if (n < 0)
        return false;
    w->match[h] = static_cast<uint16_t>(n != 0 || b2 == b1 ? p : 1);
    if (!copyRun(w, &e, n))
        return false;
    while (n == kMaxRun) {
        n = expandLength(w);
        if (n < 0 || !copyRun(w, &e, n))
            return false;
    }
    return true;
}

} // namespace

extern "C" int32_t vsqt4_init(vsqt4_work* work)
{
    work->scramble[0] = 0;
    work->unscramble[0] = 0;
    unsigned value = 1;
    for (unsigned i = 1; i < 256; ++i) {
        value <<= 1;
        if (value > 0xFF)
            value ^= VSQT4_SCRAMBLE_POLY;
        work->scramble[i] = static_cast<uint8_t>(value);
        work->unscramble[value] = static_cast<uint8_t>(i);
    }
    return VSQT4_DONE;
}

extern "C" int32_t vsqt4_encode(const uint8_t* input, uint8_t* output, uint16_t length, uint16_t* coded_length,
                                vsqt4_work* work)
{
    vsqt4_work* w = work;
    resetBlock(w);
    w->bit_acc = 0x100;
    // The codec never writes through these: the cursor walks the input.
    w->cursor = w->block_start = const_cast<uint8_t*>(input);
    w->block_end = w->block_start + length;
    w->coded = output + 2;
    w->coded_limit = output + 2 + VSQT4_BLOCK_MAX;

    if (length >= 3) {
        int rc = codeBlock(w);
        if (rc == VSQT4_PATH_TOO_LONG)
            return VSQT4_PATH_TOO_LONG;
        const unsigned coded = static_cast<unsigned>(w->coded - (output + 2));
        if (rc == 0 && coded < length) {
            output[0] = static_cast<uint8_t>(coded >> 8);
            output[1] = static_cast<uint8_t>(coded & 0xFF);
            *coded_length = static_cast<uint16_t>(coded + 2);
            return VSQT4_DONE;
        }
    }
    output[0] = static_cast<uint8_t>(0x80 | ((length >> 8) & 0x7F));
    output[1] = static_cast<uint8_t>(length & 0xFF);
    for (unsigned i = 0; i < length; ++i)
        output[2 + i] = w->scramble[input[i]];
    *coded_length = static_cast<uint16_t>(length + 2);
    return VSQT4_DONE;
}

extern "C" int32_t vsqt4_decode(const uint8_t* payload, uint8_t* output, uint16_t payload_length,
                                uint16_t* plain_length, int16_t stored, vsqt4_work* work)
{
    vsqt4_work* w = work;
    if (stored) {
        if (payload_length > VSQT4_BLOCK_MAX)
            return VSQT4_DAMAGED;
        for (unsigned i = 0; i < payload_length; ++i)
            output[i] = w->unscramble[payload[i]];
        *plain_length = payload_length;
        return VSQT4_DONE;
    }
    resetBlock(w);
    w->bit_count = 0;
    w->coded = const_cast<uint8_t*>(payload);
    w->coded_limit = w->coded + payload_length;
    w->cursor = w->block_start = output;
    w->block_end = output + VSQT4_BLOCK_MAX;

    int first = expand(w, 0);
    if (first < 0 || first == kEndSymbol)
        return VSQT4_DAMAGED;
    *w->cursor++ = static_cast<uint8_t>(first);
    int second = expand(w, first & 0x7F);
    if (second < 0 || second == kEndSymbol)
        return VSQT4_DAMAGED;
    *w->cursor++ = static_cast<uint8_t>(second);
    for (;;) {
        int symbol = expand(w, w->cursor[-1] & 0x7F);
        if (symbol < 0)
            return VSQT4_DAMAGED;
        if (symbol == kEndSymbol) {
            if (w->coded != w->coded_limit)
                return VSQT4_DAMAGED;
            *plain_length = static_cast<uint16_t>(w->cursor - w->block_start);
            return VSQT4_DONE;
        }
        if (w->cursor >= w->block_end)
            return VSQT4_DAMAGED;
        *w->cursor++ = static_cast<uint8_t>(symbol);
        if (!matchDecoding(w))
            return VSQT4_DAMAGED;
    }
}
