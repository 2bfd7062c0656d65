// The block codec: known coded blocks byte for byte, stored blocks, round
// trips of every size class, the match table's switched-off entries, and
// damaged payloads refused.

#include "remote/service/Vsqt4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class Vsqt4 : public ::testing::Test {
protected:
    void SetUp() override { vsqt4_init(work_.get()); }

    Bytes encode(const Bytes& in)
    {
        Bytes out(VSQT4_CODED_MAX + 16, 0xEE);
        uint16_t coded = 0;
        EXPECT_EQ(VSQT4_DONE, vsqt4_encode(in.data(), out.data(), static_cast<uint16_t>(in.size()), &coded,
                                           work_.get()));
        out.resize(coded);
        return out;
    }
    // Parses the header as the centre's reader does. -1 when damaged.
    int decode(const Bytes& block, Bytes& plain)
    {
        if (block.size() < 2)
            return -1;
        const bool stored = block[0] & 0x80;
        unsigned field = ((block[0] & 0x7Fu) << 8) | block[1];
        if (stored && field == 0)
            field = VSQT4_BLOCK_MAX;
        plain.assign(VSQT4_BLOCK_MAX, 0);
        uint16_t n = 0;
        int rc = vsqt4_decode(block.data() + 2, plain.data(), static_cast<uint16_t>(block.size() - 2), &n,
                              stored ? 1 : 0, work_.get());
        if (rc != VSQT4_DONE)
            return -1;
        EXPECT_EQ(field, stored ? n : block.size() - 2);
        plain.resize(n);
        return 0;
    }

    std::unique_ptr<vsqt4_work> work_ = std::make_unique<vsqt4_work>();
};

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes repeat(const std::string& s, int times)
{
    std::string r;
    for (int i = 0; i < times; ++i)
        r += s;
    return text(r);
}

// A digest (FNV-1a) of coded blocks, one work area for all of them, each
// block decoded back before the next.
class BlockDigest {
public:
    explicit BlockDigest(vsqt4_work* w) : w_(w) {}

    // False when the encoder fails or the round trip does.
    bool add(const Bytes& in)
    {
        uint16_t coded = 0;
        if (vsqt4_encode(in.data(), out_.data(), static_cast<uint16_t>(in.size()), &coded, w_) != VSQT4_DONE)
            return false;
        mix(static_cast<uint8_t>(coded >> 8));
        mix(static_cast<uint8_t>(coded));
        for (uint16_t i = 0; i < coded; ++i)
            mix(out_[i]);
        uint16_t n = 0;
        return vsqt4_decode(out_.data() + 2, plain_.data(), static_cast<uint16_t>(coded - 2), &n,
                            (out_[0] & 0x80) ? 1 : 0, w_) == VSQT4_DONE &&
               n == in.size() && std::equal(in.begin(), in.end(), plain_.begin());
    }

    uint64_t value() const { return h_; }

private:
    void mix(uint8_t b) { h_ = (h_ ^ b) * 1099511628211ull; }

    vsqt4_work* w_;
    uint64_t h_ = 1469598103934665603ull;
    Bytes out_ = Bytes(VSQT4_CODED_MAX);
    Bytes plain_ = Bytes(VSQT4_BLOCK_MAX);
};

// The digest of the coded blocks of 400 inputs of every kind and size; 0
// when an encode or a round trip fails.
uint64_t spreadDigest(vsqt4_work* w)
{
    std::mt19937 rng(2026);
    BlockDigest digest(w);
    const char* words[] = {"error ", "CPU#3 ", "0x0402 ", "node ", "\n", "status=ok ", "\t", "temperature "};
    for (int round = 0; round < 400; ++round) {
        const int kind = round % 5;
        size_t size = round < 200 ? 3 + rng() % 200 : 1 + rng() % VSQT4_BLOCK_MAX;
        std::vector<uint8_t> in;
        while (in.size() < size) {
            switch (kind) {
            case 0:
                for (const char* p = words[rng() % 8]; *p; ++p)
                    in.push_back(static_cast<uint8_t>(*p));
                break;
            case 1: {
                // One draw after the other: the order of a call's arguments
                // is the compiler's to choose.
                const uint8_t value = static_cast<uint8_t>(rng() % 3);
                const size_t run = 1 + rng() % 200;
                in.insert(in.end(), run, value);
                break;
            }
            case 2:
                in.push_back(static_cast<uint8_t>(rng()));
                break;
            case 3:   // a few letters: around the break-even point
                in.push_back(static_cast<uint8_t>(0x40 + rng() % (2 + round % 30)));
                break;
            default:  // text with noise mixed in
                if (rng() % 4)
                    for (const char* p = words[rng() % 8]; *p; ++p)
                        in.push_back(static_cast<uint8_t>(*p));
                else
                    in.push_back(static_cast<uint8_t>(rng()));
                break;
            }
        }
        in.resize(size);
        if (!digest.add(in))
            return 0;
    }
    return digest.value();
}

