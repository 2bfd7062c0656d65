// The memory bring-up and stop steps of the CPU plug-in through the engine
// and the product hardware access API on the simulated chassis: stack
// codes and identification, MAC clocks, settings and operation registers,
// the PLL start, the control words, the reset-release sequences and the
// stop.

#include "CpuMemoryFixture.h"

#include "dataload/GenDataLoader.h"

#include "hap/cpu/cpu_hbm_mode.h"
#include "model/Chassis.h"
#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/cpu_mem_steps.h"

#include <array>

namespace {

using sp::sim::cpu::MacBringUp;

// Start of the first stack description in the hardware information; setStack adds the size of one
// description per stack number.
constexpr unsigned kMem = offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, mem);
constexpr unsigned kBaseFreq =
    offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, BaseFrequency);
// Gives a byte offset for setWord and setHard. Word n of an array field is reached by adding 4 *
// n; in a table the row number is first multiplied by the row length, as with the 26-word rows of
// opsr_m.
#define GEN(field) (kGen + offsetof(gen_cpu_info_t, field))

// Takes the first four bytes, most significant first. A payload of fewer than four bytes yields 0,
// so a short write shows up as 0 in a comparison and is not read past its end.
uint32_t be(const std::vector<uint8_t>& d)
{
    return d.size() < 4 ? 0 : (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
}

// Fixture for single steps of the plug-in. setStack and setWord prepare the hardware information a
// step reads, step() runs it, and bringUp, stack, modeRegs and testModes look into the simulated
// MACs and stacks afterwards. The port's log grows over a test, so tests clear it right before the
// run they want to judge.
class CpuMemBringUp : public CpuMemory {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since setStack writes into the CPU that it prepares.
        CpuMemory::SetUp();
        // Every stack: vendor 1, part 0x21 (vendor code 0, frequency code 1),
        // 1600 MHz.
        for (unsigned m = 0; m < 4; ++m)
            setStack(m, 1, 0x21, 1600);
    }
    // Writes only the description that the plug-in reads. What a stack reports of itself is the
    // identity in its PHY model, which a test changes separately where the two have to agree or to
    // differ.
    void setStack(unsigned m, uint8_t vendor, uint8_t part, uint16_t rate, uint8_t unmount = 0)
    {
        const unsigned at = kMem + m * sizeof(intnl_use_area_cpumem_t);
        setHard(at + offsetof(intnl_use_area_cpumem_t, cpuHBMVendor), &vendor, 1);
        setHard(at + offsetof(intnl_use_area_cpumem_t, cpuHBMPart), &part, 1);
        setHard(at + offsetof(intnl_use_area_cpumem_t, cpuHBMRate), &rate, 2);
        setHard(at + offsetof(intnl_use_area_cpumem_t, cpuHBMUnmount), &unmount, 1);
    }
    void setWord(unsigned offset, uint32_t v) { setHard(offset, &v, 4); }
    // Hands the callback's result back, so the same helper serves to read a register and to plant
    // a simulated error.
    template <typename F>
    auto bringUp(unsigned m, F fn)
    {
        return mem_->withBringUp(static_cast<int>(m), fn);
    }
    // Values of the acknowledged writes of one command.
    std::vector<uint32_t> values(uint8_t cmd)
    {
        // Keeps the order of the log, so a test can compare a whole sequence of words, and an
        // extra write shows in the length alone.
        std::vector<uint32_t> out;
        for (const auto& d : writes(cmd))
            out.push_back(be(d));
        return out;
    }
    // Lock-word reads (0xB4) made.
    size_t reads(uint8_t cmd)
    {
        size_t n = 0;
        // Any command can be counted, not just the lock word. Reads without an acknowledge are
        // left out, so the figure is the number of answers received.
        for (const auto& t : port_->transfers())
            n += t.read && t.acked && t.command == cmd;
        return n;
    }
    // The stack behind MAC m's PHY.
    template <typename F>
    auto stack(unsigned m, F fn)
    {
        return mem_->withPhy(static_cast<int>(m), [&](sp::sim::cpu::Phy& p) { return fn(p.stack); });
    }
    // Returns a copy of the sixteen registers, so the result stays valid when a later run changes
    // the stack or a test replaces it.
    std::array<uint8_t, 16> modeRegs(unsigned m, int c)
    {
        return stack(m, [c](const sp::sim::cpu::HbmStack& s) { return s.channel(c).mr; });
    }
    std::vector<sp::sim::cpu::TestMode> testModes(unsigned m, int c)
    {
        return stack(m, [c](const sp::sim::cpu::HbmStack& s) { return s.channel(c).testModes; });
    }
    // Generation data of the mode-register rule (vendor code 0, frequency
    // code 1) and the poll limits of firmware operations 0x15 and 0x24.
    void setModeRegisterData()
    {
        // These values lead to kModeRegs. Registers 5, 7 and 8 come out as the plain words 0x15,
        // 0x17 and 0x18 and register 15 as 0x3A, while the table words from 128 on alter others,
        // such as register 2 from 0x12 to 0x1B. Registers 9 to 14 are expected to be 0.
        for (unsigned i = 0; i < 9; ++i)
            setWord(GEN(hbm_phy_parameter) + 4 * (10 + i), 0x10 + i);
        setWord(GEN(hbm_phy_parameter) + 4 * 58, 0x3A);
        const std::pair<unsigned, uint32_t> a[] = {{0, 3},       {20, 0x0500}, {28, 0x0200}, {8, 0x0100},
                                                   {4, 0x0300}, {16, 0x0700}, {12, 0x0200}, {24, 0x0100}};
        for (const auto& [n, v] : a)
            setWord(GEN(hbm_phy_parameter) + 4 * (128 + n), v);
        setWord(GEN(hbm_phy_parameter) + 4 * cpu::mem::kLimitModeRegisters, 16);
        setWord(GEN(hbm_phy_parameter) + 4 * cpu::mem::kLimitTestMode, 16);
    }
    static constexpr std::array<uint8_t, 16> kModeRegs = {0x30, 0x55, 0x1B, 0x17, 0x1C, 0x15, 0x1E, 0x17,
                                                          0x18, 0,    0,    0,    0,    0,    0,    0x3A};
    static constexpr std::array<uint8_t, 16> kNoModeRegs{};
    static int cpuType() { return TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent()->getType(); }
    // Without a data pointer the routine works on 64 zeroed words that are then thrown away, which
    // suits steps judged by their return code or by the model. Each such call starts from zero
    // again, so nothing carries over between steps.
    Result step(const char* name, std::vector<unsigned> para = {}, unsigned* data = nullptr)
    {
        unsigned scratch[64] = {};
        return routine(name, para, data ? data : scratch);
    }
};

// 1612 is 64 * 25 + 12 and gives 1600; 24 is less than one step of 25 and gives 0. The debug word
// 0x001204B0 has bit 20 set, frequency code 2 in bits 16 and 17, and 0x4B0 = 1200 as the rate. The
// vendor code does not follow the debug word.
TEST_F(CpuMemBringUp, StackCodesFollowVendorPartRateAndTheDebugWord)
{
    struct Case {
        uint8_t vendor, part;
        uint16_t rate;
        uint32_t dbgr1;
        uint32_t vendorCode, freqCode, rateOut;
    } cases[] = {
        {1, 0x21, 1612, 0, 0, 1, 1600},             // rate cut to a multiple of 25
        {1, 0x21, 24, 0, 0, 1, 0},
        {1, 0x45, 2000, 0, 1, 2, 2000},
        {1, 0x31, 1600, 0, 2, 2, 1600},             // part 0x3X of vendor 1
        {6, 0x21, 1000, 0, 2, 2, 1000},
        {1, 0x21, 1600, 0x00130000, 0, 3, 1600},    // bit 20 with low bits 0: code 3, the stack's rate
        {1, 0x21, 1600, 0x001204B0, 0, 2, 1200},    // and with a rate of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.vendor) << " " << int(c.part) << " " << c.dbgr1);
        setStack(2, c.vendor, c.part, c.rate);
        // Written in every row, also when it is 0, so an override cannot carry over to a later
        // row.
        setWord(GEN(dbgr_m) + 4, c.dbgr1);
        unsigned v[4] = {}, f[4] = {};
        ASSERT_EQ(step("M_HBM_VENDOR_CODE", {2}, v).rc, 0);
        ASSERT_EQ(step("M_HBM_FREQ_CODE", {2}, f).rc, 0);
        EXPECT_EQ(v[0], c.vendorCode);
        EXPECT_EQ(f[0], c.freqCode);
        EXPECT_EQ(f[1], c.rateOut);
    }
    // A stack number past the four descriptions is refused.
    const Result r = step("M_HBM_FREQ_CODE", {4});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(r.detail[2], 4u);
}

// Both methods must deliver the same three words per channel. Taken as one bit string from the low
// end of word 0, they hold the part in bits 0 to 6, the serial number in bits 18 to 51, the date
// code in bits 52 to 67 and the vendor in bits 72 to 75.
TEST_F(CpuMemBringUp, DeviceIdentificationThroughTheWrapperAndTheFirmwareAgree)
{
    mem_->withPhy(1, [](sp::sim::cpu::Phy& p) {
        p.identity.part = 0x45;
        p.identity.vendor = 6;
        p.identity.dateCode = 0x1934;
        p.identity.serial = 0x2DEADBEEFull;
        return 0;
    });
    unsigned ieee[24] = {}, firm[24] = {};
    Result r = step("M_GET_DEVICE_INFO:IEEE", {1}, ieee);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    r = step("M_GET_DEVICE_INFO:FIRM", {1}, firm);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    for (unsigned ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(ieee[3 * ch] & 0x7F, 0x45u);
        // The serial number crosses the border between words 0 and 1, so the two are joined to 64
        // bits before the shift. The date code crosses from word 1 to word 2 and is put together
        // in the same manner.
        const uint64_t low = ieee[3 * ch] | uint64_t(ieee[3 * ch + 1]) << 32;
        EXPECT_EQ((low >> 18) & 0x3FFFFFFFFull, 0x2DEADBEEFull);
        EXPECT_EQ(((ieee[3 * ch + 1] >> 20) | (ieee[3 * ch + 2] << 12)) & 0xFFFF, 0x1934u);
        EXPECT_EQ((ieee[3 * ch + 2] >> 8) & 0xF, 6u);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(firm[3 * ch + i], ieee[3 * ch + i]) << i;
    }
    r = step("M_GET_DEVICE_INFO:BOTH", {1});
    EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
    EXPECT_EQ(r.detail[0], 1u);
    EXPECT_EQ(r.detail[1], cpu::mem::RC_DEVICE_INFO);
}

// The GT parameter is bit 15 of the clock word and the FR parameter bit 14. One select word
// addresses all available MACs together, 0x0A500000 for MACs 1 and 3, so a single write of 0xBF
// serves both while MACs 0 and 2 keep 0.
TEST_F(CpuMemBringUp, ClockControlReachesEveryAvailableMacInOneWrite)
{
    struct Case {
        unsigned gt, fr;
        uint32_t word;
    } cases[] = {{1, 0, 0x8000}, {0, 1, 0x4000}, {1, 1, 0xC000}, {0, 0, 0}};
    setAvailableMacs(0x50);   // MACs 1 and 3
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        port_->clearLog();
        ASSERT_EQ(step("M_CLK_CTRL", {c.gt, c.fr}).rc, 0);
        EXPECT_EQ(values(0x81), std::vector<uint32_t>{0x0A500000u});
        EXPECT_EQ(values(0xBF), std::vector<uint32_t>{c.word});
        for (unsigned m = 0; m < 4; ++m)
            EXPECT_EQ(bringUp(m, [](MacBringUp& b) { return b.clocks(); }), m == 1 || m == 3 ? c.word : 0u) << m;
    }
}

TEST_F(CpuMemBringUp, NoAvailableMacMeansNoMacAccess)
{
    // Select word 0 would land the MAC words on chip-level registers.
    setAvailableMacs(0);
    // An empty set of MACs is not an error for these steps: each returns 0 and sends nothing, the
    // stop steps included.
    for (const char* name : {"M_CLK_CTRL", "M_ERASM_SET", "M_MAC_SET_FR", "M_MAC_SET_GT", "M_SET_OPSR",
                             "M_RST_PLL_START", "M_RST_PRE_FR", "M_STP_PRE_GT", "M_STP_GT", "M_STP_FR", "M_STP_PLL"}) {
        SCOPED_TRACE(name);
        port_->clearLog();
        const Result r = step(name, {1, 1});
        EXPECT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_TRUE(port_->transfers().empty()) << port_->transfers().size();
    }
    // The next routine on the channel runs: no block was left open.
    EXPECT_EQ(step("M_CLK_CTRL", {1, 1}).rc, 0);
}

