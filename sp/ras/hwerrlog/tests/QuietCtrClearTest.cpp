// quietctrclear run as a program against vchassisd on the default chassis'
// tree: its argument cases (texts, exit status) and what it clears.

#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogQuiet.h"

#include "../../../../tests/common/ChassisE2E.h"
#include "modelsysobj/ModelTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sp::hardlog::quiet_info_t;
using sp::hardlog::quietEntryOffset;
using sp::hardlog::quietTableOf;
using sp::sysobj::Component;
using sp::test::e2e::ToolRun;

class QuietCtrClear : public sp::test::e2e::ChassisE2E {
protected:
    QuietCtrClear()
        : ChassisE2E({QCC_TOOL, QCC_VCHASSISD, SBC_PLUGIN_PATH, "libzq_hap_SBC.so", "1000"})
    {
    }
    void SetUp() override
    {
        ChassisE2E::SetUp();
        hlog_test::installGenerated(root_);
    }
    ToolRun tool(const std::vector<std::string>& args)
    {
        std::vector<std::string> a{QCC_TOOL};
        a.insert(a.end(), args.begin(), args.end());
        return sp::test::e2e::runTool(a, root_.path("/tmp/quietctrclear.out"));
    }
    // Node n's counters: register 35 bit 31 (port 5), register 31 bit 14
    // (port 9, link degraded; both category 4), register 41 bit 27 (the PCIe speed change,
    // category 1), each with count 9; its CMU's table empty.
    static void fill(int node)
    {
        const auto& t = *quietTableOf(1);
        std::vector<unsigned char> p(t.propertySize, 0x5A);
        memset(p.data() + t.tableOffset, 0, t.rows * 32 * sizeof(quiet_info_t));
        for (auto [r, b] : {std::pair{35, 31}, {31, 14}, {41, 27}}) {
            const quiet_info_t e{9, 77};
            memcpy(p.data() + quietEntryOffset(t, r, b), &e, sizeof e);
        }
        Component* c = Component::getRoot()->getComponent(COMPO_NODE, node);
        Component::WriteLock lock(c);
        ASSERT_EQ(c->setProperty(PROP_CURRENT_HARD_INFO, p.data(), static_cast<unsigned>(p.size())), p.size());
        const auto& ct = *quietTableOf(2);
        Component* cmu = Component::getRoot()->getComponent(COMPO_CMU, node / 2);
        Component::WriteLock cmuLock(cmu);
        std::vector<unsigned char> q(ct.propertySize);
        ASSERT_EQ(cmu->getProperty(PROP_CURRENT_HARD_INFO, q.data(), static_cast<unsigned>(q.size())), q.size());
        memset(q.data() + ct.tableOffset, 0, ct.rows * 32 * sizeof(quiet_info_t));
        ASSERT_EQ(cmu->setProperty(PROP_CURRENT_HARD_INFO, q.data(), static_cast<unsigned>(q.size())), q.size());
    }
    static uint32_t count(int node, int reg, int bit)
    {
        const auto& t = *quietTableOf(1);
        std::vector<unsigned char> p(t.propertySize);
        Component* c = Component::getRoot()->getComponent(COMPO_NODE, node);
        EXPECT_EQ(c->getProperty(PROP_CURRENT_HARD_INFO, p.data(), static_cast<unsigned>(p.size())), p.size());
        quiet_info_t e;
        memcpy(&e, p.data() + quietEntryOffset(t, reg, bit), sizeof e);
        return e.count;
    }
};

const std::string kUsage = std::string("Usage:") + QCC_TOOL +
                           " node mode <port>\n"
                           "      node    : Node Number(0-15)\n"
                           "      mode    : Reset Mode(ROUTER/NODE/LINKUP)\n"
                           "      <port>  : Port Number[if mode = LINKUP]";

TEST_F(QuietCtrClear, ArgumentCases)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        // Counts left of (register 35 bit 31, register 31 bit 14, register 41 bit 27) of the node.
        int node;
        std::vector<uint32_t> left;
    } cases[] = {
        {{"3", "NODE"}, 0, "Success clear /NODE#3|/CMU#1.CurrentHardInfo.quiet_info(mode=NODE)\n", 3, {9, 9, 0}},
        {{"4", "XROUTERX"}, 0, "Success clear /NODE#4|/CMU#2.CurrentHardInfo.quiet_info(mode=XROUTERX)\n", 4,
         {0, 0, 9}},
        {{"5", "NODEROUTER"}, 0, "Success clear /NODE#5|/CMU#2.CurrentHardInfo.quiet_info(mode=NODEROUTER)\n", 5,
         {0, 0, 9}},
        {{"2", "LINKUP", "5"}, 0, "Success clear /NODE#2.CurrentHardInfo.quiet_info port=5 ret=0(mode=LINKUP)\n", 2,
         {0, 9, 9}},
        // No port, or a fourth argument (the port is then not read): refused,
        // and the exit status says so.
        {{"2", "LINKUP"}, 255, "Failed clear /NODE#2.CurrentHardInfo.quiet_info port=-1 ret=-1(mode=LINKUP)\n", 2,
         {9, 9, 9}},
        {{"2", "LINKUP", "5", "x"}, 255,
         "Failed clear /NODE#2.CurrentHardInfo.quiet_info port=-1 ret=-1(mode=LINKUP)\n", 2, {9, 9, 9}},
        {{"2", "LINKUP", "10"}, 255, "Failed clear /NODE#2.CurrentHardInfo.quiet_info port=10 ret=-1(mode=LINKUP)\n", 2,
         {9, 9, 9}},
        {{"x", "NODE"}, 0, "Success clear /NODE#0|/CMU#0.CurrentHardInfo.quiet_info(mode=NODE)\n", 0, {9, 9, 0}},
        {{"16", "NODE"}, 1, kUsage, 6, {9, 9, 9}},
        {{"-1", "NODE"}, 1, kUsage, 6, {9, 9, 9}},
        {{"2", "RESET"}, 1, kUsage, 2, {9, 9, 9}},
        {{"2"}, 1, kUsage, 2, {9, 9, 9}},
        {{"2", "NODE", "1", "2", "3"}, 1, kUsage, 2, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        fill(c.node);
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(count(c.node, 35, 31), c.left[0]);
        EXPECT_EQ(count(c.node, 31, 14), c.left[1]);
        EXPECT_EQ(count(c.node, 41, 27), c.left[2]);
    }
}

} // namespace
