// The block codec beside zlib level 6, on 64 KiB of text (the repository's
// README and the shipped RAS message table), log text, a binary dump and
// random bytes, cut into blocks of 64 bytes, 4 KiB or 32 KiB (the largest,
// as the transfer-file writer cuts files).
//
// BM_Vsqt4Encode times the encoder and zlib -6 one after the other in every
// iteration, on the same blocks, so each figure has its anchor measured
// beside it: the reported time is the encoder's, "zlib6_us" zlib's for the
// same 64 KiB, and "x_zlib6" the quotient (goal: at most 2 on every kind);
// "cpu_x_zlib6" and "cpu_x_zlib6_median" give it by the thread's CPU time,
// the figure to read on a busy machine.
// zlib keeps one stream and resets it per block, as the codec keeps its
// work area. "ratio" and "zlib6_ratio" are the coded sizes over the plain.
// BM_Vsqt4Decode gives the decoder's speed on the same data.

#include "remote/service/Vsqt4.h"
#include "testsupport/TestRoot.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t kSampleSize = 2 * VSQT4_BLOCK_MAX;

enum Kind { kText, kLogText, kBinary, kRandom, kKinds };
const char* const kKindNames[kKinds] = {"text", "log text", "binary dump", "random"};

Bytes readFile(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.empty())
        throw std::runtime_error(std::string("cannot read ") + path);
    return b;
}

Bytes sample(int kind)
{
    std::mt19937 rng(42);
    Bytes b;
    if (kind == kText) {
        b = readFile(VSQT4_TEXT_README);
        const Bytes table = readFile(VSQT4_TEXT_TABLE);
        b.insert(b.end(), table.begin(), table.end());
    }
    while (b.size() < kSampleSize) {
        if (kind == kLogText) {
            char line[160];
            snprintf(line, sizeof line, "2026-12-14 10:%02u:%02u.%03u node %u CPU#%u error 0x%08x status=%s\n",
                     unsigned(rng() % 60), unsigned(rng() % 60), unsigned(rng() % 1000), unsigned(rng() % 16),
                     unsigned(rng() % 2), unsigned(rng() % 16) * 0x01000100u, rng() % 4 ? "ok" : "retry");
            b.insert(b.end(), line, line + strlen(line));
        } else if (kind == kBinary) {
            // A register dump: mostly small words, runs of zeros.
            uint32_t w = rng() % 8 == 0 ? static_cast<uint32_t>(rng()) : (rng() % 4 ? 0 : rng() % 256);
            b.insert(b.end(), reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4);
        } else {
            b.push_back(static_cast<uint8_t>(rng()));
        }
    }
    b.resize(kSampleSize);
    return b;
}

// zlib level 6, one stream reset per block.
class Zlib6 {
public:
    Zlib6() : out_(compressBound(VSQT4_BLOCK_MAX))
    {
        memset(&z_, 0, sizeof z_);
        if (deflateInit(&z_, 6) != Z_OK)
            throw std::runtime_error("deflateInit");
    }
    ~Zlib6() { deflateEnd(&z_); }
    Zlib6(const Zlib6&) = delete;
    Zlib6& operator=(const Zlib6&) = delete;

    size_t code(const uint8_t* in, size_t n)
    {
        deflateReset(&z_);
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(n);
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("deflate");
        benchmark::DoNotOptimize(out_.data());
        return out_.size() - z_.avail_out;
    }

private:
    z_stream z_;
    Bytes out_;
};

struct Codec {
    std::unique_ptr<vsqt4_work> work = std::make_unique<vsqt4_work>();
    Bytes out = Bytes(VSQT4_CODED_MAX);
    Codec() { vsqt4_init(work.get()); }

