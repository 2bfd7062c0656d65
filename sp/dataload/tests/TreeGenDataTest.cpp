// The full generation data pass on the component tree of the default
// chassis (data/sp/etc): every CMU with its CPUs, I/O controllers, routers
// and interfaces, every optical module, the BIOU and the GIOUs are filled
// from data/sp/gendata, the records equal what the same fill gives on a
// unit held in memory, and a second process reads the same bytes.

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dataload/GenDataLoader.h"
#include "dataload/HardInfo.h"
#include "dataload/tests/GenDataTestSupport.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "objtree/BMCRelationalDB.h"
#include "objtree/Builder.h"
#include "objtree/Component.h"
#include "objtree/Factory.h"
#include "objtree/LockMemory.h"
#include "objtree/NameResolver.h"
#include "objtree/SemRWLock.h"
#include "objtree/tests/TreeTestProcess.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

namespace sp::dataload {
namespace {

namespace fs = std::filesystem;
using sp::sysobj::Component;
using test::FakeUnit;

// The model's numbers for the names the loader uses; the other unit kinds
// of compo_sysobj.csv get numbers of their own above them.
class ModelResolver : public sp::sysobj::NameResolver {
public:
    ModelResolver()
    {
        const std::pair<const char*, int> types[] = {
            {"SYSTEM", kCompoSystem}, {"CMU", kCompoCmu}, {"CPU", kCompoCpu}, {"IOC", kCompoIoc},
            {"RNI", kCompoRni},       {"RNR", kCompoRnr}, {"AOC", kCompoAoc}, {"BIOU", kCompoBiou},
            {"GIOU", kCompoGiou},     {"CORE", 261},      {"MAC", 262},       {"MEM", 263},
            {"ROUTER", 300},          {"NODE", 301},      {"CMUC", 302},      {"BOBC", 303}};
        for (auto& t : types)
            setComponentType(t.first, t.second);
        const std::pair<const char*, int> keys[] = {
            {"PROP_SETUP_ID_INFO", 257}, {"PROP_SETUP_INFO", 258},          {"PROP_SETUP_ZUMRA_INFO", 259},
            {"PROP_SETUP_ZCM_INFO", 260}, {"PROP_FRU_INFO", 261},           {"PROP_CURRENT_COMMON_INFO", 262},
            {"PROP_CURRENT_INFO", 263},  {"PROP_CURRENT_HARD_INFO", 264},   {"PROP_CURRENT_HAP_INFO", 265}};
        for (auto& k : keys)
            setPropertyKey(k.first, k.second);
        setActionId("INIT", 7);
    }
    int getComponentType(const std::string& name) override
    {
        int v = NameResolver::getComponentType(name);
        if (v < 0) {
            setComponentType(name, next_++);
            v = NameResolver::getComponentType(name);
        }
        return v;
    }

private:
    int next_ = 400;
};

class ModelFactory : public sp::sysobj::Factory {
public:
    void* createInstance(const std::string& name) override
    {
        if (name == "VolatileDB")
            return static_cast<void*>(static_cast<sp::sysobj::Resource*>(new sp::sysobj::BMCRelationalDB));
        if (name == "NameResolver")
            return static_cast<void*>(static_cast<sp::sysobj::NameResolver*>(new ModelResolver));
        // The model's own actions (the numbering of the chassis' units).
        if (name == "NumberComponent")
            return ModelSysobjFactory().createInstance(name);
        return Factory::createInstance(name);
    }
};

// Size in bytes of the current-hardware record (property 264) of each unit
// kind the loader fills, keyed by the kind's section name in the component
// table (compo_sysobj.csv): CMU 11264 (cmu_info_t head and the CMU block),
// IOC, RNR and RNI 9216 each (soc_info_t head and the sub-unit's block), AOC
// 9216, BIOU 9760, GIOU 9216. The CPU's 13312-byte record is declared with
// the CPU's other properties and is not looked for here.
const std::pair<const char*, unsigned> kHardInfoSizes[] = {
    {"CMU", 11264}, {"IOC", 9216}, {"RNR", 9216}, {"RNI", 9216}, {"AOC", 9216}, {"BIOU", 9760}, {"GIOU", 9216}};

// Adds a current-hardware property row to each section of the component
// table that lacks one (a no-op when the installed table declares them all).
// Returns the sections it had to add.
std::vector<std::string> addHardInfoProperties(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::vector<std::string> added;
    for (auto& [section, size] : kHardInfoSizes) {
        size_t start = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == section) {
                start = i;
                break;
            }
        }
        if (start == lines.size())
            continue;
        size_t end = start + 1;
        size_t propertyRow = 0;
        bool has = false;
        for (; end < lines.size() && !lines[end].empty(); ++end) {
            if (lines[end].rfind("property,", 0) == 0)
                propertyRow = end;
            has = has || lines[end].find("PROP_CURRENT_HARD_INFO") != std::string::npos;
        }
        if (has || propertyRow == 0)
            continue;
        lines.insert(lines.begin() + static_cast<long>(propertyRow) + 1,
                     ",sysobj.db,PROP_CURRENT_HARD_INFO," + std::to_string(size));
        added.push_back(section);
    }
    std::ofstream out(path, std::ios::trunc);
    for (auto& l : lines)
        out << l << "\n";
    return added;
}

