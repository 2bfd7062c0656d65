// Optical modules of the simulated chassis and their vchassis commands
// ("aoc ...").

#include "model/aoc/AocModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/bob/EnvIntr.h"
#include "model/env/EnvModel.h"
#include "model/icc/IccModel.h"
#include "model/sbc/SbcModel.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstring>

namespace sp::sim::aoc {

const Lines kLines[kModules] = {{0x0100, 0x0200}, {0x1000, 0x2000}, {0x0001, 0x0002}};

namespace {

// Byte 8 lies between the two flag groups but is not a flag: reading it clears nothing and
// raiseFlag() ignores it.
bool isLatched(unsigned reg)
{
    return (reg >= 3 && reg <= 7) || (reg >= 9 && reg <= 14);
}

// `at` is the module address (128-255), so 0x94 lands at index 20 of the page. Text longer than
// `len` is cut, shorter text is padded with spaces; at + len must not pass 256.
void putText(std::array<uint8_t, 128>& page, unsigned at, unsigned len, const std::string& s)
{
    for (unsigned i = 0; i < len; ++i)
        page[at - 128 + i] = static_cast<uint8_t>(i < s.size() ? s[i] : ' ');
}

} // namespace

OpticalModule::OpticalModule(int cmu, int index, std::function<uint16_t()> lines, std::function<void(bool)> present)
    : cmu_(cmu), index_(index), lines_(std::move(lines)), presentCb_(std::move(present))
{
    rx_.fill(3000);
    // Page 3 defaults of the equalisation bytes.
    for (unsigned r = 234; r <= 241; ++r)
        upper_[3][r - 128] = 0x33;
    // Has to follow the loop above, which also covers byte 241 and would overwrite this value.
    upper_[3][241 - 128] = 0xF0;
    lower_[86] = 0x0F;
}

// Works out whether the module runs and records the edge on which it starts, so even a call that
// ignores the result matters. It takes no lock itself; the callers here hold mutex_. For module 0,
// lines of 0x0200 mean running, 0x0300 power off and 0x0000 held in reset.
bool OpticalModule::answering()
{
    if (!present_)
        return false;
    // Without a line source the module counts as powered and out of reset.
    const uint16_t v = lines_ ? lines_() : static_cast<uint16_t>(kLines[index_].resetl);
    const bool powered = (v & kLines[index_].psw) == 0;
    const bool out = (v & kLines[index_].resetl) != 0;
    const bool running = powered && out;
    // Only the change from stopped to running stamps the time; stamping on each look would keep
    // initialisation from ever completing.
    if (running && !wasOut_)
        releasedAt_ = platform::clock::nowMs();
    wasOut_ = running;
    return running;
}

void OpticalModule::linesChanged()
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // Called for its side effect on wasOut_ and releasedAt_. The lock ends before
        // updateIntl(), which takes the same mutex.
        answering();
    }
    updateIntl();
}

// Recomputes bit 0 of byte 6 from the clock and leaves the flag bits 1-7 alone. With a release at
// 10000 ms the bit reads 0 at 11499 and 1 at 11500. It relies on wasOut_ being current, so
// answering() comes first.
void OpticalModule::updateInitLocked()
{
    const bool done = wasOut_ && !holdInit_ && platform::clock::nowMs() - releasedAt_ >= kInitCompleteMs;
    lower_[6] = static_cast<uint8_t>((lower_[6] & 0xFE) | (done ? 1 : 0));
}

uint8_t OpticalModule::summaryLocked(unsigned reg) const
{
    // Alarm summary bits of page 2 and the latched flag groups they stand
    // for (byte, mask of the flag byte).
    struct Bit {
        unsigned reg;
        uint8_t bit;
        unsigned flag;
        uint8_t bits;
    };
    // Two rows may feed one bit, as flags 11 and 12 both do for 0x08 of byte 128. A flag byte 4 of
    // 0x10 matches only the 0xF0 row, so byte 128 gains 0x40.
    static const Bit kSummary[] = {
        {128, 0x80, 3, 0xF0}, {128, 0x40, 4, 0xF0}, {128, 0x20, 4, 0x0F}, {128, 0x10, 5, 0xF0},
        {128, 0x08, 11, 0xFF}, {128, 0x08, 12, 0xFF}, {128, 0x04, 13, 0xFF}, {128, 0x04, 14, 0xFF},
        {129, 0x80, 3, 0x0F}, {129, 0x40, 5, 0x0F}, {129, 0x20, 9, 0xFF}, {129, 0x20, 10, 0xFF},
        {130, 0x80, 6, 0xC0}, {130, 0x40, 7, 0xC0},
    };
    uint8_t v = 0;
    for (const Bit& b : kSummary)
        if (b.reg == reg && (lower_[b.flag] & b.bits) != 0)
            v |= b.bit;
    return v;
}

