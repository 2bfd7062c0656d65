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

// One tree of either kind, seen through its two arrays. The children of an
// internal node sit side by side (left, right): a step up from a node reads
// its parent's pair to learn the node's side, and the splay changes the
// same pair.
template <typename Up, typename Child>
struct Tree {
    Up* up;
    Child (*kids)[2];

    // Semi-splay of leaf a: a takes the place of its parent's sibling one
    // level up, and so on from the grandparent, up to the root. The sides
    // are data: on data with little structure they are as good as random,
    // so the slots are chosen by index, without branches.
    void splay(unsigned a)
    {
        for (;;) {
            const unsigned c = up[a];
            if (c == kMainRoot)
                return;
            const unsigned d = up[c];
            step(a, c, d, kids[c][1] == a ? 1u : 0u, kids[d][1] == c ? 1u : 0u);
            a = d;
            if (a == kMainRoot)
                return;
        }
    }

    // Semi-splay of leaf a as the coder runs it: reads the leaf's code on
    // the way up, before the step at each level changes it (a step changes
    // the children of the two nodes it passes and the parents of a and its
    // new sibling, never a link further up). Bit i of code is the side of
    // the i-th node of the path under its parent (the leaf's own in bit 0),
    // for the first kCodeBits; a longer path has every side in sides[] as
    // well. The result is the path's length, above kLongest for a tree
    // broken into a cycle.
    static constexpr unsigned kCodeBits = 56;
    static constexpr unsigned kLongest = 256;

    unsigned splayCoding(unsigned a, uint64_t& code, uint8_t* sides)
    {
        uint64_t bits = 0;
        unsigned n = 0;
        for (;;) {
            const unsigned c = up[a];
            const unsigned sideA = kids[c][1] == a ? 1u : 0u;
            bits |= uint64_t(sideA) << n;
            ++n;
            if (c == kMainRoot)
                break;
            const unsigned d = up[c];
            const unsigned sideC = kids[d][1] == c ? 1u : 0u;
            bits |= uint64_t(sideC) << n;
            ++n;
            step(a, c, d, sideA, sideC);
            a = d;
            if (a == kMainRoot)
                break;
            if (n + 2 > kCodeBits) {
                for (unsigned i = 0; i < n; ++i)
                    sides[i] = static_cast<uint8_t>((bits >> i) & 1u);
                n = splayLong(a, n, sides);
                bits = 0;
                for (unsigned i = 0; i < kCodeBits && i < n; ++i)
                    bits |= uint64_t(sides[i]) << i;
                break;
            }
        }
        code = bits;
        return n;
    }

private:
    void step(unsigned a, unsigned c, unsigned d, unsigned sideA, unsigned sideC)
    {
        const unsigned slot = 1u - sideC;
        const unsigned b = kids[d][slot];
        kids[d][slot] = static_cast<Child>(a);
        kids[c][sideA] = static_cast<Child>(b);
        up[a] = static_cast<Up>(d);
        up[b] = static_cast<Up>(c);
    }

    // The rest of a long path, each side into sides[].
    unsigned splayLong(unsigned a, unsigned n, uint8_t* sides)
    {
        for (;;) {
            if (n >= kLongest)
                return kLongest + 1;
            const unsigned c = up[a];
            const unsigned sideA = kids[c][1] == a ? 1u : 0u;
            sides[n++] = static_cast<uint8_t>(sideA);
            if (c == kMainRoot)
                return n;
            const unsigned d = up[c];
            const unsigned sideC = kids[d][1] == c ? 1u : 0u;
            sides[n++] = static_cast<uint8_t>(sideC);
            step(a, c, d, sideA, sideC);
            a = d;
            if (a == kMainRoot)
                return n;
        }
    }
};

using MainTree = Tree<uint8_t, uint16_t>;
using LenTree = Tree<uint8_t, uint8_t>;

// The initial shape of a context's tree, copied in on its first use in a
// block (a copy is several times quicker than building it again).
struct MainShape {
    uint8_t up[513];
    uint16_t kids[256][2];
};

