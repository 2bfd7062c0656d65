// The CPU plug-in with the product hardware access API: the engine runs
// the entries (and, through the test plug-in, the internal routines), and
// HAPAPIImpl reaches the simulated CPU's service port through the board
// controller driver, all in this process.

#include "CpuProductFixture.h"

#include <cstring>

namespace {

// JTAG_RW takes the instruction in the top byte of PARA word 0 and passes the data through
// DATA[0]. Each direction is checked from both ends, in the bytes sent to the service port and in
// the register of the simulated CPU.
TEST_F(CpuProduct, JtagLoadSendsDataThenInstructionAndSenseReadsTheTarget)
{
    unsigned d[4] = {0x12345678};
    Result r = call("JTAG_RW:LOAD", {0x15000000}, {}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << " " << port_->transfers().size();
    auto w = writes(0xE0);
    ASSERT_EQ(w.size(), 1u);
    // The value goes out with its most significant byte first and the instruction byte last, so
    // 0x12345678 for instruction 0x15 becomes 12 34 56 78 15.
    EXPECT_EQ(w[0], (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x15}));
    EXPECT_EQ(port_->reg(0, 0x15), 0x12345678u);

    // The register is preset on the model's side and the log emptied, so that the single 0xE0
    // write counted below can only come from the SENSE. That write carries the instruction byte
    // alone, because the value comes back by a read.
    port_->setReg(0, 0x2A, 0xCAFEF00D);
    port_->clearLog();
    d[0] = 0;
    ASSERT_EQ(call("JTAG_RW:SENSE", {0x2A000000}, {}, d).rc, 0);
    EXPECT_EQ(d[0], 0xCAFEF00Du);
    ASSERT_EQ(writes(0xE0).size(), 1u);
    EXPECT_EQ(writes(0xE0)[0], (std::vector<uint8_t>{0x2A}));

    // An unknown mode and a missing one are refused with the same code, so a caller can't tell the
    // two apart by it.
    Result bad = call("JTAG_RW:PEEK", {0x2A000000}, {}, d);
    EXPECT_EQ(bad.rc, -1);
    EXPECT_EQ(bad.code, 0x1020001u);
    Result none = call("JTAG_RW", {0x2A000000}, {}, d);   // null mode
    EXPECT_EQ(none.code, 0x1020001u);
}

// Loads the FRU fixture into the unit data and then reads it back through the HARD_INFO routine,
// so the values pass through the unit property and the plug-in before they are compared.
TEST_F(CpuProduct, FruFixtureReachesThePluginThroughTheUnitData)
{
    const std::string file = sp::test::sourceDir() + "/data/sp/etc/cpu_fru.conf";
    // The generation block, loaded before, is kept.
    const uint32_t opsr0 = 0x5A0F00C3;
    // The four bytes at offset 32 must be set before the load. They are the marker that shows
    // whether loading the fixture overwrites data outside its own area.
    TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, 32, &opsr0, 4);
    std::string error;
    ASSERT_GT(cpu::fru::load(file, &error), 0) << error;
    // HARD_INFO takes a byte offset and a byte length and puts the data behind four leading words.
    // Four bytes therefore need five words, with the value in g[4].
    unsigned g[5] = {};
    ASSERT_EQ(call("HARD_INFO", {32, 4}, {}, g).rc, 0);
    EXPECT_EQ(g[4], opsr0);
    constexpr unsigned kArea = offsetof(current_cpu_hard_info_t, fru_intnl_use_area);
    // Four leading words plus 256 data words leave room for 1024 bytes, more than the 664
    // requested below. Raise this size together with the length if the area grows.
    std::vector<unsigned> d(4 + 1024 / 4);
    Result r = call("HARD_INFO", {kArea, 664}, {}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode;
    EXPECT_GE(d[0], 1u);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(d[i] & 0x80000000u, 0x80000000u) << i;
    // The bytes are copied into real structures instead of casting the word buffer, which avoids
    // alignment and aliasing trouble. The update structure follows directly behind the first one,
    // hence the offset of sizeof a.
    intnl_use_area_cpu_t a;
    intnl_use_area_cpu_updt_t u;
    std::memcpy(&a, &d[4], sizeof a);
    std::memcpy(&u, reinterpret_cast<const uint8_t*>(&d[4]) + sizeof a, sizeof u);
    for (int k = 0; k < 4; ++k) {
        // 0xFFF8 is thirteen ones followed by three zeros: the 13 cores of one CMG, left-aligned
        // in 16 bits. Four such words cover the 52 cores.
        EXPECT_EQ(a.cpuAvailableCore[k], 0xFFF8) << k;
        EXPECT_EQ(u.cpuAvailableCore[k], 0xFFF8) << k;
        EXPECT_EQ(a.mem[k].cpuHBMUnmount, 0) << k;
        EXPECT_EQ(a.mem[k].cpuHBMRate, 2400) << k;
    }
    EXPECT_EQ(a.cpuAvailableMAC, 0xF0);
    // The length of 9 is given explicitly because the field can be filled to its last byte, which
    // leaves no room for a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.cpuSerialNo), 9), "CP2400117");
    for (uint16_t mv : a.cpuVoltageTbl) {
        EXPECT_GE(mv, 630);
        EXPECT_LE(mv, 1260);
    }
    EXPECT_NE(a.cpuPLLStateReg[0], 0u);
    EXPECT_EQ(a.mem[3].cpuHBMSerial, 0x00a1b2c300000004ull);
}

// Feeds the parser one broken text at a time and compares the whole message: path, line number and
// reason. Changing the wording of a message in the parser means changing this table too.
TEST_F(CpuProduct, FruFixtureFaultsNameTheFileAndLine)
{
    const struct {
        const char* text;
        const char* expect;
    } kCases[] = {
        {"cpuAvailableCore = 0x1ffff\n", ":1: \"0x1ffff\" does not fit in 2 bytes"},
        {"# c\ncpuVoltageTbl = 1 2 3 4 5 6 7 8 9\n", ":2: more than 8 values"},
        {"cpuNoSuch = 1\n", ":1: unknown field \"cpuNoSuch\""},
        {"mem.4.cpuHBMRate = 1\n", ":1: unknown field \"mem.4.cpuHBMRate\""},
        {"cpuSerialNo = \"0123456789\"\n", ":1: text longer than 9 bytes"},
        {"installed = NODE DISK\n", ":1: unknown unit kind \"DISK\""},
        {"cpuCoreNum 52\n", ":1: not a \"key = value\" line"},
        {"cpuCoreNum = -1\n", ":1: not a number: \"-1\""},
        {"cpuCoreNum =\n", ":1: no value"},
    };
    for (const auto& c : kCases) {
        root_.writeFile("/tmp/fru.conf", c.text);
        cpu::fru::Fixture f;
        // The 7 is a marker. Several of the texts name cpuCoreNum itself, and the value must still
        // be 7 afterwards, so a failed parse may not leave a partial result in the fixture.
        f.area.cpuCoreNum = 7;
        std::string error;
        EXPECT_FALSE(cpu::fru::parse(root_.path("/tmp/fru.conf"), f, &error)) << c.text;
        EXPECT_EQ(error, root_.path("/tmp/fru.conf") + c.expect) << c.text;
        EXPECT_EQ(f.area.cpuCoreNum, 7) << c.text;
    }
    std::string error;
    // An unreadable file is reported by a return of -1 with the path in the message, whereas a
    // successful load returns a number above zero.
    EXPECT_EQ(cpu::fru::load(root_.path("/tmp/none.conf"), &error), -1);
    EXPECT_NE(error.find("/tmp/none.conf: cannot be read"), std::string::npos) << error;
}

// Arms one fault at the simulated CPU for a single access and runs the same SENSE twice. The first
// must fail and the second must succeed, which shows that a failed access leaves nothing behind
// that blocks the next.
TEST_F(CpuProduct, ServicePortFaultsFailTheAccess)
{
    struct Case {
        const char* fault;
    } cases[] = {{"nak"}, {"badpec"}};
    for (const Case& k : cases) {
        bool ok = false;
        sp::sim::runCommand(vc_->model(), {"cpu", "0", k.fault, "1"}, ok);
        ASSERT_TRUE(ok);
        unsigned d[4] = {0x55555555};
        Result r = call("JTAG_RW:SENSE", {0x2A000000}, {}, d);
        EXPECT_EQ(r.rc, -1) << k.fault;
        // Both kinds of fault end in the same API error code, so this code does not tell a refused
        // byte from a bad check byte.
        EXPECT_EQ(r.errCode, 0x4040000u) << k.fault << std::hex << " " << r.errCode;
        // the next access goes through
        EXPECT_EQ(call("JTAG_RW:SENSE", {0x2A000000}, {}, d).rc, 0) << k.fault;
    }
}

// Core n sits in word n / 13 at bit 31 - n % 13. Core 51 is thus in word 3 at bit 31 - 12 = 19,
// which is 0x00080000, and core 13 opens word 1 with 0x80000000.
TEST_F(CpuProduct, CoreAndMacBitmaps)
{
    struct Case {
        std::string mode;
        std::vector<unsigned> units;
        std::vector<unsigned> want;
    } cases[] = {
        {"C_BITMAP", {0, 12, 13, 51}, {0x80080000, 0x80000000, 0, 0x00080000}},
        {"C_BITMAP", {}, {0xFFF80000, 0xFFF80000, 0xFFF80000, 0xFFF80000}},   // every core of the CPU
        {"M_BITMAP", {0, 1, 2, 3}, {0x00CC0000}},
        {"M_BITMAP:LEFT", {0, 1, 2, 3}, {0xF0000000}},
        {"M_BITMAP", {2}, {0x00080000}},
    };
    // Unit 2 alone gives bit 19 in the plain M_BITMAP, and units 0 to 3 together fill bits 23, 22,
    // 19 and 18. With LEFT the same four are packed into bits 31 to 28. Just the words listed in a
    // case are compared.
    for (const Case& k : cases) {
        unsigned d[4] = {};
        Result r = call(k.mode, {}, k.units, d);
        ASSERT_EQ(r.rc, 0) << k.mode << std::hex << " " << r.code;
        for (size_t i = 0; i < k.want.size(); ++i)
            EXPECT_EQ(d[i], k.want[i]) << k.mode << " word " << i;
    }
}

// For each CMG with a chosen core, the CMG's select word and its core bitmap are written, and the
// combined selection comes last. Cores 0 and 40 give 0x08800000 with bitmap 0x80000000, then
// 0x08100000 with 0x40000000 (40 - 39 = position 1 of CMG 3), then 0x09900000, which holds both
// CMG bits.
TEST_F(CpuProduct, CoreSelectionWritesCmgWordsThenTheSelection)
{
    struct Case {
        std::string mode;
        std::vector<unsigned> para;
        std::vector<unsigned> cores;
        std::vector<uint32_t> log;
        std::vector<uint32_t> targets;
    } cases[] = {
        {"CORE_SEL", {}, {0, 40}, {0x08800000, 0x80000000, 0x08100000, 0x40000000, 0x09900000},
         {CpuPort::coreTarget(0), CpuPort::coreTarget(40)}},
        {"CORE_SEL:MASK", {0, 0, 0, 0}, {0, 40}, {0x09000000}, {}},
        {"CORE_SEL:MASK", {0, 0, 0, 0xFFFFFFFF}, {0, 40}, {0x08100000, 0x40000000, 0x09100000},
         {CpuPort::coreTarget(40)}},
        {"CORE_SEL:ALL", {}, {3}, {0x89F00000}, {}},
    };
    // With MASK, the PARA words 0 to 3 filter the unit list by CMG. An all-zero mask leaves just
    // the bare 0x09000000, and a mask on word 3 drops core 0 but keeps core 40. ALL needs one
    // write and goes beyond the listed core 3.
    for (const Case& k : cases) {
        port_->clearLog();
        unsigned d[4] = {};
        Result r = call(k.mode, k.para, k.cores, d);
        ASSERT_EQ(r.rc, 0) << k.mode << std::hex << " " << r.code;
        EXPECT_EQ(selectionLog(), k.log) << k.mode;
        // An empty target list in the table means "not compared", not "no targets expected".
        if (!k.targets.empty()) {
            EXPECT_EQ(port_->targets(), k.targets) << k.mode;
        }
    }
    // This relies on ALL being the last case of the table, since the selection is left as that
    // case made it.
    EXPECT_EQ(port_->targets().size(), 52u);   // after "ALL"

    // A LOAD reaches every selected core, a SENSE the first.
    unsigned d[4] = {};
    // These cores lie in three different CMGs (0, 1 and 2), so one LOAD has to cross CMG borders.
    // Core 6, the neighbour of core 5, serves as the unselected control.
    ASSERT_EQ(call("CORE_SEL", {}, {5, 20, 30}, d).rc, 0);
    d[0] = 0xA5A5A5A5;
    ASSERT_EQ(call("JTAG_RW:LOAD", {0x40000000}, {}, d).rc, 0);
    for (int c : {5, 20, 30}) {
        EXPECT_EQ(port_->reg(CpuPort::coreTarget(c), 0x40), 0xA5A5A5A5u) << c;
    }
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(6), 0x40), 0u);
    // The value is set in core 5 alone, so reading 7 back shows that the first of the three
    // selected cores answered.
    port_->setReg(CpuPort::coreTarget(5), 0x41, 7);
    ASSERT_EQ(call("JTAG_RW:SENSE", {0x41000000}, {}, d).rc, 0);
    EXPECT_EQ(d[0], 7u);

    port_->clearLog();
    // An empty unit list is refused here before any transfer, while C_BITMAP takes the same empty
    // list to mean every core.
    Result empty = call("CORE_SEL_WORKER", {}, {}, d);
    EXPECT_EQ(empty.code, 0x1020000u);
    EXPECT_EQ(empty.detail[1], 2u);
    EXPECT_TRUE(port_->transfers().empty());
}