// The mask starts from erasm_m = 0x00230000 (bits 21, 17 and 16), and the debug bits act on it
// independently. 0xC00000 combines the first two rules, which takes away all three bits and leaves
// 0.
TEST_F(CpuMemBringUp, ErrorMaskFollowsTheDebugWord)
{
    struct Case {
        uint32_t d20, mask;
    } cases[] = {
        {0, 0x00230000},
        {0x800000, 0x00220000},      // bit 16 off
        {0x400000, 0x00010000},      // bits 17 and 21 off
        {0x080000, 0x00A30000},      // bit 23 on
        {0xC00000, 0x00000000},
    };
    setWord(GEN(erasm_m), 0x00230000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d20);
        setDebugWord(20, c.d20);
        ASSERT_EQ(step("M_ERASM_SET").rc, 0);
        for (unsigned m = 0; m < 4; ++m)
            EXPECT_EQ(mem_->withErrors(int(m), [](sp::sim::cpu::MacErrors& e) { return e.mask; }), c.mask) << m;
    }
}

// The upper half of the device word follows the vendor: 1 gives 0x8481, 6 gives 0x8482 and 3 gives
// 0x8480. The unmount byte clears bit 31 and changes nothing else, so MAC 3 has 0x0481. The even
// channels are loaded and the odd ones must stay 0.
TEST_F(CpuMemBringUp, FrPhaseLoadsDeviceWordsAndPowerCoefficients)
{
    setStack(0, 1, 0x21, 1600);
    setStack(1, 6, 0x21, 1600);
    setStack(2, 3, 0x21, 1600);
    setStack(3, 1, 0x21, 1600, 1);
    setWord(GEN(power_coef_m), 0x11112222);
    setWord(GEN(power_coef_m) + 4, 0x33334444);
    port_->clearLog();
    ASSERT_EQ(step("M_MAC_SET_FR").rc, 0);
    const uint32_t device[4] = {0x84810000, 0x84820000, 0x84800000, 0x04810000};
    for (unsigned m = 0; m < 4; ++m)
        for (uint8_t c = 0; c < 8; ++c)
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xD7); }), c % 2 ? 0u : device[m])
                << m << " " << int(c);
    EXPECT_EQ(jtagLoads(0x9C), std::vector<uint32_t>(4, 0x11112222u));
    EXPECT_EQ(jtagLoads(0x9D), std::vector<uint32_t>(4, 0x33334444u));
    EXPECT_EQ(jtagLoads(0xB0), std::vector<uint32_t>(4, 0xC0000000u));
    // These select words have the prefix 0x0B and two bits per MAC, beginning with bits 23 and 22
    // for MAC 0. The loop below picks them by their top byte, because command 0x81 carries the
    // ordinary 0x0A selects as well.
    const std::vector<uint32_t> second = {0x0BC00000, 0x0B300000, 0x0B0C0000, 0x0B030000};
    std::vector<uint32_t> seen;
    for (uint32_t s : values(0x81))
        if ((s >> 24) == 0x0B)
            seen.push_back(s);
    EXPECT_EQ(seen, second);
}

// Row 0 is common and is joined with the stack's own row: 0x100 with 0x1010 gives 0x1110 for MAC
// 0, and with 0x2020 it gives 0x2120 for MAC 1. Both row numbers fit 1 + 4 * vendor code +
// frequency code: 1 + 0 + 1 = 2 and 1 + 8 + 2 = 11.
TEST_F(CpuMemBringUp, GtPhaseLoadsDeskewAndTimingWordsOfTheStacksRow)
{
    // MAC 0: vendor code 0, frequency code 1 (row 2); MAC 1: vendor code 2,
    // frequency code 2 (row 11).
    setStack(1, 6, 0x21, 1600);
    setWord(GEN(deskew_set), 0x00000100);
    setWord(GEN(deskew_set) + 4, 0x00000001);
    setWord(GEN(deskew_set) + 2 * 8, 0x00001010);
    setWord(GEN(deskew_set) + 2 * 8 + 4, 0x00020000);
    setWord(GEN(deskew_set) + 11 * 8, 0x00002020);
    setWord(GEN(post_utility), 0x00000004);   // bit 23 clear
    setWord(GEN(hbm_phy_parameter) + 4 * 128, 0x5);
    setWord(GEN(hbm_phy_parameter) + 4 * 10, 0x44);
    setWord(GEN(hbm_rescue_setting), 0);
    ASSERT_EQ(step("M_MAC_SET_GT").rc, 0);
    // Fields: (d - u) & 0x3F, ((d >> 8) - (u >> 6)) & 0x3F at 6, h128 at 16;
    // vendor code 2 forces bit 23.
    const uint32_t t0[2] = {0x0005040C, 0x0085081C};
    for (unsigned m = 0; m < 2; ++m)
        for (uint8_t c = 1; c < 8; c += 2) {
            SCOPED_TRACE(testing::Message() << m << " " << int(c));
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xC3); }),
                      m == 0 ? 0x1110u : 0x2120u);
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xC4); }), m == 0 ? 0x20001u : 1u);
            // In 0x0005040C the 5 stands at bit 16, 16 is in the field at bit 6 and 12 in the
            // lowest field. 0x0085081C has 32 and 28 in these two fields, and its bit 23 comes
            // from vendor code 2, since post_utility leaves that bit clear here.
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xF0); }), t0[m]);
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xF1); }), 0xC0000000u);
            // c runs over the odd channels, so c - 1 is the even neighbour, which this phase must
            // not load with the timing word.
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c - 1, 0xF0); }), 0u);
        }
}

// The parameters are the MAC, the register and, for INIT, the vendor and frequency codes. INIT
// takes no value from DATA: it joins 0xF00 from row 0 with 0xF0 from row 2, loads 0xFF0 and reads
// the register back to compare.
TEST_F(CpuMemBringUp, OperationRegistersReadWriteAndInit)
{
    // READ and WRITE of one register and of all.
    unsigned d[26] = {0x12345678};
    ASSERT_EQ(step("M_OPSR_RW:WRITE", {2, 5}, d).rc, 0);
    EXPECT_EQ(bringUp(2, [](MacBringUp& b) { return b.opsr(5); }), 0x12345678u);
    unsigned back[26] = {};
    ASSERT_EQ(step("M_OPSR_RW:READ", {2, 5}, back).rc, 0);
    EXPECT_EQ(back[0], 0x12345678u);

    // INIT of OPSR 5 alone from rows 0 and 2 (vendor 0, frequency 1).
    setWord(GEN(opsr_m) + 4 * 5, 0x00000F00);
    setWord(GEN(opsr_m) + 4 * (2 * 26 + 5), 0x000000F0);
    port_->clearLog();
    ASSERT_EQ(step("M_OPSR_RW:INIT", {3, 5, 0, 1}).rc, 0);
    EXPECT_EQ(bringUp(3, [](MacBringUp& b) { return b.opsr(5); }), 0xFF0u);
    EXPECT_EQ(jtagLoads(0xA5), std::vector<uint32_t>{0xFF0u});

    // A read-back that differs: the register, the written and the read value.
    mem_->withBringUp(3, [](MacBringUp& b) { return b.faults.opsrFlip = 0x1; });
    // The simulated error flips bit 0 of what is read back, so 0xFF0 returns as 0xFF1. The detail
    // words give the written value first and the read one after it.
    Result r = step("M_OPSR_RW:INIT", {3, 5, 0, 1});
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 6),
              (std::vector<uint32_t>{1, cpu::mem::RC_OPSR_RW, 0, 5, 0xFF0, 0xFF1}));
    EXPECT_EQ(r.errUnits, std::vector<int>{cpuType()});
    setDbgrM(1);   // checks off: read back, never recorded
    EXPECT_EQ(step("M_OPSR_RW:INIT", {3, 5, 0, 1}).rc, 0);
    setDbgrM(0);

    // Out of range: MAC, register, vendor and frequency codes.
    for (auto p : std::vector<std::vector<unsigned>>{{4, 5, 0, 0}, {0, 26, 0, 0}, {0, 5, 3, 0}, {0, 5, 0, 4}}) {
        // Each set has one parameter just past its range, which shows the limits: MACs 0 to 3,
        // registers 0 to 25, vendor codes 0 to 2 and frequency codes 0 to 3.
        r = step("M_OPSR_RW:INIT", p);
        EXPECT_EQ(r.code, HAP_ARG_PARA_CEI) << p[0] << p[1] << p[2] << p[3];
    }
    // Another mode only selects.
    port_->clearLog();
    // An unknown mode is not refused here, unlike in the PHY reset and the stack routines: the
    // select word goes out, nothing follows and the result is 0.
    EXPECT_EQ(step("M_OPSR_RW:OTHER", {1, 5}).rc, 0);
    EXPECT_EQ(values(0x81), std::vector<uint32_t>{cpu::mem::macSelect(1)});
    EXPECT_TRUE(port_->jtag().empty());
}

// Register k gets 0x100 + k from row 2 and 0x200 + k from row 11, so a value tells both its row
// and its register. Register 9 reads 0x109 on MACs 0 and 3, 0x209 on MAC 2, and 0 on MAC 1, which
// is not available.
TEST_F(CpuMemBringUp, SetOpsrInitialisesEveryAvailableMacFromItsRow)
{
    setStack(2, 6, 0x21, 1600);   // vendor code 2, frequency code 2: row 11
    for (unsigned k = 0; k < 26; ++k) {
        setWord(GEN(opsr_m) + 4 * (2 * 26 + k), 0x100 + k);
        setWord(GEN(opsr_m) + 4 * (11 * 26 + k), 0x200 + k);
    }
    setAvailableMacs(0xB0);   // MACs 0, 2, 3
    const Result r = step("M_SET_OPSR");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    for (unsigned m = 0; m < 4; ++m)
        EXPECT_EQ(bringUp(m, [](MacBringUp& b) { return b.opsr(9); }), m == 1 ? 0u : m == 2 ? 0x209u : 0x109u) << m;
    EXPECT_EQ(mem_->withErrors(2, [](sp::sim::cpu::MacErrors& e) { return e.flags; }), 0x200u);
}

// The rates lie one step of 25 apart. 1475 / 25 = 59 and 1525 / 25 = 61 are odd and are used
// whole, while 1500 / 25 = 60 is halved to 30. The fields in words 17 and 5 change along with the
// divider.
TEST_F(CpuMemBringUp, PllStartProgramsFrequencyFieldsStartsAndWaitsForLock)
{
    struct Case {
        uint16_t rate;
        uint32_t divider, p17field, p5byte;
    } cases[] = {{1475, 59, 1, 2}, {1500, 30, 1, 1}, {1525, 61, 2, 1}};
    setWord(GEN(pll_ctrl_m) + 4 * 17, 0xFFFFFFFFu);   // the fields are cleared first
    // Word 3 takes no computed field in these cases, so 0xA5 has to come through unchanged.
    setWord(GEN(pll_ctrl_m) + 4 * 3, 0xA5);
    for (unsigned i = 0; i < 3; ++i)
        setStack(i, 1, 0x21, cases[i].rate);
    setAvailableMacs(0xE0);
    const Result r = step("M_RST_PLL_START");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[3];
    for (unsigned m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        const Case& c = cases[m];
        // The divider is the ten-bit field from bit 5 of word 15. The six bits from bit 9 of word
        // 17, checked next, read exactly 1 or 2 only if the ones planted there were removed before
        // the field was put in.
        EXPECT_EQ((bringUp(m, [](MacBringUp& b) { return b.pllWord(15); }) >> 5) & 0x3FF, c.divider);
        EXPECT_EQ(bringUp(m, [](MacBringUp& b) { return b.pllWord(17); }) & (0x3Fu << 9), c.p17field << 9);
        EXPECT_EQ((bringUp(m, [](MacBringUp& b) { return b.pllWord(5); }) >> 8) & 0xFF, c.p5byte);
        EXPECT_EQ(bringUp(m, [](MacBringUp& b) { return b.pllWord(3); }), 0xA5u);
        EXPECT_TRUE(bringUp(m, [](MacBringUp& b) { return b.pllLocked(); }));
        EXPECT_EQ(bringUp(m, [](MacBringUp& b) { return b.pllStarts(); }), 1u);
    }
    EXPECT_EQ(bringUp(3, [](MacBringUp& b) { return b.pllStarts(); }), 0u);
    // Word 17 last, with the lock flag.
    EXPECT_EQ(values(0xB5).back() & 0x20u, 0x20u);
}

