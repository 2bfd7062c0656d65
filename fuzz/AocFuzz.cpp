// Optical module memory is outside input: a fuzzed image of module 0's
// lower page and upper pages 0-3 (and its generation-data threshold) read
// through the identification, information, ERAS/ERASM and regular
// extraction entries on an in-process chassis. Nothing may crash, every
// entry ends with 0 or -1, and the 160-word dump stays in its share of DATA.

#include "ChassisTarget.h"
#include "VChassis.h"
#include "dataload/AocHardInfo.h"
#include "model/aoc/AocModel.h"
#include "model/env/EnvModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace sp::sysobj;

class Stack {
public:
    Stack() : engine_({AOC_PLUGIN_PATH}, "100000")
    {
        for (int n = 0; n < 3; ++n) {
            uint32_t common[8] = {0x80000000u};
            TreePath("/SYSTEM#0/CMU#0/AOC#" + std::to_string(n))
                .getComponent()
                ->setProperty(PROP_CURRENT_COMMON_INFO, common, sizeof common);
        }
        // Modules powered and out of reset (expander 21's output register).
        auto* env = sp::sim::env::of(engine_.chassis().model());
        const uint8_t w[3] = {2, 0x22, 0x02};
        env->cmu[0][1]->write(w, 3);
        module_ = sp::sim::aoc::of(engine_.chassis().model())->module[0][0].get();
    }

    void run(const uint8_t* in, size_t n)
    {
        // Bytes 0-1: the threshold; then 128 bytes of the lower page and
        // 128 of each upper page, as far as the input goes.
        current_aoc_hard_info_t hard{};
        if (n >= 2)
            hard.gendata.rssi_threshold = static_cast<uint16_t>(in[0] << 8 | in[1]);
        hard.gendata.chk_genid = 0x301;
        TreePath("/SYSTEM#0/CMU#0/AOC#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, &hard, sizeof hard);
        size_t at = n >= 2 ? 2 : n;
        for (int page = -1; page < 4 && at < n; ++page)
            for (unsigned reg = 0; reg < 128 && at < n; ++reg, ++at)
                module_->poke(page < 0 ? 0 : page, page < 0 ? reg : 128 + reg, in[at]);
        exec("AOC_R_CMUC_GENID", "READ", {0x1});
        exec("AOC_R_CMUC_GET_INFO", "READ", {0x1});
        exec("AOC_E_ERAS_0_READ", "READ", {0x80000000u});
        exec("AOC_E_ERASM_0_READ", "READ", {0x80000000u});
        exec("AOC_R_CMUC_ERAS_ICC_READ", "READ", {0x80});
        std::vector<unsigned int> data(480 + 16, 0xA5A5A5A5u);
        exec("AOC_E_CMUC_REGULAR_EXTRACTION", "READ", {0x1}, &data);
        for (size_t i = 160; i < data.size(); ++i)
            if (data[i] != 0xA5A5A5A5u)
                abort();
    }

private:
    void exec(const char* hap, const char* mode, std::vector<unsigned int> para,
              std::vector<unsigned int>* data = nullptr)
    {
        std::vector<unsigned int> own(512, 0);
        para.resize(64, 0);
        const auto r = engine_.exec("/SYSTEM#0/CMUC#0", hap, mode, para, data ? data->data() : own.data());
        if (r.rc != 0 && r.rc != -1)
            abort();
    }

    sp::test::EngineOnChassis engine_;
    sp::sim::aoc::OpticalModule* module_ = nullptr;
};

Stack* g_stack = nullptr;

} // namespace

// The chassis and the engine before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_stack = fuzz_support::startStack<Stack>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t n)
{
    if (n > 2 + 5 * 128)
        return 0;
    g_stack->run(in, n);
    fuzz_support::endInput();
    return 0;
}