// Switches two cores off in the chassis and checks three things: the status words, the select word
// after the call, and the order of the select writes.
TEST_F(CpuProduct, CoreStatusShowsTheAvailableCoresAndRestoresTheSelection)
{
    bool ok = false;
    sp::sim::runCommand(vc_->model(), {"cpu", "0", "core", "14", "off"}, ok);
    ASSERT_TRUE(ok);
    sp::sim::runCommand(vc_->model(), {"cpu", "0", "core", "51", "off"}, ok);
    // A select word other than zero is planted first. Without it, a routine that simply left the
    // selection at zero would look as if it had restored it.
    port_->setPortReg(0x81, 0x08400000);
    unsigned d[4] = {};
    ASSERT_EQ(call("CORE_STS", {}, {}, d).rc, 0);
    EXPECT_EQ(d[0], 0xFFF80000u);
    // Core 14 is position 1 of word 1, so bit 30 is missing and 0xFFF80000 becomes 0xBFF80000.
    // Core 51 is position 12 of word 3, so bit 19 is missing and the word becomes 0xFFF00000.
    EXPECT_EQ(d[1], 0xBFF80000u);
    EXPECT_EQ(d[2], 0xFFF80000u);
    EXPECT_EQ(d[3], 0xFFF00000u);
    EXPECT_EQ(port_->select(), 0x08400000u);
    // The status is read under selection 0, and the old word is written back afterwards. Callers
    // may therefore keep a selection across CORE_STS.
    EXPECT_EQ(selectionLog(), (std::vector<uint32_t>{0x00000000, 0x08400000}));

    port_->clearLog();
    ASSERT_EQ(call("CORE_STS:NOSSEL", {}, {}, d).rc, 0);
    EXPECT_TRUE(writes(0x81).empty());
    // writes() sees acknowledged writes only, so this loop also rules out that NOSSEL reads the
    // select register.
    for (const auto& t : port_->transfers()) {
        EXPECT_NE(t.command, 0x81);
    }

    setDebugWord(16, 0x8000);   // fixed values
    ASSERT_EQ(call("CORE_STS", {}, {}, d).rc, 0);
    // Core 51 is still off in the model, yet its bit is set, so the answer no longer depends on
    // the CPU's state.
    EXPECT_EQ(d[3], 0xFFF80000u);
}

