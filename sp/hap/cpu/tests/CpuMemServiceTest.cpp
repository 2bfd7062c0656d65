// The memory side's service entries through the engine and the product
// hardware access API on the simulated chassis: raw JTAG and service-port
// access, the PHY firmware entry in its four modes, the local routine call
// by selector, the memory self-test and the status read-outs.

#include "CpuMemoryFixture.h"

#include "hap/cpu/cpu_hbm_record.h"
#include "model/cpu/MemorySideErrors.h"

#include <memory>

namespace {

using sp::sim::cpu::MacErrors;
using sp::sim::cpu::PhyFirmware;

// Byte offset of the per-MAC stack records inside the CPU's hardware info; setStack adds m records
// to it, so every offset handed to setHard counts from the start of that structure.
constexpr unsigned kMemArea =
    offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, mem);
// Byte offset of a table of 32-bit words. The tests address it by word number, and setPhyParam
// does the scaling.
constexpr unsigned kPhyParams = kGen + offsetof(gen_cpu_info_t, hbm_phy_parameter);

// Extends the memory fixture with shortcuts into the simulated MACs and the port log. Tests
// prepare model state through setStack, setPhyParam, firmware and errors, run an entry with run(),
// then compare the data words, the error record and the logged traffic. The log accumulates, so a
// test calls clearLog() right before the call it wants to count.
class CpuMemService : public CpuMemory {
protected:
    void SetUp() override
    {
        CpuMemory::SetUp();
        // All four stacks start out alike, so a test only states where a MAC differs. The rate
        // 1600 is also what the single-MAC status read expects back.
        for (unsigned m = 0; m < 4; ++m)
            setStack(m, 1, 0x21, 1600);
    }
    void setStack(unsigned m, uint8_t vendor, uint8_t part, uint16_t rate)
    {
        // The records lie one after another, one per MAC, so m must stay within 0 to 3.
        const unsigned at = kMemArea + m * sizeof(intnl_use_area_cpumem_t);
        setHard(at + offsetof(intnl_use_area_cpumem_t, cpuHBMVendor), &vendor, 1);
        setHard(at + offsetof(intnl_use_area_cpumem_t, cpuHBMPart), &part, 1);
        setHard(at + offsetof(intnl_use_area_cpumem_t, cpuHBMRate), &rate, 2);
    }
    // n counts words, not bytes: n = 275 lands 1100 bytes into the table. Words from 256 on hold
    // the poll limit of each firmware operation, so 275 belongs to operation 0x13.
    void setPhyParam(unsigned n, uint32_t v) { setHard(kPhyParams + 4 * n, &v, 4); }
    template <typename F>
    auto firmware(unsigned m, F fn)
    {
        // Hands back whatever fn returns, so one helper serves reading and setting. Lambdas that
        // only change the model end in 0 to yield a value.
        return mem_->withFirmware(static_cast<int>(m), fn);
    }
    MacErrors& errors(unsigned m)
    {
        // The callback returns the address, so that an assignment such as errors(3).status = x
        // changes the model's own object and not a copy. The reference is used after withErrors
        // has returned and relies on the model keeping that object in place.
        return *mem_->withErrors(static_cast<int>(m), [](MacErrors& e) { return &e; });
    }
    // The instructions sensed, in order.
    std::vector<uint8_t> senses()
    {
        std::vector<uint8_t> out;
        for (const auto& j : port_->jtag())
            if (!j.load)
                out.push_back(j.instruction);
        return out;
    }
    size_t transfers(uint8_t cmd, bool read)
    {
        size_t n = 0;
        for (const auto& t : port_->transfers())
            n += t.acked && t.read == read && t.command == cmd;
        return n;
    }
    // n must not exceed the number of detail words; nothing here checks it.
    static std::vector<uint32_t> head(const Result& r, size_t n)
    {
        return std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + static_cast<long>(n));
    }
};

