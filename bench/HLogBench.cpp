// The ERAS tree database of the hardware-log analysis: lookups per second
// on the installed data of the chassis (tree walk up one node's parents,
// unit information, RAS codes and the HAP name with its unit path), each one
// ordered-map lookup by the node key. Quiet counting per bit: the node's
// 16 KiB current hardware data read and written back under its write lock.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"
#include "ras/hwerrlog/HLogQuiet.h"
#include "testsupport/TestRoot.h"
#include "testtree/DefaultTree.h"

namespace {

namespace fs = std::filesystem;
using namespace sp::hardlog;
using sp::sysobj::Component;

// A private root with the chassis' ERAS data, message catalogs and the
// default tree, removed at exit.
struct BenchRoot {
    sp::test::TempRoot root;
    const std::string dir = root.dir();
    BenchRoot()
    {
        for (const char* sub : {"/conf/sp/db", "/var/nvrdisk/current/db"}) {
            fs::create_directories(dir + sub);
        }
        fs::copy(SP_ERAS_DATA_DIR, dir + "/sp/etc/hardlog", fs::copy_options::recursive);
        fs::copy(SP_MSG_DATA_DIR, dir + "/sp/etc/msg", fs::copy_options::recursive);
    }
    ~BenchRoot()
    {
        if (tree) {
            Component::deleteAll();
            sp::test::removeTreeStores();
            sp::test::removeTreeIpc();
        }
    }
    bool tree = false;
};

BenchRoot& benchRoot()
{
    static BenchRoot root;
    return root;
}

HLogERASTreeDB* loaded()
{
    static HLogERASTreeDB* db = [] {
        benchRoot();
        HLogERASTreeDB* d = HLogERASTreeDB::getInstance();
        if (d->InitDB() != 0) {
            abort();
        }
        return d;
    }();
    return db;
}

std::vector<eras_info_t> nodes()
{
    std::vector<eras_info_t> out;
    for (const auto& [key, f] : loaded()->tables()->tree) {
        out.push_back({uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)});
    }
    return out;
}

void BM_ErasUnitInfo(benchmark::State& state)
{
    HLogERASTreeDB* db = loaded();
    const auto all = nodes();
    size_t i = 0;
    for (auto _ : state) {
        eras_unit_t u;
        benchmark::DoNotOptimize(db->getUnitInfo(&u, all[i++ % all.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ErasUnitInfo);

void BM_ErasParentWalk(benchmark::State& state)
{
    HLogERASTreeDB* db = loaded();
    const auto all = nodes();
    size_t i = 0, lookups = 0;
    for (auto _ : state) {
        eras_info_t cur = all[i++ % all.size()];
        while (cur.level > 0) {
            eras_info_t up;
            if (db->getParent(&up, cur) != 0) {
                break;
            }
            ++lookups;
            cur = up;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(lookups));
}
BENCHMARK(BM_ErasParentWalk);

void BM_ErasRasCodes(benchmark::State& state)
{
    HLogERASTreeDB* db = loaded();
    const eras_info_t node{31, 31, 3, 1};
    std::vector<std::string> codes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db->getRASCode(codes, node));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ErasRasCodes);

void BM_ErasHapName(benchmark::State& state)
{
    HLogERASTreeDB* db = loaded();
    const eras_info_t node{31, 31, 3, 1};
    std::string hap;
    char path[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(db->getHAPName(node, HAP_SLOT_READ, hap, path, 5));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ErasHapName);

// One analysed bit counted: quiet information of its RAS code, the node's
// current hardware data read, one entry changed, the whole property written
// back, all under the node's write lock. Bits of the port registers in
// turn, each occurrence in the same window.
void BM_CountQuiet(benchmark::State& state)
{
    loaded();
    BenchRoot& root = benchRoot();
    if (!root.tree) {
        sp::test::prepareDefaultTree(root.dir);
        sp::test::startDefaultTree();
        root.tree = true;
    }
    HLogDataManager dm(1, 4, 1);
    hlog_pkt_t pkt{};
    pkt.time = {1700000000, 0};
    pkt.unit = 4;
    dm.initData(pkt);
    HLogAnalyzer an(&dm);
    std::string quiet;
    unsigned i = 0;
    for (auto _ : state) {
        const eras_info_t node{static_cast<uint8_t>(31 + i % 10), static_cast<uint8_t>(i / 10 % 32), 3, 1};
        ++i;
        if (an.countQuiet(node, "BFW_HL_PORT_Q", quiet) < 0) {
            state.SkipWithError("countQuiet failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(quietTableOf(1)->propertySize));
}
BENCHMARK(BM_CountQuiet)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