uint8_t OpticalModule::readByteLocked(unsigned reg)
{
    reg &= 0xFF;
    // The summary is merged into the returned value only. The stored byte stays as written, so the
    // bits vanish once the flags are cleared.
    if (reg >= 128 && reg <= 130 && pageLocked() == 2)
        return static_cast<uint8_t>(upper_[2][reg - 128] | summaryLocked(reg));
    if (reg >= 128)
        return upper_[static_cast<size_t>(pageLocked())][reg - 128];
    if (reg >= 123 && reg <= 126)
        return 0;
    if (reg >= 0x22 && reg <= 0x29) {
        const unsigned ch = (reg - 0x22) / 2;
        // A reading that wanders by up to +-2 around the level; both bytes
        // of a channel come from one value.
        const int wobble = static_cast<int>((tick_ + ch) % 5) - 2;
        int v = static_cast<int>(rx_[ch]) + wobble;
        v = v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
        // The wobble moves on only after the low byte, so a high-then-low read sees one value. At
        // level 3000 with tick_ 0, channel 0 gives 2998: 0x0B, then 0xB6.
        if (((reg - 0x22) & 1) == 1)
            ++tick_;
        return static_cast<uint8_t>((reg - 0x22) % 2 == 0 ? v >> 8 : v);
    }
    if (reg == 6)
        updateInitLocked();
    const uint8_t v = lower_[reg];
    // Reading consumes the flags, but byte 6 keeps bit 0, which is a state and not a latched
    // event.
    if (isLatched(reg))
        lower_[reg] = reg == 6 ? static_cast<uint8_t>(v & 0x01) : 0;
    return v;
}

void OpticalModule::writeByteLocked(unsigned reg, uint8_t v)
{
    reg &= 0xFF;
    // Index 4 stands for the lower page, after upper pages 0-3, which is why writes_ has 5 * 256
    // entries. Page 2 byte 130 counts at 642. The count comes before the checks below, so
    // discarded writes are counted too.
    const int page = reg >= 128 ? pageLocked() : 4;
    ++writes_[static_cast<size_t>(page) * 256 + reg];
    if (reg >= 128) {
        // Page 0 holds the identity: read-only.
        if (pageLocked() != 0)
            upper_[static_cast<size_t>(pageLocked())][reg - 128] = v;
        return;
    }
    if (reg >= 123 && reg <= 126) {
        // Kept outside lower_, so password() can return the bytes while a bus read gives 0.
        password_[reg - 123] = v;
        return;
    }
    if (isLatched(reg) || reg < 3 || (reg >= 0x16 && reg <= 0x29))
        return;   // flags and monitors are the module's own
    // This includes byte 127, so a burst that crosses from 127 to 128 continues in the newly
    // selected page.
    lower_[reg] = v;
}

void OpticalModule::onIntl(std::function<void(bool)> fn)
{
    intl_.listen(mutex_, std::move(fn));
}

// A set mask bit blocks its flag bit. Flag bytes 3-7 pair with masks 100-104, and 9-14 with page-3
// bytes 242-247: flag 5 uses 102, flag 9 uses 242. Bit 0 of byte 6 is left out, since completed
// initialisation is no alarm. The caller holds mutex_.
bool OpticalModule::intlLocked() const
{
    for (unsigned b = 3; b <= 7; ++b)
        if (lower_[b] & ~lower_[100 + b - 3] & (b == 6 ? 0xFE : 0xFF))
            return true;
    for (unsigned b = 9; b <= 14; ++b)
        if (lower_[b] & ~upper_[3][242 - 128 + b - 9])
            return true;
    return false;
}

void OpticalModule::updateIntl()
{
    // A module that is pulled, unpowered or held in reset drives no IntL.
    intl_.update(mutex_, [this] { return present_ && wasOut_ && intlLocked(); });
}

I2cResult OpticalModule::write(const uint8_t* data, size_t n)
{
    const I2cResult r = transfer(data, n);
    // A write can change a mask, and the transfer may have noticed a line change, so IntL is
    // looked at again once transfer() has released the mutex.
    updateIntl();
    return r;
}

I2cResult OpticalModule::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    const I2cResult r = transfer(cmd, ncmd, out, n);
    // Reading a latched flag clears it, which can release IntL.
    updateIntl();
    return r;
}

