// The trouble-information area of a unit's FRU data: which unit and slot
// an error is stored in, the header's ranking and water-state marks, the
// environment readings of a slot, the PSU skip mark, a failing reading, and
// the serial numbers the trap text takes from the FRU data.

#include "ErrRegTestSupport.h"

#include "baseutil/firmup.h"
#include "baseutil/sputil.h"
#include "log/errreg/ErrEscalation.h"
#include "log/errreg/TroubleInfoArea.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace trouble_test {

using errreg_test::Fixture;
using sp::sysobj::Component;

// Catalogue entries: error code 0x22 0x01 <fault>, FRU status level and
// trouble-area flag set.
struct Entry {
    const char* ras;
    // The fault codes differ from entry to entry because levelOf() finds an entry by this number
    // alone; the detecting module and module id are the same for the whole table.
    uint16_t fault;
    uint8_t fru1;
    // Ranks the error in the header of the area. It is separate from the err_level of a record,
    // which decides about the slot. SetUp() stores it as fru_esc in the catalogue, and update()
    // hands it to the writer as an argument.
    uint16_t level;
};
const Entry kEntries[] = {
    {"TRB_CMU_10", 1, UPID_CMU, 0x0010},   {"TRB_CMU_20", 2, UPID_CMU, 0x0020},
    {"TRB_CMU_40", 3, UPID_CMU, 0x0040},   {"TRB_CMU_80", 4, UPID_CMU, 0x0080},
    {"TRB_CMU_100", 5, UPID_CMU, 0x0100},  {"TRB_CMU_200", 6, UPID_CMU, 0x0200},
    {"TRB_PSU", 7, UPID_PSU, 0x0040},      {"TRB_BIOU", 8, UPID_BIOU, 0x0080},
    {"TRB_NODE", 9, UPID_NODE, 0x0020},
    {"TRB_CMU_0", 11, UPID_CMU, 0x0000},
};

// The raw reading every analog test sensor gives: its number and instance.
uint8_t rawOf(int sensor, int inst)
{
    // The sum is cut to one byte: sensor 138 gives 417 - 256 = 161 on instance 3 and 162 on
    // instance 4, so a reading taken from the wrong node of a pair shows. No sensor listed in
    // extraSensors() comes out as 0 on instances 1 to 17, so a 0 in a slot means that nothing was
    // stored there.
    return static_cast<uint8_t>(sensor * 3 + inst);
}

class TroubleArea : public Fixture {
protected:
    // Builds the sensor table lines of one instance, with rawOf() as the last column, so that the
    // tests can work out each expected reading from the sensor number and the instance.
    std::string extraSensors(int inst) const override
    {
        std::string s;
        auto line = [&s, inst](int n) {
            char b[128];
            snprintf(b, sizeof b, "0x%02X 0 0x01 0x01 0x00 1 Analog_%03d      0 1 0 0 0 %d\n", n, n, rawOf(n, inst));
            s += b;
        };
        // Instance 17 gets the inlets 225 to 228, the fans 229 to 236 and the BIOU's sensor 167.
        // It then runs on into the node sensors below as well, because a CMU error detected by
        // instance 17 is expected to take its node readings from there.
        if (inst == 17) {
            for (int n = 225; n <= 236; ++n)
                line(n);
            line(167);
        }
        for (int n = 96; n <= 119; ++n)
            line(n);
        for (int n : {138, 139, 140, 141, 142, 143, 153, 154, 155, 158})
            line(n);
        return s;
    }
    void SetUp() override
    {
        Fixture::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so the failure
        // has to be asked for here before anything is built on the fixture.
        if (HasFatalFailure())
            return;
        std::vector<std::vector<uint8_t>> recs;
        for (const Entry& e : kEntries) {
            sp::test::LogRec r = catalogEntry(e.ras, 0x22, 0x01, e.fault, e.fru1, e.fru1);
            r.data.fru_esc = e.level;
            r.data.trouble_flag = 1;
            recs.push_back(r.bytes());
        }
        addCatalogEntries(recs);
        // The records must be added before this call. A plain init_table() would return early on
        // tables that are already filled and would not see them.
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
        firmup_ver_control_t fw{};
        // Five characters are stored although the header test expects four, "V020", so that test
        // also shows where the version is cut.
        memcpy(fw.hcpversion, "V0203", 5);
        root_.writeFile(FIRMUP_INFO_FILE, std::string(reinterpret_cast<const char*>(&fw), sizeof fw));
        setup_system_id_info_t id{};
        // The header is expected to hold each half of eight characters reversed: ABCDEFGH becomes
        // HGFEDCBA and 12345678 becomes 87654321.
        memcpy(id.serialNo, "ABCDEFGH12345678", 16);
        Component::getRoot()->setProperty(PROP_SETUP_ID_INFO, &id, sizeof id);
    }

