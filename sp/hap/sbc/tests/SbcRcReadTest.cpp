// Register collection read of the chassis controller.

#include "SbcFixture.h"

#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEInfo.h"
#include "model/bob/BobModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"

#include <cstring>
#include <dlfcn.h>

namespace sbctest {
namespace {

using Impl = sp::hce::hapapi::HAPAPIImpl;
using sp::hce::hce::HAPCtlInfo;
using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;
using sp::sysobj::TreePath;
// The chassis controller, channel 24 in reg and setReg and "bobc" in the vchassis commands.
const char* const kBobc = "/SYSTEM#0/BOBC#0";

// The tests prepare registers directly in the simulated controllers, run a read entry and look for
// the values at fixed words of the output. The output is a list of blocks of 2048 words, each with
// a four-word header.
class SbcRcRead : public SbcProduct {
protected:
    // 33 words: the select word, then one value word for each group, so group 30 is at index 1 +
    // 30 = 31. Bit n of the select word stands for group n, which makes 0x40000000 the selection
    // of group 30.
    static std::vector<unsigned> in(uint32_t select, uint32_t group30)
    {
        std::vector<unsigned> v(33, 0);
        v[0] = select;
        v[31] = group30;
        return v;
    }
    // Replaces the whole 768-byte property: word 1, at byte offset 4, takes the value and all
    // other bytes become zero.
    void setFlagWord1(uint32_t w)
    {
        std::vector<unsigned char> s(768, 0);
        std::memcpy(&s[4], &w, 4);
        ASSERT_GT(sp::sysobj::Component::getRoot()->setProperty(PROP_SETUP_INFO, s.data(), 768u), 0u);
    }
};

TEST_F(SbcRcRead, HkAndSkBlocksHoldTheRegistersAtTheirWords)
{
    // Ten consecutive registers, 0x100400 to 0x100424, each with a value of its own. They must
    // come out in order at words 4 to 13.
    for (uint32_t i = 0; i < 10; ++i)
        setReg(24, 0x100400 + 4 * i, 0xC0DE0000 + i);
    setReg(24, 0x100500, 0x5005);
    setReg(24, 0x150018, 0x12345678);
    setReg(24, 0x110008, 0xBEEF, 2);
    vchassis({"sbc", "bobc", "sem", "0x0F"});
    sp::sim::bob::of(model())->writeReg(0x08, 0x11);

    // Group 30 is frozen before the read, so that the values set above are the ones collected.
    ASSERT_EQ(run(kBobc, "SBC_BOBC_RC_FREEZE", "", in(0x40000000, 0x40000000), nullptr).rc, 0);
    setReg(24, 0x100400, 0x99999999);   // a new capture while frozen is not taken
    std::vector<unsigned> d(65536, 0);
    // With select 0 both blocks are still read. What the input changes on this controller is the
    // memory error clear, tested further down.
    Result r = run(kBobc, "SBC_BOBC_RC_READ", "", in(0, 0), d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0];

    // The first header word is the block length in bytes: 0x2000 is 2048 words, so the next header
    // is at word 2048 and the list ends at word 4096. The second word tells the blocks apart, 1
    // and 5 here.
    EXPECT_EQ((std::vector<unsigned>{d[0], d[1], d[2], d[3]}), (std::vector<unsigned>{0x2000, 1, 0x40, 1}));
    EXPECT_EQ((std::vector<unsigned>{d[2048], d[2049], d[2050], d[2051]}),
              (std::vector<unsigned>{0x2000, 5, 0x40, 1}));
    EXPECT_EQ(d[4096], 0u) << "the caller's zero ends the list of blocks";
    EXPECT_EQ(d[4], 0xC0DE0000u);
    EXPECT_EQ(d[13], 0xC0DE0009u);
    EXPECT_EQ(d[69], 0x0Fu) << "SEM as it was before the read cleared it";
    EXPECT_EQ(reg(24, 0x100040), 0u);
    EXPECT_EQ(d[85] >> 8, 0x78u);
    EXPECT_EQ(d[86], 0x12345678u);
    EXPECT_EQ(d[90] & 0xFF, 0x11u) << "PSU controller register 0x08";
    EXPECT_EQ(d[124] >> 16, 0xBEEFu);
    // Word 2048 + 4, the first one after the header of the second block.
    EXPECT_EQ(d[2052], 0x5005u);
    // Words with no register behind them must stay zero, here and at the end of the second block.
    for (unsigned w = 16; w <= 68; ++w)
        ASSERT_EQ(d[w], 0u) << w;
    for (unsigned w = 2055; w < 4096; ++w)
        ASSERT_EQ(d[w], 0u) << w;
    ASSERT_EQ(run(kBobc, "SBC_BOBC_RC_RELEASE", "", in(0x40000000, 0x40000000), nullptr).rc, 0);
}

// The PSU controller's captures land in the SK block at their words, most
// significant byte first; the release of group 29 clears the four the
// controller clears on a write of 1s and leaves the others.
TEST_F(SbcRcRead, PsuControllerCapturesAreReadAndTheReleaseClearsThem)
{
    // Registers 0x18, 0x38, 0x58 and 0xB2 take two bytes, the others one. A group capture is
    // joined with the byte before it: 0x18 = 0x1234 and 0x17 = 0xA1 give 0x1234A1. Word 115 is
    // made of 0xA4, 0xB2 and 0xB0: 0xC4, 0xBEEF, 0xB0.
    const std::vector<std::pair<const char*, const char*>> captures = {
        {"0x17", "0xA1"}, {"0x18", "0x1234"}, {"0x37", "0xA2"}, {"0x38", "0x2345"}, {"0x57", "0xA3"},
        {"0x58", "0x3456"}, {"0xA2", "0xC2"}, {"0xA4", "0xC4"}, {"0xB0", "0xB0"}, {"0xB2", "0xBEEF"},
    };
    for (const auto& c : captures)
        vchassis({"psu", "capture", c.first, c.second});
    // Words 93, 99, 105 (group captures), 113 (bits 24-31: 0xA2) and 115.
    auto psucWords = [&] {
        std::vector<unsigned> d(65536, 0);
        Result r = run(kBobc, "SBC_BOBC_RC_READ", "", in(0, 0), d.data());
        // EXPECT and not ASSERT, since a fatal assertion can only stand in a function returning
        // void.
        EXPECT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0];
        return std::vector<unsigned>{d[93], d[99], d[105], d[113] >> 24, d[115]};
    };
    // Group 29 is selected by its bit alone, with no value word set for it.
    const auto g29 = in(0x20000000, 0);
    ASSERT_EQ(run(kBobc, "SBC_BOBC_RC_FREEZE", "", g29, nullptr).rc, 0);
    EXPECT_EQ(psucWords(), (std::vector<unsigned>{0x1234A1, 0x2345A2, 0x3456A3, 0xC2, 0xC4BEEFB0}));
    Result r = run(kBobc, "SBC_BOBC_RC_RELEASE", "", g29, nullptr);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0];
    // Just the two-byte captures are now zero: 0x1234A1 becomes 0xA1, and 0xC4BEEFB0 becomes
    // 0xC40000B0.
    EXPECT_EQ(psucWords(), (std::vector<unsigned>{0xA1, 0xA2, 0xA3, 0xC2, 0xC40000B0}));
    bool ok = true;
    // 0x19 holds the low byte of the capture at 0x18, so the command must refuse it.
    const std::string bad = sp::sim::runCommand(model(), {"psu", "capture", "0x19", "1"}, ok);
    EXPECT_FALSE(ok) << "the second byte of a capture is not a register of its own";
    EXPECT_NE(bad.find("not a capture register"), std::string::npos) << bad;
}

