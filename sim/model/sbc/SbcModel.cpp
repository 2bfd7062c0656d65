#include "model/sbc/SbcModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace sp::sim::sbc {
namespace {

constexpr uint32_t kSem = 0x100040;
constexpr uint32_t kAsg = 0x100100;
constexpr uint32_t kAsgm = 0x100104;
constexpr uint32_t kErpas = 0x100110;
constexpr uint32_t kGroup31 = 0x100140;
// From the first register the plug-in uses: the chassis controller's
// slice above 0x100000 is shared with the FPGA registers (0x3100000 on).
constexpr uint32_t kErrFrom = 0x100040, kErrTo = 0x100600;
constexpr uint32_t kIntEnable = 0x40180;
constexpr uint32_t kRcRelease = 0x100118;
constexpr uint32_t kRcFreeze = 0x10011C;
constexpr uint32_t kCaptureFrom = 0x100400, kCaptureTo = 0x100600;

constexpr uint32_t kRamCtl = 0x150000;
constexpr uint32_t kRamSum = 0x150004;
constexpr uint32_t kRamEnd = 0x150008;
constexpr uint32_t kRamStatus = 0x15000C;
constexpr uint32_t kRamErr = 0x150010;
constexpr uint32_t kEngFrom = 0x150000, kEngTo = 0x150020;
constexpr uint32_t kTxLogFrom = 0x1C0000, kTxLogTo = 0x1C2000;   // clear of the channel block (0x16xxxx)

constexpr uint32_t kBusy = 0x08000000, kDone = 0x40000000, kError = 0x02000000;

int lowestGroup(int ch)
{
    return ch == 24 ? 29 : (ch >= 16 ? 30 : 28);
}

// The group whose ERAS, ERASM or ERASSET sits at `off` (-1: none), and the
// register inside it (0 ERAS, 4 ERASM, 8 ERASSET).
int groupAt(int ch, uint32_t off, uint32_t& reg)
{
    if (off < kGroup31 || off >= kGroup31 + 0x40)
        return -1;
    const int g = 31 - static_cast<int>((off - kGroup31) / 0x10);
    reg = (off - kGroup31) % 0x10;
    if (g < lowestGroup(ch) || reg > 8 || reg % 4 != 0)
        return -1;
    return g;
}

uint32_t groupOffset(int g)
{
    return kGroup31 + 0x10u * static_cast<uint32_t>(31 - g);
}

uint32_t asg(BoardController& bc)
{
    const SbcModel* m = of(bc.chassis());
    uint32_t v = m ? m->channels.at(static_cast<size_t>(bc.channel())).asgInputs : 0;
    for (int g = 31; g >= lowestGroup(bc.channel()); --g) {
        const uint32_t eras = bc.plainRead(groupOffset(g), 4);
        const uint32_t enables = bc.plainRead(groupOffset(g) + 4, 4);
        if (eras & enables)
            v |= 1u << g;
    }
    return v;
}

// ERPAS: the ASG bits that ASGM enables.
uint32_t erpas(BoardController& bc)
{
    return asg(bc) & bc.plainRead(kAsgm, 4);
}

// The node controllers' channel block: groups 31 (0x100200) and 30
// (0x100210) with ERAS (+0, write 1 to clear), ERASM (+4) and ERASSET (+8,
// raises ERAS bits, reads 0). The ERAS offset of the group, 0 for none.
constexpr uint32_t kSbch31 = 0x100200;
uint32_t sbchEras(int ch, uint32_t off, uint32_t& reg)
{
    if (ch >= 16 || off < kSbch31 || off >= kSbch31 + 0x20)
        return 0;
    reg = (off - kSbch31) % 0x10;
    if (reg > 8 || reg % 4 != 0)
        return 0;
    return off - reg;
}

// The alarm-status factor bit of 0x40100 that a controller's enabled errors
// (ERPAS non-zero) raise: bit 9 (0x200) on every board controller, the
// error-interrupt bit the start-up opens.
uint32_t alarmFactor(BoardController& bc)
{
    return erpas(bc) != 0 ? 0x200u : 0u;
}

// After a change of the error registers: a newly raised alarm status sets
// its factor bit (the driver then closes the enables and signals), one that
// went away clears it;
// new ERAS bits of a group are captured for the RC read unless the
// collection is frozen (capture word 0x100400 + 0x10 * (31 - group): the
// ERAS value, then the number of captures of that group).
void afterErrorChange(BoardController& bc, uint32_t factorBefore, const std::array<uint32_t, 4>& erasBefore)
{
    if (bc.plainRead(kRcFreeze, 4) == 0) {
        for (int g = 31; g >= lowestGroup(bc.channel()); --g) {
            const uint32_t now = bc.plainRead(groupOffset(g), 4);
            if (now & ~erasBefore[static_cast<size_t>(31 - g)]) {
                const uint32_t at = kCaptureFrom + 0x10u * static_cast<uint32_t>(31 - g);
                bc.plainWrite(at, 4, now);
                bc.plainWrite(at + 4, 4, bc.plainRead(at + 4, 4) + 1);
            }
        }
    }
    // The alarm status is a level: it follows ERPAS, so a reset of the
    // errors (or their enables closed) takes the factor bit away again.
    const uint32_t now = alarmFactor(bc);
    if (now & ~factorBefore)
        bc.chassis().raiseFactor(bc.channel(), now & ~factorBefore);
    if (factorBefore & ~now)
        bc.chassis().clearFactor(bc.channel(), factorBefore & ~now);
}

std::array<uint32_t, 4> erasWords(BoardController& bc)
{
    std::array<uint32_t, 4> w{};
    for (int g = 31; g >= lowestGroup(bc.channel()); --g)
        w[static_cast<size_t>(31 - g)] = bc.plainRead(groupOffset(g), 4);
    return w;
}

uint32_t errorRead(BoardController& bc, uint32_t off, unsigned width)
{
    if (width == 4 && off == kAsg)
        return asg(bc);
    if (width == 4 && off == kErpas)
        return erpas(bc);
    uint32_t reg = 0;
    if (width == 4 && groupAt(bc.channel(), off, reg) >= 0 && reg == 8)
        return 0;
    if (width == 4 && sbchEras(bc.channel(), off, reg) != 0 && reg == 8)
        return 0;
    return bc.plainRead(off, width);
}

void errorStore(BoardController& bc, uint32_t off, unsigned width, uint32_t v);

void errorWrite(BoardController& bc, uint32_t off, unsigned width, uint32_t v)
{
    const uint32_t before = alarmFactor(bc);
    const auto eras = erasWords(bc);
    errorStore(bc, off, width, v);
    afterErrorChange(bc, before, eras);
}

void errorStore(BoardController& bc, uint32_t off, unsigned width, uint32_t v)
{
    uint32_t reg = 0;
    if (const uint32_t eras = width == 4 ? sbchEras(bc.channel(), off, reg) : 0) {
        if (reg == 0)
            bc.plainWrite(eras, 4, bc.plainRead(eras, 4) & ~v);
        else if (reg == 8)
            bc.plainWrite(eras, 4, bc.plainRead(eras, 4) | v);
        else
            bc.plainWrite(off, 4, v);
        return;
    }
    const int g = width == 4 ? groupAt(bc.channel(), off, reg) : -1;
    if (g >= 0 && reg == 0) {
        bc.plainWrite(off, 4, bc.plainRead(off, 4) & ~v);
    } else if (g >= 0 && reg == 8) {
        bc.plainWrite(groupOffset(g), 4, bc.plainRead(groupOffset(g), 4) | v);
    } else if (off == kRcFreeze && width == 4) {
        bc.plainWrite(kRcFreeze, 4, bc.plainRead(kRcFreeze, 4) | v);
    } else if (off == kRcRelease && width == 4) {
        bc.plainWrite(kRcFreeze, 4, bc.plainRead(kRcFreeze, 4) & ~v);
    } else if (off >= kCaptureFrom && off < kCaptureTo && bc.plainRead(kRcFreeze, 4) != 0) {
        return;   // a frozen collection holds its captured values
    } else if (off == kSem && width == 4) {
        bc.plainWrite(off, 4, bc.plainRead(off, 4) & ~v);
    } else if ((off == kAsg || off == kErpas) && width == 4) {
        return;   // read only
    } else {
        bc.plainWrite(off, width, v);
    }
}

void engineWrite(BoardController& bc, uint32_t off, unsigned width, uint32_t v)
{
    if ((off == kRamStatus && width == 4) || (off == kRamErr && width == 1)) {
        bc.plainWrite(off, width, bc.plainRead(off, width) & ~v);
        return;
    }
    bc.plainWrite(off, width, v);
}

// The RAM engine's I/O commands 0x79 (initialise), 0x78 (check), 0x7A (sum).
class RamEngineCommand : public IoCommand {
public:
    RamEngineCommand(std::weak_ptr<SbcModel> m, uint8_t op) : model_(std::move(m)), op_(op) {}
    uint32_t dataLength(uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    uint16_t read(BoardController& bc, uint32_t, uint32_t addr, uint8_t*, size_t) override { return run(bc, addr); }
    uint16_t write(BoardController& bc, uint32_t, uint32_t addr, const uint8_t*, size_t) override
    {
        return run(bc, addr);
    }

private:
    uint16_t run(BoardController& bc, uint32_t addr)
    {
        const int ch = bc.channel();
        const uint32_t size = ramSize(ch);
        if (size == 0)
            return 0x0002;   // no RAM behind this controller
        if (!(bc.plainRead(kRamCtl, 2) & 0x2000))
            return 0;        // not armed: nothing runs
        bc.plainWrite(kRamCtl, 2, bc.plainRead(kRamCtl, 2) & ~0x2000u);
        auto m = model_.lock();
        ChannelState* st = m ? &m->channels[static_cast<size_t>(ch)] : nullptr;
        if (st && st->engine == EngineFault::StayBusy) {
            bc.plainWrite(kRamStatus, 4, bc.plainRead(kRamStatus, 4) | kBusy);
            return 0;
        }
        uint32_t end = bc.plainRead(kRamEnd, 4);
        if (end >= size)
            end = size - 1;
        if (addr <= end) {
            const uint64_t bytes = static_cast<uint64_t>(end) - addr + 1;
            // The run's time on the system clock; the request ends with it.
            std::this_thread::sleep_for(sp::platform::clock::realDuration(bytes / kRamEngineBytesPerMs));
            if (op_ == 0x79 && st) {
                // Only pages that transfers wrote hold data; the rest of the
                // model's RAM is unallocated and reads as zero already.
                std::vector<uint8_t> zero(0x10000, 0);
                auto& pages = st->writtenPages;
                for (auto it = pages.lower_bound(addr >> 16); it != pages.end() && (*it << 16) <= end;) {
                    const uint64_t from = std::max<uint64_t>(addr, static_cast<uint64_t>(*it) << 16);
                    const uint64_t to = std::min<uint64_t>(end + 1ull, (static_cast<uint64_t>(*it) + 1) << 16);
                    bc.ramWrite(static_cast<uint32_t>(from), zero.data(), static_cast<size_t>(to - from));
                    it = to - from == zero.size() ? pages.erase(it) : std::next(it);
                }
            } else if (op_ == 0x7A) {
                bc.plainWrite(kRamSum, 4, checkSum(bc.chassis(), ch, addr, end));
            }
        }
        uint32_t status = kDone;
        if (op_ == 0x78 && st && st->checkErrorBits) {
            bc.plainWrite(kRamErr, 1, bc.plainRead(kRamErr, 1) | st->checkErrorBits);
            status = kError;
        }
        if (st && st->engine == EngineFault::EndWithError)
            status = kError;
        bc.plainWrite(kRamStatus, 4, (bc.plainRead(kRamStatus, 4) & ~kBusy) | status);
        return 0;
    }

    std::weak_ptr<SbcModel> model_;
    uint8_t op_;
};

// SBC RAM transfers bounded by the node controllers' RAM; the transfer itself
// is the chassis' own command.
class BoundedRamCommand : public IoCommand {
public:
    BoundedRamCommand(std::weak_ptr<SbcModel> m, std::shared_ptr<IoCommand> inner)
        : model_(std::move(m)), inner_(std::move(inner))
    {
    }
    uint32_t dataLength(uint32_t cmd, uint32_t addr, uint32_t len, bool write) override
    {
        return inner_->dataLength(cmd, addr, len, write);
    }
    uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t n) override
    {
        if (!inside(bc, addr, n))
            return outside(bc);
        return inner_->read(bc, cmd, addr, out, n);
    }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t n) override
    {
        if (!inside(bc, addr, n))
            return outside(bc);
        if (auto m = model_.lock(); m && n > 0) {
            auto& pages = m->channels[static_cast<size_t>(bc.channel())].writtenPages;
            for (uint64_t p = addr >> 16; p <= (addr + n - 1) >> 16; ++p)
                pages.insert(static_cast<uint32_t>(p));
        }
        return inner_->write(bc, cmd, addr, in, n);
    }

private:
    uint16_t outside(BoardController& bc)
    {
        if (auto m = model_.lock())
            ++m->channels[static_cast<size_t>(bc.channel())].outsideTransfers;
        return 0x0004;
    }
    static bool inside(BoardController& bc, uint32_t addr, size_t n)
    {
        // The CMU controllers keep the chassis' address space for transfers.
        const uint64_t size = bc.channel() < 16 ? kNodeRamSize : kSbcRamSize;
        return static_cast<uint64_t>(addr) + n <= size;
    }
    std::weak_ptr<SbcModel> model_;
    std::shared_ptr<IoCommand> inner_;
};