// The MACs are started one after the other, and each lock is awaited before the next start. The
// missing lock of MAC 0 therefore ends the step after 16 reads with MAC 1 not started.
TEST_F(CpuMemBringUp, PllLockErrorsAfterSixteenReadsAndTheCheckCanBeOff)
{
    setAvailableMacs(0xC0);
    mem_->withBringUp(0, [](MacBringUp& b) { return b.faults.pllNoLock = true; });
    port_->clearLog();
    Result r = step("M_RST_PLL_START");
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[1], cpu::mem::RC_PLL_START);
    EXPECT_EQ(r.errUnits, std::vector<int>{cpuType()});
    EXPECT_EQ(reads(0xB4), 16u);
    EXPECT_EQ(bringUp(1, [](MacBringUp& b) { return b.pllStarts(); }), 0u);   // later MACs untouched

    // Two independent switches turn the lock check off: bit 0 of debug word 20 and bit 0 of
    // dbgr_m. The second round clears the first switch, so each is proved alone. The PLLs are
    // still started; only the reads of the lock word are gone.
    for (auto off : {std::pair<unsigned, uint32_t>{20, 1}, {0, 0}}) {
        if (off.first == 20)
            setDebugWord(20, 1);
        else {
            setDebugWord(20, 0);
            setDbgrM(1);
        }
        port_->clearLog();
        r = step("M_RST_PLL_START");
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(reads(0xB4), 0u);
        // Two MACs, each: five window writes in its block and word 17 after the start.
        EXPECT_EQ(values(0xB5).size(), 12u);
        EXPECT_EQ(values(0xB5).back() & 0x20u, 0x20u);
    }
}

// Control word k is the low 16 bits of row 0 joined with the stack's row; the 0x10000 planted in
// row 0 must not arrive. For k = 2, MACs 0 to 2 join 0x4 with 0x40 to 0x44, and MAC 3 joins 0x4
// with 0x400 to 0x404.
TEST_F(CpuMemBringUp, ControlWordsOfTheVendorFrequencyRow)
{
    setStack(3, 6, 0x21, 2000);   // vendor code 2, frequency code 2: row 11
    setWord(GEN(err_ctrl_m), 0x00AB1234);
    for (unsigned k = 0; k < 7; ++k) {
        setWord(GEN(rcr) + 4 * k, 0x10000 | (1u << k));
        setWord(GEN(rcr) + 4 * (11 * 7 + k), 0x100u << k);
        setWord(GEN(rcr) + 4 * (2 * 7 + k), 0x10u << k);
    }
    ASSERT_EQ(step("M_RST_PRE_FR").rc, 0);
    for (unsigned m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(bringUp(m, [](MacBringUp& b) { return b.errorControl(0); }), 0x1234u);
        // err_ctrl_m is split in two. The lower half 0x1234 goes out as it is; the upper half 0xAB
        // gets bit 15 and the MAC number from bit 12 up, which makes 0x80AB for MAC 0 and 0xB0AB
        // for MAC 3.
        EXPECT_EQ(bringUp(m, [](MacBringUp& b) { return b.errorControl(1); }), 0x80ABu | (m << 12));
        for (unsigned k = 0; k < 7; ++k)
            EXPECT_EQ(bringUp(m, [k](MacBringUp& b) { return b.control(k); }),
                      ((1u << k) | (m == 3 ? 0x100u << k : 0x10u << k)) & 0xFFFF)
                << k;
    }
}

// Bit 31 of dbgr_m shortens the step before the GT phase and skips the one after it; bit 30 brings
// the latter back. Bit 30 alone changes nothing, as the second row shows.
TEST_F(CpuMemBringUp, ShortenedResetReleaseByDebugBits)
{
    // What each path leaves: the clock words, the OPSR loads of the FR
    // phase, the timing words of the GT phase, the error mask.
    struct Case {
        uint32_t dbgr;
        bool preFull, post;
    } cases[] = {{0, true, true}, {0x40000000, true, true}, {0x80000000, false, false}, {0xC0000000, false, true}};
    setWord(GEN(erasm_m), 0x00F00000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbgr);
        setDbgrM(c.dbgr);
        port_->clearLog();
        ASSERT_EQ(step("M_RST_PRE_GT").rc, 0);
        EXPECT_EQ(values(0xBF), std::vector<uint32_t>{0x4000});
        // Instruction 0xA5 loads OPSR 5, once for each of the four MACs. The sixteen loads of 0xD7
        // are the four even channels of four MACs, and the sixteen of 0xF0 in the later step are
        // their odd channels.
        EXPECT_EQ(jtagLoads(0xA5).size(), c.preFull ? 4u : 0u);
        EXPECT_EQ(jtagLoads(0xD7).size(), c.preFull ? 16u : 0u);
        port_->clearLog();
        ASSERT_EQ(step("M_RST_POST_GT").rc, 0);
        EXPECT_EQ(values(0xBF), c.post ? std::vector<uint32_t>{0xC000} : std::vector<uint32_t>{});
        EXPECT_EQ(jtagLoads(0xF0).size(), c.post ? 16u : 0u);
        EXPECT_EQ(jtagLoads(0x92), c.post ? std::vector<uint32_t>{0x00F00000} : std::vector<uint32_t>{});
    }
}

// The stop goes the opposite way to the start: the MACs are quiesced, then the GT clock, the FR
// clock and at last the PLLs are taken away. Each step is checked right after it ran, since a
// later one would hide what it did.
TEST_F(CpuMemBringUp, StopQuiescesStopsPhysClocksAndPlls)
{
    setAvailableMacs(0x70);   // MACs 1 to 3
    // Starting the PLLs and clocks and planting 0xFFFF in a ring register gives the stop something
    // to clear. On a fresh model several of the checks for 0 below would hold without any stop.
    ASSERT_EQ(step("M_RST_PLL_START").rc, 0);
    ASSERT_EQ(step("M_CLK_CTRL", {1, 1}).rc, 0);
    mem_->setRingReg(2, 1, 0x10, 0xFFFF);
    port_->clearLog();
    Result r = step("M_STP_PRE_GT");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    for (unsigned m = 1; m < 4; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(mem_->withErrors(int(m), [](sp::sim::cpu::MacErrors& e) { return e.mask; }), 0u);
        for (uint8_t c = 0; c < 8; ++c) {
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xDD); }), c % 2 ? 0u : 0x40000000u);
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xC9); }), c % 2 ? 0x40000000u : 0u);
            EXPECT_EQ(bringUp(m, [c](MacBringUp& b) { return b.channelReg(c, 0xD6); }), c % 2 ? 0u : 0x30000000u);
        }
        EXPECT_EQ(mem_->ringReg(int(m), 1, 0x10), 0u);
    }
    // MAC 0 is not available in this test, so its error mask keeps the value it has from reset.
    EXPECT_EQ(mem_->withErrors(0, [](sp::sim::cpu::MacErrors& e) { return e.mask; }), sp::sim::cpu::MacErrors::kResetMask);
    EXPECT_EQ(jtagLoads(0xFF).size(), 3u);   // one pre-sequence per MAC

    // The clock word falls from 0xC000 to 0x4000 with the GT stop and to 0 with the FR stop, so
    // each of the two steps removes one bit.
    ASSERT_EQ(step("M_STP_GT").rc, 0);
    EXPECT_EQ(bringUp(2, [](MacBringUp& b) { return b.clocks(); }), 0x4000u);
    ASSERT_EQ(step("M_STP_FR").rc, 0);
    EXPECT_EQ(bringUp(2, [](MacBringUp& b) { return b.clocks(); }), 0u);
    port_->clearLog();
    ASSERT_EQ(step("M_STP_PLL").rc, 0);
    // One select word names MACs 1, 2 and 3 together, so the five writes of 0xB3 that follow clear
    // all 25 PLL words on each of them.
    EXPECT_EQ(values(0x81), std::vector<uint32_t>{0x0A700000u});
    EXPECT_EQ(values(0xB3).size(), 5u);
    for (unsigned m = 1; m < 4; ++m)
        for (unsigned n = 0; n < 25; ++n)
            EXPECT_EQ(bringUp(m, [n](MacBringUp& b) { return b.pllWord(n); }), 0u) << m << " " << n;
}

// The upper half of a parameter word says which vendor codes use it, one bit per code: 0x0001 is
// code 0, 0x0002 is code 1 and 0x0007 is codes 0 to 2. The lower half is the value sent, such as
// 0x1234 for parameter 3.
TEST_F(CpuMemBringUp, PhyInitLoadsTheVendorsParametersRunsOperationZeroAndChecksLanes)
{
    // Parameters 3 and 40 are used by vendor code 0, 41 only by vendor 1.
    setWord(GEN(hbm_phy_parameter) + 4 * 3, 0x00010000 | 0x1234);
    setWord(GEN(hbm_phy_parameter) + 4 * 40, 0x00070000 | 0x0042);
    setWord(GEN(hbm_phy_parameter) + 4 * 41, 0x00020000 | 0x0099);
    // The word that goes with firmware operation 0. Operation 5 has word 261 further down, so the
    // index is 256 plus the operation number.
    setWord(GEN(hbm_phy_parameter) + 4 * 256, 16);
    setWord(GEN(hbm_rescue_setting), 0);
    setAvailableMacs(0x60);   // MACs 1 and 2
    const Result r = step("M_PHY_INIT");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        const bool on = m == 1 || m == 2;
        mem_->withFirmware(m, [&](sp::sim::cpu::PhyFirmware& fw) {
            EXPECT_EQ(fw.param(3), on ? 0x1234u : 0u);
            EXPECT_EQ(fw.param(40), on ? 0x42u : 0u);
            EXPECT_EQ(fw.param(41), 0u);   // another vendor's parameter is not sent
            EXPECT_EQ(fw.started(), on ? 1u : 0u);
            if (on) {
                EXPECT_EQ(fw.lastStart() & 0xFF, 0u);   // operation 0 on all channels
            }
            return 0;
        });
        // The PHY wrapper's last WIR is instruction 0 (end action on channel 7).
        if (on) {
            EXPECT_EQ(mem_->withPhy(m, [](sp::sim::cpu::Phy& p) { return p.wir(0, 0); }), 0u);
        }
    }

    // Operation 5 instead, when the generation data asks for it.
    setWord(GEN(temp_parameter), 0x00010000);
    setWord(GEN(hbm_phy_parameter) + 4 * 261, 16);
    ASSERT_EQ(step("M_PHY_INIT").rc, 0);
    EXPECT_EQ(mem_->withFirmware(1, [](sp::sim::cpu::PhyFirmware& fw) { return fw.lastStart() & 0xFF; }), 5u);
}

// With neither rescue bit set the repaired lanes are accepted. Bit 28 makes step 3 refuse them and
// bit 29 step 2. The detail words after the step name MAC 2 and channel 4 and repeat the three
// words of the lane register as they were planted.
TEST_F(CpuMemBringUp, PhyInitLaneCheckNamesMacChannelAndRegister)
{
    setAvailableMacs(0x30);   // MACs 2 and 3
    // Channel 4 of MAC 2: a repaired lane pair (3, 4).
    const std::vector<uint32_t> lanes = {0xFFFFFF43u, 0xFFFFFFFFu, 0xFFu};
    mem_->withPhy(2, [&](sp::sim::cpu::Phy& p) {
        p.setWdr(0, 4, 0x12, lanes);
        return 0;
    });
    struct Case {
        uint32_t rescue;
        int rc;
        uint32_t step;
    } cases[] = {{0, 0, 0}, {1u << 28, -1, 3}, {1u << 29, -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rescue);
        setWord(GEN(hbm_rescue_setting), c.rescue);
        // The start counter runs on from row to row, and the first row does initialise MAC 3. The
        // later check therefore compares with a count taken just before the run, not with 0.
        const unsigned before = mem_->withFirmware(3, [](sp::sim::cpu::PhyFirmware& fw) { return fw.started(); });
        const Result r = step("M_PHY_INIT");
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0)
            continue;
        EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 8),
                  (std::vector<uint32_t>{1, cpu::mem::RC_PHY_INIT, c.step, 2, 4, lanes[0], lanes[1], lanes[2]}));
        EXPECT_EQ(r.errUnits, std::vector<int>{cpuType()});
        // MAC 3 is not initialised after MAC 2 failed.
        EXPECT_EQ(mem_->withFirmware(3, [](sp::sim::cpu::PhyFirmware& fw) { return fw.started(); }), before);
    }
}

