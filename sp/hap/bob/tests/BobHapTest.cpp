// The BoB plug-in's PSU controller, PMBus, signal and presence entries.

#include "BobFixture.h"

namespace {

using namespace bobtest;

// Bit 31 of a supply's status word. The power-on tests set it on the supplies that are to be
// switched; a slot without it stays out of the firmware's AC-OK mask.
constexpr uint32_t kInstalled = 0x80000000;

// ---------------------------------------------------------------- READ/WRITE

TEST_F(BobHap, ReadGivesTheWholeRegisterImage)
{
    // The image is three groups of 13 words and then 8 common words, 47 in total. The fill pattern
    // makes sure that the zeros expected below were really stored by the read.
    unsigned img[47];
    std::fill(std::begin(img), std::end(img), 0xAAAAAAAAu);
    // One row mask for each of the three groups, then one for the common rows; bit n selects row
    // n, so these masks select the whole image.
    Result r = psuc("READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(img[11], 0x77u);          // PSONAndCntl of group 0
    EXPECT_EQ(img[13 + 11], 0x77u);     // ... of group 1
    EXPECT_EQ(img[10], 0u);             // PSONCntl
    // Supplies sit in one byte per group: slots 0-2 in bits 0-2 of byte 0, 3-5 in byte 1, 6-8 in
    // byte 2, and slots 9-17 the same way in bits 4-6. Bits 3 and 7 are unused, hence the sevens.
    EXPECT_EQ(img[39], 0x00777777u);    // PresentSts: 18 supplies
    EXPECT_EQ(img[40], 0x00777777u);    // ACOKSts
    EXPECT_EQ(img[41], 0u);             // PWOKSts
    EXPECT_EQ(img[44], 0x0Au);          // PWOKFilter
    EXPECT_EQ(img[45], 0x0103u);        // Version
    EXPECT_EQ(img[46], 0u);             // BobId
}

TEST_F(BobHap, ReadOfOneRowTouchesOnlyItsWord)
{
    // Every row of the common group on its own: one transfer, the
    // controller's register in the row's word (39 + row), nothing else
    // written.
    struct Row {
        uint8_t off;
        unsigned bytes;
    };
    // The index of a row is also its bit in the common mask; the width tells how many bytes reg()
    // has to join for the comparison.
    const Row rows[8] = {{0x80, 4}, {0x84, 4}, {0x88, 4}, {0x8C, 4}, {0xA0, 1}, {0xA1, 2}, {0xF0, 2}, {0xFF, 1}};
    for (unsigned r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        // Also takes new base counts of the device transactions, so that the transfer count below
        // is for this row alone.
        clearPrints();
        unsigned img[47];
        std::fill(std::begin(img), std::end(img), 0xAAAAAAAAu);
        ASSERT_EQ(psuc("READ", {0, 0, 0, 1u << r}, img).rc, 0);
        for (unsigned i = 0; i < 47; ++i)
            EXPECT_EQ(img[i], i == 39 + r ? reg(rows[r].off, rows[r].bytes) : 0xAAAAAAAAu) << i;
        // The reg() calls above read the model directly and do not add to this count.
        EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 1u);
    }
}

TEST_F(BobHap, WriteThenReadFruStatusOfGroupOne)
{
    unsigned img[47] = {};
    // Word 22 is 13 + 9, row 9 of group 1, which is why the mask below is 0x200 in the second
    // parameter.
    img[22] = 0x12345678;
    ASSERT_EQ(psuc("WRITE", {0, 0x200, 0, 0}, img).rc, 0);
    EXPECT_EQ(reg(0x2C, 4), 0x12345678u);   // little-endian at 0x2C
    unsigned back[47] = {};
    ASSERT_EQ(psuc("READ", {0, 0x200, 0, 0}, back).rc, 0);
    EXPECT_EQ(back[22], 0x12345678u);
    // The check enable and FRU status words as the PSU utilities select them.
    img[13 * 0 + 8] = 0x33;
    // Mask bit 8 of group 0 takes word 8 to register 0x08. The old value in word 22 is still in
    // the buffer but is not selected, so it is not written again.
    ASSERT_EQ(psuc("WRITE", {0x100, 0, 0, 0}, img).rc, 0);
    EXPECT_EQ(reg(0x08, 1), 0x33u);
}

TEST_F(BobHap, SingleRegisterAccessAndItsArgumentChecks)
{
    unsigned d[1] = {0x5A};
    // The parameters are the register offset and the number of bytes; the value travels in the low
    // bytes of the data word.
    ASSERT_EQ(psuc("WRITE_SPECIFIC", {0x48, 1}, d).rc, 0);
    EXPECT_EQ(reg(0x48, 1), 0x5Au);
    d[0] = 0;
    ASSERT_EQ(psuc("READ_SPECIFIC", {0xF0, 2}, d).rc, 0);
    EXPECT_EQ(d[0], 0x0103u);
    struct Bad {
        unsigned off, bytes;
    } bad[] = {{0x10, 0}, {0x10, 5}, {0x100, 1}, {0xFFFFFFFF, 4}};
    // A width of 1 to 4 and an offset up to 0xFF are accepted. The last pair matters because
    // 0xFFFFFFFF + 4 wraps to 3 in 32 bits, so a check of the sum alone would let it pass.
    for (const Bad& b : bad) {
        Result r = psuc("READ_SPECIFIC", {b.off, b.bytes}, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u) << b.off << " " << b.bytes;
    }
    EXPECT_TRUE(printed("NG"));
}

TEST_F(BobHap, UnknownModeAndMissingControllerAreRefused)
{
    unsigned d[47] = {};
    Result r = psuc("READ_ALL", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020001u);
    // The unit blamed is the PSU controller found for the chassis controller, not the unit the
    // entry was called with.
    EXPECT_EQ(r.errUnits, std::vector<std::string>{"/SYSTEM#0/IORC#0/PSUC#0"});
    // run() turns a null mode into an empty string, which is refused like an unknown name.
    r = psuc(nullptr, {0, 0, 0, 0}, d);
    EXPECT_EQ(r.code, 0x1020001u);
    // A node in place of the chassis controller is refused with a different code, 0x1020000,
    // although mode and masks are good.
    r = run("/SYSTEM#0/NODE#0", "BOB_R_BOBC_PSUC", "READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u);
}

TEST_F(BobHap, BoardTestModeSkipsTheController)
{
    // The flags take effect at the next call, because run() copies them into the root's setup data
    // before it starts the entry.
    debugFlags[1] = 0x2;
    unsigned img[47];
    std::fill(std::begin(img), std::end(img), 0xAAAAAAAAu);
    ASSERT_EQ(psuc("READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img).rc, 0);
    EXPECT_EQ(img[39], 0u);   // the cleared buffer, nothing read
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 0u);
    EXPECT_TRUE(printed("LGA BOARD MODE: PSUC I2C Access skipped(dbgflg=1)"));
    // Power-on and standby report success in this mode as well; the transfer count after them is
    // still zero, so neither reached the controller.
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "PSON").rc, 0);
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "STBYON").rc, 0);
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 0u);
}

