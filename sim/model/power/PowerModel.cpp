/*
 * Simulates the chassis's supply rails and the I2C devices that switch and measure them.
 * PowerState keeps each rail's nominal level, enable, fault and last switching time, and works out
 * millivolts on demand from the clock, so no timer is needed. install creates the rails, attaches
 * the regulators, ADCs and SBCCs to the controllers' buses and binds rail enables to the
 * environment's expanders, which must exist by then. After that an expander write switches rails,
 * and a voltage read at a regulator or a conversion at an ADC asks the shared PowerState. The
 * power command sets faults in that same state and forwards the resulting emergency signals.
 */
#include "model/power/PowerModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/bob/EnvIntr.h"
#include "model/env/EnvModel.h"
#include "platform/Clock.h"
#include "pmbus/Pmbus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sp::sim::power {
namespace {

constexpr uint8_t kAdcAddr[2] = {0x48, 0x49};
constexpr uint8_t kBoardAdcAddr = 0x48;
constexpr unsigned kBoardAdcBus = 1;
constexpr uint8_t kSbccAddr = 0x44;
// The router POL tables run in parallel: entry k of each describes the same regulator, so an
// insertion or reordering has to be made in all of them.
constexpr uint8_t kRouterPolAddr[7] = {0x20, 0x18, 0x1B, 0x1D, 0x28, 0x2B, 0x2D};
constexpr double kRouterPolMv[7] = {800, 850, 1200, 1200, 1200, 1200, 900};
// Output-enable bit of each router POL in expander 0 (port 1 bits 8-15).
constexpr uint16_t kRouterPolEnable[7] = {1u << 1, 1u << 3, 1u << 8, 1u << 8, 1u << 9, 1u << 9, 1u << 2};
// Emergency bit of each router POL in the CMU controller's status (position 0; + 8 at position 1).
constexpr int kRouterPolEmg[7] = {0, 1, 2, 3, 4, 5, 16};
constexpr uint8_t kRouterPswAddr = 0x40;
constexpr unsigned kRouterPolBus = 1, kRouterPswBus = 2;
// GIOU g's POL 30-32: node controller 2 (GIOU 0) or 10 (GIOU 1), bus 3,
// 0x30-0x32, DIRECT format like the power switches.
constexpr int kGiouChannel[2] = {2, 10};
constexpr unsigned kGiouPolBus = 3;
constexpr uint8_t kGiouPolAddr = 0x30;
constexpr double kGiouPolMv[3] = {1800, 1200, 900};

// One regulator on a CMU controller's bus 0. The number appears in the rail's name, and the
// expander value indexes the follows lists in install, so it must name an expander that install
// also binds.
struct CmuPol {
    int no;
    uint8_t addr;
    int expander;   // 0 (expander 20) or 2 (expander 22)
    uint16_t enable;
    double mv;
};
// POL 22 and 29 share bit 0x2 of expander 2, so one write there switches both rails.
constexpr CmuPol kCmuPols[4] = {
    {21, 0x18, 0, 1u << 3, 1830}, {22, 0x28, 2, 1u << 1, 900}, {25, 0x2D, 2, 1u << 0, 3300}, {29, 0x2B, 2, 1u << 1, 900}};

// Encodes millivolts in units of 1/4096 V, the exponent of -12 that the regulator reports in
// VOUT_MODE. 900 mV gives 3686.4, rounded to 3686. The clamp keeps a level of 16 V or more from
// wrapping in the 16-bit word.
uint16_t linear16(double mv)
{
    const double w = std::round(mv / 1000.0 * 4096.0);
    return static_cast<uint16_t>(std::clamp(w, 0.0, 65535.0));
}

// Binds rails to the enable fields of an expander: each write re-reads
// them.
void follow(const std::shared_ptr<env::GpioExpander>& g, std::shared_ptr<PowerState> st,
            std::vector<std::pair<int, uint16_t>> rails)
{
    // The callback holds its own reference to the state and a copy of the rail list, so both
    // outlive the call to follow.
    g->watch([st, rails](uint16_t outputs, uint16_t config) {
        // A set configuration bit makes the pin an input, which drives nothing and so counts as
        // off. Outputs 0x0103 with configuration 0x0100 leave 0x0003 driven, and rails on bit 8
        // are off.
        const uint16_t driven = static_cast<uint16_t>(outputs & ~config);
        for (const auto& [rail, mask] : rails)
            st->setEnabled(rail, (driven & mask) != 0);
    });
}

} // namespace