constexpr MainShape makeMainShape()
{
    MainShape m{};
    for (int i = 1; i <= 512; ++i)
        m.up[i] = static_cast<uint8_t>((i - 1) / 2);
    for (int j = 0; j < 256; ++j) {
        m.kids[j][0] = static_cast<uint16_t>(2 * j + 1);
        m.kids[j][1] = static_cast<uint16_t>(2 * j + 2);
    }
    return m;
}

constexpr MainShape kMainShape = makeMainShape();

// Copies a run of a tree's initial shape: the C library's copy, called
// through a pointer the compiler cannot see through. A copy whose size it
// knows (or bounds) the compiler makes with a string instruction, slower for
// these runs of half a kilobyte and one than the library's copy, and a 4 KiB
// block that codes poorly starts all 128 trees.
void* (*const volatile copyShape)(void*, const void*, size_t) = memcpy;

// One block's view of the work area. The 128 context trees and the match
// table are about 210 KB; a block puts each context tree back to its
// initial shape on the context's first use and reads a match entry it has
// not written in this block as empty, so a short block costs what it uses
// and the tables left by an earlier block (of either direction, finished or
// not) never show through.
class Tables {
public:
    // A block of at least kClearWhole bytes clears the whole match table
    // at once (16 KB, little beside coding the block) and reads it without
    // the look at its written-entry bits.
    static constexpr unsigned kClearWhole = 4096;

    explicit Tables(vsqt4_work* w, unsigned length = 0) : w_(w), whole_(length >= kClearWhole)
    {
        memset(ready_, 0, sizeof ready_);
        if (whole_)
            memset(w_->match, 0, sizeof w_->match);
        else
            memset(seen_, 0, sizeof seen_);
        // Internal nodes 0..30 with leaves up to 62; the parent of 63 is
        // set too and never used.
        LenTree len = lenTree();
        for (int i = 1; i <= 63; ++i)
            len.up[i] = static_cast<uint8_t>((i - 1) / 2);
        for (int j = 0; j < 31; ++j) {
            len.kids[j][0] = static_cast<uint8_t>(2 * j + 1);
            len.kids[j][1] = static_cast<uint8_t>(2 * j + 2);
        }
    }

    MainTree mainTree(int context)
    {
        const uint32_t bit = 1u << (context & 31);
        if (!(ready_[context >> 5] & bit)) {
            ready_[context >> 5] |= bit;
            copyShape(w_->main_up[context], kMainShape.up, sizeof kMainShape.up);
            copyShape(w_->main_kids[context], kMainShape.kids, sizeof kMainShape.kids);
        }
        return {w_->main_up[context], w_->main_kids[context]};
    }

    LenTree lenTree() { return {w_->len_up, w_->len_kids}; }

    // Asks for a context tree's parent links ahead of its use. On data
    // that codes well a block keeps to a few contexts, whose trees stay in
    // the cache; on data that does not, a block goes through all 128 trees
    // (some 200 KB), and a leaf's walk up to the root is a chain of loads,
    // each waiting for the one before, which this turns into cache hits.
    void prefetch(unsigned context) const
    {
        const uint8_t* u = w_->main_up[context];
        for (unsigned i = 0; i < sizeof w_->main_up[0]; i += 64)
            __builtin_prefetch(u + i);
    }

    // 0 empty, 1 switched off, else a block position.
    unsigned match(unsigned h) const
    {
        return whole_ || ((seen_[h >> 5] >> (h & 31)) & 1u) ? w_->match[h] : 0u;
    }

    void setMatch(unsigned h, unsigned value)
    {
        if (!whole_)
            seen_[h >> 5] |= 1u << (h & 31);
        w_->match[h] = static_cast<uint16_t>(value);
    }

private:
    vsqt4_work* w_;
    bool whole_;
    uint32_t ready_[128 / 32];
    uint32_t seen_[8192 / 32];
};

unsigned hashAt(const uint8_t* start, unsigned p)
{
    unsigned b1 = start[p - 1], b2 = start[p - 2], b3 = start[p - 3];
    return ((b3 << 5) ^ ((b2 & 0xF8u) << 5) ^ ((b2 & 0x07u) << 3) ^ b1) & 0x1FFFu;
}

// ---- encoder ----------------------------------------------------------------

