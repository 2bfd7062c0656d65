// The chassis as shipped, checked against the sources that use it: every
// RAS code the service processor and the host firmware can register has a
// record in the message catalogue, the sensors that registration,
// escalation and the trouble area address exist with the kind they are used
// as, every unit sensor of the catalogue exists, every HAP or table a
// shipped hardware-control table names is exported by a built plug-in or
// shipped, and the units the simulated chassis describes find their
// generation data. The sources are read as they stand, so a new code without a
// record fails here.

#include "dataload/GenDataFields.h"
#include "dataload/GenDataLoader.h"
#include "ipmistack/IpmiStack.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogApi.h"
#include "log/eventlog/tests/LogTestSupport.h"
#include "model/devices/Devices.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/init/FruArea.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// ---- RAS codes named by the sources and the shipped tables -------------------------------

// The shapes a RAS code takes in this system: the service processor's own
// codes (BFW_), the board power and environment codes (BOB_ + a group of
// three or four letters + four digits, with an optional variant), the host
// firmware's codes (CFW_), the codes of HAP failures (HAP_..._n), the I/O
// codes (IOC_) and the board controller analysis codes (SBC_B_..., SBC_DVS_,
// SBC_PMON_). HAP names (BOB_R_..., SBC_BOBC_...) have none of these shapes.
const char* const kCodeShape = "BFW_[A-Z0-9_]*[A-Z0-9]"
                               "|BOB_[A-Z]{3,4}[0-9]{4}(-[0-9]+)?"
                               "|CFW_[A-Z0-9]+_[0-9]{4}Q?"
                               "|HAP_[A-Z0-9_]+_[0-9]+"
                               "|IOC_[A-Za-z0-9_]*[A-Za-z0-9]"
                               "|SBC_[BNC]_[A-Z]+"
                               "|SBC_(DVS|PMON)_AC_[A-Z]+";

const std::regex& codeShape()
{
    static const std::regex re(std::string("^(") + kCodeShape + ")$");
    return re;
}

// The families' prefixes: a cheap test before the shapes.
bool hasCodePrefix(const std::string& s)
{
    for (const char* p : {"BFW_", "BOB_", "CFW_", "HAP_", "IOC_", "SBC_"})
        if (s.find(p) != std::string::npos)
            return true;
    return false;
}

// Where a literal stands in a substring test or a format (strstr, find,
// printf, ...), it may be the common part of several codes rather than a
// code of its own.
bool substringContext(const std::string& before)
{
    for (const char* f : {"strstr(", "StrStr", "contains(", "find(", "strncmp(", "Print", "printf"})
        if (before.find(f) != std::string::npos)
            return true;
    return false;
}

struct Occurrence {
    std::string where;
    bool partContext = false;
};

using CodeMap = std::map<std::string, std::vector<Occurrence>>;

// String literals of one source text that have the shape of a RAS code.
void scanSource(const std::string& text, const std::string& name, CodeMap& out)
{
    const std::vector<std::string> ls = lines(text);
    for (size_t no = 0; no < ls.size(); ++no) {
        const std::string& l = ls[no];
        size_t i = 0;
        while ((i = l.find('"', i)) != std::string::npos) {
            // A quote inside a character constant ('"') opens no string.
            if (i > 0 && l[i - 1] == '\'') {
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < l.size() && l[j] != '"')
                j += l[j] == '\\' ? 2 : 1;
            if (j >= l.size())
                break;
            const std::string lit = l.substr(i + 1, j - i - 1);
            if (lit.size() >= 4 && lit.size() <= 15 && hasCodePrefix(lit) && std::regex_match(lit, codeShape()))
                out[lit].push_back({name + ":" + std::to_string(no + 1), substringContext(l.substr(0, i))});
            i = j + 1;
        }
    }
}

// Codes of a shipped table: every token of a code's shape outside comments.
void scanTable(const std::string& text, const std::string& name, CodeMap& out)
{
    static const std::regex token(std::string("(^|[^A-Za-z0-9_])(") + kCodeShape + ")(?=$|[^A-Za-z0-9_-])");
    const std::vector<std::string> ls = lines(text);
    for (size_t no = 0; no < ls.size(); ++no) {
        if (ls[no].empty() || ls[no][0] == '#' || !hasCodePrefix(ls[no]))
            continue;
        for (std::sregex_iterator it(ls[no].begin(), ls[no].end(), token), end; it != end; ++it)
            out[(*it)[2].str()].push_back({name + ":" + std::to_string(no + 1), false});
    }
}

bool isSourceFile(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".c" || e == ".cpp" || e == ".h";
}

// Test programs and fuzz targets bring codes of their own; they are not the
// product.
bool isTestPath(const fs::path& p)
{
    for (const auto& part : p)
        if (part == "tests" || part == "fuzz")
            return true;
    return false;
}

