// The sensor list lines of full and compact records, the reading
// conversion, and the walk over an SDR repository file.

#include "ErrRegTestSupport.h"

#include "ipmistack/Sdr.h"
#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace errreg_test;
namespace fs = std::filesystem;

namespace {

// Checks the sensor list from the inside out: converting one raw reading, the text lines made from
// real SDR files, reuse of a list between errors, and the walk over a repository image. The first
// and last parts build their records byte by byte, while the middle two write the instances' SDR
// files and change live sensor state. Lists are left in a folder under /var/tmp named after
// instance and error id, which the tests remove themselves.
class SensorList : public Fixture {};

// A full record: format, linearisation, M, B, exponents, min, max.
FullSensorRec_T full(int format, int lin, int M, int B, int R, int Bexp, uint8_t min = 0, uint8_t max = 0xFF)
{
    FullSensorRec_T r{};
    r.bytes[3] = 1;
    // The analog format sits in the top two bits, so format 3, non-analog, becomes 0xC0.
    r.bytes[20] = static_cast<uint8_t>(format << 6);
    r.bytes[23] = static_cast<uint8_t>(lin);
    // M and B are signed 10-bit values, split into a low byte and two high bits at the top of the
    // next byte. M = -1 gives 0xFF and 0xC0.
    r.bytes[24] = static_cast<uint8_t>(M & 0xFF);
    r.bytes[25] = static_cast<uint8_t>(((M >> 8) & 3) << 6);
    r.bytes[26] = static_cast<uint8_t>(B & 0xFF);
    r.bytes[27] = static_cast<uint8_t>(((B >> 8) & 3) << 6);
    // Two signed 4-bit exponents share this byte, the result's in the high half: R = -2 with B
    // exponent 0 gives 0xE0.
    r.bytes[29] = static_cast<uint8_t>((R & 0xF) << 4 | (Bexp & 0xF));
    // The record stores the maximum before the minimum, the reverse of the parameter order.
    r.bytes[34] = max;
    r.bytes[35] = min;
    return r;
}

TEST_F(SensorList, ReadingConversion)
{
    // The linear value is (M * raw + B * 10^Bexp) * 10^R, so raw 150 with R = -2 gives 1.5. Limits
    // are compared in the record's own format: 0x80 is -128 in two's complement and lies below
    // 0x81, -127. An out-of-range reading yields 0.0 with result 0, not an error. Of the two
    // refused kinds, non-analog still hands back the raw number, while an unsupported
    // linearisation gives 0.0.
    struct Case {
        const char* what;
        FullSensorRec_T rec;
        uint8_t raw;
        int rc;
        double value;
    } cases[] = {
        {"linear", full(0, 0, 2, 5, 0, 1), 10, 0, 70.0},             // 2*10 + 5*10
        {"linear, negative exponent", full(0, 0, 1, 0, -2, 0), 150, 0, 1.5},
        {"negative M", full(0, 0, -1, 0, 0, 0), 3, 0, -3.0},
        {"two's complement at the top", full(2, 0, 1, 0, 0, 0, 0x81, 0x7F), 0x7F, 0, 127.0},
        {"two's complement below the minimum", full(2, 0, 1, 0, 0, 0, 0x81, 0x7F), 0x80, 0, 0.0},
        {"one's complement", full(1, 0, 1, 0, 0, 0, 0x80, 0x7F), 0xFE, 0, -1.0},
        {"above the maximum", full(0, 0, 1, 0, 0, 0, 0, 100), 101, 0, 0.0},
        {"1/x", full(0, 7, 1, 0, 0, 0), 4, 0, 0.25},
        {"1/x, K1 >= 0, K2 < 0", full(0, 7, 2, 0, -1, 0), 5, 0, 1.0},  // 10 / (2*5)
        {"1/x, both negative", full(0, 7, 1, 10, -2, -1), 9, 0, 10.0}, // 100 / (9 + 1)
        {"1/x of zero: worked around", full(0, 7, 1, 0, 0, 0), 0, 0, 0.0},
        {"non-analog", full(3, 0, 1, 0, 0, 0), 42, -1, 42.0},
        {"unsupported linearisation", full(0, 3, 1, 0, 0, 0), 42, -1, 0.0},
    };
    for (auto& c : cases) {
        // No row expects -99, so the comparison also proves that the value is written on the
        // failing paths.
        double v = -99;
        EXPECT_EQ(convSensorReading(&c.rec, c.raw, &v), c.rc) << c.what;
        EXPECT_NEAR(v, c.value, 1e-6) << c.what;
    }
    FullSensorRec_T compact = full(0, 0, 1, 0, 0, 0);
    // Only the record type changes, from full to compact. That alone makes the conversion refuse
    // it, with the raw reading passed through as 9.0.
    compact.bytes[3] = 2;
    double v = 0;
    EXPECT_EQ(convSensorReading(&compact, 9, &v), -1);
    EXPECT_EQ(v, 9.0);
}

// Lines of the instances' real repositories, with a compact sensor's
// state and a reading that is unavailable.
TEST_F(SensorList, LinesOfFullAndCompactRecords)
{
    // The state is printed low byte first and with the top bit of the high byte set: 0x4001 gives
    // 01 and 40 | 80 = c0, hence 0x01c0 in the expected line.
    setState(0x41, 3, 0x4001);
    // Flags 0 make the reading available; 0x20, set further down, marks it unavailable.
    GetSensorInfo(0x10, 0, 17)->EventFlags = 0;
    for (int i = 1; i <= 17; ++i)
        ASSERT_EQ(ipmistack::writeSdrFile(i), 0);
    fs::remove(root_.path("/conf/BMC9/lyrant_base/SDR.dat"));
    splog_linkup_info link{};
    link.BMCInst = 3;
    link.log_id = 0x77;
    // The folder name counts nodes from 0, so instance 3 appears as n2. The folder holds lists of
    // other instances too, not just of the one with the error.
    ASSERT_EQ(splog_get_sensor_list(&link), "/var/tmp/sensorlist_n2_id0077/");
    const std::string chassis = root_.readFile("/var/tmp/sensorlist_n2_id0077/sensorlist17.txt");
    EXPECT_NE(chassis.find("Inlet_Temp       | 30.000     | degrees C  | **     | 0.000     | 5.000     | 10.000    | "
                           "40.000    | 45.000    | 50.000    \n"),
              std::string::npos)
        << chassis;
    const std::string node = root_.readFile("/var/tmp/sensorlist_n2_id0077/sensorlist3.txt");
    EXPECT_NE(node.find("Node_FRU         | 0x0        | discrete   | 0x01c0 | na        | na        | na        | na  "
                        "      | na        | na        \n"),
              std::string::npos)
        << node;
    EXPECT_EQ(root_.readFile("/var/tmp/sensorlist_n2_id0077/sensorlist9.txt"), "") << "no SDR file: an empty list";

    GetSensorInfo(0x10, 0, 17)->EventFlags = 0x20;
    link.log_id = 0x78;
    ASSERT_FALSE(splog_get_sensor_list(&link).empty());
    const std::string na = root_.readFile("/var/tmp/sensorlist_n2_id0078/sensorlist17.txt");
    // An unavailable reading turns value and status into na, but the unit and thresholds are still
    // listed.
    EXPECT_NE(na.find("Inlet_Temp       | na         | degrees C  | na     | 0.000     | 5.000"), std::string::npos) << na;
    fs::remove_all(root_.path("/var/tmp"));
}

// The lines of an error storm's sensor lists: made anew only when an
// instance's SDR file or a listed sensor's state moved, and then showing
// the new state (each list of the chassis instance is compared with the
// one made before it).
TEST_F(SensorList, ListFollowsTheSensorsStateFromErrorToError)
{
    ASSERT_EQ(ipmistack::writeSdrFile(17), 0);
    GetSensorInfo(0x10, 0, 17)->EventFlags = 0;
    // Line records (0x70020008) the list of one error wrote, and its text
    // of instance 17.
    uint32_t next = 0x100;
    // Makes one list under a fresh id and returns its text. Trace records accumulate, so the lines
    // made by this call are the difference of two counts. The folder is removed each time, so a
    // kept list has to be written out again to be found.
    auto list = [&](size_t& lineRecords) {
        const auto counted = [] {
            size_t n = 0;
            for (const auto& r : sp::trace::readAllRecords())
                n += r.region == 35 && r.module == 141 && r.id == 0x70020008;
            return n;
        };
        const size_t before = counted();
        splog_linkup_info link{};
        link.BMCInst = 17;
        link.log_id = next++;
        const std::string folder = splog_get_sensor_list(&link);
        lineRecords = counted() - before;
        // A failed call gives a text that matches no expected line and also differs from the empty
        // list checked at the end.
        const std::string text = folder.empty() ? "(none)" : root_.readFile(folder + "sensorlist17.txt");
        fs::remove_all(root_.path("/var/tmp"));
        return text;
    };
    const std::string available = "Inlet_Temp       | 30.000     | degrees C  | **";
    const std::string unavailable = "Inlet_Temp       | na         | degrees C  | na";
    // The steps build on each other and must stay in this order. A list is kept only after a
    // second call with nothing moved, so the third is the first without line records. Writing the
    // SDR file again counts as a change even though the sensor shows the same reading.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool madeAnew;
        const std::string* shows;
    } steps[] = {
        {"first list", [] {}, true, &available},
        {"nothing moved: made again until a list is kept", [] {}, true, &available},
        {"nothing moved: the kept list", [] {}, false, &available},
        {"reading unavailable", [] { GetSensorInfo(0x10, 0, 17)->EventFlags = 0x20; }, true, &unavailable},
        {"nothing moved since", [] {}, false, &unavailable},
        {"available again", [] { GetSensorInfo(0x10, 0, 17)->EventFlags = 0; }, true, &available},
        {"SDR file written anew", [] { ASSERT_EQ(ipmistack::writeSdrFile(17), 0); }, true, &available},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        size_t lineRecords = 0;
        const std::string text = list(lineRecords);
        EXPECT_NE(text.find(*step.shows), std::string::npos) << text;
        // Only whether lines were made matters; their number depends on how many sensors the file
        // lists.
        EXPECT_EQ(lineRecords > 0, step.madeAnew) << lineRecords << " line records";
    }
    // No SDR file: an empty list, not the kept one.
    fs::remove(root_.path("/conf/BMC17/lyrant_base/SDR.dat"));
    size_t lineRecords = 0;
    EXPECT_EQ(list(lineRecords), "");
}