bool number(const std::string& s, uint64_t& v)
{
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(s.c_str(), &end, 0);
    return !s.empty() && errno == 0 && end && *end == '\0';
}

bool controllerName(const std::string& s, int& ch)
{
    uint64_t n = 0;
    if (s == "bobc")
        ch = 24;
    else if (s.compare(0, 4, "node") == 0 && number(s.substr(4), n) && n < 16)
        ch = static_cast<int>(n);
    else if (s.compare(0, 4, "cmuc") == 0 && number(s.substr(4), n) && n < 8)
        ch = 16 + static_cast<int>(n);
    else
        return false;
    return true;
}

// The words of a command from `from` on, joined by blanks; "\\n" a new line.
std::string commandText(const std::vector<std::string>& a, size_t from)
{
    std::string text;
    for (size_t i = from; i < a.size(); ++i)
        text += (i > from ? " " : "") + a[i];
    for (size_t p = 0; (p = text.find("\\n", p)) != std::string::npos;)
        text.replace(p, 2, "\n");
    return text;
}

// A node controller's interrupt request and ready notice registers.
void nodeRequestWrite(BoardController& bc, ChannelState& st, uint32_t off, unsigned width, uint32_t v)
{
    if (off == kNodePanicRequest || off == kNodePoffRequest) {
        const bool raise = width == 4 && (v & 0x80000000u) != 0;
        const bool pending = off == kNodePanicRequest ? st.panicPending : st.poffPending;
        // Bit 31 stays set while the node has not taken the request.
        bc.plainWrite(off, width, pending ? v | (width == 4 ? 0x80000000u : 0) : v);
        if (raise && !pending) {
            (off == kNodePanicRequest ? st.panicPending : st.poffPending) = true;
            ++(off == kNodePanicRequest ? st.panicRequests : st.poffRequests);
        }
        return;
    }
    bc.plainWrite(off, width, v);
    if (off == kNodeReadyNotice)
        ++st.readyNotices;
}