// A register that does not answer (word 80, 0x1004): under automatic return,
// as the engine runs the HAP, the read ends at once with -1. With automatic
// return switched off by a caller that adds up failures itself, the read goes
// on, fills the SK block and then fails with error point 3, without the
// memory error clear. The second form calls the entry with a context of its
// own, since the engine switches automatic return on for every HAP it starts.
TEST_F(SbcRcRead, AFailingRegisterReadEndsAtOnceUnderAutoReturnAndAfterTheWholeReadWithout)
{
    setReg(24, 0x1004, 0x1234);
    setReg(24, 0x150018, 0x12345678);
    setReg(24, 0x100500, 0x5005);

    vchassis({"fault", "bobc", "regread", "0x1004"});
    // Two blocks of 2048 words and the zero word that ends the list.
    std::vector<unsigned> d(4097, 0);
    // This input would clear memory errors after a good read, so the second half of the test can
    // show that a failed read leaves them.
    Result r = run(kBobc, "SBC_BOBC_RC_READ", "", in(0x40000000, 0x20000000), d.data());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.apiCode, ::HAPI_HW_ACCESS_UE) << std::hex << r.apiCode << " the API's record";
    EXPECT_EQ(r.code, 0u) << "the HAP recorded nothing of its own";
    EXPECT_EQ(r.errUnits.size(), 1u) << "the controller that did not answer";
    EXPECT_EQ(d[80], 0u);
    EXPECT_EQ(d[86], 0u) << "nothing read after the failing register";
    EXPECT_EQ(d[2048], 0u) << "no SK block";

    // The same failure with automatic return off.
    setReg(24, 0x150010, 0xFF, 1);
    vchassis({"sbc", "bobc", "ram-check", "0xf0"});
    // The failure is wanted: a diagnosis with these check bits is what leaves 0xF0 in the error
    // register.
    ASSERT_EQ(run(kBobc, "SBC_BOBC_SBCRAM", "DIAG", {0}, nullptr).code, 0x4020003u);
    ASSERT_EQ(reg(24, 0x150010, 1), 0xF0u);
    setReg(24, 0x150018, 0x12345678);
    setReg(24, 0x100500, 0x5005);
    ASSERT_EQ(reg(24, 0x100500), 0x5005u);
    // The fault is set again for the second read.
    vchassis({"fault", "bobc", "regread", "0x1004"});
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so this is the engine's
    // copy and not a second one. The handle still counts as a reference, which the dlclose below
    // returns.
    void* plugin = dlopen(SBC_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr) << "the engine has loaded the plug-in";
    using Entry = int (*)(HCEInfo*, const char*, const unsigned int*, unsigned int*);
    auto entry = reinterpret_cast<Entry>(dlsym(plugin, "SBC_BOBC_RC_READ"));
    ASSERT_NE(entry, nullptr);
    auto* api = hce_->getHAPAPI();
    HCEInfo info;
    info.setAPI(api);
    std::vector<Component*> units{TreePath(kBobc).getComponent()};
    const std::string name = "SBC_BOBC_RC_READ", mode;
    std::vector<unsigned> para = in(0x40000000, 0x20000000);
    std::fill(d.begin(), d.end(), 0u);
    HAPCtlInfo call(units, name, mode, para.data(), d.data(), false);
    // The context keeps the address of a local variable, so it must be popped before that variable
    // goes out of scope.
    info.pushHAPCtlInfo(&call);
    api->hapi_lock(&info);   // the channel lock the engine takes around an entry
    // Set after the context is pushed and the lock is taken, and directly before the entry, with
    // nothing between that could switch it on again.
    api->setAutoErrRtn(&info, 0);
    // The result is kept and checked only after unlock, pop and dlclose. A fatal assertion before
    // that would return with the lock held.
    const int rc = entry(&info, nullptr, para.data(), d.data());
    api->hapi_unlock(&info);
    unsigned detail[31] = {};
    // The error is copied out before the context is popped.
    info.error.getHAPErrorDetail(detail, sizeof detail);
    const uint32_t code = info.error.getHAPErrorCode();
    info.popHAPCtlInfo();
    dlclose(plugin);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(code, 0x4020000u) << std::hex << code;
    EXPECT_EQ(detail[0], 3u) << "error point 3 after the whole read";
    EXPECT_EQ(d[80], 0u) << "the failing word keeps what the access left";
    EXPECT_EQ(d[86], 0x12345678u) << "the words after the failing one are read";
    EXPECT_EQ((std::vector<unsigned>{d[2048], d[2049], d[2052]}), (std::vector<unsigned>{0x2000, 5, 0x5005}));
    // A successful read with this input would have left 0x50.
    EXPECT_EQ(reg(24, 0x150010, 1), 0xF0u) << "no memory error clear after a failed read";
}

