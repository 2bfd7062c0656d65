// A node's I/O error codes analysed by the HAP each names, run through the
// engine on the simulated chassis: the analysed error is what gets
// registered, with the HAP's mark in its first latch word.
#include "OemFixture.h"

#include "jobqueue/JobQueue.h"
#include "model/Chassis.h"

#include <string.h>

namespace oem_test {
namespace {

class ErrorHap : public OemFixture {
protected:
    void SetUp() override
    {
        OemFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The switches talk SMBus, as after their initialisation.
        for (int n : {2, 10}) {
            const std::string path = "/SYSTEM#0/NODE#" + std::to_string(n);
            uint32_t data[32] = {};
            splog_info info;
            memset(&info, 0, sizeof info);
            ASSERT_EQ(Job_CheckExecHap_NodeIPMI(path.c_str(), "PCIESW_SMBUS_EN", "", data, &info, 1ull << n, 0x14000),
                      0);
        }
    }
    void vchassis(const std::vector<std::string>& args)
    {
        bool ok = false;
        std::lock_guard<std::recursive_mutex> g(vc_->model().mutex());
        const std::string out = sp::sim::runCommand(vc_->model(), args, ok);
        ASSERT_TRUE(ok) << out;
    }
};

TEST_F(ErrorHap, EachNodeIoCodeRunsItsHap)
{
    struct Case {
        const char* what;
        int node;
        const char* code;
        uint16_t bdf;                      // the reporting function, bytes 18-19
        std::vector<std::string> fault;    // made in the chassis first
        uint32_t registered;               // error code that is registered
        uint32_t latch0;                   // the HAP's mark (0: no HAP wrote it)
    };
    const Case cases[] = {
        // The retrain counters are the HAP data: the first one comes back
        // in the top byte of the mark (port 10: nothing to retrain).
        {"speed change", 2, "IOC_O_SPD_B", 0x0150, {}, 0x600500FFu, 0x05000289u},
        {"error message", 2, "IOC_O_MSGC_BSWu", 0x0140, {"pciesw", "2", "aer", "port", "8", "0", "0x4001"},
         0x60050010u, 0x189u},
        {"root port MSI", 5, "IOC_O_MSI_PE", 0, {}, 0x60050011u, 0},
        {"switch MSI", 2, "IOC_O_MSIU_BSWd", 0x0180, {}, 0x600500FFu, 0x389u},
        {"card MSI", 10, "IOC_O_MSIU_Bssd", 0x0500, {}, 0x60050012u, 0x489u},
        {"no HAP for it", 3, "IOC_O_LNK_0001", 0, {}, 0x600500FFu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.fault.empty())
            vchassis(c.fault);
        setNodeInfo(c.node, [](current_node_info_t& i) {
            i.retrainCounter[0] = 5;
            i.retrainCounter[1] = 7;
        });
        auto block = errorBlock(c.code);
        block[18] = static_cast<uint8_t>(c.bdf);
        block[19] = static_cast<uint8_t>(c.bdf >> 8);
        putRam(c.node, 0, block);
        const int inst = c.node + 1;
        const int sel = selCount(inst);
        unsigned char cc = 0x55;
        SetNodeErrorLog(&cc, 640, checksum(block, 640), static_cast<unsigned char>(c.node));
        EXPECT_EQ(cc, 0);
        EXPECT_TRUE(idle());
        EXPECT_EQ(selCount(inst) - sel, 1);
        const std::vector<splog_error_log> logs = errorLogs(inst);
        ASSERT_FALSE(logs.empty());
        const splog_error_log& log = logs.back();
        const splog_error_code& e = log.error_info.code;
        EXPECT_EQ(static_cast<uint32_t>(e.detect_module) << 24 | static_cast<uint32_t>(e.module_id) << 16 | e.fault_code,
                  c.registered);
        EXPECT_EQ(log.latch_code[0].latch_code, c.latch0);
    }
}

// Every PCIe code of the node firmware is analysed, whether the catalogue
// holds it or not: what is registered is the analysis's code, never the
// one the node sent nor the substitute of unknown codes.
TEST_F(ErrorHap, EveryNodePcieCodeIsAnalysed)
{
    struct Case {
        int node;
        const char* code;
    };
    for (const Case& c : {Case{10, "IOC_O_MSGC_GPE"}, Case{10, "IOC_O_MSGU_Gssd"}, Case{10, "IOC_O_UNDEF_G"},
                          Case{4, "IOC_O_NOT_KNOWN"}}) {
        SCOPED_TRACE(c.code);
        auto block = errorBlock(c.code);
        putRam(c.node, 0, block);
        const int inst = c.node + 1;
        const int sel = selCount(inst);
        unsigned char cc = 0x55;
        SetNodeErrorLog(&cc, 640, checksum(block, 640), static_cast<unsigned char>(c.node));
        EXPECT_EQ(cc, 0);
        EXPECT_TRUE(idle());
        EXPECT_EQ(selCount(inst) - sel, 1);
        const std::vector<splog_error_log> logs = errorLogs(inst);
        ASSERT_FALSE(logs.empty());
        const splog_error_code& e = logs.back().error_info.code;
        // Nothing was raised in the chassis: the analysis finds no cause.
        EXPECT_EQ(static_cast<uint32_t>(e.detect_module) << 24 | static_cast<uint32_t>(e.module_id) << 16 | e.fault_code,
                  0x600500FFu);
    }
}

} // namespace
} // namespace oem_test