// The list function takes a plain function and a context pointer, so the collector passes itself
// as the context and copies each line as it arrives.
struct Collect {
    std::vector<std::string> lines;
    static void add(const char* t, void* c) { static_cast<Collect*>(c)->lines.push_back(t); }
};

// The walk: records that end the file early, other types, short tails.
TEST_F(SensorList, RepositoryWalk)
{
    // Builds a record whose length byte excludes the 5-byte header, so 36 bytes give 31. The name
    // follows its own length byte, at 48 in a full record and 32 in a compact one. The size must
    // leave room for it: FULL exactly fills 52 bytes.
    auto record = [](uint8_t type, size_t size, const char* name) {
        ipmistack::SdrRecord r(size, 0);
        r[3] = type;
        r[4] = static_cast<uint8_t>(size - 5);
        const size_t at = type == 1 ? 48 : 32;
        if (type == 1 || type == 2) {
            r[at - 1] = static_cast<uint8_t>(strlen(name));
            memcpy(&r[at], name, strlen(name));
        }
        return r;
    };
    const auto compact = record(2, 36, "CMP");
    const auto fullRec = record(1, 52, "FULL");
    const auto locator = record(0x12, 20, "");
    const auto other = record(0x11, 20, "");
    // A locator (0x12) is stepped over, so three sensors around it give three lines, while type
    // 0x11 ends the walk and hides the full record behind it. Of the 20-byte image, 4 bytes remain
    // after the 16-byte head, too few for a record header.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        size_t lines;
    } cases[] = {
        {"three sensors and a locator", ipmistack::sdrFileImage({compact, locator, fullRec, compact}), 3},
        {"another type stops the list", ipmistack::sdrFileImage({compact, other, fullRec}), 1},
        {"head only", std::vector<uint8_t>(16, 0), 0},
        {"a short tail", std::vector<uint8_t>(20, 0), 0},
    };
    // A record that runs past the end of the file.
    auto cut = ipmistack::sdrFileImage({compact, fullRec});
    // Dropping the last 16 bytes cuts into the full record, so the walk must stop there and still
    // deliver the compact sensor before it.
    cut.resize(cut.size() - 16);
    for (auto& c : cases) {
        Collect got;
        EXPECT_EQ(sp::splogipmi::sensorListLines(c.image.data(), c.image.size(), 17, Collect::add, &got),
                  static_cast<int>(c.lines))
            << c.what;
    }
    Collect got;
    EXPECT_EQ(sp::splogipmi::sensorListLines(cut.data(), cut.size(), 17, Collect::add, &got), 1);
    EXPECT_EQ(got.lines[0].substr(0, 4), "CMP ");
}

} // namespace
