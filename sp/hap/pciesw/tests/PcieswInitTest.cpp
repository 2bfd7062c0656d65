// PCIESW_INIT on the switch model: control lines, the switch-over to SMBus,
// the port and lane parameter writes from the CMU's generation data, the
// release of the links, the waits, the debug bits and failed transfers.

#include "PcieswFixture.h"

namespace pciesw_test {
namespace {

using W = std::tuple<unsigned, uint32_t, uint32_t>;

// Reduces each logged write to port, offset and value, so that whole writes can be compared with
// ==.
std::vector<W> writesOf(model::Switch& s)
{
    std::vector<W> out;
    for (const auto& w : s.writes())
        out.emplace_back(w.port, w.offset, w.value);
    return out;
}

// Whether `want` appears in `log` in this order (other writes between).
::testing::AssertionResult inOrder(const std::vector<W>& log, const std::vector<W>& want)
{
    // Walks the log once and never goes back. A matched entry is used up, so a write listed twice
    // in want needs two entries in the log: {A, A} fails on the log {A, B}. An empty want
    // succeeds, and with a single entry a failure means that the write never happened.
    size_t at = 0;
    for (const W& w : want) {
        while (at < log.size() && log[at] != w)
            ++at;
        if (at == log.size())
            return ::testing::AssertionFailure() << std::hex << "missing or out of order: port " << std::get<0>(w)
                                                 << " reg 0x" << std::get<1>(w) << " value 0x" << std::get<2>(w);
        ++at;
    }
    return ::testing::AssertionSuccess();
}

bool touches(const std::vector<W>& log, unsigned port)
{
    return std::any_of(log.begin(), log.end(), [port](const W& w) { return std::get<0>(w) == port; });
}

TEST_F(PcieswTest, Init_ProgramsTheSwitchFromTheCmuParametersAndReleasesTheLinks)
{
    auto hard = std::make_unique<current_cmu_hard_info_t>();
    std::memset(hard.get(), 0, sizeof *hard);
    gen_cmu_info_t& g = hard->gendata;
    g.pciesw_ups_hot_reset_control[0] = 1;
    // One word holds the values of two lanes, the lower half first: the prints checked below give
    // 0x5678 for lane 0 and 0x1234 for lane 1.
    g.pciesw_p8_lane_eq_control[0][0] = 0x12345678;
    g.pciesw_p0_tx_mrgn_override[0] = 1;
    g.pciesw_p0_tx_mrgn[0] = 0x0F;   // three bits: margin 7
    // The swing is expected as bit 3 above the three margin bits: register 0xB94 of port 0 gets
    // 0x7 first and 0xF after it.
    g.pciesw_p0_tx_swing[0] = 1;
    // Lane 2 of port 16 is the only enabled preset. Its values 1, 2, 3 and 4 are expected packed
    // as 1 | 2 << 6 | 3 << 12 | 4 << 18 = 0x103081, below the top byte 0x82 that is also written
    // alone first.
    g.pciesw_p16_tx_preset_override_enable[0][2] = 1;
    g.pciesw_p16_tx_preset_override_preshoot[0][2] = 1;
    g.pciesw_p16_tx_preset_override_main[0][2] = 2;
    g.pciesw_p16_tx_preset_override_deemphasis[0][2] = 3;
    g.pciesw_p16_tx_preset_override_gen3fsval[0][2] = 4;
    g.pciesw_p0_rate3_rx_auto_cal_disable[0][0] = 1;
    g.pciesw_p8_rate3_att_start[0][1] = 0xB;
    g.pciesw_p8_rate3_bst_start[0][1] = 0x3;
    // Instance 1 is for odd nodes: node 2 must not see it.
    g.pciesw_p8_lane_eq_control[1][0] = 0xDEADBEEF;
    // Node 2 takes its parameters from CMU#1, and from instance 0 of them because its number is
    // even.
    setCmuHard("/SYSTEM#0/CMU#1", *hard);

    unsigned data[4] = {};
    Result r = run(node(2), "PCIESW_INIT", "", {}, data);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(r.code, 0u);
    EXPECT_TRUE(sw(2).smbusMode());
    const std::vector<W> log = writesOf(sw(2));
    // Only the relative order of these writes is fixed; the plug-in may make others in between.
    // Parameters left at 0 are still written, such as 0x118 of ports 9 and 16.
    EXPECT_TRUE(inOrder(log, {
        {0, 0x3AC, 0x1}, {0, 0x2C8, 0xD70}, {0, 0x2C8, 0xD71},
        {0, 0x004, 0x400}, {8, 0x004, 0x400}, {9, 0x004, 0x400}, {16, 0x004, 0x400},
        {9, 0x068, 0x01520010}, {9, 0x074, 0x13}, {8, 0x07C, 0}, {9, 0x07C, 0}, {16, 0x07C, 0},
        {9, 0x094, 0x2}, {8, 0x098, 0x3}, {9, 0x098, 0x1}, {16, 0x098, 0x3},
        {8, 0x118, 0x12345678}, {9, 0x118, 0}, {16, 0x118, 0}, {8, 0x11C, 0},
        {0, 0x704, 0}, {8, 0x704, 0}, {16, 0x704, 0}, {0, 0x720, 0},
        {0, 0xA30, 0x4},
        {0, 0xB80, 0x10000}, {0, 0xB94, 0x7}, {0, 0xB94, 0xF}, {8, 0xB94, 0}, {16, 0xB94, 0},
        {16, 0xBD4, 0x82000000}, {16, 0xBD4, 0x82103081},
        {0, 0xBE8, 0x800}, {8, 0xBE8, 0x800}, {16, 0xBE8, 0x800},
        {0, 0xBFC, 0x8A8500}, {0, 0xBFC, 0x8AB402}, {0, 0xBFC, 0x8AB580}, {0, 0xBFC, 0x8A8400},
        {0, 0xBFC, 0x8AED00}, {0, 0xBFC, 0x8AEE1F},
        {8, 0xBFC, 0xAAB482}, {8, 0xBFC, 0xAAB5E6},
        {0, 0xFBC, 0}, {8, 0xFBC, 0}, {9, 0xFBC, 0}, {16, 0xFBC, 0},
        {0, 0xFC0, 0x100000}, {8, 0xFC0, 0x100000}, {9, 0xFC0, 0x100000}, {16, 0xFC0, 0x100000},
    }));
    // Port 10 is left alone unless debug word 42 has bit 0x1000 set.
    EXPECT_FALSE(touches(log, 10));
    // A disabled preset and the other instance make no write.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const W& w) { return std::get<1>(w) == 0xBD4; }), 2);
    EXPECT_FALSE(inOrder(log, {{8, 0x118, 0xDEADBEEF}}));
    EXPECT_TRUE(printed("[PCIESW_INIT] port#8 lane#0 eqControl:0x5678"));
    EXPECT_TRUE(printed("[PCIESW_INIT] port#8 lane#1 eqControl:0x1234"));
    // Control lines: reset held, input port 1 read, released; the links
    // trained to the devices below.
    EXPECT_EQ(expander(2).reg(6), 0x00);
    EXPECT_EQ(expander(2).reg(7), 0xFF);
    EXPECT_EQ(expander(2).reg(2), 0xD2);
    // The upper half of the register is the PCI Express link status: speed in bits 0 to 3 and
    // width in bits 4 to 9. Four lanes at speed code 3 give 0x43.
    EXPECT_EQ((sw(2).reg(8, 0x78) >> 16) & 0x3FF, (4u << 4) | 3u);
    // The full sequence is compared, so an added, dropped or reordered wait of one of these
    // lengths fails here.
    EXPECT_EQ(pluginWaits(), (std::vector<uint64_t>{5, 100, 100, 1000, 5}));
    // The polling is stopped with 0x04 and given back with 0x00, each written once.
    EXPECT_EQ(pollWrites(), (std::vector<uint32_t>{0x04, 0x00}));
    EXPECT_EQ(pollingStop(), 0);
}

// Each node's switch is switched to SMBus at the register it takes: node
// 4's at 0x344, the others' at 0x2C8. The initialisation then programs the
// ports in SMBus mode and releases the links.
TEST_F(PcieswTest, Init_SwitchesEachNodesSwitchToSmbusAtItsOwnRegister)
{
    struct Case {
        int node;
        uint32_t reg, other;
    } cases[] = {{4, 0x344, 0x2C8}, {10, 0x2C8, 0x344}, {2, 0x2C8, 0x344}};
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.node));
        // The write log lives in the model, so it is emptied before the run that is to be judged.
        sw(c.node).clearWrites();
        unsigned data[4] = {};
        Result r = run(node(c.node), "PCIESW_INIT", "", {}, data);
        EXPECT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(r.code, 0u);
        EXPECT_TRUE(sw(c.node).smbusMode());
        const std::vector<W> log = writesOf(sw(c.node));
        // The closing write to port 16 shows that the run went on to the last port after the
        // switch-over.
        EXPECT_TRUE(inOrder(log, {{0, 0x3AC, 0x1}, {0, c.reg, 0xD70}, {0, c.reg, 0xD71}, {0, 0x004, 0x400},
                                  {16, 0xFC0, 0x100000}}));
        // The register that belongs to the other nodes must not get the first switch-over value.
        EXPECT_FALSE(inOrder(log, {{0, c.other, 0xD70}}));
    }
}

