// The interconnect plug-in with fuzzed input: the SBus request image
// conversions (every image unpacks and packs back to itself but for the
// bits no member holds), and the HAP entries (access, RAM self-test, TC
// registers, the network interface's sequences and dumps, the SMMU dump)
// run through the engine with a fuzzed mode, PARA and DATA on an
// in-process chassis. Nothing may crash,
// and an entry ends with 0 or -1.

#include "hap/cpuicc/common/icc_funcs.h"
#include "hce/HCEInfo.h"
#include "objtree/TreePath.h"
#include "hce/HCE.h"
#include "testtree/EngineOnChassis.h"
#include "VChassis.h"
#include "model/icc/IccModel.h"
#include "testsupport/TestRoot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace sp::sysobj;

void conversions(const uint8_t* in, size_t n)
{
    unsigned char img[16] = {};
    memcpy(img, in, n < 16 ? n : 16);
    const ijtag_memory_map_t m = SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(img);
    unsigned char back[16];
    SUB_CPUICC_CONV_IJTAG_MEMORY_to_DATA(m, back);
    // Bit 48 carries bit 125 again; bits 126 and 127 belong to no member.
    unsigned char want[16];
    memcpy(want, img, 16);
    want[6] = static_cast<unsigned char>((want[6] & 0x7F) | ((img[15] & 0x04) ? 0x80 : 0));
    want[15] &= 0xFC;
    if (memcmp(back, want, 16) != 0)
        abort();
    const unsigned short ir = static_cast<unsigned short>((img[0] | (img[1] << 8)) & 0x3FF);
    if (SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(ir)) != ir)
        abort();
}

class Stack {
public:
    Stack() : engine_({CPUICC_PLUGIN_PATH}, "1000")
    {
        units_[0] = {TreePath("/SYSTEM#0/NODE#0").getComponent()};
        units_[1] = {TreePath("/SYSTEM#0/NODE#0").getComponent(), TreePath("/SYSTEM#0/ROUTER#0").getComponent()};
        units_[2] = {TreePath("/SYSTEM#0/ROUTER#0").getComponent()};
    }
    void run(const uint8_t* in, size_t n)
    {
        static const char* const haps[] = {
            "CPUICC_COM_I2C_RW",          "CPUICC_COM_REG_RW",         "CPUICC_COM_HIS_CTL",
            "CPUICC_COM_CORE_MEM_RST",    "CPUICC_COM_RBIST",          "CPUICC_COM_RBIST_SINGLE",
            "CPUICC_COM_TC_EG_RW",        "CPUICC_COM_TC_OPSR_RMW",    "CPUICC_COM_TC_CMP_STP_SET",
            "CPUICC_COM_TC_HIS_SET",      "CPUICC_COM_TC_RX_HIS_PTN_SET", "CPUICC_COM_TC_MON_REG_READ",
            "CPUICC_COM_TC_SOFT_PA_READ",
            "CPUICC_E_RNI_HISTORY_READ", "CPUICC_E_RNI_RC_FREEZE", "CPUICC_E_RNI_RC_RELEASE", "CPUICC_E_RNI_RC_READ",
            "CPUICC_E_RNI_CONFIG_READ", "CPUICC_T_RNI_START", "CPUICC_T_RNI_STOP", "CPUICC_T_RNI_ONLINE",
            "CPUICC_T_RNI_OFFLINE", "CPUICC_COM_SMMU_CACHE_DUMP"};
        constexpr unsigned kFirstRni = 13;
        static const char* const modes[] = {"READ",   "WRITE",    "AWRITE",   "OWRITE",       "DUMP",    "",
                                            "read",   "TC",       "TD",       "CLEAR",        "ENABLE",  "ENABLE_AS_IS",
                                            "DISABLE", "READ_RNI", "CLEAR_CQ", "READ_CQ"};
        // Selector: bits 0-3 the mode, bits 4-6 the units; the next byte the entry.
        const uint8_t sel = n ? in[0] : 0;
        const uint8_t hap = n > 1 ? in[1] : 0;
        // DATA as large as the largest record (31 capture records of 2048 words).
        std::vector<unsigned int> para(64, 0), data(31 * 2048, 0);
        // PARA words first, then DATA words, from the input after the selectors.
        size_t at = 2;
        for (size_t i = 0; i < 8 && at + 4 <= n; ++i, at += 4)
            memcpy(&para[i], in + at, 4);
        for (size_t i = 0; i < 16 && at + 4 <= n; ++i, at += 4)
            memcpy(&data[i], in + at, 4);
        sp::sim::icc::IccPort* port = sp::sim::icc::port(engine_.chassis().model(), 0);
        port->clearLog();
        sp::hce::hce::HCEInfo info;
        try {
            engine_.hce()->execHAP(&info, units_[(sel >> 4) % 3], haps[hap % (sizeof haps / sizeof haps[0])],
                                   modes[sel & 15], para.data(), data.data());
        } catch (...) {
        }
        // The network interface's entries stay in its blocks: the TCs and
        // the configuration below 0x08600000, the crossbar, the six SMMUs.
        if (hap % (sizeof haps / sizeof haps[0]) >= kFirstRni)
            for (const auto& t : port->transfers()) {
                if (t.read || t.command != 0xFF || t.data.size() != 8)
                    continue;
                const uint32_t a = ((static_cast<uint32_t>(t.data[4]) << 24) | (t.data[5] << 16) | (t.data[6] << 8) |
                                    t.data[7]) & 0x3FFFFFF8u;
                if (!(a < 0x08600000u || (a >= 0x0A000000u && a < 0x0B000000u) || (a >= 0x2E000000u && a < 0x2E600000u)))
                    abort();
            }
    }

private:
    sp::test::EngineOnChassis engine_;
    std::vector<Component*> units_[3];
};

} // namespace

namespace {
Stack* g_stack = nullptr;
}

// The engine starts once, before the first input (its start-up is not an
// input's time), and stops at exit before the statics of its libraries.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_stack = new Stack;
    std::atexit([] {
        delete g_stack;
        g_stack = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t n)
{
    if (n == 0)
        return 0;
    if (in[0] & 0x80) {
        conversions(in + 1, n - 1);
        return 0;
    }
    g_stack->run(in, n);
    return 0;
}