TEST_F(Vsqt4, CodedBytesOfASpreadOfBlocksAreFixed)
{
    // Short and long blocks of text, runs, noise, few-letter blocks around
    // the break-even point and text mixed with noise: the digest of every
    // coded byte is the one the centre's reader was checked against.
    EXPECT_EQ(0x1d43a6c5ef14f147ull, spreadDigest(work_.get()));
}

TEST_F(Vsqt4, CodedBytesOfBlocksThatChangeKindAreFixed)
{
    // Blocks that code poorly for a stretch and well for another, in either
    // order and in short turns, at the sizes the transfer-file writer cuts
    // and at the size where the match table is cleared whole: the digest of
    // every coded byte is fixed like the spread's.
    std::mt19937 rng(83);
    auto noise = [&](Bytes& b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(rng()));
    };
    const Bytes lines = repeat("2026-12-14 10:02:07 node 3 CPU#1 error 0x00040002 status=retry\n", 600);
    auto textAt = [&](Bytes& b, size_t n) {
        const size_t from = rng() % 1000;
        b.insert(b.end(), lines.begin() + static_cast<std::ptrdiff_t>(from),
                 lines.begin() + static_cast<std::ptrdiff_t>(from + n));
    };
    BlockDigest digest(work_.get());
    for (size_t size : {4095u, 4096u, 32768u}) {
        for (int order = 0; order < 3; ++order) {
            SCOPED_TRACE(std::to_string(size) + " order " + std::to_string(order));
            Bytes in;
            while (in.size() < size) {
                if (order == 0)        // noise first, then text
                    in.size() < size / 3 ? noise(in, 64) : textAt(in, 64);
                else if (order == 1)   // text first, then noise
                    in.size() < size / 2 ? textAt(in, 64) : noise(in, 64);
                else                   // turns of 300 bytes
                    (in.size() / 300) % 2 ? noise(in, 100) : textAt(in, 100);
            }
            in.resize(size);
            ASSERT_TRUE(digest.add(in));
        }
    }
    EXPECT_EQ(0x09d6f3090cc3cfafull, digest.value());
}

TEST_F(Vsqt4, CodedBytesOfNoiseAndTextAtTheWritersBlockSizesAreFixed)
{
    // Blocks of 4 KiB and 32 KiB, as the transfer-file writer cuts files: noise
    // (stored, but only after coding most of the block in deep trees), noise
    // skewed to around the break-even point (coded in 4 KiB, stored in 32 KiB:
    // long paths in coded output), noise over 64 and 200 values, and text.
    // The digest of every coded byte is fixed like the spread's, and the
    // blocks meant to come out coded do.
    std::mt19937 rng(107);
    const char* words[] = {"error ", "CPU#3 ", "0x0402 ", "node ", "\n", "status=ok ", "\t", "temperature "};
    BlockDigest digest(work_.get());
    for (size_t size : {4096u, 32768u}) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(std::to_string(size) + " kind " + std::to_string(kind));
            Bytes in;
            while (in.size() < size) {
                const uint32_t r = rng();
                switch (kind) {
                case 0:
                    in.push_back(static_cast<uint8_t>(r));
                    break;
                case 1:   // one byte in two drawn from the low 16 values
                    in.push_back(static_cast<uint8_t>(r % 2 ? (r >> 8) : (r >> 8) % 16));
                    break;
                case 2:
                    in.push_back(static_cast<uint8_t>((r >> 8) % 64));
                    break;
                case 3:
                    in.push_back(static_cast<uint8_t>((r >> 8) % 200));
                    break;
                default:
                    for (const char* p = words[r % 8]; *p; ++p)
                        in.push_back(static_cast<uint8_t>(*p));
                    break;
                }
            }
            in.resize(size);
            ASSERT_TRUE(digest.add(in));
            if (kind == 2 || kind == 4 || (kind == 1 && size == 4096)) {
                EXPECT_EQ(0, encode(in)[0] & 0x80);
            }
        }
    }
    EXPECT_EQ(0x44bfd28a7ad0e7bbull, digest.value());
}

