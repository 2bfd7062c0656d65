// LEDs of the CMUs (an expander on the CMU) and of the chassis, the BIOU
// and the fan units (service processor lines and the chassis board's
// expander): the tables of their lines and the read and write of one LED.

#include "hap/bob/bob_frame.h"

using namespace bob;

// Indexed by LED unit type * 5 + LED number.
const bob_gpiopt_t gpiopt_tbl_cmuc[5] = {{-1, -1}, {1, 4}, {1, 6}, {-1, -1}, {-1, -1}};
// How an LED is driven: 0 for no LED, 3 for a bit in an output port of the expander. LEDs 1 and 2
// are the ones present, at bits 4 and 6 of port 1.
const int32_t led_gpiotype_tbl_cmuc[5] = {0, 3, 3, 0, 0};
// A 1 means the bit above the LED's own bit makes it blink: LED 1 uses bits 4 and 5, while LED 2
// has bit 6 alone.
const uint8_t led_blink_tbl_cmuc[5] = {0, 1, 0, 0, 0};

const bob_gpiopt_t gpiopt_tbl_bobc[25] = {
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, // type 0
    {4, 4},   {4, 5},   {4, 6},   {-1, -1}, {-1, -1}, // type 1: the chassis
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, // type 2
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {1, 6},   // type 3: the BIOU
    {-1, -1}, {1, 0},   {-1, -1}, {-1, -1}, {-1, -1}, // type 4: the fan units
};
// Kind of line behind an LED: 0 none, 1 a service processor line whose byte carries both level and
// blink clock, 2 active-low service processor lines, 3 an expander bit. The port, kind and blink
// tables are read at the same index, so a new LED needs matching entries in all three.
const int32_t led_gpiotype_tbl_bobc[25] = {0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0, 0};
// For kind 2 a 1 means a second line at the same bit of the next port: chassis LED 1 is port 4 bit
// 5 and blinks through port 5 bit 5. For kind 3 it means the next higher bit of the same port.
const uint8_t led_blink_tbl_bobc[25] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
// Units per type, the bound for the unit number in the write. Four fan units at two bits each fill
// bits 0 to 7 of one expander port.
const int32_t led_maxunit_tbl_bobc[5] = {0, 1, 0, 1, 4};

namespace {

// State codes as they arrive in para[2] and go back in state[0]; 0 is not a state.
enum : uint32_t { kOff = 1, kOn = 2, kBlink = 3 };

// The expander byte of a state: bit b the LED, bit b + 1 its blink (when
// the LED can blink). Any other state leaves the byte as it was.
uint8_t encode(uint8_t byte, int b, bool canBlink, uint32_t state)
{
    // Fan unit 2 has b = 4, so led is 0x10 and blink 0x20; switching it from on to blinking turns
    // a byte of 0x10 into 0x20 and keeps the bits of the other units.
    const uint8_t led = static_cast<uint8_t>(1u << b);
    const uint8_t blink = canBlink ? static_cast<uint8_t>(1u << (b + 1)) : 0;
    switch (state) {
    case kOff:
        return static_cast<uint8_t>(byte & ~(led | blink));
    case kBlink:
        // The LED bit is cleared here because decode refuses a byte with both bits set.
        return static_cast<uint8_t>((byte & ~led) | blink);
    case kOn:
        return static_cast<uint8_t>((byte | led) & ~blink);
    default:
        return byte;
    }
}

// The state of an expander LED that can blink; false for both bits set.
bool decode(uint8_t byte, int b, uint32_t& state)
{
    const bool on = byte >> b & 1;
    const bool blink = byte >> (b + 1) & 1;
    if (on && blink)
        return false;
    // With both bits set already ruled out, the order of the tests does not matter: blink bit
    // alone is blinking, LED bit alone is lit, neither is off.
    state = blink ? kBlink : on ? kOn : kOff;
    return true;
}

const char* tag(uint32_t state)
{
    return state == kBlink ? "LEDST_BLINK(I2CGPIO)" : state == kOn ? "LEDST_ON(I2CGPIO)" : "LEDST_OFF(I2CGPIO)";
}

} // namespace

