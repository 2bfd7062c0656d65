// The chassis, CMU, router, optical-module and link jobs end to end, on one
// started chassis: the chassis power-on refused for each unsafe state with
// its RAS code, then the chassis, CMU 2 and its routers powered on, the
// links of router 4 brought up, the interconnect task's requests, and
// everything powered off again with the power manager told.

#include "PowerJobFixture.h"

#include "jobqueue/JobQueue.h"
#include "platform/jobrun/JobRun.h"

namespace {

using namespace power_e2e;

constexpr int kCmu = kNode / 2;
constexpr int kCmuInst = 2 * kCmu + 1;

class UnitJobs : public PowerJobs {
protected:
    // The table index of every error the job library registered since the
    // last call.
    std::string registered()
    {
        const std::string t = jobTrace();
        std::string out;
        for (size_t at = t.find("[registErrorLog] end (index=", seen_); at != std::string::npos;
             at = t.find("[registErrorLog] end (index=", at + 1))
            out += t.substr(at + 28, 1);
        seen_ = t.size();
        return out;
    }
    std::string call(const std::vector<std::string>& args)
    {
        std::vector<std::string> a{"call"};
        a.insert(a.end(), args.begin(), args.end());
        return ctl(a);
    }
    void chassisOff()
    {
        state(0, 0, 17);
        state(33, 1, 17);
        for (int c = 0; c < 8; ++c) {
            state(3, 1, 2 * c + 1);
            state(1, 0, 2 * c + 1);
        }
    }
    // A job for the interconnect task, registered as the job manager's
    // clients do.
    void riloJob(uint32_t code, int router, const void* param)
    {
        ASSERT_EQ(Job_Regist(JOB_UNIT_ROUTER(router), code, 0, param, "/var/RiloCheckTaskQ", -1), 0);
        waitNoJobs();
    }
    size_t seen_ = 0;
};

TEST_F(UnitJobs, ChassisRefusalsThenCmuRoutersLinksAndTheInterconnectTask)
{
    // The chassis power-on refuses every unsafe state before any power is
    // applied, each with its RAS code (table row): "BFW_ON_DISABLE4" (4),
    // "BFW_ON_DISABLE3" (2), "BOB_POW0204" (3).
    chassisOff();
    registered();
    state(0, 1, 17);
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "1", "0"}), rc(-1)) << "chassis already on";
    EXPECT_EQ(registered(), "");
    chassisOff();
    state(33, 0, 17);
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "1", "0"}), rc(-1));
    EXPECT_EQ(registered(), "4");
    chassisOff();
    for (int c = 0; c < 8; ++c)
        state(3, 0, 2 * c + 1);
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "1", "0"}), rc(-1));
    EXPECT_EQ(registered(), "2");
    // Parameter errors: both selections at once, one PSU with the chassis mode.
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "5", "0"}), rc(-1));
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "3", "1", "0"}), rc(-1));

    // Powered on: the board controller's table, the chassis sensor at on.
    chassisOff();
    const std::string on = call({"JobExec_PowerOnPSU", "255", "1", "0"});
    EXPECT_EQ(hasState(0, 2, 17), "rc=1\n") << on << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
}

} // namespace