const char* kUsage =
    "  sbc <ctl> eras <group> <bits> [<count> <every-ms>]\n"
    "                                   raise ERAS bits of a group (ctl: bobc, cmucN, nodeN); with\n"
    "                                   a count, that many times, each <every-ms> system ms after\n"
    "                                   the earlier one was reset (a burst)\n"
    "  sbc <ctl> as-pulse               raise the alarm-status factor (0x200) only until the driver takes\n"
    "                                   it: an interrupt whose factor reads clear (no error behind it)\n"
    "  sbc <ctl> sem <bits>             raise SEM bits (write 1 to clear)\n"
    "  sbc <ctl> ram-check <bits>       error bits (0xa0, 0x50) the next RAM checks report (0: none)\n"
    "  sbc <ctl> engine busy|error|ok   the RAM engine stays busy, ends with its error bit, or works\n"
    "  sbc <ctl> ram-corrupt <offset>   invert the RAM word at the offset\n"
    "  sbc <ctl> show                   ERAS groups, ASG, ERPAS and the RAM engine\n"
    "  sbc <ctl> txlog <text>...        append text (words joined by blanks, \\n a new line) to the console log\n"
    "  sbc nodeN requests               the node's interrupt requests (pending, raised) and ready notices\n"
    "  sbc nodeN take                   the node firmware takes its pending interrupt requests\n"
    "  sbc nodeN console <text>...      the node sends text on its console (its transmit ring)\n";

