// The block codec: encode and decode speed (bytes of plain data per
// second) on log text, a binary dump and random bytes, in 32 KiB blocks as
// the transfer-file writer cuts them, with the coded size beside zlib's at
// level 6 on the same blocks in the same run.

#include "remote/service/Vsqt4.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sample(int kind)
{
    std::mt19937 rng(42);
    Bytes b;
    const size_t size = 4 * VSQT4_BLOCK_MAX;
    while (b.size() < size) {
        if (kind == 0) {
            char line[160];
            snprintf(line, sizeof line, "2026-12-14 10:%02u:%02u.%03u node %u CPU#%u error 0x%08x status=%s\n",
                     unsigned(rng() % 60), unsigned(rng() % 60), unsigned(rng() % 1000), unsigned(rng() % 16),
                     unsigned(rng() % 2), unsigned(rng() % 16) * 0x01000100u, rng() % 4 ? "ok" : "retry");
            b.insert(b.end(), line, line + strlen(line));
        } else if (kind == 1) {
            // A register dump: mostly small words, runs of zeros.
            uint32_t w = rng() % 8 == 0 ? static_cast<uint32_t>(rng()) : (rng() % 4 ? 0 : rng() % 256);
            b.insert(b.end(), reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4);
        } else {
            b.push_back(static_cast<uint8_t>(rng()));
        }
    }
    b.resize(size);
    return b;
}

const char* kKinds[] = {"log text", "binary dump", "random"};

void BM_Vsqt4(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const bool decode = state.range(1) != 0;
    Bytes in = sample(kind);
    auto work = std::make_unique<vsqt4_work>();
    vsqt4_init(work.get());
    std::vector<Bytes> coded;
    size_t codedTotal = 0;
    for (size_t off = 0; off < in.size(); off += VSQT4_BLOCK_MAX) {
        Bytes out(VSQT4_CODED_MAX);
        uint16_t n = 0;
        vsqt4_encode(in.data() + off, out.data(), VSQT4_BLOCK_MAX, &n, work.get());
        out.resize(n);
        codedTotal += n;
        coded.push_back(out);
    }
    Bytes out(VSQT4_CODED_MAX);
    for (auto _ : state) {
        for (size_t i = 0; i < coded.size(); ++i) {
            uint16_t n = 0;
            if (decode)
                vsqt4_decode(coded[i].data() + 2, out.data(), static_cast<uint16_t>(coded[i].size() - 2), &n,
                             (coded[i][0] & 0x80) ? 1 : 0, work.get());
            else
                vsqt4_encode(in.data() + i * VSQT4_BLOCK_MAX, out.data(), VSQT4_BLOCK_MAX, &n, work.get());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    // zlib level 6 on the same 32 KiB blocks.
    size_t zTotal = 0;
    for (size_t off = 0; off < in.size(); off += VSQT4_BLOCK_MAX) {
        uLongf zn = compressBound(VSQT4_BLOCK_MAX);
        Bytes z(zn);
        compress2(z.data(), &zn, in.data() + off, VSQT4_BLOCK_MAX, 6);
        zTotal += zn;
    }
    state.counters["ratio"] = double(codedTotal) / double(in.size());
    state.counters["zlib6_ratio"] = double(zTotal) / double(in.size());
    state.SetLabel(std::string(kKinds[kind]) + (decode ? ", decode" : ", encode"));
}
BENCHMARK(BM_Vsqt4)->ArgsProduct({{0, 1, 2}, {0, 1}});

// zlib level 6 speed on the same blocks, for comparison.
void BM_Zlib6(benchmark::State& state)
{
    Bytes in = sample(static_cast<int>(state.range(0)));
    Bytes z(compressBound(VSQT4_BLOCK_MAX));
    for (auto _ : state) {
        for (size_t off = 0; off < in.size(); off += VSQT4_BLOCK_MAX) {
            uLongf zn = z.size();
            compress2(z.data(), &zn, in.data() + off, VSQT4_BLOCK_MAX, 6);
            benchmark::DoNotOptimize(z.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.SetLabel(kKinds[state.range(0)]);
}
BENCHMARK(BM_Zlib6)->DenseRange(0, 2);

} // namespace

BENCHMARK_MAIN();
