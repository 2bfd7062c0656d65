// Power monitor thresholds, control initialisation, diagnosis and I2C
// history release.

#include "SbcFixture.h"

#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"

#include <cstring>

namespace sbctest {
namespace {

using sp::sysobj::Component;

// Adds a way to store setup data on the root component, from which the entries under test take
// their flags and thresholds.
class SbcSetup : public SbcProduct {
protected:
    // The system's setup data: debug flag words and the two thresholds.
    void setSetup(uint32_t flag1, uint32_t flag44, uint16_t pwknob, uint16_t epo)
    {
        // The whole 768-byte property is replaced, so whatever is not passed in becomes zero. Flag
        // word 1 is at byte 4, flag word 44 at byte 176, and the two 16-bit thresholds follow each
        // other at bytes 568 and 570.
        std::vector<unsigned char> s(768, 0);
        std::memcpy(&s[4], &flag1, 4);
        std::memcpy(&s[44 * 4], &flag44, 4);
        std::memcpy(&s[568], &pwknob, 2);
        std::memcpy(&s[570], &epo, 2);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_GT(Component::getRoot()->setProperty(PROP_SETUP_INFO, s.data(), static_cast<unsigned>(s.size())),
                  0u);
    }
};

// A fresh root carries the installed thresholds; platform initialisation's
// "WRITE" puts them into the controller.
TEST_F(SbcSetup, FreshRootCarriesTheInstalledThresholds)
{
    std::vector<unsigned char> s(768, 0);
    ASSERT_EQ(Component::getRoot()->getProperty(PROP_SETUP_INFO, s.data(), 768u), 768u);
    uint16_t pwknob = 0, epo = 0;
    std::memcpy(&pwknob, &s[568], 2);
    std::memcpy(&epo, &s[570], 2);
    // The installed values are not fixed by the test: they need only be nonzero, and the registers
    // are compared with whatever was found.
    EXPECT_NE(pwknob, 0u);
    EXPECT_NE(epo, 0u);
    // The first 256 bytes are flag words 0 to 63, which takes in words 1 and 44 used by the
    // control initialisation.
    EXPECT_EQ(std::vector<unsigned char>(s.begin(), s.begin() + 256), std::vector<unsigned char>(256, 0))
        << "no debug flag is set by default";
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON", "WRITE", {}, nullptr).rc, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON_SHUTDOWN", "WRITE", {}, nullptr).rc, 0);
    EXPECT_EQ(reg(24, 0x110008, 2), pwknob);
    EXPECT_EQ(reg(24, 0x11000C, 2), epo);
    unsigned d[1] = {0};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON_SHUTDOWN", "READ", {}, d).rc, 0);
    EXPECT_EQ(d[0], epo);
}

// Defaults go only into properties never written; bad rows are skipped.
TEST_F(SbcSetup, SetupDefaultsKeepStoredDataAndSkipBadRows)
{
    // Written before the defaults are installed, so the file's 0x0BB8 for offset 568 meets a
    // property that already has data and must lose to 0x1111.
    setSetup(0, 0, 0x1111, 0x2222);
    // The good row at offset 8 comes after the bad ones, so a bad row must not end the reading.
    // 0x1FFFF needs 17 bits and cannot fit a 2-byte field; the last row lacks its offset, size and
    // value.
    root_.writeFile("/sp/etc/more_defaults.csv", "# comment\n"
                                                 "/SYSTEM#0,PROP_SETUP_INFO,568,2,0x0BB8,pwknob_threshold\n"
                                                 "/SYSTEM#0,PROP_SETUP_ZCM_INFO,4,2,0x1FFFF,too wide\n"
                                                 "/SYSTEM#0,PROP_SETUP_ZCM_INFO,8251,2,0x1,past the end\n"
                                                 "/SYSTEM#0,PROP_NONE,0,1,1\n"
                                                 "/SYSTEM#9,PROP_SETUP_ZUMRA_INFO,0,1,1\n"
                                                 "/SYSTEM#0,PROP_SETUP_ZCM_INFO,8,4,0xA5A5A5A5\n"
                                                 "/SYSTEM#0,PROP_SETUP_ZCM_INFO\n");
    sp::model::installSetupDefaults("/sp/etc/more_defaults.csv");
    std::vector<unsigned char> s(768, 0);
    ASSERT_EQ(Component::getRoot()->getProperty(PROP_SETUP_INFO, s.data(), 768u), 768u);
    uint16_t pwknob = 0;
    std::memcpy(&pwknob, &s[568], 2);
    EXPECT_EQ(pwknob, 0x1111u) << "stored setup data stands";
    // Filled with 0xEE so that the zeros checked below can only have come from the property.
    std::vector<unsigned char> zcm(256, 0xEE);
    ASSERT_EQ(Component::getRoot()->getProperty(PROP_SETUP_ZCM_INFO, zcm.data(), 256u), 256u);
    uint32_t w = 0;
    std::memcpy(&w, &zcm[8], 4);
    EXPECT_EQ(w, 0xA5A5A5A5u);
    // The too-wide value is dropped, not cut down to 0xFFFF.
    EXPECT_EQ(zcm[4], 0u);
    EXPECT_EQ(zcm[255], 0u);
    sp::model::installSetupDefaults("/sp/etc/none.csv");   // nothing installed: nothing changes
}