// Bit 17 of temp_parameter selects the path that writes the PHY's registers without the firmware,
// so the firmware's start count must still be 0 at the end. Byte 1 of 0x0A00 is 0x0A, which lands
// in ring register 0x30.
TEST_F(CpuMemBringUp, PhyInitRegisterPathProgramsThePhyDirectly)
{
    setWord(GEN(temp_parameter), 0x00020000);
    // T2[20] (byte 1 for frequency code 1): P[27] of vendor 0.
    setWord(GEN(hbm_phy_parameter) + 4 * (192 + 20), 0x0A00);
    setWord(GEN(hbm_phy_parameter) + 4 * 25, 0x00015555);    // P[25], cut to 16 bits
    setWord(GEN(hbm_rescue_setting), 0);
    setAvailableMacs(0x80);
    const std::vector<uint32_t> stack = {0xFFFFFFFFu, 0xFFFFF0FFu, 0xFFu};
    // A lane value with one nibble cleared is planted in register 0x13 of the second wrapper on
    // all eight channels. The step has to carry it over to register 0x12 of the first wrapper,
    // where it is checked below.
    mem_->withPhy(0, [&](sp::sim::cpu::Phy& p) {
        for (int c = 0; c < 8; ++c)
            p.setWdr(1, c, 0x13, stack);
        return 0;
    });
    const Result r = step("M_PHY_INIT");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
    EXPECT_EQ(mem_->ringReg(0, 1, 0x30), 0xAu);
    // The reset series ended with the PHY running.
    EXPECT_EQ(mem_->ringReg(0, 1, 0x00), 0x3Fu);
    EXPECT_EQ(mem_->ringReg(0, 1, 0x29), 0xFFu);
    EXPECT_EQ(mem_->ringReg(0, 1, 0x1E), 0u);
    mem_->withPhy(0, [&](sp::sim::cpu::Phy& p) {
        // Bit 96 is where the fourth 32-bit word begins, hence at(3). P[25] is 0x00015555 in the
        // generation data, so cutting it to 16 bits drops the leading 1.
        EXPECT_EQ(p.wdr(0, 15, 0x14).at(3), 0x55u);   // bits 96-103 of P[25] cut to 16 bits
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(p.wdr(0, c, 0x12), stack) << c;
        return 0;
    });
    EXPECT_EQ(mem_->withFirmware(0, [](sp::sim::cpu::PhyFirmware& fw) { return fw.started(); }), 0u);
}

TEST_F(CpuMemBringUp, PhyResetSeriesAndAnUnknownMode)
{
    ASSERT_EQ(step("M_PHY_RESET_CTRL:ENTER", {1}).rc, 0);
    EXPECT_EQ(mem_->ringReg(1, 1, 0x00), 0x35u);
    EXPECT_EQ(mem_->ringReg(1, 1, 0x1E), 0u);
    EXPECT_EQ(mem_->ringReg(1, 1, 0x29), 0u);
    // EXIT runs on the state that ENTER left. Register 0x29 was 0 and register 0x00 was 0x35 until
    // now, so the new values are its own doing.
    ASSERT_EQ(step("M_PHY_RESET_CTRL:EXIT", {1}).rc, 0);
    EXPECT_EQ(mem_->ringReg(1, 1, 0x00), 0x3Fu);
    EXPECT_EQ(mem_->ringReg(1, 1, 0x29), 0xFFu);
    port_->clearLog();
    const Result r = step("M_PHY_RESET_CTRL:HOLD", {2});
    EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3),
              (std::vector<uint32_t>{1, cpu::mem::RC_PHY_RESET, 0}));
    // The select word and the channel were written before the mode was looked at.
    EXPECT_EQ(values(0x81), std::vector<uint32_t>{cpu::mem::macSelect(2)});
    EXPECT_EQ(jtagLoads(0x9F), std::vector<uint32_t>{0x10000000u});
}

// Bit 17 of temp_parameter decides whether the mode registers are set at all, and the low two bits
// choose the way. Ways 0, 1 and 2 must leave the same sixteen values, while 3 sets none. CKE goes
// on in every row, on the available MACs alone.
TEST_F(CpuMemBringUp, HbmInitAssertsCkeAndSetsModeRegistersByEachPath)
{
    setModeRegisterData();
    setWord(GEN(threshold_ice), 0x0000ABCD);
    setAvailableMacs(0xA0);   // MACs 0 and 2
    struct Case {
        uint32_t temp0;
        bool set;
    } cases[] = {{0x00000000, false}, {0x00000001, false}, {0x00020000, true},
                 {0x00020001, true},  {0x00020002, true},  {0x00020003, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temp0);
        // The stacks return to their initial state for each row; otherwise the mode registers set
        // in one row would also satisfy the next. The comma expression makes the assignment and
        // returns 0.
        for (unsigned m = 0; m < 4; ++m)
            mem_->withPhy(static_cast<int>(m), [](sp::sim::cpu::Phy& p) { return p.stack = {}, 0; });
        setWord(GEN(temp_parameter), c.temp0);
        port_->clearLog();
        const Result r = step("M_HBM_INIT");
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
        for (unsigned m = 0; m < 4; ++m)
            for (int ch = 0; ch < 8; ++ch) {
                const bool on = m == 0 || m == 2;
                EXPECT_EQ(stack(m, [ch](const sp::sim::cpu::HbmStack& s) { return s.channel(ch).cke; }), on)
                    << m << " " << ch;
                EXPECT_EQ(modeRegs(m, ch), on && c.set ? kModeRegs : kNoModeRegs) << m << " " << ch;
            }
        // The closing loads: the even channels' threshold on each MAC.
        EXPECT_EQ(jtagLoads(0xD0), std::vector<uint32_t>(8, 0x0000ABCD));
        EXPECT_EQ(jtagLoads(0x8A), std::vector<uint32_t>(2, 0));
    }
}

