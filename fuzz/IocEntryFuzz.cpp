// The I/O controller plug-in's entries with fuzzed arguments on an
// in-process chassis: byte 0 picks the entry, the rest is its input.
//   0: CPUIOC_PE_MSI with a 128-byte error registration record as a node
//      reports it (zero-filled when short);
//   1: CPUIOC_REG_ACCESS with three input words and a mode picked by byte 1;
//   2: CPUIOC_I2C_RW with one input word, two data words and a mode.
// Nothing may crash, and every entry ends with 0 or -1. PE_MSI may only
// change bytes 0 to 31 of the record.

#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const kModes[] = {"READ", "read", "WRITE", "write", "Read", ""};

uint32_t wordAt(const uint8_t* in, size_t n, size_t k)
{
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i)
        w = w << 8 | (4 * k + i < n ? in[4 * k + i] : 0);
    return w;
}

class Stack {
public:
    Stack() : engine_({CPUIOC_PLUGIN_PATH}, "1000"), data_(2 * 12498 + 8, 0) {}
    void run(const uint8_t* in, size_t n)
    {
        if (n < 2)
            return;
        const uint8_t which = in[0] % 3, m = in[1];
        in += 2;
        n -= 2;
        std::vector<unsigned int> para(40, 0);
        std::fill(data_.begin(), data_.end(), 0);
        const char* hap = "CPUIOC_PE_MSI";
        const char* mode = kModes[m % 6];
        if (which == 0) {
            std::memcpy(data_.data(), in, n < 128 ? n : 128);
        } else if (which == 1) {
            hap = "CPUIOC_REG_ACCESS";
            for (size_t k = 0; k < 3; ++k)
                para[k] = wordAt(in, n, k);
            // Runs the limit check accepts stay short, for the fuzzer's pace.
            if (para[2] <= 12498)
                para[2] %= 17;
            for (size_t k = 0; k < 34; ++k)
                data_[k] = wordAt(in, n, 3 + k);
        } else {
            hap = "CPUIOC_I2C_RW";
            para[0] = wordAt(in, n, 0);
            data_[0] = wordAt(in, n, 1);
            data_[1] = wordAt(in, n, 2);
        }
        std::vector<unsigned int> before(data_.begin() + 8, data_.begin() + 32);
        const auto r = engine_.exec("/SYSTEM#0/NODE#4", hap, mode, para, data_.data());
        if (r.rc != 0 && r.rc != -1)
            abort();
        if (which == 0 && !std::equal(before.begin(), before.end(), data_.begin() + 8))
            abort();
    }

private:
    sp::test::EngineOnChassis engine_;
    std::vector<unsigned int> data_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t n)
{
    static Stack stack;
    if (n > 4096)
        return 0;
    stack.run(in, n);
    return 0;
}