// The codes of the product. A literal used only in substring tests or
// formats that begins another code, found in the product or (as
// `begunInCatalogue` tells) in the catalogue, is a part of codes, not a
// code.
CodeMap codesOfProduct(const std::function<bool(const std::string&)>& begunInCatalogue)
{
    CodeMap found;
    const fs::path src = sp::test::sourceDir();
    for (const char* top : {"sp", "hostfw"}) {
        for (const auto& e : fs::recursive_directory_iterator(src / top)) {
            if (!e.is_regular_file() || !isSourceFile(e.path()) || isTestPath(fs::relative(e.path(), src)))
                continue;
            scanSource(slurp(e.path()), fs::relative(e.path(), src).string(), found);
        }
    }
    for (const auto& e : fs::directory_iterator(src / "data/sp/etc"))
        if (e.is_regular_file() && e.path().extension() == ".csv")
            scanTable(slurp(e.path()), fs::relative(e.path(), src).string(), found);
    scanTable(slurp(src / "data/hardlogsrc/eras.csv"), "data/hardlogsrc/eras.csv", found);

    CodeMap codes;
    for (const auto& [code, where] : found) {
        const bool onlyPart = std::all_of(where.begin(), where.end(), [](const Occurrence& o) { return o.partContext; });
        bool begins = begunInCatalogue(code);
        for (auto it = found.upper_bound(code); it != found.end() && it->first.compare(0, code.size(), code) == 0; ++it)
            begins = true;
        if (!(onlyPart && begins))
            codes.emplace(code, where);
    }
    return codes;
}

// The codes that have no record, with where each is named.
std::vector<std::string> codesWithoutRecord(const CodeMap& codes, const std::function<bool(const std::string&)>& known)
{
    std::vector<std::string> missing;
    for (const auto& [code, where] : codes)
        if (!known(code))
            missing.push_back(code + " (" + where.front().where + ")");
    return missing;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += "\n  " + x;
    return s;
}

class ShippedCatalogue : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        sp::test::installDataCatalogs(root_);
        ASSERT_EQ(table().reload(), 0);
    }
    static ErrCodeConvTable& table() { return ErrCodeConvTable::getInstance(); }
    // A record the registration can use: its error code, SEL data and
    // message data.
    // True when a catalogued code begins with the text and is longer.
    static bool begunInCatalogue(const std::string& text)
    {
        static const std::set<std::string> all = cataloguedCodes();
        auto it = all.upper_bound(text);
        return it != all.end() && it->compare(0, text.size(), text) == 0;
    }
    static std::set<std::string> cataloguedCodes()
    {
        std::set<std::string> all;
        const std::string log = slurp(sp::test::binaryDir() + "/data/sp/etc/msg/MsgLog.msg");
        for (size_t off = 0; off + SPLOG_MSGLOG_RECORD <= log.size(); off += SPLOG_MSGLOG_RECORD)
            all.insert(std::string(log.data() + off, strnlen(log.data() + off, 16)));
        return all;
    }
    static CodeMap productCodes() { return codesOfProduct(begunInCatalogue); }
    // Every record of the shipped catalogue with a message, as the
    // escalation reads it: `visit(code, message data)`.
    template <class F>
    static void eachRecord(F visit)
    {
        const std::string log = slurp(sp::test::binaryDir() + "/data/sp/etc/msg/MsgLog.msg");
        ASSERT_GT(log.size(), 0u);
        for (size_t off = 0; off + SPLOG_MSGLOG_RECORD <= log.size(); off += SPLOG_MSGLOG_RECORD) {
            const std::string code(log.data() + off, strnlen(log.data() + off, 16));
            errCode ec{};
            errMsgData msg{};
            if (code.empty() || table().convRASCodeToErrCode(code, &ec) != 0 ||
                table().convErrCodeToErrMsgData(ec, &msg) != 0)
                continue;
            visit(code, msg);
        }
    }
    static bool hasRecord(const std::string& code)
    {
        errCode ec{};
        selRec sel{};
        errMsgData msg{};
        return table().convRASCodeToErrCode(code, &ec) == 0 && table().convErrCodeToSelRec(ec, &sel) == 0 &&
               table().convErrCodeToErrMsgData(ec, &msg) == 0;
    }
};

TEST_F(ShippedCatalogue, EveryRasCodeOfTheProductHasARecord)
{
    const CodeMap codes = productCodes();
    // The scan finds the codes of every family it knows (a broken scan
    // finding nothing would pass below).
    for (const char* sample : {"BFW_LOG_ERR_B", "BOB_COL0024", "CFW_UEFI_0001", "HAP_FANC80_0", "IOC_IPMI_ERR",
                               "SBC_B_UNCTL", "IOC_O_MSGC_GPE"})
        EXPECT_EQ(codes.count(sample), 1u) << sample;
    // Parts of codes that substring tests use are not codes.
    for (const char* part : {"IOC_O_MSG", "IOC_O_SPD", "IOC_BSW", "IOC_GSWp"})
        EXPECT_EQ(codes.count(part), 0u) << part;
    const std::vector<std::string> missing = codesWithoutRecord(codes, hasRecord);
    EXPECT_TRUE(missing.empty()) << missing.size() << " RAS codes without a catalogue record:" << joined(missing);
}