// Raises ERAS bits of a group as the hardware does: captured, and the alarm
// status latched when the bits are enabled (chassis lock held).
void raiseEras(BoardController& bc, int g, uint32_t bits)
{
    const uint32_t before = alarmFactor(bc);
    const auto eras = erasWords(bc);
    bc.plainWrite(groupOffset(g), 4, bc.plainRead(groupOffset(g), 4) | bits);
    afterErrorChange(bc, before, eras);
}

// A burst: the same bits `left` more times, each one `every` system
// milliseconds after the earlier occurrence was reset (by the analysis), so
// that every occurrence is an error of its own.
void burst(Chassis& c, BoardController& bc, int g, uint32_t bits, uint64_t left, uint64_t every)
{
    c.after(every, [&c, &bc, g, bits, left, every] {
        if (bc.plainRead(groupOffset(g), 4) & bits) {
            burst(c, bc, g, bits, left, every);
            return;
        }
        raiseEras(bc, g, bits);
        if (left > 1)
            burst(c, bc, g, bits, left - 1, every);
    });
}

bool sbcCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || a[0] != "sbc")
        return false;
    ok = false;
    SbcModel* m = of(c);
    int ch = 0;
    if (!m || a.size() < 3 || !controllerName(a[1], ch)) {
        out = std::string("usage:\n") + kUsage;
        return true;
    }
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(ch);
    ChannelState& st = m->channels[static_cast<size_t>(ch)];
    const std::string& k = a[2];
    uint64_t v1 = 0, v2 = 0;
    char line[160];
    uint64_t count = 1, every = 0;
    if (k == "eras" && (a.size() == 5 || a.size() == 7) && number(a[3], v1) && number(a[4], v2) &&
        v2 <= 0xFFFFFFFFull && (a.size() == 5 || (number(a[5], count) && number(a[6], every))) && count >= 1 &&
        count <= 1000 && every <= 3600000) {
        if (v1 > 31 || static_cast<int>(v1) < lowestGroup(ch)) {
            out = "no ERAS group " + a[3] + " on " + a[1] + "\n";
            return true;
        }
        const int g = static_cast<int>(v1);
        const uint32_t bits = static_cast<uint32_t>(v2);
        raiseEras(bc, g, bits);
        if (count > 1)
            burst(c, bc, g, bits, count - 1, every);
        snprintf(line, sizeof line, "%s ERAS group %d 0x%08x\n", a[1].c_str(), g, bc.plainRead(groupOffset(g), 4));
    } else if (k == "as-pulse" && a.size() == 3) {
        alarmPulse(c, ch);
        snprintf(line, sizeof line, "%s alarm-status pulse, factor 0x%08x enables 0x%08x\n", a[1].c_str(),
                 bc.factor(), bc.enable());
    } else if (k == "sem" && a.size() == 4 && number(a[3], v1) && v1 <= 0xFFFFFFFFull) {
        bc.plainWrite(kSem, 4, bc.plainRead(kSem, 4) | static_cast<uint32_t>(v1));
        snprintf(line, sizeof line, "%s SEM 0x%08x\n", a[1].c_str(), bc.plainRead(kSem, 4));
    } else if (k == "ram-check" && a.size() == 4 && number(a[3], v1) && v1 <= 0xFF) {
        st.checkErrorBits = static_cast<uint8_t>(v1);
        snprintf(line, sizeof line, "%s RAM check error bits 0x%02x\n", a[1].c_str(), st.checkErrorBits);
    } else if (k == "engine" && a.size() == 4 && (a[3] == "busy" || a[3] == "error" || a[3] == "ok")) {
        st.engine = a[3] == "busy" ? EngineFault::StayBusy
                                   : (a[3] == "error" ? EngineFault::EndWithError : EngineFault::None);
        if (a[3] == "ok")
            bc.plainWrite(kRamStatus, 4, bc.plainRead(kRamStatus, 4) & ~kBusy);
        snprintf(line, sizeof line, "%s RAM engine %s\n", a[1].c_str(), a[3].c_str());
    } else if (k == "ram-corrupt" && a.size() == 4 && number(a[3], v1) && v1 + 4 <= ramSize(ch)) {
        uint8_t w[4];
        bc.ramRead(static_cast<uint32_t>(v1), w, 4);
        for (uint8_t& b : w)
            b = static_cast<uint8_t>(~b);
        bc.ramWrite(static_cast<uint32_t>(v1), w, 4);
        st.writtenPages.insert(static_cast<uint32_t>(v1 >> 16));
        st.writtenPages.insert(static_cast<uint32_t>((v1 + 3) >> 16));
        snprintf(line, sizeof line, "%s RAM word 0x%08llx inverted\n", a[1].c_str(),
                 static_cast<unsigned long long>(v1));
    } else if (k == "txlog" && a.size() >= 4) {
        const std::string text = commandText(a, 3);
        appendTxLog(c, ch, text);
        snprintf(line, sizeof line, "%s console log +%zu bytes\n", a[1].c_str(), text.size());
    } else if (ch < 16 && (k == "requests" || k == "take") && a.size() == 3) {
        const bool panic = st.panicPending, poff = st.poffPending;
        if (k == "take")
            takeNodeRequests(c, ch);
        snprintf(line, sizeof line, "%s panic %s (%llu raised) power-off %s (%llu raised) ready 0x%04x (%llu)\n",
                 a[1].c_str(), panic ? "pending" : "none", static_cast<unsigned long long>(st.panicRequests),
                 poff ? "pending" : "none", static_cast<unsigned long long>(st.poffRequests),
                 bc.plainRead(kNodeReadyNotice, 2), static_cast<unsigned long long>(st.readyNotices));
    } else if (ch < 16 && k == "console" && a.size() >= 4) {
        const std::string text = commandText(a, 3);
        nodeConsole(c, ch, text);
        snprintf(line, sizeof line, "%s console +%zu bytes, ring index 0x%04x\n", a[1].c_str(), text.size(),
                 bc.plainRead(kNodeTxIndex, 2));
    } else if (k == "show" && a.size() == 3) {
        std::string s;
        for (int g = 31; g >= lowestGroup(ch); --g) {
            snprintf(line, sizeof line, "group %d ERAS 0x%08x ERASM 0x%08x\n", g, bc.plainRead(groupOffset(g), 4),
                     bc.plainRead(groupOffset(g) + 4, 4));
            s += line;
        }
        snprintf(line, sizeof line, "ASG 0x%08x ASGM 0x%08x ERPAS 0x%08x SEM 0x%08x\n", asg(bc),
                 bc.plainRead(kAsgm, 4), erpas(bc), bc.plainRead(kSem, 4));
        s += line;
        snprintf(line, sizeof line, "RAM engine status 0x%08x end 0x%08x sum 0x%08x error bits 0x%02x\n",
                 bc.plainRead(kRamStatus, 4), bc.plainRead(kRamEnd, 4), bc.plainRead(kRamSum, 4),
                 bc.plainRead(kRamErr, 1));
        out = s + line;
        ok = true;
        return true;
    } else {
        out = std::string("usage:\n") + kUsage;
        return true;
    }
    out = line;
    ok = true;
    return true;
}