TEST_F(BobHap, BoardTestModeSkipsTheFruRomsOfSupplies)
{
    debugFlags[1] = 0x2;
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "I2C_FRUROM", {0, 2}).rc, 0);
    EXPECT_TRUE(printed("LGA BOARD MODE: PSU-FRUROM I2C Access skipped(dbgflg=1)"));
    // Out of board test mode the ROM is read.
    clearPrints();
    debugFlags[1] = 0;
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "I2C_FRUROM", {0, 2}).rc, 0);
    // The print record was cleared before the second call; otherwise the line of the first call
    // would still be found here.
    EXPECT_FALSE(printed("LGA BOARD MODE: PSU-FRUROM I2C Access skipped(dbgflg=1)"));
}

TEST_F(BobHap, ControllerAccessFailureFailsTheEntry)
{
    // Makes the controller refuse its transfers. The refused transfer still counts as a
    // transaction of the device, which is how the single attempt below can be seen.
    vchassis({"dev", "sp", "8", "0x44", "nak", "-1", "1"});
    unsigned img[47] = {};
    Result r = psuc("READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 1u);   // no retry on the controller
    EXPECT_TRUE(printed("i2c access result=-1 unit_type=294"));
}

// ---------------------------------------------------------------- ADD/REMOVE

TEST_F(BobHap, AddWithNoSupplyTouchesNothing)
{
    // In ADD and REMOVE bit n of the parameter is supply n. An empty mask is a success and not an
    // argument error, and no data buffer is needed.
    EXPECT_EQ(psuc("ADD", {0}, nullptr).rc, 0);
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 0u);
}

