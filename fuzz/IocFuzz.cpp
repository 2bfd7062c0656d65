// The I/O controller initialisation's debug load with a fuzzed image file:
// the input is the file "/dvt/fsmnt/io/firmware/pe/temp_ipf.dat" (its
// directory and image words, big-endian), read as CPUIOC_INIT reads it
// with debug word 40 bits 0 to 2 set, on an in-process chassis. Nothing
// may crash, and the entry ends with 0 or -1.

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace sp::sysobj;

class Stack {
public:
    Stack() : engine_({CPUIOC_PLUGIN_PATH}, "1000")
    {
        uint8_t setup[768] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        const uint32_t w40 = 0x7;
        memcpy(setup + 4 * 40, &w40, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
        file_ = engine_.root() + "/dvt/fsmnt/io/firmware/pe";
        std::string mk = file_;
        for (size_t p = engine_.root().size() + 1; (p = mk.find('/', p)) != std::string::npos; ++p) {
            mk[p] = '\0';
            (void)mkdir(mk.c_str(), 0700);
            mk[p] = '/';
        }
        (void)mkdir(mk.c_str(), 0700);
        file_ += "/temp_ipf.dat";
    }
    void run(const uint8_t* in, size_t n)
    {
        {
            std::ofstream f(file_, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(in), static_cast<std::streamsize>(n));
        }
        std::vector<unsigned int> para(8, 0);
        unsigned int data[8] = {};
        const auto r = engine_.exec("/SYSTEM#0/NODE#4", "CPUIOC_INIT", "", para, data);
        if (r.rc != 0 && r.rc != -1)
            abort();
    }

private:
    sp::test::EngineOnChassis engine_;
    std::string file_;
};

} // namespace

// Every image word is an SBus write of its own, seven board-controller
// I/Os on the same path for every word: 1 KiB holds the directory (192
// bytes) and images of up to 208 words together, every path of the load
// (the seed's two images are 160 words). Longer inputs would only repeat
// that path.
constexpr size_t kMaxInput = 1024;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // libFuzzer makes inputs up to this length unless told otherwise (a
    // -max_len of the command line comes later and wins), so that no run
    // is spent on an input this target refuses.
    static char flag[] = "-max_len=1024";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), flag);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t n)
{
    static Stack stack;
    if (n > kMaxInput)
        return 0;
    stack.run(in, n);
    return 0;
}