I2cResult OpticalModule::transfer(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ++transactions_;
    if (!answering())
        return I2cResult::Nak;
    // An address-only write is acknowledged without using up a fault or moving the pointer.
    if (n == 0)
        return I2cResult::Ok;
    // A fault here ends the write before the pointer or a byte changes.
    I2cResult r = takeFault(data[0]);
    if (r != I2cResult::Ok)
        return r;
    ptr_ = data[0];
    // ptr_ is eight bits wide, so a burst wraps from 255 to 0.
    for (size_t i = 1; i < n; ++i)
        writeByteLocked(ptr_++, data[i]);
    return I2cResult::Ok;
}

I2cResult OpticalModule::transfer(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ++transactions_;
    if (!answering())
        return I2cResult::Nak;
    // Only the first command byte is used; without one the read continues at the current pointer.
    // The pointer is set before the fault check, so a failed read still leaves it moved.
    if (ncmd > 0)
        ptr_ = cmd[0];
    I2cResult r = takeFault(ptr_);
    if (r != I2cResult::Ok)
        return r;
    for (size_t i = 0; i < n; ++i)
        out[i] = readByteLocked(ptr_++);
    return I2cResult::Ok;
}

void OpticalModule::setPresent(bool on)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        present_ = on;
        // Forgetting the running state makes a reinserted module count as newly released: its
        // initialisation time starts over at the next answering() that finds it running.
        if (!on)
            wasOut_ = false;
    }
    // Called with mutex_ released, because the callback reaches into the chassis, whose lock comes
    // before a model's.
    if (presentCb_)
        presentCb_(on);
    updateIntl();
}

bool OpticalModule::present() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return present_;
}

// Has none of the side effects of a bus read: flags stay latched, and summary bits and
// receive-power readings are not computed.
uint8_t OpticalModule::peek(int page, unsigned reg) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    reg &= 0xFF;
    if (reg >= 128)
        return upper_[static_cast<size_t>(page & 3)][reg - 128];
    return lower_[reg];
}

// Bypasses the write rules of the bus, so it can set page 0, flags and monitor bytes. A changed
// flag or mask may move IntL, hence the update at the end.
void OpticalModule::poke(int page, unsigned reg, uint8_t value)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        reg &= 0xFF;
        if (reg >= 128)
            upper_[static_cast<size_t>(page & 3)][reg - 128] = value;
        else
            lower_[reg] = value;
    }
    updateIntl();
}

void OpticalModule::raiseFlag(unsigned byte, uint8_t bits)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // Bits add to those already latched. Bit 0 of byte 6 is stripped because
        // updateInitLocked() owns it.
        if (isLatched(byte))
            lower_[byte] |= static_cast<uint8_t>(byte == 6 ? bits & 0xFE : bits);
    }
    updateIntl();
}

// Looks at flags and masks only; the line driven by updateIntl() also needs the module present and
// running.
bool OpticalModule::intlAsserted() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return intlLocked();
}

void OpticalModule::setRxPower(unsigned ch, uint16_t level)
{
    std::lock_guard<std::mutex> lk(mutex_);
    rx_[ch & 3] = level;
}

// Does not restart the timer: if 1500 ms have passed since the release, lifting the hold shows
// completion at the next look.
void OpticalModule::holdInit(bool hold)
{
    std::lock_guard<std::mutex> lk(mutex_);
    holdInit_ = hold;
}

// Fills page 0 directly, since writeByteLocked() refuses that page. The OUI takes three bytes,
// most significant first (0x0002C9 becomes 00 02 C9), and its top eight bits are dropped.
void OpticalModule::setIdentity(const std::string& vendor, uint32_t oui, const std::string& pn,
                                const std::string& rev, const std::string& sn, const std::string& date)
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto& p0 = upper_[0];
    putText(p0, 0x94, 16, vendor);
    p0[0xA5 - 128] = static_cast<uint8_t>(oui >> 16);
    p0[0xA6 - 128] = static_cast<uint8_t>(oui >> 8);
    p0[0xA7 - 128] = static_cast<uint8_t>(oui);
    putText(p0, 0xA8, 16, pn);
    putText(p0, 0xB8, 2, rev);
    putText(p0, 0xC4, 16, sn);
    putText(p0, 0xD4, 8, date);
}

uint32_t OpticalModule::password() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return static_cast<uint32_t>(password_[0]) << 24 | static_cast<uint32_t>(password_[1]) << 16 |
           static_cast<uint32_t>(password_[2]) << 8 | password_[3];
}

