// A CMU's current-hardware record (set-points from its FRU ROM, outside
// input) fuzzed, then a router's stand-by, power-on and power-off on an
// in-process chassis with the voltage checks forced to pass (debug word 47
// bit 2): the entries end with 0 or -1, and no regulator is given a VID or
// a voltage word wider than 16 bits.

#include "ChassisTarget.h"
#include "dataload/CmuHardInfo.h"
#include "model/power/PowerModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"
#include "VChassis.h"
#include "testsupport/TestRoot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace sp::sysobj;
namespace power = sp::sim::power;

class Stack {
public:
    Stack() : engine_({BOB_PLUGIN_PATH}, "100000")
    {
        uint8_t setup[768] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        const uint32_t w47 = 0x4;
        memcpy(setup + 4 * 47, &w47, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
        pw_ = power::of(engine_.chassis().model());
        if (!pw_)
            abort();
        for (const char* mode : {"STBYON", "PON"})
            if (run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_RESET", mode) != 0)
                abort();
        if (run("/SYSTEM#0/CMUC#0", "BOB_R_CMUC_RESET", "STBYON") != 0)
            abort();
    }

    void run(const uint8_t* in, size_t n)
    {
        // The first bytes land on the set-points (from the CMU rail's at
        // 0x2024 on), the rest on the record's start.
        current_cmu_hard_info_t rec {};
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&rec);
        constexpr size_t kHead = 0x2000, kHeadLen = 0x100;
        const size_t head = n < kHeadLen ? n : kHeadLen;
        memcpy(bytes + kHead, in, head);
        const size_t rest = n - head < kHead ? n - head : kHead;
        memcpy(bytes, in + head, rest);
        TreePath("/SYSTEM#0/CMU#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, &rec, sizeof rec);
        for (auto& pol : pw_->routerPol[0])
            if (pol)
                pol->clearWrites();
        run("/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0", "BOB_R_ROUTERNODE_RESET", "STBYON");
        run("/SYSTEM#0/ROUTER#0", "BOB_R_ROUTER_RESET", "PON");
        run("/SYSTEM#0/ROUTER#0", "BOB_R_ROUTER_RESET", "POFF");
        // VOUT_COMMAND, the VID register and the trim and margin words: two
        // bytes each, never more. The core regulator's VID stays inside the
        // margin around its 0.8 V design value (0.64 V to 0.96 V): a set-point
        // outside it takes the design value.
        for (int i = 0; i < 7; ++i) {
            auto& pol = pw_->routerPol[0][i];
            if (!pol)
                continue;
            for (const auto& w : pol->writes()) {
                if (w.command != 0x21 && w.command != 0xE5 && w.command != 0xD4 && w.command != 0xD6)
                    continue;
                if (w.data.size() > 2)
                    abort();
                const unsigned vid = w.data.size() == 2 ? w.data[0] | (w.data[1] << 8) : 0;
                if (i == 0 && (w.command == 0x21 || w.command == 0xE5) && (vid < 78 || vid > 143))
                    abort();
            }
        }
    }

private:
    int run(const char* path, const char* hap, const char* mode)
    {
        std::vector<unsigned int> para(8, 0);
        unsigned int data[64] = {};
        const auto r = engine_.exec(path, hap, mode, para, data);
        if (r.rc != 0 && r.rc != -1)
            abort();
        return r.rc;
    }

    sp::test::EngineOnChassis engine_;
    power::PowerDevices* pw_ = nullptr;
};

} // namespace

namespace {
Stack* g_stack = nullptr;
}

// The chassis in stand-by before the first input: that start takes longer
// than one input may.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_stack = fuzz_support::startStack<Stack>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t n)
{
    g_stack->run(in, n);
    fuzz_support::endInput();
    return 0;
}
