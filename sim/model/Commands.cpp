/*
 * Turns a list of words into an action on a chassis and the text to print for it. runCommand goes
 * down a chain of tests that match the command word and parse its arguments in one condition, so a
 * form that does not parse drops through to the device model extensions and then to an error with
 * usage lines. The usage text is data as well as help: usageOfTopic cuts a command's lines out of
 * it by their indentation. The two extern "C" functions give out the same text without a chassis.
 */
#include "model/Chassis.h"
#include "model/Extension.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sp::sim {
namespace {

// An address, count or value: a number 0 and above (strtoull alone would
// turn "-16" into a huge value that wraps in later sums).
bool parseNum(const std::string& s, uint64_t& v)
{
    // strtoull skips leading blanks, so they are refused here. The cast keeps a char above 0x7F
    // from reaching isspace as a negative number.
    if (s.empty() || s.find('-') != std::string::npos || isspace(static_cast<unsigned char>(s[0]))) {
        return false;
    }
    char* end = nullptr;
    // strtoull reports overflow through errno but never clears it, so an old error would refuse a
    // good number. Base 0 follows the prefix: "0x10" gives 16, "010" gives 8. Text left after the
    // digits, as in "12x", is refused.
    errno = 0;
    unsigned long long x = strtoull(s.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') {
        return false;
    }
    v = x;
    return true;
}

// "3", "node3", "cmuc2", "bobc" -> channel.
bool parseChannel(const std::string& s, int& ch)
{
    // Nodes are channels 0 to 15, cmuc 16 to 23 and bobc 24, so an accepted channel is below
    // kChannels. "cmuc2" gives 16 + 2 = 18, as does plain "18"; "node16" fails every test and
    // leaves ch alone.
    uint64_t n = 0;
    if (s == "bobc") {
        ch = 24;
        return true;
    }
    if (s.rfind("node", 0) == 0 && parseNum(s.substr(4), n) && n < 16) {
        ch = static_cast<int>(n);
        return true;
    }
    if (s.rfind("cmuc", 0) == 0 && parseNum(s.substr(4), n) && n < 8) {
        ch = 16 + static_cast<int>(n);
        return true;
    }
    if (parseNum(s, n) && n < 25) {
        ch = static_cast<int>(n);
        return true;
    }
    return false;
}

std::string hex(uint64_t v, int w)
{
    char b[32];
    snprintf(b, sizeof b, "0x%0*llx", w, static_cast<unsigned long long>(v));
    return b;
}

// usageOfTopic depends on this layout: exactly two blanks before a command word. A command line
// with more would pass as a continuation of the one above, one with fewer would end the topic.
const char* kUsage =
    "commands:\n"
    "  show <ch>                      interrupt, DMA and I2C-block registers of a controller\n"
    "  show fpga                      FPGA version, interrupt, mask, reset factor, watchdog\n"
    "  read <offset> [width]          cabinet-0 register (width 1, 2 or 4)\n"
    "  write <offset> <value> [width] cabinet-0 register\n"
    "  get <ch> <offset> [width]      register of a controller slice\n"
    "  set <ch> <offset> <value> [width]\n"
    "  raise <ch> <bits>              latch interrupt factor bits\n"
    "  clear <ch> <bits>              clear latched factor bits\n"
    "  fault <ch> abend [status] | timeout | miss-dma | miss-i2c | i2cblk-timeout [count]\n"
    "  fault <ch> regread <offset> [count]   the next driver reads of a register fail\n"
    "  fault <ch> regwrite <offset> [count]  the next driver writes of a register fail\n"
    "  i2c <ch> <bus> list | <addr> nak <k> | <addr> timeout <k> | <addr> regfile <size> [addrbytes]\n"
    "  ram <ch> <addr> <len>          dump SBC RAM\n"
    "  ramwrite <ch> <addr> <byte>... write SBC RAM\n"
    "  resetfact <bits>               set reset factor bits (0x40, 0x80)\n"
    "  wdt-expire                     the watchdog expires (reset factor 0x80 when enabled)\n"
    "  irqcount                       interrupts raised so far\n";

} // namespace

std::string usageOfTopic(const std::string& usage, const std::string& topic)
{
    // A command line begins with two blanks and the command; a line with
    // more blanks before its text continues the command above it.
    std::string out;
    bool in = false;
    size_t at = 0;
    while (at < usage.size()) {
        size_t end = usage.find('\n', at);
        end = end == std::string::npos ? usage.size() : end + 1;
        const std::string line = usage.substr(at, end - at);
        at = end;
        const size_t text = line.find_first_not_of(' ');
        if (text == 2) {
            // The whole first word must match: "ram" does not pick up the ramwrite line, while
            // "fault" gets all three of its lines.
            const size_t word = line.find_first_of(" \n", 2);
            in = line.compare(2, word == std::string::npos ? std::string::npos : word - 2, topic) == 0;
        } else if (text == std::string::npos || text < 2) {
            in = false;
        }
        if (in)
            out += line;
    }
    return out;
}

