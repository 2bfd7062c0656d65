#pragma once
// The error registration on a test root: catalogs with the test's RAS codes,
// sensor tables of every instance, /logs, and the log service started (its
// semaphores are removed again at the end).

#include "log/errreg/Splogger.h"

#include "../../eventlog/tests/LogTestSupport.h"
#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"

#include <string>
#include <vector>

namespace errreg_test {

// Link bits of the console dump types.
constexpr uint64_t kConsFail = 0x0040000000000000ull;
constexpr uint64_t kConsPanic = 0x0080000000000000ull;

// Test RAS codes: name, error code, SEL data, first unit kind, log mask.
struct Code {
    const char* ras;
    uint8_t dm, mid;
    uint16_t fault;
    selRec sel;
    uint8_t code1;
    uint64_t mask;
};
const std::vector<Code>& codes();

// Sensors of the test tables (see ErrRegTestSupport.cpp).
constexpr uint8_t kPlain = 0x40;    // type 0x08, every node
constexpr uint8_t kOrdered = 0x41;  // type 0xC1, every node
constexpr uint8_t kOddOnly = 0x42;  // type 0xC2, odd instances only
constexpr uint8_t kOddPlain = 0x43; // type 0x08, odd instances only
constexpr uint8_t kPsuOut = 0x50;   // chassis, direction 1
constexpr uint8_t kPsuIn = 0x51;    // chassis, direction 0

class Fixture : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Further sensor table lines of an instance (1 to 17), for fixtures
    // that need more sensors than the registration tests.
    virtual std::string extraSensors(int) const { return ""; }
    // True for fixtures that run on the chassis data as shipped (message
    // catalogues and sensor tables of data/); the others bring the test
    // codes and sensors below, for the cases the shipped data cannot hold
    // (ordered and plain sensors of every kind on one unit, odd-only
    // sensors, deassertions, unknown sensors, console and linked-log
    // masks).
    virtual bool shippedData() const { return false; }

    // Registers a RAS code on an instance with a zeroed link-up record
    // unless one is given.
    int regist(const std::string& ras, int inst, splog_linkup_info* link = nullptr, uint8_t direction = 0);
    // A catalogue entry of a test code: SEL data 08 6F 01 00, severity
    // 0x80, message "<ras> happened"; the caller fills the escalation bytes.
    static sp::test::LogRec catalogEntry(const char* ras, uint8_t dm, uint8_t mid, uint16_t fault, uint8_t code1,
                                         uint8_t fru1);
    // Adds entries to the message catalogue (before its closing zero
    // record); the caller reloads the tables.
    void addCatalogEntries(const std::vector<std::vector<uint8_t>>& recs);
    static uint16_t state(uint8_t sensor, int inst);
    static void setState(uint8_t sensor, int inst, uint16_t bits);
    static int selCount(int inst);
    static SELEventRecord_T lastSel(int inst);
    // The error record of a SEL id read back through the log references.
    static bool readBack(int inst, uint16_t id, splog_error_log& out);
    // A minute of real time, whatever the clock's scale.
    bool idle();
    std::string folder(int inst, unsigned id) const;
};

std::string hex4(unsigned v);

} // namespace errreg_test