TEST_F(ShippedCatalogue, ACodeWhoseRecordIsGoneIsReported)
{
    const CodeMap codes = productCodes();
    const std::vector<std::string> missing =
        codesWithoutRecord(codes, [](const std::string& c) { return c != "BOB_COL0024" && hasRecord(c); });
    ASSERT_EQ(missing.size(), 1u) << joined(missing);
    EXPECT_EQ(missing[0].rfind("BOB_COL0024 (", 0), 0u) << missing[0];
}

// Every unit kind a record names (its two parts and their two FRUs) has a
// name format: the message of an error prints the units by those formats,
// and a kind without one loses the unit names of every message of the code.
TEST_F(ShippedCatalogue, EveryUnitKindOfARecordHasANameFormat)
{
    const std::string log = slurp(sp::test::binaryDir() + "/data/sp/etc/msg/MsgLog.msg");
    ASSERT_GT(log.size(), 0u);
    std::map<int, std::string> missing;  // kind -> first code naming it
    int kinds = 0;
    for (size_t off = 0; off + SPLOG_MSGLOG_RECORD <= log.size(); off += SPLOG_MSGLOG_RECORD) {
        const std::string code(log.data() + off, strnlen(log.data() + off, 16));
        // The message data follows the 24 bytes of code, error code and SEL data.
        const auto* units = reinterpret_cast<const uint8_t*>(log.data() + off + 24);
        for (int i = 0; i < 4; ++i) {
            if (units[i] == 0)
                continue;
            ++kinds;
            char shortName[32], longName[64];
            if (table().convUPIDToNPR(units[i], shortName, 0) != 0 || table().convUPIDToNPR(units[i], longName, 1) != 0)
                missing.emplace(units[i], code.empty() ? "(message record)" : code);
        }
    }
    EXPECT_GT(kinds, 100);
    std::vector<std::string> lines;
    for (const auto& [kind, code] : missing)
        lines.push_back("unit kind " + std::to_string(kind) + " (" + code + ")");
    EXPECT_TRUE(missing.empty()) << missing.size() << " unit kinds without a name format:" << joined(lines);
}

// The names the message of an error gives its first unit, on the shipped
// formats: the FRU by its whole place, a part inside a FRU of another kind
// by its place within that FRU.
TEST_F(ShippedCatalogue, AnErrorsMessageNamesItsFruAndPart)
{
    struct Case {
        const char* code;
        uint8_t position[6];
        const char* fru;
        const char* part;
    } cases[] = {
        {"BOB_POL0114-1", {1, 1}, "GIOU#1", "POL#1"},          // a rail of a GIOU
        {"BOB_POL0112-0", {3, 7}, "CMU#3", "POL#7"},           // a rail of a CMU
        {"BOB_PSW0110", {2, 1}, "CMU#2", "PSW#1"},             // a power switch of a CMU
        {"BFW_IDIAG_02_01", {0, 80}, "BIOU#0", "RTC"},         // the BMC's clock
        {"BFW_IDIAG_01_01", {0, 80}, "BIOU#0", "BMC RAM"},     // the BMC's memory
        {"HAP_SBCRAM_N_0", {0, 5}, "BIOU#0", "BIOU#0/Node#5 SBC RAM"},
        {"BFW_FAN_CHK_H0", {2, 1}, "FANU#2", "FAN#1"},         // a fan of a fan unit
        {"BFW_INITBOBC_H1", {0}, "Panel", "BoB"},
        {"BOB_PSU0129", {4}, "PSU#4", "PSU#4"},                // a FRU that is its own part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        errCode ec{};
        ASSERT_EQ(table().convRASCodeToErrCode(c.code, &ec), 0);
        splog_error_log rec{};
        rec.error_info.code.detect_module = ec.detect_module;
        rec.error_info.code.module_id = ec.module_id;
        rec.error_info.code.fault_code = ec.fault_code;
        memcpy(rec.error_info.position.position1, c.position, 6);
        char frus[64] = {}, parts[128] = {};
        ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &rec, frus), 0);
        ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &rec, parts), 0);
        EXPECT_STREQ(frus, c.fru);
        EXPECT_STREQ(parts, c.part);
    }
}