    static const Entry& entry(const char* ras)
    {
        for (const Entry& e : kEntries)
            if (strcmp(e.ras, ras) == 0)
                return e;
        // A misspelt name ends the test with an exception instead of quietly running it with
        // another entry.
        throw std::runtime_error(ras);
    }
    // Makes a log record that is zero except for the code, the severity, the first position byte,
    // the instance and the time. The time doubles as the mark by which the tests recognise which
    // record a slot holds.
    static splog_error_log record(const char* ras, int inst, uint8_t pos0, int32_t sec, uint16_t errLevel = 1)
    {
        splog_error_log r;
        memset(&r, 0, sizeof r);
        r.error_info.code.detect_module = 0x22;
        r.error_info.code.module_id = 0x01;
        r.error_info.code.fault_code = entry(ras).fault;
        r.error_info.incident.err_level = errLevel;
        r.error_info.position.position1[0] = pos0;
        r.BMCInst = static_cast<uint8_t>(inst);
        r.time.time.tv_sec = sec;
        r.log_id = static_cast<uint16_t>(sec);
        return r;
    }
    static int update(const splog_error_log& r)
    {
        // Each call uses a new writer, so whatever one update knows of the earlier ones has to
        // come from the stored FRU data.
        TroubleInfoAreaWriter w;
        return w.updateTroubleInfo(r, levelOf(r));
    }
    static uint16_t levelOf(const splog_error_log& r)
    {
        for (const Entry& e : kEntries)
            if (e.fault == r.error_info.code.fault_code)
                return e.level;
        return 0;
    }
    // Reads the whole FRU record of a unit into heap memory. It is cleared first, padding
    // included, so a read that stores nothing shows as zeros and two copies can be compared with
    // memcmp().
    template <class T>
    static std::unique_ptr<T> fru(int type, int no)
    {
        auto p = std::make_unique<T>();
        memset(p.get(), 0, sizeof(T));
        Component::getRoot()->getComponent(type, no)->getProperty(PROP_FRU_INFO, p.get(), sizeof(T));
        return p;
    }
    template <class T>
    static void putFru(int type, int no, const T& v)
    {
        Component::getRoot()->getComponent(type, no)->setProperty(PROP_FRU_INFO, &v, sizeof v);
    }
    static uint32_t be32(const uint8_t* p)
    {
        // The header keeps its numbers as bytes with the highest first: 00 00 80 18 reads as
        // 0x8018.
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    static uint32_t commonStatus(int type, int no)
    {
        current_common_info_t info{};
        Component::getRoot()->getComponent(type, no)->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.status;
    }
    static void setWater(uint8_t bits)
    {
        // Reads the setup record, changes the one field and writes it back, so the other setup
        // values stay as the fixture left them.
        setup_system_info_t s{};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, &s, sizeof s);
        s.waterState = bits;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, &s, sizeof s);
    }

    // Uses the base class's root_, which is built before this member and destroyed after it. As a
    // member it also exists before SetUp() runs, which already sets a property on the root
    // component.
    sp::test::ScopedDefaultTree tree_{root_};
};

