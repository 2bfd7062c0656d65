// The check LEDs a registered error asks for, switched through the BoB
// plug-in's LED control: a request 128 turns the LED on, 32 makes it blink
// unless it is already on, any other value leaves it alone.

#include "log/errreg/ErrEscalation.h"

#include "SuperviseFixture.h"

#include "log/eventlog/ErrCodeConvTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace supervise_test;

// LED values of the LED control: 1 off, 2 on, 3 blinking.
constexpr int kOff = 1, kOn = 2, kBlink = 3;

// An error record of the chassis with the error code given.
splog_error_log chassisRecord(uint8_t detectModule, uint8_t moduleId, uint16_t fault)
{
    splog_error_log r;
    memset(&r, 0, sizeof r);
    r.error_info.code.detect_module = detectModule;
    r.error_info.code.module_id = moduleId;
    r.error_info.code.fault_code = fault;
    r.BMCInst = 17;
    return r;
}

// The chassis LED at `before`, the record's escalation run: the LED is at
// `after`.
void expectChassisLed(const splog_error_log& rec, int before, int after)
{
    ASSERT_EQ(zqlib_led_control(COMPO_SYSTEM, 0, 1, before), 0);
    ErrEscalation esc(rec, nullptr, nullptr);
    EXPECT_EQ(esc.UpdateErrorLvl(), 0);
    EXPECT_EQ(zqlib_led_read(COMPO_SYSTEM, 0, 1, 0), after);
}

class EscalationLed : public Supervise {
public:
    void SetUp() override
    {
        Supervise::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(zqlib_notipmi_hce_init(), 0);
        // Chassis errors whose entries ask for the chassis LED.
        std::vector<std::vector<uint8_t>> recs;
        const struct {
            const char* ras;
            uint16_t fault;
            uint8_t bobLed;
        } entries[] = {{"LED_ON", 1, 128}, {"LED_BLINK", 2, 32}, {"LED_OTHER", 3, 64}, {"LED_NONE", 4, 0}};
        for (const auto& e : entries) {
            sp::test::LogRec r = catalogEntry(e.ras, 0x21, 0x02, e.fault, 2, 2);
            r.data.bob_esc = 0x0008;
            r.data.bob_led = e.bobLed;
            recs.push_back(r.bytes());
        }
        addCatalogEntries(recs);
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    }
    static splog_error_log record(uint16_t fault) { return chassisRecord(0x21, 0x02, fault); }
};

TEST_F(EscalationLed, RequestsOfTheChassisEntry)
{
    struct Case {
        uint16_t fault;
        int before, after;
    } cases[] = {
        {1, kOff, kOn},    {1, kBlink, kOn},  {1, kOn, kOn},   // on
        {2, kOff, kBlink}, {2, kBlink, kBlink}, {2, kOn, kOn}, // blink, never over on
        {3, kOff, kOff},   {3, kBlink, kBlink},                // no request
        {4, kOff, kOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fault) + " from " + std::to_string(c.before));
        expectChassisLed(record(c.fault), c.before, c.after);
    }
}

TEST_F(EscalationLed, UnitLeds)
{
    // The CMUs' and fan units' LEDs as the FRU step addresses them.
    struct Case {
        int type, no;
        unsigned char request;
        int before, after;
    } cases[] = {
        {COMPO_CMU, 1, 128, kBlink, kOn}, {COMPO_CMU, 0, 32, kOff, kBlink}, {COMPO_CMU, 3, 32, kOn, kOn},
        {COMPO_CMU, 2, 16, kOff, kOff},
        {COMPO_FANU, 0, 128, kOff, kOn}, {COMPO_FANU, 3, 128, kBlink, kOn}, {COMPO_FANU, 1, 32, kOff, kBlink},
        {COMPO_FANU, 2, 32, kOn, kOn},   {COMPO_FANU, 2, 16, kBlink, kBlink},
    };
    ErrEscalation esc(record(4), nullptr, nullptr);
    // A fan unit's LED is read with the BIOU LED in one read of the chassis
    // LEDs; the start-up drives the BIOU LED's line (an undriven line
    // reads as an input, a state no LED has, and fails the whole read).
    ASSERT_EQ(zqlib_led_read(COMPO_FANU, 0, 1, 0), -5) << "BIOU LED line not yet driven";
    ASSERT_EQ(zqlib_led_control(COMPO_BIOU, 0, 4, kOff), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "#" + std::to_string(c.no) + " request " + std::to_string(c.request));
        ASSERT_EQ(zqlib_led_control(c.type, c.no, 1, c.before), 0);
        esc.UpdateLEDStatus(c.type, c.no, c.request);
        EXPECT_EQ(zqlib_led_read(c.type, c.no, 1, 0), c.after);
    }
}


// The same on the catalogue as shipped: the chassis' PSU redundancy records
// ask for the chassis check LED, a shortage turning it on (request 128), a
// loss making it blink unless it is on (request 32); their recoveries ask
// for nothing.
class ShippedEscalationLed : public Supervise {
public:
    bool shippedData() const override { return true; }
    void SetUp() override
    {
        Supervise::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(zqlib_notipmi_hce_init(), 0);
    }
    static splog_error_log record(const char* ras)
    {
        errCode ec{};
        EXPECT_EQ(ErrCodeConvTable::getInstance().convRASCodeToErrCode(ras, &ec), 0) << ras;
        return chassisRecord(ec.detect_module, ec.module_id, ec.fault_code);
    }
};

TEST_F(ShippedEscalationLed, PsuRedundancyRecordsLightTheChassisLed)
{
    struct Case {
        const char* ras;
        int before, after;
    } cases[] = {
        {"BFW_CFG_PSU_1", kOff, kOn},   {"BFW_CFG_PSU_1", kBlink, kOn}, // shortage: on
        {"BFW_CFG_PSU_4", kOff, kBlink}, {"BFW_CFG_PSU_4", kOn, kOn},   // lost: blinking, never over on
        {"BFW_CFG_PSU_7", kOff, kOff},  {"BFW_CFG_PSU_8", kBlink, kBlink}, // recoveries: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ras) + " from " + std::to_string(c.before));
        expectChassisLed(record(c.ras), c.before, c.after);
    }
}

} // namespace