// The codes that put nodes out (their node status at state 7 to 9, in which
// their errors are no longer analysed and they are not powered on again
// until their CMU is replaced): by the node bits of their escalation, or by
// the FRU bits when the FRU is the node, whose FRU sensor is its node
// status. Only alarms do so: a correctable error, a warning or a notice
// never takes a node out of service.
TEST_F(ShippedCatalogue, OnlyAlarmsPutNodesOut)
{
    std::set<std::string> out;
    std::vector<std::string> notAlarms;
    eachRecord([&](const std::string& code, const errMsgData& msg) {
        if (msg.node_esc < 0x80 && !(msg.fru1 == UPID_NODE && msg.fru_esc >= 0x80))
            return;
        out.insert(code);
        if (msg.severity != 0x80)
            notAlarms.push_back(code);
    });
    if (HasFatalFailure())
        return;
    for (const char* code : {"BFW_HL_NODE_E", "BFW_HL_CMUC_E", "BFW_MEM_UE", "BOB_POW0143"})
        EXPECT_EQ(out.count(code), 1u) << code << " puts nodes out";
    for (const char* code : {"BFW_HL_NODE_CE", "BFW_HL_NODE_HIS", "BFW_HL_CMUC_CE", "BFW_HL_CMUC_HIS"})
        EXPECT_EQ(out.count(code), 0u) << code << " leaves nodes in service";
    EXPECT_TRUE(notAlarms.empty()) << "codes below an alarm that put nodes out:" << joined(notAlarms);
}

// The LED requests of every record as the escalation reads them: 128 turns
// the check LED of its FRU (a CMU, a fan unit) or of the chassis on, 32
// makes it blink unless it is on, 0 leaves it. Any other value lights
// nothing, so a record holding the LED's value (2 on, 3 blinking) instead
// of the request that sets it is refused here; the records that mean to
// light an LED (every uncorrectable error of a CMU's unit, the chassis'
// redundancy losses) do ask.
TEST_F(ShippedCatalogue, LedRequestsAreOnesTheEscalationActsOn)
{
    std::vector<std::string> bad;
    size_t asking = 0;
    eachRecord([&](const std::string& code, const errMsgData& msg) {
        for (const unsigned led : {unsigned{msg.fru_led}, unsigned{msg.bob_led}})
            if (led != 0 && led != 128 && led != 32)
                bad.push_back(code + " (" + std::to_string(msg.fru_led) + " " + std::to_string(msg.bob_led) + ")");
        asking += msg.fru_led != 0 || msg.bob_led != 0;
    });
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(bad.empty()) << "LED requests other than 0, 128 and 32:" << joined(bad);
    struct Asks {
        const char* code;
        unsigned fru, bob;
    };
    for (const Asks& a : {Asks{"BFW_MEM_UE", 32, 32}, Asks{"BFW_HL_CMUC_E", 32, 32}, Asks{"BFW_CFG_PSU_4", 0, 32},
                          Asks{"BFW_CFG_PSU_1", 0, 128}, Asks{"BFW_FAN_CHK_H0", 32, 32}}) {
        errCode ec{};
        errMsgData msg{};
        ASSERT_EQ(table().convRASCodeToErrCode(a.code, &ec), 0) << a.code;
        ASSERT_EQ(table().convErrCodeToErrMsgData(ec, &msg), 0) << a.code;
        EXPECT_EQ(msg.fru_led, a.fru) << a.code;
        EXPECT_EQ(msg.bob_led, a.bob) << a.code;
    }
    EXPECT_GT(asking, 20u) << "records asking for an LED";
}

// The fan codes' sensors on the chassis: the fan-unit codes (redundancy
// lost, short, regained, the fan-speed check) are chassis conditions of the
// fans as a whole and land on the redundancy sensor whatever unit they
// name, whose state the redundancy check reads back; a fan's own error
// lands on its FRU-E sensor under its unit's FRU sensor.
TEST_F(ShippedCatalogue, FanCodesLandOnTheirChassisSensors)
{
    struct Case {
        const char* code;
        uint8_t kind;
        uint8_t layers[2];
        int sensor, parent, offset;
    } cases[] = {
        {"BFW_CFG_FAN_H0", UPID_FANU, {0}, 0x82, 0x21, 2},
        {"BFW_CFG_FAN_H1", UPID_FANU, {3}, 0x82, 0x21, 3},
        {"BFW_CFG_FAN_H2", UPID_FANU, {1}, 0x82, 0x21, 1},
        {"BFW_ON_STOP_H0", UPID_FANU, {2}, 0x82, 0x21, 5},
        {"BFW_FAN_CHK_H0", UPID_FANU_FAN, {2, 1}, 0xd1 + 2 * 2 + 1, 0xc9 + 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        errCode ec{};
        selRec sel{};
        errMsgData msg{};
        ASSERT_EQ(table().convRASCodeToErrCode(c.code, &ec), 0);
        ASSERT_EQ(table().convErrCodeToSelRec(ec, &sel), 0);
        ASSERT_EQ(table().convErrCodeToErrMsgData(ec, &msg), 0);
        EXPECT_EQ(msg.code1, c.kind);
        EXPECT_EQ(sel.event_data1 & 0x0F, c.offset);
        unit_position_id_t upid{};
        upid.nameID = c.kind;
        upid.count = c.kind == UPID_FANU ? 1 : 2;
        upid.partLayer[0] = c.layers[0];
        upid.partLayer[1] = c.layers[1];
        splog_msg_sensor_info info{};
        ASSERT_EQ(table().convUPIDToSensorData(upid, sel.sensor_type, 0, &info, 17), 0);
        EXPECT_EQ(info.sensor, c.sensor);
        EXPECT_EQ(info.parent, c.parent);
    }
}

// ---- sensors -----------------------------------------------------------------------------

class ShippedSensors : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        fs::create_directories(root_.path("/sp/etc"));
        fs::copy(sp::test::sourceDir() + "/data/sp/etc/ipmistack", root_.path("/sp/etc/ipmistack"),
                 fs::copy_options::recursive);
        ASSERT_EQ(ipmistack_attach(), 0);
    }
    static const SensorInfo_T* sensor(int num, int inst)
    {
        return GetSensorInfo(static_cast<uint8_t>(num), 0, inst);
    }
};