TEST_F(BobHap, RemoveThenAddASupply)
{
    unsigned img[47] = {};
    // Word 10 is PSONCntl of group 0, selected by mask bit 10 (0x400) in the write below.
    img[10] = 0x07;   // slots 0-2 on
    ASSERT_EQ(psuc("WRITE", {0x400, 0, 0, 0}, img).rc, 0);
    // Power-good follows the switch-on with a delay. Without this wait the removal could find the
    // supply still down, and its drop would prove nothing.
    ASSERT_TRUE(waitPwok(1));
    reg(0x08, 1);
    ASSERT_EQ(psuc("REMOVE", {0x2}, nullptr).rc, 0);
    EXPECT_FALSE(power_->slot(1).pson);
    EXPECT_FALSE(power_->slot(1).pwok);
    EXPECT_TRUE(power_->slot(0).pson);
    // REMOVE clears just the supply's bit in PSONAndCntl: 0x77 without bit 1 is 0x75. The
    // neighbours keep their bits and stay on.
    EXPECT_EQ(reg(0x14, 1), 0x75u);
    EXPECT_TRUE(printed("PSU#1 Remove PSON_AndCtrl=0x77 BF"));
    EXPECT_TRUE(printed("PSU#1 Remove PSON_AndCtrl=0x75 AF"));
    EXPECT_TRUE(printed("OK"));

    ASSERT_EQ(psuc("ADD", {0x2}, nullptr).rc, 0);
    EXPECT_EQ(reg(0x14, 1), 0x77u);
    // ADD also enables the check of the supply, bit 1 of register 0x08, which was not set before.
    EXPECT_EQ(reg(0x08, 1), 0x02u);
    EXPECT_TRUE(power_->slot(1).pson);
    // The PS-ON word still held 0x07 before the ADD, so the removal had switched the supply off
    // through PSONAndCntl alone.
    EXPECT_TRUE(printed("PSU#1 -> Byte0 Add PSON_Ctrl=0x07_00_00_00 BF"));
    EXPECT_TRUE(waitPwok(1));
}

TEST_F(BobHap, RemoveOfASupplyWhosePowerGoodStaysHighFailsAfterTwentyPolls)
{
    vchassis({"psu", "1", "pwok-stuck"});
    // The record of waits starts anew here, so the count below covers the removal only.
    clk::clearRequestedWaits();
    Result r = psuc("REMOVE", {0x2}, nullptr);
    EXPECT_EQ(r.rc, -1);
    std::vector<uint64_t> w = waitsMs();
    // Twenty polls of 150 ms make 3 s of requested time. The record holds the times asked for, not
    // the scaled ones. The printed count is 19 because it starts at 0.
    EXPECT_EQ(std::count(w.begin(), w.end(), 150u), 20);
    EXPECT_TRUE(printed("NG - wait read count = 19"));
    EXPECT_TRUE(printed("NG - PSU#1 - PSON/PWOK is High"));
    EXPECT_EQ(r.code, 0x4020007u);
    // The RAS code fills detail words 0-3, four characters a word with the first in the low byte.
    // The position follows from word 4 and the values for diagnosis from word 8.
    EXPECT_EQ(rasOf(r), "BOB_PSU0109");
    EXPECT_EQ(r.detail[4], 1u);    // position 1: the supply
    EXPECT_EQ(r.detail[5], 0u);
    EXPECT_EQ(r.detail[8], 0x2u);  // para[0]
    EXPECT_EQ(r.detail[9], 0u);    // PS-ON mask
    EXPECT_EQ(r.detail[10], 0x2u); // PWOK mask
}

