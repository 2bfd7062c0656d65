// hapinvoke dumps the registers of a simulated CPU through the CPU
// plug-in, against vchassisd on a temporary root with the default chassis
// data (which lists the plug-in in the engine configuration).

#include "../common/ChassisE2E.h"

#include <string>

using sp::test::e2e::has;
using sp::test::e2e::ToolRun;

namespace {

// Real time: the dump makes a few thousand service-port transfers through
// vchassisd, and an emulated 32-bit run is slow enough for the API's own
// access waits to run out on a fast clock.
class CpuE2E : public sp::test::e2e::ChassisE2E {
protected:
    CpuE2E() : ChassisE2E({CPU_HAPINVOKE, CPU_VCHASSISD, CPU_VCHASSIS, CPU_PLUGIN, "libzq_hap_CPU.so", "1"}) {}
};

TEST_F(CpuE2E, DumpShowsTheVersionWordAndTheCoresTheChassisMarksAvailable)
{
    ToolRun r = hapinvoke({"/NODE#0", "CPU_D_DUMP", "-P", "0x1000000", "-D", "0", "4"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0000]: 00100101")) << r.out;

    for (int c = 1; c < 52; ++c)
        ASSERT_EQ(vchassis({"cpu", "0", "core", std::to_string(c), "off"}).code, 0);
    ASSERT_EQ(vchassis({"cpu", "0", "core", "51", "on"}).code, 0);
    r = hapinvoke({"/NODE#0", "CPU_D_DUMP", "-P", "1000", "-D", "0", "30c0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[3060-3063]: 00000033")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0060-0063]: 00000000 00000000 00000000 00000000")) << r.out;

    r = hapinvoke({"/NODE#0", "CPU_D_DUMP", "-P", "a"});
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "0x01020002")) << r.out;
}

// The clock the chassis runs on (scripts/spenv): a transfer's time-out
// passes in a few real milliseconds, so the whole-core dump's two thousand
// transfers end normally only when each time-out waits for the completion
// in flight. (Under a user-mode emulator the API's own waits need the real
// clock.)
class CpuE2EFastClock : public sp::test::e2e::ChassisE2E {
protected:
    CpuE2EFastClock()
        : ChassisE2E({CPU_HAPINVOKE, CPU_VCHASSISD, CPU_VCHASSIS, CPU_PLUGIN, "libzq_hap_CPU.so",
                      sp::test::underEmulator() ? "1" : "1000"})
    {
    }
};

TEST_F(CpuE2EFastClock, WholeCoreDumpEndsNormally)
{
    ToolRun r = hapinvoke({"/NODE#0", "CPU_D_DUMP", "-P", "1000", "-D", "0", "30c0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(has(r.out, "error")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[3116-3119]:")) << r.out;
}

} // namespace