// The cases build on each other: the first loads a value into MAC 2, the second senses it, and the
// third senses it again relying on the selection the second left behind. Reordering them breaks
// the expected values.
TEST_F(CpuMemService, JtagRwReachesMacRegistersAndInstructions)
{
    struct Case {
        const char* name;
        const char* mode;
        // mac becomes a single select bit, 0x00800000 shifted right by the MAC number. A nonzero
        // keep leaves out the write of the select word.
        unsigned mac, reg, keep;
        uint32_t value;
        // In these cases registers 2 and 0xF travel as service-port commands 0xB2 and 0xBF, 0xB0
        // plus the number, while 0x10 and above go out as the JTAG instruction of the same number.
        uint8_t command;        // the service-port command, or 0
        uint8_t instruction;    // the JTAG instruction, or 0
    } cases[] = {
        {"load OPSR 5 of MAC 2", "LOAD", 2, 0xA5, 0, 0x5A5A1234, 0, 0xA5},
        {"sense it back", "SENSE", 2, 0x25, 0, 0x5A5A1234, 0, 0x25},
        {"sense it with the selection kept", "SENSE", 2, 0x25, 1, 0x5A5A1234, 0, 0x25},
        {"write clock control of MAC 1", "LOAD", 1, 0xF, 0, 0xC000, 0xBF, 0},
        {"read it back", "SENSE", 1, 0xF, 0, 0xC000, 0xBF, 0},
        {"PLL group select", "SENSE", 1, 2, 0, 0, 0xB2, 0},
        {"error status", "SENSE", 3, 16, 0, 0x00080000, 0, 0x10},
        {"capture register", "SENSE", 3, 0x41, 0, 0, 0, 0x41},
    };
    // Preset for the error status case, which senses instruction 0x10 of MAC 3.
    errors(3).status = 0x00080000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_->clearLog();
        // A sense starts from a marker that no case expects, so a match proves the word was filled
        // in. A load must leave its input word as it was.
        unsigned d[4] = {std::string(c.mode) == "LOAD" ? c.value : 0xDEADBEEF};
        const Result r = run("CPU_M_JTAG_RW", c.mode, {0x00800000u >> c.mac, c.reg, c.keep}, d);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(d[0], c.value);
        EXPECT_EQ(writes(0x81).size(), c.keep ? 0u : 1u);
        // Holds with keep set too, because the earlier selection is still in force. For MAC 2 the
        // word is 0x0A000000 | 0x00200000 = 0x0A200000.
        EXPECT_EQ(port_->select(), 0x0A000000u | (0x00800000u >> c.mac));
        // Each access takes exactly one of the two routes, so a case with a JTAG instruction
        // expects one JTAG entry and the others expect none.
        if (c.instruction) {
            ASSERT_EQ(port_->jtag().size(), 1u);
            EXPECT_EQ(port_->jtag()[0].instruction, c.instruction);
        } else {
            EXPECT_TRUE(port_->jtag().empty());
            EXPECT_EQ(transfers(c.command, std::string(c.mode) == "SENSE"), 1u);
        }
    }
    // Another mode only writes the select word, if asked to.
    for (unsigned keep : {0, 1}) {
        port_->clearLog();
        unsigned d[4] = {7};
        const Result other = run("CPU_M_JTAG_RW", "READ", {0x00800000, 0x10, keep}, d);
        ASSERT_EQ(other.rc, 0) << std::hex << other.code << " " << other.errCode;
        // The one transfer allowed is the select word itself; with keep set the port stays silent.
        EXPECT_EQ(port_->transfers().size(), keep ? 0u : 1u);
        EXPECT_TRUE(port_->jtag().empty());
        EXPECT_EQ(d[0], 7u);
    }
    unsigned d[4] = {7};
    // Not exactly one CPU: refused before the block, no unit named; the
    // channel is free for the next HAP.
    const Result r = run("CPU_M_JTAG_RW", "SENSE", {0x00800000, 0x10, 0}, d, "/SYSTEM#0");
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(head(r, 2), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(r.errUnits.empty());
    EXPECT_TRUE(port_->transfers().empty());
    EXPECT_EQ(run("CPU_M_JTAG_RW", "SENSE", {0x00800000, 0x25, 0}, d).rc, 0);
}