TEST_F(BobHap, RemoveReportsASlotAboveTwoThatStaysUp)
{
    // Slot 9 is in group 0 at bit 4; a supply there whose power-good stays
    // high is a failed removal like any other.
    vchassis({"psu", "9", "pwok-stuck"});
    // The parameter and the masks in the error detail use bit 9 for supply 9; only the
    // controller's registers have it at bit 4. A mix-up of the two numberings would show in detail
    // word 10.
    Result r = psuc("REMOVE", {1u << 9}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(printed("NG - PSU#9 - PSON/PWOK is High"));
    EXPECT_EQ(rasOf(r), "BOB_PSU0109");
    EXPECT_EQ(r.detail[4], 9u);
    EXPECT_EQ(r.detail[10], 1u << 9);
}

// ---------------------------------------------------------------- power on/off

TEST_F(BobHap, PowerOnSwitchesInstalledAcOkSuppliesOneAtATime)
{
    for (const char* p : {"/SYSTEM#0/PSU#0", "/SYSTEM#0/PSU#1", "/SYSTEM#0/PSU#9"})
        setStatus(p, kInstalled);
    // The extra bit keeps supply 2 out of the firmware's mask even though it is installed and its
    // AC is good.
    setStatus("/SYSTEM#0/PSU#2", kInstalled | 0x1000);   // kept off by another subsystem
    setAvailableSlots(3);
    clk::clearRequestedWaits();
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PSON").rc, 0);
    // The mask used is the controller's AC-OK and the firmware's view combined: 0x3ffff & 0x203 =
    // 0x203, supplies 0, 1 and 9.
    EXPECT_TRUE(printed("acok=0x00000203(hw:0x0003ffff,fw:0x00000203)"));
    // One wait of 1200 ms comes first, then 400 ms for each of the three supplies switched, then
    // 500 ms at the end. The number of 400s shows that they were not switched together.
    EXPECT_EQ(waitsMs(), (std::vector<uint64_t>{1200, 400, 400, 400, 500}));
    // Slots 0 and 1 are bits 0 and 1, and slot 9 is bit 4 of the same byte: 0x01 + 0x02 + 0x10 =
    // 0x13.
    EXPECT_EQ(reg(0x10, 4), 0x13u);   // slots 0, 1 and 9
    EXPECT_EQ(reg(0xA0, 1), 0x01u);   // three slots: one failing supply tolerated
    EXPECT_EQ(reg(0x16, 1), 0xFFu);
    EXPECT_TRUE(printed("pwok compare en reg write exec"));
    EXPECT_TRUE(power_->slot(9).pson);
    EXPECT_FALSE(power_->slot(2).pson);

    // A second power-on while the compare is enabled is refused.
    Result r = call("/SYSTEM#0/BOBC#0", "PSON");
    EXPECT_EQ(r.rc, -1);
    // The refusal rests on the compare enable at register 0x16, which the first power-on left at
    // 0xFF.
    EXPECT_EQ(r.code, 0x4020005u);
    EXPECT_TRUE(printed("NG : pon-pon operation check"));

    // Power-off has to clear the compare enable along with the PS-ON bits, or the next power-on
    // would be refused as above.
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PSOFF").rc, 0);
    EXPECT_EQ(reg(0x16, 1), 0u);
    EXPECT_EQ(reg(0x10, 4), 0u);
    EXPECT_FALSE(power_->slot(0).pson);
}

TEST_F(BobHap, PowerGoodThatNeverComesFiresTheCompare)
{
    setStatus("/SYSTEM#0/PSU#0", kInstalled);
    setStatus("/SYSTEM#0/PSU#1", kInstalled);
    setAvailableSlots(2);
    // Supply 1 is switched on but does not report power-good. With two slots available, that is
    // enough to make the compare fire.
    vchassis({"psu", "1", "pwok-fail"});
    Result r = call("/SYSTEM#0/BOBC#0", "PSON");
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(printed("NG - COMPARE_ISSUED PWOK"));
    EXPECT_EQ(r.code, 0x4020007u);
    EXPECT_EQ(rasOf(r), "BOB_POW0208");
    // Unlike a failed removal, this error names no supply and carries no masks: the position and
    // the values after it are zero.
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(r.detail[i], 0u) << i;
    EXPECT_EQ(reg(0x16, 1), 0u);      // the compare stays disabled
    EXPECT_TRUE(power_->slot(0).pwok);  // the supplies stay on
}

TEST_F(BobHap, UnknownSlotCountGivesCompareZeroAndTheRecoveryText)
{
    setStatus("/SYSTEM#0/PSU#0", kInstalled);
    // One slot is not a count the power-on knows, so it takes the recovery path and uses compare
    // value 0.
    setAvailableSlots(1);
    debugFlags[0] = 0x2;   // leave the compare disabled
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PSON").rc, 0);
    EXPECT_TRUE(printed("current_system_info.available_psu_slots iorc frurom error recovery"));
    // The compare register already holds 0, so the write is left out. The enable is left out for
    // another reason, the debug flag set above.
    EXPECT_TRUE(printed("pwok compare reg write skipped(already set)"));
    EXPECT_TRUE(printed("pwok compare en reg write skipeed(dbgflg=1)"));
    EXPECT_EQ(reg(0x16, 1), 0u);
}

TEST_F(BobHap, StandbyEnablesTheCheckOfAllSixSlots)
{
    // No supply was marked installed in this test: standby enables bits 0-2 and 4-6, which is
    // 0x77, whatever the status words say.
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "STBYON").rc, 0);
    EXPECT_EQ(reg(0x08, 1), 0x77u);
    EXPECT_TRUE(printed("BOB#0 PSU_CheckEn=0x77"));
}

// ---------------------------------------------------------------- PMBus

TEST_F(BobHap, SupplyReadRetriesThenSucceedsWithARecoveredError)
{
    unsigned out[4] = {};
    unsigned on[1] = {0x02};
    // Bit 1 of register 0x10 switches supply 1 on, so that its output can be read as 12 V below.
    ASSERT_EQ(psuc("WRITE_SPECIFIC", {0x10, 4}, on).rc, 0);
    ASSERT_TRUE(waitPwok(1));
    // Supply 1 is on bus 3, one above supply 0, at the same address. Two refusals leave the third
    // try to succeed.
    chassis_->spI2cBus(3).injectNak(sp::sim::bob::kPsuAddr, 2);
    clk::clearRequestedWaits();
    Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {1, 0x8B}, out);
    // The data is valid; the error record says the access needed retries.
    EXPECT_NEAR(out[0] / 512.0, 12.0, 0.1);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020001u);
    // One wait of 100 ms follows each failed try; the good one adds none.
    EXPECT_EQ(waitsMs(), (std::vector<uint64_t>{100, 100}));
}