// The top byte of the port word moves to bits 23 to 16, and the two digits of the next byte are
// spread over one byte each: 0x12340000 becomes 0x00120304. For the raw word with top byte 0x20,
// bit 31 is set as well.
TEST_F(CpuProduct, VersionWordFromThePort)
{
    struct Case {
        uint32_t raw;
        uint32_t want;
    } cases[] = {{0x10FF0000, 0x00100F0F}, {0x12340000, 0x00120304}, {0x20FF0000, 0x80200F0F}};
    for (const Case& k : cases) {
        port_->setPortReg(0x80, k.raw);
        unsigned d[1] = {};
        ASSERT_EQ(call("VER_READ", {}, {}, d).rc, 0);
        EXPECT_EQ(d[0], k.want) << std::hex << k.raw;
    }
    // The port register still holds 0x20FF0000 from the last case, which would read as 0x80200F0F.
    // The different result shows that the fixed value is used instead.
    setDebugWord(16, 0x8000);
    unsigned d[1] = {};
    ASSERT_EQ(call("VER_READ", {}, {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x00100F0Fu);
}

// The check costs no port access while its flag in debug word 16 is clear, even though the port
// already shows the state it looks for.
TEST_F(CpuProduct, IllegalStateCheckedOnlyUnderItsDebugFlag)
{
    port_->setPortReg(0x9D, 0x10);
    unsigned d[1] = {};
    EXPECT_EQ(call("ILLEGAL", {0x77}, {}, d).rc, 0);
    EXPECT_TRUE(port_->transfers().empty());

    setDebugWord(16, 0x1000);
    Result r = call("ILLEGAL", {0x77}, {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020006u);
    EXPECT_EQ(r.detail[1], 0xBADBADBAu);
    // The caller's PARA word is handed through to the error detail, so a record can be traced to
    // the place that asked for the check.
    EXPECT_EQ(r.detail[2], 0x77u);
    ASSERT_EQ(r.errUnits.size(), 1u);
    EXPECT_EQ(r.errUnits[0], COMPO_CPU);

    // 0x2F has bit 0x10 clear and the other low bits set, so this shows that bit 0x10 alone
    // decides, and that other bits in the register do not raise the error.
    port_->setPortReg(0x9D, 0x2F & ~0x10);
    EXPECT_EQ(call("ILLEGAL", {0x77}, {}, d).rc, 0);
}

// ---- core register families ----------------------------------------------------------

// The JTAG accesses of the last run, as (load?, instruction, value, targets).
std::vector<sp::sim::cpu::JtagAccess> loads(CpuPort* p, uint8_t instr)
{
    // The port's log runs on across calls. Call clearLog() before the run whose loads are to be
    // counted. Unlike jtagLoads(), which returns bare values, this keeps the targets of each
    // access.
    std::vector<sp::sim::cpu::JtagAccess> out;
    for (const auto& a : p->jtag())
        if (a.load && a.instruction == instr)
            out.push_back(a);
    return out;
}
size_t senses(CpuPort* p)
{
    // Accesses with instructions 0x38 and 0x39 are left out, so the count covers the remaining
    // SENSEs, for example 40 for 20 registers on two cores.
    size_t n = 0;
    for (const auto& a : p->jtag())
        n += a.load ? 0 : (a.instruction != 0x38 && a.instruction != 0x39);
    return n;
}

// Four families share one pattern, with the SENSE instruction one above the LOAD. A WRITE goes to
// the listed cores in one load, and a READ accepts exactly one core because there is just one
// result word.
TEST_F(CpuProduct, SingleRegisterFamiliesReadOneCoreAndLoadAll)
{
    struct Case {
        const char* fam;
        uint8_t sense, load;
    } cases[] = {{"C_AQR_RW", 0x16, 0x15}, {"C_AS_RR", 0x11, 0x10}, {"C_IMR_RW", 0x14, 0x13}, {"C_QUIET_RW", 0x18, 0x17}};
    for (const Case& k : cases) {
        const std::string fam = k.fam;
        port_->clearLog();
        unsigned d[4] = {0x01020304};
        ASSERT_EQ(call(fam + ":WRITE", {}, {1, 20}, d).rc, 0) << fam;
        auto l = loads(port_, k.load);
        ASSERT_EQ(l.size(), 1u) << fam;
        EXPECT_EQ(l[0].targets, (std::vector<uint32_t>{CpuPort::coreTarget(1), CpuPort::coreTarget(20)})) << fam;
        port_->setReg(CpuPort::coreTarget(20), k.sense, 0xBEEF);
        d[0] = 0;
        ASSERT_EQ(call(fam + ":READ", {}, {20}, d).rc, 0) << fam;
        EXPECT_EQ(d[0], 0xBEEFu) << fam;

        port_->clearLog();
        // The number of cores is checked after the selection was written but before the SENSE. A
        // refused READ has therefore already changed the selection in the CPU.
        Result two = call(fam + ":READ", {}, {1, 20}, d);
        EXPECT_EQ(two.code, 0x1020000u) << fam;
        EXPECT_EQ(two.detail[1], 2u) << fam;
        EXPECT_EQ(senses(port_), 0u) << fam;   // selected, never sensed
        EXPECT_FALSE(selectionLog().empty()) << fam;
        EXPECT_EQ(call(fam + ":SET", {}, {1}, d).code, 0x1020001u) << fam;
        port_->clearLog();
        EXPECT_EQ(call(fam + ":WRITE", {}, {}, d).rc, -1) << fam;   // no core: the lookup fails
        EXPECT_TRUE(port_->transfers().empty()) << fam;
    }
}

// The modes tried are none, an empty one after the colon and an unknown one, and each of them
// still writes.
TEST_F(CpuProduct, ResetStateRegistersWriteWhateverTheMode)
{
    struct Case {
        std::string mode;
        uint8_t load;
    } cases[] = {{"C_DPST_RST", 0xC6}, {"C_ERST_RST:", 0x1B}, {"C_SFST_RST:ANY", 0xCB}};
    for (const Case& k : cases) {
        // The state bits written are cleared.
        port_->setReg(CpuPort::coreTarget(7), k.load, 0xFFFF);
        // Written ones clear the matching bits: 0xFFFF with 0x5A5A written leaves 0xA5A5. The load
        // log proves that the value was sent as given and not inverted on the way.
        unsigned d[1] = {0x5A5A};
        port_->clearLog();
        ASSERT_EQ(call(k.mode, {}, {7}, d).rc, 0) << k.mode;
        EXPECT_EQ(port_->reg(CpuPort::coreTarget(7), k.load), 0xA5A5u) << k.mode;
        EXPECT_EQ(jtagLoads(k.load), std::vector<uint32_t>{0x5A5A}) << k.mode;
    }
}

// PARA word 0 picks one register of an array, and 0xFFFFFFFF stands for the whole array. OPSR has
// registers 0 to 19, read with instructions from 0x60 up.
TEST_F(CpuProduct, RegisterArraysRangesAndWriteValues)
{
    unsigned d[32] = {};
    for (unsigned i = 0; i < 20; ++i)
        port_->setReg(CpuPort::coreTarget(3), static_cast<uint8_t>(0x60 + i), 0x100 + i);
    ASSERT_EQ(call("C_OPSR_RW:READ", {0xFFFFFFFF}, {3}, d).rc, 0);
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(d[i], 0x100 + i);
    // 20 is the first number past the end, and 0xFFFFFFFE lies just below the "whole array" value.
    // Both must be refused, with the offending number in detail[2].
    for (unsigned bad : {20u, 0xFFFFFFFEu}) {
        Result r = call("C_OPSR_RW:READ", {bad}, {3}, d);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(r.detail[2], bad);
    }
    // CUCR register 6 is named alone, "all" stops at 5; a WRITE is not read back.
    port_->clearLog();
    // The register number is also the index into DATA: register 6 takes c[6] and register 3 takes
    // c[3]. The caller has to supply an array long enough for the register it names.
    unsigned c[8] = {0, 0, 0, 0x33, 0, 0, 0x66};
    ASSERT_EQ(call("C_CUCR_RW:WRITE", {6}, {3}, c).rc, 0);
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(3), 0xD6), 0x66u);
    ASSERT_EQ(call("C_CUCR_RW:WRITE", {3}, {3}, c).rc, 0);
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(3), 0xD3), 0x33u);
    EXPECT_EQ(senses(port_), 0u);

    struct Dbgr {
        const char* mode;
        unsigned flag0;
        unsigned in0, in1, want0, want1;
    } dbgr[] = {
        {"C_DBGR_RW:INIT", 0, 0xFFFFFFFF, 0x80000000, 0x7FF00000, 0},
        {"C_DBGR_RW:INIT", 1, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000000},
        {"C_DBGR_RW:INIT_ENB", 0, 0, 1, 0x80000000, 0x80000001},
        {"C_DBGR_RW:WRITE", 0, 0x12, 0x34, 0x12, 0x34},
    };
    // INIT clears bit 31 of both registers and trims the first to 0x7FF00000, unless bit 0 of
    // debug word 0 is set, in which case the values go in unchanged. INIT_ENB sets bit 31, so 0
    // and 1 become 0x80000000 and 0x80000001.
    for (const Dbgr& k : dbgr) {
        // Set for each case because the word is kept in the root component and would otherwise
        // carry over from the case before.
        setDebugWord(0, k.flag0);
        unsigned v[2] = {k.in0, k.in1};
        Result r = call(k.mode, {0xFFFFFFFF}, {3, 4}, v);
        ASSERT_EQ(r.rc, 0) << k.mode << std::hex << r.code;
        EXPECT_EQ(r.code, 0u) << k.mode;
        EXPECT_EQ(port_->reg(CpuPort::coreTarget(4), 0x7E), k.want0) << k.mode;
        EXPECT_EQ(port_->reg(CpuPort::coreTarget(4), 0x7F), k.want1) << k.mode;
    }
}

