// The debug file of dummy fan speeds from arbitrary text and targets: only
// the eight speed words of fans in the target change, and the count of
// speeds set never exceeds the text's lines.
#include "platform/supervise/zqpdklib_fan_rotation.h"
#include "testsupport/TestRoot.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The parser's trace records go to the trace ring under the root.
static sp::test::TempRoot g_root;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t target = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    uint32_t speeds[9];
    for (uint32_t i = 0; i < 9; ++i)
        speeds[i] = 0xA5A50000u + i;
    const int set = parse_fan_check_dummy_data(text, target, speeds);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (set < 0 || set > lines)
        std::abort();
    for (uint32_t i = 0; i < 9; ++i)
        if ((i >= 8 || (target & (1u << i)) == 0) && speeds[i] != 0xA5A50000u + i)
            std::abort();
    return 0;
}
