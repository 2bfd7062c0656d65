// The CPU plug-in's error, capture, history, dump and memory-service
// entries with fuzzed arguments on an in-process chassis. The input is read
// as: byte 0 picks the entry, byte 1 the mode, eight PARA words, then the
// entry's own input:
//   - the capture reads (CPU_E_RC_READ, CPU_E_MAC_RC_READ): capture array
//     lengths of the generation data (rc_len: up to four entries of any
//     id and length, three bytes each);
//   - the memory-controller status read with its bookkeeping
//     (CPU_E_MAC_ERAS_READ) and the status read (CPU_M_STS_READ): the
//     rescue settings word, a correctable error injected into the MAC
//     (class bit, address, channel, failing bits) and the bytes of the
//     CPU's HAP data record from the stacks' repair records on;
//   - every other entry: the first DATA words.
// Nothing may crash or write past the largest DATA of a CPU entry (512 KiB,
// the sanitizers watch the rest), and every entry ends with 0 or -1.

#include "ChassisTarget.h"
#include "VChassis.h"
#include "dataload/CpuHardInfo.h"
#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/fru/CpuFruFixture.h"
#include "model/Chassis.h"
#include "model/cpu/MemorySide.h"
#include "model/cpu/MemorySideErrors.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

const char* const kModes[] = {"", "READ", "WRITE", "ON", "OFF", "INIT", "read", "HELP"};

enum Input { Words, CaptureLengths, MemoryFault };
struct Entry {
    const char* name;
    Input input;
};
const Entry kEntries[] = {
    // Error registers, capture, histories.
    {"CPU_E_ASG_READ", Words}, {"CPU_E_ASGM_READ", Words}, {"CPU_E_ASGM_WRITE", Words},
    {"CPU_E_ERPAS_READ", Words}, {"CPU_E_ERPASMASK_READ", Words}, {"CPU_E_ERAS_READ", Words},
    {"CPU_E_ERAS_RESET", Words}, {"CPU_E_ERASM_READ", Words}, {"CPU_E_ERASM_WRITE", Words},
    {"CPU_E_ERASSET_WRITE", Words}, {"CPU_E_HISTORY_READ", Words}, {"CPU_E_RC_FREEZE", Words},
    {"CPU_E_RC_RELEASE", Words}, {"CPU_E_RC_READ", CaptureLengths}, {"CPU_E_MAC_RC_READ", CaptureLengths},
    {"CPU_D_CHIS_READ", Words}, {"CPU_D_PHIS_READ", Words}, {"CPU_D_LHAP_SX", Words},
    // Scan-chain dumps and the core buffer read-out.
    {"CPU_D_RDUMP_OPLBS", Words}, {"CPU_D_RDUMP_MTLB", Words}, {"CPU_D_RDUMP_IFTAG", Words},
    {"CPU_D_RDUMP_L2TAG1", Words}, {"CPU_D_AD_OPWB", Words},
    // Memory controllers: error registers, bookkeeping, services.
    {"CPU_E_MAC_ERASM_READ", Words}, {"CPU_E_MAC_ERASM_WRITE", Words}, {"CPU_E_MAC_ERASSET_WRITE", Words},
    {"CPU_E_MAC_ERAS_RESET", Words}, {"CPU_E_MAC_ERPAS_READ", Words}, {"CPU_E_MAC_HISTORY_READ", Words},
    {"CPU_E_MAC_RC_FREEZE", Words}, {"CPU_E_MAC_RC_RELEASE", Words}, {"CPU_E_MAC_ERAS_READ", MemoryFault},
    {"CPU_M_STS_READ", MemoryFault}, {"CPU_M_JTAG_RW", Words}, {"CPU_M_FIRM_OPE", Words},
    {"CPU_M_LOCAL_HAP_CALL", Words}, {"CPU_M_MBIST", Words}, {"CPU_M_FRUID_WRITE", Words},
};
constexpr size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
// The largest fixed DATA of a CPU entry fits 512 KiB.
constexpr size_t kDataWords = 512 * 1024 / 4;

uint32_t wordAt(const uint8_t*& in, size_t& n)
{
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        w = w << 8 | (n ? *in : 0);
        if (n) {
            ++in;
            --n;
        }
    }
    return w;
}

