// The ERAS tree database of the hardware-log analysis: lookups per second
// on the installed data of the chassis (tree walk up one node's parents,
// unit information, RAS codes and the HAP name with its unit path), each one
// ordered-map lookup by the node key.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ras/hwerrlog/HLogERASTreeDB.h"

namespace {

namespace fs = std::filesystem;
using namespace sp::hardlog;

HLogERASTreeDB* loaded()
{
    static HLogERASTreeDB* db = [] {
        char tmpl[] = "/tmp/sp-hlog-bench-XXXXXX";
        const std::string root = mkdtemp(tmpl);
        setenv("SP_ROOT", root.c_str(), 1);
        fs::create_directories(root + "/sp/etc");
        fs::copy(SP_ERAS_DATA_DIR, root + "/sp/etc/hardlog", fs::copy_options::recursive);
        HLogERASTreeDB* d = HLogERASTreeDB::getInstance();
        if (d->InitDB() != 0) {
            abort();
        }
        // Loaded once per process: the files are no longer needed.
        fs::remove_all(root);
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

} // namespace

BENCHMARK_MAIN();