std::string commandUsage()
{
    // Extensions follow in the order they registered; their text needs the same two-blank layout
    // for usageOfTopic to find their commands.
    std::string usage = kUsage;
    for (const ModelExtension& e : modelExtensions()) {
        usage += e.usage;
    }
    return usage;
}

} // namespace sp::sim

// The usage text for programs that load the model only to show it.
extern "C" __attribute__((visibility("default"))) const char* sp_sim_command_usage()
{
    // Built on the first call and kept, so the pointer stays valid; an extension registered after
    // that call does not appear.
    static const std::string text = sp::sim::commandUsage();
    return text.c_str();
}

// The model's commands of one topic ("" when there is none).
extern "C" __attribute__((visibility("default"))) const char* sp_sim_command_usage_topic(const char* topic)
{
    // One buffer for each thread: the pointer holds until the same thread calls again or ends. A
    // null topic is taken as an empty one.
    static thread_local std::string text;
    text = sp::sim::usageOfTopic(sp::sim::commandUsage(), topic ? topic : "");
    return text.c_str();
}

namespace sp::sim {

std::string runCommand(Chassis& c, const std::vector<std::string>& a, bool& ok)
{
    // The early returns for bad arguments rely on this: ok turns true only at the end, or where
    // help or an extension sets it.
    ok = false;
    std::ostringstream out;
    // Held for the whole command, so timeline events, which run with this lock, cannot change
    // registers between two lines of one answer. The mutex is recursive: a chassis method called
    // below may take it again.
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    // The count includes the command word. v3 starts as the default register width, 4 bytes, for
    // when the width is left out.
    auto need = [&](size_t n) { return a.size() >= n; };
    uint64_t v1 = 0, v2 = 0, v3 = 4;
    int ch = 0;
    if (a.empty() || a[0] == "help") {
        ok = !a.empty();
        if (a.size() > 1) {
            const std::string topic = usageOfTopic(commandUsage(), a[1]);
            ok = !topic.empty();
            return topic.empty() ? "no command " + a[1] + "\n" + commandUsage() : topic;
        }
        return commandUsage();
    }
    const std::string& cmd = a[0];
    if (cmd == "show" && need(2) && a[1] == "fpga") {
        out << "version   " << hex(c.readReg(0x3100000, 2), 4) << "\n"
            << "interrupt " << hex(c.readReg(0x3180000, 4), 8) << "\n"
            << "mask      " << hex(c.readReg(0x3180080, 4), 8) << "\n"
            << "resetfact " << hex(c.readReg(0x3180600, 2), 4) << "\n"
            << "watchdog  " << hex(c.readReg(0x3180610, 2), 4) << "\n";
    } else if (cmd == "show" && need(2) && parseChannel(a[1], ch)) {
        // plainRead is const and looks into the stored register file, so showing a controller does
        // not move its engines; get goes through readReg, as an access by the service processor
        // does.
        auto& bc = c.controller(ch);
        out << "channel " << ch << "\n"
            << "factor        " << hex(bc.factor(), 8) << "\n"
            << "enable        " << hex(bc.enable(), 8) << "\n"
            << "dma status    " << hex(bc.plainRead(0x30, 1), 2) << " mask " << hex(bc.plainRead(0x32, 1), 2) << "\n"
            << "error status  " << hex(bc.plainRead(0x38, 2), 4) << "\n"
            << "i2cblk status " << hex(bc.plainRead(0x18002, 1), 2) << " mask " << hex(bc.plainRead(0x18012, 1), 2)
            << "\n"
            << "emergency     " << hex(bc.plainRead(0x400C0, 4), 8) << " mask " << hex(bc.plainRead(0x400C4, 4), 8)
            << "\n";
    } else if (cmd == "read" && need(2) && parseNum(a[1], v1) && v1 < 0x4000000 &&
               (a.size() < 3 || (parseNum(a[2], v3) && (v3 == 1 || v3 == 2 || v3 == 4)))) {
        out << hex(c.readReg(static_cast<uint32_t>(v1), static_cast<unsigned>(v3)), static_cast<int>(2 * v3)) << "\n";
    } else if (cmd == "write" && need(3) && parseNum(a[1], v1) && v1 < 0x4000000 && parseNum(a[2], v2) &&
               (a.size() < 4 || (parseNum(a[3], v3) && (v3 == 1 || v3 == 2 || v3 == 4)))) {
        c.writeReg(static_cast<uint32_t>(v1), static_cast<unsigned>(v3), static_cast<uint32_t>(v2));
    } else if (cmd == "get" && need(3) && parseChannel(a[1], ch) && parseNum(a[2], v1) && v1 < 0x200000 &&
               (a.size() < 4 || (parseNum(a[3], v3) && (v3 == 1 || v3 == 2 || v3 == 4)))) {
        // A slice is 2 MiB (1 << 21): node3 with offset 0x40100 gives 0x600000 | 0x40100 =
        // 0x640100. The test v1 < 0x200000 keeps the offset out of the next slice.
        uint32_t off = (static_cast<uint32_t>(ch) << 21) | static_cast<uint32_t>(v1);
        out << hex(c.readReg(off, static_cast<unsigned>(v3)), static_cast<int>(2 * v3)) << "\n";
    } else if (cmd == "set" && need(4) && parseChannel(a[1], ch) && parseNum(a[2], v1) && v1 < 0x200000 &&
               parseNum(a[3], v2) && (a.size() < 5 || (parseNum(a[4], v3) && (v3 == 1 || v3 == 2 || v3 == 4)))) {
        uint32_t off = (static_cast<uint32_t>(ch) << 21) | static_cast<uint32_t>(v1);
        c.writeReg(off, static_cast<unsigned>(v3), static_cast<uint32_t>(v2));
    } else if ((cmd == "raise" || cmd == "clear") && need(3) && parseChannel(a[1], ch) && parseNum(a[2], v1)) {
        if (cmd == "raise") {
            c.raiseFactor(ch, static_cast<uint32_t>(v1));
        } else {
            c.clearFactor(ch, static_cast<uint32_t>(v1));
        }
        out << "factor " << hex(c.controller(ch).factor(), 8) << "\n";
    } else if (cmd == "fault" && need(3) && parseChannel(a[1], ch)) {
        auto& f = c.controller(ch).faults;
        uint64_t n = 1;
        const std::string& k = a[2];
        if (k == "abend") {
            f.abendNext = 1;
            if (a.size() > 3) {
                if (!parseNum(a[3], v1) || v1 > 0xFFFF) {
                    return "bad status\n";
                }
                f.abendStatus = static_cast<uint16_t>(v1);
            }
        } else if (k == "regread" || k == "regwrite") {
            // fault <ch> regread|regwrite <offset> [count]
            if (a.size() < 4 || !parseNum(a[3], v1) || v1 > 0x1FFFFF) {
                return "bad offset\n";
            }
            if (a.size() > 4 && !parseNum(a[4], n)) {
                return "bad count\n";
            }
            // Reads and writes each have one offset and one counter, so a new command replaces the
            // register armed before it, but a read and a write fault can be armed together.
            const bool rd = k == "regread";
            (rd ? f.regReadFailOffset : f.regWriteFailOffset) = static_cast<uint32_t>(v1);
            (rd ? f.regReadFailNext : f.regWriteFailNext) = static_cast<int>(n > 1000 ? 1000 : n);
        } else {
            if (a.size() > 3 && !parseNum(a[3], n)) {
                return "bad count\n";
            }
            // Cut to 1000 while still 64 bits wide, so the cast cannot overflow the int. The count
            // replaces an earlier one, it does not add.
            int cnt = static_cast<int>(n > 1000 ? 1000 : n);
            if (k == "timeout") {
                f.timeoutNext = cnt;
            } else if (k == "miss-dma") {
                f.missDmaNext = cnt;
            } else if (k == "miss-i2c") {
                f.missI2cNext = cnt;
            } else if (k == "i2cblk-timeout") {
                f.i2cblkTimeoutNext = cnt;
            } else {
                return std::string("unknown fault: ") + k + "\n";
            }
        }
        out << "fault armed on channel " << ch << ": " << k << "\n";
    } else if (cmd == "i2c" && need(4) && parseChannel(a[1], ch) && parseNum(a[2], v1) && v1 < 8) {
        I2cBus& bus = c.controller(ch).i2cBus(static_cast<unsigned>(v1));
        if (a[3] == "list") {
            for (uint8_t addr : bus.addresses()) {
                out << hex(addr, 2) << " " << bus.device(addr)->kind() << "\n";
            }
        } else if (need(6) && parseNum(a[3], v2) && v2 < 0x80 && parseNum(a[5], v3)) {
            // v3 is the sixth word whatever the action: the count for nak and timeout, the size in
            // bytes for regfile.
            auto addr = static_cast<uint8_t>(v2);
            int cnt = static_cast<int>(v3 > 100000 ? 100000 : v3);
            if (a[4] == "nak") {
                bus.injectNak(addr, cnt);
            } else if (a[4] == "timeout") {
                bus.injectTimeout(addr, cnt);
            } else if (a[4] == "regfile" && v3 > 0 && v3 <= 0x10000) {
                uint64_t ab = 1;
                if (a.size() > 6 && (!parseNum(a[6], ab) || ab < 1 || ab > 2)) {
                    return "bad address width\n";
                }
                bus.attach(addr, std::make_shared<RegisterFileDevice>(static_cast<size_t>(v3), static_cast<unsigned>(ab)));
            } else {
                return "bad i2c command\n";
            }
        } else {
            return "bad i2c command\n";
        }
    } else if (cmd == "ram" && need(4) && parseChannel(a[1], ch) && parseNum(a[2], v1) && parseNum(a[3], v2) &&
               v2 <= 0x10000 && v1 + v2 <= kSbcRamSize) {
        std::vector<uint8_t> buf(static_cast<size_t>(v2));
        c.controller(ch).ramRead(static_cast<uint32_t>(v1), buf.data(), buf.size());
        // Sixteen bytes a row, the last one shorter where needed: a length of 20 gives rows of 16
        // and 4 bytes. A length of 0 prints nothing.
        for (size_t i = 0; i < buf.size(); i += 16) {
            out << hex(v1 + i, 8) << ":";
            for (size_t j = i; j < i + 16 && j < buf.size(); ++j) {
                char b[4];
                snprintf(b, sizeof b, " %02x", buf[j]);
                out << b;
            }
            out << "\n";
        }
    } else if (cmd == "ramwrite" && need(4) && parseChannel(a[1], ch) && parseNum(a[2], v1) && v1 < kSbcRamSize) {
        // The bytes are all parsed and the end is checked before ramWrite, so a refused command
        // leaves the RAM as it was.
        std::vector<uint8_t> buf;
        for (size_t i = 3; i < a.size(); ++i) {
            uint64_t b = 0;
            if (!parseNum(a[i], b) || b > 0xFF) {
                return "bad byte: " + a[i] + "\n";
            }
            buf.push_back(static_cast<uint8_t>(b));
        }
        // v1 is already below kSbcRamSize, so the sum cannot wrap. At 0xFFFFFFF one byte still
        // fits; two are refused.
        if (v1 + buf.size() > kSbcRamSize) {
            return "out of range\n";
        }
        c.controller(ch).ramWrite(static_cast<uint32_t>(v1), buf.data(), buf.size());
    } else if (cmd == "resetfact" && need(2) && parseNum(a[1], v1)) {
        c.setResetFactor(static_cast<uint8_t>(v1));
    } else if (cmd == "wdt-expire") {
        out << (c.expireWatchdog() ? "watchdog expired: reset factor 0x80\n" : "watchdog not enabled\n");
    } else if (cmd == "irqcount") {
        out << c.irqCount() << "\n";
    } else {
        // Commands of the device model extensions.
        for (const ModelExtension& e : modelExtensions()) {
            // The first extension whose command returns true has claimed the words, and no later
            // one is asked. A built-in command whose arguments failed its test gets here too.
            std::string text;
            bool eok = false;
            if (e.command && e.command(c, a, text, eok)) {
                ok = eok;
                // A refused command of a topic: what was wrong (the first
                // line), then every command of its topic.
                if (!eok) {
                    const std::string topic = usageOfTopic(commandUsage(), cmd);
                    if (!topic.empty()) {
                        // Without a newline the whole text is kept. A first line that is itself a
                        // usage line is replaced, since the topic's usage follows.
                        std::string why = text.substr(0, text.find('\n'));
                        if (why.rfind("usage", 0) == 0 || why.rfind("Usage", 0) == 0 || why.empty())
                            why = "bad " + cmd + " command";
                        return why + "\n" + topic;
                    }
                }
                return text;
            }
        }
        // Nobody took the command. A known word means wrong arguments, and its own lines are
        // enough; an unknown word gets the full list.
        const std::string topic = usageOfTopic(commandUsage(), cmd);
        if (!topic.empty())
            return std::string("bad ") + cmd + " command\n" + topic;
        return std::string("bad command: ") + cmd + " (vchassis help lists every command)\n" + commandUsage();
    }
    // Reached by built-in commands that ran to their end; the text may be empty, as after write.
    ok = true;
    return out.str();
}

} // namespace sp::sim