// Codes one block into [out, limit). The limit is one byte short of the
// block's own length: a coded form that does not fit is no shorter than the
// stored form, so coding stops there and the block is stored.
class Encoder {
public:
    Encoder(vsqt4_work* w, const uint8_t* in, unsigned length, uint8_t* out, uint8_t* limit)
        : tables_(w, length), s_(in), cursor_(in), end_(in + length), outStart_(out), out_(out), limit_(limit)
    {
    }

    // 0 with the payload written, kFull, or VSQT4_PATH_TOO_LONG.
    int run()
    {
        int rc = compress(0, s_[0]);
        if (rc == 0)
            rc = compress(s_[0] & 0x7F, s_[1]);
        cursor_ += 2;
        while (rc == 0) {
            const int context = cursor_[-1] & 0x7F;
            if (cursor_ == end_) {
                rc = compress(context, kEndSymbol);
                return rc == 0 ? flush() : rc;
            }
            if (end_ - cursor_ > kAhead && poorlyCoded())
                tables_.prefetch(cursor_[kAhead - 1] & 0x7Fu);
            rc = compress(context, *cursor_);
            if (rc != 0)
                break;
            ++cursor_;
            rc = matchStep();
        }
        return rc;
    }

    unsigned written(const uint8_t* start) const { return static_cast<unsigned>(out_ - start); }

private:
    static constexpr long kAhead = 6;  // bytes between a tree's prefetch and its use

    // More than 6 bits a byte so far.
    bool poorlyCoded() const { return (out_ - outStart_) * 4 > (cursor_ - s_) * 3; }

    static constexpr unsigned kWide = MainTree::kCodeBits;

    // Splays the leaf and codes its path, root end first. The splay may come
    // first: a full output ends the block, whose trees are then not used
    // again. Bytes leave the accumulator from its top, first bit in the
    // byte's bit 7; accumulator, bit count and output cursor stay in locals
    // for the whole path.
    template <typename T>
    int codeLeaf(T tree, unsigned leaf)
    {
        uint64_t code;
        uint8_t sides[MainTree::kLongest + 2];
        const unsigned n = tree.splayCoding(leaf, code, sides);
        if (n > MainTree::kLongest)
            return VSQT4_PATH_TOO_LONG;
        uint64_t acc = acc_;
        unsigned bits = bits_;
        uint8_t* out = out_;
        auto put = [&](uint64_t value, unsigned count) {
            acc = (acc << count) | value;
            bits += count;  // at most 7 + kWide
            if (limit_ - out >= 8) {
                // Room for a whole word: all pending bits go out in one
                // store, the finished bytes are kept and the partial one is
                // written again with the next path.
                uint64_t word = acc << (64 - bits);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                word = __builtin_bswap64(word);
#endif
                memcpy(out, &word, sizeof word);
                out += bits >> 3;
                bits &= 7;
                return true;
            }
            while (bits >= 8) {
                if (out >= limit_)
                    return false;
                bits -= 8;
                *out++ = static_cast<uint8_t>(acc >> bits);
            }
            return true;
        };
        if (n <= kWide) {
            if (!put(code, n))
                return kFull;
        } else {
            for (unsigned i = n; i > kWide; --i)
                if (!put(sides[i - 1], 1))
                    return kFull;
            if (!put(code & ((uint64_t(1) << kWide) - 1), kWide))
                return kFull;
        }
        acc_ = acc;
        bits_ = bits;
        out_ = out;
        return 0;
    }

    int compress(int context, int symbol)
    {
        return codeLeaf(tables_.mainTree(context), static_cast<unsigned>(symbol + kMainLeaves));
    }

    int compressLength(int n) { return codeLeaf(tables_.lenTree(), static_cast<unsigned>(n + kLenLeaves)); }

    // The last bits, padded with zeros to a byte.
    int flush()
    {
        if (bits_ == 0)
            return 0;
        if (out_ >= limit_)
            return kFull;
        *out_++ = static_cast<uint8_t>(acc_ << (8 - bits_));
        bits_ = 0;
        return 0;
    }

