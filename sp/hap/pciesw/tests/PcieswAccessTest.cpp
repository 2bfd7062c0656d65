// The switch's access layer and service entries through the engine: command
// words, plain and SMBus transfers, retries, the port table, the dump, the
// SMBus switch-over, the expander stop, the equalisation reads and the
// polling byte.

#include "PcieswFixture.h"

namespace pciesw_test {
namespace {

TEST_F(PcieswTest, I2cRw_ReadsAndWritesOneRegisterOfEveryNodesSwitch)
{
    sw(4).setReg(8, 0x78, 0x00431234);
    struct Case {
        int node;
        const char* mode;
        unsigned port, offset;
        unsigned in;
        int rc;
        uint32_t code;
        uint32_t expect;   // the value read, or the register after a write
    } cases[] = {
        {4, "R", 8, 0x78, 0, 0, 0, 0x00431234},
        {4, "r", 8, 0x7B, 0, 0, 0, 0x00431234},   // the register number drops the low bits
        {10, "R", 0, 0x000, 0, 0, 0, 0x0A5E1C5A},   // nodes above 7 have a command word too
        {2, "W", 16, 0x098, 0x12345678, 0, 0, 0x12345678},
        {2, "w", 10, 0x300, 0xCAFE, 0, 0, 0xCAFE},
        {2, "X", 8, 0x78, 0, -1, 0, 0},
        {2, "R", 5, 0x78, 0, -1, kArgPara, 0},
        {2, "R", 31, 0x78, 0, -1, kArgPara, 0},
        {3, "R", 8, 0x78, 0, -1, 0, 0},   // no switch below node 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.node) + " " + c.mode + " port " + std::to_string(c.port));
        const int n = c.node == 3 ? 2 : c.node;
        const uint64_t before = switchTransfers(n);
        unsigned data[4] = {c.in};
        Result r = run(node(c.node), "PCIESW_I2C_RW", c.mode, {c.port, c.offset, 1}, data);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.code, c.code);
        if (c.rc != 0) {
            EXPECT_EQ(switchTransfers(n), before);
            if (c.code == kArgPara) {
                EXPECT_EQ(r.detail[0], 0u);
                EXPECT_EQ(r.detail[1], c.port);
            }
            continue;
        }
        EXPECT_EQ(switchTransfers(n), before + 1);   // one plain transfer
        if (c.mode[0] == 'R' || c.mode[0] == 'r')
            EXPECT_EQ(data[0], c.expect);
        else
            EXPECT_EQ(sw(n).reg(c.port, c.offset), c.expect);
    }
}

TEST_F(PcieswTest, SmbusEn_SwitchesTheInterfaceAndTheTransfersFollow)
{
    struct Case {
        int node;
        int rc;
        uint32_t reg;
    } cases[] = {{3, -1, 0}, {10, 0, 0x2C8}, {4, 0, 0x344}, {2, 0, 0x2C8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        unsigned data[4] = {};
        Result r = run(node(c.node), "PCIESW_SMBUS_EN", "", {}, data);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc != 0)
            continue;
        auto w = sw(c.node).writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0].offset, c.reg);
        EXPECT_EQ(w[0].value, 0xD70u);
        EXPECT_EQ(w[1].value, 0xD71u);
        EXPECT_TRUE(sw(c.node).smbusMode());
    }
    // SMBus block transfers with PEC now; a plain transfer is not
    // acknowledged and fails at once under automatic return.
    unsigned data[4] = {};
    Result r = run(node(2), "PCIESW_I2C_RW", "R", {0, 0, 0}, data);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(data[0], 0x0A5E1C5Au);
    data[0] = 0x55;
    r = run(node(2), "PCIESW_I2C_RW", "W", {8, 0x300, 0}, data);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(sw(2).reg(8, 0x300), 0x55u);
    r = run(node(2), "PCIESW_I2C_RW", "R", {0, 0, 1}, data);
    EXPECT_EQ(r.rc, -1);
}