TEST_F(BobHap, SupplyReadFailingFourTimesIsAnAccessError)
{
    unsigned out[4] = {0xDEAD};
    // Four refusals use up the first try and its three retries. One fewer would still end as a
    // recovered error with data.
    chassis_->spI2cBus(2).injectNak(sp::sim::bob::kPsuAddr, 4);
    clk::clearRequestedWaits();
    Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {0, 0x88}, out);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    // The last failure is followed by a wait too, so there are four waits and not three. The
    // caller's buffer keeps its old content.
    EXPECT_EQ(waitsMs(), (std::vector<uint64_t>{100, 100, 100, 100}));
    EXPECT_EQ(out[0], 0xDEADu);
}

TEST_F(BobHap, CommandsWithoutAThirtyTwoBitRowAreRefusedWithoutAccess)
{
    // 0x34 and 0xFC have no row in the standard table. 0x1A has one, but its size entry is 7,
    // which a 32-bit read does not take.
    for (unsigned code : {0x34u, 0x1Au, 0xFCu}) {
        unsigned out[4] = {};
        Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {0, code}, out);
        EXPECT_EQ(r.rc, -1) << code;
        EXPECT_EQ(r.code, 0x1020002u) << code;
    }
    // Counts the transactions on the three watched supply buses together, so a command sent to a
    // wrong supply would show as well.
    EXPECT_EQ(transfers(sp::sim::bob::kPsuAddr), 0u);
    unsigned out[4] = {};
    // Supplies are numbered 0 to 17, so 18 is the first number outside. It gives the unit error,
    // not the argument error of the loop above.
    Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {18, 0x8B}, out);
    EXPECT_EQ(r.code, 0x1020000u);   // no PSU#18
    EXPECT_TRUE(printed("PSU max_unit=18"));
}

TEST_F(BobHap, VoutConversionCachesTheModeOfEverySupplyNumber)
{
    // RTLD_NOLOAD gives a handle to the plug-in already in the process, not a new load, so the
    // pointers reach the very caches that the entries use.
    auto* psuCache = static_cast<uint8_t*>(dlsym(dlopen(BOB_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), "vout_mode_psu"));
    auto* polCache = static_cast<uint8_t*>(dlsym(dlopen(BOB_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), "vout_mode_pol"));
    ASSERT_NE(psuCache, nullptr);
    ASSERT_NE(polCache, nullptr);
    unsigned d[1] = {0x0600};
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "VOUT", {2}, d).rc, 0);
    // The supply's mode 0x17 means an exponent of -9: 0x0600 is 1536, and 1536 / 512 = 3 V, given
    // in millivolts. The result replaces the raw word in the buffer.
    EXPECT_EQ(d[0], 3000u);
    // Supply 12 answers at slot 2's address; its entry lies beyond three
    // supplies and must not land in the regulators' cache.
    uint8_t pol[40];
    // A copy taken before the call, so that a write past the supplies' cache shows as a difference
    // in the regulators' one.
    std::memcpy(pol, polCache, sizeof pol);
    d[0] = 0x1800;
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "VOUT", {12}, d).rc, 0);
    EXPECT_EQ(d[0], 12000u);
    EXPECT_EQ(psuCache[12], 0x17);
    EXPECT_EQ(std::memcmp(pol, polCache, sizeof pol), 0);
}

TEST_F(BobHap, LinearConversionIsSigned)
{
    struct Case {
        uint32_t word;
        int32_t value;
    } cases[] = {{0xD280, 10000}, {0x0805, 10000}, {0xF7EC, -5000}, {0xE7FF, -62}, {0x5BFF, 2095104000}};
    // The result comes back in an unsigned data word, so it is read as signed: -5000 is stored as
    // 0xFFFFEC78.
    for (const Case& c : cases) {
        unsigned d[1] = {c.word};
        ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "LINEAR", {}, d).rc, 0) << std::hex << c.word;
        EXPECT_EQ(static_cast<int32_t>(d[0]), c.value) << std::hex << c.word;
    }
    // 1023 * 4096 * 1000 = 4190208000 is above 2147483647, the largest signed 32-bit value. The
    // entry fails and leaves the raw word in place.
    unsigned d[1] = {0x63FF};
    Result r = call("/SYSTEM#0/BOBC#0", "LINEAR", {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020005u);
    EXPECT_EQ(d[0], 0x63FFu);
}