// ---- rails ---------------------------------------------------------------

int PowerState::addRail(std::string name, double nominalMv, int emgChannel, int emgBit, int ocBit)
{
    // The index returned is the rail's handle everywhere else, so rails are only appended and
    // never removed or reordered. Names are not checked for duplicates; find returns the first
    // match.
    std::lock_guard<std::mutex> lk(mutex_);
    Rail r;
    r.name = std::move(name);
    r.nominal = nominalMv;
    r.emgChannel = emgChannel;
    r.emgBit = emgBit;
    r.ocBit = ocBit;
    rails_.push_back(r);
    return static_cast<int>(rails_.size() - 1);
}

// Computes the level at a given time; the caller must already hold mutex_, which cannot be taken
// twice. Faults decide first: low and over-current read 0, and high reads nominal even with the
// rail disabled. Otherwise an enabled rail steps from 0 to its level once kRiseMs has passed, and
// a disabled one falls in a straight line to 0 over kFallMs.
double PowerState::mvLocked(Rail& r, uint64_t now) const
{
    const double level = r.fault == RailFault::Tolerance ? r.nominal * r.factor : r.nominal;
    if (r.fault == RailFault::Low || r.fault == RailFault::OverCurrent)
        return 0;
    if (r.fault == RailFault::High)
        return level;
    // Taking the smaller value keeps the unsigned difference at 0 if the clock reads earlier than
    // the last switch, instead of wrapping to a huge time that would end every ramp.
    const uint64_t t = now - std::min(now, r.since);
    if (r.on)
        return t >= kRiseMs ? level : 0;
    if (t >= kFallMs)
        return 0;
    // A rail that fell from 12000 mV reads 6000 mV halfway through kFallMs.
    return r.offFrom * (1.0 - static_cast<double>(t) / static_cast<double>(kFallMs));
}

double PowerState::railMv(int rail)
{
    // An unknown rail index reads as 0 mV, so a caller cannot tell it from a rail that is down.
    std::lock_guard<std::mutex> lk(mutex_);
    if (rail < 0 || static_cast<size_t>(rail) >= rails_.size())
        return 0;
    return mvLocked(rails_[static_cast<size_t>(rail)], sp::platform::clock::nowMs());
}

// Switches a rail and stamps the time from which mvLocked computes its ramp. An index out of range
// is ignored.
void PowerState::setEnabled(int rail, bool on)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (rail < 0 || static_cast<size_t>(rail) >= rails_.size())
        return;
    Rail& r = rails_[static_cast<size_t>(rail)];
    // Expander writes repeat the state of all their rails, changed or not. Without this return
    // each such write would restart the ramp, and a steady rail would drop to 0 until the rise
    // time had passed again.
    if (r.on == on)
        return;
    const uint64_t now = sp::platform::clock::nowMs();
    if (!on) {
        // Off before the rise ended: the rail falls from where it was.
        const uint64_t t = now - std::min(now, r.since);
        r.offFrom = t >= kRiseMs ? r.nominal : 0;
    }
    r.on = on;
    r.since = now;
}

void PowerState::setNominal(int rail, double mv)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (rail >= 0 && static_cast<size_t>(rail) < rails_.size())
        rails_[static_cast<size_t>(rail)].nominal = mv;
}

// Changes only the rail's own state. The emergency signals do not follow by themselves: the caller
// reads them with signals and forwards them, as powerCommand does.
void PowerState::setFault(int rail, RailFault f, double factor)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (rail < 0 || static_cast<size_t>(rail) >= rails_.size())
        return;
    rails_[static_cast<size_t>(rail)].fault = f;
    rails_[static_cast<size_t>(rail)].factor = factor;
}

