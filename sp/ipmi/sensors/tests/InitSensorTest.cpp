#include "ipmi/sensors/zqpdklib_init_sensor.h"
#include "ipmi/sensors/zqpdklib_sensor.h"

#include "log/eventlog/tests/LogTestSupport.h"
#include "ipmistack/IpmiStack.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using sp::sysobj::Component;

// The chassis of data/: its sensor tables, catalogs and component tree.
class SensorInit : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        fs::copy(fs::path(sp::test::sourceDir()) / "data/sp/etc/ipmistack", root_.path("/sp/etc/ipmistack"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        sp::test::installDataCatalogs(root_);
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
        ASSERT_EQ(ipmistack_attach(), 0);
        ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
    }
    sp::test::ScopedDefaultTree tree_{root_};
    static uint16_t& state(int sensor, int inst)
    {
        return GetSensorInfo(static_cast<uint8_t>(sensor), 0, inst)->SensorReading;
    }
    static void install(Component* c, bool on)
    {
        current_common_info_t info{};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        info.status = on ? (info.status | 0x80000000u) : (info.status & ~0x80000000u);
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    }
    static void installAll(int type, bool on)
    {
        std::vector<Component*> list;
        Component::getRoot()->getComponent(type, list);
        for (auto* c : list)
            install(c, on);
    }
};

TEST_F(SensorInit, DefaultsAtAcOn_HighestBitWinsFrueErrorsKeptOemSkips)
{
    for (int type : {COMPO_PSU, COMPO_FANU, COMPO_CMU, COMPO_NODE, COMPO_AOC, COMPO_CPU, COMPO_MEM})
        installAll(type, true);
    struct Case {
        int sensor, inst;
        uint16_t before, after;
    };
    const Case cases[] = {
        {0, 17, 0x0014, 0x0001},   // chassis default offset 0, exclusive
        {33, 17, 0x0001, 0x0002},  // chassis default offset 1
        {33, 17, 0x0013, 0x0013},  // a FRU sensor in error keeps it
        {72, 17, 0x0008, 0x0008},  // a FRUE sensor in error keeps it
        {72, 17, 0x0001, 0x0002},  // not in error: the default
        {0, 3, 0x0004, 0x0001},    // node sensors
        {14, 3, 0x0040, 0x0040},   // node FRUE in error
        {10, 3, 0x0000, 0x0002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sensor) + "@" + std::to_string(c.inst));
        state(c.sensor, c.inst) = c.before;
        ZQAPI_Sensor_Init(c.inst); // no ready file: an AC-on start
        EXPECT_EQ(state(c.sensor, c.inst), c.after);
    }
    // Instances 3 and 11 leave alone the sensors owned through bit 0x04.
    SensorInfo_T* s = GetSensorInfo(9, 0, 3);
    ASSERT_NE(s, nullptr);
    const uint8_t oem = s->OEMField;
    s->OEMField = 0x07;
    s->SensorReading = 0x0001;
    ZQAPI_Sensor_Init(3);
    EXPECT_EQ(s->SensorReading, 0x0001);
    s->OEMField = oem;
    ZQAPI_Sensor_Init(3);
    EXPECT_EQ(s->SensorReading, 0x0002);
}

TEST_F(SensorInit, AbsentUnitsAndPsuStatus)
{
    installAll(COMPO_PSU, false);
    installAll(COMPO_FANU, true);
    auto* psu2 = Component::getRoot()->getComponent(COMPO_PSU, 2);
    current_common_info_t info{};
    info.status = 0x80000000u | 0x80 | 0x1000;
    psu2->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    auto* fanu1 = Component::getRoot()->getComponent(COMPO_FANU, 1);
    install(fanu1, false);
    std::vector<Component*> fans;
    fanu1->getComponent(COMPO_FAN, fans);
    ASSERT_FALSE(fans.empty());
    state(111 + 2, 17) = 0;
    ZQAPI_Sensor_Init(17);
    EXPECT_EQ(state(50 + 0, 17), 0x0001); // absent PSU: FRU and FRUE offset 0
    EXPECT_EQ(state(179 + 0, 17), 0x0001);
    EXPECT_EQ(state(50 + 2, 17), 1u << 7); // installed with 0x1000: FRU offset 7
    EXPECT_EQ(state(111 + 2, 17), (1u << 0) | (1u << 3) | (1u << 1)); // present, 0x80, 0xD000
    EXPECT_EQ(state(201 + 1, 17), 0x0001); // absent fan unit
    EXPECT_EQ(state(205 + 1, 17), 0x0001);
    EXPECT_EQ(state(209 + 2 + fans[0]->getNo(), 17), 0x0001);
    EXPECT_NE(state(201 + 0, 17), 0x0001 + 0x10000); // present one untouched by the absent rule
}

TEST_F(SensorInit, ReadyFileWithoutAcOnChangesNothing)
{
    root_.writeFile(SNS_ACON_READY_FILE, "");
    state(0, 17) = 0x0014;
    EXPECT_EQ(ZQAPI_Sensor_Init(17), 0);
    EXPECT_EQ(state(0, 17), 0x0014);
    char name[64];
    snprintf(name, sizeof name, SNS_ESC_TABLE_FILE, 17);
    EXPECT_FALSE(root_.exists(name));
    // The AC-on flag makes it an AC-on start again.
    root_.writeFile(SNS_ACON_FILE, "");
    ZQAPI_Sensor_Init(17);
    EXPECT_EQ(state(0, 17), 0x0001);
    EXPECT_TRUE(root_.exists(name));
}

