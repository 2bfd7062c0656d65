#pragma once
// The node command library's test chassis: the default tree, an in-process
// simulated chassis with the board controller, PCIe switch and I/O
// controller plug-ins behind the engine interface, the IPMI stack's
// sensors of every instance, the catalogs the
// build made from data/ and the error registration started.

#include "VChassis.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeRecords.h"
#include "ipmistack/IpmiStack.h"
#include "objtree/Component.h"
#include "splogger/SplogTypes.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oem_test {

// The node the boot data and controller tests drive, and its BMC instance.
constexpr int kNode = 4;
constexpr int kInst = kNode + 1;

class OemFixture : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The node's SBC RAM as the chassis holds it.
    std::vector<uint8_t> ram(int node, uint32_t address, size_t size);
    void putRam(int node, uint32_t address, const std::vector<uint8_t>& bytes);
    // SBC RAM transfers of a node end abnormally: `count` of them, after
    // `after` more that still end normally.
    void failRam(int node, int count, int after = 0);

    static void setNodeInfo(int node, const std::function<void(current_node_info_t&)>& change);
    static current_node_info_t nodeInfo(int node);
    static void setState(uint8_t sensor, int inst, uint16_t bits);
    static uint16_t state(uint8_t sensor, int inst);
    static int selCount(int inst);
    // Waits until the log-save threads saved what was posted.
    bool idle();

    std::unique_ptr<sp::sim::VChassis> vc_;
};

// The error logs an instance holds, oldest first (at most 64).
std::vector<splog_error_log> errorLogs(int inst);
// A node error-log block: RAS code, rest filled with a pattern.
std::vector<uint8_t> errorBlock(const std::string& ras, size_t size = 640);
// The checksum the node firmware sends with a block.
uint32_t checksum(const std::vector<uint8_t>& bytes, size_t size);

} // namespace oem_test