TEST_F(PcieswTest, Dump_ReadsTheWholePortAndRetriesUnderStoppedPolling)
{
    chassis_->writeReg(kPollingStop, 1, 0x01);   // node 0's switch is held by someone else
    clearPollWrites();
    for (uint32_t off : {0x100u, 0x104u, 0xFFCu})
        sw(2).setReg(16, off, 0xA0000000 | off);
    std::vector<unsigned> data(1024, 0xEEEEEEEE);
    Result r = run(node(2), "PCIESW_DUMP", "", {16, 1}, data.data());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(data[0], 0x0A5E1C5Au);
    EXPECT_EQ(data[0x100 / 4], 0xA0000100u);
    EXPECT_EQ(data[0x104 / 4], 0xA0000104u);
    EXPECT_EQ(data[1023], 0xA0000FFCu);
    EXPECT_EQ(data[0x18 / 4], 0x00050501u);
    EXPECT_EQ(pollWrites(), (std::vector<uint32_t>{0x05, 0x01}));

    // Three refusals: retried 10 ms apart, the dump complete, a correctable
    // error with the retry count.
    vchassis({"pciesw", "2", "nak", "3"});
    clk::clearRequestedWaits();
    r = run(node(2), "PCIESW_DUMP", "", {16, 1}, data.data());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, kAccessCe);
    EXPECT_EQ(r.detail[0], 0u);
    EXPECT_EQ(r.detail[1], 3u);
    EXPECT_EQ(data[0], 0x0A5E1C5Au);
    const auto waits = pluginWaits();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 10u), 3);
    EXPECT_EQ(waits.front(), 5u);
    EXPECT_EQ(waits.back(), 5u);

    // Eight: the register is given up, the next one read; the value before
    // stands in for it.
    vchassis({"pciesw", "2", "nak", "8"});
    std::fill(data.begin(), data.end(), 0xEEEEEEEE);
    r = run(node(2), "PCIESW_DUMP", "", {16, 1}, data.data());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, kAccessUe);
    EXPECT_EQ(data[0], 0u);
    EXPECT_EQ(data[1], 0u);
    EXPECT_EQ(data[0x18 / 4], 0x00050501u);
    EXPECT_EQ(pollingStop(), 0x01);
}

TEST_F(PcieswTest, Stop_HoldsTheSwitchThroughItsExpander)
{
    unsigned data[4] = {};
    ASSERT_EQ(run(node(10), "PCIESW_SMBUS_EN", "", {}, data).rc, 0);
    debugFlags[42] = 0x1;   // no hardware access: nothing written
    Result r = run(node(10), "PCIESW_STOP", "", {}, data);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(sw(10).smbusMode());
    EXPECT_TRUE(printed("[PCISW_STOP] nodeCount:1"));
    EXPECT_FALSE(printed("[PCISW_STOP] gpioCount:1"));
    debugFlags[42] = 0;
    expander(10).write(std::vector<uint8_t>{6, 0}.data(), 2);
    r = run(node(10), "PCIESW_STOP", "", {}, data);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(expander(10).reg(2), 0x09);
    EXPECT_TRUE(printed("[PCISW_STOP] gpioIndex:1"));
    EXPECT_FALSE(sw(10).smbusMode());   // the switch is held in reset
    EXPECT_TRUE(pollWrites().empty());   // the polling is not touched
}

TEST_F(PcieswTest, Equalisation_CoefficientsAndReceiverSettingsOfEveryLane)
{
    unsigned data[128];
    // Node 3 has no switch to ask: refused before any transfer.
    const uint64_t before = switchTransfers(2);
    EXPECT_EQ(run(node(3), "PCIESW_TX_COEF", "", {8, 1}, data).rc, -1);
    EXPECT_EQ(run(node(3), "PCIESW_RX_ATTBST", "", {8, 1}, data).rc, -1);
    EXPECT_EQ(switchTransfers(2), before);

    struct Case {
        unsigned port;
        unsigned plain;
    } cases[] = {{8, 1}, {16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        if (!c.plain) {
            unsigned none[4] = {};
            ASSERT_EQ(run(node(2), "PCIESW_SMBUS_EN", "", {}, none).rc, 0);
        }
        std::fill(std::begin(data), std::end(data), 0xEEEEEEEE);
        Result r = run(node(2), "PCIESW_TX_COEF", "", {c.port, c.plain}, data);
        ASSERT_EQ(r.rc, 0);
        for (unsigned e = 0; e < 32; ++e) {
            const unsigned lane = e & 15, far = e > 15;
            EXPECT_EQ(data[4 * e], lane | far << 24);
            EXPECT_EQ(data[4 * e + 1], lane + (far ? 4 : 0));
            EXPECT_EQ(data[4 * e + 2], 0x20 + lane);
            EXPECT_EQ(data[4 * e + 3], 8 + c.port + far);
        }
        EXPECT_EQ(data[4 * 17], 0x01000001u);
        r = run(node(2), "PCIESW_RX_ATTBST", "", {c.port, c.plain}, data);
        ASSERT_EQ(r.rc, 0);
        for (unsigned lane = 0; lane < 16; ++lane) {
            EXPECT_EQ(data[4 * lane], lane);
            EXPECT_EQ(data[4 * lane + 1], (lane * 3 + c.port) & 0xF);
            EXPECT_EQ(data[4 * lane + 2], (lane + 5 + c.port) & 0xF);
            EXPECT_EQ(data[4 * lane + 3], 0u);
        }
    }
    // The equalisation access is opened on ports 0 and 8.
    EXPECT_TRUE(sw(2).reg(0, 0x350) & 0x100);

    // Automatic return stays on: the first refused transfer ends the entry
    // and the data words stay as they were.
    vchassis({"pciesw", "2", "nak", "1"});
    std::fill(std::begin(data), std::end(data), 0xEEEEEEEE);
    Result r = run(node(2), "PCIESW_TX_COEF", "", {8, 0}, data);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(data[0], 0xEEEEEEEEu);
}

} // namespace
} // namespace pciesw_test
