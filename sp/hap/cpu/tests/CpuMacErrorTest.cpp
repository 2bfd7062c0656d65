// The error registers of the CPU's memory controllers through the engine
// and the product hardware access API on the simulated chassis: masks,
// set and reset with their dependent bits, the pending summary, the history
// arrays, capture freeze and release, and the status read with its
// memory-fault bookkeeping in the CPU's HAP data.

#include "CpuProductFixture.h"

#include "dataload/CpuHardInfo.h"
#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/cpu_mac_err.h"
#include "model/cpu/MemorySide.h"
#include "platform/RootPath.h"

namespace {

using sp::sim::cpu::CorrectableError;
using sp::sim::cpu::MacErrors;
using sp::sim::cpu::MemorySide;

// Byte offsets into the property PROP_CURRENT_HARD_INFO. A nested field is reached by adding the
// member's offset to that of its enclosing area, so setHard can patch a single field and leave its
// neighbours as they are.
constexpr unsigned kGenData = offsetof(current_cpu_hard_info_t, gendata);
constexpr unsigned kFru = offsetof(current_cpu_hard_info_t, fru_intnl_use_area);
constexpr unsigned kMacBitsAt = kFru + offsetof(intnl_use_area_cpu_t, cpuAvailableMAC);
constexpr unsigned kMem = kFru + offsetof(intnl_use_area_cpu_t, mem);
constexpr const char* kCpu = "/SYSTEM#0/NODE#0/CPU#0";

// Valid for n from 0 to 31 only: shifting a 32-bit value by 32 or more is undefined in C++.
constexpr uint32_t bit(unsigned n)
{
    return 1u << n;
}

// Fixture that works on CPU 0 from two sides: the setters patch what the plug-in reads from the
// CPU's properties, while errors() reaches straight into the simulated registers. For the register
// accesses, MAC m is bit 31 - m of the parameter mask and word 31 - m of DATA.
class CpuMacError : public CpuProduct {
protected:
    void SetUp() override
    {
        // The base has to run first, because the chassis behind vc_ is used on the next line. The
        // fatal assertion after it keeps a test body from running with a null mem_.
        CpuProduct::SetUp();
        mem_ = sp::sim::cpu::memory(vc_->model(), 0);
        ASSERT_NE(mem_, nullptr);
        // MAC m is available when bit 7 - m is set, so 0xF0 stands for all four MACs and 0x50,
        // used further down, for MACs 1 and 3.
        setAvailableMacs(0xF0);
        for (unsigned m = 0; m < 4; ++m)
            setStack(m, 0, 2);
        setRescue(0);
    }
    Component* cpu() { return TreePath(kCpu).getComponent(); }
    // Writes n bytes at a byte offset inside the hardware information. The component is looked up
    // on each call, so no pointer to it is kept between calls.
    void setHard(unsigned offset, const void* p, unsigned n) { cpu()->setProperty(PROP_CURRENT_HARD_INFO, offset, p, n); }
    void setAvailableMacs(uint8_t bits) { setHard(kMacBitsAt, &bits, 1); }
    void setDbgrM(unsigned word, uint32_t v) { setHard(kGenData + offsetof(gen_cpu_info_t, dbgr_m) + 4 * word, &v, 4); }
    void setRescue(uint32_t v) { setHard(kGenData + offsetof(gen_cpu_info_t, hbm_rescue_setting), &v, 4); }
    // Patches the fourth word of rcr. The row-repair test shows how its nibbles fall to the
    // channels: with 0x4321, channels 0 and 2 take 1, channels 1 and 3 take 2, channels 4 and 6
    // take 3, and channels 5 and 7 take 4.
    void setNibbles(uint32_t v) { setHard(kGenData + offsetof(gen_cpu_info_t, rcr) + 12, &v, 4); }
    void setStack(unsigned m, uint8_t vendor, uint8_t capacity)
    {
        // The stack descriptions lie 32 bytes apart. Two single bytes are patched here, so the
        // rest of a description keeps its value.
        setHard(kMem + 32 * m + offsetof(intnl_use_area_cpumem_t, cpuHBMVendor), &vendor, 1);
        setHard(kMem + 32 * m + offsetof(intnl_use_area_cpumem_t, cpuHBMCapacity), &capacity, 1);
    }
    // Rescue settings: page limit P, soft-repair k, failing-bit limit B and
    // switch bits.
    static uint32_t rescue(unsigned p, unsigned k, unsigned b, uint32_t switches = 0)
    {
        // No field is masked, so each limit must stay below 16 or it spills into the next field.
        // For example rescue(2, 2, 3, bit(30)) gives 0x43220000.
        return p << 16 | k << 20 | b << 24 | switches;
    }
    // Returns a private copy of the whole record. To change the CPU's data a test edits a copy and
    // hands it to setHapData, which replaces the record in full.
    current_cpu_hap_info_t hapData()
    {
        current_cpu_hap_info_t h{};
        cpu()->getProperty(PROP_CURRENT_HAP_INFO, reinterpret_cast<unsigned char*>(&h), sizeof h);
        return h;
    }
    void setHapData(const current_cpu_hap_info_t& h)
    {
        cpu()->setProperty(PROP_CURRENT_HAP_INFO, reinterpret_cast<const unsigned char*>(&h), sizeof h);
    }
    // The callback returns the address of the register model, so the reference outlives the
    // withErrors call, and an assignment through it changes the simulated MAC directly, without a
    // run of the plug-in.
    MacErrors& errors(unsigned m)
    {
        return *mem_->withErrors(static_cast<int>(m), [](MacErrors& e) { return &e; });
    }
    // DATA words 28 to 31 (MACs 3 to 0) preset to a marker.
    std::vector<unsigned> marked(size_t words = 64)
    {
        // words has to be at least 32, since the loop fills d[28] to d[31]. Word 31 becomes
        // 0xDEAD001F, for example; a marker still there after a run proves that this MAC's word
        // was not written.
        std::vector<unsigned> d(words, 0);
        for (unsigned i = 28; i < 32; ++i)
            d[i] = 0xDEAD0000u | i;
        return d;
    }
    // An entry is eight bytes long and holds two little-endian words; k picks the first (0) or the
    // second (1).
    static uint32_t slot(const lsi_area_org_cpu_hbm_t& s, unsigned ch, unsigned h, unsigned e, unsigned k)
    {
        return cpu::hbm::le32(s.SPPR[ch][h][e] + 4 * k);
    }