struct Prepared {
    Component* unit;
    UnitKind kind;
    std::vector<uint8_t> initial;   // what the unit's preparation wrote
    std::vector<uint8_t> expected;  // the same fill on a unit in memory
};

class TreeGenData : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        fs::copy(sp::test::sourceDir() + "/data/sp/etc", root_.path("/sp/etc"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(sp::test::sourceDir() + "/data/sp/gendata", root_.path("/sp/gendata"), fs::copy_options::recursive);
        // The installed component table declares the current-hardware
        // property of every kind the loader fills.
        patched_ = addHardInfoProperties(root_.path("/sp/etc/compo_sysobj.csv"));
        std::string missing;
        for (auto& p : patched_)
            missing += p + " ";
        ASSERT_TRUE(patched_.empty()) << "no current-hardware property in the component table for: " << missing;
    }
    void TearDown() override
    {
        Component::deleteAll();
        sp::test::removeTreeIpc();
    }
    static void buildTree()
    {
        static ModelFactory factory;
        sp::sysobj::Builder b;
        b.setFactory(&factory);
        b.load("/sp/etc/sysobj.prop", "/sp/etc/action_sysobj_init.csv");
        b.build();
    }

    // What the unit's preparation does before the loader runs: mark it
    // installed and write the head read from the hardware.
    Prepared prepare(Component* c, UnitKind kind, uint8_t type, uint16_t genId)
    {
        const UnitKindDesc& d = unitKindDesc(kind);
        uint8_t common[32] = {};
        uint32_t status = kStatusInstalled;
        std::memcpy(common, &status, 4);
        std::vector<uint8_t> rec(d.recordSize, 0);
        if (d.typeOffset >= 0)
            rec[static_cast<size_t>(d.typeOffset)] = type;
        std::memcpy(rec.data() + d.genIdOffset, &genId, 2);
        {
            Component::WriteLock lock(c);
            EXPECT_EQ(c->setProperty(kPropCurrentCommonInfo, common, sizeof common), sizeof common);
            EXPECT_EQ(c->setProperty(kPropCurrentHardInfo, rec.data(), d.recordSize), d.recordSize)
                << d.name << " has no current-hardware property";
        }
        FakeUnit f(d.componentType, 0, 1);
        f.setInstalled(true);
        f.record() = rec;
        GenDataLoader(nullptr).fill(kind, &f);
        EXPECT_EQ(f.writes, 1) << d.name;
        return Prepared{c, kind, rec, f.record()};
    }

    std::vector<std::string> patched_;
};

std::vector<uint8_t> readRecord(Component* c, unsigned size)
{
    std::vector<uint8_t> rec(size, 0);
    unsigned got = c->getProperty(kPropCurrentHardInfo, rec.data(), size);
    rec.resize(got);
    return rec;
}