int PowerState::find(const std::string& name) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    for (size_t i = 0; i < rails_.size(); ++i) {
        if (rails_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Translates a rail's fault into emergency bits: all holds every bit the rail owns, asserted those
// its fault raises. A caller can thus also release bits left by an earlier fault. High and
// off-tolerance faults raise none.
PowerState::Signals PowerState::signals(int rail) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    Signals out;
    if (rail < 0 || static_cast<size_t>(rail) >= rails_.size())
        return out;
    const Rail& r = rails_[static_cast<size_t>(rail)];
    // Rails without an emergency line are added with channel -1 and yield the result as
    // constructed.
    if (r.emgChannel < 0)
        return out;
    out.channel = r.emgChannel;
    const uint32_t good = 1u << r.emgBit;
    // A rail without an over-current bit of its own reports that fault on its ordinary emergency
    // bit.
    const uint32_t oc = r.ocBit >= 0 ? 1u << r.ocBit : good;
    out.all = good | oc;
    if (r.fault == RailFault::Low)
        out.asserted = good;
    else if (r.fault == RailFault::OverCurrent)
        out.asserted = oc;
    return out;
}

// Takes the clock once, so all rails are shown at the same instant.
std::vector<RailInfo> PowerState::rails()
{
    std::lock_guard<std::mutex> lk(mutex_);
    const uint64_t now = sp::platform::clock::nowMs();
    std::vector<RailInfo> out;
    for (Rail& r : rails_)
        out.push_back({r.name, r.nominal, mvLocked(r, now), r.on, r.fault});
    return out;
}

// ---- regulators ----------------------------------------------------------

Regulator::Regulator(uint8_t addr7, std::shared_ptr<PowerState> state, int rail, Format format)
    : PmbusDevice(addr7), addr_(addr7), state_(std::move(state)), rail_(rail), format_(format)
{
    // VOUT_MODE tells the reader how to scale output voltage: 0x40 is the DIRECT format, 0x14 the
    // linear one with exponent -12 that linear16 encodes. The two must change together.
    setBytes(0x20, {format == Format::Direct ? uint8_t{0x40} : uint8_t{0x14}});
    if (format == Format::Direct) {
        // 384 counts of 31.25 mV are 12000 mV, the same scale that read uses for the output
        // voltage.
        setWord(0x88, 384);    // 12 V in
        setWord(0x8C, 16);     // 1 A
    } else {
        setWord(0x88, 0xD300 | 12 * 2);
        setWord(0x8C, 0xD202);
    }
    setTemperature(25);
}

void Regulator::setTemperature(int degrees)
{
    // DIRECT: two counts a degree; LINEAR11 with exponent 0: whole degrees
    // in the 11-bit mantissa.
    const int v = format_ == Format::Direct ? 2 * degrees : degrees;
    // The mask keeps a negative temperature inside the 11-bit mantissa and leaves the exponent
    // bits at 0: -40 becomes 0x7D8.
    setWord(0x8D, static_cast<uint16_t>(format_ == Format::Direct ? v : v & 0x7FF));
}

// Handles a write in three steps: acceptance, by the base class or, for manufacturer commands,
// here; removal of a trailing PEC; then the effect on the rail and the log entry. A refused or
// empty write leaves no trace in the log.
I2cResult Regulator::write(const uint8_t* data, size_t n)
{
    // Manufacturer commands take the chip's own lengths (a byte where the
    // command table says a word): kept as written.
    const bool mfr = n > 0 && ((data[0] >= 0xD0 && data[0] <= 0xFD) || data[0] == 0xAC);
    I2cResult r = mfr ? I2cResult::Ok : PmbusDevice::write(data, n);
    if (mfr) {
        // Manufacturer commands bypass the base class, so the transaction count and the injected
        // faults have to be handled here under the device's lock.
        std::lock_guard<std::mutex> lk(mutex_);
        ++transactions_;
        r = takeFault(data[0]);
    }
    if (r != I2cResult::Ok || n == 0)
        return r;
    Write w{data[0], std::vector<uint8_t>(data + 1, data + n)};
    // Without the PEC byte when one came.
    if (n >= 2) {
        // The PEC covers the address byte with its write bit clear, then the command and data. The
        // checksum is therefore started with that byte, which is not part of the buffer.
        const uint8_t head = static_cast<uint8_t>(addr_ << 1);
        if (smbus_crc8(smbus_crc8(0, &head, 1), data, static_cast<int>(n - 1)) == data[n - 1])
            w.data.pop_back();
    }
    if (format_ == Format::Millivolts && data[0] == 0x21 && w.data.size() >= 2) {
        // The set point arrives low byte first in steps of 5 mV above 245 mV. Bytes 0x6F 0x00 are
        // 111, and 5 * 111 + 245 gives 800 mV.
        const unsigned vid = static_cast<unsigned>(w.data[0]) | (static_cast<unsigned>(w.data[1]) << 8);
        state_->setNominal(rail_, 5.0 * vid + 245.0);
    }
    // Taken only after setNominal has returned, so the log lock is never held while waiting for
    // the rail state's lock.
    std::lock_guard<std::mutex> lk(logMutex_);
    log_.push_back(std::move(w));
    return r;
}

// Only the output voltage changes with time. It is computed and stored just before the base class
// answers, so the reply carries the present level; other commands return what was last stored.
I2cResult Regulator::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    if (ncmd >= 1 && cmd[0] == 0x8B) {
        const double mv = state_->railMv(rail_);
        uint16_t w = 0;
        switch (format_) {
        case Format::Linear16:
            w = linear16(mv);
            break;
        case Format::Millivolts:
            w = static_cast<uint16_t>(std::lround(mv));
            break;
        case Format::Direct:
            // One count is 31.25 mV: 12000 mV reads 384, and 900 mV is 28.8 counts, rounded to 29.
            w = static_cast<uint16_t>(std::lround(mv / 31.25) & 0x7FF);
            break;
        }
        setWord(0x8B, w);
    }
    return PmbusDevice::read(cmd, ncmd, out, n);
}