// A write of the interrupt enables: a pulse whose enable is now closed has
// been taken by the driver and falls (unless ERPAS holds the factor).
void enableWrite(BoardController& bc, ChannelState& st, uint32_t off, unsigned width, uint32_t v)
{
    bc.write(off, width, v);
    const uint32_t taken = st.pulse & ~bc.enable();
    if (taken == 0)
        return;
    st.pulse &= ~taken;
    if (const uint32_t drop = taken & ~alarmFactor(bc))
        bc.clearFactor(drop);
}

const ModelExtensionRegistrar registrar(ModelExtension{
    "sbc", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, sbcCommand, kUsage});

} // namespace

uint32_t ramSize(int channel)
{
    if (channel == 24)
        return kBobcRamSize;
    return channel >= 0 && channel < 16 ? kNodeRamSize : 0;
}

uint32_t checkSum(Chassis& c, int channel, uint32_t from, uint32_t end)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(channel);
    uint32_t sum = 0;
    std::vector<uint8_t> buf(0x10000);
    for (uint64_t a = from; a <= end; a += buf.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), end + 1ull - a));
        bc.ramRead(static_cast<uint32_t>(a), buf.data(), n);
        for (size_t i = 0; i < n; i += 4) {
            uint32_t w = 0;
            for (size_t j = 0; j < 4 && i + j < n; ++j)
                w |= static_cast<uint32_t>(buf[i + j]) << (8 * j);
            sum += w;
        }
    }
    return sum;
}

