// Decoding of the start-up error sources: the boot loader's interface file
// and a start-up script's result.

#include "platform/init/StartupSources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace sp::platinit;

// Builds a 1024-byte image with the error count at byte 84 and 32-byte entries from byte 88. The
// count is independent of the entries written, so a test can claim more than the file holds. Keep
// filled at 29 or less: entry 28 ends at byte 1016, and another would run past the vector.
std::vector<unsigned char> ubootFile(uint32_t count, int filled)
{
    std::vector<unsigned char> f(1024, 0);
    std::memcpy(&f[84], &count, 4);
    for (int i = 0; i < filled; ++i) {
        unsigned char* e = &f[88 + 32 * static_cast<size_t>(i)];
        const std::string ras = "BFW_IDIAG_" + std::to_string(10 + i) + "_LONG_TAIL";   // more than 15
        // Fills all 16 bytes without a terminator, so the reader has to cut the code itself:
        // "BFW_IDIAG_10_LON" is expected back as "BFW_IDIAG_10_LO".
        std::memcpy(e, ras.data(), 16);
        const int32_t sec = 1700000000 + i;
        std::memcpy(e + 16, &sec, 4);
    }
    return f;
}

TEST(StartupSources, BootLoaderErrorsAreBoundedByTheFile)
{
    const struct {
        uint32_t count;
        // Counts of 30 and above are cut to the 29 entries that fit; the last one would be -1 if
        // taken as signed.
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {29, 29}, {30, 29}, {0xffffffffu, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<unsigned char> f = ubootFile(c.count, 29);
        UbootError e[29];
        ASSERT_EQ(ubootErrors(f.data(), f.size(), e), c.expected);
        for (int i = 0; i < c.expected; ++i) {
            EXPECT_EQ(std::string(e[i].ras), ("BFW_IDIAG_" + std::to_string(10 + i) + "_LONG_TAIL").substr(0, 15));
            EXPECT_EQ(e[i].seconds, 1700000000 + i);
        }
    }
    // The content is valid here, so only the wrong size or the null pointer can cause the -1.
    UbootError e[29];
    const std::vector<unsigned char> f = ubootFile(1, 1);
    for (size_t size : {0ul, 1023ul, 1025ul})
        EXPECT_EQ(ubootErrors(f.data(), size, e), -1) << size;
    EXPECT_EQ(ubootErrors(nullptr, 1024, e), -1);
}

TEST(StartupSources, ScriptResultTakesTheFirstRow)
{
    // A row needs a comma and a code of 1 to 15 characters; the unit may be empty, and a third
    // field is ignored.
    const struct {
        const char* text;
        bool ok;
        const char* unit;
        const char* ras;
    } cases[] = {
        {"/SYSTEM#0/CMU#1/CPU#0,BFW_SYSFMEM_1\n", true, "/SYSTEM#0/CMU#1/CPU#0", "BFW_SYSFMEM_1"},
        {"# comment\n/SYSTEM#0/NODE#3,BFW_CONF_01,extra\nsecond,ROW\n", true, "/SYSTEM#0/NODE#3", "BFW_CONF_01"},
        {"/SYSTEM#0/NODE#3,BFW_CONF_01", true, "/SYSTEM#0/NODE#3", "BFW_CONF_01"},
        {",BFW_CONF_02\n", true, "", "BFW_CONF_02"},
        {"/SYSTEM#0/NODE#3\n", false, "", ""},
        {"/SYSTEM#0/NODE#3,\n", false, "", ""},
        {"/SYSTEM#0/NODE#3,BFW_0123456789AB\n", false, "", ""},   // 16 characters
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        std::string unit, ras;
        ASSERT_EQ(scriptResult(in, unit, ras), c.ok);
        // After a refusal unit and ras are left unchecked, so the empty strings in those rows
        // promise nothing.
        if (c.ok) {
            EXPECT_EQ(unit, c.unit);
            EXPECT_EQ(ras, c.ras);
        }
    }
}

} // namespace
