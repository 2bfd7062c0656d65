// Freeze and release of the controllers' register collection.

#include "SbcFixture.h"

#include "model/bob/BobModel.h"

#include <fstream>
#include <sstream>

namespace sbctest {
namespace {

// The freeze register, at the same address in all three kinds of controller. It reads 0 when
// nothing is frozen.
constexpr uint32_t kFreeze = 0x10011C;

// The tests give the same input words to a FREEZE entry and its RELEASE and watch the freeze
// register between them. The release works from its input, so both calls need the same words.
class SbcRc : public SbcProduct {
protected:
    // 33 input words: the select word and the group value words.
    static std::vector<unsigned> in(uint32_t select, std::vector<std::pair<int, uint32_t>> groups)
    {
        // Groups not named stay zero. Group g goes to index 1 + g, so the highest, 31, takes the
        // last word.
        std::vector<unsigned> v(33, 0);
        v[0] = select;
        for (auto& g : groups)
            v[static_cast<size_t>(1 + g.first)] = g.second;
        return v;
    }
};

// (entry, input) -> the bits the freeze sets; the release takes them back.
TEST_F(SbcRc, FreezeSetsTheTableValuesAndReleaseUndoesThem)
{
    struct Case {
        const char* path;
        const char* block;
        int channel;
        std::vector<unsigned> para;
        uint32_t frozen;
    };
    // A group acts only if its select bit is set: the last row has a full value word for group 31
    // but select 0, and freezes nothing. Selecting group 31 without a value freezes nothing
    // either. Group 29 of the chassis controller needs no value, while on the CMU controller it
    // has no effect even with all bits set.
    const Case cases[] = {
        {"/SYSTEM#0/BOBC#0", "BOBC", 24, in(0x80000000, {{31, 0x20400000}}), 0x80008000},
        {"/SYSTEM#0/BOBC#0", "BOBC", 24, in(0x80000000, {}), 0},
        {"/SYSTEM#0/BOBC#0", "BOBC", 24, in(0x20000000, {}), 0x80000000},
        {"/SYSTEM#0/CMUC#2", "CMUC", 18, in(0x20000000, {{29, 0xFFFFFFFF}}), 0},
        {"/SYSTEM#0/CMUC#2", "CMUC", 18, in(0x40000000, {{30, 0x40000000}}), 0x80},
        {"/SYSTEM#0/NODE#3", "NODE_CTL", 3, in(0x10000000, {{28, 0x28000000}}), 0xC0},
        {"/SYSTEM#0/NODE#3", "NODE_CTL", 3, in(0x10000000, {{28, 0x00400000}}), 0x08},
        {"/SYSTEM#0/NODE#3", "NODE_CTL", 3, in(0, {{31, 0xFFFFFFFF}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " select " + std::to_string(c.para[0]));
        const std::string base = std::string("SBC_") + c.block + "_RC_";
        Result r = run(c.path, (base + "FREEZE").c_str(), "", c.para, nullptr);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(reg(c.channel, kFreeze), c.frozen);
        r = run(c.path, (base + "RELEASE").c_str(), "", c.para, nullptr);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        // Back to 0, which also gives the next row on the same controller a clean start.
        EXPECT_EQ(reg(c.channel, kFreeze), 0u);
    }
}

TEST_F(SbcRc, FrozenCaptureRegistersHoldTheirValues)
{
    setReg(7, 0x100400, 0x1111);
    auto para = in(0x80000000, {{31, 0x40000000}});
    ASSERT_EQ(run("/SYSTEM#0/NODE#7", "SBC_NODE_CTL_RC_FREEZE", "", para, nullptr).rc, 0);
    // Written while frozen, so the register must keep 0x1111.
    setReg(7, 0x100400, 0x2222);
    EXPECT_EQ(reg(7, 0x100400), 0x1111u);
    ASSERT_EQ(run("/SYSTEM#0/NODE#7", "SBC_NODE_CTL_RC_RELEASE", "", para, nullptr).rc, 0);
    // The same write now takes effect, which shows that it was the freeze that held it off.
    setReg(7, 0x100400, 0x2222);
    EXPECT_EQ(reg(7, 0x100400), 0x2222u);
}

TEST_F(SbcRc, ChassisReleaseClearsThePsuControllerOnlyForGroup29)
{
    auto* psuc = sp::sim::bob::of(model());
    ASSERT_NE(psuc, nullptr);
    // A two-byte capture, high byte first: 0x12 at 0x18 and 0x34 at 0x19. Both must read 0 after
    // the release.
    ASSERT_TRUE(psuc->setCapture(0x18, 0x1234));
    auto g29 = in(0x20000000, {});
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_FREEZE", "", g29, nullptr).rc, 0);
    Result r = run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_RELEASE", "", g29, nullptr);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0] << " " << r.detail[1] << " "
                       << r.detail[2];
    EXPECT_EQ(psuc->readReg(0x18), 0);
    EXPECT_EQ(psuc->readReg(0x19), 0);
    EXPECT_EQ(reg(24, kFreeze), 0u);
}

// One PSU controller write not acknowledged: the other writes and the
// release are still made, then the release fails with error point 5.
TEST_F(SbcRc, ChassisReleaseGoesOnPastANakedPsuControllerWrite)
{
    auto* psuc = sp::sim::bob::of(model());
    ASSERT_NE(psuc, nullptr);
    // Three captures, with the middle one to be refused, so that the others show whether the
    // release went on.
    for (uint8_t c : {0x18, 0x38, 0x58})
        ASSERT_TRUE(psuc->setCapture(c, 0x1234));
    auto g29 = in(0x20000000, {});
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_FREEZE", "", g29, nullptr).rc, 0);
    ASSERT_EQ(reg(24, kFreeze), 0x80000000u);
    vchassis({"dev", "sp", "8", "0x44", "nak", "0x38", "1"});
    Result r = run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_RELEASE", "", g29, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    EXPECT_EQ(r.detail[0], 5u);
    EXPECT_EQ(r.detail[1], 0u);
    // The writes after the NAKed one were made, and group 29 is released.
    EXPECT_EQ(psuc->readReg(0x18), 0);
    // The refused write left its capture in place.
    EXPECT_NE(psuc->readReg(0x38), 0);
    EXPECT_EQ(psuc->readReg(0x58), 0);
    // The freeze is taken back although the entry returns -1.
    EXPECT_EQ(reg(24, kFreeze), 0u);
}

// A chassis whose tree has no PSU controller.
class SbcRcNoPsuc : public SbcRc {
protected:
    // Drops each line with a PSUC field from the tree's description file and keeps the rest in
    // order.
    void adjustTree() override
    {
        const std::string path = root_.path("/sp/etc/action_sysobj_init.csv");
        std::ifstream in(path);
        std::stringstream out;
        for (std::string line; std::getline(in, line);) {
            if (line.find(",PSUC,") == std::string::npos)
                out << line << "\n";
        }
        // The file is read to the end and closed first, because opening it for output empties it.
        in.close();
        // The temporary stream is destroyed at the end of this statement, which writes the text
        // out and closes the file.
        std::ofstream(path) << out.str();
    }
};

TEST_F(SbcRcNoPsuc, ReleaseOfOtherGroupsDoesNotNeedThePsuController)
{
    auto g31 = in(0x80000000, {{31, 0x40000000}});
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_FREEZE", "", g31, nullptr).rc, 0);
    EXPECT_EQ(reg(24, kFreeze), 0x80000000u);
    Result r = run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_RELEASE", "", g31, nullptr);
    EXPECT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(reg(24, kFreeze), 0u);
    // A release that selects no group succeeds as well.
    EXPECT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_RELEASE", "", in(0, {}), nullptr).rc, 0);
    // Group 29's release clears the PSU controller: without one it fails.
    r = run("/SYSTEM#0/BOBC#0", "SBC_BOBC_RC_RELEASE", "", in(0x20000000, {}), nullptr);
    EXPECT_EQ(r.rc, -1);
    // The code for a missing unit, not the access failure 0x4020000 that a refused write gives.
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.detail[0], 0u);
}

} // namespace
} // namespace sbctest