TEST_F(PcieswTest, Init_ControlLinesFollowTheExpanderInputsAndPort10)
{
    // The released value depends on the two top input bits. Input 0x00 gives 0xD2; bit 6 takes
    // 0x50 away, leaving 0x82; bit 7 on top of it takes 0x80 away and adds 0x08, giving 0x0A.
    // Debug bit 0x1000 brings in port 10 and adds 0x24, so 0x0A becomes 0x2E.
    struct Case {
        const char* input;
        uint32_t debug42;
        uint8_t released;
        bool port10;
    } cases[] = {
        {"0xC0", 0, 0x0A, false},
        {"0x00", 0, 0xD2, false},
        {"0x40", 0, 0x82, false},
        {"0xC0", 0x1000, 0x2E, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " debug " + std::to_string(c.debug42));
        vchassis({"pciesw", "2", "in", c.input});
        debugFlags[42] = c.debug42;
        sw(2).clearWrites();
        unsigned data[4] = {};
        Result r = run(node(2), "PCIESW_INIT", "", {}, data);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(expander(2).reg(2), c.released);
        const auto log = writesOf(sw(2));
        EXPECT_EQ(touches(log, 10), c.port10);
        if (c.port10) {
            // Port 10 gets its own values in 0x094 and 0x098, and a lane control of 0.
            EXPECT_TRUE(inOrder(log, {{10, 0x004, 0x400}, {10, 0x094, 0x6}, {10, 0x098, 0x2}, {10, 0x118, 0},
                                      {10, 0xFC0, 0x100000}}));
        }
    }
}