// What a sensor is used as: a discrete sensor of one type, or an analog
// (threshold) reading of one type.
struct SensorUse {
    int first, last; // sensor numbers
    bool chassis;    // instance 17, else every node instance
    uint8_t type; // 0: any type
    bool analog;
    const char* use;
};

const SensorUse kFixedSensors[] = {
    {2, 2, true, 0xCE, false, "fallback sensor of chassis errors"},
    {0x90, 0x90, false, 0xCE, false, "fallback sensor of node errors"},
    {1, 1, true, 0x12, false, "init-complete event of the start-up"},
    {33, 33, true, 0xC1, false, "chassis status"},
    {10, 10, false, 0xC1, false, "FRU error status of a node"},
    {15, 34, false, 0xC2, false, "port FRUE sensors"},
    {76, 85, false, 0xC1, false, "port error status"},
    {96, 115, false, 0x02, true, "CMU voltages of the trouble area"},
    {153, 155, false, 0, true, "CMU readings of the trouble area"},
    {158, 158, false, 0, true, "CMU reading of the trouble area"},
    {138, 143, false, 0x01, true, "CMU temperatures of the trouble area"},
    {167, 167, true, 0x01, true, "board controller temperature of the trouble area"},
    {0x9b, 0xa0, true, 0x01, true, "PSU inlet temperatures of the threshold poll"},
    {0xa1, 0xa6, true, 0x01, true, "PSU outlet temperatures of the threshold poll"},
    {0xab, 0xb0, true, 0x04, true, "PSU fan speeds of the threshold poll"},
    {225, 228, true, 0x01, true, "inlet temperatures of the trouble area"},
    {229, 236, true, 0x04, true, "fan speeds of the trouble area"},
};

TEST_F(ShippedSensors, SensorsTheSystemAddressesHaveTheirKind)
{
    for (const SensorUse& u : kFixedSensors) {
        for (int n = u.first; n <= u.last; ++n) {
            for (int inst = u.chassis ? 17 : 1; inst <= (u.chassis ? 17 : 16); ++inst) {
                SCOPED_TRACE(std::string(u.use) + ": sensor " + std::to_string(n) + " of instance " +
                             std::to_string(inst));
                const SensorInfo_T* s = sensor(n, inst);
                ASSERT_NE(s, nullptr);
                if (u.type != 0) {
                    EXPECT_EQ(s->SensorTypeCode, u.type);
                }
                EXPECT_EQ(s->EventTypeCode == 1, u.analog);
            }
        }
    }
}

// Every unit sensor of the catalogue exists with the sensor type it stands
// for, and its parent is a FRU sensor: on the chassis, or on a node.
TEST_F(ShippedSensors, EveryUnitSensorOfTheCatalogueExists)
{
    const std::string sns = slurp(sp::test::binaryDir() + "/data/sp/etc/msg/MsgSns.msg");
    ASSERT_GT(sns.size(), 0u);
    int rows = 0;
    for (size_t off = 0; off + SPLOG_MSGSNS_RECORD <= sns.size(); off += SPLOG_MSGSNS_RECORD) {
        const auto* r = reinterpret_cast<const uint8_t*>(sns.data() + off);
        if (r[0] == 0)
            continue;
        ++rows;
        const bool chassis = r[3] == 0;
        const int num = r[4], type = r[1], parent = r[12];
        SCOPED_TRACE("unit kind " + std::to_string(r[0]) + " type " + std::to_string(type) + " sensor " +
                     std::to_string(num));
        int found = 0, parents = 0;
        for (int inst = chassis ? 17 : 1; inst <= (chassis ? 17 : 16); ++inst) {
            const SensorInfo_T* s = sensor(num, inst);
            if (s && s->SensorTypeCode == type)
                ++found;
            const SensorInfo_T* p = sensor(parent, r[13] == 0 ? 17 : inst);
            if (p && p->SensorTypeCode == 0xC1)
                ++parents;
        }
        EXPECT_GT(found, 0);
        EXPECT_GT(parents, 0);
    }
    EXPECT_GT(rows, 10);
}

