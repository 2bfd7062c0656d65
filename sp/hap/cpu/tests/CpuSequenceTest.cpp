// The CPU's control sequences through the engine on the simulated chassis:
// history, PLL and node configuration routines, PLL start and stop, reset
// release, clock and processor start and stop, and the node signals, with
// the I/O and interconnect controller plug-ins loaded beside the CPU's.

#include "CpuProductFixture.h"

#include "dataload/CpuHardInfo.h"
#include "hap/cpu/cpu_seq.h"
#include "model/env/EnvModel.h"
#include "model/power/PowerModel.h"

#include <functional>

namespace {

const std::string kNode0 = "/SYSTEM#0/NODE#0";
const std::string kCpu0 = "/SYSTEM#0/NODE#0/CPU#0";

// Checks share this pattern: runOn or the fixture's call runs a HAP, and the port's log then shows
// what reached the simulated CPU. The helpers written, reads and loads filter that log, which
// keeps growing until clearLog, so a test that counts accesses clears it just before the run it
// measures. Hardware data, registers, faults and debug words set by one step stay in force for the
// later steps of the same test.
class CpuSeq : public CpuProduct {
protected:
    std::vector<std::pair<std::string, std::string>> moreModules() override
    {
        return {{"libzq_hap_CPUIOC.so", CPUIOC_PLUGIN_PATH},
                {"libzq_hap_CPUICC.so", CPUICC_PLUGIN_PATH},
                {"libzq_hap_BOB.so", BOB_PLUGIN_PATH}};
    }
    // The base set-up runs first, since it provides the port used here. A load result of 0 or less
    // is fatal, so the test body does not run without FRU data. The log is cleared last, so that
    // set-up traffic does not count in a test.
    void SetUp() override
    {
        CpuProduct::SetUp();
        std::string error;
        ASSERT_GT(cpu::fru::load(sp::test::sourceDir() + "/data/sp/etc/cpu_fru.conf", &error), 0) << error;
        port_->clearLog();
    }
    Component* cpuUnit() { return TreePath(kCpu0).getComponent(); }
    // Reads the whole hardware record, lets the caller change it in place and writes the whole
    // record back, so fields the edit does not touch keep their values. The change stays until
    // another edit, so a test that goes on to a plain run must undo it.
    template <typename Edit>
    void editHard(Edit edit)
    {
        current_cpu_hard_info_t h{};
        cpuUnit()->getProperty(PROP_CURRENT_HARD_INFO, &h, sizeof h);
        edit(h);
        cpuUnit()->setProperty(PROP_CURRENT_HARD_INFO, 0, &h, sizeof h);
    }
    // Runs a HAP on the units named, comma-separated.
    Result runOn(const char* hap, const char* mode, const std::string& paths, std::vector<unsigned> para = {})
    {
        // The data area is 64 zero words that end with this call. A HAP whose output or input data
        // matters has to be run through call with a buffer of the test's own.
        std::vector<unsigned> data(64, 0);
        return run(hap, mode, std::move(para), data.data(), unitsOf(paths));
    }
    // The router comes first and the node second. The order and the presence of both matter:
    // MissingUnitsAreRefusedBeforeAnyAccess shows the node alone being refused.
    Result pllStart() { return runOn("CPU_R_PLL_START", "", "/SYSTEM#0/ROUTER#0," + kNode0); }
    // Words written with one command under one select word.
    std::vector<uint64_t> written(uint8_t cmd, uint32_t select)
    {
        std::vector<uint64_t> out;
        // Writes that were not acknowledged are left out, so a result holds words that arrived, in
        // the order they were sent.
        for (const auto& t : port_->transfers())
            if (!t.read && t.acked && t.command == cmd && t.select == select) {
                // The first byte sent becomes the most significant. A four-byte write lands in the
                // low 32 bits, an eight-byte write fills the value, which is why F0 and F1 words
                // are compared as a high parameter word and a low table word.
                uint64_t v = 0;
                for (uint8_t b : t.data)
                    v = (v << 8) | b;
                out.push_back(v);
            }
        return out;
    }
    // Counts read transfers of the command under any select word, acknowledged or not, which makes
    // it a poll counter for the status registers.
    size_t reads(uint8_t cmd)
    {
        size_t n = 0;
        for (const auto& t : port_->transfers())
            n += t.read && t.command == cmd;
        return n;
    }
    std::vector<sp::sim::cpu::JtagAccess> loads(uint8_t instruction)
    {
        std::vector<sp::sim::cpu::JtagAccess> out;
        for (const auto& j : port_->jtag())
            if (j.load && j.instruction == instruction)
                out.push_back(j);
        return out;
    }
    // Output port 1 (register 0x03) of router 0's GPIO expander 0.
    uint8_t nodeSignals() { return static_cast<uint8_t>(sp::sim::env::of(vc_->model())->router[0][0]->outputs() >> 8); }
    // Checks a failed run in full. The expected detail is padded with zeros to 31 words, so the
    // words a case does not list must be 0. Blame is matched by unit type, not by unit number: the
    // CPU counts as blamed when its type is among the error units.
    void expectError(const Result& r, uint32_t code, std::vector<uint32_t> detail, bool cpuBlamed)
    {
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, code) << std::hex << r.errCode;
        detail.resize(31, 0);
        EXPECT_EQ(r.detail, detail);
        const bool blamed = std::count(r.errUnits.begin(), r.errUnits.end(), cpuUnit()->getType()) > 0;
        EXPECT_EQ(blamed, cpuBlamed);
    }
};

// ---- history control and read ----