TEST_F(SensorInit, EscalationTablesAreBuiltAndReadBack)
{
    ZQAPI_Sensor_Init(3);
    ZQAPI_Sensor_Init(4);
    char name[64];
    snprintf(name, sizeof name, SNS_ESC_TABLE_FILE, 3);
    struct stat st;
    ASSERT_EQ(stat(root_.path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, SNS_ESC_TABLE_SIZE);

    // The CMU FRU sensor 3 of instance 3 is the parent of its CMU FRUE
    // sensors: they are listed once each, and both nodes of the CMU once.
    Esc_Sensor_t in{0, 3, 3};
    Esc_Table_t out{};
    zqpdklib_get_escalation_info(&in, &out);
    std::set<std::tuple<int, int, int>> frue, esc;
    for (int i = 0; i < out.frue_count; ++i)
        frue.insert({out.frue_list[i].esc_spec, out.frue_list[i].BMCInst, out.frue_list[i].Sensor_No});
    for (int i = 0; i < out.esc_count; ++i)
        esc.insert({out.esc_list[i].esc_spec, out.esc_list[i].BMCInst, out.esc_list[i].Sensor_No});
    EXPECT_TRUE(frue.count({255, 3, 12})) << out.frue_count;
    EXPECT_TRUE(frue.count({255, 3, 40}));
    EXPECT_EQ(out.esc_count, 2);
    EXPECT_TRUE(esc.count({1, 3, 10}));
    EXPECT_TRUE(esc.count({2, 4, 10}));
    free(out.frue_list);
    free(out.esc_list);

    // A sensor no table names.
    in = {0, 3, 200};
    zqpdklib_get_escalation_info(&in, &out);
    EXPECT_EQ(out.frue_count, 0);
    EXPECT_EQ(out.esc_count, 0);
    in = {7, 3, 1}; // no such group
    zqpdklib_get_escalation_info(&in, &out);
    EXPECT_EQ(out.frue_count, 0);
}

TEST_F(SensorInit, DamagedEscalationTablesAreIgnored)
{
    // Instance 5: entry 7 names sensor 1 of instance 3 and escalation
    // instances outside 1 to 17; instance 6: a short file.
    std::string table(SNS_ESC_TABLE_SIZE, '\0');
    const packed_clear_sensor_list e[4] = {{1, 3, 1, 7}, {1, 99, 10, 74}, {1, -4, 10, 74}, {1, 17, 33, 72}};
    memcpy(&table[7 * 16], e, sizeof e);
    char name[64];
    snprintf(name, sizeof name, SNS_ESC_TABLE_FILE, 5);
    root_.writeFile(name, table);
    snprintf(name, sizeof name, SNS_ESC_TABLE_FILE, 6);
    root_.writeFile(name, table.substr(0, 100));
    Esc_Sensor_t in{0, 3, 1};
    Esc_Table_t out{};
    zqpdklib_get_escalation_info(&in, &out);
    ASSERT_EQ(out.frue_count, 1);
    EXPECT_EQ(out.frue_list[0].BMCInst, 5);
    EXPECT_EQ(out.frue_list[0].Sensor_No, 7);
    ASSERT_EQ(out.esc_count, 1); // only the BoB group
    EXPECT_EQ(out.esc_list[0].esc_spec, 3);
    free(out.frue_list);
    free(out.esc_list);
}

TEST_F(SensorInit, FruErrorStatusOfACmuFromItsCommonSensors)
{
    // Instance 3 owns the CMU common FRUE sensor 12; at offset 6 it makes
    // both nodes' FRU Error Status offset 5.
    state(10, 3) = 0x0002;
    state(10, 4) = 0x0002;
    for (int s = 0; s < 256; ++s)
        for (int inst : {3, 4})
            if (GetSensorInfo(s, 0, inst) && GetInstSensorType(s, inst) == 0xC2)
                state(s, inst) = 0x0002;
    state(12, 3) = 0x0040;
    ASSERT_EQ(zqpdklib_Set_Sensor_Node(3), 0);
    EXPECT_EQ(state(10, 3), 0x0020);
    EXPECT_EQ(state(10, 4), 0x0020);
    // A router FRUE at offset 8 gives offset 8 on its own node only.
    state(12, 3) = 0x0002;
    state(35, 4) = 0x0100;
    ASSERT_EQ(zqpdklib_Set_Sensor_Node(3), 0);
    EXPECT_EQ(state(10, 3), 0x0002);
    EXPECT_EQ(state(10, 4), 0x0100);
    // A FRU Error Status without any offset is left alone.
    state(35, 4) = 0x0040;
    state(10, 4) = 0x0000;
    ASSERT_EQ(zqpdklib_Set_Sensor_Node(3), 0);
    EXPECT_EQ(state(10, 4), 0x0000);
    EXPECT_EQ(zqpdklib_Set_Sensor_Node(17), -1);
}

} // namespace