// WRITE goes from setup data to register without a data buffer, while READ returns what the
// register holds now.
TEST_F(SbcSetup, PowerMonitorThresholdsComeFromTheSetupData)
{
    setSetup(0, 0, 0x1234, 0x0567);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON", "WRITE", {}, nullptr).rc, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON_SHUTDOWN", "WRITE", {}, nullptr).rc, 0);
    EXPECT_EQ(reg(24, 0x110008, 2), 0x1234u);
    EXPECT_EQ(reg(24, 0x11000C, 2), 0x0567u);

    // Differs from the stored 0x1234, so the READ below shows that the value comes from the
    // register. Its top bit, with the all-ones preset in d, also shows the result is zero-extended
    // to 32 bits.
    setReg(24, 0x110008, 0x8001, 2);
    unsigned d[1] = {0xFFFFFFFF};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON", "READ", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x8001u);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON_SHUTDOWN", "READ", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x0567u);

    // An unknown mode and a missing controller are told apart by code and point: 0x1020001 at
    // point 3 here, 0x1020000 at point 0 for the node unit below.
    Result r = run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PMON", "INIT", {}, d);
    EXPECT_EQ(r.code, 0x1020001u);
    EXPECT_EQ(r.detail[0], 3u);
    r = run("/SYSTEM#0/NODE#0", "SBC_BOBC_PMON", "READ", {}, d);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.detail[0], 0u);
}

// With flag word 1 clear, a zero word 44 gives the control value 0x200. With it set, bits of word
// 44 are merged in: 0xFFFFFFFF & ~0x2FF is 0xFFFFFD00, and or-ing 0x23B gives 0xFFFFFF3B. The
// 16-bit node register follows flag word 1 alone.
TEST_F(SbcSetup, ControlInitWritesTheChassisControllerAndEveryNodeController)
{
    struct Case {
        uint32_t flag1, flag44, control, node16;
    };
    const Case cases[] = {
        {0, 0, 0x200, 0},
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {1, 0, 0x23B, 0x0209},
        {1, 0xFFFFFFFF, 0xFFFFFF3B, 0x0209},   // (word 44 & ~0x2ff) | 0x23b
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flag1) + "/" + std::to_string(c.flag44));
        // Zeroed for each case, since 0x5505 is expected every time and would otherwise still be
        // there from the case before.
        for (int n = 0; n < 16; ++n) {
            setReg(n, 0x140004, 0);
            setReg(n, 0x130002, 0, 2);
        }
        setSetup(c.flag1, c.flag44, 0, 0);
        Result r = run("/SYSTEM#0/BOBC#0", "SBC_BOBC_PCMU_INIT", "", {}, nullptr);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0];
        EXPECT_EQ(reg(24, 0x100024), c.control);
        // This value and the nodes' 0x5505 are the same in each case, whatever the flags.
        EXPECT_EQ(reg(24, 0x110018, 2), 0xFF00u);
        for (int n = 0; n < 16; ++n) {
            EXPECT_EQ(reg(n, 0x140004), 0x5505u) << "node " << n;
            EXPECT_EQ(reg(n, 0x130002, 2), c.node16) << "node " << n;
        }
    }
}

TEST_F(SbcSetup, DiagAndHistoryRelease)
{
    // The diagnosis entry accepts a unit that is not the chassis controller, an arbitrary mode and
    // no data buffer.
    EXPECT_EQ(run("/SYSTEM#0/NODE#0", "SBC_BOBC_DIAG", "ANY", {}, nullptr).rc, 0);
    // Both registers start nonzero, so the zeros afterwards prove that the release wrote to each
    // of them.
    setReg(4, 0x120020, 0xFF, 1);
    setReg(4, 0x140020, 0xFF, 1);
    ASSERT_EQ(run("/SYSTEM#0/NODE#4", "SBC_NODE_I2C_HISTORY_RELEASE", "", {}, nullptr).rc, 0);
    EXPECT_EQ(reg(4, 0x120020, 1), 0u);
    EXPECT_EQ(reg(4, 0x140020, 1), 0u);
    ASSERT_EQ(run("/SYSTEM#0/CMUC#1", "SBC_CMUC_I2C_HISTORY_RELEASE", "", {}, nullptr).rc, 0);
    Result r = run("/SYSTEM#0/BOBC#0", "SBC_NODE_I2C_HISTORY_RELEASE", "", {}, nullptr);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.detail[0], 0u);
}

} // namespace
} // namespace sbctest