// The same mismatch has two outcomes. INIT returns 0 and leaves the record in the error
// information, whereas WRITE throws and names the CPU. Code that runs INIT has to look at the
// error code as well as at the return.
TEST_F(CpuProduct, ReadBackMismatchIsRecordedInInitAndFailsAWrite)
{
    port_->stickBits(CpuPort::coreTarget(2), 0x61, 0x10);   // OPSR register 1 of core 2
    unsigned d[21] = {};
    d[1] = 0x01;

    Result init = call("C_OPSR_RW:INIT", {0xFFFFFFFF}, {1, 2}, d);
    EXPECT_EQ(init.rc, 0);
    EXPECT_EQ(init.code, 0x4020006u);
    // In this record detail[2] is the value read (0x01 with the stuck bit 0x10 is 0x11), detail[3]
    // the value written, detail[4] the register number and detail[5] the number of mismatches.
    EXPECT_EQ(init.detail, (std::vector<uint32_t>{0, 0, 0x11, 0x01, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    Result write = call("C_OPSR_RW:WRITE", {0xFFFFFFFF}, {1, 2}, d);
    EXPECT_EQ(write.rc, -1);
    EXPECT_EQ(write.code, 0x4020006u);
    EXPECT_EQ(write.errUnits, (std::vector<int>{COMPO_CPU}));

    // Two bad registers: the first in full, the count of all.
    port_->stickBits(CpuPort::coreTarget(1), 0x65, 0x1);
    Result two = call("C_OPSR_RW:WRITE", {0xFFFFFFFF}, {1, 2}, d);
    // Register 5 of core 1 is reported ahead of register 1 of core 2, so the read-back goes core
    // by core and not register by register. One error unit is added per mismatch, hence two.
    EXPECT_EQ(two.detail[4], 5u);
    EXPECT_EQ(two.detail[5], 2u);
    EXPECT_EQ(two.errUnits.size(), 2u);

    setDebugWord(16, 0x8000);   // read back, never compared
    port_->clearLog();
    Result quiet = call("C_OPSR_RW:WRITE", {0xFFFFFFFF}, {1, 2}, d);
    EXPECT_EQ(quiet.rc, 0);
    EXPECT_EQ(quiet.code, 0u);
    // 20 registers on two cores make 40 SENSEs: the accesses still happen, and just the comparison
    // is dropped.
    EXPECT_EQ(senses(port_), 40u);

    // Without batching the same sequence, the same mismatch.
    setDebugWord(16, 0x4000);
    Result plain = call("C_OPSR_RW:INIT", {0xFFFFFFFF}, {1, 2}, d);
    EXPECT_EQ(plain.rc, 0);
    // setDebugWord() replaces the whole word, so the 0x8000 set above is gone and the comparison
    // is active again. Both stuck registers are found once more.
    EXPECT_EQ(plain.detail[5], 2u);
}

// The load is addressed to both listed cores, but the read-back leaves out the one marked
// unavailable. Its stuck bits then cannot cause a mismatch, and the WRITE succeeds.
TEST_F(CpuProduct, UnavailableCoreIsLoadedButNotReadBack)
{
    port_->setCoreAvailable(14, false);
    port_->stickBits(CpuPort::coreTarget(14), 0x78, 0xFF);   // would mismatch if read
    unsigned d[2] = {0x1, 0x2};
    port_->clearLog();
    Result r = call("C_DGSR_RW:WRITE", {0xFFFFFFFF}, {13, 14}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(loads(port_, 0x58).at(0).targets,
              (std::vector<uint32_t>{CpuPort::coreTarget(13), CpuPort::coreTarget(14)}));
    for (const auto& a : port_->jtag()) {
        // The read-back instruction is the load instruction plus 0x20, so 0x78 and 0x79 belong to
        // the loads 0x58 and 0x59.
        if (!a.load && a.instruction >= 0x78) {
            EXPECT_EQ(a.targets, (std::vector<uint32_t>{CpuPort::coreTarget(13)}));
        }
    }
    // register by register: load 0x58, read back, reselect, load 0x59 ...
    std::vector<uint8_t> order;
    for (const auto& a : port_->jtag()) {
        if (a.instruction >= 0x58 && a.instruction <= 0x79)
            order.push_back(a.instruction);
    }
    // The order matters to a maintainer who wants to merge the loads: here each register is read
    // back before the next one is written.
    EXPECT_EQ(order, (std::vector<uint8_t>{0x58, 0x78, 0x59, 0x79}));
}

// PARA words 1 to 4 are core masks, one per CMG, applied on top of the unit list. Cores 0 to 12
// are passed, and 0xFFF00000 keeps the first twelve of them.
TEST_F(CpuProduct, CucrInitSelectsByMaskAndStagesRegisterOne)
{
    std::vector<unsigned> cmg0;
    for (unsigned c = 0; c < 13; ++c)
        cmg0.push_back(c);
    unsigned d[7] = {0x10, 0x01000000, 0x12, 0x13, 0x14, 0x15, 0x16};
    port_->clearLog();
    Result r = call("C_CUCR_RW:INIT", {0xFFFFFFFF, 0xFFF00000, 0, 0, 0}, cmg0, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(r.code, 0u);
    auto staged = loads(port_, 0xD1);
    ASSERT_EQ(staged.size(), 9u);   // the array write, then eight steps
    // The array write carries 0x01000000 as given. The steps then fill bits 23 to 16, from
    // 0x01800000 in the first to 0x01FF0000 in the eighth, and leave the top byte alone.
    EXPECT_EQ(staged[1].value, 0x01800000u);
    EXPECT_EQ(staged[8].value, 0x01FF0000u);
    EXPECT_EQ(staged[8].targets.size(), 12u);   // compute cores of CMG 0, not the assistant core
    // Core 12 was in the unit list but not in the mask, so its register 0 is still untouched. The
    // second run turns the mask round and then finds 0x10 there.
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(12), 0xD0), 0u);

    port_->clearLog();
    ASSERT_EQ(call("C_CUCR_RW:INIT", {0xFFFFFFFF, 0x00080000, 0, 0, 0}, cmg0, d).rc, 0);
    EXPECT_EQ(loads(port_, 0xD1).size(), 1u);   // assistant core only: no staged write
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(12), 0xD0), 0x10u);
}

// ---- the register dump ----------------------------------------------------------------

TEST_F(CpuProduct, DumpGroupsReadTheirRegisters)
{
    // The same port register holds a separate value for each selection. The select word for CMG k
    // is 0x08000000 with bit 23 - k added, so the dump must select each CMG in turn to collect the
    // four values.
    for (unsigned k = 0; k < 4; ++k)
        port_->setPortReg(0xB3, 0xB300 + k, 0x08000000u | (0x00800000u >> k));
    // The buffer is filled with a marker, so a word that a group does not write stays
    // recognizable. Group 9 writes four words and leaves the fifth.
    std::vector<unsigned> d(64, 0xEEEEEEEE);
    Result first = run("CPU_D_DUMP", "", {9}, d.data());
    ASSERT_EQ(first.rc, 0) << std::hex << first.code << " " << first.errCode;
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 5),
              (std::vector<unsigned>{0xB300, 0xB301, 0xB302, 0xB303, 0xEEEEEEEE}));

    port_->setPortReg(0xB8, 0x88, 0);
    ASSERT_EQ(run("CPU_D_DUMP", "", {256}, d.data()).rc, 0);
    EXPECT_EQ(d[0], 0x88u);
    // These words still held 0xB301 to 0xB303 from the group before. Group 256 has one value but
    // clears the three words behind it.
    EXPECT_EQ(d[1] | d[2] | d[3], 0u);

    for (unsigned k = 0; k < 7; ++k)
        port_->setPortReg(static_cast<uint8_t>(0x70 + k), (uint64_t(0xA0 + k) << 32) | (0xB0 + k));
    ASSERT_EQ(run("CPU_D_DUMP", "", {257}, d.data()).rc, 0);
    // Each 64-bit register fills two words with the high half first. The seventh one ends at word
    // 2 * 6 + 1 = 13 with its low half, 0xB6.
    EXPECT_EQ(d[0], 0xA0u);
    EXPECT_EQ(d[1], 0xB0u);
    EXPECT_EQ(d[13], 0xB6u);
    EXPECT_EQ(port_->select(), 0x01000000u);

    ASSERT_EQ(run("CPU_D_DUMP", "", {0x1000000}, d.data()).rc, 0);
    EXPECT_EQ(d[0], 0x00100101u);

    Result bad = run("CPU_D_DUMP", "", {10}, d.data());
    EXPECT_EQ(bad.rc, -1);
    EXPECT_EQ(bad.code, 0x1020002u);
    Result router = run("CPU_D_DUMP", "", {1}, d.data(), "/SYSTEM#0/ROUTER#0");   // no CPU among the targets
    EXPECT_EQ(router.rc, -1);
}

// The output is laid out as 52 blocks of 60 words, placed by core number and not packed. A reader
// must therefore find core 51 at 51 * 60 = 3060 even when the blocks between are unused.
TEST_F(CpuProduct, WholeCoreDumpHasBlocksOfTheAvailableCoresOnly)
{
    for (int c = 0; c < 52; ++c)
        port_->setCoreAvailable(c, c == 0 || c == 51);
    port_->setReg(CpuPort::coreTarget(51), 0x60, 0x0F5E);   // OPSR 0
    port_->setReg(CpuPort::coreTarget(51), 0x16, 0xA0A0);   // AQR
    std::vector<unsigned> d(52 * 60, 0xEEEEEEEE);
    Result r = run("CPU_D_DUMP", "", {4096}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[3060], 51u);
    // Within a block, word 0 is the core number, word 12 the first OPSR and word 48 the AQR.
    EXPECT_EQ(d[3060 + 12], 0x0F5Eu);
    EXPECT_EQ(d[3060 + 48], 0xA0A0u);
    // Words 60 to 3059 are the blocks of cores 1 to 50. They are not even cleared, so a caller has
    // to fill the buffer beforehand to tell them from real data.
    for (size_t i = 60; i < 3060; ++i)
        ASSERT_EQ(d[i], 0xEEEEEEEEu) << i;
}

