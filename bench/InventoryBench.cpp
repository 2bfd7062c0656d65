// The inventory files of the platform start-up on the default chassis'
// tree: both files written whole (mode 0) per iteration, every unit
// installed, as after a unit insertion or removal. Reported as inventory
// writes per second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/init/PlatInit.h"
#include "prochelp/SystemRecords.h"
#include "testsupport/TestRoot.h"
#include "testtree/DefaultTree.h"

namespace {

namespace fs = std::filesystem;
using sp::sysobj::Component;

// Members are built in order: dir reads root, so root has to stay declared first.
struct BenchRoot {
    sp::test::TempRoot root;
    const std::string dir = root.dir();
    BenchRoot()
    {
        for (const char* sub : {"/conf/sp/db", "/var/nvrdisk/current/db"})
            fs::create_directories(dir + sub);
        // copy_file creates no directories and throws on failure, so /sp/etc must already exist
        // under the temporary root at this point.
        fs::copy_file(std::string(SP_SOURCE_DIR) + "/data/sp/etc/firmup_info.bin", dir + "/sp/etc/firmup_info.bin");
        sp::test::prepareDefaultTree(dir);
        sp::test::startDefaultTree();
        // This local hides the TempRoot member of the same name for the rest of the constructor;
        // paths go through dir.
        Component* root = Component::getRoot();
        current_system_info_t sys{};
        // The record is read, changed in one field and written back whole, so its other fields
        // keep the tree's values.
        root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
        sys.available_psu_slots = 18;
        root->setProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
        std::vector<Component*> all;
        for (int t : {COMPO_CMU, COMPO_CPU, COMPO_BIOU, COMPO_IORC, COMPO_FANU, COMPO_FAN, COMPO_PSU})
            root->findComponent(t, all, false);
        for (Component* c : all) {
            current_common_info_t info{};
            c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
            // The OR sets only the top bit: a status of 0x00000001 becomes 0x80000001.
            info.status |= 0x80000000u;
            c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        }
    }
    // The body runs before the members are destroyed, so the tree is torn down while its temporary
    // directory still exists.
    ~BenchRoot()
    {
        Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
};

void BM_InventoryWrite(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; being
    // static, the tree is built once, outside the timed loop.
    static BenchRoot root;
    for (auto _ : state)
        zqpdklib_init_fruinfo_file(0, nullptr);
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides by the measured CPU time, as UseRealTime is not set: 50 iterations in 2 s
    // give 25.
    state.counters["writes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InventoryWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