void appendTxLog(Chassis& c, int channel, const std::string& text)
{
    SbcModel* m = of(c);
    if (!m || channel < 0 || channel >= 25)
        return;
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    auto& log = m->channels[static_cast<size_t>(channel)].txLog;
    const size_t n = std::min(text.size(), log.size());
    const char* src = text.data() + (text.size() - n);
    // Shift out the oldest bytes, keeping the text written so far in order.
    size_t used = log.size();
    while (used > 0 && log[used - 1] == 0)
        --used;
    if (used + n > log.size()) {
        const size_t drop = used + n - log.size();
        std::memmove(log.data(), log.data() + drop, used - drop);
        used -= drop;
    }
    std::memcpy(log.data() + used, src, n);
}

NodeRequests takeNodeRequests(Chassis& c, int node)
{
    NodeRequests r;
    SbcModel* m = of(c);
    if (!m || node < 0 || node >= 16)
        return r;
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(node);
    ChannelState& st = m->channels[static_cast<size_t>(node)];
    r.panic = st.panicPending;
    r.poff = st.poffPending;
    r.ready = static_cast<uint16_t>(bc.plainRead(kNodeReadyNotice, 2));
    st.panicPending = st.poffPending = false;
    for (uint32_t off : {kNodePanicRequest, kNodePoffRequest})
        bc.plainWrite(off, 4, bc.plainRead(off, 4) & ~0x80000000u);
    return r;
}