TEST_F(CpuSeq, HistoryControlReadsAndWritesTheStatusBits)
{
    // Bit 27 of the status comes back as bit 31 and bit 28 as bit 27: 0x18000000 has both and
    // reads as 0x88000000. With bit 19 set the answer is 0 even though bit 27 is on, as in
    // 0x08080000.
    struct {
        uint32_t status, want;
    } const reads[] = {{0x08080000, 0}, {0x18000000, 0x88000000}, {0x08000000, 0x80000000}, {0x00000000, 0}};
    for (const auto& c : reads) {
        port_->setReg(0, 0x0F, c.status);
        unsigned d[4] = {};
        ASSERT_EQ(call("P_HIS_CTL:READ", {}, {}, d).rc, 0);
        EXPECT_EQ(d[0], c.want) << std::hex << c.status;
    }
    // Bit 31 of the parameter selects the JTAG instruction: 0x25 when it is clear, 0x24 when it is
    // set. The loaded word differs from the data word, so 0x88000000 through 0x25 goes out as
    // 0xF8000000, while 0x80000000 through 0x24 goes out as 0x08000000.
    struct {
        uint32_t para, data;
        uint8_t instruction;
        uint32_t word;
    } const writes[] = {{0, 0x88000000, 0x25, 0xF8000000}, {0x80000000, 0x80000000, 0x24, 0x08000000},
                        {0, 0, 0x25, 0}};
    for (const auto& c : writes) {
        port_->clearLog();
        unsigned d[4] = {c.data};
        ASSERT_EQ(call("P_HIS_CTL:WRITE", {c.para}, {}, d).rc, 0);
        ASSERT_EQ(loads(c.instruction).size(), 1u);
        EXPECT_EQ(loads(c.instruction)[0].value, c.word);
    }
    // The status the writes leave is what a read sees.
    unsigned d[4] = {0x08000000};
    ASSERT_EQ(call("P_HIS_CTL:WRITE", {0}, {}, d).rc, 0);
    ASSERT_EQ(call("P_HIS_CTL:READ", {}, {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x08000000u);

    // The last digit of the code tells what was refused: 1 the mode, 2 a parameter, 3 a data
    // value. The other tests here follow the same scheme, with 0 for a missing or unsuitable unit.
    struct {
        const char* mode;
        uint32_t para, data, code;
        std::vector<uint32_t> detail;
    } const bad[] = {{"P_HIS_CTL:READ", 0, 1, 0x1020003, {0, 0, 1}},
                     {"P_HIS_CTL:WRITE", 1, 0, 0x1020002, {0, 0, 1}},
                     {"P_HIS_CTL:SET", 0, 0, 0x1020001, {0}}};
    for (const auto& c : bad) {
        port_->clearLog();
        unsigned dd[4] = {c.data};
        Result r = call(c.mode, {c.para}, {}, dd);
        EXPECT_EQ(r.code, c.code) << c.mode;
        // Compares only as many detail words as the row lists, so a row may leave the rest open.
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + c.detail.size()), c.detail) << c.mode;
        EXPECT_TRUE(port_->jtag().empty()) << c.mode;   // found before any JTAG access
    }
}

TEST_F(CpuSeq, HistoryReadFillsTheLayoutOfBanksAndChip)
{
    // 27648 words are the whole layout: two bank halves of 12288 words, each four blocks of three
    // 1024-word areas, then three 1024-word chip areas from 0x6000 (24576). The fill value marks
    // words the HAP did not write.
    std::vector<unsigned> d(27648, 0xDEADBEEF);
    ASSERT_EQ(call("P_HIS_READ", {0, 0x80000000}, {}, d.data()).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), (std::vector<unsigned>{16, 0, 0, 0}));
    EXPECT_TRUE(port_->transfers().size() <= 1);   // at most the select word of the routine frame

    // The second detail word is the position of the refused parameter counted from 1: 2 for the
    // empty selection word, then 1 for the function number 4.
    Result r = call("P_HIS_READ", {0, 0}, {}, d.data());
    EXPECT_EQ(r.code, 0x1020002u);
    EXPECT_EQ(r.detail[1], 2u);
    r = call("P_HIS_READ", {4, 0x80000000}, {}, d.data());
    EXPECT_EQ(r.code, 0x1020002u);
    EXPECT_EQ(r.detail[1], 1u);

    // Chip only: words 0x6000 on, area words 32 to 34 in the generated words.
    std::fill(d.begin(), d.end(), 0xDEADBEEF);
    ASSERT_EQ(call("P_HIS_READ", {2, 0x10000000}, {}, d.data()).rc, 0);
    // 0x5FFF is the last bank word. It must keep the fill value, or a chip-only read has spilled
    // into the bank part.
    EXPECT_EQ(d[0x5FFF], 0xDEADBEEFu);
    for (unsigned a = 0; a < 3; ++a)
        EXPECT_EQ(d[0x6000 + a * 1024] >> 24, 32 + a);
    // The low ten bits of a generated word are its index within the 1024-word area, so this
    // catches words stored in the wrong order, which the area number above would not.
    EXPECT_EQ(d[0x6000 + 5] & 0x3FF, 5u);

    // Banks of CMG 1: both banks' buffers, the buffer bits cleared after.
    port_->setReg(0x0B200000, 0x5F, 0x00000103);
    port_->setReg(0x0B100000, 0x5F, 0x00000202);
    port_->clearLog();
    std::fill(d.begin(), d.end(), 0xDEADBEEF);
    ASSERT_EQ(call("P_HIS_READ", {3, 0x40000000}, {}, d.data()).rc, 0);
    EXPECT_EQ(port_->reg(0x0B200000, 0x7F), 0x100u);
    EXPECT_EQ(port_->reg(0x0B100000, 0x7F), 0x200u);
    EXPECT_EQ(d[0x6000], 0xDEADBEEFu);
    EXPECT_NE(d[0], 0xDEADBEEFu);
    // The index works out as 12288 + 9216 + 2048 + 1023 = 24575, the last word of the bank part,
    // so the read reached the end of its layout.
    EXPECT_NE(d[12288 + 3 * 3072 + 2 * 1024 + 1023], 0xDEADBEEFu);
    std::vector<uint32_t> bufferLoads;
    for (const auto& j : loads(0x5F))
        bufferLoads.push_back(j.value);
    // Five loads per bank: buffers 0 to 3 in turn, then 0 again to clear the selection. The first
    // bank is finished before the second starts, and the bits above the selection are kept
    // throughout.
    EXPECT_EQ(bufferLoads, (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x103, 0x100, 0x200, 0x201, 0x202, 0x203, 0x200}));
}