// Reads the expander's output register, so the result is the state last set there. state[0] is
// written only on success. It needs type 0 and LED 1 or 2, the rows with a real port and bit,
// because type and led index the tables directly.
int bob_led_cmuc_read(HCEInfo* info, uint32_t* state, int type, int unit, int led, Component* expander)
{
    const int x = type * 5 + led;
    const int port = gpiopt_tbl_cmuc[x].port;
    const int b = gpiopt_tbl_cmuc[x].bit;
    print(info, BOB_AT, "bob_led_cmuc_read: arg_led_unit_type(no)=%d(%d) led_unit_no=%d gpio_port=%d gpio_bit=%d", type,
          unit, led, port, b);
    uint8_t byte = 0;
    // Registers 2 and 3 are the output ports 0 and 1, hence 2 + port.
    regRead(info, BOB_AT, expander, static_cast<uint8_t>(2 + port), byte);
    if (autoRtn(info))
        return -1;
    print(info, BOB_AT, "bob_led_cmuc_read: IGPIO databuf8[0]=0x%02x", byte);
    if (led_blink_tbl_cmuc[x]) {
        uint32_t s = 0;
        if (!decode(byte, b, s)) {
            print(info, BOB_AT, "NG");
            // The error is set first and the expander is then named as the unit it concerns.
            api(info)->setHAPErr_s(info, BOB_AT, HAP_HW_UNEXP_STATE_UE);
            api(info)->pushErrUnit(info, expander);
            return -1;
        }
        print(info, BOB_AT, "%s", tag(s));
        state[0] = s;
        return 0;
    }
    // Without a blink bit the next higher bit says nothing about this LED, so only its own bit is
    // tested.
    state[0] = (byte >> b & 1) ? kOn : kOff;
    return 0;
}

// Sets one LED by reading the port's output byte, changing the LED's bits and writing it back.
// para[0] holds the type in bits 0-3 and the unit in bits 4-7, para[1] the LED number and para[2]
// the state.
int bob_led_cmuc_write(HCEInfo* info, const unsigned int* para, Component* expander)
{
    const int type = static_cast<int>(para[0] & 0xF);
    const int unit = static_cast<int>(para[0] >> 4 & 0xF);
    const int led = static_cast<int>(para[1]);
    const uint32_t state = para[2];
    print(info, BOB_AT, "bob_led_cmcu_write: arg_led_unit_type=%d arg_led_unit_no=%d arg_led_func=%d arg_led_status=%d",
          type, unit, led, state);
    // para[1] is compared unsigned, so a huge value that would turn negative as an int is refused
    // too. This must come before the tables are indexed.
    if (para[1] > 4 || type != 0 || unit != 0)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    const int x = type * 5 + led;
    const int port = gpiopt_tbl_cmuc[x].port;
    const int b = gpiopt_tbl_cmuc[x].bit + 2 * unit;
    print(info, BOB_AT, "bob_led_cmuc_write: gpio_port=%d gpio_bit=%d", port, b);
    // Refuses LEDs 0, 3 and 4, whose port and bit are -1, before either value is used for a
    // register or a shift.
    if (led_gpiotype_tbl_cmuc[x] != 3)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    uint8_t old = 0;
    // The rest of the byte belongs to other outputs, so the old value is needed to write them back
    // unchanged.
    regRead(info, BOB_AT, expander, static_cast<uint8_t>(2 + port), old);
    if (autoRtn(info))
        return -1;
    // An unknown state ends the call after the read but before anything is written.
    if (state != kOff && state != kOn && state != kBlink)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    const uint8_t now = encode(old, b, led_blink_tbl_cmuc[x] != 0, state);
    regWrite(info, BOB_AT, expander, static_cast<uint8_t>(2 + port), now);
    if (autoRtn(info))
        return -1;
    print(info, BOB_AT, "databut8[0]: 0x%02x->%02x(I2CGPIO)", old, now);
    return 0;
}