void alarmPulse(Chassis& c, int channel)
{
    SbcModel* m = of(c);
    if (m == nullptr || channel < 0 || channel >= 25)
        return;
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(channel);
    if (alarmFactor(bc) != 0)
        return; // an error holds the factor: it is no pulse
    m->channels[static_cast<size_t>(channel)].pulse |= 0x200u;
    c.raiseFactor(channel, 0x200u);
}

void asgInput(Chassis& c, int channel, uint32_t bits, bool on)
{
    SbcModel* m = of(c);
    if (m == nullptr || channel < 0 || channel >= 25)
        return;
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(channel);
    const uint32_t before = alarmFactor(bc);
    const auto eras = erasWords(bc);
    uint32_t& in = m->channels[static_cast<size_t>(channel)].asgInputs;
    in = on ? in | bits : in & ~bits;
    afterErrorChange(bc, before, eras);
}

void nodeConsole(Chassis& c, int node, const std::string& text)
{
    if (node < 0 || node >= 16)
        return;
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    BoardController& bc = c.controller(node);
    uint32_t index = bc.plainRead(kNodeTxIndex, 2) % kNodeTxRingSize;
    for (char ch : text) {
        bc.plainWrite(kNodeTxRing + index, 1, static_cast<uint8_t>(ch));
        index = (index + 1) % kNodeTxRingSize;
    }
    bc.plainWrite(kNodeTxIndex, 2, index);
}