TEST_F(BobHap, ErrorStatusReadsOnlyTheSelectedRegistersOfSelectedSupplies)
{
    vchassis({"psu", "1", "acoff"});
    unsigned d[64];
    std::fill(std::begin(d), std::end(d), 0xEEEEEEEEu);
    // The first mask selects supplies (bit 1) and the second registers: 0x109 is bits 0, 3 and 8.
    // Results go to word 16 * unit + register bit, so the rest of the buffer must keep its fill
    // pattern.
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PMBUS_STATUS", {0x2, 0x109}, d).rc, 0);
    // Unit 1 of the list is PSU#1: words 16 + j.
    EXPECT_EQ(d[16 + 0] & 0x2000, 0x2000u);   // STATUS_WORD: input
    EXPECT_EQ(d[16 + 3], 0x18u);              // STATUS_INPUT
    EXPECT_EQ(d[16 + 8], 0x1u);               // 0xFC: AC lost in the fault history
    EXPECT_EQ(d[16 + 1], 0xEEEEEEEEu);
    EXPECT_EQ(d[0], 0xEEEEEEEEu);
}

// ---------------------------------------------------------------- signals

TEST_F(BobHap, EmergencyCheckSeesAnInjectedSignal)
{
    // 0x140 sets two signals at once, bits 6 and 8, to show which one is reported.
    vchassis({"set", "cmuc0", "0x40080", "0x140"});
    Result r = call("/SYSTEM#0/CMUC#0", "EPO_CMUC", {0xFFFFFFFF});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020007u);
    // Both signals are detected, but the code is that of the lowest bit, 6. Bit 8 gets its own
    // code further down, when the check mask leaves bit 6 out.
    EXPECT_EQ(rasOf(r), "BOB_COL0022");
    EXPECT_EQ(r.detail[4], 0u);   // position byte 1 = 0
    // The values are the status register, the check mask and the two combined: 0x140 & 0xFFFFFFFF
    // = 0x140.
    EXPECT_EQ(r.detail[8], 0x140u);
    EXPECT_EQ(r.detail[9], 0xFFFFFFFFu);
    EXPECT_EQ(r.detail[10], 0x140u);
    EXPECT_EQ(r.detail[11], 0u);
    EXPECT_TRUE(printed("emergency signal status reg.=0x00000140 chken=0xffffffff detect=0x00000140"));
    EXPECT_TRUE(printed("SBC_C signal detect rasid=BOB_COL0022 part1_pos1=0"));

    r = call("/SYSTEM#0/CMUC#0", "EPO_CMUC", {0x100});
    EXPECT_EQ(rasOf(r), "BOB_POL0300-0");
    EXPECT_EQ(r.detail[4], 10u << 8);   // position byte 1 = 10
    // Mask 0x3 selects neither of the raised signals, so the entry succeeds although the register
    // still holds 0x140.
    EXPECT_EQ(call("/SYSTEM#0/CMUC#0", "EPO_CMUC", {0x3}).rc, 0);

    // A reserved signal of the chassis controller still counts (leakage).
    vchassis({"set", "bobc", "0x40080", "0x80000000"});
    r = call("/SYSTEM#0/BOBC#0", "EPO_BOBC", {0xFFFFFFFF});
    EXPECT_EQ(rasOf(r), "RSV_LEAK");
    vchassis({"set", "node5", "0x40080", "0x10000"});
    r = call("/SYSTEM#0/NODE#5", "EPO_NODE", {0xFFFFFFFF});
    // The meaning of a bit depends on the kind of controller: the node has its own codes, here for
    // bit 16.
    EXPECT_EQ(rasOf(r), "BOB_COL0023");
}

