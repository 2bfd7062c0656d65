// gendatacheck: checks the generation data files under the root and shows
// what a unit of a given type and generation would receive.
//
//   gendatacheck                      check every file, list its entries
//   gendatacheck KIND TYPE GENID      fill a scratch record and print it
//                                     (KIND: CMU CPU IOC RNR RNI AOC BIOU GIOU)
//   gendatacheck -f ...               the factory files
//   gendatacheck --load KIND TYPE GENID [UNIT]
//                                     fill every unit of the kind in the
//                                     component tree (under the tree path
//                                     UNIT) as start-up does, its record
//                                     head given the type and generation
//                                     first (a simulated chassis before
//                                     start-up)
//
// Exit code 0 when every file (or the fill) is sound, 1 otherwise, 2 for a
// bad command line. Secret fields are printed masked.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "dataload/GenDataLoader.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/Help.h"
#include "platform/RootPath.h"

namespace {

using namespace sp::dataload;

// A unit held in memory: the record starts zeroed with the requested head.
class ScratchUnit : public HardInfoUnit {
public:
    ScratchUnit(const UnitKindDesc& d, unsigned type, unsigned genId) : record_(d.recordSize, 0), type_(d.componentType)
    {
        if (d.typeOffset >= 0)
            record_[static_cast<size_t>(d.typeOffset)] = static_cast<uint8_t>(type);
        uint16_t g = static_cast<uint16_t>(genId);
        std::memcpy(record_.data() + d.genIdOffset, &g, 2);
    }
    int getType() override { return type_; }
    int getNo() override { return 0; }
    int getComponentId() override { return 0; }
    unsigned getProperty(int key, void* buffer, unsigned size) override
    {
        if (key == kPropCurrentCommonInfo) {
            std::memset(buffer, 0, size);
            uint32_t status = kStatusInstalled;
            std::memcpy(buffer, &status, size < 4 ? size : 4);
            return size;
        }
        if (key != kPropCurrentHardInfo)
            return 0;
        unsigned n = size < record_.size() ? size : static_cast<unsigned>(record_.size());
        std::memcpy(buffer, record_.data(), n);
        return n;
    }
    unsigned setProperty(int key, const void* buffer, unsigned size) override
    {
        if (key != kPropCurrentHardInfo)
            return 0;
        record_.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
        ++writes;
        return size;
    }
    void writeLock() override {}
    void writeUnlock() override {}

    std::vector<uint8_t> record_;
    int writes = 0;

private:
    int type_;
};

bool parseKind(const char* name, UnitKind& kind)
{
    for (UnitKind k : allUnitKinds()) {
        if (std::strcmp(unitKindDesc(k).name, name) == 0) {
            kind = k;
            return true;
        }
    }
    return false;
}

bool parseNumber(const char* text, unsigned& out)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v > 0xffff)
        return false;
    out = static_cast<unsigned>(v);
    return true;
}

int checkAll(bool factory)
{
    int bad = 0;
    for (UnitKind k : allUnitKinds()) {
        const UnitKindDesc& d = unitKindDesc(k);
        std::string path = std::string(d.path) + (factory ? ".factory" : "");
        struct stat st;
        if (factory && ::stat(sp::platform::rootPath(path).c_str(), &st) != 0)
            continue;  // factory files exist only for some kinds
        try {
            auto f = GenDataFile::load(sp::platform::rootPath(path));
            int n = GenDataLoader::getGenNum(*f);
            uint64_t version = 0;
            f->getNumber("gen.version", version);
            std::printf("%-5s %s: %d entries, version 0x%04x, %zu keys\n", d.name, path.c_str(), n,
                        static_cast<unsigned>(version & 0xffff), f->size());
            for (int i = 0; i < n; ++i) {
                uint64_t type = 0, gen = 0;
                bool hasType = f->getNumber(GenDataLoader::makeKey(d.prefix, i, "cputype"), type);
                f->getNumber(GenDataLoader::makeKey(d.prefix, i, "genid"), gen);
                if (d.typeOffset >= 0)
                    std::printf("      [%d] type 0x%02x%s generation 0x%04x\n", i, static_cast<unsigned>(type & 0xffff),
                                hasType ? "" : " (none)", static_cast<unsigned>(gen & 0xffff));
                else
                    std::printf("      [%d] generation 0x%04x\n", i, static_cast<unsigned>(gen & 0xffff));
            }
        } catch (const SPException& e) {
            std::printf("%-5s %s: ERROR %s\n", d.name, path.c_str(), e.what());
            ++bad;
        }
    }
    return bad == 0 ? 0 : 1;
}

int fillOne(bool factory, UnitKind kind, unsigned type, unsigned genId)
{
    const UnitKindDesc& d = unitKindDesc(kind);
    ScratchUnit unit(d, type, genId);
    std::vector<uint8_t> setup(kSetupSystemInfoSize, 0);
    setup[0] = factory ? 1 : 0;
    struct Root : HardInfoUnit {
        std::vector<uint8_t> setup;
        int getType() override { return kCompoSystem; }
        int getNo() override { return 0; }
        int getComponentId() override { return 0; }
        unsigned getProperty(int key, void* b, unsigned size) override
        {
            if (key != kPropSetupInfo)
                return 0;
            unsigned n = size < setup.size() ? size : static_cast<unsigned>(setup.size());
            std::memcpy(b, setup.data(), n);
            return n;
        }
        unsigned setProperty(int, const void*, unsigned) override { return 0; }
        void writeLock() override {}
        void writeUnlock() override {}
    } r;
    r.setup = setup;
    try {
        // Report a damaged file itself; the fill would only trace it.
        GenDataFile::load(sp::platform::rootPath(std::string(d.path) + (factory ? ".factory" : "")));
        GenDataLoader loader(&r);
        loader.fill(kind, &unit);
    } catch (const SPException& e) {
        std::printf("%s: ERROR %s\n", d.name, e.what());
        return 1;
    }
    if (unit.writes == 0) {
        std::printf("%s type 0x%02x generation 0x%04x: no usable entry (see the trace file)\n", d.name, type, genId);
        return 1;
    }
    std::fputs(describeRecord(kind, unit.record_.data(), unit.record_.size()).c_str(), stdout);
    return 0;
}

