// The switch's access layer and service entries through the engine: command
// words, plain and SMBus transfers, retries, the port table, the dump, the
// SMBus switch-over, the expander stop and the polling byte.

#include "PcieswFixture.h"

namespace pciesw_test {
namespace {

TEST_F(PcieswTest, Smoke)
{
    unsigned data[4] = {};
    Result r = run(node(2), "PCIESW_I2C_RW", "R", {8, 0x78, 1}, data);
    EXPECT_EQ(r.rc, 0) << r.code;
    EXPECT_EQ(data[0], sw(2).reg(8, 0x78));
}

} // namespace
} // namespace pciesw_test