// Slot 0 keeps the first error; slot 1 the most severe later one, the
// newest among equals.
TEST_F(TroubleArea, SlotChoice)
{
    // The steps build on one another. 50 enters the empty slot 1, 40 is older at the same level
    // and is dropped, 60 is newer and replaces it. Level 3 at time 10 wins although it is older,
    // and level 2 at 99 then loses. Slot 0 keeps its level 2 error even when level 3 arrives.
    struct Step {
        uint16_t errLevel;
        int32_t sec;
        int32_t slot0, slot1; // time stamps in the slots afterwards
    } steps[] = {
        {2, 100, 100, 0}, {1, 50, 100, 50},  {1, 40, 100, 50}, {1, 60, 100, 60},
        {3, 10, 100, 10}, {2, 99, 100, 10},  {3, 11, 100, 11}, {3, 11, 100, 11},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.errLevel) + "/" + std::to_string(s.sec));
        ASSERT_EQ(update(record("TRB_CMU_40", 3, 1, s.sec, s.errLevel)), 0);
        auto f = fru<fru_cmu_info_t>(COMPO_CMU, 1);
        EXPECT_EQ(f->troubleArea.cmu.cmu_error[0].common.error_log.time.time.tv_sec, s.slot0);
        EXPECT_EQ(f->troubleArea.cmu.cmu_error[1].common.error_log.time.time.tv_sec, s.slot1);
    }
}

// The header keeps the numerically highest status; an equal one with a
// newer time replaces time stamp, code, version and system serial number.
TEST_F(TroubleArea, HeaderRankingAndWaterMarks)
{
    // The rank is not the order of the levels: 0x0200 gives 0x0200, 0x0020 gives 0x0400, 0x0100
    // gives 0x0800, 0x0080 gives 0x1000, 0x0010 gives 0x4000 and 0x0040 gives 0x8000. Water bits 1
    // and 2 add 0x10 and 0x08, which stay after the water state returns to 0. A higher status
    // takes over with an older time, as 0x8018 at 50 does after 62; level 0 changes nothing,
    // however new.
    struct Step {
        const char* ras;
        int32_t sec;
        uint8_t water;
        uint32_t status;
        int32_t stamp;
    } steps[] = {
        {"TRB_CMU_200", 100, 0, 0x0200, 100}, {"TRB_CMU_20", 90, 0, 0x0400, 90},
        {"TRB_CMU_100", 80, 0, 0x0800, 80},   {"TRB_CMU_80", 70, 0, 0x1000, 70},
        {"TRB_CMU_10", 60, 0, 0x4000, 60},    {"TRB_CMU_200", 500, 0, 0x4000, 60},
        {"TRB_CMU_10", 59, 0, 0x4000, 60},    {"TRB_CMU_10", 61, 1, 0x4010, 61},
        {"TRB_CMU_10", 62, 0, 0x4010, 62}, {"TRB_CMU_40", 50, 2, 0x8018, 50},
        {"TRB_CMU_0", 900, 0, 0x8018, 50},    {"TRB_CMU_10", 901, 0, 0x8018, 50},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.ras) + "/" + std::to_string(s.sec));
        setWater(s.water);
        ASSERT_EQ(update(record(s.ras, 5, 2, s.sec)), 0);
        auto f = fru<fru_cmu_info_t>(COMPO_CMU, 2);
        const trouble_header_t& h = f->troubleArea.header;
        EXPECT_EQ(be32(h.status), s.status);
        EXPECT_EQ(static_cast<int32_t>(be32(h.time_stamp)), s.stamp);
    }
    auto f = fru<fru_cmu_info_t>(COMPO_CMU, 2);
    const trouble_header_t& h = f->troubleArea.header;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.hcp_ver), 4), "V020");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bsn), 16), "HGFEDCBA87654321");
    // The code belongs to the error that set the status last, the one at time 50, and not to the
    // two later records that ranked below it.
    const uint8_t code[4] = {0x22, 0x01, 0x00, static_cast<uint8_t>(entry("TRB_CMU_40").fault)};
    EXPECT_EQ(memcmp(h.error_code, code, 4), 0);
}

