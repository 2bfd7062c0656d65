// The SBC RAM entries of a node controller and the chassis controller under
// libFuzzer, through the engine and the product hardware access API on a
// simulated chassis in this process. The input is read as: one byte choosing
// the controller and a fault of the RAM engine, one byte choosing the mode
// (the seven modes, none, an unknown one), eight argument words, the three
// words of the check-sum header at 0x20000 of the chassis controller's RAM,
// then the data words. Beyond the sanitizers: a run ends with 0 or -1, and no
// transfer ever reaches past a controller's RAM (the model counts those).
//
// Lengths that lie inside the RAM are cut to 17 bits so that a run stays
// short; lengths and offsets past the RAM are kept as they came, so every
// refusal is reached.

#include "model/sbc/SbcModel.h"
#include "testtree/EngineOnChassis.h"
#include "VChassis.h"
#include "testsupport/TestRoot.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNodeChannel = 5;
constexpr int kBobcChannel = 24;
constexpr uint32_t kLengthCut = 0x1FFFF;   // up to four chunks of a transfer
constexpr size_t kDataWords = (kLengthCut + 1) / 4;

sp::test::EngineOnChassis* g_engine = nullptr;

uint32_t word(const uint8_t*& p, size_t& n)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = (v << 8) | (n > 0 ? *p : 0);
        if (n > 0) {
            ++p;
            --n;
        }
    }
    return v;
}

// A length inside a RAM of `size` bytes from `off` is cut; one past it stays.
uint32_t cutLength(uint32_t off, uint32_t len, uint32_t size)
{
    if (static_cast<uint64_t>(off) + len <= size)
        return len & kLengthCut & ~3u;
    return len;
}

uint64_t outsideTransfers()
{
    const sp::sim::sbc::SbcModel* m = sp::sim::sbc::of(g_engine->chassis().model());
    uint64_t n = 0;
    for (const auto& ch : m->channels)
        n += ch.outsideTransfers;
    return n;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Stopped at exit, before the statics of the libraries it uses go.
    g_engine = new sp::test::EngineOnChassis;
    std::atexit([] {
        delete g_engine;
        g_engine = nullptr;
    });
    std::string why;
    if (!g_engine->start({SBC_PLUGIN_PATH}, "1000", &why)) {
        fprintf(stderr, "sbc_ram_fuzz: no engine: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n)
{
    static const char* const kModes[] = {"READ", "WRITE", "INIT", "DIAG", "IDIAG", "CSUM", "IIDIAGC", "", "SUM"};
    static std::vector<unsigned int> data(kDataWords + 8);
    if (n < 2)
        return 0;
    const uint8_t which = p[0];
    const char* mode = kModes[p[1] % (sizeof kModes / sizeof kModes[0])];
    p += 2;
    n -= 2;
    const bool bobc = which & 1;
    const int ch = bobc ? kBobcChannel : kNodeChannel;
    const uint32_t ramSize = sp::sim::sbc::ramSize(ch);
    std::vector<unsigned int> para(8);
    for (auto& w : para)
        w = word(p, n);
    para[1] = cutLength(para[0], para[1], ramSize);
    uint32_t hdr[3];
    for (auto& w : hdr)
        w = word(p, n);
    hdr[2] = cutLength(hdr[1], hdr[2], sp::sim::sbc::kBobcRamSize);
    std::memset(data.data(), 0, data.size() * 4);
    std::memcpy(data.data(), p, std::min(n, data.size() * 4));

    auto& chassis = g_engine->chassis().model();
    chassis.controller(kBobcChannel).ramWrite(0x20000, reinterpret_cast<const uint8_t*>(hdr), sizeof hdr);
    std::vector<std::string> engine{"sbc", bobc ? "bobc" : "node5", "engine"};
    engine.push_back((which >> 1) % 4 == 1 ? "busy" : (which >> 1) % 4 == 2 ? "error" : "ok");
    bool ok = false;
    sp::sim::runCommand(chassis, engine, ok);
    if ((which >> 3) & 1)
        sp::sim::runCommand(chassis, {"sbc", bobc ? "bobc" : "node5", "ram-check", (which >> 4) & 1 ? "0xa0" : "0x50"},
                            ok);

    const uint64_t before = outsideTransfers();
    auto r = g_engine->exec(bobc ? "/SYSTEM#0/BOBC#0" : "/SYSTEM#0/NODE#5", bobc ? "SBC_BOBC_SBCRAM" : "SBC_NODE_SBCRAM",
                            mode, para, data.data());
    check(r.rc == 0 || r.rc == -1);
    check(outsideTransfers() == before);
    return 0;
}
