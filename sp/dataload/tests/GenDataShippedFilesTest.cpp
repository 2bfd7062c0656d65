// The generation data files installed for the default chassis (data/sp/gendata):
// every file is well formed, every entry fills its record without a missing
// key, and the values are within what their consumers accept.

#include <gtest/gtest.h>

#include <filesystem>

#include "dataload/GenDataLoader.h"
#include "dataload/HardInfo.h"
#include "dataload/tests/GenDataTestSupport.h"
#include "testsupport/TempRoot.h"

namespace sp::dataload {
namespace {

namespace fs = std::filesystem;
using test::FakeUnit;
using test::loaderRecords;

// The tests run against a copy of the source tree's generation data placed under the test root, so
// the loader opens the shipped files by the paths it normally uses. fillOne sends one in-memory
// unit through the loader, and setMode prepares the root unit that decides which file set is read.
class ShippedFiles : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        fs::copy(sp::test::sourceDir() + "/data/sp/gendata", root_.path("/sp/gendata"),
                 fs::copy_options::recursive);
    }

    // The system's set-up record saying standard or factory mode, as the
    // loader reads it.
    static void setMode(FakeUnit& root, bool factory)
    {
        // Only byte 0 carries the mode here; the other 767 bytes stay zero. Both callers do this
        // before they construct the loader, so it makes no difference when the loader reads the
        // property.
        std::vector<uint8_t> setup(768, 0);
        setup[0] = factory ? 1 : 0;
        root.props[kPropSetupInfo] = setup;
    }

    // Fills a unit of the kind with the given head and returns its record.
    std::vector<uint8_t> fillOne(GenDataLoader& loader, UnitKind kind, int type, uint16_t genId)
    {
        const UnitKindDesc& d = unitKindDesc(kind);
        FakeUnit u(d.componentType, 0, 1);
        u.setInstalled(true);
        std::vector<uint8_t> rec(d.recordSize, 0);
        // A negative typeOffset means the kind keeps no type byte in its record, and the type
        // argument then has no effect on the head.
        if (d.typeOffset >= 0)
            rec[static_cast<size_t>(d.typeOffset)] = static_cast<uint8_t>(type);
        std::memcpy(rec.data() + d.genIdOffset, &genId, 2);
        // Assigning through record() goes round setProperty, so the seeded head is not counted and
        // the one write expected below can only be the loader's.
        u.record() = rec;
        loader.fill(kind, &u);
        // This is EXPECT and not ASSERT because a fatal gtest assertion can only be used in a
        // function returning void.
        EXPECT_EQ(u.writes, 1) << d.name << " type " << type << " gen " << genId;
        // The result is a copy, since the unit and its properties are gone when the function
        // returns.
        return u.record();
    }
};

TEST_F(ShippedFiles, EveryEntryOfEveryKindFillsWithoutMissingKeys)
{
    // One loader and one root unit per mode, so that nothing cached for the standard files can
    // serve the factory pass.
    for (bool factory : {false, true}) {
        FakeUnit root(kCompoSystem, 0, 0);
        setMode(root, factory);
        GenDataLoader loader(&root);
        for (UnitKind kind : allUnitKinds()) {
            const UnitKindDesc& d = unitKindDesc(kind);
            SCOPED_TRACE(d.name);
            // The factory variant sits beside the standard file under the same path with
            // ".factory" appended.
            std::string path = std::string(d.path) + (factory ? ".factory" : "");
            GenDataFile* f = loader.getStore().getProperties(path.c_str());
            int n = GenDataLoader::getGenNum(*f);
            EXPECT_GE(n, 2) << "at least two generations";
            for (int i = 0; i < n; ++i) {
                // Only genid is required of each entry. The cputype lookup goes unchecked, as
                // kinds without a type byte can be filled with type 0.
                uint64_t type = 0, gen = 0;
                f->getNumber(GenDataLoader::makeKey(d.prefix, i, "cputype"), type);
                ASSERT_TRUE(f->getNumber(GenDataLoader::makeKey(d.prefix, i, "genid"), gen));
                fillOne(loader, kind, static_cast<int>(type), static_cast<uint16_t>(gen));
                auto sel = loaderRecords(trace::kEntrySelected);
                ASSERT_FALSE(sel.empty());
                // The entry picked must be the one whose head was used. If entries 1 and 3 had the
                // same type and genid, both fills would select the same index, and one of the two
                // passes through this loop would fail.
                EXPECT_EQ(sel.back().words()[1], static_cast<uint32_t>(i));
            }
        }
    }
    // The trace is checked once, after both modes, so it covers the fills from the standard and
    // the factory files together.
    for (auto& r : loaderRecords()) {
        EXPECT_NE(r.id, trace::kMissingKey) << r.text();
        EXPECT_NE(r.level, trace::kError) << r.id << " " << r.text();
    }
}