    size_t code(const uint8_t* in, size_t n)
    {
        uint16_t coded = 0;
        if (vsqt4_encode(in, out.data(), static_cast<uint16_t>(n), &coded, work.get()) != VSQT4_DONE)
            throw std::runtime_error("vsqt4_encode");
        benchmark::DoNotOptimize(out.data());
        return coded;
    }
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <typename C>
size_t codeAll(C& c, const Bytes& in, size_t block)
{
    size_t total = 0;
    for (size_t off = 0; off < in.size(); off += block)
        total += c.code(in.data() + off, block);
    return total;
}

void BM_Vsqt4Encode(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const size_t block = static_cast<size_t>(state.range(1));
    const Bytes in = sample(kind);
    Codec codec;
    Zlib6 zlib;
    const size_t codedTotal = codeAll(codec, in, block);
    const size_t zTotal = codeAll(zlib, in, block);
    double ownSeconds = 0, zlibSeconds = 0, ownCpu = 0, zlibCpu = 0;
    std::vector<double> cpuQuotients;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuSeconds();
        codeAll(codec, in, block);
        const auto t1 = Clock::now();
        const double c1 = threadCpuSeconds();
        codeAll(zlib, in, block);
        const auto t2 = Clock::now();
        const double c2 = threadCpuSeconds();
        const double own = std::chrono::duration<double>(t1 - t0).count();
        ownSeconds += own;
        zlibSeconds += std::chrono::duration<double>(t2 - t1).count();
        ownCpu += c1 - c0;
        zlibCpu += c2 - c1;
        if (c2 > c1)
            cpuQuotients.push_back((c1 - c0) / (c2 - c1));
        state.SetIterationTime(own);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["x_zlib6"] = ownSeconds / zlibSeconds;
    state.counters["zlib6_us"] = 1e6 * zlibSeconds / static_cast<double>(state.iterations());
    // The same by the thread's CPU time, which time slices given to other
    // processes on a busy machine do not inflate: the sums' quotient, and the
    // median of the iterations' quotients (one preempted leg moves it least).
    state.counters["cpu_us"] = 1e6 * ownCpu / static_cast<double>(state.iterations());
    state.counters["zlib6_cpu_us"] = 1e6 * zlibCpu / static_cast<double>(state.iterations());
    state.counters["cpu_x_zlib6"] = zlibCpu > 0 ? ownCpu / zlibCpu : 0;
    if (!cpuQuotients.empty()) {
        std::nth_element(cpuQuotients.begin(), cpuQuotients.begin() + std::ptrdiff_t(cpuQuotients.size() / 2),
                         cpuQuotients.end());
        state.counters["cpu_x_zlib6_median"] = cpuQuotients[cpuQuotients.size() / 2];
    }
    state.counters["ratio"] = double(codedTotal) / double(in.size());
    state.counters["zlib6_ratio"] = double(zTotal) / double(in.size());
    state.SetLabel(std::string(kKindNames[kind]) + ", " + std::to_string(block) + " B blocks");
}
BENCHMARK(BM_Vsqt4Encode)
    ->ArgsProduct({{kText, kLogText, kBinary, kRandom}, {64, 4096, VSQT4_BLOCK_MAX}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Vsqt4Decode(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const Bytes in = sample(kind);
    Codec codec;
    std::vector<Bytes> coded;
    for (size_t off = 0; off < in.size(); off += VSQT4_BLOCK_MAX) {
        const size_t n = codec.code(in.data() + off, VSQT4_BLOCK_MAX);
        coded.emplace_back(codec.out.begin(), codec.out.begin() + static_cast<std::ptrdiff_t>(n));
    }
    Bytes out(VSQT4_BLOCK_MAX);
    for (auto _ : state) {
        for (const Bytes& c : coded) {
            uint16_t n = 0;
            vsqt4_decode(c.data() + 2, out.data(), static_cast<uint16_t>(c.size() - 2), &n, (c[0] & 0x80) ? 1 : 0,
                         codec.work.get());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.SetLabel(std::string(kKindNames[kind]) + ", 32768 B blocks");
}
BENCHMARK(BM_Vsqt4Decode)->DenseRange(kText, kRandom)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