TEST_F(Vsqt4, KnownBlocksCodeByteForByte)
{
    struct Case {
        const char* name;
        Bytes in;
        Bytes coded;
    } cases[] = {
        {"abc x 8", repeat("abc", 8), {0x00, 0x07, 0x62, 0x63, 0x64, 0x62, 0xAB, 0x90, 0x04}},
        {"a x 100", repeat("a", 100), {0x00, 0x07, 0x62, 0x62, 0xA3, 0xF3, 0xCC, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.coded, encode(c.in));
        Bytes plain;
        ASSERT_EQ(0, decode(c.coded, plain));
        EXPECT_EQ(c.in, plain);
    }
}

TEST_F(Vsqt4, FirstCodedByteIsTheFirstByteValuePlusOne)
{
    // In a fresh tree the code of byte s (0..254) is s + 1 in eight bits.
    Bytes in = text("a long enough line of text, a long enough line of text, a long enough line");
    Bytes coded = encode(in);
    ASSERT_FALSE(coded[0] & 0x80);
    EXPECT_EQ(0x62, coded[2]);
}

TEST_F(Vsqt4, ScrambleTableIsAPermutationKeepingZero)
{
    std::set<int> seen;
    for (int i = 0; i < 256; ++i) {
        seen.insert(work_->scramble[i]);
        EXPECT_EQ(i, work_->unscramble[work_->scramble[i]]);
    }
    EXPECT_EQ(256u, seen.size());
    EXPECT_EQ(0, work_->scramble[0]);
}

TEST_F(Vsqt4, ShortAndIncompressibleBlocksAreStoredScrambled)
{
    std::mt19937 rng(7);
    Bytes noise(VSQT4_BLOCK_MAX);
    for (auto& b : noise)
        b = static_cast<uint8_t>(rng());
    struct Case {
        const char* name;
        Bytes in;
        uint8_t h0, h1;
    } cases[] = {
        {"one byte", {0x41}, 0x80, 0x01},
        {"two bytes", {0x41, 0x42}, 0x80, 0x02},
        {"incompressible 32768", noise, 0x80, 0x00},
        {"incompressible 300", Bytes(noise.begin(), noise.begin() + 300), 0x81, 0x2C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes coded = encode(c.in);
        ASSERT_EQ(c.in.size() + 2, coded.size());
        EXPECT_EQ(c.h0, coded[0]);
        EXPECT_EQ(c.h1, coded[1]);
        for (size_t i = 0; i < c.in.size(); ++i)
            ASSERT_EQ(work_->scramble[c.in[i]], coded[2 + i]) << i;
        Bytes plain;
        ASSERT_EQ(0, decode(coded, plain));
        EXPECT_EQ(c.in, plain);
    }
}

TEST_F(Vsqt4, ACodedBlockIsAlwaysShorterThanItsBytesElseStored)
{
    // Small blocks over a few letters sit around the break-even point: each
    // comes out either coded with a payload shorter than the block or
    // stored, and both kinds occur.
    std::mt19937 rng(11);
    int stored = 0, coded = 0;
    for (int attempt = 0; attempt < 500; ++attempt) {
        Bytes in(3 + rng() % 6);
        for (auto& b : in)
            b = static_cast<uint8_t>(0x40 + rng() % 4);
        Bytes block = encode(in);
        if (block[0] & 0x80) {
            ++stored;
            ASSERT_EQ(in.size() + 2, block.size());
        } else {
            ++coded;
            ASSERT_LT(block.size() - 2, in.size());
        }
        Bytes plain;
        ASSERT_EQ(0, decode(block, plain));
        ASSERT_EQ(in, plain);
    }
    EXPECT_GT(stored, 0);
    EXPECT_GT(coded, 0);
}

TEST_F(Vsqt4, RoundTripsOfEverySizeClass)
{
    std::mt19937 rng(3);
    const char* words[] = {"error ", "CPU#3 ", "0x0402 ", "node ", "\n", "status=ok ", "\t", "temperature "};
    for (size_t size : {3u, 4u, 5u, 30u, 31u, 32u, 33u, 62u, 63u, 64u, 1000u, 4096u, 32767u, 32768u}) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::to_string(size) + " kind " + std::to_string(kind));
            Bytes in;
            while (in.size() < size) {
                switch (kind) {
                case 0:   // log-like text
                    for (const char* p = words[rng() % 8]; *p; ++p)
                        in.push_back(static_cast<uint8_t>(*p));
                    break;
                case 1:   // long runs, through the length code's continuation
                    in.insert(in.end(), 1 + rng() % 200, static_cast<uint8_t>(rng() % 3));
                    break;
                case 2:   // noise
                    in.push_back(static_cast<uint8_t>(rng()));
                    break;
                default:  // every byte value, each context
                    in.push_back(static_cast<uint8_t>(in.size() * 7));
                    break;
                }
            }
            in.resize(size);
            Bytes coded = encode(in);
            Bytes plain;
            ASSERT_EQ(0, decode(coded, plain));
            ASSERT_EQ(in, plain);
        }
    }
}