// ---- PLL control ----

TEST_F(CpuSeq, PllControlProgramsTheTableAndWaitsForLock)
{
    // The parameters after the function number are the two steps and the high words of F0 and F1.
    // A second step of 0 leaves the second PLL out: bits 25 and 21 are missing from the B3 words
    // and only lock bit 31 is expected. A second step of 1 also gives a zero table word in F1, yet
    // its B3 bits are set and lock bit 27 must come on.
    struct {
        unsigned first, second;
        uint32_t setting;   // the table word of the first step
        uint64_t f1;
        std::vector<uint64_t> b3;
        uint32_t lock;
    } const cases[] = {
        // Step 40: (0x3C) / 3 = 20 = 40 / 2; step 21: (0x34 + 0.5) / 5 = 10.5.
        {40, 0, 0x00203C03, 0xBBBBBBBB00000000ull, {0x20000000, 0x00800000}, 0x80000000},
        {40, 20, 0x00203C03, 0xBBBBBBBB00203C06ull, {0x22000000, 0x00A00000}, 0x88000000},
        {21, 63, 0x00213405, 0xBBBBBBBB00203C02ull, {0x22000000, 0x00A00000}, 0x88000000},
        {16, 1, 0x00203606, 0xBBBBBBBB00000000ull, {0x22000000, 0x00A00000}, 0x88000000},
    };
    for (const auto& c : cases) {
        port_->clearLog();
        unsigned d[4] = {};
        ASSERT_EQ(call("P_PLL_CTL", {2, c.first, c.second, 0xAAAAAAAA, 0xBBBBBBBB}, {}, d).rc, 0);
        ASSERT_EQ(written(0xF0, 0x01000000).size(), 1u);
        EXPECT_EQ(written(0xF0, 0x01000000)[0], (0xAAAAAAAAull << 32) | c.setting);
        EXPECT_EQ(written(0xF1, 0x01000000), std::vector<uint64_t>{c.f1});
        EXPECT_EQ(written(0xB3, 0x01000000), c.b3);
        EXPECT_EQ(d[0], 1u);
        // Masked, because the status word may carry other bits besides the lock bits.
        EXPECT_EQ(d[1] & c.lock, c.lock);
    }

    // No lock: four polls a millisecond apart, DATA[0] 0.
    sp::sim::cpu::CoreFaults f;
    f.pllNoLock = true;
    port_->setCoreFaults(f);
    port_->clearLog();
    clk::clearRequestedWaits();
    unsigned d[4] = {};
    // The return code stays 0 without a lock; the result is reported in DATA[0] and the last
    // status in DATA[1]. Turning that into an error is left to the caller, as the lock case of
    // PllStartErrors shows with the same status 0x00800000.
    ASSERT_EQ(call("P_PLL_CTL", {2, 40, 0, 1, 1}, {}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(reads(0xB3), 4u);
    EXPECT_EQ(d[1], 0x00800000u);

    port_->clearLog();
    ASSERT_EQ(call("P_PLL_CTL", {1}, {}, d).rc, 0);
    EXPECT_EQ(written(0xB3, 0x01000000), std::vector<uint64_t>{0x33000000});

    // Steps run from 1 to 63 for the first PLL and from 0 to 63 for the second. When the second
    // step is out of range, as in the third row, the detail carries the first step, 1.
    struct {
        std::vector<unsigned> para;
        std::vector<uint32_t> detail;
    } const bad[] = {{{2, 0, 0}, {0, 1, 0}}, {{2, 64, 0}, {0, 1, 64}}, {{2, 1, 64}, {0, 1, 1}}, {{3}, {0, 0, 3}}};
    for (const auto& c : bad) {
        port_->clearLog();
        Result r = call("P_PLL_CTL", c.para, {}, d);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), c.detail);
        // The check has to come before programming: a refused call must not leave a half-set PLL
        // behind.
        EXPECT_TRUE(written(0xF0, 0x01000000).empty());
    }
}

// ---- node configuration ----

TEST_F(CpuSeq, NodeConfigurationGoesToAllEightBanks)
{
    // The high four bits of the available byte land in bits 15 to 12 in reverse order: 0xA0 is
    // 1010 and becomes 0101, giving 0x5800. Bit 11 is set in each row, even with nothing
    // available, and bit 15 of register 0x88 adds bit 10, turning 0xF800 into 0xFC00.
    struct {
        uint8_t available;
        uint32_t h88;
        uint32_t word;
    } const cases[] = {{0xF0, 0, 0xF800}, {0xF0, 0x8000, 0xFC00}, {0xA0, 0, 0x5800}, {0x00, 0, 0x0800}};
    for (const auto& c : cases) {
        editHard([&](current_cpu_hard_info_t& h) { h.fru_intnl_use_area.cpuAvailableMAC = c.available; });
        port_->setPortReg(0x88, c.h88);
        port_->clearLog();
        unsigned d[4] = {};
        ASSERT_EQ(call("P_NODE_CFR_SET", {}, {}, d).rc, 0);
        auto l = loads(0xB4);
        ASSERT_EQ(l.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(l[i].value, c.word) << std::hex << int(c.available);
            EXPECT_EQ(l[i].targets, std::vector<uint32_t>{0x0B800000u >> i});
        }
    }
}

// ---- node signals ----