std::vector<Regulator::Write> Regulator::writes() const
{
    std::lock_guard<std::mutex> lk(logMutex_);
    return log_;
}

void Regulator::clearWrites()
{
    std::lock_guard<std::mutex> lk(logMutex_);
    log_.clear();
}

// ---- ADCs ----------------------------------------------------------------

Adc::Adc(std::shared_ptr<PowerState> state, std::vector<int> rails, std::vector<uint32_t> fixedMv)
    : state_(std::move(state)), rails_(std::move(rails)), fixed_(std::move(fixedMv))
{
}

// Takes effect at the next conversion, because write latches the override when it starts one.
// Inputs above 3 are ignored.
void Adc::setRaw(unsigned input, int raw)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (input < 4)
        raw_[input] = raw;
}

void Adc::setStall(bool stall)
{
    std::lock_guard<std::mutex> lk(mutex_);
    stall_ = stall;
}

// The first byte selects a register by its low bit: 1 for configuration, 0 for the result. A
// configuration word with bit 7 set starts a conversion of the input in bits 5-4. The level is
// sampled at that moment, so a rail that switches later does not alter the result.
I2cResult Adc::write(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ++transactions_;
    if (n == 0)
        return I2cResult::Ok;
    I2cResult f = takeFault(data[0]);
    if (f != I2cResult::Ok)
        return f;
    ptr_ = data[0] & 1;
    if (ptr_ == 1 && n >= 3) {
        config_[0] = data[1];
        config_[1] = data[2];
        if (data[1] & 0x80) {
            const unsigned in = (data[1] >> 4) & 3;
            rawNext_ = raw_[in];
            double mv = 0;
            // A negative rail entry marks an input with no modelled rail, whose level comes from
            // the fixed table instead.
            if (in < rails_.size() && rails_[in] >= 0)
                mv = state_->railMv(rails_[in]);
            else if (in < fixed_.size())
                mv = fixed_[in];
            // One count is 2 mV, so 3330 mV becomes 1665. The limit of 4095 keeps the value within
            // 12 bits.
            sample_ = static_cast<uint16_t>(std::min(4095.0, mv / 2.0));
            busyUntil_ = sp::platform::clock::nowMs() + kConversionMs;
        }
    }
    return I2cResult::Ok;
}

