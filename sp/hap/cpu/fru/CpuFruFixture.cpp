// Reader of the CPU FRU fixture file and its write into the component tree.

#include "hap/cpu/fru/CpuFruFixture.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

namespace cpu::fru {

namespace {

using sp::sysobj::Component;

// Describes where a field lies in its record and how wide its elements are, so that one routine
// can fill any field of the three tables.
struct Field {
    const char* name;
    size_t offset;
    unsigned elementSize;
    unsigned count;
};

// The names are the keys accepted in the file and are matched exactly, so changing one changes the
// file's form. Width and count have to agree with the struct, because the fill routine relies on
// them to stay inside the member.
const Field kArea[] = {
    {"cpuSerialNo", offsetof(intnl_use_area_cpu_t, cpuSerialNo), 1, 9},
    {"BaseFrequency", offsetof(intnl_use_area_cpu_t, BaseFrequency), 2, 1},
    {"BoostFrequency", offsetof(intnl_use_area_cpu_t, BoostFrequency), 2, 1},
    {"cpuCoreNum", offsetof(intnl_use_area_cpu_t, cpuCoreNum), 1, 1},
    {"cpuAssistCoreNum", offsetof(intnl_use_area_cpu_t, cpuAssistCoreNum), 1, 1},
    {"cpuAvailableCore", offsetof(intnl_use_area_cpu_t, cpuAvailableCore), 2, 4},
    {"cpuiTLBEntry", offsetof(intnl_use_area_cpu_t, cpuiTLBEntry), 2, 1},
    {"cpudTLBEntry", offsetof(intnl_use_area_cpu_t, cpudTLBEntry), 2, 1},
    {"cpuDegradeTLB", offsetof(intnl_use_area_cpu_t, cpuDegradeTLB), 1, 64},
    {"cpuL1IChacheCapacity", offsetof(intnl_use_area_cpu_t, cpuL1IChacheCapacity), 2, 1},
    {"cpuL1IChacheSize", offsetof(intnl_use_area_cpu_t, cpuL1IChacheSize), 2, 1},
    {"cpuL1IChacheWay", offsetof(intnl_use_area_cpu_t, cpuL1IChacheWay), 1, 1},
    {"cpuL1DChacheCapacity", offsetof(intnl_use_area_cpu_t, cpuL1DChacheCapacity), 2, 1},
    {"cpuL1DChacheSize", offsetof(intnl_use_area_cpu_t, cpuL1DChacheSize), 2, 1},
    {"cpuL1DChacheWay", offsetof(intnl_use_area_cpu_t, cpuL1DChacheWay), 1, 1},
    {"cpuDegradeL1Way", offsetof(intnl_use_area_cpu_t, cpuDegradeL1Way), 1, 64},
    {"cpuL2ChacheCapacity", offsetof(intnl_use_area_cpu_t, cpuL2ChacheCapacity), 2, 1},
    {"cpuL2ChacheSize", offsetof(intnl_use_area_cpu_t, cpuL2ChacheSize), 2, 1},
    {"cpuL2ChacheWay", offsetof(intnl_use_area_cpu_t, cpuL2ChacheWay), 2, 1},
    {"cpuDegradeSXWay", offsetof(intnl_use_area_cpu_t, cpuDegradeSXWay), 4, 8},
    {"cpuDegradeTAGDWay", offsetof(intnl_use_area_cpu_t, cpuDegradeTAGDWay), 4, 8},
    {"cpuPLLStateReg", offsetof(intnl_use_area_cpu_t, cpuPLLStateReg), 4, 10},
    {"cpuVoltageTbl", offsetof(intnl_use_area_cpu_t, cpuVoltageTbl), 2, 8},
    {"cpuFrequencyTbl", offsetof(intnl_use_area_cpu_t, cpuFrequencyTbl), 1, 8},
    {"cpuThrotting", offsetof(intnl_use_area_cpu_t, cpuThrotting), 1, 1},
    {"cpuSRAMchain", offsetof(intnl_use_area_cpu_t, cpuSRAMchain), 1, 16},
    {"cpuSRAMBistVolt", offsetof(intnl_use_area_cpu_t, cpuSRAMBistVolt), 2, 2},
    {"cpuAvailableMAC", offsetof(intnl_use_area_cpu_t, cpuAvailableMAC), 1, 1},
};

// Offsets are relative to one memory block, so this table serves all four of them; the block
// number comes from the key.
const Field kMem[] = {
    {"cpuHBMUnmount", offsetof(intnl_use_area_cpumem_t, cpuHBMUnmount), 1, 1},
    {"cpuHBMVendor", offsetof(intnl_use_area_cpumem_t, cpuHBMVendor), 1, 1},
    {"cpuHBMCapacity", offsetof(intnl_use_area_cpumem_t, cpuHBMCapacity), 1, 1},
    {"cpuHBMPart", offsetof(intnl_use_area_cpumem_t, cpuHBMPart), 1, 1},
    {"cpuHBMDateCode", offsetof(intnl_use_area_cpumem_t, cpuHBMDateCode), 2, 1},
    {"cpuHBMTrmsType", offsetof(intnl_use_area_cpumem_t, cpuHBMTrmsType), 1, 1},
    {"cpuHBMSerial", offsetof(intnl_use_area_cpumem_t, cpuHBMSerial), 8, 1},
    {"cpuHBMRate", offsetof(intnl_use_area_cpumem_t, cpuHBMRate), 2, 1},
};

// A table of its own keeps "updt.cpuAvailableCore" apart from the plain key of the same name.
const Field kUpdt[] = {
    {"cpuAvailableCore", offsetof(intnl_use_area_cpu_updt_t, cpuAvailableCore), 2, 4},
};

// The position here is the bit number in installedKinds: NODE is 0x1, CPU 0x4, MAC 0x10. The
// parser sets the bits and apply reads them back by the same order.
const struct {
    const char* name;
    int type;
} kKinds[] = {
    {"NODE", COMPO_NODE}, {"ROUTER", COMPO_ROUTER}, {"CPU", COMPO_CPU}, {"CORE", COMPO_CORE}, {"MAC", COMPO_MAC},
};

constexpr uint32_t kInstalled = 0x80000000u;

// Stripping the carriage return lets files with CRLF line ends parse the same way. A line of
// blanks alone gives an empty string.
std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

template <size_t N>
const Field* find(const Field (&table)[N], const std::string& name)
{
    for (const Field& f : table)
        if (name == f.name)
            return &f;
    return nullptr;
}

// Fills one field of the block at `base` from the value text.
std::string fill(uint8_t* base, const Field& f, const std::string& value)
{
    // An empty return means success, any other text is the fault message. A quoted text may be
    // shorter than the field and the rest is zeroed: "AB" in the nine-byte serial number leaves
    // seven zeros. A text of full length has no terminator.
    if (!value.empty() && value.front() == '"') {
        // The size test catches a lone quote, which would otherwise count as both the opening and
        // the closing one.
        if (f.elementSize != 1 || value.size() < 2 || value.back() != '"')
            return "a text is only for a byte field, in double quotes";
        const std::string text = value.substr(1, value.size() - 2);
        if (text.size() > f.count)
            return "text longer than " + std::to_string(f.count) + " bytes";
        std::memset(base + f.offset, 0, f.count);
        std::memcpy(base + f.offset, text.data(), text.size());
        return "";
    }
    std::istringstream in(value);
    std::string word;
    unsigned i = 0;
    // Fewer values than the field holds are accepted; the remaining elements keep what they had,
    // zero unless an earlier line set them.
    while (in >> word) {
        if (i >= f.count)
            return "more than " + std::to_string(f.count) + " values";
        // strtoull reports overflow only through errno and never clears it, so it is reset for
        // each word. Base 0 accepts 0x10 as 16 and reads 010 as octal 8. A minus sign is refused
        // because strtoull would wrap it to a large value.
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
        if (errno != 0 || end == word.c_str() || *end != '\0' || word[0] == '-')
            return "not a number: \"" + word + "\"";
        // For a byte field 255 passes, while 256 >> 8 leaves 1 and is refused. Eight-byte fields
        // skip the test, since shifting a 64-bit value by 64 is undefined.
        if (f.elementSize < 8 && v >> (8 * f.elementSize) != 0)
            return "\"" + word + "\" does not fit in " + std::to_string(f.elementSize) + " bytes";
        uint8_t* at = base + f.offset + static_cast<size_t>(i) * f.elementSize;
        const uint8_t u8 = static_cast<uint8_t>(v);
        const uint16_t u16 = static_cast<uint16_t>(v);
        const uint32_t u32 = static_cast<uint32_t>(v);
        const uint64_t u64 = v;
        // Copying from a variable of the element's own width gives the right bytes whatever the
        // host's byte order.
        const void* from = f.elementSize == 1 ? static_cast<const void*>(&u8)
                           : f.elementSize == 2 ? static_cast<const void*>(&u16)
                           : f.elementSize == 4 ? static_cast<const void*>(&u32)
                                                : static_cast<const void*>(&u64);
        std::memcpy(at, from, f.elementSize);  // host order, as the record is kept
        ++i;
    }
    if (i == 0)
        return "no value";
    return "";
}

std::string line(const std::string& key, const std::string& value, Fixture& out)
{
    // Each key form returns from its own branch, and only a key that fits none of them is looked
    // up in the main area table. As in the fill routine, an empty result means success.
    if (key == "installed") {
        std::istringstream in(value);
        std::string kind;
        while (in >> kind) {
            bool known = false;
            for (unsigned k = 0; k < sizeof kKinds / sizeof kKinds[0]; ++k)
                if (kind == kKinds[k].name) {
                    // Bits are only added, so several "installed" lines add up and a repeated kind
                    // does no harm.
                    out.installedKinds |= 1u << k;
                    known = true;
                }
            if (!known)
                return "unknown unit kind \"" + kind + "\"";
        }
        return "";
    }
    if (key == "cpu_type" || key == "cpu_rev") {
        char* end = nullptr;
        const unsigned long v = strtoul(value.c_str(), &end, 0);
        // The limit follows the width of the target: 0x1FF is refused for cpu_type but fits
        // cpu_rev.
        if (!end || *end || v > (key == "cpu_type" ? 0xFFul : 0xFFFFul))
            return "bad value \"" + value + "\"";
        if (key == "cpu_type")
            out.cpuType = static_cast<uint8_t>(v);
        else
            out.cpuRev = static_cast<uint16_t>(v);
        return "";
    }
    if (key.compare(0, 5, "updt.") == 0) {
        const Field* f = find(kUpdt, key.substr(5));
        return f ? fill(reinterpret_cast<uint8_t*>(&out.updt), *f, value) : "unknown field \"" + key + "\"";
    }
    // In "mem.2.cpuHBMRate" the digit picks block 2 and the name starts at character 6. Limiting
    // the digit to 0 to 3 keeps the index inside the four blocks; "mem.4.cpuHBMRate" falls through
    // and ends as an unknown field.
    if (key.compare(0, 4, "mem.") == 0 && key.size() > 6 && key[4] >= '0' && key[4] <= '3' && key[5] == '.') {
        const Field* f = find(kMem, key.substr(6));
        return f ? fill(reinterpret_cast<uint8_t*>(&out.area.mem[key[4] - '0']), *f, value)
                 : "unknown field \"" + key + "\"";
    }
    const Field* f = find(kArea, key);
    return f ? fill(reinterpret_cast<uint8_t*>(&out.area), *f, value) : "unknown field \"" + key + "\"";
}

} // namespace

bool parse(const std::string& path, Fixture& out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    // Values collect in a local fixture that is copied out only after the last line has passed, so
    // a fault leaves the caller's fixture untouched.
    Fixture f;
    std::string text;
    // Blank and comment lines are counted too, which keeps the number in a message equal to the
    // line in the file.
    for (int n = 1; std::getline(in, text); ++n) {
        const std::string t = trim(text);
        if (t.empty() || t[0] == '#')
            continue;
        // The first equals sign splits the line, so a quoted text may contain more of them. A #
        // starts a comment only at the beginning of a line.
        const size_t eq = t.find('=');
        const std::string why =
            eq == std::string::npos ? "not a \"key = value\" line" : line(trim(t.substr(0, eq)), trim(t.substr(eq + 1)), f);
        if (!why.empty()) {
            if (error)
                *error = path + ":" + std::to_string(n) + ": " + why;
            return false;
        }
    }
    out = f;
    return true;
}

namespace {

std::vector<Component*> unitsOf(int type)
{
    std::vector<Component*> out;
    // Ids without a component are skipped, and the result is in rising id order.
    for (int id = 0; id < Component::getMaxCount(); ++id) {
        Component* c = Component::getComponent(id);
        if (c && c->getType() == type)
            out.push_back(c);
    }
    return out;
}

} // namespace

// Size of a CPU's current HAP data.
constexpr unsigned kHapInfoBytes = 28928;

int apply(const Fixture& f)
{
    const std::vector<Component*> cpus = unitsOf(COMPO_CPU);
    for (Component* cpu : cpus) {
        cpu->setProperty(PROP_CURRENT_HARD_INFO, offsetof(current_cpu_hard_info_t, fru_intnl_use_area), &f.area,
                         sizeof f.area);
        cpu->setProperty(PROP_CURRENT_HARD_INFO, offsetof(current_cpu_hard_info_t, fru_intnl_use_area_updt), &f.updt,
                         sizeof f.updt);
        // The offset is taken within soc_info_t but used on the whole hardware record, so this
        // depends on that struct lying at the record's start.
        if (f.cpuType)
            cpu->setProperty(PROP_CURRENT_HARD_INFO, offsetof(soc_info_t, cpu_type), &f.cpuType, 1);
        if (f.cpuRev)
            cpu->setProperty(PROP_CURRENT_HARD_INFO, offsetof(soc_info_t, cpu_rev), &f.cpuRev, 2);
        // The HAP data (repair information) as start-up leaves it: kept
        // when the CPU has it, else zero.
        std::vector<unsigned char> hap(kHapInfoBytes, 0);
        // An exception from the read is the sign that the CPU has no HAP data yet; only then is
        // the zeroed buffer stored, and existing repair entries survive.
        try {
            cpu->getProperty(PROP_CURRENT_HAP_INFO, hap.data(), kHapInfoBytes);
        } catch (...) {
            cpu->setProperty(PROP_CURRENT_HAP_INFO, 0, hap.data(), kHapInfoBytes);
        }
    }
    for (unsigned k = 0; k < sizeof kKinds / sizeof kKinds[0]; ++k) {
        if (!(f.installedKinds & (1u << k)))
            continue;
        for (Component* u : unitsOf(kKinds[k].type)) {
            // The block is read, changed and written back whole, so only the top bit of its first
            // word differs afterwards. The copy through memcpy avoids reading the byte array as an
            // integer in place.
            unsigned char common[32] = {};
            u->getProperty(PROP_CURRENT_COMMON_INFO, common, sizeof common);
            uint32_t status;
            std::memcpy(&status, common, 4);
            status |= kInstalled;
            std::memcpy(common, &status, 4);
            u->setProperty(PROP_CURRENT_COMMON_INFO, common, sizeof common);
        }
    }
    // Counts CPUs, not the units marked installed, so a tree without CPUs gives 0.
    return static_cast<int>(cpus.size());
}

int load(const std::string& path, std::string* error)
{
    Fixture f;
    // The whole file is checked before the tree is touched, so a bad line changes no component.
    if (!parse(path, f, error))
        return -1;
    return apply(f);
}

std::vector<unsigned> setRepairPath(unsigned path)
{
    const long at = offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, temp_parameter);
    std::vector<unsigned> old;
    for (Component* cpu : unitsOf(COMPO_CPU)) {
        // A CPU whose record is too short for the word is passed over and adds no entry, so the
        // result can be shorter than the list of CPUs.
        if (cpu->getPropertySize(PROP_CURRENT_HARD_INFO) < at + 4)
            continue;
        uint32_t w = 0;
        cpu->getProperty(PROP_CURRENT_HARD_INFO, at, &w, 4);
        // Only bits 27 to 24 change: with 0x12345678 and path 1, the old path 2 is saved and
        // 0x11345678 is written. A path above 15 is cut to its low four bits.
        old.push_back((w >> 24) & 0xF);
        w = (w & ~0x0F000000u) | ((path & 0xFu) << 24);
        cpu->setProperty(PROP_CURRENT_HARD_INFO, at, &w, 4);
    }
    return old;
}

} // namespace cpu::fru
