// The console transmit log read through the driver and the device layer
// from the in-process simulated chassis.

#include "sbcreg/SBCRegAccesser.h"

#include "VChassis.h"
#include "model/Chassis.h"
#include "model/sbc/SbcModel.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives each test a new simulated chassis installed in this process, so log text from one test
// cannot reach another.
class SbcRegTxLog : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        chassis_ = std::make_unique<sp::sim::VChassis>();
        chassis_->installInProcess();
    }
    void TearDown() override { chassis_.reset(); }
    std::string vchassis(const std::vector<std::string>& args)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(chassis_->model(), args, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }
    // A full log has no terminating zero, so the length is bounded by the buffer size.
    static std::string text(const std::vector<char>& b) { return std::string(b.data(), strnlen(b.data(), b.size())); }
    std::unique_ptr<sp::sim::VChassis> chassis_;
};

TEST_F(SbcRegTxLog, EachChannelKeepsItsOwnTextAndTheNewestEightKiB)
{
    vchassis({"sbc", "node3", "txlog", "panic:", "kernel", "BUG\\n"});
    vchassis({"sbc", "node3", "txlog", "halted"});
    vchassis({"sbc", "bobc", "txlog", "bob", "console"});
    std::vector<char> buf(SBCREG_TXLOG_SIZE, 'x');
    // Channel 16 was sent nothing, so its empty result shows that text for channels 3 and 24 stays
    // in their own windows.
    struct Case {
        unsigned char channel;
        std::string expect;
    } cases[] = {{3, "panic: kernel BUG\nhalted"}, {24, "bob console"}, {16, ""}};
    for (const auto& c : cases) {
        // Refilled for each channel, so the zero expected in the last byte must come from this
        // read and not from an earlier one.
        std::fill(buf.begin(), buf.end(), 'x');
        SBCRegAccesser acc(c.channel);
        ASSERT_EQ(acc.readTxLogBuffer(buf.data()), 0) << int(c.channel);
        EXPECT_EQ(text(buf), c.expect) << int(c.channel);
        EXPECT_EQ(buf.back(), 0) << "the rest of the window is zero";
    }
    // Past 8 KiB the oldest text drops out at the front.
    sp::sim::sbc::appendTxLog(chassis_->model(), 3, std::string(8190, 'a') + "END");
    SBCRegAccesser acc(3);
    ASSERT_EQ(acc.readTxLogBuffer(buf.data()), 0);
    // The 24 older bytes and the 8193 new ones exceed 8192 by 25, so all the old text and one 'a'
    // drop out, leaving 8189 'a' and then "END".
    EXPECT_EQ(std::string(buf.data(), 8), std::string(5, 'a') + "aaa");
    EXPECT_EQ(std::string(buf.data() + buf.size() - 3, 3), "END");
    EXPECT_EQ(std::string(buf.data(), 1), "a") << "no byte of the older text is left";
}

TEST_F(SbcRegTxLog, BadArgumentsAreRefused)
{
    std::vector<char> buf(SBCREG_TXLOG_SIZE);
    // 25 is the first number past the last channel, and the buffer is valid, so only the channel
    // can cause the refusal.
    EXPECT_EQ(SBCRegAccesser(25).readTxLogBuffer(buf.data()), -1);
    EXPECT_EQ(SBCRegAccesser(0).readTxLogBuffer(nullptr), -1);
}

} // namespace