TEST_F(SbcRcRead, MemoryErrorClearFollowsTheCollectedGroup30Bits)
{
    struct Case {
        uint32_t select, group30;
        uint32_t left;   // error bits left of 0xF0
    };
    // The results are 0xF0 without the mask: 0xF0 & ~0xA0 = 0x50 and 0xF0 & ~0x5C = 0xA0. The
    // first row has bits 29 and 24 set, yet only the mask of bit 29 is used; both together would
    // leave 0. Bit 23 clears nothing.
    const Case cases[] = {
        {0x40000000, 0x21000000, 0x50},   // bit 29 tested first: 0xA0
        {0x40000000, 0x04000000, 0xA0},   // bit 26: 0x5C
        {0x40000000, 0x01000000, 0xA0},   // bit 24: 0x5C
        {0x40000000, 0x00800000, 0xF0},
        {0x00000000, 0x21000000, 0xF0},   // select bit 30 clear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.select) + "/" + std::to_string(c.group30));
        // Writing ones clears old error bits, so that the diagnosis below sets exactly 0xF0 for
        // each row.
        setReg(24, 0x150010, 0xFF, 1);
        vchassis({"sbc", "bobc", "ram-check", "0xf0"});
        ASSERT_EQ(run(kBobc, "SBC_BOBC_SBCRAM", "DIAG", {0}, nullptr).code, 0x4020003u);
        ASSERT_EQ(reg(24, 0x150010, 1), 0xF0u);
        std::vector<unsigned> d(4097, 0);
        ASSERT_EQ(run(kBobc, "SBC_BOBC_RC_READ", "", in(c.select, c.group30), d.data()).rc, 0);
        EXPECT_EQ(reg(24, 0x150010, 1), c.left);
    }
}