TEST_F(PcieswTest, Init_DebugBits)
{
    // The first three rows skip the hardware altogether and still succeed. 0x800 leaves out only
    // the switch-over to SMBus, and 0x10000 puts one more write in front of all others. The last
    // two rows begin with the regular 0x098 write of port 16, which proves that the debug writes
    // come after it.
    struct Case {
        unsigned word;
        uint32_t bits;
        bool hardware;   // switch and expander touched
        bool smbus;      // the interface ends in SMBus mode
        std::vector<W> first;
        bool leading;   // the first of them is the first write
    } cases[] = {
        {42, 0x1, false, false, {}, false},
        {42, 0x20000, false, false, {}, false},
        {1, 0x1, false, false, {}, false},
        {42, 0x800, true, false, {{0, 0x3AC, 0x1}, {0, 0x004, 0x400}}, true},
        {42, 0x10000, true, true, {{0, 0x204, 0xFFFF0000}, {0, 0x3AC, 0x1}}, true},
        {42, 0x2 | 0x10 | 0x20, true, true, {{16, 0x098, 0x3}, {0, 0x098, 0x1}, {8, 0x098, 0x2}, {16, 0x098, 0x1}}, false},
        {42, 0x80 | 0x400, true, true, {{16, 0x098, 0x3}, {0, 0x304, 0x10001}, {8, 0x118, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("word " + std::to_string(c.word) + " bits " + std::to_string(c.bits));
        // The flags sit in different words, so all are cleared to keep one case from leaking into
        // the next.
        std::memset(debugFlags, 0, sizeof debugFlags);
        debugFlags[c.word] = c.bits;
        vchassis({"pciesw", "2", "in", "0xC0"});
        // Each case starts from a switch held in reset.
        uint8_t hold = 0x09;
        expander(2).write(std::vector<uint8_t>{2, hold}.data(), 2);
        expander(2).write(std::vector<uint8_t>{6, 0}.data(), 2);
        sw(2).clearWrites();
        clearPollWrites();
        unsigned data[4] = {};
        Result r = run(node(2), "PCIESW_INIT", "", {}, data);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.code, 0u);
        const auto log = writesOf(sw(2));
        EXPECT_EQ(!log.empty(), c.hardware);
        // 0x09 is the value set above and survives only if the run leaves the expander alone; 0x0A
        // is the released value for input 0xC0.
        EXPECT_EQ(expander(2).reg(2), c.hardware ? 0x0A : 0x09);
        EXPECT_EQ(sw(2).smbusMode(), c.smbus);
        EXPECT_TRUE(inOrder(log, c.first));
        if (c.leading) {
            // Stops the test before front() is called on an empty log.
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front(), c.first.front());
        }
        if (c.bits == 0x800) {
            EXPECT_FALSE(inOrder(log, {{0, 0x2C8, 0xD70}}));
        }
        // Without hardware the polling is not stopped but still restarted.
        const std::vector<uint32_t> polls = c.hardware ? std::vector<uint32_t>{0x04, 0x00} : std::vector<uint32_t>{0x00};
        EXPECT_EQ(pollWrites(), polls);
    }
}

TEST_F(PcieswTest, Init_RetriedTransfersAndFailedOnes)
{
    // Three refused transfers are recovered: the initialisation reaches SMBus mode, yet the run
    // still ends with rc -1 and kAccessCe. Eight are too many and end it with kAccessUe before the
    // switch-over. The count stands in the upper half of a detail word, so 3 reads as 0x30000 and
    // 8 as 0x80000.
    struct Case {
        int naks;
        int rc;
        uint32_t code;
        std::vector<uint32_t> detail;   // newest pairs first
        bool smbus;
    } cases[] = {
        {3, -1, kAccessCe, {0, 3u << 16}, true},
        {8, -1, kAccessUe, {0, 0, 0, 8u << 16}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naks);
        vchassis({"pciesw", "2", "nak", std::to_string(c.naks)});
        clearPollWrites();
        // Waits add up over the runs, and the count of 10 ms waits below has to cover this case
        // only.
        clk::clearRequestedWaits();
        unsigned data[4] = {};
        Result r = run(node(2), "PCIESW_INIT", "", {}, data);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.code, c.code);
        // Only as many leading words are compared as the case lists, not all 31.
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + c.detail.size()), c.detail);
        EXPECT_TRUE(std::any_of(r.errUnits.begin(), r.errUnits.end(),
                                [](const std::string& u) { return u.find("/PCIESW#") != std::string::npos; }));
        // The first case ends in SMBus mode, so the false expected in the second is not simply
        // left over from it.
        EXPECT_EQ(sw(2).smbusMode(), c.smbus);
        // The polling is given back on the failed path too.
        EXPECT_EQ(pollWrites(), (std::vector<uint32_t>{0x04, 0x00}));
        EXPECT_EQ(pollingStop(), 0);
        auto waits = pluginWaits();
        // One 10 ms wait belongs to each refused transfer, the last of the eight included.
        EXPECT_EQ(std::count(waits.begin(), waits.end(), 10u), c.naks);
    }
}

} // namespace
} // namespace pciesw_test