TEST_F(CpuSeq, NodeSignalsDriveTheRouterExpander)
{
    for (unsigned sig = 0; sig < 6; ++sig) {
        // Signal numbers are not bit numbers: signals 0 to 5 sit on port bits 2, 7, 4, 3, 5 and 6.
        // Signal 4 is therefore mask 0x20 and signal 5 mask 0x40, the two masks the power-on test
        // looks at.
        const uint8_t bit = uint8_t(1u << std::vector<int>{2, 7, 4, 3, 5, 6}[sig]);
        ASSERT_EQ(runOn("CPU_D_NODE_GPIO", "ON", kNode0, {sig}).rc, 0);
        EXPECT_TRUE(nodeSignals() & bit) << sig;
        ASSERT_EQ(runOn("CPU_D_NODE_GPIO", "OFF", kNode0, {sig}).rc, 0);
        EXPECT_FALSE(nodeSignals() & bit) << sig;
    }
    EXPECT_EQ(runOn("CPU_D_NODE_GPIO", "HELP", "/SYSTEM#0/NODE#3").rc, 0);
    // The help reads no signal number.
    EXPECT_EQ(runOn("CPU_D_NODE_GPIO", "HELP", kNode0, {6}).rc, 0);

    // Modes are case-sensitive, so "on" is refused. The number is checked as a whole word: 0x105
    // must not pass as signal 5 because of its low byte.
    struct {
        const char* mode;
        std::string unit;
        unsigned para;
        uint32_t code;
        std::vector<uint32_t> detail;
    } const bad[] = {
        {"on", kNode0, 5, 0x1020001, {0}},
        {"ON", kNode0, 6, 0x1020002, {0, 0, 6}},
        {"ON", kNode0, 0x105, 0x1020002, {0, 0, 0x105}},
        {"OFF", kNode0, 6, 0x1020002, {0, 0, 6}},
        {"BLINK", kNode0, 6, 0x1020001, {0}},   // the mode is refused first
        {"ON", "/SYSTEM#0/PSU#17", 5, 0x1020000, {0}},   // no router numbered 17
    };
    for (const auto& c : bad) {
        // Taken afresh for each row, so that a refused call which still moved a signal is caught
        // at its own row.
        const uint8_t before = nodeSignals();
        Result r = runOn("CPU_D_NODE_GPIO", c.mode, c.unit, {c.para});
        EXPECT_EQ(r.code, c.code) << c.mode << " " << c.para;
        std::vector<uint32_t> want = c.detail;
        want.resize(31, 0);
        EXPECT_EQ(r.detail, want);
        EXPECT_EQ(nodeSignals(), before);
    }
}

TEST_F(CpuSeq, VchassisShowsTheNodeSignals)
{
    // Listed by signal number, the same order as the HAP's parameter, not by port bit.
    const char* const names[6] = {"M_RESET/PLL_RESET_L", "TRST_L", "NODE_I2C_CLK_EN", "TCK_DRV_EN", "POWER_ON_RESET_L",
                                  "P_TAP_SEL"};
    for (unsigned sig = 0; sig < 6; ++sig) {
        for (const char* mode : {"ON", "OFF"}) {
            ASSERT_EQ(runOn("CPU_D_NODE_GPIO", mode, kNode0, {sig}).rc, 0);
            const std::string shown = vchassis({"cpu", "0", "signals"});
            // The second letter tells the modes apart: N in ON, F in OFF.
            const std::string want = std::string(names[sig]) + (mode[1] == 'N' ? " on" : " off");
            EXPECT_NE(shown.find(want), std::string::npos) << shown;
        }
    }
    // Starts as true, so the command has to clear it itself when it rejects the extra argument.
    bool ok = true;
    sp::sim::runCommand(vc_->model(), {"cpu", "0", "signals", "x"}, ok);
    EXPECT_FALSE(ok);
}

// ---- power-on and power-off ----

TEST_F(CpuSeq, PowerOnThenOffLeavesEveryValueInTheModel)
{
    ASSERT_EQ(runOn("CPU_D_NODE_GPIO", "ON", kNode0, {5}).rc, 0);   // P_TAP_SEL as the node power-on leaves it
    Result r = pllStart();
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << " " << r.detail[0] << " " << r.detail[1] << " "
                       << r.hap;
    // Version word from the type and the revision letters.
    EXPECT_EQ(port_->portReg(0x80), 0x1A100000u);
    // Locked PLLs, fuse load done, control chain restored as read.
    const std::string state = port_->coreState();
    EXPECT_NE(state.find("PLLs locked"), std::string::npos) << state;
    EXPECT_NE(state.find("fuse load done"), std::string::npos) << state;
    auto scans = port_->controlScans();
    ASSERT_GE(scans.size(), 4u);
    EXPECT_EQ(scans.back(), scans[1]);   // A after the pulse of B
    // Chain bits are counted from the most significant bit of byte 0: bit 531 is byte 66, mask
    // 0x80 >> 3 = 0x10. It must be set in the first scan, while the last scan must equal the
    // second.
    EXPECT_EQ(scans[0][531 / 8] & (0x80 >> (531 % 8)), 0x80 >> (531 % 8));
    // Power-on reset released.
    EXPECT_TRUE(nodeSignals() & 0x20);
    // The global configuration words last.
    EXPECT_EQ(written(0xB4, 0x02000000).size(), 1u);

    r = runOn("CPU_T_CLK_START", "", kNode0);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode;
    EXPECT_EQ(port_->portReg(0xB1, 0), 0x30000000u);
    // Core-disable masks: the FRU data has cores 0 to 12 of every CMG
    // available; here core 11 of CMG 2 is not.
    editHard([](current_cpu_hard_info_t& h) { h.fru_intnl_use_area_updt.cpuAvailableCore[2] = 0xFFE8; });
    r = runOn("CPU_T_CLEAR_RST", "", kNode0);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << " " << r.detail[1];
    auto masks = loads(0x80);
    ASSERT_GE(masks.size(), 4u);
    // The disable mask is the inverse of the available word, placed in the high half: 0xFFF8 gives
    // 0x0007 and 0xFFE8 gives 0x0017. Entry 2 is CMG 2.
    EXPECT_EQ(masks[0].value, 0x00070000u);
    EXPECT_EQ(masks[2].value, 0x00170000u);
    // Cores are numbered through the chip with 13 per CMG, so CMG 2 starts at 26. Its neighbours
    // 10 and 12 are checked as well, to show that exactly core 11 was dropped.
    EXPECT_TRUE(port_->coreAvailable(12));
    EXPECT_TRUE(port_->coreAvailable(26 + 12));
    EXPECT_FALSE(port_->coreAvailable(26 + 11));
    EXPECT_TRUE(port_->coreAvailable(26 + 10));
    // History armed: status bits 31..28 and 27.
    EXPECT_EQ(port_->reg(0, 0x0F), 0xF8000000u);

    r = runOn("CPU_T_PROC_START", "", kNode0);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode;
    // The signal was switched on by hand at the start of the test, otherwise this check would pass
    // without the sequence doing anything.
    EXPECT_FALSE(nodeSignals() & 0x40);   // P_TAP_SEL off after start
    EXPECT_NE(port_->coreState().find("processor running"), std::string::npos);

    r = runOn("CPU_T_PROC_PRE_STOP", "", kNode0);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode;
    EXPECT_TRUE(nodeSignals() & 0x40);    // on before stop
    for (const char* hap : {"CPU_T_PROC_POS_STOP", "CPU_T_NODE_OFF", "CPU_T_CLK_STOP"}) {
        r = runOn(hap, "", kNode0);
        ASSERT_EQ(r.rc, 0) << hap << std::hex << " " << r.code << " " << r.errCode;
    }
    EXPECT_EQ(port_->portReg(0xB1, 0), 0u);
    r = runOn("CPU_R_PLL_STOP", "", "/SYSTEM#0/ROUTER#0," + kNode0);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode;
    EXPECT_NE(port_->coreState().find("PLLs stopped"), std::string::npos);
    EXPECT_EQ(port_->portReg(0x87, 0x01000000), 0x80000000u);
}

