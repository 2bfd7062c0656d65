// Generation data: a full fill of the default chassis (8 CMUs with their 16
// CPUs, I/O controllers, routers and interfaces, 24 optical modules, the
// BIOU and the GIOU), with the file store cold (a new loader per pass, as
// platform initialisation does) and warm (files already loaded).

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "dataload/GenDataLoader.h"
#include "dataload/HardInfo.h"
#include "dataload/tests/GenDataTestSupport.h"

namespace {

namespace fs = std::filesystem;
using sp::dataload::UnitKind;
using sp::dataload::unitKindDesc;
using sp::dataload::test::FakeUnit;

// A private root holding the installed generation data.
class BenchRoot {
public:
    BenchRoot()
    {
        char tmpl[] = "/tmp/gendata-bench-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr)
            std::abort();
        dir_ = tmpl;
        fs::create_directories(dir_ + "/sp");
        fs::copy(fs::path(SP_SOURCE_DIR) / "data/sp/gendata", dir_ + "/sp/gendata", fs::copy_options::recursive);
        ::setenv("SP_ROOT", dir_.c_str(), 1);
    }
    ~BenchRoot()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

struct Chassis {
    struct Unit {
        UnitKind kind;
        std::unique_ptr<FakeUnit> unit;
    };
    std::vector<Unit> units;

    Chassis()
    {
        int id = 1;
        auto add = [&](UnitKind k, int type, uint16_t gen) {
            const auto& d = unitKindDesc(k);
            auto u = std::make_unique<FakeUnit>(d.componentType, 0, id++);
            u->setInstalled(true);
            std::vector<uint8_t> rec(d.recordSize, 0);
            if (d.typeOffset >= 0)
                rec[static_cast<size_t>(d.typeOffset)] = static_cast<uint8_t>(type);
            std::memcpy(rec.data() + d.genIdOffset, &gen, 2);
            u->record() = rec;
            units.push_back({k, std::move(u)});
        };
        for (int cmu = 0; cmu < 8; ++cmu) {
            add(UnitKind::CMU, 0, 0x0100);
            for (int cpu = 0; cpu < 2; ++cpu) {
                for (UnitKind k : {UnitKind::CPU, UnitKind::IOC, UnitKind::RNR, UnitKind::RNI})
                    add(k, 0x11, 0x0200);
            }
            for (int aoc = 0; aoc < 3; ++aoc)
                add(UnitKind::AOC, 0, 0x0101);
        }
        add(UnitKind::BIOU, 0, 0x0100);
        add(UnitKind::GIOU, 0, 0x0200);
    }

    void fill(sp::dataload::GenDataLoader& loader)
    {
        for (auto& u : units)
            loader.fill(u.kind, u.unit.get());
    }
};

void BM_FullChassisFillColdStore(benchmark::State& state)
{
    BenchRoot root;
    Chassis chassis;
    for (auto _ : state) {
        sp::dataload::GenDataLoader loader(nullptr);
        chassis.fill(loader);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chassis.units.size()));
}
BENCHMARK(BM_FullChassisFillColdStore)->Unit(benchmark::kMillisecond);

void BM_FullChassisFillWarmStore(benchmark::State& state)
{
    BenchRoot root;
    Chassis chassis;
    sp::dataload::GenDataLoader loader(nullptr);
    chassis.fill(loader);  // loads every file once
    for (auto _ : state)
        chassis.fill(loader);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chassis.units.size()));
}
BENCHMARK(BM_FullChassisFillWarmStore)->Unit(benchmark::kMillisecond);

void BM_ParseCpuFile(benchmark::State& state)
{
    BenchRoot root;
    for (auto _ : state) {
        sp::dataload::GenDataStore store;
        benchmark::DoNotOptimize(store.getProperties("/sp/gendata/CPU/cpu.gendata"));
    }
}
BENCHMARK(BM_ParseCpuFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