// The level's bit in the unit's current common status; none for 0x0100.
TEST_F(TroubleArea, CurrentCommonStatus)
{
    // Each level has a CMU of its own, so a bit left by an earlier case cannot make a later one
    // pass. The comparison with the status before the update also shows that no other bit is
    // touched.
    struct Case {
        const char* ras;
        int cmu;
        uint32_t bit;
    } cases[] = {{"TRB_CMU_10", 0, 0x4000}, {"TRB_CMU_20", 1, 0x0400}, {"TRB_CMU_40", 2, 0x8000},
                 {"TRB_CMU_80", 3, 0x1000}, {"TRB_CMU_100", 4, 0},     {"TRB_CMU_200", 5, 0x0200}};
    for (const Case& c : cases) {
        const uint32_t before = commonStatus(COMPO_CMU, c.cmu);
        ASSERT_EQ(update(record(c.ras, 1, static_cast<uint8_t>(c.cmu), 10)), 0) << c.ras;
        EXPECT_EQ(commonStatus(COMPO_CMU, c.cmu), before | c.bit) << c.ras;
    }
}

// The slot's snapshot: chassis fans and inlets, the CMU's two nodes'
// readings (the chassis reads both from itself), the BIOU's SBC reading.
TEST_F(TroubleArea, SlotReadings)
{
    // inst is the detecting instance, p and q are the instances expected for the first and second
    // node's readings. An error seen by node 4 still has p = 3, so the pair follows from the CMU
    // and not from who detected it.
    struct Case {
        int inst, p, q;
    } cases[] = {{3, 3, 4}, {4, 3, 4}, {17, 17, 17}, {16, 15, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inst);
        // Nodes are numbered from 1, two to a CMU: 3 and 4 give CMU 1, 15 and 16 give CMU 7.
        // Instance 17 is no node, so it is given CMU 7 by hand.
        const uint8_t cmu = static_cast<uint8_t>(c.inst == 17 ? 7 : (c.inst - 1) / 2);
        // CMU 1 and CMU 7 both come up twice. Without the blank record the second error would go
        // to slot 1, and slot 0 would still show the first.
        auto blank = std::make_unique<fru_cmu_info_t>();
        memset(blank.get(), 0, sizeof *blank);
        putFru(COMPO_CMU, cmu, *blank);
        ASSERT_EQ(update(record("TRB_CMU_40", c.inst, cmu, 10)), 0);
        auto f = fru<fru_cmu_info_t>(COMPO_CMU, cmu);
        const trouble_cmu_error_t& e = f->troubleArea.cmu.cmu_error[0];
        EXPECT_EQ(e.common.error_log.BMCInst, c.inst);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(e.common.fan[2 * i][0], rawOf(229 + 2 * i, 17));
            EXPECT_EQ(e.common.fan[2 * i + 1][0], rawOf(230 + 2 * i, 17));
            EXPECT_EQ(e.common.inlet[i].Temperature[0], rawOf(225 + i, 17));
            EXPECT_EQ(e.common.inlet[i].Temperature[1], 0);
        }
        EXPECT_EQ(e.cpu0.Temperature[0], rawOf(138, c.p));
        EXPECT_EQ(e.pci0.Temperature[0], rawOf(143, c.p));
        EXPECT_EQ(e.cpu1.Temperature[0], rawOf(138, c.q));
        EXPECT_EQ(e.pci1.Temperature[0], rawOf(143, c.q));
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(e.pol0xV[i].Voltage[0], rawOf(96 + i, c.p));
            EXPECT_EQ(e.pol1xV[i].Voltage[0], rawOf(104 + i, c.q));
        }
        EXPECT_EQ(e.psw0xV[0].Voltage[0], rawOf(114, c.p));
        EXPECT_EQ(e.psw1xV[0].Voltage[0], rawOf(115, c.q));
        // The sensor behind each element, with -1 for an element that has none and must stay 0.
        // The ten all come from the first node, even for an error the second one detected.
        const int pol2[10] = {-1, 112, 153, 113, -1, 154, 155, -1, -1, 158};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(e.pol2xV[i].Voltage[0], pol2[i] < 0 ? 0 : rawOf(pol2[i], c.p)) << i;
        EXPECT_EQ(e.pol0xT[0].Temperature[0], rawOf(139, c.p));
        EXPECT_EQ(e.psw0xT[0].Temperature[0], rawOf(141, c.p));
        EXPECT_EQ(e.pol1xT[0].Temperature[0], rawOf(140, c.q));
        EXPECT_EQ(e.psw1xT[0].Temperature[0], rawOf(142, c.q));
    }
    ASSERT_EQ(update(record("TRB_BIOU", 17, 0, 10)), 0);
    auto b = fru<fru_model_info_t>(COMPO_BIOU, 0);
    EXPECT_EQ(b->troubleArea.biou.biou_error[0].sbc.Temperature[0], rawOf(167, 17));
    EXPECT_EQ(be32(b->troubleArea.header.status), 0x1000u);
}