    MemorySide* mem_ = nullptr;
};

// Each row writes one value for MAC 2 and checks the word that finally goes over JTAG. Under F31
// the value 0x00230000 (bits 21, 17 and 16) loses 17 and 16 but keeps 21, so the rule that 21
// needs 17 is judged on the value as written, before bit 17 is dropped.
TEST_F(CpuMacError, MaskWriteAndResetApplyTheDependentBitRules)
{
    struct Case {
        const char* name;
        const char* hap;
        uint32_t value, status, flag20;
        uint8_t instruction;
        uint32_t loaded;
    } cases[] = {
        {"mask: bit 21 without 17 is cleared", "CPU_E_MAC_ERASM_WRITE", 0x00200000, 0, 0, 0x92, 0},
        {"mask: pairs kept", "CPU_E_MAC_ERASM_WRITE", 0x00620A88, 0, 0, 0x92, 0x00620A88},
        {"mask: 3 without 7, 22 without 19", "CPU_E_MAC_ERASM_WRITE", 0x00080080, 0, 0, 0x92, 0},
        {"mask: bit 25 clear under F31", "CPU_E_MAC_ERASM_WRITE", 0x00230000, 0, bit(31), 0x92, 0x00200000},
        {"mask: bit 25 set under F30 keeps 13 and 21", "CPU_E_MAC_ERASM_WRITE", 0x02222200, 0, bit(30), 0x92,
         0x02222200},
        {"reset: 17 the status lacks moves to 21", "CPU_E_MAC_ERAS_RESET", 0x00020000, 0, 0, 0x91, 0x00200000},
        {"reset: 17 the status has stays", "CPU_E_MAC_ERAS_RESET", 0x00020000, 0x00020000, 0, 0x91, 0x00020000},
        {"reset: 3 and 22 move", "CPU_E_MAC_ERAS_RESET", 0x00400008, 0, 0, 0x91, 0x00080080},
        {"reset: 25 under F31", "CPU_E_MAC_ERAS_RESET", 0x02000000, 0, bit(31), 0x91, 0x00030000},
        {"reset: 25 under F30", "CPU_E_MAC_ERAS_RESET", 0x02000000, 0, bit(30), 0x91, 0x00202000},
        {"reset: 25 the status has", "CPU_E_MAC_ERAS_RESET", 0x02000000, 0x02000000, bit(31), 0x91, 0x02000000},
        {"set: unchanged", "CPU_E_MAC_ERASSET_WRITE", 0x00200000, 0, 0, 0x90, 0x00200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDebugWord(20, c.flag20);
        // The reset rules depend on the status register: 0x00020000 goes out unchanged when the
        // status has bit 17 and as bit 21 (0x00200000) when it has not. The status is therefore
        // planted before the run.
        errors(2).status = c.status;
        port_->clearLog();
        std::vector<unsigned> d = marked();
        d[29] = c.value;
        Result r = run(c.hap, "", {0x20000000}, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(jtagLoads(c.instruction), std::vector<uint32_t>{c.loaded});
        // The select word carries MAC m in bit 23 - m below the prefix 0x0A, so MAC 2 alone is
        // 0x0A200000.
        EXPECT_EQ(port_->select(), 0x0A200000u);
    }
    setDebugWord(20, 0);
}

// The steps build on each other: the status bits set by the first run are the ones that the
// pending summary judges at the end.
TEST_F(CpuMacError, MaskReadSetAndPendingSummaryReachTheSelectedAvailableMacs)
{
    // MACs 0 and 2 are not fitted: a mask of all four reaches MACs 1 and 3.
    setAvailableMacs(0x50);
    // Words 29 and 31 keep their markers although their MACs are named in the mask. Were they
    // loaded, the status of MACs 2 and 0 would no longer be 0.
    std::vector<unsigned> d = marked();
    d[28] = 0x00000080;
    d[30] = 0x00080000;
    ASSERT_EQ(run("CPU_E_MAC_ERASSET_WRITE", "", {0xF0000000}, d.data()).rc, 0);
    EXPECT_EQ(errors(1).status, 0x00080000u);
    EXPECT_EQ(errors(3).status, 0x00000080u);
    EXPECT_EQ(errors(0).status, 0u);
    EXPECT_EQ(errors(2).status, 0u);

    errors(1).mask = 0x00080000;
    errors(3).mask = 0xFFFFFF00;
    d = marked();
    Result r = run("CPU_E_MAC_ERASM_READ", "", {0xF0000000}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[30], 0x00080000u);
    EXPECT_EQ(d[28], 0xFFFFFF00u);
    EXPECT_EQ(d[31], 0xDEAD001Fu);
    EXPECT_EQ(d[29], 0xDEAD001Du);

    // MAC 3's status bit is masked off: only MAC 1 is pending.
    d.assign(64, 0xFFFFFFFF);
    ASSERT_EQ(run("CPU_E_MAC_ERPAS_READ", "", {}, d.data()).rc, 0);
    // Status AND mask decides. MAC 1 has 0x00080000 in both and counts as bit 30; MAC 3 has 0x80
    // against 0xFFFFFF00, which gives 0. DATA was filled with ones, so the other bits must have
    // been cleared by the read.
    EXPECT_EQ(d[0], 0x40000000u);
}

// The mask 0x0FFFFFFF has no bit for any of the four MACs, so each access is refused before it
// touches the port. The detail words hold 1, a step number that tells the accesses apart, and the
// refused mask.
TEST_F(CpuMacError, SkeletonErrorsAndTheNextHapOnTheChannelRuns)
{
    struct Case {
        const char* hap;
        uint32_t step;
    } cases[] = {
        {"CPU_E_MAC_ERASM_READ", 3}, {"CPU_E_MAC_ERASM_WRITE", 4}, {"CPU_E_MAC_ERASSET_WRITE", 2},
        {"CPU_E_MAC_ERAS_RESET", 5}, {"CPU_E_MAC_RC_FREEZE", 6},   {"CPU_E_MAC_RC_RELEASE", 8},
        {"CPU_E_MAC_ERAS_READ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hap);
        port_->clearLog();
        std::vector<unsigned> d = marked();
        Result r = run(c.hap, "", {0x0FFFFFFF}, d.data());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(r.detail[0], 1u);
        EXPECT_EQ(r.detail[1], c.step);
        EXPECT_EQ(r.detail[2], 0x0FFFFFFFu);
        EXPECT_TRUE(r.errUnits.empty());
        EXPECT_TRUE(port_->transfers().empty());
        // Nothing is left open on the channel.
        unsigned s[64] = {};
        Result next = run("CPU_E_MAC_ERPAS_READ", "", {}, s);
        EXPECT_EQ(next.rc, 0) << std::hex << next.code;
    }
    // A unit without exactly one CPU: the whole system.
    unsigned d[64] = {};
    Result r = run("CPU_E_MAC_ERASM_READ", "", {0x80000000}, d, "/SYSTEM#0");
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.detail[0], 0u);
    EXPECT_EQ(r.detail[1], 1u);
    EXPECT_TRUE(r.errUnits.empty());
    // For the same error code the status read names one CPU as the failing unit, whereas the mask
    // read above names none.
    r = run("CPU_E_MAC_ERAS_READ", "", {0x80000000}, d, "/SYSTEM#0/CMU#0");
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.errUnits.size(), 1u);   // the first CPU
}

// d[0] gives the filled size in bytes up to the last available MAC m: 4 * (50000 + 10 * m + 6).
// MAC 0 alone gives 200024, MAC 1 alone 200064, all four give MAC 3's 200144, and no MAC gives 0.
TEST_F(CpuMacError, HistoryReadsEveryBankOfTheAvailableMacs)
{
    struct Case {
        uint8_t available;
        unsigned filled;
    } cases[] = {{0x80, 200024}, {0xF0, 4 * 50036}, {0x40, 4 * 50016}, {0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        setAvailableMacs(c.available);
        std::vector<unsigned> d(cpu::macerr::kHistoryDataWords, 0xFFFFFFFFu);
        Result r = run("CPU_E_MAC_HISTORY_READ", "", {}, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(d[0], c.filled);
        for (unsigned m = 0; m < 4; ++m) {
            const bool on = c.available & (0x80u >> m);
            for (unsigned j = 0; j < 4; ++j) {
                // Each bank has three arrays, numbered from 0x3C to 0x3E; words 0, 1 and 1023 are
                // sampled in each. The areas of MACs that are not available must still show the
                // ones DATA was filled with.
                for (unsigned a = 0; a < 3; ++a)
                    for (unsigned n : {0u, 1u, 1023u})
                        ASSERT_EQ(d[cpu::macerr::historyArea(m, j, a) + n],
                                  on ? MacErrors::historyWord(j, 0x3C + a, n) : 0xFFFFFFFFu)
                            << m << " " << j << " " << a << " " << n;
                EXPECT_EQ(d[50000 + 10 * m + j], on ? 0x80000000u | j : 0xFFFFFFFFu);
            }
        }
    }
    // MAC 0 is available in two of the four rows (0x80 and 0xF0), so its counter stands at 2; the
    // rows without it must not start its history read.
    EXPECT_EQ(errors(0).historyRuns(), 2u);
}

// The condition word of MAC m is parameter 32 - m: word 29 for MAC 3 here, word 32 for MAC 0
// further down. A freeze sends two command words, a release just the first of them.
TEST_F(CpuMacError, FreezeAndReleaseBuildTheCommandWordFromTheConditionGroups)
{
    struct Case {
        uint32_t condition, d, second;
    } cases[] = {
        {0x00000008, 0xCCC00000, 0x00300000},
        {0x80000000, 0xCCC00000, 0x00300000},
        {0x11000000, 0x40400000, 0x00100000},
        {0x00000800, 0x0C000000, 0},
        {0x00000200, 0x04000000, 0},
        {0x00000001, 0, 0},
    };
    unsigned none[64] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        port_->clearLog();
        std::vector<unsigned> p(64, 0);
        p[0] = 0x10000000;   // MAC 3
        p[29] = c.condition;
        Result r = run("CPU_E_MAC_RC_FREEZE", "", p, none);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(jtagLoads(0x80), (std::vector<uint32_t>{c.d, c.second}));
        port_->clearLog();
        ASSERT_EQ(run("CPU_E_MAC_RC_RELEASE", "", p, none).rc, 0);
        EXPECT_EQ(jtagLoads(0x81), std::vector<uint32_t>{c.d});
        EXPECT_TRUE(jtagLoads(0x9F).empty());   // no re-arm without the switch
    }
    // The re-arm: both groups on channels 0, 2, 4, 6.
    setDbgrM(3, 1);
    // With the re-arm switched on, the release also makes one pass per group on each of channels
    // 0, 2, 4 and 6, eight passes in all. Channel c is selected by c << 28, so channel 6 shows up
    // twice as 0x60000000.
    port_->clearLog();
    std::vector<unsigned> p(64, 0);
    p[0] = 0x80000000;
    p[32] = 0x00000030;   // in both re-arm groups
    ASSERT_EQ(run("CPU_E_MAC_RC_RELEASE", "", p, none).rc, 0);
    EXPECT_EQ(jtagLoads(0x9F), (std::vector<uint32_t>{0, 0, 0x20000000, 0x20000000, 0x40000000, 0x40000000, 0x60000000,
                                                  0x60000000}));
    EXPECT_EQ(jtagLoads(0xC0), (std::vector<uint32_t>{0xC080C080, 0x33403340, 0xC080C080, 0x33403340, 0xC080C080,
                                                  0x33403340, 0xC080C080, 0x33403340}));
    EXPECT_EQ(jtagLoads(0xFA).size(), 8u);
    EXPECT_EQ(jtagLoads(0xF8), (std::vector<uint32_t>{0x80800000, 0x10, 0x80800000, 0x10, 0x80800000, 0x10, 0x80800000,
                                                  0x10}));
}

// ---- the status read and its bookkeeping ----

TEST_F(CpuMacError, StatusReadReportsOrMovesByTheRescueSettings)
{
    // Classes that are not handled are reported under a partner bit: 21 as 17, 19 as 22, 15 as 11,
    // 13 as 9 and 7 as 3. So 0x00208080 (bits 21, 15, 7) turns into 0x00020808, and 0x00088080
    // (bits 19, 15, 7) into 0x00400808.
    struct Case {
        const char* name;
        uint32_t rescue, flag20, status, mask, flags, reported;
    } cases[] = {
        {"no handling: as read", rescue(2, 2, 3, bit(30)), 0, 0x00208080, 0xFFFFFFFF, 0, 0x00208080},
        {"no handling, masked", rescue(2, 2, 3, bit(30)), 0, 0x00208080, 0x00200000, 0, 0x00200000},
        {"only moves", rescue(2, 2, 3, bit(31)), 0, 0x00208080, 0xFFFFFFFF, 0, 0x00020808},
        {"bit 13 with no bit limit", rescue(0, 0, 0), 0, 0x00002000, 0xFFFFFFFF, 0, 0x00000200},
        {"F31 moves 17 and 16 on", rescue(0, 0, 0, bit(31)), bit(31), 0x00200000, 0xFFFFFFFF, 0, 0x02000000},
        {"F30 moves 21 and 13 on", rescue(0, 0, 0, bit(30)), bit(30), 0x00002000, 0xFFFFFFFF, 0, 0x02000000},
        {"F19 moves 23 to 15 once", rescue(0, 0, 0, bit(30)), bit(19), 0x00800000, 0xFFFFFFFF, 0, 0x00008000},
        {"F19 after the flag", rescue(0, 0, 0, bit(30)), bit(19), 0x00800000, 0xFFFFFFFF, 4, 0x00800000},
        {"row error, no limits", rescue(0, 0, 0), 0, 0x00088080, 0xFFFFFFFF, 0, 0x00400808},
        {"row error, flag bit 0 keeps 7 and 15", rescue(0, 0, 0), 0, 0x00088080, 0xFFFFFFFF, 1, 0x00408080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRescue(c.rescue);
        setDebugWord(20, c.flag20);
        errors(1).status = c.status;
        errors(1).mask = c.mask;
        // The flags outlast a read, so each row sets them itself. With bit 2 set, 23 is no longer
        // moved to 15; bit 0 keeps 7 and 15 in place beside a row error.
        errors(1).flags = c.flags;
        std::vector<unsigned> d = marked();
        Result r = run("CPU_E_MAC_ERAS_READ", "", {0x40000000}, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(d[30], c.reported) << std::hex << d[30];
        EXPECT_EQ(d[31], 0xDEAD001Fu);
    }
    setDebugWord(20, 0);
    // No row may leave a trace in the repair record: either the handling is switched off or all
    // three limits are 0.
    const current_cpu_hap_info_t empty{};
    EXPECT_EQ(memcmp(hapData().fru_lsi_info_area.hbm, empty.fru_lsi_info_area.hbm, sizeof empty.fru_lsi_info_area.hbm),
                     0);
}

// An error seen by one channel is recorded for its whole capture, here channels 2, 3, 6 and 7 for
// an error on channel 6. The test follows the record from the status read through the persistent
// store to the repair at power-on.
TEST_F(CpuMacError, RowErrorIsRegisteredForSoftRepairInEveryChannelOfItsCapture)
{
    setRescue(rescue(2, 2, 0));   // S = 8
    setNibbles(0x4321);
    // Bank index 5, row bits 6 to 19 = 0x155, bit 25.
    const uint32_t a = 5u << 20 | 0x155u << 6 | bit(25);
    CorrectableError e;
    e.classBit = 19;
    e.address = a;
    e.channel = 6;
    errors(0).inject(e);
    std::vector<unsigned> d = marked();
    Result r = run("CPU_E_MAC_ERAS_READ", "", {0x80000000}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(d[31], 0x00080000u);   // handled: still reported as read
    EXPECT_EQ(errors(0).flags & 1u, 1u);
    const current_cpu_hap_info_t h = hapData();
    const lsi_area_org_cpu_hbm_t& s = h.fru_lsi_info_area.hbm[0];
    // Bit 31 marks the slot as used, address bits 6 to 19 become bits 0 to 13, and address bit 25
    // becomes bit 14: together 0x80004155.
    const uint32_t row = 0x80000000u | 0x155u | bit(14);
    const unsigned nibble[8] = {1, 2, 1, 2, 3, 4, 3, 4};
    // The bank byte is address bits 20 to 27, here 0x25. XOR with the channel's nibble and AND
    // with 0x1D gives the entry: 4 for channels 2 and 6, 5 for channel 3 and 1 for channel 7.
    const uint32_t bank = (a >> 20) & 0xFF;
    for (unsigned ch : {2u, 3u, 6u, 7u}) {
        const unsigned b = (nibble[ch] ^ bank) & 0x1D;
        EXPECT_EQ(slot(s, ch, 0, b, 0), row) << ch;
        EXPECT_EQ(slot(s, ch, 0, b, 1), 0u) << ch;
    }
    EXPECT_EQ(slot(s, 0, 0, (1u ^ bank) & 0x1D, 0), 0u);
    // The record reached the persistent store.
    std::vector<fs::path> stored;
    for (const auto& x : fs::directory_iterator(sp::platform::rootPath("/var/nvrdisk/hapinfo")))
        stored.push_back(x.path());
    ASSERT_EQ(stored.size(), 1u);
    std::ifstream in(stored[0], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), sizeof(current_cpu_hap_info_t));
    EXPECT_EQ(memcmp(bytes.data(), &h, sizeof h), 0);

    // The next power-on's repair step applies the recorded row in each channel
    // (the stacks' soft repair through their wrapper).
    const uint32_t path = 1u << 24;
    setHard(kGenData + offsetof(gen_cpu_info_t, temp_parameter), &path, 4);
    // The stack reports itself as vendor 0, which agrees with the description written by SetUp.
    mem_->withPhy(0, [](sp::sim::cpu::Phy& p) { return p.identity.vendor = 0; });
    std::vector<unsigned> para(64, 0);
    unsigned scratch[64] = {};
    const Result applied = run("CPUT_CALL", "M_REPAIR_SET", para, scratch);
    ASSERT_EQ(applied.rc, 0) << std::hex << applied.code << " " << applied.detail[1] << " " << applied.detail[2];
    for (unsigned ch = 0; ch < 8; ++ch) {
        const auto got = mem_->withPhy(0, [ch](sp::sim::cpu::Phy& p) { return p.stack.channel(int(ch)).repairs; });
        std::vector<sp::sim::cpu::RowRepair> want;
        if (ch == 2 || ch == 3 || ch == 6 || ch == 7) {
            // The entry number splits into the SID (bit 4) and the bank (the low four bits). The
            // row that arrives is 0x155: bit 14 of the record takes no part in it.
            const unsigned b = (nibble[ch] ^ bank) & 0x1D;
            want.push_back({false, 0, static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 0xF), 0x155});
        }
        EXPECT_EQ(got, want) << ch;
    }

    // A second error of the same row takes the second slot.
    errors(0).inject(e);
    ASSERT_EQ(run("CPU_E_MAC_ERAS_READ", "", {0x80000000}, d.data()).rc, 0);
    EXPECT_EQ(slot(hapData().fru_lsi_info_area.hbm[0], 2, 0, (1u ^ bank) & 0x1D, 1), row);
}

// The address is 0x00380808 with bank 3, so its soft-repair entry is 3 & 0x1D = 1. The rows show
// the order of choice: a soft repair while S leaves room, else a page while P leaves room, else
// the report moves from bit 7 to bit 3.
TEST_F(CpuMacError, RowAndPageLimitsAsTheSettingsSay)
{
    const uint32_t a = 3u << 20 | 0x20u << 6 | bit(19) | 0x8;
    struct Case {
        const char* name;
        uint32_t rescue;
        unsigned pendingSlots, usedPages;
        unsigned capacity;
        uint32_t reported;
        bool rowWritten;
        unsigned pages;
    } cases[] = {
        {"S = 4 with one pending slot: page instead", rescue(2, 1, 0), 1, 0, 0, 0x00000080, false, 1},
        {"S = 4, nothing pending: soft repair", rescue(2, 1, 0), 0, 0, 0, 0x00000080, true, 0},
        {"P = 2 with two pages used: report move", rescue(2, 0, 0), 0, 2, 0, 0x00000008, false, 2},
        {"page switch off for bit 7", rescue(2, 0, 0, bit(0)), 0, 0, 0, 0x00000008, false, 0},
        {"soft-repair switch off for bit 7", rescue(0, 2, 0, bit(1)), 0, 0, 0, 0x00000008, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRescue(c.rescue);
        setStack(3, 0, static_cast<uint8_t>(c.capacity));
        current_cpu_hap_info_t h{};
        lsi_area_org_cpu_hbm_t& s = h.fru_lsi_info_area.hbm[3];
        // The planted slots lie in channel 5, away from the entry checked below. 0x80000001 has
        // bit 31 but not bit 30, so it counts as pending.
        for (unsigned i = 0; i < c.pendingSlots; ++i)
            cpu::hbm::putLe32(s.SPPR[5][0][20 + i], 0x80000001u);
        for (unsigned i = 0; i < c.usedPages; ++i)
            cpu::hbm::putLe32(s.OsPage[i], 0x80000100u + i);
        setHapData(h);
        // A fresh MacErrors drops the status and flags of the row before, which would otherwise
        // influence what is reported.
        errors(3) = MacErrors{};
        CorrectableError e;
        e.classBit = 7;
        e.address = a;
        e.channel = 1;
        errors(3).inject(e);
        std::vector<unsigned> d = marked();
        Result r = run("CPU_E_MAC_ERAS_READ", "", {0x10000000}, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(d[28], c.reported) << std::hex << d[28];
        const current_cpu_hap_info_t after = hapData();
        const lsi_area_org_cpu_hbm_t& t = after.fru_lsi_info_area.hbm[3];
        // Capture 2 serves channel 1; nibbles are 0, so entry = bank AND 0x1D.
        EXPECT_EQ(slot(t, 1, 0, 3 & 0x1D, 0) != 0, c.rowWritten);
        unsigned pages = 0;
        for (const auto& p : t.OsPage)
            pages += (cpu::hbm::le32(p) >> 31);
        EXPECT_EQ(pages, c.pages);
        // The new page goes behind the ones already used. With a >> 3 = 0x70101 the stored word is
        // 0x80010101.
        if (c.pages > c.usedPages) {
            EXPECT_EQ(cpu::hbm::le32(t.OsPage[c.usedPages]), 0x80000000u | 1u << 16 | ((a >> 3) & 0xFFFF));   // capacity 0: A bit 19, A >> 3
        }
    }
}

TEST_F(CpuMacError, FailingBitsAreMergedIntoTheRepairRowOnce)
{
    setRescue(rescue(0, 0, 3));
    CorrectableError e;
    e.classBit = 13;
    e.channel = 2;   // capture 0
    e.bits = {{0, 5}, {1, 140}};
    errors(2).inject(e);
    std::vector<unsigned> d = marked();
    Result r = run("CPU_E_MAC_ERAS_READ", "", {0x20000000}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(d[29], 0x00002000u);   // recorded; the class stays
    EXPECT_EQ(errors(2).flags & 2u, 2u);
    const lsi_area_org_cpu_hbm_t& s = hapData().fru_lsi_info_area.hbm[2];
    // A low position p of half 0 appears at bit 32 + p of word 4, so position 5 becomes bit 37.
    EXPECT_EQ(cpu::hbm::le64(s.Repair[0][4]), uint64_t(1) << 37);          // half 0 position 5
    EXPECT_EQ(cpu::hbm::le64(s.Repair[0][0]), uint64_t(1) << (140 - 128));   // half 1 position 140
    // The repair loads carry the two views ORed.
    const std::vector<uint32_t> e4 = jtagLoads(0xE4);   // one per capture
    ASSERT_EQ(e4.size(), 4u);
    EXPECT_EQ(e4[0], 1u << 5);

    // The flag stays set: a later run writes no row.
    e.bits = {{0, 7}};
    errors(2).inject(e);
    ASSERT_EQ(run("CPU_E_MAC_ERAS_READ", "", {0x20000000}, d.data()).rc, 0);
    EXPECT_EQ(d[29], 0x00002000u);
    EXPECT_EQ(cpu::hbm::le64(hapData().fru_lsi_info_area.hbm[2].Repair[0][4]), uint64_t(1) << 37);

    // Over the limit: reported as bit 9.
    errors(2) = MacErrors{};
    // The state was renewed first because the flag from the first run would keep the report at bit
    // 13. Four bits now exceed the limit of 3, which moves 13 to 9.
    e.bits = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};
    errors(2).inject(e);
    ASSERT_EQ(run("CPU_E_MAC_ERAS_READ", "", {0x20000000}, d.data()).rc, 0);
    EXPECT_EQ(d[29], 0x00000200u);
}

TEST_F(CpuMacError, BadPositionsAndSameRunReportBitsAreKept)
{
    // A position byte above 159 names no bit of the map.
    setRescue(rescue(0, 0, 3));
    errors(0).status = bit(18);
    // The register word holds two positions, each accompanied by a bit of its own: 200 with bit 29
    // and 9 with bit 30. The 200 is dropped, so the map shows 9 alone, at bit 32 + 9 = 41.
    errors(0).setCaptureReg(0, 0x6A, 200u | bit(29) | 9u << 8 | bit(30));
    std::vector<unsigned> d = marked();
    Result r = run("CPU_E_MAC_ERAS_READ", "", {0x80000000}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(cpu::hbm::le64(hapData().fru_lsi_info_area.hbm[0].Repair[0][4]), uint64_t(1) << (32 + 9));

    // Bits 21 and 19 together with no bit limit: 21 is reported as 17 even
    // though the row step follows.
    setRescue(rescue(0, 2, 0));
    errors(1).status = bit(21) | bit(19);
    ASSERT_EQ(run("CPU_E_MAC_ERAS_READ", "", {0x40000000}, d.data()).rc, 0);
    EXPECT_EQ(d[30] & bit(17), bit(17));
    EXPECT_EQ(d[30] & bit(21), 0u);
}

// For vendor 6 a used slot in half 1 is an error, and it is found before the DATA word is written,
// hence the marker left in d[30]. The last three detail words are the slot's channel, half and
// entry: 4, 1, 9.
TEST_F(CpuMacError, SlotCountErrorsNameTheCpu)
{
    struct Case {
        const char* name;
        uint8_t vendor;
        unsigned ch, h, e;
        std::vector<uint32_t> detail;
    } cases[] = {
        {"vendor 6 with a used slot in half 1", 6, 4, 1, 9, {1, 1, 7, 1, 6, 0, 4, 1, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRescue(rescue(2, 2, 0));
        setStack(1, c.vendor, 0);
        current_cpu_hap_info_t h{};
        cpu::hbm::putLe32(h.fru_lsi_info_area.hbm[1].SPPR[c.ch][c.h][c.e], 0xC0000001u);
        setHapData(h);
        errors(1).status = bit(15);
        std::vector<unsigned> d = marked();
        Result r = run("CPU_E_MAC_ERAS_READ", "", {0x40000000}, d.data());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x4020006u);
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 9), c.detail);
        ASSERT_EQ(r.errUnits.size(), 1u);
        EXPECT_EQ(r.errUnits[0], cpu()->getType());
        EXPECT_EQ(d[30], 0xDEAD001Eu);
    }
}

// ---- one item of a repair record ----

TEST_F(CpuMacError, FruIdWriteStoresOneItemOfTheStacksRepairRecord)
{
    // The pointer leads into h, so the structure passed in must outlive its use; the caller keeps
    // it in a named variable for that reason.
    auto at = [](const current_cpu_hap_info_t& h, size_t offset) {
        return reinterpret_cast<const uint8_t*>(&h.fru_lsi_info_area.hbm[2]) + offset;
    };
    // Index words wrap at the size of their table: channel 9 means channel 1, entry 33 entry 1 and
    // page 12 page 4. Lane codes and failure bytes are cut to one byte, so 0x1C5 is stored as
    // 0xC5. For kinds 0 and 1 the first DATA word lands in the upper four bytes.
    struct Case {
        const char* name;
        unsigned kind;
        std::vector<unsigned> data;
        size_t offset;                 // in stack 2's record
        std::vector<uint8_t> bytes;    // stored there
    } cases[] = {
        {"soft-repair entry: slot 1 a request, slot 0 none", 0, {0x80001234, 0, 9, 1, 33},
         offsetof(lsi_area_org_cpu_hbm_t, SPPR) + 512 * 1 + 256 * 1 + 8 * 1, {0, 0, 0, 0, 0x34, 0x12, 0, 0x80}},
        {"bit-repair word", 1, {0x11223344, 0x55667788, 2, 7}, offsetof(lsi_area_org_cpu_hbm_t, Repair) + 64 * 2 + 8 * 7,
         {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"page word", 2, {0, 0x80010203, 12}, offsetof(lsi_area_org_cpu_hbm_t, OsPage) + 4 * 4, {3, 2, 1, 0x80}},
        {"row-address lane code", 3, {0, 0x1C5, 3}, offsetof(lsi_area_org_cpu_hbm_t, Aword_ra) + 3, {0xC5}},
        {"column-address lane code", 4, {0, 0x7A, 7}, offsetof(lsi_area_org_cpu_hbm_t, Aword_ca) + 7, {0x7A}},
        {"data lane code", 5, {0, 0x12, 1, 2, 3}, offsetof(lsi_area_org_cpu_hbm_t, Dword) + 32 + 16 + 3, {0x12}},
        {"failure bytes", 6, {0x1AB, 0xCD}, offsetof(lsi_area_org_cpu_hbm_t, Fru_Fail), {0xAB, 0xCD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setHapData(current_cpu_hap_info_t{});
        std::vector<unsigned> d = c.data;
        d.resize(64, 0);
        Result r = run("CPU_M_FRUID_WRITE", "", {2, c.kind}, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        const current_cpu_hap_info_t h = hapData();
        EXPECT_EQ(std::vector<uint8_t>(at(h, c.offset), at(h, c.offset) + c.bytes.size()), c.bytes);
        // Nothing else changed.
        size_t set = 0;
        // The record was all zero before the write, so comparing the number of nonzero bytes in
        // the whole structure with the number expected reveals a stray write anywhere in it.
        for (size_t i = 0; i < sizeof h; ++i)
            set += reinterpret_cast<const uint8_t*>(&h)[i] != 0;
        size_t want = 0;
        for (uint8_t b : c.bytes)
            want += b != 0;
        EXPECT_EQ(set, want);
    }
    // Kind 7 changes nothing; a one-byte item rewrites the bytes after it
    // as they were read.
    current_cpu_hap_info_t before{};
    before.fru_lsi_info_area.hbm[1].Aword_ra[1] = 0x99;
    setHapData(before);
    std::vector<unsigned> d(64, 0);
    d[1] = 0x42;
    ASSERT_EQ(run("CPU_M_FRUID_WRITE", "", {1, 7}, d.data()).rc, 0);
    const current_cpu_hap_info_t after = hapData();
    EXPECT_EQ(memcmp(&after, &before, sizeof before), 0);
    ASSERT_EQ(run("CPU_M_FRUID_WRITE", "", {1, 3}, d.data()).rc, 0);
    EXPECT_EQ(hapData().fru_lsi_info_area.hbm[1].Aword_ra[0], 0x42);
    EXPECT_EQ(hapData().fru_lsi_info_area.hbm[1].Aword_ra[1], 0x99);

    Result r = run("CPU_M_FRUID_WRITE", "", {0, 2}, d.data(), "/SYSTEM#0/CMU#0");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.detail[0], 0u);
    EXPECT_EQ(r.detail[1], 1u);
    EXPECT_TRUE(r.errUnits.empty());
}

} // namespace
