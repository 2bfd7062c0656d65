// The PCIe switch plug-in with outside input: the 128-byte error record of
// the node firmware through the four error entries, and configuration-space
// replay images through the capability walk (PCIESW_ERR_MSG in replay mode
// reads the image of the reporting function). Nothing may crash, read out
// of range or walk without end, and an entry ends with 0 or -1.

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

class Stack {
public:
    Stack() : engine_({PCIESW_PLUGIN_PATH}, "1000")
    {
        std::filesystem::create_directories(engine_.root() + "/dvt");
        // The switches talk SMBus, as after their initialisation.
        std::vector<unsigned int> para(8, 0), data(32, 0);
        for (int n : {2, 4, 10})
            engine_.exec("/SYSTEM#0/NODE#" + std::to_string(n), "PCIESW_SMBUS_EN", "", para, data.data());
    }

    void debugWord42(uint32_t v)
    {
        uint32_t setup[192] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        setup[42] = v;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    }

    // 0, or -1 when the engine reported the entry's failure.
    int exec(int node, const char* hap, std::vector<unsigned int>& para, std::vector<unsigned int>& data)
    {
        return engine_.exec("/SYSTEM#0/NODE#" + std::to_string(node), hap, "", para, data.data()).rc;
    }

    // A record from the node firmware: selector byte, two PARA words, the
    // record (zero-padded to 128 bytes).
    void record(const uint8_t* in, size_t n)
    {
        static const char* const haps[] = {"PCIESW_ERR_MSG", "PCIESW_ERR_MSI", "PCIESW_CARD_MSI", "PCIESW_SPDCHG"};
        static const int nodes[] = {2, 4, 10};
        const uint8_t sel = in[0];
        std::vector<unsigned int> para(8, 0), data(32, 0);
        size_t at = 1;
        for (size_t i = 0; i < 2 && at + 4 <= n; ++i, at += 4)
            std::memcpy(&para[i], in + at, 4);
        if (at < n)
            std::memcpy(data.data(), in + at, n - at < 128 ? n - at : 128);
        debugWord42(0);
        const int rc = exec(nodes[(sel >> 2) % 3], haps[sel & 3], para, data);
        if (rc != 0 && rc != -1)
            abort();
    }

    // A replay image of the function an error message names.
    void image(const uint8_t* in, size_t n)
    {
        const uint16_t bdf = static_cast<uint16_t>((in[0] & 0x7F) << 8);
        char name[64];
        snprintf(name, sizeof name, "/dvt/cfg.%04x.bin", bdf);
        std::ofstream(engine_.root() + name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(in + 1), static_cast<std::streamsize>(n - 1));
        std::vector<unsigned int> para(8, 0), data(32, 0);
        std::memcpy(data.data(), "IOC_O_MSGU_Bssd", 15);
        reinterpret_cast<uint8_t*>(data.data())[19] = static_cast<uint8_t>(bdf >> 8);
        debugWord42(0x4000);
        const int rc = exec(2, "PCIESW_ERR_MSG", para, data);
        if (rc != 0 && rc != -1)
            abort();
        std::remove((engine_.root() + name).c_str());
    }

private:
    sp::test::EngineOnChassis engine_;
};

Stack* g_stack = nullptr;

} // namespace

// The engine starts once, before the first input, and stops at exit before
// the statics of its libraries.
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
    if (in[0] & 0x80)
        g_stack->image(in, n);
    else
        g_stack->record(in, n);
    return 0;
}