TEST_F(BobHap, SignalEntriesReadAndWriteOneController)
{
    vchassis({"set", "cmuc2", "0x40080", "0x140"});
    unsigned d[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/CMUC#2", "BOB_R_CMUC_SBC", "READ_EMGSIGSTS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x140u);
    // The register is filled with ones first, so that the zero written by the entry can be told
    // from a write that did not happen.
    vchassis({"set", "cmuc3", "0x400c4", "0xffffffff"});
    d[0] = 0;
    ASSERT_EQ(run("/SYSTEM#0/CMUC#3", "BOB_R_CMUC_SBC", "WRITE_EMGACTSTMSK", {}, d).rc, 0);
    // Each controller has a window of 1 << 21 bytes. Nodes start at window 0, CMU controllers at
    // 16 (number 3 is 19), and the chassis controller is window 24, at 0x3000000.
    EXPECT_EQ(chassis_->readReg((19u << 21) | 0x400C4, 4), 0u);
    vchassis({"set", "cmuc4", "0x400c4", "0xffffffff"});
    // These entries take exactly one unit. With two the call is refused before any write: the
    // register of the first unit keeps its ones, and no unit is blamed.
    Result r = run("/SYSTEM#0/CMUC#4,/SYSTEM#0/CMUC#5", "BOB_R_CMUC_SBC", "WRITE_EMGACTSTMSK", {}, d);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_TRUE(r.errUnits.empty());
    EXPECT_EQ(chassis_->readReg((20u << 21) | 0x400C4, 4), 0xFFFFFFFFu);
    r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_SBC", "READ_EMGSIG", {}, d);
    EXPECT_EQ(r.code, 0x1020001u);
    d[0] = 0x1234;
    ASSERT_EQ(run("/SYSTEM#0/NODE#1", "BOB_R_NODE_SBC", "WRITE_EMGSIGCHKEN", {}, d).rc, 0);
    EXPECT_EQ(chassis_->readReg((1u << 21) | 0x40084, 4), 0x1234u);
}

TEST_F(BobHap, NodeSwitchingWritesInItsOrder)
{
    const uint32_t base = 3u << 21;
    // Both hooks add to one list, so the order between the two registers can be compared. They
    // pass the writes on to the controller.
    recordWrites(base | 0x40700);
    recordWrites(base | 0x160010);
    ASSERT_EQ(call("/SYSTEM#0/NODE#3", "SIOFF").rc, 0);
    // Switching off writes 0x40700 first and 0x160010 second. Switching on undoes the two steps in
    // reverse, so a change to one sequence needs the matching change in the other.
    EXPECT_EQ(sbcWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{base | 0x40700, 0x01},
                                                                              {base | 0x160010, 0x80}}));
    // Empties the list of writes as well; the hooks stay in place for the next call.
    clearPrints();
    ASSERT_EQ(call("/SYSTEM#0/NODE#3", "SION").rc, 0);
    EXPECT_EQ(sbcWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{base | 0x160010, 0x00},
                                                                              {base | 0x40700, 0x00}}));
    struct Case {
        unsigned on, standby, value;
    } cases[] = {{0, 1, 0x20}, {1, 0, 0x21}, {1, 1, 0x21}, {0, 0, 0x00}};
    // Standby alone gives 0x20. With power on the value is 0x21 whether standby is asked for or
    // not, so the on flag brings the standby bit with it.
    for (const Case& c : cases) {
        ASSERT_EQ(call("/SYSTEM#0/NODE#3", "NODE_PON", {c.on, c.standby}).rc, 0);
        EXPECT_EQ(chassis_->readReg(base | 0x40040, 1), c.value);
    }
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "BOBC_AS", {1}).rc, 0);
    EXPECT_EQ(chassis_->readReg(0x3000000 | 0x400C4, 4), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- presence

TEST_F(BobHap, PresenceOfCmusGiousAndOpticalModules)
{
    unsigned d[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    // Ten units are present: bits 0-7 and, in the next byte, bits 8 and 9.
    EXPECT_EQ(d[0], 0x3FFu);
    vchassis({"set", "bobc", "0x40010", "0x203", "2"});
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x203u);
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "CMUGIOU", {}, d).rc, 0);
    // The internal function must agree with the entry that reads the same register.
    EXPECT_EQ(d[0], 0x203u);
    vchassis({"set", "cmuc1", "0x40010", "0xfffffff7", "4"});
    ASSERT_EQ(run("/SYSTEM#0/CMUC#1", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0xF7u);   // an 8-bit register
    // The presence interrupt registers latch changes and clear by writing
    // 1s: the write's width shows in which latched bits it clears (8 bits on
    // a CMU controller, 16 on the chassis controller).
    vchassis({"envintr", "aoc", "1", "0", "pull"});
    vchassis({"envintr", "aoc", "1", "2", "pull"});
    // Modules 0 and 2 were pulled, so bits 0 and 2 are latched: 1 + 4 = 5.
    ASSERT_EQ(chassis_->readReg((17u << 21) | 0x40014, 1), 0x05u);
    // Only the low byte of 0x1204 counts here. Its 0x04 clears bit 2 and leaves bit 0 latched.
    ASSERT_EQ(run("/SYSTEM#0/CMUC#1", "BOB_I_CMUC_UNIT_PRSNT", "WRITE_PRSNTINT", {0x1204}, d).rc, 0);
    EXPECT_EQ(chassis_->readReg((17u << 21) | 0x40014, 1), 0x01u);
    vchassis({"envintr", "cmu", "1", "pull"});
    vchassis({"envintr", "giou", "1", "pull"});
    ASSERT_EQ(chassis_->readReg(0x3000000 | 0x40014, 2), 0x0202u);
    // 0x10200 cut to 16 bits is 0x0200, which clears bit 9 and leaves bit 1. A write of 8 bits
    // would carry only zeros and clear nothing.
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "WRITE_PRSNTINT", {0x10200}, d).rc, 0);
    EXPECT_EQ(chassis_->readReg(0x3000000 | 0x40014, 2), 0x0002u);
    Result r = run("/SYSTEM#0/CMUC#0,/SYSTEM#0/CMUC#1", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_TRUE(printed("UNIT NG max_unit=2"));
    r = run("/SYSTEM#0/CMUC#0", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNT", {}, d);
    EXPECT_EQ(r.code, 0x1020001u);
}

// ---------------------------------------------------------------- whole entries

TEST_F(BobHap, ReadShowsASupplyPulledFromTheChassis)
{
    unsigned img[47] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(img[11], 0x77u);
    EXPECT_EQ(img[39], 0x00777777u);
    EXPECT_EQ(img[45], 0x0103u);
    vchassis({"psu", "4", "pull"});
    // Common mask 0x3 refreshes the presence and AC-OK words. Slot 4 is bit 1 of byte 1, so that
    // byte goes from 0x77 to 0x75 in both.
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", {0, 0, 0, 0x3}, img).rc, 0);
    EXPECT_EQ(img[39], 0x00777577u);
    EXPECT_EQ(img[40], 0x00777577u);
}

TEST_F(BobHap, WriteAndAddChangeTheController)
{
    unsigned img[47] = {};
    img[8] = 0x11;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "WRITE", {0x100, 0, 0, 0}, img).rc, 0);
    auto* power = sp::sim::bob::of(vc_->model());
    EXPECT_EQ(power->readReg(0x08), 0x11);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "ADD", {0x4}, nullptr).rc, 0);
    // ADD sets its bit and keeps the others: 0x11 | 0x04 = 0x15.
    EXPECT_EQ(power->readReg(0x08), 0x15);
    // PS-ON was not written in this test, so ADD itself must have switched the supply on.
    EXPECT_TRUE(power->slot(2).pson);
}