unsigned OpticalModule::writes(int page, unsigned reg) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    reg &= 0xFF;
    return writes_[static_cast<size_t>(reg >= 128 ? (page & 3) : 4) * 256 + reg];
}

std::string OpticalModule::describe()
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Refreshes the running state and the completion bit before printing, so this call can itself
    // start the initialisation time.
    const bool on = answering();
    updateInitLocked();
    char buf[256];
    snprintf(buf, sizeof buf, "aoc cmu%d #%d: %s%s page %d init %s rx %u %u %u %u\n", cmu_, index_,
             present_ ? "present" : "pulled", on ? ", running," : ", held,", pageLocked(),
             (lower_[6] & 1) ? "complete" : "pending", rx_[0], rx_[1], rx_[2], rx_[3]);
    return buf;
}

namespace {

const char* const kUsage =
    "  aoc <cmu> <n> show|intl|pull|insert|nak <k>|flag <byte> <bits>|rxpower <ch> <level>|hold-init <0|1>\n"
    "  aoc <cmu> <n> ident mellanox|sony|delta|unknown | userbyte <reg 128-130> <value> | peek <page> <reg>\n"
    "  aoc <cmu> <n> initflag <router 0|1> <0|1>\n";

bool num(const std::string& s, long& v)
{
    return devices::parseNumber(s, v);
}

void identity(OpticalModule& m, const std::string& which)
{
    if (which == "mellanox")
        m.setIdentity("Mellanox", 0x0002C9, "MFA1A00-C003", "A1", "MT1840FT00001", "18100100");
    else if (which == "sony")
        m.setIdentity("SONY", 0x080046, "SAOC-100G4A", "C1", "SN18400001", "18100100");
    else if (which == "delta")
        m.setIdentity("DELTA", 0x00D0C9, "QAOC-100G4F1A", "B1", "DL18400001", "18100100");
    else
        m.setIdentity("SIMOPTIC", 0x123456, "SO-100G-AOC", "01", "SIM0000001", "20010100");
}

// Returns false only for another extension's command. A malformed aoc command returns true with ok
// false and the usage text.
bool command(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || a[0] != "aoc")
        return false;
    ok = false;
    long cmu = 0, n = 0;
    AocDevices* d = of(c);
    if (a.size() < 4 || !d || !num(a[1], cmu) || !num(a[2], n) || cmu < 0 || cmu >= kCmus || n < 0 ||
        n >= kModules) {
        out = std::string("usage:\n") + kUsage;
        return true;
    }
    OpticalModule& m = *d->module[cmu][n];
    const std::string& op = a[3];
    long x = 0, y = 0;
    // Both tests parse a[4] into x, so x is the same whichever one a branch uses; y counts only
    // with `two`.
    const bool two = a.size() >= 6 && num(a[4], x) && num(a[5], y);
    const bool one = a.size() >= 5 && num(a[4], x);
    ok = true;
    if (op == "show") {
        out = m.describe();
    } else if (op == "intl") {
        // IntL reaches the CMU controller only while its enable bit (24 + n
        // of register 0x100104) is set.
        const bool asserted = m.intlAsserted();
        const bool enabled = (c.controller(16 + static_cast<int>(cmu)).plainRead(0x100104, 4) >> (24 + n)) & 1u;
        char buf[128];
        snprintf(buf, sizeof buf, "aoc cmu%ld #%ld: IntL %s, enable %s, %s\n", cmu, n, asserted ? "asserted" : "clear",
                 enabled ? "on" : "off", asserted && enabled ? "reaches the controller" : "held");
        out = buf;
    } else if (op == "pull" || op == "insert") {
        m.setPresent(op == "insert");
    } else if (op == "nak" && one && x >= 0) {
        m.injectNak(-1, static_cast<int>(x));
    } else if (op == "flag" && two && x >= 3 && x <= 14 && x != 8 && y >= 0 && y <= 0xFF) {
        m.raiseFlag(static_cast<unsigned>(x), static_cast<uint8_t>(y));
    } else if (op == "rxpower" && two && x >= 0 && x < 4 && y >= 0 && y <= 0xFFFF) {
        m.setRxPower(static_cast<unsigned>(x), static_cast<uint16_t>(y));
    } else if (op == "initflag" && two && x >= 0 && x < 2) {
        // Router x of the CMU (node 2 * cmu + x) keeps the module's flag in
        // the CSR its init-flag commands address.
        static const uint64_t kFlagCsr[kModules] = {0x097000C0, 0x095000C0, 0x091000C0};
        // Router 1 of CMU 3 is node 7, for instance. If the node has no port, ok turns false and
        // no text is printed.
        icc::IccPort* port = icc::port(c, static_cast<int>(2 * cmu + x));
        if (port)
            port->setCsr(kFlagCsr[n], y != 0 ? 1 : 0);
        ok = port != nullptr;
    } else if (op == "hold-init" && one) {
        m.holdInit(x != 0);
    } else if (op == "ident" && a.size() >= 5) {
        identity(m, a[4]);
    } else if (op == "userbyte" && two && x >= 128 && x <= 130 && y >= 0 && y <= 0xFF) {
        // Sets the stored part only; summary bits of raised flags are still added when the bus
        // reads the byte.
        m.poke(2, static_cast<unsigned>(x), static_cast<uint8_t>(y));
    } else if (op == "peek" && two && x >= 0 && x < 4 && y >= 0 && y <= 0xFF) {
        char buf[32];
        snprintf(buf, sizeof buf, "0x%02x\n", m.peek(static_cast<int>(x), static_cast<unsigned>(y)));
        out = buf;
    } else {
        ok = false;
        out = std::string("usage:\n") + kUsage;
    }
    return true;
}