// ---- hardware-control tables -------------------------------------------------------------

struct Plugin {
    const char* file;
    const char* built;
};

const Plugin kPlugins[] = {
    {"libzq_hap_BOB.so", DATA_BOB_PLUGIN},       {"libzq_hap_SBC.so", DATA_SBC_PLUGIN},
    {"libzq_hap_CPU.so", DATA_CPU_PLUGIN},       {"libzq_hap_CPUICC.so", DATA_CPUICC_PLUGIN},
    {"libzq_hap_CPUIOC.so", DATA_CPUIOC_PLUGIN}, {"libzq_hap_PCIESW.so", DATA_PCIESW_PLUGIN},
    {"libzq_hap_AOC.so", DATA_AOC_PLUGIN},
};

// The functions a shared object exports: the defined symbols of its dynamic
// symbol table, read from the file (nothing of it is run). Empty when the
// file is not an ELF object of this build's class.
template <class Ehdr, class Shdr, class Sym>
std::set<std::string> exportedOf(const std::string& image)
{
    std::set<std::string> names;
    if (image.size() < sizeof(Ehdr))
        return names;
    Ehdr eh;
    memcpy(&eh, image.data(), sizeof eh);
    const uint64_t shoff = eh.e_shoff;
    if (eh.e_shentsize != sizeof(Shdr) || shoff + uint64_t(eh.e_shnum) * sizeof(Shdr) > image.size())
        return names;
    std::vector<Shdr> sh(eh.e_shnum);
    memcpy(sh.data(), image.data() + shoff, sh.size() * sizeof(Shdr));
    for (const Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size())
            continue;
        const Shdr& str = sh[s.sh_link];
        if (uint64_t(s.sh_offset) + s.sh_size > image.size() || uint64_t(str.sh_offset) + str.sh_size > image.size())
            continue;
        for (uint64_t off = 0; off + sizeof(Sym) <= s.sh_size; off += sizeof(Sym)) {
            Sym sym;
            memcpy(&sym, image.data() + s.sh_offset + off, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= str.sh_size)
                continue;
            const char* name = image.data() + str.sh_offset + sym.st_name;
            names.insert(std::string(name, strnlen(name, str.sh_size - sym.st_name)));
        }
    }
    return names;
}

std::set<std::string> exportedBy(const std::string& path)
{
    const std::string image = slurp(path);
    if (image.size() > EI_CLASS && image[EI_CLASS] == ELFCLASS32)
        return exportedOf<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image);
    return exportedOf<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image);
}