TEST_F(BobHap, RemoveWithPowerGoodStuckHighGivesItsRasCodeAfterTwentyWaits)
{
    vchassis({"psu", "0", "pwok-stuck"});
    clk::clearRequestedWaits();
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "REMOVE", {0x1}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020007u);
    EXPECT_EQ(rasOf(r), "BOB_PSU0109");
    // Position 0 looks the same as no position, so the masks in words 8 and 10 are what identifies
    // supply 0 here.
    EXPECT_EQ(r.detail[4], 0u);
    EXPECT_EQ(r.detail[8], 1u);
    EXPECT_EQ(r.detail[10], 1u);
    std::vector<uint64_t> w = clk::requestedWaitsUs();
    // The same twenty polls, checked in microseconds as the clock records them.
    EXPECT_EQ(std::count(w.begin(), w.end(), 150000u), 20);
}

TEST_F(BobHap, PmbusReadOfASupplyAndTheEmergencyCheck)
{
    unsigned d[4] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "PMBUS_READ", {1, 0x20}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    // Command 0x20 gives the output mode. Its exponent of -9 is what turns the raw 0x0600 of the
    // next call into 3000 mV.
    EXPECT_EQ(d[0], 0x17u);
    d[0] = 0x0600;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "VOUT", {1}, d).rc, 0);
    EXPECT_EQ(d[0], 3000u);

    vchassis({"set", "cmuc0", "0x40080", "0x140"});
    r = run("/SYSTEM#0/CMUC#0", "BOBT_CALL", "EPO_CMUC", {0xFFFFFFFF}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(rasOf(r), "BOB_COL0022");
    EXPECT_EQ(r.detail[8], 0x140u);
    EXPECT_EQ(r.detail[10], 0x140u);
}

TEST_F(BobHap, PowerOnSwitchesTheInstalledSuppliesOneAtATime)
{
    for (const char* p : {"/SYSTEM#0/PSU#0", "/SYSTEM#0/PSU#2"}) {
        uint32_t rec[8] = {0x80000000};
        TreePath(p).getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
    }
    // The root's record is written whole, with byte 14 as the number of available supply slots and
    // the rest zero.
    uint8_t sys[2048] = {};
    sys[14] = 2;
    Component::getRoot()->setProperty(PROP_CURRENT_INFO, sys, sizeof sys);
    clk::clearRequestedWaits();
    unsigned d[4] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "PSON", {}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    // Two supplies are switched, so there are two waits of 400000 us between the first and the
    // last one.
    EXPECT_EQ(clk::requestedWaitsUs(), (std::vector<uint64_t>{1200000, 400000, 400000, 500000}));
    auto* power = sp::sim::bob::of(vc_->model());
    // Slots 0 and 2 are bits 0 and 2, 0x05. Slot 1 lies between them but is not marked installed,
    // so it is skipped.
    EXPECT_EQ(power->readReg(0x10), 0x05);
    EXPECT_EQ(power->readReg(0x16), 0xFF);
    EXPECT_TRUE(power->slot(0).pwok);
    EXPECT_FALSE(power->slot(1).pson);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "PSOFF", {}, d).rc, 0);
    EXPECT_FALSE(power->slot(0).pson);
}

TEST_F(BobHap, PresenceThroughTheDriver)
{
    unsigned d[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x3FFu);
    ASSERT_EQ(run("/SYSTEM#0/CMUC#5", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    // On the untouched default chassis this controller reports three modules, bits 0-2.
    EXPECT_EQ(d[0], 0x7u);
}

} // namespace