std::shared_ptr<SbcModel> install(Chassis& c)
{
    auto m = std::make_shared<SbcModel>();
    SbcModel* model = m.get();
    for (int ch = 0; ch < 25; ++ch) {
        const uint32_t base = static_cast<uint32_t>(ch) << 21;
        BoardController* bc = &c.controller(ch);
        c.addRegisterHook(base + kErrFrom, base + kErrTo,
                          RegisterHook{[bc, base](uint32_t off, unsigned w) { return errorRead(*bc, off - base, w); },
                                       [bc, base](uint32_t off, unsigned w, uint32_t v) {
                                           errorWrite(*bc, off - base, w, v);
                                       }});
        c.addRegisterHook(base + kEngFrom, base + kEngTo,
                          RegisterHook{[bc, base](uint32_t off, unsigned w) { return bc->plainRead(off - base, w); },
                                       [bc, base](uint32_t off, unsigned w, uint32_t v) {
                                           engineWrite(*bc, off - base, w, v);
                                       }});
        ChannelState* state = &model->channels[static_cast<size_t>(ch)];
        c.addRegisterHook(base + kIntEnable, base + kIntEnable + 4,
                          RegisterHook{[bc, base](uint32_t off, unsigned w) { return bc->read(off - base, w); },
                                       [bc, state, base](uint32_t off, unsigned w, uint32_t v) {
                                           enableWrite(*bc, *state, off - base, w, v);
                                       }});
        auto* log = &model->channels[static_cast<size_t>(ch)].txLog;
        c.addRegisterHook(base + kTxLogFrom, base + kTxLogTo,
                          RegisterHook{[log, base](uint32_t off, unsigned w) {
                                           uint32_t v = 0;
                                           const uint32_t at = off - base - kTxLogFrom;
                                           for (unsigned i = 0; i < w && at + i < log->size(); ++i)
                                               v |= static_cast<uint32_t>((*log)[at + i]) << (8 * i);
                                           return v;
                                       },
                                       [](uint32_t, unsigned, uint32_t) {}, true});
        if (ch < 16) {
            ChannelState* st = &model->channels[static_cast<size_t>(ch)];
            c.addRegisterHook(base + kNodePanicRequest, base + kNodeReadyNotice + 2,
                              RegisterHook{[bc, base](uint32_t off, unsigned w) { return bc->plainRead(off - base, w); },
                                           [bc, st, base](uint32_t off, unsigned w, uint32_t v) {
                                               nodeRequestWrite(*bc, *st, off - base, w, v);
                                           },
                                           true});
        }
    }
    for (uint8_t op : {0x78, 0x79, 0x7A})
        c.registerIoCommand(op, std::make_shared<RamEngineCommand>(m, op));
    if (auto ram = c.ioCommand(0x70))
        c.registerIoCommand(0x70, std::make_shared<BoundedRamCommand>(m, ram));
    return m;
}

SbcModel* of(Chassis& c)
{
    return static_cast<SbcModel*>(c.extension("sbc").get());
}

} // namespace sp::sim::sbc