// A tree whose CPUs have fewer CORE units than the status marks: the
// marked cores without a unit keep their blocks.
class CpuDumpFewCores : public CpuProduct {
protected:
    // This has to happen in editTree(), which SetUp() calls after copying the configuration and
    // before building the tree. A later change would not reach the units.
    void editTree() override { setCoresPerCpu(40); }
};

TEST_F(CpuDumpFewCores, MarkedCoreWithoutAUnitKeepsItsBlock)
{
    std::vector<unsigned> d(52 * 60, 0xEEEEEEEE);
    Result r = run("CPU_D_DUMP", "", {4096}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    // 40 units give cores 0 to 39, so the last block written starts at 39 * 60 = 2340, and
    // everything from word 2400 on keeps the marker.
    EXPECT_EQ(d[39 * 60], 39u);
    for (size_t i = 40 * 60; i < d.size(); ++i)
        ASSERT_EQ(d[i], 0xEEEEEEEEu) << i;
}

// More CORE units than a CPU has core positions: numbers 52 and above
// never enter the core table.
class CpuDumpManyCores : public CpuProduct {
protected:
    void editTree() override { setCoresPerCpu(60); }
};

TEST_F(CpuDumpManyCores, CoresNumberedBeyondTheTableAreLeftOut)
{
    // The buffer ends exactly after the block of core 51. A block for unit 52 would start at word
    // 3120, one past the end, which is why such units must stay out of the table.
    std::vector<unsigned> d(52 * 60, 0xEEEEEEEE);
    Result r = run("CPU_D_DUMP", "", {4096}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(d[51 * 60], 51u);
}

// ---- batches ------------------------------------------------------------------------------

TEST_F(CpuProduct, BatchLeftOpenByAFailedHapIsDroppedWithItsLocks)
{
    unsigned d[1] = {};
    EXPECT_EQ(call("BLOCK_LEFT_OPEN", {}, {}, d).rc, -1);
    // The open-batch state is static in HAPAPIImpl and outlives a single HAP, so the failure path
    // has to close it.
    EXPECT_FALSE(sp::hce::hapapi::HAPAPIImpl::blockOpen(0));
    EXPECT_EQ(port_->portReg(0x85), 0u);   // the queued transfer never ran
    // A following batch must be able to open and run on the same CPU, which it could not if the
    // dropped one still held its place.
    Result next = call("BLOCK", {0xABCD}, {}, d);
    ASSERT_EQ(next.rc, 0) << std::hex << next.errCode;
    EXPECT_EQ(port_->portReg(0x85), 0xABCDu);
}

// ---- chip-level registers -----------------------------------------------------------

TEST_F(CpuProduct, ChipLevelRegisterSetsReadAndWriteChipAndCmgs)
{
    // The five words of these sets are the chip level in word 0 and CMG k in word 1 + k. The array
    // holds the select word of each CMG, in that order.
    const uint32_t cmg[4] = {0x08800000, 0x08400000, 0x08200000, 0x08100000};
    // AS "WRITE": all five with LOAD 0x11, whatever PARA says; the status
    // bits written are cleared.
    port_->setReg(0, 0x11, 0x81);
    for (unsigned k = 0; k < 4; ++k)
        port_->setReg(cmg[k], 0x11, 0x80 | (2 + k));
    unsigned d[5] = {0x80, 0x80, 0x80, 0x80, 0x80};
    ASSERT_EQ(call("P_AS_RR:WRITE", {7}, {}, d).rc, 0);
    // 0x81 with 0x80 written leaves 1, and each CMG keeps its own 2 + k in the same way. The
    // distinct remainders show that no CMG was mixed up with another.
    EXPECT_EQ(port_->reg(0, 0x11), 1u);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(port_->reg(cmg[k], 0x11), 2 + k);
    EXPECT_EQ(loads(port_, 0x11).size(), 5u);
    port_->setReg(cmg[2], 0x1E, 0x1E1E);
    unsigned r[5] = {};
    // For READ, PARA word 0 picks the variant: 1 reads register 0x1E of each CMG and adds bit 16
    // when the CMG's own AS is not zero, while 2 returns that AS itself, here 2 + 2 = 4 for CMG 2.
    ASSERT_EQ(call("P_AS_RR:READ", {1}, {}, r).rc, 0);
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[3], 0x1E1Eu | 0x10000u);   // the CMG's summary: its own AS has bits
    ASSERT_EQ(call("P_AS_RR:READ", {2}, {}, r).rc, 0);
    EXPECT_EQ(r[3], 4u);
    // The nines are markers. The variant is checked after the chip level was read, so a refused
    // call has already changed DATA[0] but not the CMG words.
    unsigned u[5] = {0, 9, 9, 9, 9};
    Result bad = call("P_AS_RR:READ", {3}, {}, u);
    EXPECT_EQ(bad.code, 0x1020002u);
    EXPECT_EQ(bad.detail[2], 3u);
    EXPECT_EQ(u[0], 1u);   // the chip-level read came first
    EXPECT_EQ(u[1], 9u);

    // IMR "WRITE" with a bad variant has written the chip level already.
    unsigned m[5] = {0xAB, 0, 0, 0, 0};
    Result imr = call("P_IMR_RW:WRITE", {0}, {}, m);
    EXPECT_EQ(imr.code, 0x1020002u);
    EXPECT_EQ(port_->reg(0, 0x12), 0xABu);

    // AQR "INIT": exactly two loads, the second a broadcast to all CMGs.
    port_->clearLog();
    // INIT uses the first two words alone. The 0x30, 0x40 and 0x50 are there to show that they are
    // ignored, and the later READ returns 0x20 for CMG 3 rather than 0x50.
    unsigned a[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    ASSERT_EQ(call("P_AQR_RW:INIT", {}, {}, a).rc, 0);
    auto l = loads(port_, 0x13);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].value, 0x20u);
    EXPECT_EQ(l[1].targets, std::vector<uint32_t>(cmg, cmg + 4));
    // The same sequence without batches.
    setDebugWord(16, 0x4000);
    port_->clearLog();
    ASSERT_EQ(call("P_AQR_RW:INIT", {}, {}, a).rc, 0);
    EXPECT_EQ(loads(port_, 0x13).size(), 2u);
    unsigned q[5] = {};
    ASSERT_EQ(call("P_AQR_RW:READ", {}, {}, q).rc, 0);
    EXPECT_EQ(q[0], 0x10u);
    EXPECT_EQ(q[4], 0x20u);
}

// These registers are reached by a port command of their own. The log must hold a single transfer,
// so neither a selection nor a JTAG access goes with it.
TEST_F(CpuProduct, RootWordsArePlainPortRegisters)
{
    port_->setPortReg(0x9E, 0x9E9E);
    port_->clearLog();
    unsigned d[2] = {};
    ASSERT_EQ(call("P_ROOT_IMR_RW:READ", {}, {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x9E9Eu);
    auto t = port_->transfers();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].command, 0x9E);
    d[0] = 0x10;
    ASSERT_EQ(call("P_ROOT_AS_RR:WRITE", {}, {}, d).rc, 0);
    EXPECT_EQ(port_->portReg(0x9D), 0x10u);
    EXPECT_EQ(call("P_ROOT_AS_RR:SET", {}, {}, d).code, 0x1020001u);
}

TEST_F(CpuProduct, DumpOfChipLevelGroups)
{
    port_->setPortReg(0x9D, 0x0D);
    port_->setPortReg(0x9E, 0x0E);
    port_->setReg(0, 0x1B, 0xAA);                 // AQR chip level
    port_->setReg(0x08100000, 0x1F, 0x3F);        // IMR variant 1 of CMG 3
    port_->setReg(0x08400000, 0x40, 0x19);        // OPSR 0 of CMG 1
    // Both banks get the same value because reading a CMG's DBGR compares its two banks, and a
    // value in just one of them would fail the dump.
    port_->setReg(0x0B800000, 0x5F, 0x22);        // DBGR of CMG 0, both banks
    port_->setReg(0x0B400000, 0x5F, 0x22);
    port_->setReg(0, 0x14, 0x35);                 // QUIET 0
    struct Case {
        unsigned para;
        size_t word;
        unsigned want;
    } cases[] = {{14, 0, 0x0D}, {26, 0, 0x0E}, {34, 0, 0xAA}, {32, 4, 0x3F}, {33, 4, 0},
                 {19, 0, 0x19}, {22, 0, 0x22}, {35, 0, 0x35}};
    // Each case names the dump group, the index of the word to look at and its value. Groups 32
    // and 33 look at the same word 4, that is CMG 3, but the planted variant 1 appears in 32
    // alone.
    for (const Case& k : cases) {
        std::vector<unsigned> d(40, 0xEEEEEEEE);
        Result r = run("CPU_D_DUMP", "", {k.para}, d.data());
        ASSERT_EQ(r.rc, 0) << k.para << std::hex << " " << r.code;
        EXPECT_EQ(d[k.word], k.want) << k.para;
    }
}

// ---- CMG families ------------------------------------------------------------------

uint32_t bank(unsigned k, unsigned b)
{
    // Banks are numbered through the CMGs from bit 23 down: bank 1 of CMG 2 is position 5, which
    // gives 0x0B040000. Valid for k up to 3 and b up to 1.
    return 0x0B000000u | (0x00800000u >> (2 * k + b));
}