// Without a command byte the read uses the register selected last, so a caller can select once and
// poll.
I2cResult Adc::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ++transactions_;
    if (ncmd >= 1)
        ptr_ = cmd[0] & 1;
    I2cResult f = takeFault(ptr_);
    if (f != I2cResult::Ok)
        return f;
    uint8_t b[2];
    if (ptr_ == 1) {
        const bool busy = stall_ || sp::platform::clock::nowMs() < busyUntil_;
        // Bit 7 reads back as ready rather than as the start bit written: 0 while converting or
        // stalled, 1 when done.
        b[0] = static_cast<uint8_t>((config_[0] & 0x7F) | (busy ? 0 : 0x80));
        b[1] = config_[1];
    } else {
        // The 12-bit sample is left-aligned in two bytes: 1665 is 0x681 and reads 0x68 0x10.
        b[0] = static_cast<uint8_t>(sample_ >> 4);
        b[1] = static_cast<uint8_t>((sample_ & 0xF) << 4);
        // An overridden input returns its 16 bits unshifted, so a test can also set the low four
        // bits that a real sample leaves 0.
        if (rawNext_ >= 0) {
            b[0] = static_cast<uint8_t>(rawNext_ >> 8);
            b[1] = static_cast<uint8_t>(rawNext_);
        }
    }
    // A read longer than two bytes repeats the register.
    for (size_t i = 0; i < n; ++i)
        out[i] = b[i % 2];
    return I2cResult::Ok;
}

// ---- SBCC ----------------------------------------------------------------

I2cResult Sbcc::write(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ++transactions_;
    if (n == 0)
        return I2cResult::Ok;
    ptr_ = data[0];
    I2cResult f = takeFault(ptr_);
    if (f != I2cResult::Ok)
        return f;
    // The cast wraps the index, so a write running past register 0xFF continues at 0.
    for (size_t i = 1; i < n; ++i)
        regs_[static_cast<uint8_t>(ptr_ + i - 1)] = data[i];
    return I2cResult::Ok;
}

// The presence of a command byte decides what is read: with one, registers from that address on;
// without, the version word, repeated for longer reads.
I2cResult Sbcc::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ++transactions_;
    if (ncmd == 0) {
        // The version word, most significant byte first.
        for (size_t i = 0; i < n; ++i)
            out[i] = i % 2 == 0 ? static_cast<uint8_t>(version_ >> 8) : static_cast<uint8_t>(version_);
        return I2cResult::Ok;
    }
    ptr_ = cmd[0];
    for (size_t i = 0; i < n; ++i)
        out[i] = regs_[static_cast<uint8_t>(ptr_ + i)];
    return I2cResult::Ok;
}

uint8_t Sbcc::reg(uint8_t r) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return regs_[r];
}

void Sbcc::setVersion(uint16_t v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    version_ = v;
}

// ---- installation and commands ---------------------------------------------