TEST_F(SbcRcRead, BoardTestModeSkipsThePsuController)
{
    setFlagWord1(0x2);
    // A value that would appear in word 90 if the PSU controller were read after all.
    sp::sim::bob::of(model())->writeReg(0x08, 0x11);
    std::vector<unsigned> d(4097, 0);
    const unsigned i2c0 = Impl::apiCounter(Impl::I2C_READ);
    ASSERT_EQ(run(kBobc, "SBC_BOBC_RC_READ", "", in(0, 0), d.data()).rc, 0);
    EXPECT_EQ(Impl::apiCounter(Impl::I2C_READ), i2c0);
    for (unsigned w = 88; w <= 115; ++w)
        EXPECT_EQ(d[w], 0u) << w;
    // The header of the second block alone makes this non-zero, so the read went on past the
    // skipped words.
    EXPECT_NE(d[119] | d[120] | d[2048], 0u);
}

TEST_F(SbcRcRead, CmuReadTakesTheSemFromTheChassisControllerAndIgnoresItsInput)
{
    vchassis({"sbc", "bobc", "sem", "0x3"});
    // The same register gets different values on the two controllers, so word 69 shows which one
    // was read.
    setReg(24, 0x101000, 0x66);
    setReg(18, 0x101000, 0x77);
    setReg(18, 0x100400, 0x400);
    setReg(18, 0x1005C0, 0x5C0);
    std::vector<unsigned> d(4097, 0);
    Result r = run("/SYSTEM#0/CMUC#2", "SBC_CMUC_RC_READ", "", in(0xFFFFFFFF, 0xFFFFFFFF), d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0];
    // The blocks of the CMU controller are numbered 2 and 6, against 1 and 5 for the chassis
    // controller and 3 and 7 for a node.
    EXPECT_EQ((std::vector<unsigned>{d[0], d[1], d[2], d[3]}), (std::vector<unsigned>{0x2000, 2, 0x40, 1}));
    EXPECT_EQ(d[2049], 6u);
    EXPECT_EQ(d[4], 0x400u);
    EXPECT_EQ(d[65], 0x3u);
    EXPECT_EQ(reg(24, 0x100040), 0u) << "the chassis controller's SEM is cleared";
    EXPECT_EQ(d[69], 0x77u) << "0x101000 of the CMU controller";
    EXPECT_EQ(d[2052], 0x5C0u);
    EXPECT_EQ(d[4096], 0u);

    std::vector<unsigned> again(4097, 0);
    // The first read cleared the SEM, so it is set again. Otherwise word 65 would differ for a
    // reason other than the input.
    vchassis({"sbc", "bobc", "sem", "0x3"});
    ASSERT_EQ(run("/SYSTEM#0/CMUC#2", "SBC_CMUC_RC_READ", "", in(0, 0), again.data()).rc, 0);
    EXPECT_EQ(again, d) << "the input words have no effect";
}