// The targets the SENSEs of one instruction read, in order.
std::vector<uint32_t> sensed(CpuPort* p, uint8_t instr)
{
    // Just the first target of each access is kept, which is enough where one bank is read at a
    // time. Accesses without a target are skipped.
    std::vector<uint32_t> out;
    for (const auto& a : p->jtag())
        if (!a.load && a.instruction == instr && !a.targets.empty())
            out.push_back(a.targets[0]);
    return out;
}

// PARA word 1 names the CMG by a bit from the top, so 0x20000000 is CMG 2. WRITE respects it,
// loads both banks at once and reads each of them back separately.
TEST_F(CpuProduct, DbgrWriteOfOneCmgWritesAndReadsBackItsOwnBanks)
{
    unsigned d[1] = {0x00ABC000};
    Result first = call("Q_DBGR_RW:WRITE", {0, 0x20000000}, {}, d);
    ASSERT_EQ(first.rc, 0) << std::hex << first.code << " " << first.errCode << " " << first.detail[2] << " "
                           << first.detail[3];
    auto l = loads(port_, 0x5F);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].targets, (std::vector<uint32_t>{bank(2, 0), bank(2, 1)}));
    EXPECT_EQ(sensed(port_, 0x7F), (std::vector<uint32_t>{bank(2, 0), bank(2, 1)}));
    EXPECT_EQ(port_->reg(bank(0, 0), 0x7F), 0u);   // CMG 0 untouched

    // "INIT" keeps the broadcast, bit 31 cleared, and reads every bank back.
    port_->clearLog();
    d[0] = 0x80000001;
    Result init = call("Q_DBGR_RW:INIT", {0, 0x20000000}, {}, d);
    ASSERT_EQ(init.rc, 0) << std::hex << init.code << " " << init.errCode;
    EXPECT_EQ(init.code, 0u);
    EXPECT_EQ(loads(port_, 0x5F).at(0).targets.size(), 8u);
    EXPECT_EQ(loads(port_, 0x5F).at(0).value, 1u);
    EXPECT_EQ(sensed(port_, 0x7F).size(), 8u);

    // A bad bank 1 of CMG 2 fails the "WRITE" naming it, with the CPU.
    port_->stickBits(bank(2, 1), 0x7F, 0x4);
    d[0] = 0x10;
    Result w = call("Q_DBGR_RW:WRITE", {0, 0x20000000}, {}, d);
    EXPECT_EQ(w.rc, -1);
    EXPECT_EQ(w.code, 0x4020006u);
    // The stuck bit 0x4 turns the written 0x10 into 0x14. The value read stands in detail[2] and
    // the value written in detail[3].
    EXPECT_EQ(w.detail[2], 0x14u);
    EXPECT_EQ(w.detail[3], 0x10u);
    EXPECT_EQ(w.errUnits, (std::vector<int>{COMPO_CPU}));
    // In "INIT" the same mismatch is recorded, the routine returns 0, no unit.
    Result i = call("Q_DBGR_RW:INIT", {0, 0x80000000}, {}, d);
    EXPECT_EQ(i.rc, 0);
    EXPECT_EQ(i.code, 0x4020006u);
    EXPECT_TRUE(i.errUnits.empty());
    // The chip-level entry: its CMG routine's bank check fails the READ;
    // the entry finishes and returns -1 with the CMG routine's record.
    Result r = call("P_DBGR_RW:READ", {0, 0x20000000}, {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020006u);
    // 0x30000000 has two CMG bits set. The routine handles one CMG per call and refuses a
    // combination.
    Result bad = call("Q_DBGR_RW:READ", {0, 0x30000000}, {}, d);
    EXPECT_EQ(bad.code, 0x1020002u);
    EXPECT_EQ(bad.detail[1], 1u);
}

// DATA[0] goes to the chip target and DATA[1] to the eight banks. INIT clears bit 31 in both,
// INIT_ENB sends them with the bit set.
TEST_F(CpuProduct, DbgrInitAndEnableAtChipLevel)
{
    unsigned d[2] = {0xFFFFFFFF, 0x80000003};
    ASSERT_EQ(call("P_DBGR_RW:INIT", {0}, {}, d).rc, 0);
    EXPECT_EQ(port_->reg(0x03000000, 0x5F), 0x7FFFFFFFu);
    EXPECT_EQ(port_->reg(bank(3, 1), 0x5F), 0x3u);
    ASSERT_EQ(call("P_DBGR_RW:INIT_ENB", {0}, {}, d).rc, 0);
    EXPECT_EQ(port_->reg(0x03000000, 0x5F), 0xFFFFFFFFu);
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned b = 0; b < 2; ++b)
            EXPECT_EQ(port_->reg(bank(k, b), 0x5F), 0x80000003u);
    // The banks hold 0x80000003 from the INIT_ENB before. With the debug flag, INIT must leave bit
    // 31 in place. Without it the value would drop back to 3.
    setDebugWord(0, 1);
    ASSERT_EQ(call("P_DBGR_RW:INIT", {0}, {}, d).rc, 0);
    EXPECT_EQ(port_->reg(bank(0, 0), 0x5F), 0x80000003u);
    // 0x04000000 lies below the four CMG bits, so no CMG is named and the READ is refused.
    EXPECT_EQ(call("P_DBGR_RW:READ", {0, 0x04000000}, {}, d).code, 0x1020002u);
}

TEST_F(CpuProduct, QuietRegistersAndLayouts)
{
    // WRITE takes seven values, one per group of registers, and broadcasts within a group. The
    // 0xEE in the eighth word is a marker that must not turn up anywhere.
    unsigned w[17] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xEE};
    ASSERT_EQ(call("P_QUIET_RW:WRITE", {0xFFFFFFFF}, {}, w).rc, 0);
    EXPECT_EQ(port_->reg(0, 0x14), 0x10u);
    EXPECT_EQ(port_->reg(0x08100000, 0x14), 0x11u);
    EXPECT_EQ(port_->reg(bank(3, 1), 0x17), 0x12u);
    EXPECT_EQ(port_->reg(0x0C400000, 0x17), 0x16u);
    unsigned r[18] = {};
    r[17] = 0xEEEE;
    ASSERT_EQ(call("P_QUIET_RW:READ", {0xFFFFFFFF}, {}, r).rc, 0);
    // READ returns 17 words: the chip level, 4 CMGs, 8 banks and 4 single registers. The seven
    // written values thus reappear as one 0x10, four 0x11, eight 0x12 and then 0x13 to 0x16. The
    // last word is a guard.
    const unsigned want[18] = {0x10, 0x11, 0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x12,
                               0x12, 0x12, 0x12, 0x12, 0x13, 0x14, 0x15, 0x16, 0xEEEE};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(r[i], want[i]) << i;
    unsigned one[17] = {};
    // Register n is picked by bit 31 - n, so 0x00040000 (bit 18) is register 13. The value lands
    // at its own index, so the buffer must have full length even for one register.
    ASSERT_EQ(call("P_QUIET_RW:READ", {0x00040000}, {}, one).rc, 0);   // register 13 into DATA[13]
    EXPECT_EQ(one[13], 0x13u);

    port_->clearLog();
    Result mode = call("P_QUIET_RW:SET", {0xFFFFFFFF}, {}, r);
    EXPECT_EQ(mode.rc, -1);
    EXPECT_EQ(mode.code, 0x1020001u);
    EXPECT_TRUE(port_->transfers().empty());
    EXPECT_EQ(call("Q_QUIET_RW:READ", {0x80000000}, {}, r).code, 0x1020002u);
    // Bit 14 stands for register 17, the first one past the end.
    EXPECT_EQ(call("P_QUIET_RW:READ", {0x00004000}, {}, r).code, 0x1020002u);
}