namespace {

// I/O command 0x50 (0x50000200: sent to a node's controller before its
// router's power switch controller is programmed): accepted, moves no data.
class PowerSwitchPrepareCommand : public IoCommand {
public:
    uint32_t dataLength(uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    uint16_t read(BoardController&, uint32_t, uint32_t, uint8_t*, size_t) override { return 0; }
    uint16_t write(BoardController&, uint32_t, uint32_t, const uint8_t*, size_t) override { return 0; }
};

const char* kUsage =
    "  power show                       rails: nominal and present millivolts, enable, fault\n"
    "  power rail <name> low|high|ok|tol <factor>|overcurrent   a rail stuck low, high or off tolerance,\n"
    "                                   or its regulator tripped on over-current; low and over-current\n"
    "                                   assert the rail's emergency signal at its CMU controller\n"
    "                                   (names as shown: router3.pol2, cmu1.pol21, router0.psw, ...)\n"
    "  power rail <name> temp <degrees>  the temperature its regulator or power switch reports\n"
    "  power adc <cmuN.20|cmuN.21|board> stall|ok   a conversion that never finishes\n"
    "  power adc <cmuN.20|cmuN.21|board> raw <input> <word|-1>   the result bytes of an input (-1: its rail)\n"
    "  power sbcc <cmuN> version <value>           the SBCC's version word\n";

// Accepts a bare name such as cmu3 or one with a suffix such as cmu3.21, and leaves the suffix to
// the caller. The number is stored before its range is checked, so c may index the device arrays
// only after a true result.
bool parseCmu(const std::string& s, int& c)
{
    if (s.rfind("cmu", 0) != 0 || s.size() < 4)
        return false;
    char* end = nullptr;
    long v = strtol(s.c_str() + 3, &end, 10);
    if (*end != '\0' && *end != '.')
        return false;
    c = static_cast<int>(v);
    return v >= 0 && v < 8;
}

// The regulator or power switch whose output is a rail; null for the rails
// only an ADC measures.
Regulator* regulatorOf(PowerDevices& d, int rail)
{
    // Searches by rail index and dereferences every slot, so install must have filled both arrays
    // first.
    for (int n = 0; n < 16; ++n) {
        if (d.routerPsw[n]->rail() == rail)
            return d.routerPsw[n].get();
        for (auto& r : d.routerPol[n])
            if (r->rail() == rail)
                return r.get();
    }
    for (auto& cmu : d.cmuPol)
        for (auto& r : cmu)
            if (r->rail() == rail)
                return r.get();
    return nullptr;
}

// Returns false only when the words are not a power command; true means it was handled, and ok
// tells whether it succeeded. Since ok starts false, the error paths only need to set the text.
bool powerCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || a[0] != "power")
        return false;
    ok = false;
    PowerDevices* d = of(c);
    if (!d) {
        out = "no power model\n";
        return true;
    }
    if (a.size() >= 2 && a[1] == "show") {
        char line[160];
        for (const RailInfo& r : d->state->rails()) {
            snprintf(line, sizeof line, "%-16s nominal %6.0f mV  now %6.0f mV  %s%s\n", r.name.c_str(), r.nominalMv,
                     r.mv, r.enabled ? "on" : "off",
                     r.fault == RailFault::None          ? ""
                     : r.fault == RailFault::Low         ? "  stuck low"
                     : r.fault == RailFault::High        ? "  stuck high"
                     : r.fault == RailFault::OverCurrent ? "  over-current"
                                                         : "  off tolerance");
            out += line;
        }
        ok = true;
        return true;
    }
    if (a.size() >= 4 && a[1] == "rail") {
        const int rail = d->state->find(a[2]);
        if (rail < 0) {
            out = "no rail " + a[2] + "\n";
            return true;
        }
        if (a[3] == "temp") {
            Regulator* r = regulatorOf(*d, rail);
            long t = 0;
            if (!r || a.size() != 5 || !devices::parseNumber(a[4], t) || t < -40 || t > 200) {
                out = r ? "bad temperature (-40 to 200 degrees)\n" : "no regulator on " + a[2] + "\n";
                return true;
            }
            r->setTemperature(static_cast<int>(t));
            ok = true;
            return true;
        }
        RailFault f;
        double factor = 1.0;
        // For tol the factor is parsed inside the condition. A missing, unparseable, zero or
        // negative factor fails the test and ends in the error branch, before the rail is touched.
        if (a[3] == "low")
            f = RailFault::Low;
        else if (a[3] == "high")
            f = RailFault::High;
        else if (a[3] == "ok")
            f = RailFault::None;
        else if (a[3] == "tol" && a.size() >= 5 && (factor = strtod(a[4].c_str(), nullptr)) > 0)
            f = RailFault::Tolerance;
        else if (a[3] == "overcurrent")
            f = RailFault::OverCurrent;
        else {
            out = "bad rail fault\n";
            return true;
        }
        d->state->setFault(rail, f, factor);
        // What the rail's fault asserts reaches the CMU controller as its
        // emergency signals.
        const PowerState::Signals sig = d->state->signals(rail);
        if (sig.channel >= 0) {
            // Bits the new fault does not raise are released before the others are asserted, so
            // changing faults leaves no stale signal. For router0.pol0, with bits 0 and 17,
            // over-current releases 0x1 and asserts 0x20000; ok releases both.
            envintr::signal(c, sig.channel, sig.all & ~sig.asserted, false);
            envintr::signal(c, sig.channel, sig.asserted, true);
        }
        ok = true;
        return true;
    }
    if (a.size() >= 4 && a[1] == "adc") {
        std::shared_ptr<Adc> adc;
        int cmu = 0;
        if (a[2] == "board")
            adc = d->boardAdc;
        else if (parseCmu(a[2], cmu) && a[2].size() > 4)
            adc = a[2].substr(a[2].find('.') + 1) == "21" ? d->adc[cmu][1] : d->adc[cmu][0];
        char* end = nullptr;
        if (adc && a[3] == "raw" && a.size() >= 6) {
            const unsigned long in = strtoul(a[4].c_str(), &end, 0);
            const long raw = strtol(a[5].c_str(), &end, 0);
            // A value out of range does not return here but falls through to the common error
            // below, as raw is neither stall nor ok.
            if (in < 4 && *end == '\0' && raw >= -1 && raw <= 0xFFFF) {
                adc->setRaw(static_cast<unsigned>(in), static_cast<int>(raw));
                ok = true;
                return true;
            }
        }
        if (!adc || (a[3] != "stall" && a[3] != "ok")) {
            out = "bad adc\n";
            return true;
        }
        adc->setStall(a[3] == "stall");
        ok = true;
        return true;
    }
    if (a.size() >= 5 && a[1] == "sbcc" && a[3] == "version") {
        int cmu = 0;
        char* end = nullptr;
        const unsigned long v = strtoul(a[4].c_str(), &end, 0);
        if (!parseCmu(a[2], cmu) || *end != '\0' || v > 0xFFFF) {
            out = "bad sbcc version\n";
            return true;
        }
        d->sbcc[cmu]->setVersion(static_cast<uint16_t>(v));
        ok = true;
        return true;
    }
    out = std::string("usage:\n") + kUsage;
    return true;
}