TEST_F(CpuMemService, FirmwareParametersOfEachMacAreOredIntoTheirWords)
{
    // Each MAC gets its own values, so a result stored under the wrong MAC would show up.
    for (unsigned m = 0; m < 4; ++m)
        firmware(m, [m](PhyFirmware& fw) {
            fw.setParam(5, static_cast<uint16_t>(0x500 + m));
            fw.setParam(9, static_cast<uint16_t>(0x900 + m));
            return 0;
        });
    // The fill makes the OR visible: MAC 1 turns 0xF0000 into 0xF0501, where a plain store would
    // leave 0x501.
    std::vector<unsigned> d(320, 0xF0000);
    // An entry takes four words, one per MAC, and its first word carries the parameter number in
    // the upper half. The second entry therefore starts at d[4].
    d[0] = 5u << 16;
    d[4] = 9u << 16;
    // In this mask bit m stands for MAC m, so 0x3 asks for MACs 0 and 1 and the words of MACs 2
    // and 3 keep their fill. The availability mask runs the other way, with MAC 0 at 0x80.
    ASSERT_EQ(run("CPU_M_FIRM_OPE", "GET_PARAM", {0x3, 2}, d.data()).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 8),
              (std::vector<unsigned>{5u << 16 | 0x500, 0xF0501, 0xF0000, 0xF0000, 9u << 16 | 0x900, 0xF0901, 0xF0000,
                                     0xF0000}));

    // Written to every available MAC of the mask: MAC 2 is not fitted.
    setAvailableMacs(0xD0);
    d.assign(320, 0);
    // Setting needs just one word per entry, the number in the upper half and the value in the
    // lower, since all MACs receive the same value.
    d[0] = 17u << 16 | 0xABCD;
    d[1] = 18u << 16 | 0x1234;
    ASSERT_EQ(run("CPU_M_FIRM_OPE", "SET_PARAM", {0xF, 2}, d.data()).rc, 0);
    for (unsigned m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(firmware(m, [](PhyFirmware& fw) { return fw.param(17); }), m == 2 ? 0 : 0xABCD);
        EXPECT_EQ(firmware(m, [](PhyFirmware& fw) { return fw.param(18); }), m == 2 ? 0 : 0x1234);
    }
}

TEST_F(CpuMemService, FirmwareOperationsRunMacByMacWithTheirSequences)
{
    // Gives operation 0x13 its poll limit, at word 256 plus the operation number.
    setPhyParam(256 + 0x13, 16);
    struct Case {
        const char* name;
        unsigned channel, pre, post;
        // The low byte is the operation and the high byte a channel mask. Channel 15 stands for
        // all, giving 0xFF13; channel 3 gives 1 << 3 = 0x08 and so 0x0813.
        uint32_t lastStart;
    } cases[] = {
        {"all channels", 15, 0, 0, 0xFF13},
        {"channel 3 with both sequences", 3, 1, 1, 0x0813},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned m = 0; m < 4; ++m)
            firmware(m, [](PhyFirmware& fw) { return fw.bistResult = 0x0F0F, 0; });
        port_->clearLog();
        std::vector<unsigned> d(320, 0);
        ASSERT_EQ(run("CPU_M_FIRM_OPE", "RUN_OPE", {0x9, 0x13, c.channel, c.pre, c.post}, d.data()).rc, 0);
        EXPECT_EQ(firmware(0, [](PhyFirmware& fw) { return fw.lastStart(); }), c.lastStart);
        EXPECT_EQ(firmware(3, [](PhyFirmware& fw) { return fw.lastStart(); }), c.lastStart);
        EXPECT_EQ(firmware(1, [](PhyFirmware& fw) { return fw.started(); }), 0u);
        // MAC 0, then MAC 3; each on its master's channel 7.
        std::vector<uint32_t> selects;
        // The select word goes out most significant byte first, so the four logged bytes are
        // joined in that order. Checking only the first and last word leaves room for repeated
        // selections in between.
        for (const auto& w : writes(0x81))
            selects.push_back(uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3]);
        EXPECT_EQ(selects.front(), cpu::mem::macSelect(0));
        EXPECT_EQ(selects.back(), cpu::mem::macSelect(3));
        // One load per MAC run, so mask 0x9 (MACs 0 and 3) gives two; the same holds for the post
        // sequence below.
        EXPECT_EQ(jtagLoads(0xFF), c.pre ? (std::vector<uint32_t>{0xC0000000, 0xC0000000}) : std::vector<uint32_t>{});
        EXPECT_EQ(jtagLoads(0xC9).size(), c.post ? 2u : 0u);
        // The result word of the operation, MAC by MAC.
        d[0] = 18u << 16;
        // Results use the four-word layout of GET_PARAM: MAC 3 answers in d[3], and d[1] stays 0
        // because MAC 1 is not in the mask.
        ASSERT_EQ(run("CPU_M_FIRM_OPE", "GET_OPE_RES", {0x9, 1}, d.data()).rc, 0);
        EXPECT_EQ(d[0], 18u << 16 | 0x0F0F);
        EXPECT_EQ(d[3], 0x0F0Fu);
        EXPECT_EQ(d[1], 0u);
    }
    // A firmware error ends the entry with the operation's record.
    firmware(0, [](PhyFirmware& fw) { return fw.faults.opError = true, 0; });
    std::vector<unsigned> d(320, 0);
    const Result r = run("CPU_M_FIRM_OPE", "RUN_OPE", {0x9, 0x13, 15}, d.data());
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[1], 0x50000027u);
    // An unknown mode touches no firmware.
    port_->clearLog();
    EXPECT_EQ(run("CPU_M_FIRM_OPE", "STOP", {0x9, 0x13, 15}, d.data()).rc, 0);
    EXPECT_TRUE(port_->jtag().size() <= 4u);
}