// The fast memory routines wait each half of CPU words 3 and 4 (SBus command,
// micro-controller interrupt, wrapper instruction and data steps) through
// the plug-in's wait, which takes 1 to 8192 ms: a zero half fails the fast
// path with an argument error. Every CPU entry, standard and factory.
TEST_F(ShippedFiles, FastWaitsOfEveryCpuEntryAreWithinTheWaitRange)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::CPU);
    for (bool factory : {false, true}) {
        FakeUnit root(kCompoSystem, 0, 0);
        setMode(root, factory);
        GenDataLoader loader(&root);
        const std::string path = std::string(d.path) + (factory ? ".factory" : "");
        GenDataFile* f = loader.getStore().getProperties(path.c_str());
        ASSERT_NE(f, nullptr) << path;
        const int n = GenDataLoader::getGenNum(*f);
        for (int i = 0; i < n; ++i) {
            uint64_t type = 0, gen = 0;
            // For CPUs the type takes part in choosing the entry, so here a missing cputype key
            // stops the test.
            ASSERT_TRUE(f->getNumber(GenDataLoader::makeKey(d.prefix, i, "cputype"), type));
            ASSERT_TRUE(f->getNumber(GenDataLoader::makeKey(d.prefix, i, "genid"), gen));
            const auto rec = fillOne(loader, UnitKind::CPU, static_cast<int>(type), static_cast<uint16_t>(gen));
            // The typed pointer looks into rec's bytes, so rec has to stay alive for as long as
            // cpu is used.
            const auto* cpu = reinterpret_cast<const current_cpu_hard_info_t*>(rec.data());
            for (unsigned word : {3u, 4u})
                for (unsigned shift : {0u, 16u}) {
                    // The shift binds tighter than the mask, so each pass yields one 16-bit half:
                    // a word of 0x00640001 gives 1 at shift 0 and 100 at shift 16.
                    const uint32_t ms = cpu->gendata.temp_parameter[word] >> shift & 0xFFFFu;
                    EXPECT_GE(ms, 1u) << path << " entry " << i << " word " << word << " bits " << shift;
                    EXPECT_LE(ms, 8192u) << path << " entry " << i << " word " << word << " bits " << shift;
                }
        }
    }
}

TEST_F(ShippedFiles, ValuesAreWithinWhatTheirConsumersAccept)
{
    // No root unit is passed, so this loader is given no set-up record.
    GenDataLoader loader(nullptr);
    auto cpuRec = fillOne(loader, UnitKind::CPU, 0x11, 0x0250);
    const auto* cpu = reinterpret_cast<const current_cpu_hard_info_t*>(cpuRec.data());
    EXPECT_EQ(cpu->info.cpu_gen_version, 0x0102);
    EXPECT_EQ(cpu->gendata.opsr_c[20] & 1u, 1u);  // 2600 MHz replacement enabled
    // A length of zero is allowed for single arrays, but at least one must be in use; otherwise
    // the upper limit would hold trivially for a record left at zero.
    int arrays = 0;
    for (uint16_t len : cpu->gendata.rc_len) {
        EXPECT_LE(len, kMaxCaptureArrayBits);
        arrays += len != 0;
    }
    EXPECT_GT(arrays, 0);
    EXPECT_NE(cpu->gendata.pw_cfr[1] & 0x4u, 0u);
    // Only the upper 32 bits of the register value are looked at; a value that fits in the lower
    // half would fail.
    EXPECT_NE(cpu->gendata.pllsr[0] >> 32, 0u);
    // The record holds this value a second time outside gendata, and the fill has to leave both
    // places equal.
    EXPECT_EQ(cpu->opsr_c5_save, cpu->gendata.opsr_c[5]);

    auto iocRec = fillOne(loader, UnitKind::IOC, 0x11, 0x0100);
    const auto* ioc = reinterpret_cast<const current_ioc_hard_info_t*>(iocRec.data());
    // Each count says how many slots of a fixed-size table are used, so one above the slot number
    // would lead a reader past the table's end.
    EXPECT_LE(ioc->gendata.pe_reg_setting_num, kIocPeRegSlots);
    EXPECT_LE(ioc->gendata.sm_reg_setting_num, kIocSmRegSlots);
    EXPECT_LE(ioc->gendata.i2c_reg_setting_bef64_num, kIocI2cRegSlots);
    EXPECT_NE(ioc->gendata.peu_lane_eq_ctl[0], 0u);

    auto rnrRec = fillOne(loader, UnitKind::RNR, 0x11, 0x0200);
    const auto* rnr = reinterpret_cast<const current_rnr_hard_info_t*>(rnrRec.data());
    // The wait is the upper half of the word: 0x0064 in bits 16 to 31 reads as 100.
    EXPECT_EQ(rnr->gendata.td_opsr[95] >> 16 & 0xffff, 100u);  // exit wait in ms
    EXPECT_NE(rnr->gendata.tx_eq_ctrl[4][24], 0u);

    auto cmuRec = fillOne(loader, UnitKind::CMU, 0, 0x0100);
    const auto* cmu = reinterpret_cast<const current_cmu_hard_info_t*>(cmuRec.data());
    for (int s = 0; s < 2; ++s) {
        EXPECT_LE(cmu->gendata.pciesw_p8_tx_mrgn[s], 7u);  // 3 bits
        for (int q = 0; q < 4; ++q)
            EXPECT_LE(cmu->gendata.pciesw_p16_rate3_att_start[s][q], 15u);  // 4 bits
        for (int k = 0; k < 11; ++k)
            EXPECT_LE(cmu->gendata.pciesw_p0_tx_preset_override_main[s][k], 63u);  // 6 bits
    }

    auto aocRec = fillOne(loader, UnitKind::AOC, 0, 0x0101);
    const auto* aoc = reinterpret_cast<const current_aoc_hard_info_t*>(aocRec.data());
    // The block repeats the generation id from the head, so it must equal the id handed to
    // fillOne.
    EXPECT_EQ(aoc->gendata.chk_genid, 0x0101u);
    EXPECT_NE(aoc->gendata.password, 0u);
    EXPECT_GT(aoc->gendata.rssi_threshold, 0u);

    auto biouRec = fillOne(loader, UnitKind::BIOU, 0, 0x0100);
    const auto* biou = reinterpret_cast<const current_biou_hard_info_t*>(biouRec.data());
    // Every element is checked, so a single watch time left at zero fails the test.
    for (uint32_t t : biou->gendata.watchTime)
        EXPECT_GT(t, 0u);
}

} // namespace
} // namespace sp::dataload