    // Whether the match entry of block position p (>= 3) predicts a repeat
    // (a length is coded there), with the hash and the entry. Worked out
    // without a branch per test: on data with little structure each test
    // goes either way.
    bool predicts(unsigned p, unsigned& h, unsigned& e) const
    {
        h = hashAt(s_, p);
        e = tables_.match(h);
        const unsigned at = e < 3 ? 3u : e;
        uint16_t there, here;
        memcpy(&there, s_ + at - 2, sizeof there);
        memcpy(&here, s_ + p - 2, sizeof here);
        return (e > 1) & (there == here);
    }

    // The match step after a coded byte, the cursor at block position p >= 3.
    int matchStep()
    {
        const unsigned p = static_cast<unsigned>(cursor_ - s_);
        const unsigned length = static_cast<unsigned>(end_ - s_);
        const uint8_t b1 = s_[p - 1], b2 = s_[p - 2];
        unsigned h, e;
        if (!predicts(p, h, e)) {
            if (e != 1)
                tables_.setMatch(h, p);
            return 0;
        }
        const bool nextEqual = p < length && s_[e] == s_[p];
        tables_.setMatch(h, nextEqual || b2 == b1 ? p : 1);
        for (;;) {
            const size_t remaining = static_cast<size_t>(end_ - cursor_);
            const size_t most = remaining >= kMaxRun ? kMaxRun : remaining;
            int n = 0;
            while (static_cast<size_t>(n) < most && cursor_[n] == s_[e + n])
                ++n;
            int rc = compressLength(n);
            if (rc != 0)
                return rc;
            cursor_ += n;
            e += static_cast<unsigned>(n);
            if (n != kMaxRun)
                return 0;
        }
    }

    Tables tables_;
    const uint8_t* s_;
    const uint8_t* cursor_;
    const uint8_t* end_;
    const uint8_t* outStart_;
    uint8_t* out_;
    uint8_t* limit_;
    uint64_t acc_ = 0;   // pending bits: the low bits_ of it
    unsigned bits_ = 0;  // 0..7 between paths
};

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
        node = tree.kids[node][bit];
    }
    tree.splay(node);
    return node - firstLeaf;
}

int expand(vsqt4_work* w, Tables& t, int context)
{
    return expandLeaf(w, t.mainTree(context), kMainRoot, 255, kMainLeaves);
}

int expandLength(vsqt4_work* w, Tables& t)
{
    return expandLeaf(w, t.lenTree(), 0, 30, kLenLeaves);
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
bool matchDecoding(vsqt4_work* w, Tables& t)
{
    const uint8_t* s = w->block_start;
    const unsigned p = static_cast<unsigned>(w->cursor - s);
    const unsigned h = hashAt(s, p);
    const uint8_t b1 = s[p - 1], b2 = s[p - 2];
    unsigned e = t.match(h);
    if (e == 1)
        return true;
    if (e == 0 || s[e - 1] != b1 || s[e - 2] != b2) {
        t.setMatch(h, p);
        return true;
    }
    int n = expandLength(w, t);
    if (n < 0)
        return false;
    t.setMatch(h, n != 0 || b2 == b1 ? p : 1);
    if (!copyRun(w, &e, n))
        return false;
    while (n == kMaxRun) {
        n = expandLength(w, t);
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
    if (length >= 3) {
        Encoder encoder(w, input, length, output + 2, output + 2 + (length - 1));
        int rc = encoder.run();
        if (rc == VSQT4_PATH_TOO_LONG)
            return VSQT4_PATH_TOO_LONG;
        const unsigned coded = encoder.written(output + 2);
        if (rc == 0) {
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
    Tables t(w);
    w->bit_count = 0;
    w->coded = const_cast<uint8_t*>(payload);
    w->coded_limit = w->coded + payload_length;
    w->cursor = w->block_start = output;
    w->block_end = output + VSQT4_BLOCK_MAX;

    int first = expand(w, t, 0);
    if (first < 0 || first == kEndSymbol)
        return VSQT4_DAMAGED;
    *w->cursor++ = static_cast<uint8_t>(first);
    int second = expand(w, t, first & 0x7F);
    if (second < 0 || second == kEndSymbol)
        return VSQT4_DAMAGED;
    *w->cursor++ = static_cast<uint8_t>(second);
    for (;;) {
        int symbol = expand(w, t, w->cursor[-1] & 0x7F);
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
        if (!matchDecoding(w, t))
            return VSQT4_DAMAGED;
    }
}