// The engine configuration's "key=value" lines.
std::map<std::string, std::string> engineConfig()
{
    std::map<std::string, std::string> conf;
    for (const std::string& l : lines(slurp(sp::test::sourceDir() + "/data/sp/etc/hce.conf"))) {
        const size_t eq = l.find('=');
        if (!l.empty() && l[0] != '#' && eq != std::string::npos)
            conf[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return conf;
}

TEST(ShippedTables, EveryHapOrTableATableNamesExists)
{
    const auto conf = engineConfig();
    // The functions of the plug-ins the engine loads, as built.
    std::set<std::string> exported;
    const int modules = std::stoi(conf.at("hapmodule.number"));
    int listedBuilt = 0;
    for (int i = 0; i < modules; ++i) {
        const std::string file = fs::path(conf.at("hapmodule.file." + std::to_string(i))).filename().string();
        for (const Plugin& p : kPlugins) {
            if (file != p.file)
                continue;
            ++listedBuilt;
            const std::set<std::string> names = exportedBy(p.built);
            EXPECT_FALSE(names.empty()) << p.built;
            exported.insert(names.begin(), names.end());
        }
    }
    EXPECT_EQ(listedBuilt, static_cast<int>(std::size(kPlugins))) << "every built plug-in is in the configuration";

    // The tables the engine loads: each shipped, named after its file.
    std::set<std::string> tables;
    const int count = std::stoi(conf.at("haptable.number"));
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        const fs::path f = fs::path(sp::test::sourceDir()) / "data" / conf.at("haptable.file." + std::to_string(i));
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
        files.push_back(f);
        tables.insert(f.stem().string());
    }
    int haps = 0;
    for (const fs::path& f : files) {
        for (const std::string& l : lines(slurp(f))) {
            if (l.empty() || l[0] == '#')
                continue;
            std::vector<std::string> cell;
            std::stringstream ss(l);
            for (std::string c; std::getline(ss, c, ',');)
                cell.push_back(c);
            if (cell.size() < 4)
                continue;
            const std::string& cmd = cell[2];
            const std::string& name = cell[3];
            if (cmd == "HAP") {
                ++haps;
                EXPECT_EQ(exported.count(name), 1u) << f.filename() << ": HAP " << name
                                                    << " is exported by no built plug-in";
            } else if (cmd == "TABLE") {
                EXPECT_EQ(tables.count(name), 1u) << f.filename() << ": table " << name << " is not shipped";
            }
        }
    }
    EXPECT_GT(haps, 10);
}


// ---- generation data ---------------------------------------------------------------------

// The CMU ROMs of the simulated chassis describe every CMU (generation
// FRU_CMU_GENERATION) and its two CPUs with their I/O controller, router
// and interconnect interface (type FRU_CPU_TYPE, generation
// FRU_CPU_GENERATION): each finds its entry in the shipped generation data,
// normal and factory.
TEST(ShippedGenerationData, EveryUnitTheCmuRomsDescribeFindsItsEntry)
{
    using sp::dataload::GenDataLoader;
    using sp::dataload::UnitKind;
    namespace dev = sp::sim::devices;
    sp::test::TempRoot root;
    fs::create_directories(root.path("/sp"));
    fs::copy(sp::test::sourceDir() + "/data/sp/gendata", root.path("/sp/gendata"), fs::copy_options::recursive);
    struct Unit {
        UnitKind kind;
        uint16_t gen;
    };
    const Unit units[] = {{UnitKind::CMU, dev::FRU_CMU_GENERATION}, {UnitKind::CPU, dev::FRU_CPU_GENERATION},
                          {UnitKind::IOC, dev::FRU_CPU_GENERATION}, {UnitKind::RNR, dev::FRU_CPU_GENERATION},
                          {UnitKind::RNI, dev::FRU_CPU_GENERATION}};
    for (bool factory : {false, true}) {
        for (const Unit& u : units) {
            const sp::dataload::UnitKindDesc& d = sp::dataload::unitKindDesc(u.kind);
            const std::string path = std::string(d.path) + (factory ? ".factory" : "");
            SCOPED_TRACE(path);
            std::unique_ptr<sp::dataload::GenDataFile> file;
            ASSERT_NO_THROW(file = GenDataLoader::readProperties(path.c_str()));
            ASSERT_TRUE(file);
            const unsigned short type = d.typeOffset >= 0 ? dev::FRU_CPU_TYPE : 0xffff;
            EXPECT_GE(GenDataLoader::getDataNo(*file, d.prefix, GenDataLoader::getGenNum(*file), type, u.gen), 0);
        }
    }
}

// The boards and optical modules whose heads the start-up writes itself
// before it loads their generation data: the BIOU and a GIOU from their
// FRU copy (the generation after the board identifier), an optical module
// with the kind and generation the CMU's start-up gives it. Each is
// prepared by the start-up's own code on the default chassis' tree, then
// filled by the loader: the head keeps what the ROM said and the version
// slot shows that an entry of the shipped file, normal and factory, was
// chosen. The chassis models the BIOU's ROM; a GIOU's board ROM has the
// same form, so it is read from an image of that form.
class ShippedBoardGenerations : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        fs::create_directories(root_.path("/sp"));
        fs::copy(sp::test::sourceDir() + "/data/sp/gendata", root_.path("/sp/gendata"), fs::copy_options::recursive);
        sp::test::prepareDefaultTree(root_.dir());
        sp::test::removeTreeIpc();
        sp::test::startDefaultTree();
        ASSERT_NE(root(), nullptr);
    }
    void TearDown() override
    {
        sp::sysobj::Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
    static sp::sysobj::Component* root() { return sp::sysobj::Component::getRoot(); }

    // The factory flag the loader reads: bit 0 of the root's first debug
    // flag word.
    static void setFactory(bool on)
    {
        std::vector<uint8_t> setup(sp::dataload::kSetupSystemInfoSize, 0);
        sp::sysobj::Component::WriteLock lock(root());
        root()->getProperty(PROP_SETUP_INFO, setup.data(), static_cast<unsigned>(setup.size()));
        setup[0] = static_cast<uint8_t>(on ? setup[0] | 1 : setup[0] & ~1);
        root()->setProperty(PROP_SETUP_INFO, setup.data(), static_cast<unsigned>(setup.size()));
    }

    // A unit as the start-up finds it: installed, its FRU copy (boards) as
    // read from the ROM, no hardware record yet.
    static void freshUnit(sp::sysobj::Component* unit, sp::dataload::UnitKind kind, const std::vector<uint8_t>& fru)
    {
        const sp::dataload::UnitKindDesc& d = sp::dataload::unitKindDesc(kind);
        ASSERT_TRUE(sp::platinit::markInstalled(unit));
        std::vector<uint8_t> zero(d.recordSize, 0);
        sp::sysobj::Component::WriteLock lock(unit);
        ASSERT_EQ(unit->setProperty(PROP_CURRENT_HARD_INFO, zero.data(), d.recordSize), d.recordSize);
        if (!fru.empty()) {
            ASSERT_EQ(unit->setProperty(PROP_FRU_INFO, fru.data(), static_cast<unsigned>(fru.size())), fru.size());
        }
    }

    // The head the fill left: generation id and version slot.
    static std::pair<uint16_t, uint16_t> head(sp::sysobj::Component* unit, sp::dataload::UnitKind kind)
    {
        const sp::dataload::UnitKindDesc& d = sp::dataload::unitKindDesc(kind);
        std::vector<uint8_t> rec(d.recordSize, 0);
        unit->getProperty(PROP_CURRENT_HARD_INFO, rec.data(), d.recordSize);
        uint16_t gen = 0, version = 0;
        memcpy(&gen, rec.data() + d.genIdOffset, 2);
        memcpy(&version, rec.data() + d.versionOffset, 2);
        return {gen, version};
    }

    // The version the shipped file gives its entries.
    uint16_t shippedVersion(sp::dataload::UnitKind kind, bool factory) const
    {
        const std::string path = std::string(sp::dataload::unitKindDesc(kind).path) + (factory ? ".factory" : "");
        std::unique_ptr<sp::dataload::GenDataFile> file = sp::dataload::GenDataLoader::readProperties(path.c_str());
        return file ? static_cast<uint16_t>(sp::dataload::GenDataLoader::getHEX(*file, "gen.version")) : 0;
    }
};

