// A node's boot on the simulated chassis, end to end: the IPMI host process
// (the node command library loaded) releases node 4 from reset and writes its
// boot data into the node's SBC RAM; the node's host firmware, attached to the
// chassis, reads its boot script and hardware description from there, asks
// for its boot node status and the time, reports its status and sends an
// error log, which the host process registers with its log folder and SEL
// record.

#include "../common/HostProcessE2E.h"
#include "platform/init/tests/PlatInitTestIpc.h"

#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kNode = 4;
constexpr int kInst = kNode + 1;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class NodeBoot : public sp::test::e2e::HostProcessE2E {
protected:
    // The node tool and the simulator are not checked for leaks here.
    NodeBoot() { childLeakCheck_ = false; }

    // Bytes of the node's SBC RAM as vchassis dumps them.
    std::string sbcRam(const std::string& address, int length)
    {
        run({NODEBOOT_VCHASSIS, "ram", "node" + std::to_string(kNode), address, std::to_string(length)},
            "/tmp/vchassis.out");
        return root_.readFile("/tmp/vchassis.out");
    }
};

// "boot-device disk" as vchassis dumps it: the node's default boot script.
const char* const kScript = "62 6f 6f 74 2d 64 65 76 69\n0x00014410: 63 65 20 64 69 73 6b 0a 00";

TEST_F(NodeBoot, ReleaseWritesTheBootDataOfAPoweredNodeOnly)
{
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "4", "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", std::to_string(5 + kNode / 2), "1", "0", "17"}), "rc=0\n");

    // Still off (its status sensor's power-off offset set, as the chassis
    // starts): refused, nothing written.
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=4294967295\n");
    EXPECT_TRUE(has(sbcRam("0x14400", 16), "00 00 00 00 00 00 00 00")) << root_.readFile("/tmp/vchassis.out");

    // On (the offset cleared, as the node's power-on leaves it): released
    // with the node's script, NUL-terminated, in the secure area.
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    EXPECT_TRUE(has(sbcRam("0x14400", 32), kScript)) << root_.readFile("/tmp/vchassis.out");
    // A release factor that is neither power-on nor node reset is refused.
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x1"}), "rc=4294967295\n");
}

// The node's side: the host firmware attached to the chassis boots from the
// boot data (the disk script), its disk boot fails, and its status report
// and its error log reach the host process, which registers the error: its
// SEL record (the node firmware's sensor type 0xC2) on the node's instance.
TEST_F(NodeBoot, ReleasedNodeBootsFromItsBootDataAndItsRequestsReachTheHostProcess)
{
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "4", "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", std::to_string(5 + kNode / 2), "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    ASSERT_TRUE(has(sbcRam("0x14400", 32), kScript)) << root_.readFile("/tmp/vchassis.out");
    const size_t selBefore = platinit_test::selRecords(kInst).size() + platinit_test::selRecords(17).size();

    // The node's firmware boots from it; its disk boot fails.
    const int code = run({NODEBOOT_HOSTFW_NODE, "--chassis", std::to_string(kNode)},
                         "/tmp/hostfw-node.out");
    const std::string out = root_.readFile("/tmp/hostfw-node.out");
    EXPECT_NE(code, 127) << out;
    // Its secure firmware copied the script where the host libraries read it.
    EXPECT_TRUE(has(sbcRam("0x874000", 32), "64 69 73 6b 0a 00")) << root_.readFile("/tmp/vchassis.out");
    EXPECT_TRUE(has(out, "Boot Manager: Start Disk Boot process.")) << out;
    const std::string requests = out.substr(std::min(out.size(), out.find("-- requests")));
    EXPECT_TRUE(has(requests, "node status")) << out;
    EXPECT_TRUE(has(requests, "error log CFW_UEFI_0006")) << out;
    EXPECT_FALSE(has(out, "Cmd:0x30 Completion Code:0xcc")) << out;
    // The status reports left their records on the node sensor.
    EXPECT_GT(platinit_test::selRecords(kInst).size() + platinit_test::selRecords(17).size(), selBefore);
    bool registered = false;
    for (const SELEventRecord_T& r : platinit_test::selRecords(kInst))
        registered = registered || r.SensorType == 0xC2;
    EXPECT_TRUE(registered) << "no SEL record of the node firmware's error";
}

} // namespace
