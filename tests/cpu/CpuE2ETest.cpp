// hapinvoke dumps the registers of a simulated CPU through the CPU
// plug-in, against vchassisd on a temporary root with the default chassis
// data (which lists the plug-in in the engine configuration).

#include "../common/ChassisE2E.h"

#include <string>

using sp::test::e2e::has;
using sp::test::e2e::ToolRun;

namespace {

// Real time: the dump makes a few thousand service-port transfers through
// vchassisd on the clock of a chassis (the fast clock's runs are below).
class CpuE2E : public sp::test::e2e::ChassisE2E {
protected:
    CpuE2E() : ChassisE2E({CPU_HAPINVOKE, CPU_VCHASSISD, CPU_PLUGIN, "libzq_hap_CPU.so", "1"}) {}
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
// in flight (also under a user-mode emulator).
class CpuE2EFastClock : public sp::test::e2e::ChassisE2E {
protected:
    CpuE2EFastClock()
        : ChassisE2E({CPU_HAPINVOKE, CPU_VCHASSISD, CPU_PLUGIN, "libzq_hap_CPU.so", "1000"})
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

namespace {

// Errors vchassis raises on node 2's CPU (core 20's AS bits 31 and 25 with
// its SFST capture state, the chip's bit 11) are found by hapinvoke level by
// level, the core capture is frozen, read and released, and the reset words
// clear what they name: core bit 31 stays.
TEST_F(CpuE2EFastClock, RaisedErrorsAreFoundCapturedAndCleared)
{
    using sp::test::e2e::runTool;
    ToolRun r = runTool({CPU_CPUFRU}, root_.path("/tmp/cpufru.out"));
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(vchassis({"cpu", "2", "err", "core", "20", "0x82400000"}).code, 0);
    ASSERT_EQ(vchassis({"cpu", "2", "err", "chip", "0x800"}).code, 0);
    struct Step {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const Step steps[] = {
        {{"CPU_E_ERPAS_READ", "-D", "0"}, {"DATA[0000-0000]: 00000005"}},
        {{"CPU_E_ERAS_READ", "-P", "7", "-D", "0,0,0"}, {"DATA[0000-0002]: 84200000 00000000 00800000"}},
        {{"CPU_E_RC_FREEZE", "-P", "1,0x08000000"}, {}},
        {{"CPU_E_RC_READ", "-P", "1,0x08000000", "-D", "0", "2000"},
         {"DATA[0000-0003]: 00001000 00000012 00000100 00000002", "DATA[0024-0027]: 00000000 00000000 00000000 82400000"}},
        {{"CPU_E_RC_RELEASE", "-P", "1,0x08000000"}, {}},
        {{"CPU_E_ERAS_RESET", "-P", "5", "-D", "0x84200000,0,0x00800000"}, {}},
        {{"CPU_E_ERAS_READ", "-P", "7", "-D", "0,0,0"}, {"DATA[0000-0002]: 80000000 00000000 00000000"}},
    };
    for (const Step& s : steps) {
        std::vector<std::string> args{"/NODE#2"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        r = hapinvoke(args);
        EXPECT_EQ(r.code, 0) << s.args[0] << "\n" << r.out;
        for (const std::string& l : s.lines)
            EXPECT_TRUE(has(r.out, l)) << s.args[0] << ": " << l << "\n" << r.out;
    }
    r = vchassis({"cpu", "2", "err", "show"});
    EXPECT_TRUE(has(r.out, "chip AS 0x00000000")) << r.out;
    EXPECT_TRUE(has(r.out, "CORE#20 AS 0x80000000 IMR 0x00000000 ERST 0x00000000 DPST 0x00000000 SFST 0x00000000"))
        << r.out;
}

} // namespace