TEST_F(CpuProduct, OpsrRangesReadFromTheirTargetsWithTheBankCheck)
{
    // Registers 0, 1 of CMG 2, 2..13 chip area 3, 14..31 banks of CMG 2,
    // 32..34 and 35..37 the 0x0C targets, 38 the chip level.
    for (unsigned i = 0; i < 39; ++i) {
        std::vector<uint32_t> targets;
        uint8_t load = 0;
        if (i <= 1) {
            targets = {0x08200000};
            load = static_cast<uint8_t>(0x40 + i);
        } else if (i <= 13) {
            targets = {0x03000000};
            load = static_cast<uint8_t>(0x3E + i);
        } else if (i <= 31) {
            targets = {bank(2, 0), bank(2, 1)};
            load = static_cast<uint8_t>(0x32 + i);
        } else if (i <= 34) {
            targets = {0x0C800000};
            load = static_cast<uint8_t>(0x20 + i);
        } else if (i <= 37) {
            targets = {0x0C400000};
            load = static_cast<uint8_t>(0x1D + i);
        } else {
            targets = {0};
            load = 0x40;
        }
        // Both banks of a pair must get the same value, otherwise the bank check would fail the
        // READ.
        for (uint32_t t : targets)
            port_->setReg(t, load, 0x1000 + i);
    }
    std::vector<unsigned> d(40, 0xEEEEEEEE);
    Result r = call("Q_OPSR_RW:READ", {0xFFFFFFFF, 0x20000000}, {}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    for (unsigned i = 0; i < 39; ++i)
        EXPECT_EQ(d[i], 0x1000 + i) << i;
    EXPECT_EQ(d[39], 0xEEEEEEEEu);

    // A bank that disagrees: the CMG routine fails with the CPU; the chip
    // entry finishes and then fails with the CMG routine's error.
    port_->stickBits(bank(2, 1), 0x66, 0x100);
    Result q = call("Q_OPSR_RW:READ", {20, 0x20000000}, {}, d.data());
    EXPECT_EQ(q.rc, -1);
    EXPECT_EQ(q.code, 0x4020006u);
    EXPECT_EQ(q.detail[2], 0x1114u);
    EXPECT_EQ(q.detail[3], 0x1014u);
    EXPECT_EQ(q.detail[4], 20u);
    EXPECT_EQ(q.errUnits, (std::vector<int>{COMPO_CPU}));
    Result p = call("P_OPSR_RW:READ", {20, 0x20000000}, {}, d.data());
    EXPECT_EQ(p.rc, -1);
    EXPECT_EQ(p.code, 0x4020006u);

    // "INIT": every bank written by broadcast and read back; the
    // mismatch is recorded and both levels return 0, without a unit.
    std::vector<unsigned> w(40, 0);
    Result init = call("P_OPSR_RW:INIT", {20}, {}, w.data());
    EXPECT_EQ(init.rc, 0);
    EXPECT_EQ(init.code, 0x4020006u);
    EXPECT_EQ(init.detail, (std::vector<uint32_t>{0, 0, 0x100, 0, 20, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(init.errUnits.empty());

    port_->clearLog();
    // 39 and 2 are the first numbers past the end of the two arrays. They are refused before any
    // access, which the empty log confirms.
    for (const char* m : {"Q_OPSR_RW:READ", "Q_COEF_RW:READ"}) {
        Result bad = call(m, {std::string(m) == "Q_OPSR_RW:READ" ? 39u : 2u, 0x80000000}, {}, d.data());
        EXPECT_EQ(bad.code, 0x1020002u) << m;
        EXPECT_EQ(bad.detail[2], std::string(m) == "Q_OPSR_RW:READ" ? 39u : 2u) << m;
    }
    EXPECT_TRUE(port_->transfers().empty());
}

// Register 0 is loaded with instruction 0xA0 and register 1 with 0xA2. WRITE stays within the
// named CMG (0x10000000 is CMG 3), while INIT reaches all four.
TEST_F(CpuProduct, CoefWriteReachesTheBanksOfItsCmg)
{
    unsigned d[2] = {0xC0, 0xC1};
    ASSERT_EQ(call("P_COEF_RW:WRITE", {0xFFFFFFFF, 0x10000000}, {}, d).rc, 0);
    EXPECT_EQ(port_->reg(bank(3, 0), 0xA0), 0xC0u);
    EXPECT_EQ(port_->reg(bank(3, 1), 0xA2), 0xC1u);
    EXPECT_EQ(port_->reg(bank(0, 0), 0xA0), 0u);
    ASSERT_EQ(call("P_COEF_RW:INIT", {1}, {}, d).rc, 0);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(port_->reg(bank(k, 1), 0xA2), 0xC1u);
    EXPECT_EQ(call("P_COEF_RW:READ", {0, 0x30000000}, {}, d).code, 0x1020002u);
}

// The 16 registers are numbered 4 * CMG + 2 * bank + register and picked by bit 31 - n. 0x08000000
// is register 4: CMG 1, bank 0, register 0.
TEST_F(CpuProduct, DgsrInitSetsTheCountRegisterOfEachCmg)
{
    struct Case {
        uint32_t top;
        uint32_t count;
    } cases[] = {{0xFFFF0000, 0}, {0x00000000, 15}, {0x80000000, 14}};
    for (const Case& k : cases) {
        unsigned d[16] = {};
        d[4] = k.top | 0x1234;   // register 4: CMG 1 bank 0
        Result r = call("P_DGSR_RW:INIT", {0x08000000}, {}, d);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        // The count follows the upper half of the value: 15 with no bit set, 14 with one, and 0
        // with all sixteen, where a plain subtraction from 15 would go below zero.
        EXPECT_EQ(port_->reg(0x08400000, 0x47), k.count) << std::hex << k.top;
        EXPECT_EQ(port_->reg(bank(1, 0), 0x58), k.top | 0x1234);
    }
    // Register 7 is CMG 1 bank 1 register 1.
    unsigned one[1] = {0x77};
    // The CMG routine takes its single value from DATA[0], whereas the chip-level entry above took
    // it from DATA[4], the index of the register. Mixing up the two conventions would send the
    // wrong word.
    ASSERT_EQ(call("Q_DGSR_RW:WRITE", {0x01000000}, {}, one).rc, 0);
    EXPECT_EQ(port_->reg(bank(1, 1), 0x59), 0x77u);
    EXPECT_EQ(call("Q_DGSR_RW:READ", {0x01800000}, {}, one).code, 0x1020002u);

    // No core available at all: "INIT" writes every way off.
    for (int c = 0; c < 52; ++c)
        port_->setCoreAvailable(c, false);
    unsigned z[1] = {0x5};
    // The caller's 0x5 is not written: with no core to serve, the register gets all ones instead.
    ASSERT_EQ(call("Q_DGSR_RW:INIT", {0x80000000}, {}, z).rc, 0);
    EXPECT_EQ(port_->reg(bank(0, 0), 0x58), 0xFFFFFFFFu);

    // A stuck bank bit: "INIT" records, "WRITE" fails with the CPU.
    for (int c = 0; c < 52; ++c)
        port_->setCoreAvailable(c, true);
    port_->stickBits(bank(0, 0), 0x78, 0x2);
    unsigned w[16] = {0x10};
    Result init = call("P_DGSR_RW:INIT", {0x80000000}, {}, w);
    EXPECT_EQ(init.rc, 0);
    EXPECT_EQ(init.code, 0x4020006u);
    EXPECT_EQ(init.detail[4], 1u);
    Result write = call("Q_DGSR_RW:WRITE", {0x80000000}, {}, w);
    EXPECT_EQ(write.rc, -1);
    EXPECT_EQ(write.detail[4], 1u);
    EXPECT_EQ(write.errUnits, (std::vector<int>{COMPO_CPU}));
    // The chip level goes on past the failing register: register 2 (CMG 0
    // bank 1) is still written, then the entry fails with the CMG error.
    unsigned two[16] = {0x10, 0, 0x22};
    // 0xA0000000 picks registers 0 and 2. The first one fails on the stuck bit, so finding 0x22 in
    // the second shows that the loop was not left early.
    Result chip = call("P_DGSR_RW:WRITE", {0xA0000000}, {}, two);
    EXPECT_EQ(chip.rc, -1);
    EXPECT_EQ(chip.code, 0x4020006u);
    EXPECT_EQ(port_->reg(bank(0, 1), 0x58), 0x22u);

    std::vector<unsigned> dump(20, 0xEEEEEEEE);
    ASSERT_EQ(run("CPU_D_DUMP", "", {17}, dump.data()).rc, 0);
    // Register 7 still holds the 0x77 written near the start of this test. The word behind the
    // sixteen registers stays at the marker.
    EXPECT_EQ(dump[7], 0x77u);
    EXPECT_EQ(dump[16], 0xEEEEEEEEu);
}

// ---- debug access port -------------------------------------------------------------

TEST_F(CpuProduct, DebugPortScansIdcodeBypassAndAbort)
{
    unsigned d[1] = {};
    ASSERT_EQ(run("CPU_ED_DR_SCAN", "IDCODE", {}, d).rc, 0);
    EXPECT_EQ(d[0], sp::sim::cpu::kIdcode);
    // The result word is filled with ones first, so the zero must have come from the scan.
    d[0] = 0xFF;
    ASSERT_EQ(run("CPU_ED_DR_SCAN", "BYPASS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);
    d[0] = 0x1E;
    ASSERT_EQ(run("CPU_ED_DR_SCAN", "ABORT", {}, d).rc, 0);   // the data of the previous request
    EXPECT_EQ(run("CPU_ED_DR_SCAN", "RESET", {}, d).code, 0x1020001u);

    // An unknown mode is refused before the port is touched. ENABLE, in contrast, leaves the CPU
    // with the same select word that CORE_SEL:ALL writes.
    port_->clearLog();
    EXPECT_EQ(run("CPU_ED_CONTROL", "OFF", {}, d).code, 0x1020001u);
    EXPECT_TRUE(port_->transfers().empty());
    ASSERT_EQ(run("CPU_ED_CONTROL", "ENABLE", {}, d).rc, 0);
    EXPECT_EQ(port_->portReg(0xA1), 0xCCu);
    EXPECT_EQ(port_->select(), 0x89F00000u);
}

// DATA[0] is a status word in both directions, and the elements start at DATA[1]. PARA holds the
// upper and lower address, the count and the element order.
TEST_F(CpuProduct, MemoryMovesThroughTheAccessPortInElementOrder)
{
    auto* dp = sp::sim::cpu::debugPort(vc_->model(), 0);
    for (uint32_t a = 0; a < 8; ++a)
        dp->setMemory(0x1000 + 4 * a, 0xA000 + a);
    ASSERT_EQ(run("CPU_ED_MEM_RW", "ENABLE", {}, nullptr).rc, 0);
    std::vector<unsigned> d(8, 0xEEEEEEEE);
    // The two low address bits are dropped, so 0x1003 reads from 0x1000. Two elements are
    // delivered and the fourth word keeps its marker.
    ASSERT_EQ(run("CPU_ED_MEM_RW", "READ", {0, 0x1003, 2, 0, 0}, d.data()).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), (std::vector<unsigned>{0, 0xA000, 0xA001, 0xEEEEEEEE}));
    // With PARA word 3 set to 1 the words of each pair change places: 0xA000, 0xA001 arrive as
    // 0xA001, 0xA000.
    ASSERT_EQ(run("CPU_ED_MEM_RW", "READ", {0, 0x1000, 4, 1, 0}, d.data()).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 5),
              (std::vector<unsigned>{0, 0xA001, 0xA000, 0xA003, 0xA002}));
    std::vector<unsigned> w{0, 0x11, 0x22, 0x33};
    // The 1 in PARA word 0 supplies the address bits above 32. The third element therefore lands
    // at 0x100002000 + 8.
    ASSERT_EQ(run("CPU_ED_MEM_RW", "WRITE", {0x1, 0x2000, 3, 0, 0}, w.data()).rc, 0);
    EXPECT_EQ(dp->memory(0x100002008ull), 0x33u);
    // The top bit of the count is ignored: nothing moves.
    d[0] = 0x5;
    ASSERT_EQ(run("CPU_ED_MEM_RW", "READ", {0, 0x1000, 0x80000000, 0, 0}, d.data()).rc, 0);
    EXPECT_EQ(d[0], 0u);

    // A sticky error ends the run at its word.
    dp->injectSticky(0x20, 1);
    Result st = run("CPU_ED_MEM_RW", "READ", {0, 0x1000, 4, 0, 0}, d.data());
    // The call itself still returns 0. A caller learns of the broken run from DATA[0] alone and
    // must check it before using the data.
    EXPECT_EQ(st.rc, 0);
    EXPECT_EQ(d[0], 2u);
}

TEST_F(CpuProduct, MemoryCountBeyondTheDataBufferIsRefusedBeforeAnyScan)
{
    auto* dp = sp::sim::cpu::debugPort(vc_->model(), 0);
    struct Case {
        unsigned n, para3;
        unsigned check;
    } cases[] = {{65536, 0, 2}, {0x7FFFFFFF, 0, 2}, {0xFFFFFFFE, 1, 2}, {0, 0, 2}, {3, 1, 3}};
    // A count of 0 is refused, as is one too large for the buffer, with or without its top bit. An
    // odd count is refused where pairs are swapped, under its own check number 3. The detail
    // repeats the count as it was passed.
    for (const Case& k : cases) {
        // The scan counter keeps running over the cases, so it is compared with its value just
        // before the call.
        const int before = dp->scans();
        unsigned d[4] = {};
        Result r = run("CPU_ED_MEM_RW", "READ", {0, 0x1000, k.n, k.para3, 0}, d);
        EXPECT_EQ(r.code, 0x1020002u) << std::hex << k.n;
        EXPECT_EQ(r.detail[1], k.check) << std::hex << k.n;
        EXPECT_EQ(r.detail[2], k.n) << std::hex << k.n;
        EXPECT_EQ(dp->scans(), before) << std::hex << k.n;
    }
}

TEST_F(CpuProduct, AccessPortRetriesOnWaitAndGivesUpAfterTen)
{
    auto* dp = sp::sim::cpu::debugPort(vc_->model(), 0);
    dp->setMemory(0x40, 0x4444);
    unsigned d[2] = {};
    // TAR = 0x40, then DRW.
    d[0] = 0x40;
    ASSERT_EQ(run("CPU_ED_APACC_RW", "WRITE", {0x04}, d).rc, 0);
    // Nine WAIT answers are the most that ten attempts can absorb: the tenth succeeds. The
    // injection of ten further down uses up every attempt.
    dp->injectWait(9);
    // Forgets the waits requested so far, so that the nine pauses of 1000 microseconds counted
    // below belong to this READ.
    clk::clearRequestedWaits();
    const int before = dp->scans();
    Result r = run("CPU_ED_APACC_RW", "READ", {0x0C}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(d[0], 0x4444u);
    EXPECT_EQ(dp->scans() - before, 14);   // ten for the first RDBUFF, four more
    std::vector<uint64_t> waits = clk::requestedWaitsUs();   // (the driver's own waits beside ours)
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000u), 9);

    dp->injectWait(10);
    Result fail = run("CPU_ED_APACC_RW", "READ", {0x0C}, d);
    EXPECT_EQ(fail.rc, -1);
    EXPECT_EQ(fail.code, 0x4020006u);
    // Giving up after repeated WAITs and a FAULT answer share detail[1] and differ in detail[0]:
    // 0x81000000 here, 0x80000000 below.
    EXPECT_EQ(fail.detail[0], 0x81000000u);
    EXPECT_EQ(fail.detail[1], 0x101u);
    EXPECT_EQ(fail.detail[3], 0x20000000u);
    EXPECT_EQ(fail.errUnits, (std::vector<int>{COMPO_CPU}));

    dp->injectFault(1);
    Result fault = run("CPU_ED_DPACC_RW", "READ", {0x10}, d);
    EXPECT_EQ(fault.detail[0], 0x80000000u);
    EXPECT_EQ(fault.detail[1], 0x101u);
}

// The top digit of PARA word 0 is the area and its low part the block, while PARA word 1 is the
// offset, which becomes the low 12 bits of the address.
TEST_F(CpuProduct, DebugRegisterAddressesByAreaAndBlock)
{
    auto* dp = sp::sim::cpu::debugPort(vc_->model(), 0);
    unsigned d[2] = {0xD00D, 0};
    ASSERT_EQ(run("CPU_ED_REG_RW", "WRITE", {0x10000015, 0x300}, d).rc, 0);
    EXPECT_EQ(dp->memory(0x2B055300), 0xD00Du);
    dp->setMemory(0x2AFF0FFC, 0xFC);
    ASSERT_EQ(run("CPU_ED_REG_RW", "READ", {0x30000000, 0xFFC}, d).rc, 0);
    EXPECT_EQ(d[0], 0xFCu);
    struct Case {
        unsigned p0, p1, check, value;
    } cases[] = {{0x3000000D, 0, 1, 13}, {0, 4096, 2, 4096}, {0x20000000, 0, 3, 2}};
    // Each check has its own number and reports the decoded part, not the raw word: 0x3000000D
    // fails with block 13 and 0x20000000 with area 2. Offset 0xFFC was accepted above, and 4096 is
    // the first one outside.
    for (const Case& k : cases) {
        Result r = run("CPU_ED_REG_RW", "READ", {k.p0, k.p1}, d);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(r.detail[1], k.check);
        EXPECT_EQ(r.detail[2], k.value);
    }
}

// ---- clock-control scan ------------------------------------------------------------

TEST_F(CpuProduct, ClockControlScanEditsTheChainAndRestoresIt)
{
    auto& jtag = sp::sim::devices::devicesOf(*vc_).jtag();
    std::vector<uint8_t> chain(122, 0);
    // One byte that is not zero makes the chain recognizable. A routine that wrote back zeros
    // instead of the chain it had read would be noticed at the end.
    chain[0] = 0xA5;
    jtag.setChain(0, 0x22, 0x12D, chain);
    using sp::hce::hapapi::HAPAPIImpl;
    // The counter is static and may already have been raised by other tests in the same process,
    // so differences from this value are compared.
    const unsigned scansIn = HAPAPIImpl::apiCounter(HAPAPIImpl::JTAG_SCAN_IN);
    unsigned d[1] = {};
    Result bad = call("CCB_CTL:CYCLE", {0x40}, {}, d);
    EXPECT_EQ(bad.code, 0x1020002u);
    EXPECT_EQ(bad.detail[2], 0x40u);
    EXPECT_EQ(HAPAPIImpl::apiCounter(HAPAPIImpl::JTAG_SCAN_IN), scansIn);   // refused before any scan-in
    // The value 5 is accepted by CYCLE below, so it is the unknown mode alone that causes this
    // refusal.
    EXPECT_EQ(call("CCB_CTL:STEP", {5}, {}, d).code, 0x1020001u);

    ASSERT_EQ(call("CCB_CTL:CYCLE", {5}, {}, d).rc, 0);
    // One accepted CYCLE takes exactly three scan-ins. The chain must equal its starting content
    // after the last of them.
    EXPECT_EQ(HAPAPIImpl::apiCounter(HAPAPIImpl::JTAG_SCAN_IN), scansIn + 3);
    EXPECT_EQ(jtag.chain(0, 0x22, 0x12D), chain);   // restored as read
}

} // namespace