// A failing reading ends the update with -253 and leaves the FRU data as
// it was; so does a unit number out of range (-255).
TEST_F(TroubleArea, FailuresLeaveTheRecordUnchanged)
{
    ASSERT_EQ(update(record("TRB_CMU_40", 3, 1, 10)), 0);
    auto before = fru<fru_cmu_info_t>(COMPO_CMU, 1);
    // One sensor from each source: the second node, the chassis and the first node. The update at
    // time 20 would otherwise fill the empty slot 1, so anything written before the failing
    // reading shows in the comparison.
    struct Case {
        int sensor, inst;
    } cases[] = {{143, 4}, {229, 17}, {158, 3}};
    for (const Case& c : cases) {
        SensorInfo_T* s = GetSensorInfo(static_cast<uint8_t>(c.sensor), 0, c.inst);
        ASSERT_NE(s, nullptr);
        s->IsSensorPresent = 0;
        EXPECT_EQ(update(record("TRB_CMU_40", 3, 1, 20)), -253) << c.sensor;
        s->IsSensorPresent = 1;
        auto after = fru<fru_cmu_info_t>(COMPO_CMU, 1);
        EXPECT_EQ(memcmp(before.get(), after.get(), sizeof *before), 0) << c.sensor;
    }
    // Each number is the first one past the end: CMUs run from 0 to 7, PSUs from 0 to 17, and
    // there is just BIOU 0.
    EXPECT_EQ(update(record("TRB_CMU_40", 3, 8, 20)), -255);
    EXPECT_EQ(update(record("TRB_PSU", 17, 18, 20)), -255);
    EXPECT_EQ(update(record("TRB_BIOU", 17, 1, 20)), -255);
    // Another unit kind without water state: nothing to do.
    EXPECT_EQ(update(record("TRB_NODE", 3, 0, 20)), 0);
    EXPECT_EQ(memcmp(before.get(), fru<fru_cmu_info_t>(COMPO_CMU, 1).get(), sizeof *before), 0);
}

// A PSU whose own type byte carries 0x04 or 0x08 keeps no area; the flags
// after the three first PSUs' bytes are never taken for a PSU's mark.
TEST_F(TroubleArea, PsuSkipMark)
{
    current_system_info_t sys{};
    Component::getRoot()->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
    setPsuTypeByte(sys, 1, 0x08);
    setPsuTypeByte(sys, 5, 0x04);
    sys.BoBoff_executing = 0x0C; // the byte after psu_type[2]
    Component::getRoot()->setProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
    // PSU 3 is the case that would pick up the 0x0C set above if the unit number were used
    // directly as an index into psu_type. PSU 17 is the last unit.
    struct Case {
        int psu;
        bool stored;
    } cases[] = {{0, true}, {1, false}, {3, true}, {5, false}, {17, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psu);
        fru_psu_info_t blank{};
        // Stands for the rest of the FRU data, which must survive when the area is written back.
        memcpy(blank.productArea.serialNumber, "KEEP", 4);
        putFru(COMPO_PSU, c.psu, blank);
        const uint32_t before = commonStatus(COMPO_PSU, c.psu);
        ASSERT_EQ(update(record("TRB_PSU", 17, static_cast<uint8_t>(c.psu), 30)), 0);
        auto f = fru<fru_psu_info_t>(COMPO_PSU, c.psu);
        EXPECT_EQ(be32(f->troubleArea.header.status), c.stored ? 0x8000u : 0u);
        EXPECT_EQ(memcmp(f->productArea.serialNumber, "KEEP", 4), 0);
        EXPECT_EQ(commonStatus(COMPO_PSU, c.psu), before | 0x8000u) << "the level bit in any case";
    }
}