TEST_F(SbcRcRead, NodeReadTakesTheSelectedHistoryBuffersAndReleasesTheHistory)
{
    struct Case {
        uint32_t select, group30;
        bool first, second, released;
        uint32_t errorBitsLeft;
    };
    // Select bit 28 takes the first history buffer and bit 29 the second. Either one releases both
    // histories. Bit 30 takes neither and releases nothing, but it lets the group 30 word clear
    // memory errors, with the masks 0x5C and 0xA0 as on the chassis controller.
    const Case cases[] = {
        {0x10000000, 0, true, false, true, 0xF0},
        {0x20000000, 0, false, true, true, 0xF0},
        {0x30000000, 0, true, true, true, 0xF0},
        {0x40000000, 0x04000000, false, false, false, 0xA0},
        {0x40000000, 0x20000000, false, false, false, 0x50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        setReg(6, 0x128000, 0xAB);
        // The last word of the first buffer: 0xFFC / 4 = 1023 words after its start, so it lands
        // at 145 + 1023 = 1168.
        setReg(6, 0x128FFC, 0xCD);
        setReg(6, 0x148000, 0xEF);
        // One byte in each history, 0xFF until a release brings it to 0.
        setReg(6, 0x120020, 0xFF, 1);
        setReg(6, 0x140020, 0xFF, 1);
        setReg(6, 0x150010, 0xFF, 1);
        vchassis({"sbc", "node6", "ram-check", "0xf0"});
        ASSERT_EQ(run("/SYSTEM#0/NODE#6", "SBC_NODE_SBCRAM", "DIAG", {0}, nullptr).code, 0x4020003u);
        vchassis({"sbc", "bobc", "sem", "0x1"});
        std::vector<unsigned> d(65536, 0);
        Result r = run("/SYSTEM#0/NODE#6", "SBC_NODE_CTL_RC_READ", "", in(c.select, c.group30), d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0];
        EXPECT_EQ((std::vector<unsigned>{d[0], d[1], d[2], d[3]}), (std::vector<unsigned>{0x2000, 3, 0x50, 1}));
        EXPECT_EQ((std::vector<unsigned>{d[2048], d[2049], d[2050], d[2051]}),
                  (std::vector<unsigned>{0x2000, 7, 0x40, 1}));
        EXPECT_EQ(d[85], 0x1u) << "SEM of the chassis controller";
        EXPECT_EQ(d[145], c.first ? 0xABu : 0u);
        EXPECT_EQ(d[1168], c.first ? 0xCDu : 0u);
        EXPECT_EQ(d[2117], c.second ? 0xEFu : 0u);
        EXPECT_EQ(d[4096], 0u);
        for (unsigned w = 24; w <= 84; ++w)
            ASSERT_EQ(d[w], 0u) << w;
        // Both are checked in every row, since selecting one buffer releases the other history
        // too.
        EXPECT_EQ(reg(6, 0x120020, 1), c.released ? 0u : 0xFFu);
        EXPECT_EQ(reg(6, 0x140020, 1), c.released ? 0u : 0xFFu);
        EXPECT_EQ(reg(6, 0x150010, 1), c.errorBitsLeft);
    }
    vchassis({"sbc", "node6", "ram-check", "0"});
}

} // namespace
} // namespace sbctest