// The three paths differ in how much they write. The wrapper path (IEEE) sets all sixteen
// registers, the command path (INIT) and the firmware path (FIRM) only registers 0 to 8 and 15, so
// the expected values for 9 to 14 depend on the routine.
TEST_F(CpuMemBringUp, ModeRegisterPathsReachTheChannelsOfTheirMask)
{
    unsigned table[64] = {};
    for (unsigned k = 0; k < 16; ++k)
        table[k] = 0x40 + k;
    struct Case {
        const char* routine;
        uint32_t channels;
        // The command path addresses the channels in two groups. Channel 5 belongs to the one of
        // select 0x00000000 and channel 2 does not, so 0x0F and 0xF0 each need both selects, while
        // 0x01 needs just the first. The other two paths send the same single select whatever the
        // channel mask is.
        std::vector<uint32_t> selects;   // channel selects of the MAC's command path
    } cases[] = {
        {"M_SET_HBM_MR_INIT", 0x0F, {0x00000000, 0x40000000}}, {"M_SET_HBM_MR_INIT", 0xF0, {0x00000000, 0x40000000}},
        {"M_SET_HBM_MR_INIT", 0x01, {0x00000000}},             {"M_SET_HBM_MR_IEEE", 0x05, {0x10000000}},
        {"M_SET_HBM_MR_IEEE", 0xFF, {0x10000000}},              {"M_SET_HBM_MR_FIRM", 0x81, {0x10000000}},
        {"M_SET_HBM_MR_FIRM", 0xFF, {0x10000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + " " + std::to_string(c.channels));
        mem_->withPhy(1, [](sp::sim::cpu::Phy& p) { return p.stack = {}, 0; });
        // The model's start counter is not reset between rows, so the firmware runs of one row are
        // found as a difference.
        const unsigned startsBefore = mem_->withFirmware(1, [](sp::sim::cpu::PhyFirmware& fw) { return fw.started(); });
        port_->clearLog();
        std::vector<unsigned> para(20, 0);
        para[0] = 1;
        para[2] = c.channels;
        para[18] = para[19] = 0x00100010;
        para[3] = std::string(c.routine) == "M_SET_HBM_MR_FIRM" ? 16 : 1;
        unsigned data[64];
        std::copy(table, table + 64, data);
        const Result r = step(c.routine, para, data);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
        for (int ch = 0; ch < 8; ++ch) {
            std::array<uint8_t, 16> want{};
            if (c.channels & (1u << ch))
                for (unsigned k = 0; k < 16; ++k)
                    want[k] = std::string(c.routine) == "M_SET_HBM_MR_IEEE" || (k < 9 || k == 15) ? 0x40 + k : 0;
            EXPECT_EQ(modeRegs(1, ch), want) << ch;
        }
        EXPECT_EQ(jtagLoads(0x9F), c.selects);
        if (std::string(c.routine) == "M_SET_HBM_MR_INIT") {
            // Ten registers per group; the last is register 15.
            const auto cmds = jtagLoads(0xD6);
            EXPECT_EQ(cmds.size(), 10 * c.selects.size());
            // The AND removes bits 12 to 15, the channel mask of the command word. What stays is
            // the register number 0xF in bits 8 to 11 and the value 0x4F below it.
            EXPECT_EQ(cmds.back() & 0xFFFF0FFFu, 0x10000F4Fu);
        }
        if (std::string(c.routine) == "M_SET_HBM_MR_FIRM") {
            const unsigned runs = mem_->withFirmware(1, [](sp::sim::cpu::PhyFirmware& fw) { return fw.started(); });
            // With mask 0xFF the firmware serves all channels in one run. A partial mask costs one
            // run per channel, so 0x81 (channels 0 and 7) takes two.
            EXPECT_EQ(runs - startsBefore, c.channels == 0xFF ? 1u : 2u);
        }
    }
    // One command word as the Part gives it: MR 6, value 0x88, group mask 0xF.
    port_->clearLog();
    unsigned value = 0x88;
    ASSERT_EQ(step("M_HBM_INIT_CMD:MRS", {2, 0, 0xF, 6}, &value).rc, 0);
    // The word is put together from the group mask 0xF at bit 12, the register 6 at bit 8 and the
    // value 0x88, under bit 28.
    EXPECT_EQ(jtagLoads(0xD6), std::vector<uint32_t>{0x1000F688u});
    EXPECT_EQ(modeRegs(2, 5)[6], 0x88u);
    EXPECT_EQ(modeRegs(2, 2)[6], 0u);   // group 2's channels untouched
}

TEST_F(CpuMemBringUp, SkhTestModeRecordsReachTheStackOnlyForVendorCodeTwo)
{
    setAvailableMacs(0xC0);   // MACs 0 and 1
    setStack(1, 6, 0x11, 1600);   // vendor code 2
    const uint32_t records[2][3] = {{0x11111111, 0x22222222, 0x3333}, {0x44444444, 0x55555555, 0x6666}};
    // The list of a vendor code starts at word 256 * code, so code 2 begins at word 512. It holds
    // the number of records first, and from word 4 on one record every four words, of which three
    // are used.
    setWord(GEN(hbm_tmrs_parameter) + 4 * (2 * 256), 2);
    for (unsigned j = 0; j < 2; ++j)
        for (unsigned k = 0; k < 3; ++k)
            setWord(GEN(hbm_tmrs_parameter) + 4 * (2 * 256 + 4 + 4 * j + k), records[j][k]);
    setWord(GEN(temp_parameter), 0);   // no mode registers: the SKH step runs anyway
    mem_->setRingReg(1, 1, 0x00, 0x3F);   // the PHY running, as its initialisation leaves it
    const Result r = step("M_HBM_INIT");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
    EXPECT_TRUE(stack(0, [](const sp::sim::cpu::HbmStack& s) { return s.skhRecords().empty(); }));
    stack(1, [&](const sp::sim::cpu::HbmStack& s) {
        EXPECT_EQ(s.skhRecords().size(), 2u);
        EXPECT_EQ(s.skhApplied(), 2u);   // the wrapper's reset pulse came after them
        // EXPECT_EQ does not end the test, so the second bound keeps the loop from reading past
        // the list when fewer records arrived than expected.
        for (unsigned j = 0; j < 2 && j < s.skhRecords().size(); ++j)
            EXPECT_EQ(s.skhRecords()[j], (std::array<uint32_t, 3>{records[j][0], records[j][1], records[j][2]}));
        return 0;
    });
    EXPECT_EQ(mem_->ringReg(1, 1, 0x00) & 0x8u, 0x8u);
}

// Four settings of bits 4 and 5 of temp_parameter are compared. 0 applies the test modes alone, 1
// and 2 apply them and set the mode registers as well, and 3 does neither.
TEST_F(CpuMemBringUp, TestModesOfEveryPathLeaveTheSameStackState)
{
    setModeRegisterData();
    const uint32_t guards[5] = {0x1111, 0x2222, 0x3333, 0x0444, 0x0555};
    // A list begins with the number of codes, then come five guard words in words 1 to 5 and the
    // codes from word 6. Bits 16 to 23 of a code word are its channel mask: 0x00FF1234 goes to all
    // eight channels and 0x000FA321 to channels 0 to 3.
    setWord(GEN(hbm_tmrs_parameter), 2);
    for (unsigned i = 0; i < 5; ++i)
        setWord(GEN(hbm_tmrs_parameter) + 4 * (1 + i), guards[i]);
    setWord(GEN(hbm_tmrs_parameter) + 4 * 6, 0x00FF1234);
    setWord(GEN(hbm_tmrs_parameter) + 4 * 7, 0x000FA321);
    setWord(GEN(post_utility), 1u << 23);
    setAvailableMacs(0x90);   // MACs 0 and 3
    setStack(3, 1, 0x41, 1600);   // vendor code 1 reads the same list of its own
    setWord(GEN(hbm_tmrs_parameter) + 4 * 256, 0);
    // The fields are the code's three low nibbles, lowest first, and then its top three bits:
    // 0x1234 gives 4, 3, 2 and 0, while 0xA321 gives 1, 2, 3 and 5 (binary 101).
    const sp::sim::cpu::TestMode first{4, 3, 2, 0}, second{1, 2, 3, 5};
    struct Case {
        uint32_t temp0;
        bool applied, modeRegs;
    } cases[] = {{0x00, true, false}, {0x10, true, true}, {0x20, true, true}, {0x30, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temp0);
        for (unsigned m = 0; m < 4; ++m)
            mem_->withPhy(static_cast<int>(m), [](sp::sim::cpu::Phy& p) { return p.stack = {}, 0; });
        setWord(GEN(temp_parameter), c.temp0);
        const Result r = step("M_HBM_TMRS");
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
        for (int ch = 0; ch < 8; ++ch) {
            std::vector<sp::sim::cpu::TestMode> want;
            if (c.applied)
                want = ch < 4 ? std::vector<sp::sim::cpu::TestMode>{first, second}
                              : std::vector<sp::sim::cpu::TestMode>{first};
            EXPECT_EQ(testModes(0, ch), want) << ch;
            EXPECT_EQ(modeRegs(0, ch), c.modeRegs ? kModeRegs : kNoModeRegs) << ch;
            EXPECT_TRUE(testModes(3, ch).empty()) << ch;   // an empty list applies nothing
        }
    }
    // Without post_utility[0] bit 23 no MAC gets its test modes.
    setWord(GEN(post_utility), 0);
    setWord(GEN(temp_parameter), 0x10);
    mem_->withPhy(0, [](sp::sim::cpu::Phy& p) { return p.stack = {}, 0; });
    ASSERT_EQ(step("M_HBM_TMRS").rc, 0);
    EXPECT_TRUE(testModes(0, 0).empty());
    // The command path without the guard words: the device takes no code.
    unsigned code = 0x1234;
    ASSERT_EQ(step("M_SET_HBM_TMR_INIT:CODE", {0, 0, 0x01}, &code).rc, 0);
    EXPECT_TRUE(testModes(0, 0).empty());
    EXPECT_EQ(stack(0, [](const sp::sim::cpu::HbmStack& s) { return s.channel(0).rejectedWords; }), 5u);
}

// The mask parameter counts MAC m as bit m, the other way round from the available bits: 0x6 is
// MACs 1 and 2. MAC 0 is not available, so 0xF reaches MACs 1 to 3. An empty list of codes still
// clears the mode registers.
TEST_F(CpuMemBringUp, FastTestModeEntryWritesCodesAndClearsModeRegisters)
{
    setAvailableMacs(0x70);   // MACs 1, 2 and 3
    struct Case {
        uint32_t mask;
        std::vector<unsigned> codes;
    } cases[] = {{0x6, {0x00031234, 0x00FFA321}}, {0xF, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        for (unsigned m = 0; m < 4; ++m)
            mem_->withPhy(static_cast<int>(m), [](sp::sim::cpu::Phy& p) {
                p.stack = {};
                std::vector<uint32_t> ones(4, 0xFFFFFFFF);
                // Channel 3 starts with its mode registers filled with ones, so the zeros found
                // after the run can only come from the access itself.
                p.stack.wrapperWrite(3, 0x10, ones);
                return 0;
            });
        // Mode registers left set by an earlier write on channel 3.
        std::vector<unsigned> data = c.codes;
        data.resize(64, 0);
        const Result r = run("CPU_M_HBM_TMRS_FAST", "", {c.mask, static_cast<unsigned>(c.codes.size()), 1, 1},
                             data.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
        for (unsigned m = 0; m < 4; ++m) {
            const bool reached = (c.mask & (1u << m)) && m != 0;
            for (int ch = 0; ch < 8; ++ch) {
                std::vector<sp::sim::cpu::TestMode> want;
                if (reached && !c.codes.empty()) {
                    // 0x00031234 has channel mask 0x03 and 0x00FFA321 has 0xFF, so channels 0 and
                    // 1 hold both modes in list order and channels 2 to 7 the second alone.
                    if (ch < 2)
                        want.push_back({4, 3, 2, 0});
                    want.push_back({1, 2, 3, 5});
                }
                EXPECT_EQ(testModes(m, ch), want) << m << " " << ch;
            }
            // Every channel of a reached MAC has its sixteen mode registers zero.
            if (reached) {
                EXPECT_EQ(modeRegs(m, 3), kNoModeRegs) << m;
            }
        }
    }
    // No MAC in reach: only the combined select word of none.
    port_->clearLog();
    unsigned none[4] = {};
    ASSERT_EQ(run("CPU_M_HBM_TMRS_FAST", "", {0x1, 0, 0, 0}, none).rc, 0);
    // The mask names MAC 0, which is not available, and what remains is the bare prefix 0x0A
    // without any MAC bit.
    EXPECT_EQ(values(0x81), std::vector<uint32_t>{0x0A000000});
    // More codes than the logs hold: refused before any transfer.
    port_->clearLog();
    std::vector<unsigned> many(2048, 0x00011234);
    const Result big = run("CPU_M_HBM_TMRS_FAST", "", {0xF, 2000, 0, 0}, many.data());
    EXPECT_EQ(big.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(std::vector<uint32_t>(big.detail.begin(), big.detail.begin() + 3), (std::vector<uint32_t>{1, 0, 2000}));
    EXPECT_TRUE(values(0x81).empty());
}

// These routines write the select word before they look at the mode, so a refusal leaves MAC 1
// selected, but no command word on 0xD6. The first detail word is not the same for all of them,
// which is why the table lists it.
TEST_F(CpuMemBringUp, StackRoutinesRefuseUnknownModesAfterTheSelect)
{
    setWord(GEN(hbm_tmrs_parameter), 1);
    setWord(GEN(hbm_tmrs_parameter) + 4 * 6, 0x00FF1234);
    setWord(GEN(hbm_tmrs_parameter) + 4 * (2 * 256), 1);
    struct Case {
        const char* routine;
        std::vector<unsigned> para;
        std::vector<uint32_t> detail;
    } cases[] = {
        {"M_HBM_INIT_CMD:CKE", {1, 0}, {1, cpu::mem::RC_INIT_CMD, 0}},
        {"M_SET_HBM_MR:JTAG", {1, 0, 1}, {0, cpu::mem::RC_SET_HBM_MR, 0}},
        {"M_SET_HBM_TMR:JTAG", {1, 0, 1}, {0, cpu::mem::RC_SET_HBM_TMR, 0}},
        {"M_SKH_TEST_MODE:FIRM", {1}, {1, cpu::mem::RC_SKH_TEST_MODE, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        port_->clearLog();
        const Result r = step(c.routine, c.para);
        EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), c.detail);
        EXPECT_TRUE(r.errUnits.empty());
        EXPECT_EQ(values(0x81), std::vector<uint32_t>{cpu::mem::macSelect(1)});
        EXPECT_TRUE(jtagLoads(0xD6).empty());
    }
    // Codes that index the tables or shift the channel select are refused.
    const struct {
        const char* routine;
        std::vector<unsigned> para;
        uint32_t word;
    } bad[] = {{"M_SET_HBM_MR:INIT", {1, 3, 1}, 3}, {"M_SET_HBM_MR:INIT", {1, 0, 4}, 4},
               {"M_SET_HBM_TMR:INIT", {4, 0, 1}, 4}, {"M_HBM_INIT_CMD:CKE_ASSERT", {0, 1}, 1}};
    // Each row has one parameter past its limit, and detail word 2 returns that value, for example
    // 3 for a vendor code of 3.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.routine);
        const Result r = step(b.routine, b.para);
        EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
        EXPECT_EQ(r.detail.at(2), b.word);
    }
}

// The repair record of the CPU's HAP data, stack m.
class CpuMemRepair : public CpuMemBringUp {
protected:
    // Stacks of vendor code 6 with spent spare rows: both of SID 1 bank 5 on
    // MAC 1 channel 3, one of SID 0 bank 1 on MAC 0 channel 2, and one on
    // MAC 2.
    void spentRows()
    {
        // MAC 2 gets a spent bank as well. The tests that use these rows pass the MAC mask 0x3, so
        // nothing of MAC 2 may appear in their results.
        setAvailableMacs(0xE0);
        resetStacks(6);
        // The words after "spare" are the channel, pseudo channel, SID, bank and the number of
        // spare rows left: 0 means that both are spent, 1 that one is.
        for (const std::vector<std::string>& a : {std::vector<std::string>{"1", "spare", "3", "0", "1", "5", "0"},
                                                   std::vector<std::string>{"0", "spare", "2", "0", "0", "1", "1"},
                                                   std::vector<std::string>{"2", "spare", "0", "0", "0", "0", "0"}}) {
            std::vector<std::string> args{"cpu", "0", "mac"};
            args.insert(args.end(), a.begin(), a.end());
            bool ok = false;
            const std::string out = sp::sim::runCommand(vc_->model(), args, ok);
            EXPECT_TRUE(ok) << out;
        }
    }
    current_cpu_hap_info_t hapData()
    {
        current_cpu_hap_info_t h{};
        TreePath("/SYSTEM#0/NODE#0/CPU#0")
            .getComponent()
            ->getProperty(PROP_CURRENT_HAP_INFO, reinterpret_cast<unsigned char*>(&h), sizeof h);
        return h;
    }
    void setHapData(const current_cpu_hap_info_t& h)
    {
        TreePath("/SYSTEM#0/NODE#0/CPU#0")
            .getComponent()
            ->setProperty(PROP_CURRENT_HAP_INFO, reinterpret_cast<const unsigned char*>(&h), sizeof h);
    }
    // e counts the banks through both SIDs, 16 * SID + bank, so entry 17 is SID 1 bank 1. h picks
    // one of the two words of the entry. The change stays in the caller's copy until setHapData
    // stores it.
    static void setSlot(lsi_area_org_cpu_hbm_t& r, unsigned j, unsigned p, unsigned e, unsigned h, uint32_t v)
    {
        cpu::hbm::putLe32(&r.SPPR[j][p][e][4 * h], v);
    }
    std::vector<sp::sim::cpu::RowRepair> repairs(unsigned m, int c)
    {
        return stack(m, [c](const sp::sim::cpu::HbmStack& s) { return s.channel(c).repairs; });
    }
    // Replaces the stack models, which forgets their repairs, mode registers and spare-row counts,
    // and sets the vendor they report. The descriptions that setStack wrote are not touched, so a
    // test may need both calls.
    void resetStacks(uint8_t vendor = 1)
    {
        for (unsigned m = 0; m < 4; ++m)
            mem_->withPhy(static_cast<int>(m), [vendor](sp::sim::cpu::Phy& p) {
                p.stack = {};
                p.identity.vendor = vendor;
                return 0;
            });
    }
};

// Bit 31 marks a slot as used and bit 30 its row as applied. Of the four planted slots only
// 0x80000123 and 0x80000ABC ask for a repair: 0xC0000456 has both bits and 0x40000001 lacks bit
// 31.
TEST_F(CpuMemRepair, PowerOnRepairAppliesRequestedRowsAndBitRepairs)
{
    auto h = std::make_unique<current_cpu_hap_info_t>();
    lsi_area_org_cpu_hbm_t& r = h->fru_lsi_info_area.hbm[0];
    setSlot(r, 2, 0, 5, 0, 0x80000123);   // a request
    setSlot(r, 2, 0, 5, 1, 0xC0000456);   // applied already: skipped
    setSlot(r, 3, 1, 17, 1, 0x80000ABC);  // pseudo channel 1, SID 1, bank 1
    setSlot(r, 5, 0, 0, 0, 0x40000001);   // not in use
    cpu::hbm::putLe32(&r.Repair[1][0][0], 0x12345678);
    cpu::hbm::putLe32(&r.Repair[1][0][4], 0x9ABCDEF0);
    cpu::hbm::putLe32(&r.Repair[2][3][0], 0x11111111);
    cpu::hbm::putLe32(&r.Repair[2][3][4], 0x22222222);
    setHapData(*h);
    setAvailableMacs(0x80);
    setWord(GEN(hbm_phy_parameter) + 4 * 297, 16);
    using sp::sim::cpu::RowRepair;
    const RowRepair a{false, 0, 0, 5, 0x123}, b{false, 1, 1, 1, 0xABC};
    // The top byte of temp_parameter chooses the path for the rows: 1 and 2 must give the same
    // repairs, 3 gives none. Rescue bit 13 switches the rows off and bit 12 the bit repairs, so
    // 0x3000 leaves nothing to do.
    struct Case {
        uint32_t temp0, rescue;
        bool rows, bits;
    } cases[] = {{1u << 24, 0, true, true},
                 {2u << 24, 0, true, true},
                 {3u << 24, 0, false, true},
                 {1u << 24, 0x2000, false, true},
                 {1u << 24, 0x3000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.temp0) + " " + std::to_string(c.rescue));
        resetStacks();
        // The registers 0xE0 to 0xE9 are filled with 0xDEAD first. That tells a register loaded
        // with 0, such as 0xE0 of channel 4, from one that was not loaded.
        for (uint8_t ch : {2, 4})
            for (uint8_t i = 0xE0; i <= 0xE9; ++i)
                bringUp(0, [&](MacBringUp& x) { return x.load(ch, i, 0xDEAD), 0; });
        setWord(GEN(temp_parameter), c.temp0);
        setWord(GEN(hbm_rescue_setting), c.rescue);
        port_->clearLog();
        const Result res = step("M_REPAIR_SET");
        ASSERT_EQ(res.rc, 0) << std::hex << res.code << " " << res.detail[1] << " " << res.detail[2];
        for (int ch = 0; ch < 8; ++ch) {
            std::vector<RowRepair> want;
            if (c.rows && ch == 2)
                want = {a};
            if (c.rows && ch == 3)
                want = {b};
            EXPECT_EQ(repairs(0, ch), want) << ch;
        }
        // Bit repair: record 0 loads the low halves, word 1 into 0xE0 + r.
        const std::pair<std::pair<uint8_t, uint8_t>, uint32_t> loads[] = {
            {{2, 0xE0}, 0xDEF0}, {{2, 0xE5}, 0x5678}, {{4, 0xE3}, 0x22222222}, {{4, 0xE8}, 0x11111111}, {{4, 0xE0}, 0}};
        // Capture c is loaded through channel 2 * c. Record 3 of capture 2 goes to channel 4: its
        // second word 0x22222222 into 0xE0 + 3 and its first word 0x11111111 into 0xE5 + 3 = 0xE8.
        // In record 0 of capture 1, 0x9ABCDEF0 is cut to 0xDEF0.
        for (const auto& load : loads) {
            const auto& at = load.first;
            EXPECT_EQ(bringUp(0, [&](MacBringUp& x) { return x.channelReg(at.first, at.second); }),
                      c.bits ? load.second : 0xDEADu)
                << int(at.second);
        }
        // With both kinds switched off the routine still selects the MAC, and nothing goes over
        // JTAG after that.
        if (c.rescue == 0x3000) {
            EXPECT_EQ(values(0x81), std::vector<uint32_t>{cpu::mem::macSelect(0)});
            EXPECT_TRUE(port_->jtag().empty());
        }
    }
}

TEST_F(CpuMemRepair, VendorSixKeepsTheLaterOfTwoEqualRowsAndRefusesPseudoChannelOne)
{
    setStack(1, 6, 0x11, 1600);
    setAvailableMacs(0x40);   // MAC 1
    setWord(GEN(temp_parameter), 1u << 24);
    setWord(GEN(hbm_rescue_setting), 0);
    auto h = std::make_unique<current_cpu_hap_info_t>();
    lsi_area_org_cpu_hbm_t& r = h->fru_lsi_info_area.hbm[1];
    // Entries 4 and 6 differ only in bank bit 1, and their rows 0x100 and 0x101 only in bit 0. For
    // vendor 6 the two count as the same row, so the earlier request is dropped and the one in
    // entry 6 is carried out.
    setSlot(r, 0, 0, 4, 0, 0x80000100);
    setSlot(r, 0, 0, 6, 0, 0x80000101);   // the same rows 13-1, later position of bank 4/6
    setSlot(r, 0, 0, 8, 1, 0x80000200);
    setHapData(*h);
    resetStacks(6);
    ASSERT_EQ(step("M_REPAIR_SET").rc, 0);
    using sp::sim::cpu::RowRepair;
    // For this vendor the rows arrive with bit 0 set: the request 0x200 of entry 8 becomes 0x201,
    // and 0x101 stays as it is.
    EXPECT_EQ(repairs(1, 0), (std::vector<RowRepair>{{false, 0, 0, 6, 0x101}, {false, 0, 0, 8, 0x201}}));

    // A used slot of pseudo channel 1, even one marked done, stops the step.
    setSlot(r, 6, 1, 3, 1, 0xC0000042);
    setHapData(*h);
    resetStacks(6);
    port_->clearLog();
    // The check covers the whole record before any repair begins, so neither the good rows of
    // channel 0 nor the bit repairs are applied. The detail words end with the slot's channel 6,
    // entry 3, slot 1 and its stored word.
    const Result res = step("M_REPAIR_SET");
    EXPECT_EQ(res.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(std::vector<uint32_t>(res.detail.begin(), res.detail.begin() + 8),
              (std::vector<uint32_t>{1, 0x30000008, 1, 1, 6, 3, 1, 0xC0000042}));
    EXPECT_EQ(res.errUnits, std::vector<int>{cpuType()});
    EXPECT_TRUE(repairs(1, 0).empty());
    EXPECT_TRUE(jtagLoads(0xE0).empty());
}

TEST_F(CpuMemRepair, CaptureReadFillsItsLayoutFullOrMacPartOnly)
{
    setAvailableMacs(0xE0);   // MAC 3 not available: read all the same
    auto h = std::make_unique<current_cpu_hap_info_t>();
    lsi_area_org_cpu_hbm_t& r = h->fru_lsi_info_area.hbm[3];
    setSlot(r, 1, 1, 2, 0, 0x80000011);
    setSlot(r, 1, 1, 2, 1, 0xC0000022);
    cpu::hbm::putLe32(&r.Repair[2][4][0], 0x0000AAAA);
    cpu::hbm::putLe32(&r.Repair[2][4][4], 0x0000BBBB);
    r.Aword_ra[5] = 0x15;
    r.Dword[2][3][6] = 0x7;
    cpu::hbm::putLe32(r.OsPage[7], 0x80001234);
    r.Fru_Fail[1] = 0x42;
    setHapData(*h);
    bringUp(3, [](MacBringUp& b) { return b.portWrite(0xBF, 0xC000) && b.load(0, 0xA5, 0x5A5A5A5A); });
    mem_->setRingReg(3, 1, 0x30, 0x77);
    mem_->withPhy(3, [](sp::sim::cpu::Phy& p) { return p.setWdr(1, 2, 0x10, {1, 2, 3, 4}), 0; });
    struct Case {
        unsigned part;
        bool full;
    } cases[] = {{1, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        // DATA is filled with a pattern so that each row shows what is left alone as well as what
        // is written. The MAC-only read (second parameter 1) must leave every word of the list
        // below untouched, and the full read must fill them all.
        std::vector<unsigned> d(2048, 0xDEADBEEF);
        port_->clearLog();
        const Result res = step("M_RC_READ", {3, c.part}, d.data());
        ASSERT_EQ(res.rc, 0) << std::hex << res.code << " " << res.detail[1] << " " << res.detail[2];
        // The select word of MAC 3 goes out although its available bit is clear.
        EXPECT_EQ(values(0x81).front(), 0x0A100000u);
        EXPECT_EQ(d[28], 0xC000u);
        EXPECT_EQ(d[41], 0x5A5A5A5Au);   // OPSR 5
        EXPECT_EQ(d[1990], 0u);
        EXPECT_EQ(d[1991], 1600u);
        EXPECT_NE(d[486], 0xDEADBEEFu);   // the last block's last word
        EXPECT_EQ(d[99], 0xDEADBEEFu);    // between the MAC words and the blocks
        // Repair slots sit at 600 + 128 * channel + 2 * (32 * pseudo channel + entry), slot 1
        // before slot 0: channel 1, pseudo channel 1, entry 2 is 600 + 128 + 2 * 34 = 796. Data
        // lane codes are sorted by channel, sixteen each: channel 6, word 2, byte 3 is 1640 + 96 +
        // 11.
        const std::pair<unsigned, uint32_t> full[] = {
            {508, 0x77},        {568, 1},           {571, 4},           {600 + 128 + 2 * 34, 0xC0000022},
            {601 + 128 + 2 * 34, 0x80000011},       {1629, 0x15},       {1640 + 96 + 11, 7},
            {1768 + 28, 0xBBBB}, {1769 + 28, 0xAAAA}, {1815, 0x80001234}, {1817, 0x42},
            {1902, 0x21},       {1903, 1},          {1901, 4},          {1900, 3},
            {1906, 0x24},       {1907, 0x11},       {1915, (4u << 18) | 0x21}};
        for (const auto& [at, v] : full)
            EXPECT_EQ(d[at], c.full ? v : 0xDEADBEEFu) << at;
    }
    // The number picks a repair record: above 3 it is refused.
    std::vector<unsigned> d(2048, 0);
    const Result bad = step("M_RC_READ", {4, 1}, d.data());
    EXPECT_EQ(bad.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(std::vector<uint32_t>(bad.detail.begin(), bad.detail.begin() + 3), (std::vector<uint32_t>{0, 0, 4}));
}

TEST_F(CpuMemRepair, FastRepairSpendsSpareRowsOfTheChannelOnEveryMacOfTheMask)
{
    using sp::sim::cpu::RowRepair;
    setAvailableMacs(0xE0);   // MACs 0 to 2
    // A vector packs the row in its low bits, the bank from bit 14, the pseudo channel in bit 18
    // and the SID in bit 19. v1 is row 0x10 in bank 3 of pseudo channel 1, and v2 is row 0x22 in
    // bank 9 of SID 1.
    const unsigned v1 = 0x10 | 3u << 14 | 1u << 18, v2 = 0x22 | 9u << 14 | 1u << 19;
    const RowRepair r1{false, 1, 0, 3, 0x10}, r2{false, 0, 1, 9, 0x22};
    struct Case {
        unsigned hard, pulse;
        uint32_t rescue;
        bool applied;
    } cases[] = {{0, 0, 0, true}, {0, 1, 0, true}, {1, 0, 1u << 14, true}, {1, 1, 1u << 14, true}, {1, 0, 0, false}};
    // A hard repair needs rescue bit 14. The last row asks for one without that bit: the access
    // still returns 0, yet no spare row is spent, so the return code alone does not prove a
    // repair.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hard) + " " + std::to_string(c.pulse) + " " + std::to_string(c.rescue));
        resetStacks();
        setWord(GEN(hbm_rescue_setting), c.rescue);
        unsigned data[64] = {v1, v2};
        // Mask 0xB names MACs 0, 1 and 3, and MAC 3 drops out because it is not available. The
        // hard flag, the channel 5, the count of two vectors and the pulse flag follow.
        const Result res = run("CPU_M_HBM_REPAIR_FAST", "", {0xB, c.hard, 5, 2, c.pulse, 1, 1}, data);
        ASSERT_EQ(res.rc, 0) << std::hex << res.code << " " << res.detail[1] << " " << res.detail[2];
        for (unsigned m = 0; m < 4; ++m) {
            std::vector<RowRepair> want;
            if (c.applied && (m == 0 || m == 1))
                for (RowRepair r : {r1, r2}) {
                    r.hard = c.hard != 0;
                    want.push_back(r);
                }
            EXPECT_EQ(repairs(m, 5), want) << m;   // both vectors, also after the first one's end
            EXPECT_TRUE(repairs(m, 4).empty());
        }
    }
}

// In factory mode (bit 0 of the root's first debug flag word) the CPU takes
// the factory generation data as start-up loads it; the fast repair path then
// waits as that data says, and spends the spare rows as with the standard
// data.
TEST_F(CpuMemRepair, FastRepairRunsOnTheShippedFactoryData)
{
    using sp::sim::cpu::RowRepair;
    // The generation data must lie under the test's root directory before the loader runs, so the
    // shipped files are copied there first.
    fs::copy(sp::test::sourceDir() + "/data/sp/gendata", root_.path("/sp/gendata"), fs::copy_options::recursive);
    Component* cpu = TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent();
    Component* system = TreePath("/SYSTEM#0").getComponent();
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(system, nullptr);
    for (const bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory data" : "standard data");
        const uint8_t flags = factory ? 1 : 0;
        system->setProperty(PROP_SETUP_INFO, 0, &flags, 1);
        const uint8_t type = 0x11;
        const uint16_t gen = 0x0100;
        setHard(offsetof(current_cpu_hard_info_t, info) + offsetof(soc_info_t, cpu_type), &type, 1);
        setHard(offsetof(current_cpu_hard_info_t, info) + offsetof(soc_info_t, cpu_gen_id), &gen, 2);
        // Word 4 is cleared so that the 0x00140014 found afterwards can only have been written by
        // the loader.
        setTemp(4, 0);
        {
            // The mode flag and the CPU's type and generation have to be in place before this
            // block: the loader reports its mode from the flag and fills the CPU's generation data
            // when setCPUHardInfo is called.
            GenDataLoader loader;
            ASSERT_EQ(loader.isFactoryMode(), factory);
            loader.setCPUHardInfo(cpu);
        }
        current_cpu_hard_info_t hard{};
        cpu->getProperty(PROP_CURRENT_HARD_INFO, 0, &hard, sizeof hard);
        EXPECT_EQ(hard.gendata.temp_parameter[4], 0x00140014u) << "the data's waits were loaded";
        setAvailableMacs(0xE0);   // MACs 0 to 2
        resetStacks();
        unsigned data[64] = {0x10 | 3u << 14 | 1u << 18};
        const Result res = run("CPU_M_HBM_REPAIR_FAST", "", {0xB, 0, 5, 1, 0, 1, 1}, data);
        ASSERT_EQ(res.rc, 0) << std::hex << res.code << " " << res.detail[1] << " " << res.detail[2];
        const std::vector<RowRepair> spent{{false, 1, 0, 3, 0x10}};
        for (unsigned m = 0; m < 3; ++m)
            EXPECT_EQ(repairs(m, 5), m < 2 ? spent : std::vector<RowRepair>{}) << m;
    }
}

TEST_F(CpuMemRepair, FastHardRepairOfOtherVendorsChecksEachReadBack)
{
    // Only the description of stack 0 is changed to vendor 6, although the repairs go to MACs 1
    // and 2. The stack models of all four MACs report vendor 6 through resetStacks below.
    setStack(0, 6, 0x11, 1600);
    setAvailableMacs(0xF0);
    setWord(GEN(hbm_rescue_setting), 1u << 14);
    resetStacks(6);
    stack(2, [](const sp::sim::cpu::HbmStack&) { return 0; });
    mem_->withPhy(2, [](sp::sim::cpu::Phy& p) { return p.stack.failHard = 1, 0; });
    unsigned data[64] = {0x00004021};
    const Result res = run("CPU_M_HBM_REPAIR_FAST", "", {0x6, 1, 3, 1}, data);
    EXPECT_EQ(res.code, HAP_HW_UNEXP_DATA_UE);
    // Detail word 2 is a mask of the MACs whose repair failed, 0x4 for MAC 2. One failing MAC does
    // not hold back the other: MAC 1 has its row repaired.
    EXPECT_EQ(std::vector<uint32_t>(res.detail.begin(), res.detail.begin() + 3), (std::vector<uint32_t>{1, 2, 0x4}));
    EXPECT_EQ(repairs(1, 3), (std::vector<sp::sim::cpu::RowRepair>{{true, 0, 0, 1, 0x21}}));
    EXPECT_TRUE(repairs(2, 3).empty());
    // Soft repairs need no read-back; the vector goes out with and without its start bit.
    unsigned soft[64] = {0x00104021};   // bit 20: bit 1 of the bank
    ASSERT_EQ(run("CPU_M_HBM_REPAIR_FAST", "", {0x4, 0, 3, 1}, soft).rc, 0);
    // 0x00104021 is row 0x21 with 1 in the bank field at bit 14, and bit 20 adds 2 to it, so the
    // repair is recorded for bank 3. The model's failure applied to one hard repair, and this soft
    // one succeeds.
    EXPECT_EQ(repairs(2, 3), (std::vector<sp::sim::cpu::RowRepair>{{false, 0, 0, 3, 0x21}}));
    // A channel above 7 and more vectors than the logs hold are refused.
    for (const std::vector<unsigned>& p : {std::vector<unsigned>{0xF, 0, 8, 1}, std::vector<unsigned>{0xF, 0, 1, 500}}) {
        const Result bad = run("CPU_M_HBM_REPAIR_FAST", "", p, soft);
        EXPECT_EQ(bad.code, HAP_ARG_PARA_CEI);
    }
}

TEST_F(CpuMemRepair, VchassisSpendsSpareRowsAndFailsHardRepairs)
{
    // Runs one command on the simulated chassis, marks the test as failed if it is refused, but
    // goes on, and returns the printed text so that it can be searched.
    auto cmd = [&](std::vector<std::string> args) {
        bool ok = false;
        const std::string out = sp::sim::runCommand(vc_->model(), args, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    };
    setStack(0, 6, 0x11, 1600);
    setAvailableMacs(0xC0);   // MACs 0 and 1
    setWord(GEN(hbm_rescue_setting), 1u << 14);
    resetStacks(6);
    // MAC 0: bank 1 of SID 0 has no spare row left; MAC 1: the next hard repair fails.
    cmd({"cpu", "0", "mac", "0", "spare", "2", "0", "0", "1", "0"});
    cmd({"cpu", "0", "mac", "1", "hppr", "fail", "1"});
    unsigned data[64] = {0x00004021};
    const Result res = run("CPU_M_HBM_REPAIR_FAST", "", {0x3, 1, 2, 1}, data);
    // The two MACs fail for different reasons in the same run, and the mask 0x3 reports them
    // together.
    EXPECT_EQ(std::vector<uint32_t>(res.detail.begin(), res.detail.begin() + 3), (std::vector<uint32_t>{1, 2, 0x3}));
    // Another bank of MAC 0 still has its spare rows; MAC 1 repairs again.
    data[0] = 0x00008021;
    ASSERT_EQ(run("CPU_M_HBM_REPAIR_FAST", "", {0x3, 1, 2, 1}, data).rc, 0);
    EXPECT_NE(cmd({"cpu", "0", "mac", "1", "stack"}).find("ch2 CKE off"), std::string::npos);
    EXPECT_NE(cmd({"cpu", "0", "mac", "1", "stack"}).find("repairs 1 (failed 1)"), std::string::npos);
    cmd({"cpu", "0", "mac", "2", "stack", "vendor", "6", "0x11"});
    EXPECT_EQ(mem_->withPhy(2, [](sp::sim::cpu::Phy& p) { return p.identity.vendor; }), 6u);
    // ok starts as true, so the false checked below must have been set by the command, which
    // refuses a channel number of 9.
    bool ok = true;
    sp::sim::runCommand(vc_->model(), {"cpu", "0", "mac", "0", "spare", "9", "0", "0", "1", "0"}, ok);
    EXPECT_FALSE(ok);
}

// The routine takes all MACs of the mask through the series and looks at the logged status only at
// the end. A bad status on MAC 2 is therefore reported, as mask 0x4, when both MACs already have
// 0xFF in register 0x29.
TEST_F(CpuMemBringUp, FastPhyResetRunsTheSeriesOnAllMacsAndJudgesTheLog)
{
    setTemp(5, 1);   // log the SBus status
    ASSERT_EQ(step("M_PHY_RESET_FAST:ENTER", {0x6}).rc, 0);
    for (int m : {1, 2})
        EXPECT_EQ(mem_->ringReg(m, 1, 0x00), 0x35u) << m;
    EXPECT_EQ(mem_->ringReg(0, 1, 0x00), 0u);
    MacFaults wrong;
    wrong.sbusResult = 3;
    mem_->setFaults(2, wrong);
    struct Case {
        uint32_t dbgr;
        int rc;
    } cases[] = {{0, -1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbgr);
        // With bit 0 of dbgr_m set the same bad status is not judged, and the run returns 0.
        setDbgrM(c.dbgr);
        const Result r = step("M_PHY_RESET_FAST:EXIT", {0x6});
        EXPECT_EQ(r.rc, c.rc);
        // Every step ran on both MACs before the log was judged.
        for (int m : {1, 2})
            EXPECT_EQ(mem_->ringReg(m, 1, 0x29), 0xFFu) << m;
        if (c.rc < 0) {
            EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
            EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3),
                      (std::vector<uint32_t>{1, 0x50000047, 0x4}));
        }
        // Register 0x29 goes back to 0 so that the next row has to set it anew.
        for (int m : {1, 2})
            mem_->setRingReg(m, 1, 0x29, 0);
    }
    const Result bad = step("M_PHY_RESET_FAST:HOLD", {0x6});
    EXPECT_EQ(bad.code, HAP_ARG_MODE_CEI);
}

TEST_F(CpuMemRepair, RepairInfoShowsSpentSpareRowsPerMacChannelAndEntry)
{
    spentRows();
    // The pattern shows that the access writes all 256 words: the areas of MACs 2 and 3, which the
    // mask leaves out, must come back as 0 and not as 0xEEEEEEEE.
    std::vector<unsigned> table(256, 0xEEEEEEEE);
    const Result r = run("CPU_M_GET_REPAIR_INFO", "", {0x3, 1, 1}, table.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
    // The word is 64 * MAC + 8 * row + channel and the bit 16 * SID + bank. SID 1 bank 5 on MAC 1
    // channel 3 is thus bit 21 of words 67 and 83, one for each spare row. MAC 0 has one spare row
    // left in its bank, so it shows up in a single word.
    std::vector<unsigned> want(256, 0);
    want[64 * 1 + 3] = 1u << 21;          // row 0: spare row 0, entry 16 + 5
    want[64 * 1 + 16 + 3] = 1u << 21;     // row 2: spare row 1
    want[2] = 1u << 1;
    EXPECT_EQ(table, want);
}

// The worker of one channel: the PPR information of each MAC of the mask
// in words 8m + 2k (spare row k), the other words 0.
TEST_F(CpuMemRepair, PprInfoOfOneChannel)
{
    spentRows();
    std::vector<unsigned> out(32, 0xEEEEEEEE);
    const Result r = routine("M_PPR_INFO", {0x3, 0, 3, 1}, out.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    std::vector<unsigned> want(32, 0);
    // MAC 0's spent bank lies on channel 2, so a scan of channel 3 leaves words 0 to 7 at 0.
    want[8 * 1 + 0] = 1u << 21;
    want[8 * 1 + 2] = 1u << 21;
    EXPECT_EQ(out, want);
}

// Vendor-1 stacks with spent spare rows: MAC 1 channel 3 both rows of
// pseudo channel 0, SID 1, bank 5; MAC 0 channel 2 one row of pseudo
// channel 1, SID 0, bank 1, and channel 6 both rows of pseudo channel 1,
// SID 1, bank 15. The table they give (words 64m + 8l + ch, row l = 2i + x
// for spare index i of pseudo channel x, bit 16 SID + bank).
class CpuFuseScan : public CpuMemRepair {
protected:
    void SetUp() override
    {
        CpuMemRepair::SetUp();
        setAvailableMacs(0xE0);
        // This must come before the commands below, because new stack models would have their
        // spare rows back.
        resetStacks(1);
        for (const auto& a : std::vector<std::vector<std::string>>{{"1", "3", "0", "1", "5", "0"},
                                                                    {"0", "2", "1", "0", "1", "1"},
                                                                    {"0", "6", "1", "1", "15", "0"},
                                                                    {"2", "0", "0", "0", "0", "0"}})
            vchassis({"cpu", "0", "mac", a[0], "spare", a[1], a[2], a[3], a[4], a[5]});
        setWord(GEN(temp_parameter) + 4 * 6, 1);   // 1 ms for the firmware's scan operation
    }
    // Changes the part that the stacks report, not the one in the descriptions the plug-in reads.
    void setPart(uint8_t part)
    {
        for (unsigned m = 0; m < 4; ++m)
            mem_->withPhy(static_cast<int>(m), [part](sp::sim::cpu::Phy& p) { return p.identity.part = part, 0; });
    }
    // The full expected answer. Channel 6 of MAC 0 appears in rows 1 and 3, the two spare rows of
    // pseudo channel 1, with bit 16 + 15 = 31. MAC 2 has a spent bank too, but the mask 0x3 leaves
    // it out.
    static std::vector<unsigned> spentTable()
    {
        std::vector<unsigned> t(256, 0);
        t[64 * 1 + 8 * 0 + 3] = 1u << 21;
        t[64 * 1 + 8 * 2 + 3] = 1u << 21;
        t[8 * 1 + 2] = 1u << 1;
        t[8 * 1 + 6] = 1u << 31;
        t[8 * 3 + 6] = 1u << 31;
        return t;
    }
    // One channel's worker call: {mask, flags, channel, part, pass, last}.
    Result scan(const char* mode, std::vector<unsigned> para, std::vector<unsigned>& out)
    {
        // out is refilled on every call, so a word still holding 0xEEEEEEEE was not written by
        // that scan.
        out.assign(64, 0xEEEEEEEE);
        return routine((std::string("M_FUSE_SCAN:") + mode).c_str(), para, out.data());
    }
};

TEST_F(CpuFuseScan, OneChannelScanAnswersBySidPassPartAndMethod)
{
    // The wrapper method answers for one SID per pass: SID 1 bank 5 shows in pass 1 but not in
    // pass 0, whereas the firmware method returns rows of SID 1 even with pass 0. Through the
    // wrapper, part 0x41 answers only when its stacks are in the fuse-scan test mode.
    struct Case {
        const char* name;
        const char* mode;
        unsigned channel, part, pass;
        bool testMode;
        std::vector<std::pair<unsigned, uint32_t>> words;   // the words not zero
    } cases[] = {
        {"wrapper, part 0x22, SID 1", "IEEE", 3, 0x22, 1, false, {{8 + 0, 1u << 21}, {8 + 2, 1u << 21}}},
        {"wrapper, part 0x22, SID 0", "IEEE", 3, 0x22, 0, false, {}},
        {"wrapper, part 0x41 outside the test mode", "IEEE", 6, 0x41, 1, false, {}},
        {"wrapper, part 0x41, pseudo channel bit of channel 6", "IEEE", 6, 0x41, 1, true, {{1, 1u << 31}, {3, 1u << 31}}},
        {"wrapper, other part: zero scan words", "IEEE", 6, 0x35, 1, true, {}},
        {"firmware, both SIDs", "FIRM", 6, 0, 0, false, {{1, 1u << 31}, {3, 1u << 31}}},
        {"firmware, SID 0 bank 1", "FIRM", 2, 0, 0, false, {{1, 1u << 1}}},
    };
    // The order of the rows matters. The stacks keep the test mode from one row to the next, so
    // the row for part 0x41 outside that mode has to come before those that enter it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.testMode) {
            unsigned none[4] = {};
            ASSERT_EQ(routine("M_SET_HBM_TMR_FUSE_SCAN", {0x3, 0, c.pass}, none).rc, 0);
            EXPECT_EQ(testModes(0, 6).back(), sp::sim::cpu::fuseScanMode(c.pass));
            EXPECT_EQ(modeRegs(1, 0), kNoModeRegs);
        }
        std::vector<unsigned> out;
        const Result r = scan(c.mode, {0x3, 0, c.channel, c.part, c.pass, 1}, out);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
        std::vector<unsigned> want(32, 0);
        for (const auto& [at, v] : c.words)
            want[at] = v;
        EXPECT_EQ(std::vector<unsigned>(out.begin(), out.begin() + 32), want);
        // The first word past the answer must keep its pattern: one channel takes eight words for
        // each of four MACs, 32 in all.
        EXPECT_EQ(out[32], 0xEEEEEEEEu);
    }
    // Another mode reads nothing and leaves DATA; a channel above 7 is refused.
    std::vector<unsigned> out;
    port_->clearLog();
    ASSERT_EQ(scan("NONE", {0x3, 0, 3, 0x22, 1, 1}, out).rc, 0);
    EXPECT_EQ(out[0], 0xEEEEEEEEu);
    EXPECT_TRUE(port_->transfers().empty());
    const Result bad = scan("IEEE", {0x3, 0, 8, 0x22, 1, 1}, out);
    EXPECT_EQ(bad.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(bad.detail.at(2), 8u);
    // With the status logs kept, a wrapper step never acknowledged: the
    // logs name MAC 1, the CPU is the unit.
    setTemp(5, 5);
    // A run with the logs on and a working wrapper comes first, so the error that follows is due
    // to the busy wrapper alone. Its detail word 2 is the mask bit of MAC 1.
    ASSERT_EQ(scan("IEEE", {0x3, 0, 3, 0x22, 1, 1}, out).rc, 0);
    vchassis({"cpu", "0", "mac", "1", "wrapper", "busy"});
    const Result busy = scan("IEEE", {0x3, 0, 3, 0x22, 1, 1}, out);
    EXPECT_EQ(busy.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(std::vector<uint32_t>(busy.detail.begin(), busy.detail.begin() + 3), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(busy.errUnits, std::vector<int>{cpuType()});
}

TEST_F(CpuFuseScan, RepairInfoOfVendorOneStacksByTheScanMethod)
{
    struct Case {
        const char* name;
        uint32_t method;
        uint8_t part;
        bool spent;
    } cases[] = {
        {"no method: all zero", 0, 0x41, false},
        {"firmware", 2, 0x22, true},
        {"wrapper, part 0x41 with its test mode", 1, 0x41, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bits 12 and 13 of temp_parameter choose the scan method: 0 scans nothing and reports
        // zeros, 1 uses the wrapper and 2 the firmware.
        setWord(GEN(temp_parameter), c.method << 12);
        setPart(c.part);
        std::vector<unsigned> table(256, 0xEEEEEEEE);
        const Result r = run("CPU_M_GET_REPAIR_INFO", "", {0x3, 0, 0}, table.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
        EXPECT_EQ(table, c.spent ? spentTable() : std::vector<unsigned>(256, 0));
    }
    // Part 0x41 ends in the fuse-scan test mode of the second pass on every
    // channel.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(testModes(1, ch).back(), sp::sim::cpu::fuseScanMode(1)) << ch;
}

} // namespace

namespace {

// The stacks' information step: spent spare rows and lane repairs marked in
// the repair records, a dry run that only prints, and the identification
// source deciding which description the marks follow.
class CpuMemInfo : public CpuMemRepair {
protected:
    void SetUp() override
    {
        CpuMemRepair::SetUp();
        plant();
    }
    // Sets descriptions, stack models, spent rows, lane codes and the HAP record to one known
    // state, so it can be called again before each row of a table.
    void plant()
    {
        for (unsigned m = 0; m < 4; ++m)
            setStack(m, 6, 0x21, 1600);
        // New stack models have all their spare rows, so this comes before the commands that spend
        // them.
        resetStacks(6);
        // ASSERT_TRUE needs a function that returns nothing, which this lambda is. A failed
        // assertion leaves the lambda only, and plant goes on with its next line.
        auto cmd = [&](std::vector<std::string> args) {
            bool ok = false;
            const std::string out = sp::sim::runCommand(vc_->model(), args, ok);
            ASSERT_TRUE(ok) << out;
        };
        cmd({"cpu", "0", "mac", "1", "spare", "3", "0", "1", "5", "0"});   // both spare rows of SID 1 bank 5
        cmd({"cpu", "0", "mac", "0", "spare", "2", "0", "0", "1", "1"});   // one of SID 0 bank 1
        // MAC 1 channel 2: row-address code 3, column code 0xF (none), data
        // word 0 byte 0 code 9, data word 2 byte 0 code 0xA (out of range).
        mem_->withPhy(1, [](sp::sim::cpu::Phy& p) {
            // The lane codes are nibbles. The lowest one of the first word is 9, and the lowest
            // three of the second are F, 3 and A. F and A must not lead to a mark, so 3 and 9 are
            // the codes that count.
            p.setWdr(1, 2, 0x13, {0xFFFFFFF9u, 0xFFFFFA3Fu, 0xFFu});
            return 0;
        });
        // Bytes the step must leave alone unless it marks them.
        current_cpu_hap_info_t h{};
        lsi_area_org_cpu_hbm_t& r = h.fru_lsi_info_area.hbm[1];
        // The 0x55 stands in the two bytes that belong to the codes F and A, where an unwanted
        // mark would overwrite it.
        r.Aword_ca[2] = 0x55;
        r.Dword[2][0][2] = 0x55;
        setHapData(h);
    }
    // Reads both slots of an entry as one value: slot 0 is the lower half and slot 1 the upper.
    uint64_t entry(unsigned m, unsigned ch, unsigned p, unsigned b)
    {
        return cpu::hbm::le64(hapData().fru_lsi_info_area.hbm[m].SPPR[ch][p][b]);
    }
};

TEST_F(CpuMemInfo, MarksSpentSpareRowsAndLaneRepairs)
{
    setDbgrM(0x18000000);   // spare rows and lanes
    const Result r = step("M_SET_HBM_INFO");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
    // SID 1 bank 5 is entry 16 + 5 = 21. A spent slot gets 0xC0000000, bit 31 for used and bit 30
    // for applied, and the power-on repair skips a slot marked like this.
    EXPECT_EQ(entry(1, 3, 0, 21), 0xC0000000C0000000ull);   // spare rows 0 and 1 spent
    EXPECT_EQ(entry(0, 2, 0, 1), 0xC000000000000000ull);    // spare row 0 only: slot 1
    EXPECT_EQ(entry(1, 3, 1, 21), 0u);
    EXPECT_EQ(entry(2, 2, 0, 1), 0u);
    const current_cpu_hap_info_t h = hapData();
    const lsi_area_org_cpu_hbm_t& m1 = h.fru_lsi_info_area.hbm[1];
    // A lane mark is the code with 0xC0 added, so 3 becomes 0xC3 and, further down, 9 becomes
    // 0xC9.
    EXPECT_EQ(m1.Aword_ra[2], 0xC3);
    EXPECT_EQ(m1.Aword_ca[2], 0x55);
    EXPECT_EQ(m1.Dword[0][0][2], 0xC9);
    EXPECT_EQ(m1.Dword[2][0][2], 0x55);
    EXPECT_EQ(m1.Aword_ra[3], 0);   // no lane repaired
    EXPECT_EQ(h.fru_lsi_info_area.hbm[0].Dword[0][0][2], 0);
}

TEST_F(CpuMemInfo, DebugBitsChooseWhatIsMarkedAndTheDryRunStoresNothing)
{
    // Bit 28 asks for the spare rows and bit 27 for the lanes; bit 26 turns the run into a dry one
    // and wins over both. Bit 29 takes the identification from the stacks, with the source in bits
    // 8 and 9: 0x100 is the wrapper, while 0x300 is neither source.
    const struct {
        uint32_t dbgr;
        bool rows, lanes;
    } cases[] = {
        {0, false, false},
        {0x10000000, true, false},
        {0x08000000, false, true},
        {0x1C000000, false, false},   // dry run: printed only
        {0x58000000, true, true},     // and the PHYs back into reset
        // Stack identification through the wrapper says vendor 1: no spare
        // rows are read for it (its fuse scan is not read).
        {0x30000100, false, false},
        // A source other than wrapper or firmware keeps the description.
        {0x30000300, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbgr);
        // The marks of the previous row would still be in the record, so everything is planted
        // anew.
        plant();
        // Only the stack of MAC 0 claims vendor 1, while all descriptions say vendor 6. The checks
        // below look at MAC 1, so the row 0x30000100 shows that the vendor read from MAC 0 decides
        // for MAC 1 as well.
        mem_->withPhy(0, [](sp::sim::cpu::Phy& p) { return p.identity.vendor = 1; });
        setDbgrM(c.dbgr);
        ASSERT_EQ(step("M_SET_HBM_INFO").rc, 0);
        EXPECT_EQ(entry(1, 3, 0, 21), c.rows ? 0xC0000000C0000000ull : 0u);
        EXPECT_EQ(hapData().fru_lsi_info_area.hbm[1].Aword_ra[2], c.lanes ? 0xC3 : 0);
    }
}

} // namespace