TEST_F(CpuSeq, PllStartValuesFromTheHardwareData)
{
    editHard([](current_cpu_hard_info_t& h) {
        auto& f = h.fru_intnl_use_area;
        const uint16_t volts[8] = {943, 630, 1260, 635, 700, 800, 900, 1000};
        for (int i = 0; i < 8; ++i) {
            f.cpuVoltageTbl[i] = volts[i];
            f.cpuFrequencyTbl[i] = static_cast<uint8_t>(0x10 + i);
        }
        f.cpuThrotting = 0xFE;
        h.gendata.pw_cfr[0] = 0xFFFFFFFF12345678ull;
        h.gendata.pw_cfr[4] = 0xA000000000000000ull;
    });
    ASSERT_EQ(pllStart().rc, 0);
    // Throttling 0xFE: step 5 in bits 22..20 of the high word.
    EXPECT_EQ(written(0xF0, 0), std::vector<uint64_t>{0xFF8FFFFF12345678ull | (5ull << 52)});
    // 943 mV is VID 64 and 1260 mV VID 127: their bit 6 goes to the 0xFB
    // word (bits 19 and 17 for entries 0 and 2), the low six bits to w[].
    const uint64_t w0 = cpu::opWord(64, 0x10);
    EXPECT_EQ(w0, 0x400u);
    const uint64_t f6 = written(0xF6, 0).at(0);
    // The top four bits come from pw_cfr[4], and the 60 below hold five copies of the 12-bit word
    // of entry 0.
    EXPECT_EQ(f6, (0xAull << 60) | (w0 << 48) | (w0 << 36) | (w0 << 24) | (w0 << 12) | w0);
    // The mask covers bits 19 to 13, so the other five bits in that range must be 0 as well as the
    // two named ones being 1.
    EXPECT_EQ((written(0xFB, 0).at(0) >> 32) & 0x000FE000u, (1u << 19) | (1u << 17));
}

TEST_F(CpuSeq, OperatingPointAndVersionTables)
{
    // A VID is the number of 5 mV steps above 630 mV, rounded up, plus 1. 943 mV is 62.6 steps,
    // rounded to 63, so VID 64; 634 mV rounds up to the VID of 635 mV, so the CPU does not get
    // less than asked for.
    struct {
        uint32_t mv, vid;
    } const vids[] = {{630, 1}, {635, 2}, {943, 64}, {1260, 127}, {634, 2}};
    for (const auto& c : vids)
        EXPECT_EQ(cpu::vidOf(c.mv), c.vid) << c.mv;
    // The frequency goes above the low six bits of the VID: 0x1F << 6 is 0x7C0, and 0x45 without
    // its bit 6 is 5, together 0x7C5.
    EXPECT_EQ(cpu::opWord(0x45, 0x1F), 0x7C5u);
    // The steps do not rise with the level (1 gives 7, 2 gives 1), so they have to be looked up
    // and cannot be calculated from neighbours.
    struct {
        uint32_t level, step;
    } const steps[] = {{0, 0}, {1, 7}, {5, 4}, {0xFE, 5}, {2, 1}};
    for (const auto& c : steps)
        EXPECT_EQ(cpu::throttleStep(c.level), c.step) << c.level;
    // The type goes into the top byte and the two revision letters, counted from A, into the next
    // two digits: 0x4241 is "BA" and gives 1 and 0, 0x4143 is "AC" and gives 0 and 2.
    EXPECT_EQ(cpu::versionWord(0x1A, 0x4241), 0x1A100000u);
    EXPECT_EQ(cpu::versionWord(0x1A, 0x4143), 0x1A020000u);
    EXPECT_TRUE(cpu::familyVersion(0x001A0100));
    EXPECT_FALSE(cpu::familyVersion(0x802A0100));
    EXPECT_FALSE(cpu::familyVersion(0x00200000));
}

// ---- error rows ----

