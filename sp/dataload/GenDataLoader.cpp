#include "dataload/GenDataLoader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dataload/CpuHardInfo.h"
#include "dataload/GenDataTrace.h"
#include "dataload/RouterHardInfo.h"
#include "platform/RootPath.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records hold native little-endian values; fields are stored by their low-order bytes");

namespace sp::dataload {

namespace {

constexpr size_t kKeyBuffer = 128;
constexpr size_t kTraceKeyChars = 31;

uint16_t readU16(const std::vector<uint8_t>& rec, uint32_t off)
{
    uint16_t v = 0;
    std::memcpy(&v, rec.data() + off, sizeof v);
    return v;
}

void writeU16(std::vector<uint8_t>& rec, uint32_t off, uint16_t v)
{
    std::memcpy(rec.data() + off, &v, sizeof v);
}

// Stores the low-order `width` bytes of v (little-endian host).
void storeLow(std::vector<uint8_t>& rec, uint32_t off, unsigned width, uint64_t v)
{
    std::memcpy(rec.data() + off, &v, width);
}

// Holds a unit's write lock for one fill.
class UnitWriteLock {
public:
    explicit UnitWriteLock(HardInfoUnit* u) : u_(u) { u_->writeLock(); }
    ~UnitWriteLock()
    {
        try {
            u_->writeUnlock();
        } catch (...) {
            // Destructors never throw; the lock provider has logged it.
        }
    }
    UnitWriteLock(const UnitWriteLock&) = delete;
    UnitWriteLock& operator=(const UnitWriteLock&) = delete;

private:
    HardInfoUnit* u_;
};

bool checkInstalled(HardInfoUnit* unit)
{
    if (!unit) {
        trace::words(trace::kError, trace::kNullComponent, 0, 0, 0, 0);
        return false;
    }
    uint8_t common[kCommonInfoSize] = {};
    unit->getProperty(kPropCurrentCommonInfo, common, sizeof common);
    uint32_t status = 0;
    std::memcpy(&status, common, sizeof status);
    if (status & kStatusInstalled)
        return true;
    trace::words(trace::kInfo, trace::kNotInstalled, static_cast<uint32_t>(unit->getType()),
                 static_cast<uint32_t>(unit->getNo()), 0, 0);
    return false;
}

} // namespace

GenDataLoader::GenDataLoader(HardInfoUnit* root)
{
    if (!root)
        return;
    // The setup data may be missing on a fresh tree: factory mode is then off.
    std::vector<uint8_t> setup(kSetupSystemInfoSize, 0);
    root->getProperty(kPropSetupInfo, setup.data(), kSetupSystemInfoSize);
    uint32_t debugFlag0 = 0;
    std::memcpy(&debugFlag0, setup.data(), sizeof debugFlag0);
    factoryMode = (debugFlag0 & 1u) ? 1 : 0;
}

GenDataLoader::~GenDataLoader()
{
    store.clearPropertires();
}

void GenDataLoader::finishSettingGenData()
{
    store.clearPropertires();
}

std::string GenDataLoader::makeKey(const char* a, const char* b)
{
    char buf[kKeyBuffer];
    std::snprintf(buf, sizeof buf, "%s.%s", a, b);
    return buf;
}

std::string GenDataLoader::makeKey(const char* a, const char* b, int c)
{
    char buf[kKeyBuffer];
    std::snprintf(buf, sizeof buf, "%s.%s.%d", a, b, c);
    return buf;
}

std::string GenDataLoader::makeKey(const char* a, int b, const char* c)
{
    char buf[kKeyBuffer];
    std::snprintf(buf, sizeof buf, "%s.%d.%s", a, b, c);
    return buf;
}

std::string GenDataLoader::makeKey(const char* a, int b, const char* c, int d)
{
    char buf[kKeyBuffer];
    std::snprintf(buf, sizeof buf, "%s.%d.%s.%d", a, b, c, d);
    return buf;
}

std::string GenDataLoader::makeKey(const char* a, int b, const char* c, int d, int e)
{
    char buf[kKeyBuffer];
    std::snprintf(buf, sizeof buf, "%s.%d.%s.%d.%d", a, b, c, d, e);
    return buf;
}

std::string GenDataLoader::makeKey(const char* a, int b, const char* c, int d, const char* e)
{
    char buf[kKeyBuffer];
    std::snprintf(buf, sizeof buf, "%s.%d.%s.%d.%s", a, b, c, d, e);
    return buf;
}

std::string GenDataLoader::makeKey(const char* a, const char* b, int c, const char* d)
{
    char buf[kKeyBuffer];
    std::snprintf(buf, sizeof buf, "%s.%s.%d.%s", a, b, c, d);
    return buf;
}

uint64_t GenDataLoader::getHEX(const GenDataFile& file, const std::string& key, bool infoLevel)
{
    uint64_t v = 0;
    if (file.getNumber(key, v))
        return v;
    trace::text(infoLevel ? trace::kInfo : trace::kDebug2, trace::kMissingKey, key, kTraceKeyChars);
    return 0;
}

uint64_t GenDataLoader::getHEX(const GenDataFile& file, const std::string& key)
{
    return getHEX(file, key, true);
}

int64_t GenDataLoader::getInt(const GenDataFile& file, const std::string& key)
{
    uint64_t v = 0;
    if (file.getNumber(key, v))
        return static_cast<int64_t>(v);
    trace::text(trace::kInfo, trace::kMissingKey, key, kTraceKeyChars);
    return 0;
}

std::string GenDataLoader::getStr(const GenDataFile& file, const std::string& key)
{
    if (file.exist(key))
        return file.getProperty(key);
    trace::text(trace::kInfo, trace::kMissingKey, key, kTraceKeyChars);
    return std::string();
}

int GenDataLoader::getGenNum(const GenDataFile& file)
{
    // The count is a signed 32-bit number: wider values keep their low bits.
    const auto n = static_cast<int32_t>(static_cast<uint64_t>(getInt(file, GenDataFile::kGenNumKey)));
    if (n <= 0)
        throw SPException(kErrGenNum);
    if (n > kMaxGenEntries) {
        // Entries beyond the bound are not considered; the file stays usable.
        trace::text(trace::kError, trace::kValueOutOfBounds, GenDataFile::kGenNumKey);
        trace::text(trace::kError, trace::kFileRejected,
                    "generation data file " + file.name() + ": gen.num above " + std::to_string(kMaxGenEntries) +
                        ", the first " + std::to_string(kMaxGenEntries) + " entries are used");
        return kMaxGenEntries;
    }
    return n;
}

int GenDataLoader::getDataNo(const GenDataFile& file, const char* prefix, int count, unsigned short type,
                             unsigned short genId)
{
    if (count <= 0)
        return -1;
    unsigned best = 0;
    int result = -1;
    for (int i = 0; i < count; ++i) {
        if (type != 0xffff) {
            auto t = static_cast<uint16_t>(getHEX(file, makeKey(prefix, i, "cputype")));
            if (t != type)
                continue;  // its genid is not read
        }
        auto g = static_cast<uint16_t>(getHEX(file, makeKey(prefix, i, "genid")));
        if (g <= genId && g >= best) {
            best = g;
            result = i;
        }
    }
    return result;
}

std::unique_ptr<GenDataFile> GenDataLoader::readProperties(const char* path)
{
    std::string p = path ? path : "";
    try {
        return GenDataFile::load(sp::platform::rootPath(p));
    } catch (const SPException& e) {
        trace::text(trace::kError, trace::kFileLoadFailed, p, kTraceKeyChars);
        trace::text(trace::kError, trace::kFileRejected, e.what());
        throw;
    }
}

GenDataFile* GenDataLoader::openFile(const char* base)
{
    std::string path = base;
    if (factoryMode == 1)
        path += ".factory";
    try {
        return store.getProperties(path.c_str());
    } catch (...) {
        trace::text(trace::kError, trace::kMissingKey, path);
        return nullptr;
    }
}

void GenDataLoader::fill(UnitKind kind, HardInfoUnit* unit)
{
    const UnitKindDesc& d = unitKindDesc(kind);
    const uint32_t compId = unit ? static_cast<uint32_t>(unit->getComponentId()) : 0;
    trace::words(trace::kInfo, trace::kFillStart, factoryMode, compId, 0, 0);

    if (d.installedCheck) {
        if (!checkInstalled(unit))
            return;
    } else if (!unit) {
        trace::words(trace::kError, trace::kNullComponent, 0, 0, 0, 0);
        return;
    }

    // A record of another kind's size and layout would corrupt the unit's data.
    if (unit->getType() != d.componentType) {
        trace::words(trace::kError, trace::kWrongKind, static_cast<uint32_t>(d.componentType),
                     static_cast<uint32_t>(unit->getType()), compId, 0);
        return;
    }

    GenDataFile* file = openFile(d.path);
    if (!file)
        return;

    const int count = getGenNum(*file);

    if (!fillLocked(d, *file, count, unit, compId))
        return;
    trace::words(trace::kInfo, trace::kFillWritten, factoryMode, compId, 0, 0);
}

bool GenDataLoader::fillLocked(const UnitKindDesc& d, const GenDataFile& fileRef, int count, HardInfoUnit* unit,
                               uint32_t compId)
{
    const GenDataFile* file = &fileRef;
    UnitWriteLock lock(unit);
    // A unit without a record yet starts from zeros.
    std::vector<uint8_t> rec(d.recordSize, 0);
    unit->getProperty(kPropCurrentHardInfo, rec.data(), d.recordSize);

    const unsigned short type = d.typeOffset >= 0 ? rec[static_cast<size_t>(d.typeOffset)] : 0xffff;
    const uint16_t genId = readU16(rec, d.genIdOffset);
    const int entry = getDataNo(*file, d.prefix, count, type, genId);
    if (entry < 0) {
        trace::words(trace::kError, trace::kNoEntry, genId, compId, 0, 0);
        return false;
    }
    trace::words(trace::kInfo, trace::kEntrySelected, genId, static_cast<uint32_t>(entry), compId, 0);

    writeU16(rec, d.versionOffset, static_cast<uint16_t>(getHEX(*file, "gen.version")));

    char key[kKeyBuffer];
    for (const FieldDesc& f : *d.fields) {
        const unsigned n = f.elements();
        for (unsigned e = 0; e < n; ++e) {
            if (f.rank == 0)
                std::snprintf(key, sizeof key, "%s.%d.%s", d.prefix, entry, f.name);
            else if (f.rank == 1)
                std::snprintf(key, sizeof key, "%s.%d.%s.%u", d.prefix, entry, f.name, e);
            else
                std::snprintf(key, sizeof key, "%s.%d.%s.%u.%u", d.prefix, entry, f.name, e / f.dim1, e % f.dim1);
            uint64_t v = 0;
            const bool found = file->getNumber(key, v);
            // The value as its field stores it (the low-order bits); a
            // length or count is bounded after that cut.
            if (f.width < 8)
                v &= (uint64_t{1} << (8 * f.width)) - 1;
            if (!found) {
                trace::text(trace::kInfo, trace::kMissingKey, key, kTraceKeyChars);
                v = 0;
            } else if (v > f.maxValue) {
                // A length or count beyond what its consumer can hold: this
                // field alone takes the largest value it may have; the rest
                // of the entry is used as the file gives it.
                trace::text(trace::kError, trace::kValueOutOfBounds, key, kTraceKeyChars);
                trace::text(trace::kError, trace::kFileRejected,
                            std::string("generation data file ") + d.path + ": key " + key + " above its limit " +
                                std::to_string(f.maxValue) + ", limit used");
                v = f.maxValue;
            }
            storeLow(rec, f.offset + e * f.width, f.width, v);
        }
    }

    if (d.kind == UnitKind::CPU) {
        // The chip plug-in restores opsr_c[5] from here after a variant change.
        uint32_t c5 = 0;
        std::memcpy(&c5, rec.data() + offsetof(current_cpu_hard_info_t, gendata.opsr_c[5]), sizeof c5);
        std::memcpy(rec.data() + offsetof(current_cpu_hard_info_t, opsr_c5_save), &c5, sizeof c5);
    }

    unit->setProperty(kPropCurrentHardInfo, rec.data(), d.recordSize);
    return true;
}

// The router records: each ROUTER unit's place in the interconnect network
// (its coordinates, its ports' far ends, port ids and online bytes), one
// entry per router number in "/sp/gendata/ROUTER/router.gendata" (or its
// ".factory" variant), read through the store like the generation data.

namespace {

constexpr const char* kRouterPath = "/sp/gendata/ROUTER/router.gendata";
constexpr int kCompoRouter = COMPO_ROUTER;

struct Byte {
    const char* name;
    unsigned offset;   // in a port entry
};
constexpr Byte kCoords[6] = {{"x", 0}, {"y", 1}, {"z", 2}, {"a", 3}, {"b", 4}, {"c", 5}};

// One byte (or word) of the entry: its value, 0 when the key is missing.
uint64_t value(const GenDataFile& file, const std::string& key)
{
    return GenDataLoader::getHEX(file, key, true);
}

void fillPort(const GenDataFile& file, const std::string& prefix, bool withPortBytes, uint8_t* at)
{
    for (const Byte& b : kCoords)
        at[b.offset] = static_cast<uint8_t>(value(file, prefix + b.name));
    if (withPortBytes) {
        at[offsetof(router_port_record_t, online)] = static_cast<uint8_t>(value(file, prefix + "online"));
        at[offsetof(router_port_record_t, id)] = static_cast<uint8_t>(value(file, prefix + "id"));
    }
}

} // namespace

void GenDataLoader::fillRouter(HardInfoUnit* unit)
{
    const uint32_t compId = unit ? static_cast<uint32_t>(unit->getComponentId()) : 0;
    trace::words(trace::kInfo, trace::kFillStart, factoryMode, compId, 0, 0);
    if (!unit) {
        trace::words(trace::kError, trace::kNullComponent, 0, 0, 0, 0);
        return;
    }
    if (unit->getType() != kCompoRouter) {
        trace::words(trace::kError, trace::kWrongKind, static_cast<uint32_t>(kCompoRouter),
                     static_cast<uint32_t>(unit->getType()), compId, 0);
        return;
    }
    GenDataFile* file = openFile(kRouterPath);
    if (!file)
        return;
    const int count = getGenNum(*file);
    const int no = unit->getNo();
    if (no < 0 || no >= count) {
        trace::words(trace::kError, trace::kNoEntry, static_cast<uint32_t>(no), compId, 0, 0);
        return;
    }
    trace::words(trace::kInfo, trace::kEntrySelected, static_cast<uint32_t>(no), static_cast<uint32_t>(no), compId,
                 0);

    UnitWriteLock lock(unit);
    std::vector<uint8_t> rec(sizeof(router_hard_record_t), 0);
    unit->getProperty(kPropCurrentHardInfo, rec.data(), static_cast<unsigned>(rec.size()));
    const std::string entry = "router." + std::to_string(no) + ".";
    fillPort(*file, entry + "self.", false, rec.data() + offsetof(router_hard_record_t, self));
    for (int p = 0; p < 10; ++p)
        fillPort(*file, entry + "port." + std::to_string(p) + ".", true,
                 rec.data() + offsetof(router_hard_record_t, port) + sizeof(router_port_record_t) * p);
    fillPort(*file, entry + "boot.", false, rec.data() + offsetof(router_hard_record_t, boot));
    const auto config = static_cast<uint32_t>(value(*file, entry + "port_config"));
    std::memcpy(rec.data() + offsetof(router_hard_record_t, port_config), &config, sizeof config);
    unit->setProperty(kPropCurrentHardInfo, rec.data(), static_cast<unsigned>(rec.size()));
    trace::words(trace::kInfo, trace::kFillWritten, factoryMode, compId, 0, 0);
}

} // namespace sp::dataload
