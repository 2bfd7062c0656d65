// The I/O controller initialisation's debug load with a fuzzed image file,
// on an in-process chassis. The input is a switch byte followed by the file
// "/dvt/fsmnt/io/firmware/pe/temp_ipf.dat" (its directory and image words,
// big-endian), read as CPUIOC_INIT reads it with debug word 40 bits 0 to 2
// set. The switch byte chooses the plug-in's cheap debug bits of word 40
// (see kSwitches): most of all, the PE core BIST runs only when its bit 0
// is set. The BIST is a quarter of a whole initialisation and does not
// depend on the file, so most inputs skip it, and the fuzzer still reaches
// it (and its unchecked form) when it wants. Nothing may crash, and the
// entry ends with 0 or -1.

#include "FuzzSupport.h"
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

// Debug word 40 of every input: the debug load (bit 0) taking both images
// word by word (bit 1) from the file (bit 2).
constexpr uint32_t kFileLoad = 0x7;
// Bit i of the switch byte -> the bits of word 40 it sets. Bit 0 is read
// the other way round: clear, it sets bit 4 (skip the PE core BIST). The
// bits that repeat the whole load (19 second pass, 29 sixteen attempts)
// are left out: they would multiply the cost of an input and reach no
// path of their own that one pass does not.
constexpr uint32_t kSwitches[8] = {
    0,         // 0: run the PE core BIST (clear: bit 4, skip it)
    1u << 5,   // 1: no BIST result check
    1u << 6,   // 2: "pe all reset" before the load
    1u << 3,   // 3: a narrow PHY status shrinks the lanes instead of failing
    1u << 27,  // 4: ... but the shrink is disabled (16 lanes)
    1u << 28,  // 5: a SerDes interrupt that stays busy is accepted
    1u << 30,  // 6: the lanes' interrupts enabled one at a time
    0,         // 7: not used
};

uint32_t debugWord(uint8_t sw)
{
    uint32_t w = kFileLoad;
    if (!(sw & 1u))
        w |= 1u << 4;
    for (unsigned i = 1; i < 8; ++i)
        if (sw >> i & 1u)
            w |= kSwitches[i];
    return w;
}

class Stack {
public:
    Stack() : engine_({CPUIOC_PLUGIN_PATH}, "1000")
    {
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
    void run(uint8_t sw, const uint8_t* in, size_t n)
    {
        setDebugWord(debugWord(sw));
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
    // Word 40 of the setup information, written only when it changes.
    void setDebugWord(uint32_t w40)
    {
        if (w40 == w40_)
            return;
        uint8_t setup[768] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        memcpy(setup + 4 * 40, &w40, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
        w40_ = w40;
    }

    sp::test::EngineOnChassis engine_;
    std::string file_;
    uint32_t w40_ = 0;
};

} // namespace

// Every image word is an SBus write of its own, six mailbox accesses on
// the same path for every word, and nothing of the load depends on an
// image's length but whether the file holds it: the I/O controller checks
// an image by its magic, length and CRC, which four words already carry,
// and a directory entry naming words past the file is read from a short
// file as well as from a long one. So the file is bounded to the
// directory (192 bytes) and 64 image words in all: a longer image only
// repeats the SBus write, about a quarter of a millisecond a word under
// the sanitizers (the seeds' two images are 8 words each). The switch
// byte comes on top.
constexpr size_t kMaxFile = 192 + 4 * 64;
constexpr size_t kMaxInput = 1 + kMaxFile;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // libFuzzer makes inputs up to this length unless told otherwise (a
    // -max_len of the command line comes later and wins), so that no run
    // is spent on an input this target refuses.
    static char flag[] = "-max_len=449";
    fuzz_support::chassisScheduleFlags(argc, argv, {flag});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t n)
{
    static Stack stack;
    if (n > kMaxInput)
        return 0;
    // An empty input is an empty file with every switch clear.
    const uint8_t sw = n ? in[0] : 0;
    stack.run(sw, n ? in + 1 : in, n ? n - 1 : 0);
    return 0;
}