TEST_F(TreeGenData, FullChassisPassAndASecondProcessReadsTheSameRecords)
{
    buildTree();
    Component* root = Component::getRoot();
    ASSERT_NE(root, nullptr);

    std::vector<Prepared> units;
    for (int c = 0; c < 8; ++c) {
        Component* cmu = root->getComponent(kCompoCmu, c);
        ASSERT_NE(cmu, nullptr) << "CMU " << c;
        units.push_back(prepare(cmu, UnitKind::CMU, 0, c < 4 ? 0x0100 : 0x0200));
        for (int k = 0; k < 2; ++k) {
            Component* cpu = cmu->getComponent(kCompoCpu, k);
            ASSERT_NE(cpu, nullptr) << "CMU " << c << " CPU " << k;
            const uint8_t type = c == 7 ? 0x12 : 0x11;
            const uint16_t gen = c % 2 ? 0x0250 : 0x0100;
            units.push_back(prepare(cpu, UnitKind::CPU, type, gen));
            for (auto [ct, kind] : {std::pair<int, UnitKind>{kCompoIoc, UnitKind::IOC},
                                    {kCompoRnr, UnitKind::RNR},
                                    {kCompoRni, UnitKind::RNI}}) {
                Component* sub = cpu->getComponent(ct, 0);
                ASSERT_NE(sub, nullptr) << unitKindDesc(kind).name;
                units.push_back(prepare(sub, kind, type, gen));
            }
        }
        for (int a = 0; a < 3; ++a) {
            Component* aoc = cmu->getComponent(kCompoAoc, a);
            ASSERT_NE(aoc, nullptr) << "CMU " << c << " AOC " << a;
            units.push_back(prepare(aoc, UnitKind::AOC, 0, a == 2 ? 0x0200 : 0x0101));
        }
    }
    Component* biou = root->getComponent(kCompoBiou, 0);
    ASSERT_NE(biou, nullptr);
    units.push_back(prepare(biou, UnitKind::BIOU, 0, 0x0100));
    std::vector<Component*> gious;
    root->getComponent(kCompoGiou, gious);
    ASSERT_FALSE(gious.empty());
    for (Component* g : gious)
        units.push_back(prepare(g, UnitKind::GIOU, 0, 0x0200));
    ASSERT_EQ(units.size(), 8u * (1 + 2 * 4 + 3) + 1 + gious.size());

    // The pass in platform initialisation's order: one loader per CMU for the
    // CMU and both CPUs with their parts, then the optical modules, the BIOU
    // and the GIOUs.
    for (int c = 0; c < 8; ++c) {
        GenDataLoader loader;
        Component* cmu = root->getComponent(kCompoCmu, c);
        loader.setCMUHardInfo(cmu);
        for (int k = 0; k < 2; ++k) {
            Component* cpu = cmu->getComponent(kCompoCpu, k);
            loader.setCPUHardInfo(cpu);
            loader.setIOCHardInfo(cpu->getComponent(kCompoIoc, 0));
            loader.setRNRHardInfo(cpu->getComponent(kCompoRnr, 0));
            loader.setRNIHardInfo(cpu->getComponent(kCompoRni, 0));
        }
        EXPECT_EQ(loader.getStore().size(), 5u);  // each file read once in the pass
        GenDataLoader aocLoader;
        for (int a = 0; a < 3; ++a)
            aocLoader.setAOCHardInfo(cmu->getComponent(kCompoAoc, a));
    }
    {
        GenDataLoader loader;
        loader.setBIOUHardInfo(biou);
        for (Component* g : gious)
            loader.setGIOUHardInfo(g);
    }

    for (const Prepared& p : units) {
        const UnitKindDesc& d = unitKindDesc(p.kind);
        auto rec = readRecord(p.unit, d.recordSize);
        ASSERT_EQ(rec.size(), d.recordSize) << d.name;
        EXPECT_NE(rec, p.initial) << d.name << " " << p.unit->toString();
        EXPECT_EQ(rec, p.expected) << d.name << " " << p.unit->toString();
    }
    for (auto& r : test::loaderRecords())
        EXPECT_NE(r.level, trace::kError) << r.id << " " << r.text();

    // A second process joins the tree and reads the same bytes.
    SKIP_WITHOUT_FORK();
    auto child = sp::sysobj::testing::Child::start([&](int wr) {
        buildTree();  // joins
        char result = 'k';
        for (const Prepared& p : units) {
            const UnitKindDesc& d = unitKindDesc(p.kind);
            std::vector<uint8_t> rec(d.recordSize, 0);
            Component* c = Component::getComponent(p.unit->getComponentId());
            if (!c || c->getProperty(kPropCurrentHardInfo, rec.data(), d.recordSize) != d.recordSize ||
                rec != p.expected) {
                result = 'x';
                break;
            }
        }
        sp::sysobj::testing::say(wr, result);
        Component::deleteAll();
    });
    EXPECT_EQ(child.next(), 'k');
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(TreeGenData, FactoryFlagOfTheRootSelectsTheFactoryFile)
{
    buildTree();
    Component* root = Component::getRoot();
    std::vector<uint8_t> setup(kSetupSystemInfoSize, 0);
    setup[0] = 1;
    {
        Component::WriteLock lock(root);
        ASSERT_EQ(root->setProperty(kPropSetupInfo, setup.data(), kSetupSystemInfoSize), kSetupSystemInfoSize);
    }
    Component* cpu = root->getComponent(kCompoCmu, 0)->getComponent(kCompoCpu, 0);
    prepare(cpu, UnitKind::CPU, 0x11, 0x0100);
    GenDataLoader loader;
    EXPECT_TRUE(loader.isFactoryMode());
    loader.setCPUHardInfo(cpu);
    auto rec = readRecord(cpu, sizeof(current_cpu_hard_info_t));
    ASSERT_EQ(rec.size(), sizeof(current_cpu_hard_info_t));
    const auto* r = reinterpret_cast<const current_cpu_hard_info_t*>(rec.data());
    EXPECT_EQ(r->gendata.hbm_rescue_setting[0], 0x3000u);  // the factory file's value
}

} // namespace
} // namespace sp::dataload
