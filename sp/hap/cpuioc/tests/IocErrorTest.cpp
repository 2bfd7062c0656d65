// The error report, register collection and history entries on the
// simulated I/O controller, through the engine and the product API.

#include "IocFixture.h"

#include <cstring>

namespace ioctest {
namespace {

using Errors = IocProduct;

// The ERAS read, mask and set entries refuse any other tested value in PARA[0]; CPUIOC_ERPAS_READ
// hands this one out.
constexpr unsigned kErpas = 0x80000000u;
const std::string kTwoNodes = nodePath(4) + "," + nodePath(5);
// One NODE target, two CPU targets.
const std::string kTwoCpus = nodePath(4) + "," + nodePath(5) + "/CPU#0";

// The ERAS word through the entry.
uint32_t eras(Errors& t, int node)
{
    std::vector<unsigned> d(32, 0);
    EXPECT_EQ(t.run("CPUIOC_ERAS_READ", "", {kErpas}, d.data(), nodePath(node)).rc, 0);
    return d[31];
}

// Builds the PARA block that CPUIOC_RC_RELEASE and CPUIOC_RC_READ share: the ERPAS value in word 0
// and the ERAS bits in word 32, hence 33 words. Both entries refuse a block with no bits set.
std::vector<unsigned> release(uint32_t bits)
{
    std::vector<unsigned> p(33, 0);
    p[0] = kErpas;
    p[32] = bits;
    return p;
}

// Makes a round trip per bit: the set entry raises it, the status CSR and the ERAS word show it,
// the release clears both. ERAS has to be back at 0 after a pass, or the next one starts with
// leftovers.
TEST_F(Errors, EachErasBitIsRaisedThroughItsSetRegisterAndReleased)
{
    const uint64_t statusOf[3] = {0x62008000, 0x62008020, 0x62008040};
    // ERAS bits of one block share a status register but own separate bits in it. In the
    // uncorrectable block 0xFCF, 0x30 and 0x1000 don't overlap, which keeps ERAS bits 30, 29 and
    // 25 apart.
    struct Case {
        unsigned bit;
        int block;        // 0 fatal, 1 uncorrectable, 2 correctable
        uint64_t status;  // status bits the set raises
    } cases[] = {{31, 0, 0x01FFFFFF}, {30, 1, 0xFCF}, {29, 1, 0x30}, {28, 2, 0xCFF},
                 {27, 2, 0x200},      {26, 2, 0x100}, {25, 1, 0x1000}, {24, 2, 0x1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        std::vector<unsigned> d(32, 0);
        d[31] = 1u << c.bit;
        ASSERT_EQ(run("CPUIOC_ERASSET_WRITE", "", {kErpas}, d.data(), nodePath(4)).rc, 0);
        EXPECT_EQ(ioc(4)->csr(statusOf[c.block]), c.status);
        EXPECT_EQ(eras(*this, 4) & (1u << c.bit), 1u << c.bit);
        ASSERT_EQ(run("CPUIOC_RC_RELEASE", "", release(1u << c.bit), d.data(), nodePath(4)).rc, 0);
        EXPECT_EQ(ioc(4)->csr(statusOf[c.block]), 0u);
        EXPECT_EQ(eras(*this, 4), 0u);
    }
    // FE also went through the mailbox: raised by 0x1E, released through 0x1C.
    EXPECT_EQ(writes(4, 0x1E), std::vector<uint64_t>{0x80000000u});
    // The log runs on through all eight passes, so a list of one entry also shows that the other
    // seven bits leave 0x1C alone.
    EXPECT_EQ(writes(4, 0x1C), std::vector<uint64_t>{0x80000000u});
    // All at once.
    std::vector<unsigned> d(32, 0);
    d[31] = 0xFF000000u;
    ASSERT_EQ(run("CPUIOC_ERASSET_WRITE", "", {kErpas}, d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(eras(*this, 4), 0xFF000000u);
    ASSERT_EQ(run("CPUIOC_RC_RELEASE", "", release(0xFF000000u), d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(eras(*this, 4), 0u);
}

// Plants a CE status together with single-bit errors in lanes 0 and 15 and the SBus master, reads
// the record, releases, and reads again. A second round with the CE status alone counts the CSR
// accesses that remain.
TEST_F(Errors, CeReleaseFirstClearsTheSerdesAndSbusMasterSingleBitErrors)
{
    vchassis({"ioc", "4", "pbg", "ce", "0x1"});
    vchassis({"ioc", "4", "sbe", "0x8001", "master"});
    std::vector<unsigned> rc(0x1800, 0);
    ASSERT_EQ(run("CPUIOC_RC_READ", "", release(0x10000000u), rc.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(rc[10], 0x8001u);   // SERDES_STATUS_REG bits 47-32
    EXPECT_EQ(rc[16], 1u);        // lane 0's register 0x0C
    EXPECT_EQ(rc[17], 0u);
    EXPECT_EQ(rc[31], 1u);        // lane 15
    ioc(4)->clearLog();
    std::vector<unsigned> d(32, 0);
    ASSERT_EQ(run("CPUIOC_RC_RELEASE", "", release(0x10000000u), d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(eras(*this, 4), 0u);
    // SBus writes: 0x40000000 to register 0x0C of receivers 1 and 31, then 1 to the master's 0x16.
    std::vector<uint64_t> sbusWrites;
    // Command byte 0x21 marks an SBus write; a read carries 0x22. The mask drops that byte and the
    // top byte and leaves receiver, register and data: 0x00010C0040000000 is receiver 0x01,
    // register 0x0C, data 0x40000000.
    for (uint64_t w : writes(4, 0x57))
        if (((w >> 32) & 0xFF) == 0x21)
            sbusWrites.push_back(w & 0x00FFFF00FFFFFFFFull);
    // A lane's SerDes is receiver 2 * lane + 1, so lanes 0 and 15 give 0x01 and 0x1F. The order
    // counts too: lanes first, the master 0xFD last.
    EXPECT_EQ(sbusWrites, (std::vector<uint64_t>{0x00010C0040000000ull, 0x001F0C0040000000ull, 0x00FD160000000001ull}));
    ASSERT_EQ(run("CPUIOC_RC_READ", "", release(0x10000000u), rc.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(rc[10], 0u);
    EXPECT_EQ(rc[16], 0u);
    EXPECT_EQ(rc[31], 0u);

    // Without single-bit errors the release reads two CSRs and writes only the CE status.
    vchassis({"ioc", "4", "pbg", "ce", "0x1"});
    ioc(4)->clearLog();
    ASSERT_EQ(run("CPUIOC_RC_RELEASE", "", release(0x10000000u), d.data(), nodePath(4)).rc, 0);
    const auto csrs = ioc(4)->csrWrites();
    ASSERT_EQ(csrs.size(), 1u);
    EXPECT_EQ(csrs[0].first, 0x62008040u);
    // Mailbox register 0x20 takes the address of reads and writes alike: two CSR reads and one CSR
    // write make three.
    EXPECT_EQ(writes(4, 0x20).size(), 3u);
}

// On node 5 FE goes through mailbox register 0x1E with no CSR write, and the ERAS word still
// reports it.
TEST_F(Errors, NodeWithoutPcieIoRaisesOnlyFe)
{
    std::vector<unsigned> d(32, 0);
    d[31] = 0x80000000u;
    ASSERT_EQ(run("CPUIOC_ERASSET_WRITE", "", {kErpas}, d.data(), nodePath(5)).rc, 0);
    EXPECT_EQ(writes(5, 0x1E), std::vector<uint64_t>{0x80000000u});
    EXPECT_TRUE(ioc(5)->csrWrites().empty());
    EXPECT_EQ(eras(*this, 5), 0x80000000u);
    // One bit beyond FE, here bit 30, is enough for this node's entry to refuse the call. ERAS
    // reads 0 after the FE release below, so bit 30 left no trace.
    d[31] = 0xC0000000u;
    const Result r = run("CPUIOC_ERASSET_WRITE", "", {kErpas}, d.data(), nodePath(5));
    EXPECT_EQ(r.code, 0x1020003u);
    EXPECT_EQ(r.detail[0], 0x005FFF03u);
    ASSERT_EQ(run("CPUIOC_RC_RELEASE", "", release(0x80000000u), d.data(), nodePath(5)).rc, 0);
    EXPECT_EQ(eras(*this, 5), 0u);
}

// Gives each entry one wrong input and expects the location code of the check that caught it. The
// last two digits number the check, but not alike everywhere: ERAS_READ has 00 for PARA, 01 for
// NODE and 02 for CPU, while QUIET_CTL has 00 for NODE, 01 for CPU and 03 for PARA.
TEST_F(Errors, LocationCodesOfEveryCheck)
{
    struct Case {
        const char* hap;
        const char* mode;
        std::vector<unsigned> para;
        std::string path;
        uint32_t code, detail0, detail1;
    };
    const std::string n4 = nodePath(4);
    std::vector<unsigned> rel0 = release(0);
    // Index 35 of CPUIOC_HISTORY_SET and operation 3 of CPUIOC_REG_RW pass the entry and fail in
    // the routine beneath it, with the same codes, 0x0FAFFF00 and 0x0FFFFF00, that the access
    // tests get by calling the routines directly.
    const Case cases[] = {
        {"CPUIOC_ERAS_READ", "", {0x40000000u}, n4, HAP_ARG_PARA_CEI, 0x001FFF00u, 0},
        {"CPUIOC_ERAS_READ", "", {kErpas}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x001FFF01u, 0},
        {"CPUIOC_ERAS_READ", "", {kErpas}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x001FFF02u, 0},
        {"CPUIOC_ERASM_READ", "", {0}, n4, HAP_ARG_PARA_CEI, 0x003FFF00u, 0},
        {"CPUIOC_ERASM_READ", "", {kErpas}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x003FFF01u, 0},
        {"CPUIOC_ERASM_WRITE", "", {1}, n4, HAP_ARG_PARA_CEI, 0x004FFF00u, 0},
        {"CPUIOC_ERASM_WRITE", "", {kErpas}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x004FFF02u, 0},
        {"CPUIOC_ERASSET_WRITE", "", {0}, n4, HAP_ARG_PARA_CEI, 0x005FFF00u, 0},
        {"CPUIOC_ERASSET_WRITE", "", {kErpas}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x005FFF01u, 0},
        {"CPUIOC_ERASSET_WRITE", "", {kErpas}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x005FFF02u, 0},
        {"CPUIOC_RC_RELEASE", "", rel0, n4, HAP_ARG_PARA_CEI, 0x008FFF00u, 0},
        {"CPUIOC_RC_RELEASE", "", release(1u << 24), kTwoNodes, HAP_ARG_UNIT_CEI, 0x008FFF01u, 0},
        {"CPUIOC_RC_RELEASE", "", release(1u << 24), kTwoCpus, HAP_ARG_UNIT_CEI, 0x008FFF02u, 0},
        {"CPUIOC_QUIET_CTL", "", {3}, n4, HAP_ARG_PARA_CEI, 0x00DFFF03u, 3},
        {"CPUIOC_QUIET_CTL", "", {0}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x00DFFF00u, 0},
        {"CPUIOC_QUIET_CTL", "", {0}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x00DFFF01u, 0},
        {"CPUIOC_RC_READ", "", rel0, n4, HAP_ARG_PARA_CEI, 0x007FFF00u, 0},
        {"CPUIOC_RC_READ", "", release(1u << 24), kTwoNodes, HAP_ARG_UNIT_CEI, 0x007FFF01u, 0},
        {"CPUIOC_RC_READ", "", release(1u << 24), kTwoCpus, HAP_ARG_UNIT_CEI, 0x007FFF02u, 0},
        {"CPUIOC_HISTORY_SET", "", {0}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x00AFFF00u, 0},
        {"CPUIOC_HISTORY_SET", "", {0}, nodePath(3), HAP_ARG_UNIT_CEI, 0x00AFFF01u, 0},
        {"CPUIOC_HISTORY_SET", "", {0}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x00AFFF02u, 0},
        {"CPUIOC_HISTORY_SET", "", {35}, n4, HAP_ARG_PARA_CEI, 0x0FAFFF00u, 0},
        {"CPUIOC_HISTORY_READ", "", {}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x009FFF00u, 0},
        {"CPUIOC_HISTORY_READ", "", {}, nodePath(5), HAP_ARG_UNIT_CEI, 0x009FFF01u, 0},
        {"CPUIOC_HISTORY_READ", "", {}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x009FFF02u, 0},
        {"CPUIOC_PE_MSI", "", {}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x00CFFF00u, 0},
        {"CPUIOC_STOP", "", {}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x011FFF00u, 0},
        {"CPUIOC_STOP", "", {}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x011FFF01u, 0},
        {"CPUIOC_SPDCHG", "", {1, 0}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x010FFF00u, 0},
        {"CPUIOC_SPDCHG", "", {1, 0}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x010FFF01u, 0},
        {"CPUIOC_SPDCHG", "", {1, 0}, nodePath(5), HAP_ARG_UNIT_CEI, 0x010FFF04u, 0},
        {"CPUIOC_I2C_RW", "READ", {0x80}, n4, HAP_ARG_PARA_CEI, 0x014FFF00u, 0},
        {"CPUIOC_I2C_RW", "READ", {0x18}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x014FFF01u, 0},
        {"CPUIOC_I2C_RW", "READ", {0x18}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x014FFF02u, 0},
        {"CPUIOC_I2C_RW", "Read", {0x18}, n4, HAP_ARG_MODE_CEI, 0x014FFF03u, 0},
        {"CPUIOC_SMMU_CACHE_DUMP", "READ", {}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x0F8FFF00u, 0},
        {"CPUIOC_SMMU_CACHE_DUMP", "READ", {}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x0F8FFF02u, 0},
        {"CPUIOC_SMMU_CACHE_DUMP", "Read", {}, n4, HAP_ARG_MODE_CEI, 0x0F8FFF03u, 0},
        {"CPUIOC_SMMU_CACHE_DUMP", "", {}, n4, HAP_ARG_MODE_CEI, 0x0F8FFF03u, 0},
        {"CPUIOC_REG_ACCESS", "READ", {0x100, 0x62008000u, 1}, n4, HAP_ARG_PARA_CEI, 0x022FFF00u, 0},
        {"CPUIOC_REG_ACCESS", "READ", {0, 0x62008000u, 0}, n4, HAP_ARG_PARA_CEI, 0x022FFF00u, 0},
        {"CPUIOC_REG_ACCESS", "READ", {0, 0x62008000u, 12499}, n4, HAP_ARG_PARA_CEI, 0x022FFF00u, 0},
        {"CPUIOC_REG_ACCESS", "READ", {0, 0x62008000u, 1}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x022FFF01u, 0},
        {"CPUIOC_REG_ACCESS", "READ", {0, 0x62008000u, 1}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x022FFF02u, 0},
        {"CPUIOC_REG_ACCESS", "Read", {0, 0x62008000u, 1}, n4, HAP_ARG_MODE_CEI, 0x022FFF03u, 0},
        {"CPUIOC_REG_DUMP", "", {3}, n4, HAP_ARG_PARA_CEI, 0x020FFF00u, 0},
        {"CPUIOC_REG_DUMP", "", {2}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x020FFF01u, 0},
        {"CPUIOC_REG_DUMP", "", {2}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x020FFF02u, 0},
        {"CPUIOC_SBUS_RCV_DUMP", "", {0x10000}, n4, HAP_ARG_PARA_CEI, 0x0F5FFF00u, 0},
        {"CPUIOC_SBUS_RCV_DUMP", "", {1}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x0F5FFF01u, 0},
        {"CPUIOC_SBUS_SNP_DUMP", "", {}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x0F6FFF01u, 0},
        {"CPUIOC_SERDES_INT", "", {0, 0, 5}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x0F4FFF00u, 0},
        {"CPUIOC_SBUS_RW", "", {0xFD16, 2}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x0F2FFF01u, 0},
        {"CPUIOC_REG_RW", "", {0xFF000000u, 0x62008000u, 2}, kTwoNodes, HAP_ARG_UNIT_CEI, 0x00FFFF00u, 0},
        {"CPUIOC_REG_RW", "", {0xFF000000u, 0x62008000u, 3}, n4, HAP_ARG_PARA_CEI, 0x0FFFFF00u, 0},
        {"CPUIOC_REG_RMW", "", {0xFF000000u, 0x62008000u}, kTwoCpus, HAP_ARG_UNIT_CEI, 0x00EFFF01u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " " + c.path);
        ioc(4)->clearLog();
        std::vector<unsigned> d(0x1800, 0x5A5A5A5Au);
        const Result r = run(c.hap, c.mode, c.para, d.data(), c.path);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.detail[0], c.detail0);
        EXPECT_EQ(r.detail[1], c.detail1);
        // Argument and unit checks come before any hardware access.
        EXPECT_TRUE(ioc(4)->accesses().empty());
    }
    // A refused CPUIOC_ERAS_READ still writes its answer word: the 7 in d[31] must turn into 0.
    std::vector<unsigned> d(32, 7);
    EXPECT_EQ(run("CPUIOC_ERAS_READ", "", {0x40000000u}, d.data(), n4).rc, -1);
    EXPECT_EQ(d[31], 0u);
}

TEST_F(Errors, MaskQuietAndStubEntries)
{
    std::vector<unsigned> d(32, 0);
    ASSERT_EQ(run("CPUIOC_ERPAS_READ", "", {}, d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(d[0], kErpas);
    for (const char* stub : {"CPUIOC_ERAS_RESET", "CPUIOC_RC_FREEZE"})
        EXPECT_EQ(run(stub, "", {}, d.data(), nodePath(4)).rc, 0);
    EXPECT_TRUE(ioc(4)->accesses().empty());

    d[31] = 0x7F000000u;
    ASSERT_EQ(run("CPUIOC_ERASM_WRITE", "", {kErpas}, d.data(), nodePath(4)).rc, 0);
    // Cleared so that the value checked next must come from the controller and not from the buffer
    // of the write.
    d[31] = 0;
    ASSERT_EQ(run("CPUIOC_ERASM_READ", "", {kErpas}, d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(d[31], 0x7F000000u);

    // PARA[0] picks the block in the order fatal, uncorrectable, correctable, and its quiet
    // register sits 0x10 above the status register. DATA[0] is the high half: block 1 gets
    // 0x0000010100000201.
    const uint64_t quiet[3] = {0x62008010, 0x62008030, 0x62008050};
    for (unsigned s = 0; s < 3; ++s) {
        unsigned v[4] = {0x100u + s, 0x200u + s};
        ASSERT_EQ(run("CPUIOC_QUIET_CTL", "", {s}, v, nodePath(4)).rc, 0);
        EXPECT_EQ(ioc(4)->csr(quiet[s]), (0x100ull + s) << 32 | (0x200u + s));
    }
}

// Checks which records an ERAS word brings and where they land: slots of 0x800 words, filled from
// the front. The source CSRs get different values in their two halves, so a swapped half or a
// wrong register shows.
TEST_F(Errors, RegisterRecordsTakeTheSlotsTheErasWordSelects)
{
    ioc(4)->setCsr(0x62008000, 0x0000000100000002ull);
    ioc(4)->setCsr(0x62008020, 0x0000000300000004ull);
    ioc(4)->setCsr(0x62008040, 0x0000000500000006ull);
    ioc(4)->setCsr(0x62008060, 0x0000000700000008ull);
    ioc(4)->setCsr(0x62000218, 0x0000000900000010ull);
    ioc(4)->setCsr(0x62008208, 0x0000001100000012ull);
    // The records don't map one to one to the bits: bits 31 and 28 together also bring the
    // uncorrectable record 0x61, and bit 30 alone brings 0x60 ahead of 0x61. Bits 24 and 27 bring
    // just 0x62.
    struct Case {
        uint32_t eras;
        std::vector<uint32_t> kinds;   // record kind per slot
    } cases[] = {{0x02000000u, {0x61}}, {0x90000000u, {0x60, 0x61, 0x62}}, {0x01000000u, {0x62}},
                 {0x08000000u, {0x62}}, {0x40000000u, {0x60, 0x61}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eras);
        std::vector<unsigned> d(0x2000, 0xEEEEEEEEu);
        ASSERT_EQ(run("CPUIOC_RC_READ", "", release(c.eras), d.data(), nodePath(4)).rc, 0);
        for (size_t s = 0; s < c.kinds.size(); ++s) {
            const unsigned* slot = d.data() + 0x800 * s;
            // Word 0 matches the record's length in bytes: 0x40 is 16 words, so word 16 of a 0x60
            // record must keep the fill value, and 0x80 is 32 words, up to lane 15's word 31.
            EXPECT_EQ(slot[0], c.kinds[s] == 0x60 ? 0x40u : 0x80u);
            EXPECT_EQ(slot[1], c.kinds[s]);
            EXPECT_EQ(slot[2], 8u);
            EXPECT_EQ(slot[3], 7u);
            const uint32_t first = c.kinds[s] == 0x60 ? 1 : c.kinds[s] == 0x61 ? 3 : 5;
            EXPECT_EQ(slot[4], first);
            EXPECT_EQ(slot[5], first + 1);
            if (c.kinds[s] == 0x60) {
                EXPECT_EQ(slot[14], 0x11u);   // PBG_RT_CMD_ERR_LOG2
                EXPECT_EQ(slot[16], 0xEEEEEEEEu);
            } else {
                EXPECT_EQ(slot[8], 7u);       // PBG_RAM_LOG
                EXPECT_EQ(slot[15], 0x10u);   // PBG_MSG_STATUS
                EXPECT_EQ(slot[31], 0u);      // lane 15's SerDes
            }
        }
        // The slot behind the last record must be untouched; with three records that is word
        // 0x1804, hence the room for a fourth slot.
        EXPECT_EQ(d[0x800 * c.kinds.size() + 4], 0xEEEEEEEEu);
    }
    // The CE record carries the root port's link word.
    std::vector<unsigned> d(0x800, 0);
    ASSERT_EQ(run("CPUIOC_RC_READ", "", release(0x01000000u), d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(d[7], 0x01030000u);

    // SMU fatal indication exactly 0x80000000 forces bit 31 of the FE status.
    struct Smu {
        uint64_t value;
        uint32_t low;
    } smu[] = {{0x80000000u, 0x80000002u}, {0x80000001u, 0x00000002u}, {0, 0x00000002u}};
    // r[5] is the low half of the FE status, 2 from the value set at the top. With 0x80000000 in
    // mailbox register 0x1C it reads 0x80000002, while 0x80000001 changes nothing.
    for (const Smu& s : smu) {
        ioc(4)->setReg(0x1C, s.value);
        std::vector<unsigned> r(0x1800, 0);
        ASSERT_EQ(run("CPUIOC_RC_READ", "", release(0x80000000u), r.data(), nodePath(4)).rc, 0);
        EXPECT_EQ(r[5], s.low) << std::hex << s.value;
    }
}

// The list opens with its length in bytes, then has two words per entry: entry n, counted from 1,
// is d[2n - 1] and d[2n]. A history closes with the marker 0x3FFFFFFF, or with a forced 0xFFFFFFFF
// when it runs past its limit.
TEST_F(Errors, HistoriesDrainIntoOneListWithForcedEndMarkers)
{
    unsigned set[2] = {0x1, 0x2};
    ASSERT_EQ(run("CPUIOC_HISTORY_SET", "", {34}, set, nodePath(10)).rc, 0);   // node 10 needs no GIOU here
    EXPECT_EQ(ioc(10)->csr(0x63000300), 0x100000002ull);

    for (int h = 1; h <= 4; ++h)
        vchassis({"ioc", "4", "history", std::to_string(h), "0"});
    ioc(4)->setCsr(0x63000300, 0xABCD000000000000ull);
    std::vector<unsigned> d(37601, 0);
    ASSERT_EQ(run("CPUIOC_HISTORY_READ", "", {}, d.data(), nodePath(4)).rc, 0);
    // Four empty histories leave four end markers: 4 bytes for the length word plus 4 * 8 is 36.
    EXPECT_EQ(d[0], 36u);
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(d[2 * n - 1], 0x3FFFFFFFu);
    // The low half becomes 2 and the upper half survives, so the register can't simply be
    // overwritten.
    EXPECT_EQ(ioc(4)->csr(0x63000300), 0xABCD000000000002ull);

    // History 1 and 3 never end.
    vchassis({"ioc", "4", "history", "1", "endless"});
    vchassis({"ioc", "4", "history", "2", "2"});
    vchassis({"ioc", "4", "history", "3", "endless"});
    ioc(4)->clearLog();
    ASSERT_EQ(run("CPUIOC_HISTORY_READ", "", {}, d.data(), nodePath(4)).rc, 0);
    // First entries of histories 2, 3 and 4. History 1 takes 12500 entries, 12499 read plus a
    // forced marker; history 2 takes its two and its marker; history 3 takes 2099 plus a forced
    // marker. History 4 is still empty, so its marker, entry 14604, is the last, and d[0] is 4 + 8
    // * 14604 = 116836.
    const unsigned h2 = 12501, h3 = h2 + 3, h4 = h3 + 2100, total = h4;
    EXPECT_EQ(d[0], 4 + 8 * total);
    EXPECT_EQ(d[1], 0x01000000u);
    EXPECT_EQ(d[2 * 12499 - 1], 0x01000000u + 12498);
    EXPECT_EQ(d[2 * 12500 - 1], 0xFFFFFFFFu);
    // The second word of a forced marker tells the history, counted from 0: 0xFFFFFFF0 for history
    // 1 and 0xFFFFFFF2 for history 3.
    EXPECT_EQ(d[2 * 12500], 0xFFFFFFF0u);
    EXPECT_EQ(d[2 * h2 - 1], 0x02000000u);
    EXPECT_EQ(d[2 * (h2 + 2) - 1], 0x3FFFFFFFu);
    EXPECT_EQ(d[2 * (h3 + 2099) - 1], 0xFFFFFFFFu);
    EXPECT_EQ(d[2 * (h3 + 2099)], 0xFFFFFFF2u);
    EXPECT_EQ(d[2 * h4 - 1], 0x3FFFFFFFu);
    // Forced markers cost no read, so history 1 counts 12499 and not 12500; the leading 1 is a
    // read outside the history entries.
    EXPECT_EQ(reads(4, 0x40), 1u + 12499 + 3 + 2099 + 1);
}

TEST_F(Errors, PeMsiRecordIsReregisteredAsPbgMinor)
{
    unsigned char rec[128];
    for (unsigned i = 0; i < 128; ++i)
        rec[i] = static_cast<unsigned char>(0x80 + i);
    memcpy(rec, "IOC_O_MSI_PE_ABC", 16);
    unsigned char expect[128];
    memcpy(expect, rec, 128);
    // Copies 14 characters and the terminating zero, 15 bytes in all, so the old name's last
    // character, the 'C' in byte 15, stays.
    memcpy(expect, "IOC_PBG_dMINOR", 15);
    // Byte 20 becomes 0xFF and bytes 21 to 31 become 0; bytes 16 to 19 and those from 32 on keep
    // their old values.
    expect[20] = 0xFF;
    memset(expect + 21, 0, 11);
    unsigned d[32];
    memcpy(d, rec, 128);
    ASSERT_EQ(run("CPUIOC_PE_MSI", "", {}, d, nodePath(7)).rc, 0);
    EXPECT_EQ(memcmp(d, expect, 128), 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(d)[15], 'C');

    memcpy(d, rec, 128);
    EXPECT_EQ(run("CPUIOC_PE_MSI", "", {}, d, kTwoNodes).rc, -1);
    EXPECT_EQ(memcmp(d, rec, 128), 0);
}

TEST_F(Errors, StopWritesTheMaskResetAndParityInOrder)
{
    unsigned d[32] = {};
    ASSERT_EQ(run("CPUIOC_STOP", "", {}, d, nodePath(4)).rc, 0);
    std::vector<std::pair<uint8_t, uint64_t>> order;
    for (const auto& a : ioc(4)->accesses())
        order.emplace_back(a.reg, a.value);
    // The log records reads as well as writes, so equality means exactly three accesses in this
    // order, with no read-back between them.
    EXPECT_EQ(order, (std::vector<std::pair<uint8_t, uint64_t>>{{0x19, 0x80000000u}, {0x00, 0x87000000u},
                                                                 {0x1D, 0x60000000u}}));
    ioc(4)->clearLog();
    // Bit 8 of debug word 40 makes the entry return 0 without touching the controller.
    setDebugWord(40, 0x100);
    ASSERT_EQ(run("CPUIOC_STOP", "", {}, d, nodePath(4)).rc, 0);
    EXPECT_TRUE(ioc(4)->accesses().empty());
}

} // namespace
} // namespace ioctest