// The name given here is the key of() looks up, and the two must match. Converting to
// shared_ptr<void> keeps the right deleter for AocDevices.
const ModelExtensionRegistrar registrar(ModelExtension{
    "aoc", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, command, kUsage});

} // namespace

// Builds the modules, wires each to its lines, presence and IntL, and puts it on the bus. The
// callbacks hold a plain chassis pointer, which works because the chassis keeps this state for its
// own lifetime.
std::shared_ptr<AocDevices> install(Chassis& c)
{
    auto d = std::make_shared<AocDevices>();
    Chassis* chassis = &c;
    for (int cmu = 0; cmu < kCmus; ++cmu) {
        const int ch = 16 + cmu;
        for (int n = 0; n < kModules; ++n) {
            // Expander 21 of the CMU, looked up at access time (the
            // environment may be installed after this extension).
            auto lines = [chassis, cmu]() -> uint16_t {
                env::EnvDevices* e = env::of(*chassis);
                // Zero leaves the ResetL bit clear, so without the expander the modules stay in
                // reset and answer NAK.
                if (!e || !e->cmu[cmu][1])
                    return 0;
                const uint16_t o = e->cmu[cmu][1]->outputs();
                // Swaps the bytes into the plug-in's view: an output value of 0x0002 becomes
                // 0x0200, the ResetL bit of module 0.
                return static_cast<uint16_t>((o & 0xFF) << 8 | o >> 8);
            };
            // The module's seat: its presence bit at the CMU controller,
            // latched as a change that raises the presence factor.
            auto present = [chassis, ch, n](bool on) { envintr::presence(*chassis, ch, 1u << n, on); };
            auto m = std::make_shared<OpticalModule>(cmu, n, lines, present);
            // IntL is an alarm-status input of the CMU controller: ASG bit
            // 24 + n, let through by its enable in ASGM (0x100104).
            m->onIntl([chassis, ch, n](bool low) { sbc::asgInput(*chassis, ch, 1u << (24 + n), low); });
            // Every module of the default chassis is of a kind the
            // product knows (an unknown one is an error of its own,
            // `aoc <cmu> <n> ident unknown`): Mellanox cables on 0 and 2,
            // a DELTA one on 1.
            identity(*m, n == 1 ? "delta" : "mellanox");
            d->module[cmu][n] = m;
            // The modules share one address, so each needs its own bus. Pinning stops a later
            // plain attach() from replacing them.
            c.controller(ch).i2cBus(static_cast<unsigned>(n)).attachPinned(kModuleAddr, m);
        }
        // The modules see their lines change as the expander is written
        // (the environment is installed first; without it the modules
        // look at their lines on each transfer).
        if (env::EnvDevices* e = env::of(c); e && e->cmu[cmu][1]) {
            // A weak pointer keeps the expander's callback from extending the life of the devices.
            // The values passed are ignored: each module fetches its lines again, and one register
            // serves all three.
            std::weak_ptr<AocDevices> weak = d;
            e->cmu[cmu][1]->watch([weak, cmu](uint16_t, uint16_t) {
                if (auto devs = weak.lock())
                    for (auto& m : devs->module[cmu])
                        m->linesChanged();
            });
        }
    }
    return d;
}

// The cast holds because install() is what stores state under this name. The result is null when
// there is none, which command() checks.
AocDevices* of(Chassis& c)
{
    return static_cast<AocDevices*>(c.extension("aoc").get());
}

} // namespace sp::sim::aoc