TEST_F(ShippedBoardGenerations, EveryBoardAndOpticalModuleTheStartUpPreparesFindsItsEntry)
{
    using sp::dataload::UnitKind;
    namespace dev = sp::sim::devices;
    const std::vector<uint8_t> boardRom = dev::biouFruImage();
    ASSERT_EQ(boardRom.size(), sp::platinit::FRU_MODEL_SIZE);
    // The generation of the CMU start-up's optical modules (kind 0).
    const uint16_t aocId[2] = {0, 257};

    sp::sysobj::Component* biou = root()->getComponent(COMPO_BIOU, 0);
    ASSERT_NE(biou, nullptr);
    std::vector<sp::sysobj::Component*> gious, aocs;
    root()->getComponent(COMPO_GIOU, gious);
    ASSERT_FALSE(gious.empty());
    for (int c = 0; c < 8; ++c) {
        sp::sysobj::Component* cmu = root()->getComponent(COMPO_CMU, c);
        ASSERT_NE(cmu, nullptr);
        for (int a = 0; a < 3; ++a) {
            aocs.push_back(cmu->getComponent(COMPO_AOC, a));
            ASSERT_NE(aocs.back(), nullptr) << "CMU " << c << " AOC " << a;
        }
    }

    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory" : "normal");
        setFactory(factory);
        struct Prepared {
            sp::sysobj::Component* unit;
            UnitKind kind;
            uint16_t gen;
        };
        std::vector<Prepared> units;
        ASSERT_NO_FATAL_FAILURE(freshUnit(biou, UnitKind::BIOU, boardRom));
        zqlib_hardinfo_init(biou, nullptr);
        units.push_back({biou, UnitKind::BIOU, dev::FRU_BIOU_GENERATION});
        for (sp::sysobj::Component* g : gious) {
            ASSERT_NO_FATAL_FAILURE(freshUnit(g, UnitKind::GIOU, boardRom));
            zqlib_hardinfo_init(g, nullptr);
            units.push_back({g, UnitKind::GIOU, dev::FRU_BIOU_GENERATION});
        }
        for (sp::sysobj::Component* a : aocs) {
            ASSERT_NO_FATAL_FAILURE(freshUnit(a, UnitKind::AOC, {}));
            zqlib_hardinfo_init(a, aocId);
            units.push_back({a, UnitKind::AOC, aocId[1]});
        }

        sp::dataload::GenDataLoader loader;
        ASSERT_EQ(loader.isFactoryMode(), factory);
        loader.setBIOUHardInfo(biou);
        for (sp::sysobj::Component* g : gious)
            loader.setGIOUHardInfo(g);
        for (sp::sysobj::Component* a : aocs)
            loader.setAOCHardInfo(a);

        for (const Prepared& u : units) {
            const sp::dataload::UnitKindDesc& d = sp::dataload::unitKindDesc(u.kind);
            SCOPED_TRACE(std::string(d.name) + "#" + std::to_string(u.unit->getNo()));
            const auto [gen, version] = head(u.unit, u.kind);
            EXPECT_EQ(gen, u.gen) << "the head the start-up wrote";
            EXPECT_NE(version, 0) << "no entry of " << d.path << " chosen";
            EXPECT_EQ(version, shippedVersion(u.kind, factory));
        }
    }
}

} // namespace