TEST_F(CpuSeq, PllStartErrors)
{
    // A row's plant function changes the model before the start. The second detail word names the
    // failing stage: 1 the CPU type, 2 the PLL lock, 3 the fuse load. The voltage row has a
    // different code and does not blame the CPU, because 629 mV in the data lies below the lowest
    // table voltage of 630.
    struct Case {
        const char* name;
        std::function<void()> plant;
        uint32_t code;
        std::vector<uint32_t> detail;
        bool cpuBlamed;
    };
    const Case cases[] = {
        {"type", [&] { editHard([](current_cpu_hard_info_t& h) { h.info.cpu_type = 0x2A; }); }, 0x4020006,
         {0, 1, 0x2A000000}, true},
        {"lock",
         [&] {
             sp::sim::cpu::CoreFaults f;
             f.pllNoLock = true;
             port_->setCoreFaults(f);
         },
         0x4020006, {0, 2, 0, 0x00800000}, true},
        {"unclean",
         [&] {
             sp::sim::cpu::CoreFaults f;
             f.fuse = 1;
             port_->setCoreFaults(f);
         },
         0x4020006, {0, 3, 0xC3C3, 2, 2}, true},
        {"endless",
         [&] {
             sp::sim::cpu::CoreFaults f;
             f.fuse = 2;
             port_->setCoreFaults(f);
         },
         0x4020006, {0, 3, 0, 10, 2}, true},
        {"voltage", [&] { editHard([](current_cpu_hard_info_t& h) { h.fru_intnl_use_area.cpuVoltageTbl[3] = 629; }); },
         0x1020003, {0, 0, 629}, false},
        {"debug", [&] { setDebugWord(16, 0x800); }, 0x4020006, {0, 0xBADBADBA}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        clk::clearRequestedWaits();
        expectError(pllStart(), c.code, c.detail, c.cpuBlamed);
        // Put back what the case planted; the next PLL start on the channel
        // runs (a batch left open by the voltage check is dropped).
        port_->setCoreFaults({});
        setDebugWord(16, 0);
        editHard([](current_cpu_hard_info_t& h) {
            h.info.cpu_type = 0x1A;
            h.fru_intnl_use_area.cpuVoltageTbl[3] = 990;
        });
        // A clean start after every failure proves that the error left nothing behind that blocks
        // the next one.
        Result ok = pllStart();
        EXPECT_EQ(ok.rc, 0) << std::hex << ok.code << " " << ok.errCode;
    }
    // The endless fuse load polled ten rounds of 10 ms.
    sp::sim::cpu::CoreFaults f;
    f.fuse = 2;
    port_->setCoreFaults(f);
    port_->clearLog();
    // The result is not looked at here, as the endless row above has already checked it; this run
    // is for counting polls.
    pllStart();
    EXPECT_EQ(reads(0xBC), 10u);

    // Fuse-disable mode: the status is never a failure.
    f.fuse = 1;
    port_->setCoreFaults(f);
    setDebugWord(16, 0x2000);
    port_->clearLog();
    EXPECT_EQ(pllStart().rc, 0);
    const auto bb = written(0xBB, 0x02000000);
    ASSERT_FALSE(bb.empty());
    EXPECT_EQ(bb.back(), 0u);   // the fuse load not started
}

TEST_F(CpuSeq, MissingUnitsAreRefusedBeforeAnyAccess)
{
    // In these rows the second detail word is 5 where the node is missing, 6 where the router is
    // missing, and 1 for a clock stop given just a router.
    struct {
        const char* hap;
        std::string units;
        std::vector<uint32_t> detail;
    } const cases[] = {
        {"CPU_R_PLL_START", "/SYSTEM#0/PSU#17," + kNode0, {0, 5}},   // first unit's number past the nodes
        {"CPU_R_PLL_START", kNode0, {0, 6}},                          // no router
        {"CPU_T_PROC_START", "/SYSTEM#0/ROUTER#0," + kCpu0, {0, 5}},   // no node
        {"CPU_T_PROC_PRE_STOP", "/SYSTEM#0/ROUTER#0," + kCpu0, {0, 5}},
        {"CPU_T_CLK_START", "/SYSTEM#0/ROUTER#0," + kCpu0, {0, 5}},
        {"CPU_R_PLL_STOP", kNode0, {0, 6}},
        {"CPU_T_CLK_STOP", "/SYSTEM#0/ROUTER#0", {0, 1}},
    };
    for (const auto& c : cases) {
        port_->clearLog();
        const uint8_t signals = nodeSignals();
        Result r = runOn(c.hap, "", c.units);
        EXPECT_EQ(r.code, 0x1020000u) << c.hap << " " << c.units << " " << std::hex << r.errCode << " " << r.hap;
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 2), c.detail) << c.hap;
        // At most the version read: nothing written.
        for (const auto& t : port_->transfers())
            EXPECT_TRUE(t.read) << c.hap << " wrote 0x" << std::hex << int(t.command);
        EXPECT_EQ(nodeSignals(), signals);
    }
}

TEST_F(CpuSeq, PllStartStopsAtTheIoControllerAndTheSbcPath)
{
    // Routine scans of a plain start: the early control-chain scans have
    // no path of their own, the late ones go through it, which ends closed.
    ASSERT_EQ(pllStart().rc, 0);
    auto scans = port_->pathScans();
    EXPECT_GT(scans.first, 0u);
    EXPECT_GT(scans.second, 0u);
    EXPECT_NE(vchassis({"cpu", "0", "signals"}).find("SBC path 0x00"), std::string::npos);

    // Each fault stays in the chassis until its mend command, so a row carries both. The code and
    // detail count only where own is true; the second row leaves them empty and asks merely for a
    // non-zero API error.
    struct {
        const char* name;
        std::vector<std::string> fault, mend;
        uint32_t code;
        std::vector<uint32_t> detail;
        bool own;   // the nested HAP's own record, else the API's
    } const cases[] = {
        {"I/O controller PLL", {"ioc", "0", "pll", "nolock"}, {"ioc", "0", "pll", "lock"}, 0x4020005, {0x012FFF02}, true},
        {"SBC path write", {"fault", "0", "regwrite", "0x130008"}, {"fault", "0", "regwrite", "0x130008", "0"}, 0, {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vchassis(c.fault);
        Result r = pllStart();
        EXPECT_EQ(r.rc, -1);
        if (c.own) {
            EXPECT_EQ(r.code, c.code) << std::hex << r.code;
            EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + c.detail.size()), c.detail);
        } else {
            EXPECT_NE(r.errCode, 0u);
        }
        vchassis(c.mend);
        // Runs after the mend, to show that a start broken off midway can simply be repeated.
        Result again = pllStart();
        EXPECT_EQ(again.rc, 0) << std::hex << again.code << " " << again.errCode << " " << again.hap;
    }
}