// A water-state change without a unit of its own is kept once in BIOU 0's
// area; another first position byte is refused.
TEST_F(TroubleArea, WaterStateGoesToBiouZero)
{
    setWater(1);
    ASSERT_EQ(update(record("TRB_NODE", 3, 0, 40)), 0);
    auto b = fru<fru_model_info_t>(COMPO_BIOU, 0);
    // 0x0400 comes from the entry's level 0x0020 and 0x0010 from water bit 1. Water bit 2 later
    // adds 0x0008, which makes 0x0418.
    EXPECT_EQ(be32(b->troubleArea.header.status), 0x0410u);
    EXPECT_EQ(b->troubleArea.biou.biou_error[0].common.error_log.time.time.tv_sec, 40);
    ASSERT_EQ(update(record("TRB_NODE", 3, 0, 41)), 0);
    b = fru<fru_model_info_t>(COMPO_BIOU, 0);
    EXPECT_EQ(b->troubleArea.biou.biou_error[1].common.error_log.time.time.tv_sec, 0) << "mark already there";
    setWater(2);
    ASSERT_EQ(update(record("TRB_NODE", 3, 0, 42)), 0);
    b = fru<fru_model_info_t>(COMPO_BIOU, 0);
    EXPECT_EQ(be32(b->troubleArea.header.status), 0x0418u);
    setWater(3);
    EXPECT_EQ(update(record("TRB_NODE", 3, 0, 43)), 0);
    EXPECT_EQ(update(record("TRB_NODE", 3, 1, 43)), 0) << "both marks stored: nothing to do";
    setWater(0);
    // Blanking the area removes both marks, so the next update has something to store again and
    // gets as far as the position check. With the marks in place the same position byte returned 0
    // just before.
    fru_model_info_t blank{};
    putFru(COMPO_BIOU, 0, blank);
    setWater(1);
    EXPECT_EQ(update(record("TRB_NODE", 3, 1, 44)), -255);
}

// The escalation keeps the area on a thread with a small stack, and the
// trap text shows the serial numbers from the FRU data.
TEST_F(TroubleArea, EscalationOnASmallStackAndTrapSerials)
{
    auto cmu = std::make_unique<fru_cmu_info_t>();
    memset(cmu.get(), 0, sizeof *cmu);
    memcpy(cmu->boardArea.serialNumber, "CMU123456789", 12);
    putFru(COMPO_CMU, 6, *cmu);
    fru_psu_info_t psu{};
    memcpy(psu.productArea.serialNumber, "PSU12345678901", 14);
    putFru(COMPO_PSU, 2, psu);
    fru_model_info_t iorc{};
    memcpy(iorc.boardArea.serialNumber, "IORC7", 5);
    putFru(COMPO_IORC, 0, iorc);

    // rc starts at -1, so a 0 afterwards shows that the thread really ran FRUWrite().
    struct Arg {
        splog_error_log rec;
        int rc;
    } arg{record("TRB_CMU_40", 13, 6, 77), -1};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // With 64 KiB for the whole call chain, large FRU records cannot simply be local variables of
    // the escalation or of the writer it uses.
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, &attr,
                  [](void* p) -> void* {
                      auto* a = static_cast<Arg*>(p);
                      char ras[] = "TRB_CMU_40";
                      ErrEscalation esc(a->rec, nullptr, ras);
                      a->rc = esc.FRUWrite(esc.messageData().fru_esc);
                      return nullptr;
                  },
                  &arg),
              0);
    // arg lives on this function's stack and is written by the thread, so it may be read only
    // after the join.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(arg.rc, 0);
    auto f = fru<fru_cmu_info_t>(COMPO_CMU, 6);
    EXPECT_EQ(be32(f->troubleArea.header.status), 0x8000u);
    EXPECT_EQ(f->troubleArea.cmu.cmu_error[0].common.error_log.time.time.tv_sec, 77);

    // A unit whose serial number is blank gives an empty text, whereas a kind without one, or a
    // position out of range such as CMU 9, gives "-". The call returns 0 in each of these cases.
    struct Serial {
        uint8_t kind, pos;
        const char* want;
    } serials[] = {{UPID_CMU, 6, "CMU123456789"}, {UPID_PSU, 2, "PSU12345678901"}, {UPID_IORC, 0, "IORC7"},
                   {UPID_BIOU, 0, ""},            {UPID_NODE, 0, "-"},              {UPID_CMU, 9, "-"}};
    char ras[] = "TRB_CMU_40";
    ErrEscalation esc(record("TRB_CMU_40", 13, 6, 77), nullptr, ras);
    for (const Serial& s : serials) {
        unit_position_id_t upid{};
        upid.nameID = s.kind;
        upid.partLayer[0] = s.pos;
        std::string serial;
        EXPECT_EQ(esc.getSerialNumber(&upid, serial), 0);
        EXPECT_EQ(serial, s.want) << int(s.kind) << "/" << int(s.pos);
    }
    std::string text;
    ASSERT_EQ(esc.makeTrapMessage(text), 0);
    EXPECT_NE(text.find(":CMU#6(CMU123456789)::"), std::string::npos) << text;
}