// Reads one LED in the way its kind demands and reduces it to the common state codes. type and led
// must lie in 0 to 4, as they index the tables directly; a row of kind 0 ends in an argument
// error. state[0] is set only on success.
int bob_led_bobc_read(HCEInfo* info, uint32_t* state, int type, int unit, int led, Component* serviceProcessor,
                      Component* expander)
{
    const int x = type * 5 + led;
    const int port = gpiopt_tbl_bobc[x].port;
    // Units of a type sit two bits apart, leaving room for a blink bit: fan unit 3 has its LED at
    // bit 6 and its blink bit at 7.
    const int b = gpiopt_tbl_bobc[x].bit + 2 * unit;
    const bool canBlink = led_blink_tbl_bobc[x] != 0;
    print(info, BOB_AT, "bob_led_bobc_read: arg_led_unit_type(no)=%d(%d) led_func=%d gpio_port=%d gpio_bit=%d", type,
          unit, led, port, b);
    std::vector<Component*> sp;
    if (serviceProcessor)
        sp.push_back(serviceProcessor);
    // Shared exit for a line pattern that matches no state. It returns -1 so that a case can log,
    // set the error and leave in one statement; the unit is attached only when there is one.
    auto unexpected = [&](const char* ng, Component* owner) {
        print(info, BOB_AT, "%s", ng);
        api(info)->setHAPErr_s(info, BOB_AT, HAP_HW_UNEXP_STATE_UE);
        if (owner)
            api(info)->pushErrUnit(info, owner);
        return -1;
    };
    switch (led_gpiotype_tbl_bobc[x]) {
    case 3: {
        if (!canBlink)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        uint8_t byte = 0;
        regRead(info, BOB_AT, expander, static_cast<uint8_t>(2 + port), byte);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "bob_led_bobc_read: databuf8[0]=0x%02x(I2CGPIO)", byte);
        uint32_t s = 0;
        if (!decode(byte, b, s))
            return unexpected("NG(I2CGPIO)", expander);
        print(info, BOB_AT, "%s", tag(s));
        state[0] = s;
        return 0;
    }
    case 1: {
        if (!canBlink)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        uint8_t byte = 0;
        gpioOut(info, BOB_AT, sp, static_cast<uint8_t>(port), static_cast<uint8_t>(b), byte, true);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "bob_led_bobc_read: databuf8[0]=0x%02x(BMCPGPIO)", byte);
        // Undoes the bytes the write sends: 0x41 gives level 1 and clock 0, lit; 0x51 gives level
        // 1 and clock 1, blinking. Bit 6 is ignored. Level 0 is off whatever the clock, and level
        // 1 with clock 2 or 3 is an error.
        const unsigned level = byte & 0xF, clock = byte >> 4 & 3;
        if (level == 0) {
            print(info, BOB_AT, "LEDST_OFF(BMCPGPIO)");
            state[0] = kOff;
        } else if (level == 1 && clock == 1) {
            print(info, BOB_AT, "LEDST_BLINK(BMCPGPIO)");
            state[0] = kBlink;
        } else if (level == 1 && clock == 0) {
            print(info, BOB_AT, "LEDST_ON(BMCPGPIO)");
            state[0] = kOn;
        } else {
            return unexpected("NG", serviceProcessor);
        }
        return 0;
    }
    case 2: {
        uint8_t line = 0, blink = 0;
        gpioOut(info, BOB_AT, sp, static_cast<uint8_t>(port), static_cast<uint8_t>(b), line, true);
        if (autoRtn(info))
            return -1;
        if (!canBlink) {
            // The line is active low, so 1 means off and 0 means lit.
            if ((line & 0xF) == 1) {
                print(info, BOB_AT, "LEDST_OFF(BMCSGPIO)");
                state[0] = kOff;
            } else if ((line & 0xF) == 0) {
                print(info, BOB_AT, "LEDST_ON(BMCSGPIO)");
                state[0] = kOn;
            } else {
                return unexpected("NG(BMCSGPIO)", serviceProcessor);
            }
            return 0;
        }
        // The blink line has the same bit number in the next port.
        gpioOut(info, BOB_AT, sp, static_cast<uint8_t>(port + 1), static_cast<uint8_t>(b), blink, true);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "bob_led_bobc_read: databuf8[0]=0x%02x databuf8[0]=0x%02x(BMCSGPIO)", line, blink);
        const unsigned l = line & 0xF, k = blink & 0xF;
        // Both lines are active low, and at most one may be low: 1/1 is off, 1/0 blinking, 0/1
        // lit. 0/0 or a nibble above 1 is unexpected.
        if (l == 1 && k == 1) {
            print(info, BOB_AT, "LEDST_OFF(BMCSGPIO)");
            state[0] = kOff;
        } else if (l == 1 && k == 0) {
            print(info, BOB_AT, "LEDST_BLINK(BMCSGPIO)");
            state[0] = kBlink;
        } else if (l == 0 && k == 1) {
            state[0] = kOn;
        } else {
            return unexpected("NG(BMCSGPIO)", serviceProcessor);
        }
        return 0;
    }
    default:
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    }
}