class Stack {
public:
    Stack()
        : engine_({CPU_PLUGIN_PATH, CPUICC_PLUGIN_PATH}, "1000"), data_(kDataWords, 0)
    {
        std::string error;
        if (cpu::fru::load(std::string(SP_SOURCE_DIR) + "/data/sp/etc/cpu_fru.conf", &error) < 0)
            std::abort();
        // The dumps take a node in use.
        const uint32_t inUse = 0x80000000u;
        TreePath("/SYSTEM#0/NODE#0").getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, 0, &inUse, 4);
    }

    void run(const uint8_t* in, size_t n)
    {
        if (n < 2)
            return;
        const Entry& e = kEntries[in[0] % kEntryCount];
        const char* mode = kModes[in[1] % (sizeof kModes / sizeof kModes[0])];
        in += 2;
        n -= 2;
        std::vector<unsigned int> para(64, 0);
        for (size_t k = 0; k < 8; ++k)
            para[k] = wordAt(in, n);
        // One pass of the C library over the 512 KiB (an element loop here
        // would be a coverage callback per word).
        std::memset(data_.data(), 0, data_.size() * sizeof data_[0]);
        Component* cpu = TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent();
        const unsigned gen = offsetof(current_cpu_hard_info_t, gendata);
        if (e.input == CaptureLengths) {
            // Up to four arrays with any length (a full set would make one
            // run take minutes under the sanitizers).
            uint16_t len[256] = {};
            for (unsigned k = 0; k < 4 && n >= 3; ++k, in += 3, n -= 3)
                len[in[0]] = static_cast<uint16_t>(in[1] << 8 | in[2]);
            cpu->setProperty(PROP_CURRENT_HARD_INFO, gen + offsetof(gen_cpu_info_t, rc_len), len, sizeof len);
        } else if (e.input == MemoryFault) {
            const uint32_t rescue = wordAt(in, n);
            cpu->setProperty(PROP_CURRENT_HARD_INFO, gen + offsetof(gen_cpu_info_t, hbm_rescue_setting), &rescue, 4);
            static const int kClasses[7] = {7, 13, 15, 18, 19, 21, 23};
            const uint32_t how = wordAt(in, n), address = wordAt(in, n) & 0x7FFFFFFFu;
            sp::sim::cpu::CorrectableError fault;
            fault.classBit = kClasses[how % 7];
            fault.address = address;
            fault.channel = static_cast<int>((how >> 8) & 7);
            fault.r57Bit19 = (how >> 11) & 1;
            for (unsigned b = 0; b < ((how >> 12) & 7) && n > 0; ++b, ++in, --n)
                fault.bits.emplace_back((*in >> 7) & 1, (*in & 0x7F) % 144);
            sp::sim::cpu::MemorySide* mem = sp::sim::cpu::memory(engine_.chassis().model(), 0);
            if (mem && (how & 0x8000))
                mem->withErrors(static_cast<int>((how >> 16) & 3), [&](sp::sim::cpu::MacErrors& x) {
                    x.inject(fault);
                    return 0;
                });
            current_cpu_hap_info_t h{};
            const size_t at = offsetof(current_cpu_hap_info_t, fru_lsi_info_area);
            std::memcpy(reinterpret_cast<uint8_t*>(&h) + at, in, std::min(n, sizeof h - at));
            cpu->setProperty(PROP_CURRENT_HAP_INFO, reinterpret_cast<const unsigned char*>(&h), sizeof h);
        } else {
            std::memcpy(data_.data(), in, std::min(n, size_t(64) * 4));
        }
        // The long paths of two entries are left to the tests and the
        // benchmarks (seconds each under the sanitizers): the buffer
        // read-out's first ring read fails (its refusals and the way out
        // after a failed scan are fuzzed), and the status read's full
        // capture (function 0) is asked only of a MAC it refuses.
        if (std::strcmp(e.name, "CPU_D_AD_OPWB") == 0) {
            static const char* const kRings[4] = {"0x2C0", "0x220", "0x2A0", "0x260"};
            bool ok = false;
            sp::sim::runCommand(engine_.chassis().model(), {"cpu", "0", "scan", kRings[para[0] & 3], "fail", "1"}, ok);
        }
        if (std::strcmp(e.name, "CPU_M_STS_READ") == 0 && para[0] == 0 && para[1] <= 3)
            para[1] += 4;
        const auto r = engine_.exec("/SYSTEM#0/NODE#0", e.name, mode, para, data_.data());
        if (r.rc != 0 && r.rc != -1)
            std::abort();
    }

private:
    sp::test::EngineOnChassis engine_;
    std::vector<unsigned int> data_;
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
    if (n > 4096)
        return 0;
    g_stack->run(in, n);
    fuzz_support::endInput();
    return 0;
}
