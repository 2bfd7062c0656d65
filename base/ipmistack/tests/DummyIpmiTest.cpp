#include "ipmistack/DummyIpmi.h"
#include "ipmistack/IpmiStack.h"
#include "ipmistack/Sdr.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>

namespace {

class DummyIpmi : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        root_.writeFile("/sp/etc/ipmistack/sensors_inst17.txt",
                        "0x10 0 0x01 0x01 0 1 Inlet_Temp 1 1 0 0 0 30 0 5 10 40 45 50\n"
                        "0x20 0 0x07 0x6F 0x80 0 CPU_Status 0 0 0 0 0 0x0281\n");
        ASSERT_EQ(ipmistack_attach(), 0);
        ipmistack::loadNodeOemTable(); // none under this root
    }
};

TEST_F(DummyIpmi, RequestsGetTheirAnswerOrACompletionCode)
{
    const uint8_t sensor10[] = {0x10};
    const uint8_t sdrFirst[] = {0, 0, 0, 0, 0, 5};
    const uint8_t sdrBad[] = {0, 0, 9, 0, 0, 5};
    const uint8_t clr[] = {1, 0, 'C', 'L', 'R', 0xAA};
    const uint8_t clrBad[] = {1, 0, 'C', 'L', 'X', 0xAA};
    const std::vector<uint8_t> big(256, 0);
    struct Case {
        const char* what;
        uint8_t netfn, cmd;
        const uint8_t* data;
        size_t len;
        uint8_t cc;
        size_t dataLen;
    } cases[] = {
        {"device id", 0x06, 0x01, nullptr, 0, 0, 11},
        {"device id with data", 0x06, 0x01, sensor10, 1, CC_REQ_INV_LEN, 0},
        {"reading", 0x04, 0x2D, sensor10, 1, 0, 4},
        {"reading of no sensor", 0x04, 0x2D, sdrBad + 2, 1, CC_SENSOR_NOT_PRESENT, 0},
        {"reading without data", 0x04, 0x2D, nullptr, 0, CC_REQ_INV_LEN, 0},
        {"sensor type", 0x04, 0x2F, sensor10, 1, 0, 2},
        {"sdr info", 0x0A, 0x20, nullptr, 0, 0, 14},
        {"sdr first header", 0x0A, 0x23, sdrFirst, 6, 0, 2 + 5},
        {"sdr of no record", 0x0A, 0x23, sdrBad, 6, CC_SENSOR_NOT_PRESENT, 0},
        {"sdr short request", 0x0A, 0x23, sdrFirst, 5, CC_REQ_INV_LEN, 0},
        {"sel info", 0x0A, 0x40, nullptr, 0, 0, 14},
        {"sel reserve", 0x0A, 0x42, nullptr, 0, 0, 2},
        {"sel entry of an empty sel", 0x0A, 0x43, sdrFirst, 6, CC_SENSOR_NOT_PRESENT, 0},
        {"platform event, short", 0x04, 0x02, sdrFirst, 6, CC_REQ_INV_LEN, 0},
        {"sel clear", 0x0A, 0x47, clr, 6, 0, 1},
        {"sel clear without CLR", 0x0A, 0x47, clrBad, 6, 0xCC, 0},
        {"node OEM before its entries", 0x38, 0x01, nullptr, 0, 0xC1, 0},
        {"unknown command", 0x2E, 0x99, nullptr, 0, 0xC1, 0},
        {"oversized request", 0x06, 0x01, big.data(), big.size(), CC_REQ_INV_LEN, 0},
    };
    for (const auto& c : cases) {
        const ipmistack::IpmiAnswer a = ipmistack::handleIpmiRequest(17, c.netfn, 0, c.cmd, c.data, c.len);
        EXPECT_EQ(a.ccode, c.cc) << c.what;
        EXPECT_EQ(a.data.size(), c.dataLen) << c.what;
    }
    const auto a = ipmistack::handleIpmiRequest(17, 0x04, 0, 0x2D, sensor10, 1);
    EXPECT_EQ(a.data[0], 30);

    // A platform event lands in the SEL with its generator.
    const uint8_t event[] = {0x41, 0x04, 0x07, 0x20, 0x6F, 0xA1, 0x02, 0x03};
    EXPECT_EQ(ipmistack::handleIpmiRequest(17, 0x04, 0, 0x02, event, sizeof event).ccode, 0);
    SELEventRecord_T rec;
    uint16_t next = 0;
    ASSERT_EQ(ipmistack_sel_get(17, 0, &rec, &next), 0);
    EXPECT_EQ(rec.GenID[0], 0x41);
    EXPECT_EQ(rec.SensorNum, 0x20);
    EXPECT_EQ(rec.EvtData1, 0xA1);
}