// Takes the same para layout as bob_led_cmuc_write: 0x24 in para[0] is fan unit 2. Arguments are
// checked before any line is touched, apart from the state, which each service processor case
// checks itself.
int bob_led_bobc_write(HCEInfo* info, const unsigned int* para, Component* serviceProcessor, Component* expander)
{
    const int type = static_cast<int>(para[0] & 0xF);
    const int unit = static_cast<int>(para[0] >> 4 & 0xF);
    const int led = static_cast<int>(para[1]);
    const uint32_t state = para[2];
    print(info, BOB_AT, "bob_led_bobc_write: arg_led_unit_type=%d arg_led_unit_no=%d arg_led_func=%d arg_led_status=%d",
          type, unit, led, state);
    // The type nibble can reach 15, so both bounds are needed to keep type * 5 + led within the 25
    // entries.
    if (type > 4 || para[1] > 4)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    const int x = type * 5 + led;
    const int kind = led_gpiotype_tbl_bobc[x];
    const bool canBlink = led_blink_tbl_bobc[x] != 0;
    // Types 0 and 2 have no units and fail here for any unit number. Blinking is refused for an
    // LED without a blink line, such as chassis LED 0.
    if (unit >= led_maxunit_tbl_bobc[type] || kind == 0 || (state == kBlink && !canBlink))
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    const int port = gpiopt_tbl_bobc[x].port;
    const int b = gpiopt_tbl_bobc[x].bit + 2 * unit;
    print(info, BOB_AT, "bob_led_bobc_write: gpio_port=%d gpio_bit=%d", port, b);
    // The service processor's lines exist only with its unit among the
    // targets.
    if ((kind == 1 || kind == 2) && !serviceProcessor)
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
    std::vector<Component*> sp;
    if (serviceProcessor)
        sp.push_back(serviceProcessor);
    switch (kind) {
    case 3: {
        uint8_t old = 0;
        regRead(info, BOB_AT, expander, static_cast<uint8_t>(2 + port), old);
        if (autoRtn(info))
            return -1;
        const uint8_t now = encode(old, b, canBlink, state);
        regWrite(info, BOB_AT, expander, static_cast<uint8_t>(2 + port), now);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "databut8[0]: 0x%02x->%02x(I2CGPIO)", old, now);
        return 0;
    }
    case 1: {
        // 0xFF marks an unknown state; it cannot be confused with the three bytes in use.
        uint8_t byte = state == kOff ? 0x00 : state == kBlink ? 0x51 : state == kOn ? 0x41 : 0xFF;
        if (byte == 0xFF)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        gpioOut(info, BOB_AT, sp, static_cast<uint8_t>(port), static_cast<uint8_t>(b), byte, false);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "databut8[0]=0x%02x(BMCPGPIO)", byte);
        return 0;
    }
    default: { // 2: lines low for lit / blinking
        if (state != kOff && state != kOn && state != kBlink)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        // Gives the pairs the read expects: lit 0/1, blinking 1/0, off 1/1.
        uint8_t line = state == kOn ? 0 : 1;
        uint8_t blink = state == kBlink ? 0 : 1;
        gpioOut(info, BOB_AT, sp, static_cast<uint8_t>(port), static_cast<uint8_t>(b), line, false);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "databut8[0]=0x%02x(BMCSGPIO)", line);
        // The blink line is written second, so when this step fails the LED line has already
        // changed. An LED that cannot blink leaves the next port alone.
        if (canBlink) {
            gpioOut(info, BOB_AT, sp, static_cast<uint8_t>(port + 1), static_cast<uint8_t>(b), blink, false);
            if (autoRtn(info))
                return -1;
            print(info, BOB_AT, "databut8_[0]=0x%02x(BMCSGPIO)", blink);
        }
        return 0;
    }
    }
}