// The data area holds 320 words. At four words per entry the GET modes fit 80 entries, as 81 would
// need 324, while SET_PARAM with one word each fits 320. For RUN_OPE the number is the operation,
// and limits exist for 0 to 63. The value 0xFFFFFFFF covers a check that adds first: 256 plus it
// wraps round to 255.
TEST_F(CpuMemService, FirmwareEntriesPastTheDataAreaOrWithoutPollLimitAreRefused)
{
    struct Case {
        const char* mode;
        unsigned n;
    } cases[] = {{"GET_PARAM", 81}, {"GET_OPE_RES", 81}, {"SET_PARAM", 321}, {"RUN_OPE", 64}, {"RUN_OPE", 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.n));
        port_->clearLog();
        std::vector<unsigned> d(320, 0);
        const Result r = run("CPU_M_FIRM_OPE", c.mode, {0xF, c.n, 15}, d.data());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
        // The third detail word returns the refused number unchanged.
        EXPECT_EQ(head(r, 3), (std::vector<uint32_t>{1, 0, c.n}));
        EXPECT_TRUE(port_->transfers().empty());
    }
    // The last operation with a poll limit runs.
    std::vector<unsigned> d(320, 0);
    ASSERT_EQ(run("CPU_M_FIRM_OPE", "RUN_OPE", {0x1, 63, 15}, d.data()).rc, 0);
    // Operation 63 is 0x3F, started on all channels.
    EXPECT_EQ(firmware(0, [](PhyFirmware& fw) { return fw.lastStart(); }), 0xFF3Fu);
    const Result unit = run("CPU_M_FIRM_OPE", "RUN_OPE", {0x1, 1, 15}, d.data(), "/SYSTEM#0");
    EXPECT_EQ(head(unit, 2), (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(unit.errUnits.empty());
}

TEST_F(CpuMemService, LocalCallRunsTheRoutineOfTheSelector)
{
    // Every reading selector gets a different value in a different place, so DATA[0] tells which
    // routine ran.
    mem_->setRingReg(1, 1, 0x30, 0x4455);
    firmware(2, [](PhyFirmware& fw) { return fw.setParam(7, 0x77), 0; });
    struct Case {
        uint32_t selector;
        const char* mode;
        std::vector<unsigned> para;
        uint32_t want;       // DATA[0] afterwards
        // Whether JTAG traffic is expected. Selectors 0 and 26 run no routine: they succeed, leave
        // the marker in DATA[0] and cause no access.
        bool access;
    } cases[] = {
        {0, "", request(1, 1, 0x30), 0xDEAD, false},
        {26, "", request(1, 1, 0x30), 0xDEAD, false},
        {2, "", request(1, 1, 0x30), 0x4455, true},     // SBus read
        {4, "", request(2, 7, 0), 0x77, true},          // firmware parameter
        {13, "READ", {3, 5}, 0x5A5A0005, true},          // OPSR 5 of MAC 3
    };
    // Placed straight into the model with load instruction 0xA5, the counterpart of sense 0x25,
    // for selector 13 to read back.
    mem_->withBringUp(3, [](sp::sim::cpu::MacBringUp& b) { return b.load(0, 0xA5, 0x5A5A0005); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // The selector does not travel with the call's arguments; it is taken from temporary word
        // 15, which must be set before the run.
        setTemp(15, c.selector);
        port_->clearLog();
        std::vector<unsigned> d(64, 0);
        d[0] = 0xDEAD;
        const Result r = run("CPU_M_LOCAL_HAP_CALL", c.mode, c.para, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
        EXPECT_EQ(d[0], c.want);
        EXPECT_EQ(!port_->jtag().empty(), c.access);
    }
    // SBus write, then a nested refusal stands as the entry's error.
    setTemp(15, 1);
    std::vector<unsigned> d(64, 0);
    d[0] = 0x66;
    ASSERT_EQ(run("CPU_M_LOCAL_HAP_CALL", "", request(0, 1, 0x31), d.data()).rc, 0);
    EXPECT_EQ(mem_->ringReg(0, 1, 0x31), 0x66u);
    const Result bad = run("CPU_M_LOCAL_HAP_CALL", "", request(5, 1, 0x31), d.data());
    EXPECT_EQ(bad.rc, -1);
    EXPECT_EQ(bad.code, HAP_ARG_PARA_CEI);
    // Units: one node with one CPU.
    const Result unit = run("CPU_M_LOCAL_HAP_CALL", "", {}, d.data(), "/SYSTEM#0");
    EXPECT_EQ(unit.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(head(unit, 2), (std::vector<uint32_t>{1, 0}));
}

// The vendor decides the operation: vendor 1 starts 0x13 and vendor 6 starts 0x14, each on all
// channels, while vendor 2 starts none.
TEST_F(CpuMemService, MbistRunsTheVendorsOperationAndReturnsTheResultWord)
{
    // MAC 0 vendor 1, MAC 1 vendor 6 with a failing result, MAC 2 vendor 2
    // (selected, not tested), MAC 3 not fitted.
    setStack(1, 6, 0x11, 1600);
    setStack(2, 2, 0x11, 1600);
    setAvailableMacs(0xE0);
    // Poll limits for both operations: 275 is 256 + 0x13 and 276 is 256 + 0x14.
    setPhyParam(275, 16);
    setPhyParam(276, 16);
    firmware(1, [](PhyFirmware& fw) { return fw.bistResult = 0x00F1, 0; });
    vchassis({"cpu", "0", "mac", "0", "bist", "0"});
    // Different markers per word show which ones the entry writes. Only tested MACs do, so words 2
    // and 3 must keep theirs.
    unsigned d[8] = {0xA0, 0xA1, 0xA2, 0xA3};
    port_->clearLog();
    const Result r = run("CPU_M_MBIST", "", {0xF}, d);
    // A failing test result is data, not an error: MAC 1 reports 0xF1 and the entry still returns
    // 0.
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
    EXPECT_EQ((std::vector<unsigned>(d, d + 4)), (std::vector<unsigned>{0, 0xF1, 0xA2, 0xA3}));
    EXPECT_EQ(firmware(0, [](PhyFirmware& fw) { return fw.lastStart(); }), 0xFF13u);
    EXPECT_EQ(firmware(1, [](PhyFirmware& fw) { return fw.lastStart(); }), 0xFF14u);
    EXPECT_EQ(firmware(2, [](PhyFirmware& fw) { return fw.started(); }), 0u);
    EXPECT_EQ(mem_->channel(2), 1u);   // MAC 2's master channel loaded all the same

    // vchassis sets a failing word; a firmware error stops at that MAC.
    vchassis({"cpu", "0", "mac", "0", "bist", "0x8001"});
    unsigned e[8] = {0xA0, 0xA1};
    ASSERT_EQ(run("CPU_M_MBIST", "", {0x1}, e).rc, 0);
    EXPECT_EQ(e[0], 0x8001u);
    EXPECT_EQ(e[1], 0xA1u);
    firmware(0, [](PhyFirmware& fw) { return fw.faults.opError = true, 0; });
    unsigned f[8] = {0xA0, 0xA1};
    // MAC 0 fails first, so neither its word nor that of MAC 1 is written although both were asked
    // for.
    const Result bad = run("CPU_M_MBIST", "", {0x3}, f);
    EXPECT_EQ(bad.rc, -1);
    EXPECT_EQ(bad.detail[1], 0x50000027u);
    EXPECT_EQ(f[0], 0xA0u);
    EXPECT_EQ(f[1], 0xA1u);

    // No MAC asked: nothing after the data reads. Unit errors name no unit.
    port_->clearLog();
    EXPECT_EQ(run("CPU_M_MBIST", "", {0}, f).rc, 0);
    EXPECT_TRUE(port_->transfers().empty());
    const Result unit = run("CPU_M_MBIST", "", {0xF}, f, "/SYSTEM#0");
    EXPECT_EQ(unit.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(head(unit, 2), (std::vector<uint32_t>{1, 1}));
    EXPECT_TRUE(unit.errUnits.empty());
}

// The top four bits of the first argument choose the function. Here they are 0 and the rest is the
// MAC number, so the argument 3 reads MAC 3.
TEST_F(CpuMemService, StatusReadOfOneMacFillsCaptureRateAndRegisters)
{
    setAvailableMacs(0xE0);   // MAC 3 not available: read all the same
    errors(3).load(0, 0x9C, 0x1C1C);
    errors(3).load(0, 0x9D, 0x1D1D);
    // Registers come back in blocks of 15 words from word 2013, with channels 1, 3 and 5 in the
    // first three. Register 0x4A of channel 3 is thus expected at 2013 + 15 + 3 = 2031.
    errors(3).setCaptureReg(3, 0x4A, 0x34A);
    errors(3).setCaptureReg(5, 0x7B, 0x57B);
    errors(3).setCaptureReg(1, 0x40, 0x140);
    std::vector<unsigned> d(4096, 0xDEADBEEF);
    const Result r = run("CPU_M_STS_READ", "", {3, 1}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2];
    const std::pair<unsigned, uint32_t> want[] = {
        {1991, 1600},   // the capture's own words are there
        {2000, 0},      {2001, 1600},  {2010, 0x1C1C},          {2011, 0x1D1D},
        {2013, 0x140},  {2013 + 15 + 3, 0x34A}, {2013 + 30 + 11, 0x57B},
    };
    for (const auto& [at, v] : want)
        EXPECT_EQ(d[at], v) << at;
    // These four checks mark the edges of what is written: word 1999 stays untouched, and the
    // registers fill 2013 to 2072, four blocks of 15, with nothing stored at 2073.
    EXPECT_EQ(d[1999], 0xDEADBEEFu);
    EXPECT_NE(d[2012], 0xDEADBEEFu);
    EXPECT_NE(d[2072], 0xDEADBEEFu);
    EXPECT_EQ(d[2073], 0xDEADBEEFu);
    setAvailableMacs(0xF0);
    ASSERT_EQ(run("CPU_M_STS_READ", "", {3, 1}, d.data()).rc, 0);
    // Word 2000 holds the MAC's own availability bit, 0x80 >> 3 = 0x10 for MAC 3. It was 0 above,
    // when the mask was 0xE0.
    EXPECT_EQ(d[2000], 0x10u);

    // A MAC number that names no repair record is refused.
    const Result bad = run("CPU_M_STS_READ", "", {4, 1}, d.data());
    EXPECT_EQ(bad.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(head(bad, 3), (std::vector<uint32_t>{0, 0, 4}));
}

TEST_F(CpuMemService, StatusReadOfAllMacsAndTheOtherFunctions)
{
    setAvailableMacs(0x50);   // MACs 1 and 3
    errors(1).status = 0x00080000;
    // Load instruction 0x94 fills what sense 0x14 reads, the last of the six words of a MAC.
    errors(3).load(0, 0x94, 0x1414);
    vchassis({"cpu", "0", "port", "0x9D", "0x12345678"});
    std::vector<unsigned> d(64, 0xDEADBEEF);
    port_->clearLog();
    ASSERT_EQ(run("CPU_M_STS_READ", "", {0x90000000}, d.data()).rc, 0);
    // Each MAC owns six words in the order of its senses, so MAC 1 starts at 6 and MAC 3 at 18,
    // which puts its last word at 23. Skipped MACs keep their gaps, and the two service-port words
    // always follow at 24 and 25.
    EXPECT_EQ(d[6], 0x00080000u);
    EXPECT_EQ(d[23], 0x1414u);
    EXPECT_EQ(d[0], 0xDEADBEEFu);   // MAC 0 not available
    EXPECT_EQ(d[17], 0xDEADBEEFu);
    EXPECT_EQ(d[24], 0x12345678u);
    EXPECT_NE(d[25], 0xDEADBEEFu);
    EXPECT_EQ(senses(), (std::vector<uint8_t>{0x10, 0x18, 0x19, 0x1A, 0x1B, 0x14, 0x10, 0x18, 0x19, 0x1A, 0x1B, 0x14}));
    // No MAC available: the two service-port words still come.
    setAvailableMacs(0);
    port_->clearLog();
    ASSERT_EQ(run("CPU_M_STS_READ", "", {0x90000000}, d.data()).rc, 0);
    EXPECT_TRUE(port_->jtag().empty());
    EXPECT_EQ(transfers(0x9D, true) + transfers(0xCF, true), 2u);

    // Store: the two words at byte 0x1000 of the HAP data, little-endian.
    unsigned s[4] = {0x11223344, 0x55667788};
    ASSERT_EQ(run("CPU_M_STS_READ", "", {0xF0000000}, s).rc, 0);
    auto h = std::make_unique<current_cpu_hap_info_t>();
    TreePath("/SYSTEM#0/NODE#0/CPU#0")
        .getComponent()
        ->getProperty(PROP_CURRENT_HAP_INFO, reinterpret_cast<unsigned char*>(h.get()), sizeof *h);
    const auto* b = reinterpret_cast<const uint8_t*>(h.get()) + 0x1000;
    // The second word is stored first: 0x55667788 gives 88 77 66 55, then 0x11223344 gives 44 33
    // 22 11. Together they read as one 64-bit little-endian value with s[0] as the upper half.
    EXPECT_EQ((std::vector<uint8_t>(b, b + 8)), (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));

    // Function 0x8 asks the chip capture read for its group; an unknown
    // function does nothing.
    const Result chip = run("CPU_M_STS_READ", "", {0x80000007}, d.data());
    EXPECT_EQ(chip.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(head(chip, 3), (std::vector<uint32_t>{0, 2, 0}));
    port_->clearLog();
    // Filled afresh, since the earlier reads left values behind and d[0] must prove that nothing
    // was stored.
    d.assign(64, 0xDEADBEEF);
    ASSERT_EQ(run("CPU_M_STS_READ", "", {0x70000000}, d.data()).rc, 0);
    EXPECT_TRUE(port_->transfers().empty());
    EXPECT_EQ(d[0], 0xDEADBEEFu);
    // The unit is checked before the function is looked at, so even a function that does nothing
    // is refused without a CPU.
    const Result unit = run("CPU_M_STS_READ", "", {0x70000000}, d.data(), "/SYSTEM#0");
    EXPECT_EQ(head(unit, 2), (std::vector<uint32_t>{0, 1}));
}

} // namespace