// NetFn 0x38 through the command table and the entries of a loaded library.
TEST_F(DummyIpmi, NodeOemCommandsReachTheirEntryByName)
{
    const std::string lib = sp::test::binaryDir() + "/base/ipmistack/libipmistack_test_nodeoem.so";
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(h, nullptr) << dlerror();
    root_.writeFile(NODE_OEM_COMMAND_TABLE, "0x21 GetBootNodeStatus out8 out8 node\n"
                                            "0x30 SetNodeErrorLog u32 u32 node\n"
                                            "0x31 SetNodeErrorLogShort u32 opt8 node\n"
                                            "0x01 SystemStatusReport u8 opt8 node\n" // not loaded
                                            "0x300 Too_Big\n"
                                            "0x22 Bad_Kind u16\n"
                                            "0x21 GetBootNodeStatus\n" // bound twice
                                            "0x23 Many u8 u8 u8 u8 u8 u8 u8 u8\n"
                                            "0x24\n"
                                            "0x20 GetTimeOfDay out4\n"
                                            "0x10 FileDownloadReadyNotice u32 u32 out32 node\n"
                                            "0x25 FileDownloadReadyNotice u8 u32 out8\n"); // no such shape
    ipmistack::loadNodeOemTable();
    const std::string log = root_.readFile(IPMISTACK_DEBUG_LOG);
    for (int line : {5, 6, 7, 8, 9, 12})
        EXPECT_NE(log.find(root_.path(NODE_OEM_COMMAND_TABLE) + ":" + std::to_string(line) + ":"), std::string::npos)
            << line << "\n"
            << log;

    const uint8_t log640[] = {0x80, 0x02, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3};
    const uint8_t log641[] = {0x81, 0x02, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
    const uint8_t shortLog[] = {0x80, 0x02, 0, 0, 0xAA, 0xAA, 0xAA};
    const uint8_t sizeOnly[] = {0x10, 0, 0, 0};
    struct Case {
        const char* what;
        int inst;
        uint8_t cmd;
        const uint8_t* data;
        size_t len;
        uint8_t cc;
        std::vector<uint8_t> answer;
    } cases[] = {
        {"outputs in order, node from instance", 4, 0x21, nullptr, 0, 0, {0x0A, 3}},
        {"u32 least significant first, rest left", 1, 0x30, log640, sizeof log640, 0, {}},
        {"entry's own completion code", 2, 0x30, log641, sizeof log641, 0xCC, {}},
        {"short u32", 2, 0x30, shortLog, sizeof shortLog, CC_REQ_INV_LEN, {}},
        {"no data for a u32", 2, 0x30, nullptr, 0, CC_REQ_INV_LEN, {}},
        {"absent optional byte is 0", 16, 0x31, sizeOnly, sizeof sizeOnly, 0, {}},
        {"entry not loaded", 2, 0x01, log640, 1, 0xC1, {}},
        {"command without a line", 2, 0x77, nullptr, 0, 0xC1, {}},
        {"bad line not bound", 2, 0x22, nullptr, 0, 0xC1, {}},
        {"four bytes as written", 3, 0x20, nullptr, 0, 0, {0xA0, 0xA1, 0xA2, 0xA3}},
        {"32-bit word least significant first", 3, 0x10, log640, 8, 0, {0x2C, 0xAD, 0xAA, 0xAA}},
        {"shape without a thunk not bound", 3, 0x25, log640, 8, 0xC1, {}},
    };
    for (const auto& c : cases) {
        const auto a = ipmistack::handleIpmiRequest(c.inst, 0x38, 0, c.cmd, c.data, c.len);
        EXPECT_EQ(a.ccode, c.cc) << c.what;
        EXPECT_EQ(a.data, c.answer) << c.what;
    }
    EXPECT_EQ(root_.readFile("/var/log/node_error_log_calls.txt"),
              "640 0xaaaaaaaa 0\n641 0xaaaaaaaa 1\n16 0x00000000 15\n");
    ipmistack::loadNodeOemTable();
    dlclose(h);
    unlink(root_.path(NODE_OEM_COMMAND_TABLE).c_str());
    ipmistack::loadNodeOemTable();
    EXPECT_EQ(ipmistack::handleIpmiRequest(2, 0x38, 0, 0x21, nullptr, 0).ccode, 0xC1);
}

TEST_F(DummyIpmi, SdrFileHoldsEachRecordInWholeUnits)
{
    ASSERT_EQ(ipmistack::writeSdrFile(17), 0);
    const std::string f = root_.readFile("/conf/BMC17/lyrant_base/SDR.dat");
    // Head, then the full record (48 + 10 name bytes + 2 prefix -> 64) and
    // the compact one (32 + 10 + 2 -> 48).
    ASSERT_EQ(f.size(), 16u + 64 + 48);
    EXPECT_EQ(static_cast<uint8_t>(f[16 + 5]), 0x01);     // record type
    EXPECT_EQ(static_cast<uint8_t>(f[16 + 6]), 58 - 5);   // body length
    EXPECT_EQ(static_cast<uint8_t>(f[16 + 2 + 7]), 0x10); // sensor number
    EXPECT_EQ(f.substr(16 + 2 + 48, 10), "Inlet_Temp");
    EXPECT_EQ(static_cast<uint8_t>(f[80 + 5]), 0x02);
    EXPECT_EQ(f.substr(80 + 2 + 32, 10), "CPU_Status");
}

TEST_F(DummyIpmi, GeneratorWritesEveryInstancesRepository)
{
    std::string out;
    const std::string gen = sp::test::binaryDir() + "/base/ipmistack/ipmistack-sdrgen";
    ASSERT_EQ(sp::test::runProgram({gen}, &out), 0);
    EXPECT_EQ(root_.readFile("/conf/BMC17/lyrant_base/SDR.dat").size(), 16u + 64 + 48);
    EXPECT_EQ(root_.readFile("/conf/BMC1/lyrant_base/SDR.dat").size(), 16u); // no sensors: the head only
    struct stat st;
    ASSERT_EQ(stat(root_.path("/conf/BMC17/lyrant_base/SDR.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sp::test::runProgram({gen, "18"}, &out), 2);
}

} // namespace
