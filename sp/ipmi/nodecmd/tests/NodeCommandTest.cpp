// The node firmware's requests: boot status, time, status reports and error
// logs.
#include "OemFixture.h"

#include <string.h>
#include <time.h>

namespace oem_test {
namespace {

using NodeCommand = OemFixture;

TEST_F(NodeCommand, BootNodeStatusReadsNodeFoursSensor)
{
    struct Case {
        uint16_t state;
        uint8_t status;
    };
    // The two askers differ in type so that the type byte is seen to follow the asking node: 0x10
    // is answered as 1, 0x20 as 0.
    setNodeInfo(2, [](current_node_info_t& i) { i.type = 0x10; });
    setNodeInfo(9, [](current_node_info_t& i) { i.type = 0x20; });
    // Where two bits are set, one wins: 0x0050 holds 0x10 and 0x40 and gives 9, the answer for
    // 0x10, not the 2 that 0x40 gives alone.
    for (const Case& c : {Case{0x0000, 0}, Case{0x0001, 0}, Case{0x0003, 0}, Case{0x0004, 8}, Case{0x0050, 9},
                          Case{0x0020, 10}, Case{0x0040, 2}, Case{0x0080, 1}, Case{0x0100, 11}, Case{0x0200, 0}}) {
        // Instance 5 belongs to node 4, as instances are the node number plus one. Nodes 2 and 9
        // must both get their status from it, not from their own sensors.
        setState(0, 5, c.state);
        for (unsigned node : {2u, 9u}) {
            unsigned char cc = 0x55, status = 0x55, type = 0x55;
            GetBootNodeStatus(&cc, &status, &type, static_cast<unsigned char>(node));
            EXPECT_EQ(cc, 0);
            EXPECT_EQ(status, c.status) << std::hex << c.state;
            EXPECT_EQ(type, node == 2 ? 1 : 0);
        }
    }
}

TEST_F(NodeCommand, TimeOfDayIsTheServiceProcessorsClock)
{
    unsigned char cc = 0x55, t[4] = {};
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    GetTimeOfDay(&cc, t);
    // The four bytes arrive lowest first. The top one is widened to unsigned before the shift,
    // since a value of 0x80 or more moved up 24 places would not fit a signed int.
    const uint32_t got = t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24;
    EXPECT_EQ(cc, 0);
    EXPECT_GE(got, before);
    // The clock may tick between the two readings, so a small lead over the first one is allowed.
    EXPECT_LE(got, before + 2);
}

TEST_F(NodeCommand, StatusReportsSetTheStatusSensor)
{
    struct Case {
        uint8_t status, detail;
        uint16_t before;
        uint8_t cc;
        uint16_t after; // the state bits the report leaves
        int sel;        // SEL records added
    };
    // Status 9 and 10 each leave a single bit, so 10 turns 0x10 into 0x20. Status 1 sets 0x80 from
    // an empty state but does not displace 0x40. For status 2 the detail decides: 1 sets 0x40 with
    // a record, 2 is refused, and 5 is accepted without changing state or log.
    for (const Case& c : {Case{0, 0, 0, 0, 0, 0}, Case{8, 0, 0, 0, 0, 0}, Case{1, 0, 0, 0, 0x80, 0},
                          Case{1, 0, 0x40, 0, 0x40, 0}, Case{2, 1, 0, 0, 0x40, 1}, Case{2, 2, 0, 0xCC, 0, 0},
                          Case{2, 5, 0x40, 0, 0x40, 0}, Case{9, 0, 0, 0, 0x10, 1}, Case{10, 0, 0x10, 0, 0x20, 1},
                          Case{3, 0, 0, 0xCC, 0, 0}, Case{7, 0, 0, 0xCC, 0, 0}, Case{12, 0, 0, 0xCC, 0, 0},
                          Case{255, 0, 0, 0xCC, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.detail));
        setState(0, 7, c.before);
        // Taken after the state is prepared, so that the difference counts the report's own
        // records and none from the setup.
        const int sel = selCount(7);
        // 0x55 is neither of the expected codes, so a handler that returns without writing its
        // completion code fails the check.
        unsigned char cc = 0x55;
        SystemStatusReport(&cc, c.status, c.detail, 6);
        EXPECT_EQ(cc, c.cc);
        EXPECT_EQ(state(0, 7), c.after);
        EXPECT_EQ(selCount(7) - sel, c.sel);
    }
}

TEST_F(NodeCommand, FirmwareShellRegistersItsError)
{
    setState(0, 4, 0x20);
    const int sel = selCount(4);
    unsigned char cc = 0x55;
    SystemStatusReport(&cc, 11, 0, 3);
    EXPECT_EQ(cc, 0);
    // The earlier 0x20 is gone: the shell state replaces the previous one instead of being added
    // to it.
    EXPECT_EQ(state(0, 4), 0x100);
    // A lower bound, unlike the exact counts of the other reports: the error may bring more than
    // one record.
    EXPECT_GE(selCount(4) - sel, 1);
}

TEST_F(NodeCommand, AliveCheckMarksTheCpuStarted)
{
    // Starting from all watch bits set shows both sides of the change, the bits cleared and the
    // bits left alone; a non-zero alive level shows its reset.
    setNodeInfo(6, [](current_node_info_t& i) {
        i.watchStatus = 0xFFFF;
        i.aliveLevel = 3;
    });
    unsigned char cc = 0x55;
    CPUFirmwareAliveCheckStart(&cc, 0x01, 6);
    EXPECT_EQ(cc, 0xCC);
    // The refused request must leave the node as it was, or the accepted one below would prove
    // nothing about the flag.
    EXPECT_EQ(nodeInfo(6).cpustartFlg, 0);
    CPUFirmwareAliveCheckStart(&cc, 0x80, 6);
    EXPECT_EQ(cc, 0);
    const current_node_info_t info = nodeInfo(6);
    EXPECT_EQ(info.cpustartFlg, 1);
    EXPECT_EQ(info.watchStatus, 0x1010u); // the reset watch stopped, the others kept
    EXPECT_EQ(info.aliveLevel, 0);
    EXPECT_EQ(CPUStartPU(7, 0), -1); // a second CPU start is refused
}

TEST_F(NodeCommand, NodeNumbersBeyondTheTablesAreRefused)
{
    // 16 is the first number past the last node, 15. 255 is the largest a byte can hold, where
    // adding one for the instance would wrap to 0 if kept in a byte.
    for (unsigned char node : {16, 17, 200, 255}) {
        unsigned char cc = 0x55, a = 0x55, b = 0x55;
        GetBootNodeStatus(&cc, &a, &b, node);
        EXPECT_EQ(cc, 0xCC);
        cc = 0x55;
        SystemStatusReport(&cc, 9, 0, node);
        EXPECT_EQ(cc, 0xCC);
        cc = 0x55;
        CPUFirmwareAliveCheckStart(&cc, 0, node);
        EXPECT_EQ(cc, 0xCC);
        cc = 0x55;
        SetNodeErrorLog(&cc, 640, 0, node);
        EXPECT_EQ(cc, 0xCC);
        cc = 0x55;
        SetNodeOSErrorLog(&cc, 640, 0, node);
        EXPECT_EQ(cc, 0xCC);
    }
}

TEST_F(NodeCommand, ErrorLogIsRegisteredWithItsNodeAndLinkedLog)
{
    auto block = errorBlock("CFW_UEFI_0001");
    block[16] = 9; // a forged instance is replaced by the node's own
    putRam(8, 0, block);
    setState(0, 9, 0);
    // Instance 9 is node 8's own and must gain the record; its neighbour 10 is counted to show
    // that the record went nowhere else.
    const int sel = selCount(9), other = selCount(10);
    unsigned char cc = 0x55;
    SetNodeErrorLog(&cc, 640, checksum(block, 640), 8);
    EXPECT_EQ(cc, 0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(9) - sel, 1);
    EXPECT_EQ(selCount(10), other);
}

TEST_F(NodeCommand, HostileErrorLogsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        uint32_t size;
        bool goodSum;
        uint8_t cc;
    };
    auto noNul = errorBlock("CFW_UEFI_0001");
    // Fills the whole 16-byte code field, leaving no terminator within it.
    memset(noNul.data(), 'C', 16);
    // A PCIe code is taken whatever the catalogue holds, but only whole.
    auto pcieNoNul = errorBlock("IOC_O_MSGC_BSWu");
    // The literal has exactly 16 characters, so its own NUL is not copied. The first 15 form a
    // valid code, which must not be accepted by cutting off the rest.
    memcpy(pcieNoNul.data(), "IOC_O_MSGC_BSWuX", 16);
    // Each block breaks one rule and is otherwise in order. The 641 case has 700 bytes behind it,
    // so its sum is correct for the claimed size and the size alone is at fault.
    std::vector<Case> cases = {
        {"size 0", errorBlock("CFW_UEFI_0001"), 0, true, 0xCC},
        {"size 641", errorBlock("CFW_UEFI_0001", 700), 641, true, 0xCC},
        {"size 2^32-1", errorBlock("CFW_UEFI_0001"), 0xFFFFFFFFu, true, 0xCC},
        {"bad checksum", errorBlock("CFW_UEFI_0001"), 640, false, 0xCC},
        {"chassis code", errorBlock("BFW_PSU_FAIL"), 640, true, 0xCC},
        {"power-off code", errorBlock("BFW_HL_NODE_E"), 640, true, 0xCC},
        {"unknown node code", errorBlock("CFW_NOT_THERE"), 640, true, 0xCC},
        {"no NUL", noNul, 640, true, 0xCC},
        {"PCIe code without NUL", pcieNoNul, 640, true, 0xCC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putRam(1, 0, c.block);
        const int sel = selCount(2);
        // The claimed size may exceed the block, as 2^32-1 does; the sum then covers the bytes
        // that exist, to keep the test from reading past the vector.
        const uint32_t sum = checksum(c.block, c.size <= c.block.size() ? c.size : c.block.size());
        unsigned char cc = 0x55;
        SetNodeErrorLog(&cc, c.size, c.goodSum ? sum : sum + 1, 1);
        EXPECT_EQ(cc, c.cc);
        // The queue must be idle before the count is compared, or a record registered late would
        // go unnoticed.
        EXPECT_TRUE(idle());
        EXPECT_EQ(selCount(2), sel);
    }
}

TEST_F(NodeCommand, RepeatedFirmwareErrorsGoQuiet)
{
    // Count limit 3 in a window of one hour (the catalog's quiet data).
    auto block = errorBlock("CFW_POST_0001");
    // The same block serves all the calls, so the steps differ only in the quiet data kept from
    // the call before.
    putRam(0, 0, block);
    const uint32_t sum = checksum(block, 640);
    struct Step {
        int sel;
        const char* saved;
        uint32_t count;
    };
    // The third error reaches the limit: it is still recorded, but its saved code gains a Q. From
    // then on the node gets completion code 0 as before, no record is added and the count stays at
    // 3.
    for (const Step& s : {Step{1, "CFW_POST_0001", 1}, Step{1, "CFW_POST_0001", 2}, Step{1, "CFW_POST_0001Q", 3},
                          Step{0, "CFW_POST_0001Q", 3}, Step{0, "CFW_POST_0001Q", 3}}) {
        const int sel = selCount(1);
        unsigned char cc = 0x55;
        SetNodeErrorLog(&cc, 640, sum, 0);
        EXPECT_EQ(cc, 0);
        EXPECT_TRUE(idle());
        EXPECT_EQ(selCount(1) - sel, s.sel);
        const current_node_info_t info = nodeInfo(0);
        EXPECT_STREQ(info.QuietTargetLogRASCode[3], s.saved);
        EXPECT_EQ(info.QuietTargetLogCnt[3], s.count);
    }
    // Two hours later the window has passed.
    setNodeInfo(0, [](current_node_info_t& i) { i.QuietTargetLogSaveTime[3].tv_sec -= 7200; });
    const int sel = selCount(1);
    unsigned char cc = 0x55;
    SetNodeErrorLog(&cc, 640, sum, 0);
    EXPECT_EQ(cc, 0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(1) - sel, 1);
    // The error after the window starts afresh: the Q is gone and the count is 1, not 4.
    EXPECT_STREQ(nodeInfo(0).QuietTargetLogRASCode[3], "CFW_POST_0001");
    EXPECT_EQ(nodeInfo(0).QuietTargetLogCnt[3], 1u);
}

} // namespace
} // namespace oem_test