TEST_F(CpuSeq, SequenceErrors)
{
    // Wrong version nibble: every sequence refuses the CPU.
    sp::sim::cpu::CoreFaults f;
    f.version = 0x2A100000;
    port_->setCoreFaults(f);
    for (const char* hap : {"CPU_T_CLK_STOP", "CPU_T_CLEAR_RST", "CPU_T_NODE_OFF", "CPU_R_PLL_STOP"}) {
        SCOPED_TRACE(hap);
        // The router is passed along so that the PLL stop, which needs it, gets past its unit
        // check and fails on the version like the others.
        expectError(runOn(hap, "", "/SYSTEM#0/ROUTER#0," + kNode0), 0x4020006, {0, 1, 0x802A0100}, true);
    }
    port_->setCoreFaults({});

    // Root AS with debug word 16 bit 10.
    port_->setPortReg(0x9D, 0x40);
    // The same register value is accepted first and refused after the debug bit is set, so the bit
    // decides whether it is an error.
    EXPECT_EQ(runOn("CPU_T_PROC_POS_STOP", "", kNode0).rc, 0);
    setDebugWord(16, 0x400);
    expectError(runOn("CPU_T_PROC_POS_STOP", "", kNode0), 0x4020006, {0, 0xBADBADBA, 0x40}, true);
    setDebugWord(16, 0);

    // A stuck bit in the DGSR of two cores: every core visited, d5 = 2.
    port_->stickBits(sp::sim::cpu::CpuPort::coreTarget(0), 0x78, 0x1);
    // Two cores are needed to tell a sequence that visits all of them from one that stops at the
    // first mismatch; the latter would report 1 in the sixth word.
    port_->stickBits(sp::sim::cpu::CpuPort::coreTarget(14), 0x78, 0x1);
    Result r = runOn("CPU_T_CLEAR_RST", "", kNode0);
    EXPECT_EQ(r.code, 0x4020006u);
    EXPECT_EQ(r.detail[1], 0x102u);
    EXPECT_EQ(r.detail[5], 2u);
    EXPECT_EQ(r.detail[2] & 1, 1u);
    // The log has not been cleared in this test, so this covers the runs above too.
    EXPECT_TRUE(loads(0xE6).empty());   // failed before the chip steps
    port_->stickBits(sp::sim::cpu::CpuPort::coreTarget(0), 0x78, 0);
    port_->stickBits(sp::sim::cpu::CpuPort::coreTarget(14), 0x78, 0);
    // A stuck bit in a chip register: the step's tag.
    port_->stickBits(0x0B800000, 0x7F, 0x2);
    // The stuck cores had to be released first. With them the run ends at the core check with
    // 0x102 and does not get as far as the step tagged 0x602.
    r = runOn("CPU_T_CLEAR_RST", "", kNode0);
    EXPECT_EQ(r.code, 0x4020006u);
    EXPECT_EQ(r.detail[1], 0x602u);
}

TEST_F(CpuSeq, InterconnectRootMask)
{
    // Opening writes 0x4000 to 0x88 and leaves in 0x9E that bit masked with imr_root[0]:
    // 0xFFFFBFFF has bit 14 clear, so 0 remains. Closing does not write 0x88 and leaves 0x9E at 0.
    struct {
        const char* mode;
        uint32_t imrRoot;
        std::vector<uint64_t> w88;
        uint64_t root;
    } const cases[] = {{"OPEN", 0xFFFFFFFF, {0x4000}, 0x4000}, {"OPEN", 0xFFFFBFFF, {0x4000}, 0},
                       {"CLOSE", 0xFFFFFFFF, {}, 0}};
    for (const auto& c : cases) {
        editHard([&](current_cpu_hard_info_t& h) { h.gendata.imr_root[0] = c.imrRoot; });
        // A value that no row expects, so an expected 0 means that the HAP wrote the register.
        port_->setPortReg(0x9E, 0x1234);
        port_->clearLog();
        ASSERT_EQ(runOn("CPU_R_ASG_ICC_MASK", c.mode, kNode0).rc, 0);
        EXPECT_EQ(written(0x88, 0), c.w88) << c.mode;
        EXPECT_EQ(port_->portReg(0x9E), c.root) << c.mode;
    }
    port_->clearLog();
    Result r = runOn("CPU_R_ASG_ICC_MASK", "READ", kNode0);
    EXPECT_EQ(r.code, 0x1020001u);
    // The mode is refused before the first transfer of any kind, even a read.
    EXPECT_TRUE(port_->transfers().empty());
}

// ---- SRAM soft repair ----