TEST_F(Vsqt4, SwitchedOffHashNeverPredictsAgainInTheBlock)
{
    // "xyA" sets the entry of hash(x,y,A); its next occurrence predicts a
    // repeat that fails at once (n = 0) with b2 != b1: the entry becomes 1.
    // Later "xyA" followed by the same bytes as the first time would match
    // but is not predicted: the run is coded as literals, so the block is
    // longer than one where the second occurrence was never switched off.
    Bytes base = text("xyAB.....xyAC-----xyAB.....xyAB.....");
    Bytes coded = encode(base);
    Bytes plain;
    ASSERT_EQ(0, decode(coded, plain));
    EXPECT_EQ(base, plain);
    // The same text without the spoiling "xyAC": the later copies are
    // predicted and the block codes shorter.
    Bytes clean = text("xyAB.....xyAB-----xyAB.....xyAB.....");
    EXPECT_LT(encode(clean).size(), coded.size());
}

TEST_F(Vsqt4, DamagedPayloadsAreRefused)
{
    Bytes in = repeat("status=ok node 3 ", 40);
    Bytes coded = encode(in);
    ASSERT_FALSE(coded[0] & 0x80);
    Bytes plain;
    // One extra byte after the end symbol.
    Bytes trailing = coded;
    trailing.push_back(0);
    EXPECT_EQ(-1, decode(trailing, plain));
    // Truncated anywhere in the payload.
    for (size_t cut = 2; cut < coded.size(); ++cut) {
        Bytes shorter(coded.begin(), coded.begin() + cut);
        EXPECT_EQ(-1, decode(shorter, plain)) << cut;
    }
    // Random payloads end cleanly (done or damaged), never past the output.
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        Bytes junk(2 + rng() % 600);
        for (auto& b : junk)
            b = static_cast<uint8_t>(rng());
        junk[0] &= 0x7F;
        decode(junk, plain);
    }
    // A stored payload longer than a block.
    Bytes big(VSQT4_BLOCK_MAX + 1);
    uint16_t n = 0;
    EXPECT_EQ(VSQT4_DAMAGED, vsqt4_decode(big.data(), plain.data(), static_cast<uint16_t>(big.size()), &n, 1,
                                          work_.get()));
}

TEST_F(Vsqt4, BlocksAreIndependent)
{
    // Whatever ran before on the same work area (a block of other text, a
    // block of noise stopped part way and stored, a damaged payload refused
    // mid-way) leaves nothing that changes the next block.
    Bytes a = repeat("first block ", 50), b = repeat("second, other block ", 30);
    std::mt19937 rng(9);
    Bytes noise(VSQT4_BLOCK_MAX);
    for (auto& x : noise)
        x = static_cast<uint8_t>(rng());
    const Bytes codedB = encode(b);
    Bytes plain;
    encode(a);
    EXPECT_EQ(codedB, encode(b));
    ASSERT_TRUE(encode(noise)[0] & 0x80);
    EXPECT_EQ(codedB, encode(b));
    Bytes damaged = encode(repeat("status=ok node 3 ", 40));
    damaged.resize(damaged.size() / 2);
    EXPECT_EQ(-1, decode(damaged, plain));
    EXPECT_EQ(codedB, encode(b));
    ASSERT_EQ(0, decode(codedB, plain));
    EXPECT_EQ(b, plain);
}

} // namespace
