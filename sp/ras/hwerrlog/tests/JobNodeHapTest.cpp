// The job manager's node HAP run on the engine and the simulated chassis:
// refused while a job of the given flags is on the node, run otherwise,
// the failure left in the caller's error record.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using hlog_test::HLogChassis;
using hlog_test::inChild;

constexpr const char* kQ = "/var/TestJobQ";
constexpr uint32_t kNodeHapFlags = 0x14000; // node-control and hardware-log jobs

TEST_F(HLogChassis, NodeHapRunsUnderTheJobExclusion)
{
    inChild([this] {
        startEngine();
        vc_->model().controller(3).plainWrite(0x100140, 4, 0x12345678);
        const char* path = "/SYSTEM#0/NODE#3";
        struct Case {
            uint32_t code;      // job on node 3 first (0: none)
            uint64_t units;     // its target
            const char* hap;
            int rc;
            bool ran;           // the HAP's words came back
            const char* ras;    // RAS code left in the record
        } cases[] = {
            {0, 0, "SBC_NODE_CTL_ERAS_READ", 0, true, ""},
            {JOB_CODE_HLOG, JOB_UNIT_NODE(3), "SBC_NODE_CTL_ERAS_READ", 1, false, ""},
            {0x8A, JOB_UNIT_NODE(3), "SBC_NODE_CTL_ERAS_READ", 1, false, ""}, // node control
            {0x87, JOB_UNIT_NODE(3), "SBC_NODE_CTL_ERAS_READ", 0, true, ""},  // a power-on is not in the way
            {JOB_CODE_HLOG, JOB_UNIT_NODE(4), "SBC_NODE_CTL_ERAS_READ", 0, true, ""},
            {0, 0, "NO_SUCH_HAP", -3, false, HCEIF_RAS_CODE},
        };
        for (const Case& c : cases) {
            const std::string what = std::string(c.hap) + " code " + std::to_string(c.code);
            uint32_t id = 0;
            if (c.code != 0) {
                ASSERT_EQ(Job_Regist(c.units, c.code, 0, nullptr, kQ, -1), 0) << what;
                MsgPkt_T pkt;
                ASSERT_EQ(GetMsg(&pkt, c.code == JOB_CODE_HLOG ? kQ : JOB_EXEC_QUEUE, WAIT_NONE, 0), 0) << what;
                job_record_t r;
                memcpy(&r, pkt.Data, sizeof r);
                id = r.id;
            }
            uint32_t data[32] = {0x80000000u, 0};
            splog_info info;
            memset(&info, 0, sizeof info);
            const int rc = Job_CheckExecHap_NodeIPMI(path, c.hap, "", data, &info, JOB_UNIT_NODE(3), kNodeHapFlags);
            EXPECT_EQ(rc == 0 || rc == 1 ? rc : -3, c.rc) << what << " rc " << rc;
            EXPECT_EQ(data[31] == 0x12345678u, c.ran) << what;
            EXPECT_STREQ(info.ras_code, c.ras) << what;
            // The HAP's hold is gone with its run; only the test's job is left.
            uint32_t words[64] = {};
            ASSERT_EQ(Job_CurrentQueueCheck(JOB_UNIT_NODE(3), words), 0);
            EXPECT_EQ(words[3] & JOB_FLAG_NODE_CONTROL, c.code == 0x8A ? JOB_FLAG_NODE_CONTROL : 0u) << what;
            if (id != 0) {
                EXPECT_EQ(Job_EndNotice(id, JOB_END_OK), JOB_END_OK);
            }
        }
        uint32_t data[2] = {};
        splog_info info;
        EXPECT_EQ(Job_CheckExecHap_NodeIPMI(nullptr, "X", "", data, &info, 1, 0), -1);
        EXPECT_EQ(Job_CheckExecHap_NodeIPMI(path, nullptr, "", data, &info, 1, 0), -1);
        EXPECT_EQ(Job_CheckExecHap_NodeIPMI(path, "X", "", nullptr, &info, 1, 0), -1);
        EXPECT_EQ(Job_CheckExecHap_NodeIPMI(path, "X", "", data, nullptr, 1, 0), -1);
        EXPECT_EQ(Job_CheckExecHap_NodeIPMI(path, "X", "", data, &info, 0, 0), -1);
    });
}

} // namespace