// After the environment: the rails follow its expanders.
const ModelExtensionRegistrar registrar(ModelExtension{
    "power", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, powerCommand, kUsage}, "env");

} // namespace

// Builds the devices in dependency order: a rail must exist before the regulator or ADC that
// refers to it, and the router loop must precede the CMU loop, whose ADCs measure the routers'
// rails.
std::shared_ptr<PowerDevices> install(Chassis& c)
{
    auto d = std::make_shared<PowerDevices>();
    d->state = std::make_shared<PowerState>();
    auto st = d->state;
    env::EnvDevices* e = env::of(c);
    int railVcc256[16] = {};
    for (int n = 0; n < 16; ++n) {
        // Two routers share a CMU controller: router 5 reports to channel 18 at position 1, and
        // its POLs are named pol10 to pol16.
        const int cmuCh = 16 + n / 2;
        const int pos = n % 2;
        const std::string r = "router" + std::to_string(n);
        std::vector<std::pair<int, uint16_t>> follows;
        const int psw = st->addRail(r + ".psw", 12000, cmuCh, 7 + 8 * pos);
        d->routerPsw[n] = std::make_shared<Regulator>(kRouterPswAddr, st, psw, Regulator::Format::Direct);
        c.controller(n).i2cBus(kRouterPswBus).attachPinned(kRouterPswAddr, d->routerPsw[n]);
        follows.emplace_back(psw, 0x1);
        for (int k = 0; k < 7; ++k) {
            // Position 1 moves POLs 0-5 up by 8 bits but POL 6 by only 4, from bit 16 to 20, so
            // POL 6 is computed apart from the table.
            const int emg = k == 6 ? 16 + 4 * pos : kRouterPolEmg[k] + 8 * pos;
            // POL 0 (10) reports its over-current on a bit of its own.
            const int rail = st->addRail(r + ".pol" + std::to_string(k + 10 * pos), kRouterPolMv[k], cmuCh, emg,
                                         k == 0 ? 17 + 4 * pos : -1);
            d->routerPol[n][k] = std::make_shared<Regulator>(
                kRouterPolAddr[k], st, rail, k == 0 ? Regulator::Format::Millivolts : Regulator::Format::Linear16);
            c.controller(n).i2cBus(kRouterPolBus).attachPinned(kRouterPolAddr[k], d->routerPol[n][k]);
            // POLs 2 and 3 share one enable bit, as do 4 and 5; each such bit switches two rails.
            follows.emplace_back(rail, kRouterPolEnable[k]);
        }
        // No regulator is attached for this rail; its index is kept because the CMU's ADC reads
        // it.
        railVcc256[n] = st->addRail(r + ".vcc256", 2560, -1, 0);
        follows.emplace_back(railVcc256[n], 1u << 7);
        // Without the environment model no expander is followed, and the rails keep the enable
        // state they were added with.
        if (e)
            follow(e->router[n][0], st, follows);
    }
    for (int cmu = 0; cmu < 8; ++cmu) {
        const int ch = 16 + cmu;
        const std::string r = "cmu" + std::to_string(cmu);
        // Indexed by expander number, though only lists 0 and 2 are bound below. A rail filed
        // under another number would need its own follow call.
        std::vector<std::pair<int, uint16_t>> follows[4];
        for (int k = 0; k < 4; ++k) {
            const CmuPol& p = kCmuPols[k];
            const int rail = st->addRail(r + ".pol" + std::to_string(p.no), p.mv, p.no == 21 ? ch : -1, 24);
            d->cmuPol[cmu][k] = std::make_shared<Regulator>(p.addr, st, rail, Regulator::Format::Linear16);
            c.controller(ch).i2cBus(0).attachPinned(p.addr, d->cmuPol[cmu][k]);
            follows[p.expander].emplace_back(rail, p.enable);
        }
        const int v333 = st->addRail(r + ".vcc333", 3330, -1, 0);
        // The mask spans four bits, and follow treats any one of them as enough to turn the rail
        // on.
        follows[0].emplace_back(v333, 0x0F00);
        const int v18 = st->addRail(r + ".vcc18", 1800, -1, 0);
        follows[2].emplace_back(v18, 1u << 2);
        if (e) {
            follow(e->cmu[cmu][0], st, follows[0]);
            follow(e->cmu[cmu][2], st, follows[2]);
        }
        // ADC 20: the routers' 2.56 V rails, the CMU's 3.33 V rail and a
        // 12 V input through its divider of 4; ADC 21: 5 V through 2, the
        // CMU's 1.8 V rail, a 1 V reference.
        d->adc[cmu][0] = std::make_shared<Adc>(st, std::vector<int>{railVcc256[2 * cmu], railVcc256[2 * cmu + 1], v333, -1},
                                               std::vector<uint32_t>{0, 0, 0, 3000});
        d->adc[cmu][1] = std::make_shared<Adc>(st, std::vector<int>{-1, v18, -1, -1},
                                               std::vector<uint32_t>{2500, 0, 1000, 0});
        for (int k = 0; k < 2; ++k)
            c.controller(ch).i2cBus(0).attachPinned(kAdcAddr[k], d->adc[cmu][k]);
        d->sbcc[cmu] = std::make_shared<Sbcc>();
        c.controller(ch).i2cBus(0).attachPinned(kSbccAddr, d->sbcc[cmu]);
    }
    // The GIOUs' regulators (POL 30, 31, 32): stand-by rails, up from
    // AC-on, behind the node controller that serves the GIOU.
    for (int giou = 0; giou < 2; ++giou) {
        for (int k = 0; k < 3; ++k) {
            const int rail = st->addRail("giou" + std::to_string(giou) + ".pol" + std::to_string(30 + k),
                                         kGiouPolMv[k], -1, 0);
            // These rails are bound to no expander here, so they are enabled directly.
            st->setEnabled(rail, true);
            d->giouPol[giou][k] = std::make_shared<Regulator>(static_cast<uint8_t>(kGiouPolAddr + k), st, rail,
                                                              Regulator::Format::Direct);
            c.controller(kGiouChannel[giou]).i2cBus(kGiouPolBus).attachPinned(static_cast<uint8_t>(kGiouPolAddr + k),
                                                                              d->giouPol[giou][k]);
        }
    }
    // The chassis board's ADC: stand-by rails of fixed level.
    d->boardAdc = std::make_shared<Adc>(st, std::vector<int>{-1, -1, -1, -1},
                                        std::vector<uint32_t>{3300, 1800, 1000, 3000});
    // The address equals that of a CMU's first ADC, which is no conflict because this one sits on
    // a separate bus.
    c.spI2cBus(kBoardAdcBus).attachPinned(kBoardAdcAddr, d->boardAdc);
    c.registerIoCommand(0x50, std::make_shared<PowerSwitchPrepareCommand>());
    return d;
}

PowerDevices* of(Chassis& c)
{
    // The extension is stored untyped, so the cast relies on the name matching the one registered
    // with install, which returns a PowerDevices. The result can be null, which powerCommand
    // checks for.
    return static_cast<PowerDevices*>(c.extension("power").get());
}

} // namespace sp::sim::power