TEST_F(CpuSeq, SoftRepairStoresTheFieldsThatAreNotGood)
{
    // Chains 0 (TDR 13, 84 bits, 14 fields) and 16 (TDR 40, 138 bits, 23 fields).
    editHard([](current_cpu_hard_info_t& h) {
        // One bit per chain, the most significant first: 0x80 in byte 0 is chain 0, and 0x80 in
        // byte 2 is chain 16.
        const uint8_t marks[3] = {0x80, 0x00, 0x80};
        memcpy(h.fru_intnl_use_area.cpuSRAMchain, marks, 3);
        h.fru_intnl_use_area.cpuSRAMBistVolt[0] = 900;
    });
    port_->plantTdr(0, 2, 2);
    port_->plantTdr(0, 13, 63);
    port_->plantTdr(16, 0, 0);
    // An earlier run's entries after the new end marker stay.
    std::vector<uint8_t> old(cpu::kHapInfoSize, 0);
    memset(old.data() + cpu::kSoftRepairArea, 0xAB, 40);
    cpuUnit()->setProperty(PROP_CURRENT_HAP_INFO, 0, old.data(), cpu::kHapInfoSize);
    auto& pol = *sp::sim::power::of(vc_->model())->routerPol[0][0];
    pol.clearWrites();
    setDebugWord(17, 0x2);
    Result r = pllStart();
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << " " << r.hap;
    std::vector<uint8_t> hap(cpu::kHapInfoSize);
    cpuUnit()->getProperty(PROP_CURRENT_HAP_INFO, hap.data(), cpu::kHapInfoSize);
    const uint8_t* area = hap.data() + cpu::kSoftRepairArea;
    // An entry is four bytes: TDR, field number high and low, value. Three entries take 12 bytes
    // and the end marker of 0xFF four more, so byte 16 still shows the old 0xAB. The planted
    // values 2, 63 and 0 are stored, and fields that were not planted do not appear.
    const std::vector<uint8_t> want = {13, 0, 2, 2, 13, 0, 13, 63, 40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB};
    EXPECT_EQ(std::vector<uint8_t>(area, area + want.size()), want);
    // The test voltage (VID of 900 mV), then the default, each as 0xE5 and 0x21.
    const auto w = pol.writes();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].command, 0xE5);
    EXPECT_EQ(w[0].data, (std::vector<uint8_t>{131, 0}));
    EXPECT_EQ(w[3].command, 0x21);
    // Every marked chain cleared, the control chain as read at the start.
    auto& jtag = sp::sim::devices::devicesOf(*vc_).jtag();
    // The lengths are the chains' bits rounded up to bytes: 84 bits need 11 and 138 bits need 18.
    EXPECT_EQ(jtag.chain(0, 0x22, 0x2B1), std::vector<uint8_t>(11, 0));
    EXPECT_EQ(jtag.chain(0, 0x22, 0x215), std::vector<uint8_t>(18, 0));
    const auto scans = port_->controlScans();
    EXPECT_EQ(scans.back(), scans[1]);
    // The repair's scans went through the SBC path, which is closed again.
    const std::string shown = vchassis({"cpu", "0", "signals"});
    EXPECT_NE(shown.find("SBC path 0x00"), std::string::npos) << shown;
    const auto routed = port_->pathScans();
    EXPECT_GE(routed.first, 2u * 3u * 2u);   // two marked chains, three scans each, per pattern

    // A field of value 2 with debug word 17 bit 0: the HAP fails after all.
    setDebugWord(17, 0x3);
    pol.clearWrites();
    // The fields planted above are still there, so this start finds value 2 again. The CPU is not
    // blamed for it.
    expectError(pllStart(), 0x1020003, {0, 12}, false);
    EXPECT_EQ(pol.writes().size(), 4u);   // the default voltage restored first
}

TEST_F(CpuSeq, SoftRepairPatternsAndTheEntryCap)
{
    // Both patterns repeat one six-bit value in every field, first bit first: pattern 1 is 000001,
    // pattern 2 is 011101. With 84 bits the last byte is only half used, and its low four bits
    // stay 0, hence 0x10 and 0xD0.
    struct {
        unsigned bits;
        int pattern;
        std::vector<uint8_t> bytes;
    } const patterns[] = {
        {84, 1, {0x04, 0x10, 0x41, 0x04, 0x10, 0x41, 0x04, 0x10, 0x41, 0x04, 0x10}},
        {84, 2, {0x75, 0xD7, 0x5D, 0x75, 0xD7, 0x5D, 0x75, 0xD7, 0x5D, 0x75, 0xD0}},
    };
    // The patterns as scanned into chain 0 (pattern 2 last) and chain 16.
    editHard([](current_cpu_hard_info_t& h) {
        const uint8_t marks[3] = {0x80, 0x00, 0x80};
        memcpy(h.fru_intnl_use_area.cpuSRAMchain, marks, 3);
        h.fru_intnl_use_area.cpuSRAMBistVolt[0] = 900;
    });
    // Chain 0 read back all 63: its 14 fields stored.
    for (unsigned k = 0; k < 14; ++k)
        port_->plantTdr(0, k, 63);
    setDebugWord(17, 0x2);
    port_->clearLog();
    ASSERT_EQ(pllStart().rc, 0);
    std::vector<uint8_t> hap(cpu::kHapInfoSize);
    cpuUnit()->getProperty(PROP_CURRENT_HAP_INFO, hap.data(), cpu::kHapInfoSize);
    const uint8_t* area = hap.data() + cpu::kSoftRepairArea;
    for (unsigned k = 0; k < 14; ++k)
        EXPECT_EQ(std::vector<uint8_t>(area + 4 * k, area + 4 * k + 4), (std::vector<uint8_t>{13, 0, uint8_t(k), 63}));
    // 14 entries of four bytes end at byte 56, where the marker has to follow directly.
    EXPECT_EQ(std::vector<uint8_t>(area + 56, area + 60), std::vector<uint8_t>(4, 0xFF));
    for (const auto& p : patterns) {
        std::vector<uint8_t> buf((p.bits + 7) / 8);
        cpu::tdrPattern(buf.data(), p.bits, p.pattern);
        EXPECT_EQ(buf, p.bytes) << p.pattern;
    }

    // Cap: chain 3 (TDR 16, 320 fields) with every field 0; the last one
    // does not fit before the end marker.
    editHard([](current_cpu_hard_info_t& h) {
        const uint8_t marks[3] = {0x10, 0x00, 0x00};
        memcpy(h.fru_intnl_use_area.cpuSRAMchain, marks, 3);
    });
    for (unsigned k = 0; k < 320; ++k)
        port_->plantTdr(3, k, 0);
    // The start still succeeds: a list that is too long is cut short and not treated as an error.
    ASSERT_EQ(pllStart().rc, 0);
    cpuUnit()->getProperty(PROP_CURRENT_HAP_INFO, hap.data(), cpu::kHapInfoSize);
    // Field 318 is stored as 1 and 62, since 256 + 62 = 318. It is the last entry kept; slot 319,
    // the last of 320, belongs to the end marker, so field 319 is dropped.
    EXPECT_EQ(std::vector<uint8_t>(area + 4 * 318, area + 4 * 319), (std::vector<uint8_t>{16, 1, 62, 0}));
    EXPECT_EQ(std::vector<uint8_t>(area + 4 * 319, area + 4 * 320), std::vector<uint8_t>(4, 0xFF));
}

} // namespace