// On the sensor tables as shipped: a CMU's error takes its voltages and
// temperatures from its nodes' sensors, the BIOU's its board controller
// temperature from the chassis (the test codes stand for catalogue rows
// with the trouble-area flag, which the shipped catalogue's codes of these
// units do not all carry).
class ShippedTroubleArea : public TroubleArea {
protected:
    bool shippedData() const override { return true; }
    // The function returns a value, so a fatal assertion cannot be used in it. A missing sensor is
    // reported as a failure and the test goes on with 0.
    static uint8_t raw(int sensor, int inst)
    {
        const SensorInfo_T* s = GetSensorInfo(static_cast<uint8_t>(sensor), 0, inst);
        EXPECT_NE(s, nullptr) << sensor << " of " << inst;
        return s ? static_cast<uint8_t>(s->SensorReading & 0xFF) : 0;
    }
};

TEST_F(ShippedTroubleArea, UnitsTakeTheirReadingsFromTheShippedSensors)
{
    auto blank = std::make_unique<fru_cmu_info_t>();
    memset(blank.get(), 0, sizeof *blank);
    putFru(COMPO_CMU, 1, *blank);
    ASSERT_EQ(update(record("TRB_CMU_40", 3, 1, 10)), 0);
    auto f = fru<fru_cmu_info_t>(COMPO_CMU, 1);
    const trouble_cmu_error_t& e = f->troubleArea.cmu.cmu_error[0];
    EXPECT_EQ(e.common.error_log.BMCInst, 3);
    EXPECT_EQ(e.common.inlet[0].Temperature[0], raw(225, 17));
    EXPECT_EQ(e.common.fan[0][0], raw(229, 17));
    EXPECT_EQ(e.cpu0.Temperature[0], raw(138, 3));
    EXPECT_EQ(e.cpu1.Temperature[0], raw(138, 4));
    EXPECT_EQ(e.pol0xV[0].Voltage[0], raw(96, 3));
    EXPECT_EQ(e.pol1xV[0].Voltage[0], raw(104, 4));
    EXPECT_EQ(e.pol2xV[1].Voltage[0], raw(112, 3));
    EXPECT_EQ(e.pol2xV[3].Voltage[0], raw(113, 3));
    EXPECT_EQ(e.psw0xV[0].Voltage[0], raw(114, 3));
    EXPECT_EQ(e.psw1xV[0].Voltage[0], raw(115, 4));
    // The comparisons above would also hold if the sensor and the slot were both 0, so this asks
    // for a real reading.
    EXPECT_NE(e.psw0xV[0].Voltage[0], 0) << "a voltage, not a status sensor's state";

    ASSERT_EQ(update(record("TRB_BIOU", 17, 0, 10)), 0);
    auto b = fru<fru_model_info_t>(COMPO_BIOU, 0);
    EXPECT_EQ(b->troubleArea.biou.biou_error[0].sbc.Temperature[0], raw(167, 17));
    EXPECT_NE(b->troubleArea.biou.biou_error[0].sbc.Temperature[0], 0);
}

} // namespace trouble_test