// The tree's units of a kind filled through the loader's own entry for
// the kind, after their record head names the type and generation.
int loadTree(UnitKind kind, unsigned type, unsigned genId, const char* under)
{
    using sp::sysobj::Component;
    using Setter = void (GenDataLoader::*)(Component*);
    static const std::pair<UnitKind, Setter> kSetters[] = {
        {UnitKind::CMU, &GenDataLoader::setCMUHardInfo}, {UnitKind::CPU, &GenDataLoader::setCPUHardInfo},
        {UnitKind::IOC, &GenDataLoader::setIOCHardInfo}, {UnitKind::RNR, &GenDataLoader::setRNRHardInfo},
        {UnitKind::RNI, &GenDataLoader::setRNIHardInfo}, {UnitKind::AOC, &GenDataLoader::setAOCHardInfo},
        {UnitKind::BIOU, &GenDataLoader::setBIOUHardInfo}, {UnitKind::GIOU, &GenDataLoader::setGIOUHardInfo},
    };
    Setter set = nullptr;
    for (const auto& [k, s] : kSetters)
        if (k == kind)
            set = s;
    const UnitKindDesc& d = unitKindDesc(kind);
    int filled = 0;
    try {
        static ModelSysobjFactory factory;
        sp::model::startTree(factory);
        std::vector<Component*> units;
        if (under) {
            Component* top = sp::sysobj::TreePath(under).getComponent();
            if (!top) {
                std::printf("%s: no unit %s in the tree\n", d.name, under);
                return 1;
            }
            top->getComponent(d.componentType, units);
        } else {
            for (int id = 0; id < Component::getMaxCount(); ++id)
                if (Component* c = Component::getComponent(id); c && c->getType() == d.componentType)
                    units.push_back(c);
        }
        GenDataLoader loader;
        for (Component* c : units) {
            std::vector<uint8_t> before(d.recordSize, 0), headed, after(d.recordSize, 0);
            {
                Component::WriteLock lock(c);
                try {
                    c->getProperty(kPropCurrentHardInfo, before.data(), d.recordSize);
                } catch (...) {
                }
                headed = before;
                if (d.typeOffset >= 0)
                    headed[static_cast<size_t>(d.typeOffset)] = static_cast<uint8_t>(type);
                const uint16_t g = static_cast<uint16_t>(genId);
                std::memcpy(headed.data() + d.genIdOffset, &g, 2);
                c->setProperty(kPropCurrentHardInfo, headed.data(), d.recordSize);
            }
            (loader.*set)(c);
            // No usable entry: the record as it was.
            Component::WriteLock lock(c);
            c->getProperty(kPropCurrentHardInfo, after.data(), d.recordSize);
            if (after == headed) {
                c->setProperty(kPropCurrentHardInfo, before.data(), d.recordSize);
                continue;
            }
            ++filled;
        }
    } catch (const std::exception& e) {
        std::printf("%s: ERROR %s\n", d.name, e.what());
        return 1;
    }
    std::printf("%s: %d unit%s filled from type 0x%02x generation 0x%04x\n", d.name, filled, filled == 1 ? "" : "s",
                type, genId);
    sp::sysobj::Component::deleteAll();
    return filled > 0 ? 0 : 1;
}

} // namespace

namespace {

const char* const kUsage =
    "Usage: gendatacheck [-f] [KIND TYPE GENID]\n"
    "       gendatacheck --load KIND TYPE GENID [UNIT]\n"
    "  (none)             check every generation data file under the root, list its entries\n"
    "  KIND TYPE GENID    fill a scratch record of that unit type and generation and print it\n"
    "  -f                 the factory files\n"
    "  --load ...         fill every unit of the kind in the component tree (below the tree path\n"
    "                     UNIT) as start-up does\n"
    "  KIND: CMU CPU IOC RNR RNI AOC BIOU GIOU; TYPE, GENID: numbers (0x.. for hexadecimal)\n";

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    bool factory = false;
    int a = 1;
    if (a < argc && std::strcmp(argv[a], "-f") == 0) {
        factory = true;
        ++a;
    }
    bool load = false;
    if (!factory && a < argc && std::strcmp(argv[a], "--load") == 0) {
        load = true;
        ++a;
    }
    if (argc - a == 0 && !load)
        return checkAll(factory);
    UnitKind kind;
    unsigned type = 0, genId = 0;
    const bool unitGiven = load && argc - a == 4;
    if (argc - a != (unitGiven ? 4 : 3) || !parseKind(argv[a], kind) || !parseNumber(argv[a + 1], type) ||
        !parseNumber(argv[a + 2], genId)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return load ? loadTree(kind, type, genId, unitGiven ? argv[a + 3] : nullptr) : fillOne(factory, kind, type, genId);
}
