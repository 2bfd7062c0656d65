// The parts of the main remote support process in this process, on a root
// with the default chassis' tree: parameters, environment file, request
// table, the receiver's handling of each message kind, identity and the
// gateway file store, units and their error levels, the inventory digest.

#include "ZumraTestSupport.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>

#include <functional>

#include <fstream>

#include "../../sp/log/eventlog/tests/LogTestSupport.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"

using namespace zumratest;
using sp::sysobj::Component;

namespace {

class ZumraParts : public ZumraFixture {
protected:
    void SetUp() override
    {
        ZumraFixture::SetUp();
        startTree();
        zumra::RequestTable::destroy();
        zumra::ZUMRAState::destroy();
        zumra::ConfManager::reset();
        zumra::resetStartNotice();
        zumra::g_stop = 0;
        const uint32_t initial[17] = {32};
        zumra::ZUMRAState::getInstance(initial);
        table_ = zumra::RequestTable::getInstance(10);
    }
    void TearDown() override
    {
        zumra::RequestTable::destroy();
        zumra::ZUMRAState::destroy();
        zumra::ConfManager::reset();
        ZumraFixture::TearDown();
    }
    void setState(uint32_t s, int slot = -1)
    {
        uint32_t w[17] = {s};
        if (slot >= 0)
            w[1 + slot] = 1;
        zumra::ZUMRAState::getInstance()->set(w);
    }
    zumra::ZumraMessage msg(int kind, int param, const void* data = nullptr, size_t size = 0)
    {
        zumra::ZumraMessage m {};
        m.mtype = 1;
        m.pid = getpid() + 1;
        m.kind = kind;
        m.param = param;
        if (data)
            memcpy(m.data, data, size);
        return m;
    }
    // Kinds queued, oldest first (the table emptied).
    std::vector<int> drain(std::vector<zumra::RequestEntry>* entries = nullptr)
    {
        std::vector<int> kinds;
        while (zumra::RequestEntry* e = table_->next()) {
            kinds.push_back(e->kind);
            if (entries)
                entries->push_back(*e);
            table_->remove(e);
        }
        return kinds;
    }
    // A 128-byte error record naming a unit and an error code.
    static std::vector<uint8_t> record(uint8_t kind, std::vector<uint8_t> layers, uint8_t dm = 0x30, uint8_t mid = 0x05,
                                       uint16_t fault = 1)
    {
        std::vector<uint8_t> r(128, 0);
        r[36] = dm;
        r[37] = mid;
        memcpy(&r[38], &fault, 2);
        r[48] = kind;
        for (size_t i = 0; i < layers.size(); ++i)
            r[52 + i] = layers[i];
        r[67] = 17;
        return r;
    }
    static current_common_info_t common(Component* c)
    {
        current_common_info_t info {};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info;
    }
    static void setCommon(Component* c, uint32_t status, uint32_t when)
    {
        current_common_info_t info = common(c);
        info.zumra_status = status;
        info.zumra_time = when;
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    }
    zumra::RequestTable* table_ = nullptr;
};

Component* unit(int type, int n) { return Component::getRoot()->getComponent(type, n); }

} // namespace

TEST_F(ZumraParts, ParametersAreKeptWithinTheirLimits)
{
    struct Case {
        const char* key;
        const char* text; // nullptr: missing
        const char* used;
    } cases[] = {
        {"EventMaxEntry", "3", "10"},     {"ZCMInterval", "5000", "1440"}, {"ZCMRebootCnt_S", "-2", "0"},
        {"ZCMWaitTime", "7x", "5"},       {"ZCMRebootCnt_M", nullptr, "3"}, {"EventMaxEntry", "250", "250"},
        {"ZCMWaitTime", "", "5"},
    };
    for (const Case& c : cases) {
        sp::util::config::CppProperties p(true);
        if (c.text)
            p.setProperty(c.key, c.text);
        zumra::ConfManager::validate(p);
        EXPECT_EQ(p.getProperty(c.key), c.used) << c.key << "=" << (c.text ? c.text : "(missing)");
    }
    // A block without the magic word gets the defaults and keeps its other
    // bytes; the store reads the stored words.
    Component* root = Component::getRoot();
    zumra::ZumraSetup s {};
    s.registeredId[0] = 'X';
    s.params[1] = 5000;
    root->setProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
    ASSERT_TRUE(zumra::initZumraProperty());
    root->getProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
    EXPECT_EQ(s.magic, zumra::kZumraMagic);
    EXPECT_EQ(std::vector<uint32_t>(s.params, s.params + 5), (std::vector<uint32_t>{128, 60, 5, 3, 3}));
    EXPECT_EQ(s.registeredId[0], 'X');
    s.params[1] = 5000;
    s.params[2] = 1;
    root->setProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
    ASSERT_TRUE(zumra::initZumraProperty());
    zumra::ConfManager::reset();
    EXPECT_EQ(zumra::ConfManager::getInstance()->getInt("ZCMInterval"), 1440);
    EXPECT_EQ(zumra::ConfManager::getInstance()->getInt("ZCMWaitTime"), 3);
}

TEST_F(ZumraParts, EnvironmentFileIsWrittenAndReadUnderItsLock)
{
    zumra::EnvFileManager* env = zumra::EnvFileManager::getInstance();
    env->clear();
    env->setProperty("ZumraID", kDevId);
    env->setProperty("Destination", "1");
    ASSERT_EQ(env->save(zumra::kEnvFile), 0);
    std::string id;
    EXPECT_EQ(zumra::readZumraId(id), 0);
    EXPECT_EQ(id, kDevId);
    EXPECT_EQ(zumra::readDestination(), 1);
    for (const auto& c : std::vector<std::pair<std::string, int>>{{"0", 0}, {"2", -1}, {"", 5}}) {
        env->setProperty("Destination", c.first);
        ASSERT_EQ(env->save(zumra::kEnvFile), 0);
        EXPECT_EQ(zumra::readDestination(), c.second) << c.first;
    }
    env->setProperty("ZumraID", "SHORT");
    ASSERT_EQ(env->save(zumra::kEnvFile), 0);
    EXPECT_EQ(zumra::readZumraId(id), -1);

    // A save waits for another process's lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(root_.path(zumra::kEnvLock).c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        usleep(300000);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(env->save(zumra::kEnvFile), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    waitpid(holder, nullptr, 0);
    // Without the lock file nothing is written.
    fs::remove(root_.path(zumra::kEnvLock));
    EXPECT_EQ(env->save(zumra::kEnvFile), -2);
    EXPECT_EQ(zumra::readDestination(), -6);
}

TEST_F(ZumraParts, RequestTableRefusesBadAndExcessRequestsAndRunsOldestFirst)
{
    const std::vector<uint8_t> rec = record(0xA0, {0});
    EXPECT_FALSE(table_->add(1, 0, nullptr));
    EXPECT_FALSE(table_->add(5, 1, nullptr));
    EXPECT_FALSE(table_->add(0, 0, nullptr));
    EXPECT_FALSE(table_->add(9, 0, nullptr));
    EXPECT_TRUE(table_->add(5, 2, nullptr));
    EXPECT_TRUE(table_->add(3, 0, nullptr));
    for (int i = 2; i < 10; ++i)
        EXPECT_TRUE(table_->add(1, 0, rec.data()));
    EXPECT_FALSE(table_->hasRoom());
    EXPECT_FALSE(table_->add(1, 0, rec.data())) << "the eleventh is refused";
    // Same second: slot order.
    zumra::RequestEntry* first = table_->next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, 5);
    EXPECT_EQ(first->arg, 2);
    table_->remove(first);
    EXPECT_EQ(table_->next()->kind, 3);
    EXPECT_TRUE(table_->add(1, 0, rec.data())) << "room again after one was taken";
}

TEST_F(ZumraParts, ReceiverTurnsMessagesIntoRequestsByState)
{
    const std::vector<uint8_t> rec = record(0xA0, {1});
    struct Case {
        uint32_t state;
        int kind, param;
        std::vector<uint8_t> data;
        std::vector<int> queued;
    } cases[] = {
        {8, 101, 0, rec, {}},
        {0x20000, 101, 0, rec, {}},
        {0x10000, 101, 0, rec, {1}},
        {32, 101, 0, rec, {1}},
        {32, 1, 20, {}, {3}},
        {8, 1, 20, {}, {}},
        {8, 103, 2, {}, {}},
        {0x20000, 103, 0, {}, {5}},
        {32, 107, 4, {}, {8}},
        {1, 107, 4, {}, {}},
        {8, 105, 0, {}, {6}},
        {0x30000, 106, 2, {'h', 'i'}, {7}},
        {32, 999, 0, {}, {}},
    };
    for (const Case& c : cases) {
        setState(c.state);
        EXPECT_TRUE(zumra::handleMessage(msg(c.kind, c.param, c.data.data(), c.data.size()), getpid() + 1));
        std::vector<zumra::RequestEntry> got;
        EXPECT_EQ(drain(&got), c.queued) << "state " << c.state << " kind " << c.kind;
        if (c.kind == 106 && !got.empty()) {
            EXPECT_STREQ(reinterpret_cast<const char*>(got[0].data), "hi");
        }
    }
    // A state change of one unit carries its identifier.
    const uint32_t id = 0x31;
    setState(32);
    zumra::handleMessage(msg(103, 1, &id, 4), 1);
    std::vector<zumra::RequestEntry> got;
    ASSERT_EQ(drain(&got), std::vector<int>{5});
    EXPECT_EQ(got[0].arg, 1);
    EXPECT_EQ(memcmp(got[0].data, &id, 4), 0);

    // State notices: the record whole; one configuration change pending.
    uint8_t flags[16] = {};
    flags[5] = 1;
    zumra::handleMessage(msg(1, 32, flags, 16), 1);
    zumra::handleMessage(msg(1, 32, flags, 16), 1);
    uint32_t words[17];
    zumra::ZUMRAState::getInstance()->get(words);
    EXPECT_EQ(words[0], 32u);
    EXPECT_EQ(words[6], 1u);
    EXPECT_EQ(drain(), std::vector<int>{2});
    // The start notice once.
    zumra::handleMessage(msg(1, 10), 1);
    zumra::handleMessage(msg(1, 10), 1);
    EXPECT_EQ(drain(), (std::vector<int>{4, 2, 3}));

    // Units of kinds 7 and 8 go out only with byte 492 of the setup data '1'.
    const std::vector<uint8_t> node = record(0x07, {0});
    zumra::handleMessage(msg(101, 0, node.data(), 128), 1);
    EXPECT_EQ(drain(), std::vector<int>{});
    uint8_t setup[768] = {};
    Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
    setup[492] = '1';
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    zumra::handleMessage(msg(101, 0, node.data(), 128), 1);
    EXPECT_EQ(drain(), std::vector<int>{1});

    // A full table refuses what needs room.
    for (int i = 0; i < 10; ++i)
        table_->add(3, 0, nullptr);
    zumra::handleMessage(msg(105, 0), 1);
    EXPECT_EQ(drain().size(), 10u);
}

TEST_F(ZumraParts, OnlyTheProcessItselfStopsTheReceiver)
{
    zumra::ZumraMessage stop = zumra::stopMessage();
    EXPECT_FALSE(zumra::handleMessage(stop, getpid()));
    // Another sender, or a sender naming this pid in the text: refused.
    EXPECT_TRUE(zumra::handleMessage(stop, getpid() + 1));
    stop.pid = getpid() + 1;
    EXPECT_TRUE(zumra::handleMessage(stop, getpid() + 1));
    // Once the process stops, any message ends the receiver.
    zumra::g_stop = 1;
    EXPECT_FALSE(zumra::handleMessage(msg(105, 0), 1));
    zumra::g_stop = 0;
}

TEST_F(ZumraParts, GatewayFilesAreImportedOnlyFromTheirFoldersAndNeverThroughLinks)
{
    const std::string dir = "/var/zumra/tmp/";
    auto slot = [](int n) {
        std::vector<uint8_t> store(zumra::kZcmInfoSize, 0);
        Component::getRoot()->getProperty(PROP_SETUP_ZCM_INFO, store.data(), zumra::kZcmInfoSize);
        int32_t len;
        memcpy(&len, &store[zumra::kGatewaySlots[n].lengthAt], 4);
        return std::string(reinterpret_cast<const char*>(&store[zumra::kGatewaySlots[n].lengthAt + 4]),
                           static_cast<size_t>(len < 0 ? 0 : len));
    };
    root_.writeFile(dir + "cnt.def", "Centre=1\n");
    zumra::handleMessage(msg(2, 2, (dir + "cnt.def").c_str(), dir.size() + 8), 1);
    EXPECT_EQ(slot(2), "Centre=1\n");
    EXPECT_FALSE(root_.exists(dir + "cnt.def")) << "removed after the import";

    root_.writeFile("/etc/secret", "secret");
    root_.writeFile("/var/zumra/other/file", "other");
    fs::create_symlink(root_.path("/etc/secret"), root_.path(dir + "link"));
    struct Case {
        int slot;
        std::string path;
        bool removed;
    } cases[] = {
        {2, dir + "link", false},            // a link: refused, left alone
        {2, "/etc/secret", false},           // outside the folders
        {2, "/var/zumra/other/file", false}, // another folder
        {2, dir + "../other/file", false},   // out by ".."
        {2, "relative", false},
    };
    for (const Case& c : cases) {
        zumra::handleMessage(msg(2, c.slot, c.path.c_str(), c.path.size()), 1);
        EXPECT_EQ(slot(2), "Centre=1\n") << c.path;
    }
    EXPECT_TRUE(fs::is_symlink(root_.path(dir + "link")));
    EXPECT_EQ(root_.readFile("/etc/secret"), "secret");
    EXPECT_EQ(root_.readFile("/var/zumra/other/file"), "other");

    // Slot 9 and a file too large for slot 0: refused, the file removed,
    // the stored content kept.
    root_.writeFile(dir + "big", std::string(500, 'b'));
    zumra::handleMessage(msg(2, 0, (dir + "big").c_str(), dir.size() + 3), 1);
    EXPECT_EQ(slot(0), "");
    EXPECT_FALSE(root_.exists(dir + "big"));
    root_.writeFile(dir + "nine", "x");
    zumra::handleMessage(msg(2, 9, (dir + "nine").c_str(), dir.size() + 4), 1);
    EXPECT_FALSE(root_.exists(dir + "nine"));

    // Restored to their files at start, 0600.
    fs::remove(root_.path("/conf/sp/zumra/zcm/etc/ZUG_Cnt.def"));
    ASSERT_TRUE(zumra::restoreGatewayFiles());
    EXPECT_EQ(root_.readFile("/conf/sp/zumra/zcm/etc/ZUG_Cnt.def"), "Centre=1\n");
    EXPECT_EQ(fs::status(root_.path("/conf/sp/zumra/zcm/etc/ZUG_Cnt.def")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(root_.exists("/conf/sp/zumra/zcm/etc/ZUG_DevStat.bin")) << "an empty slot";
}

TEST_F(ZumraParts, IdentifiersAreCheckedAndTheIdentityChosen)
{
    struct IdCase {
        std::string id;
        int valid;
    } ids[] = {
        {kDevId, 1},
        {std::string("-B") + (kDevId + 2), 1},                                 // '-' in part 1
        {std::string("AB-") + (kDevId + 3), 0},                                // '-' in part 2
        {std::string(kDevId).substr(0, 26) + "AA" + (kDevId + 28), 0},         // check code
        {std::string(kDevId).substr(0, 39), 0},                                // length
        {std::string(kDevId).substr(0, 28) + "serial000001", 0},               // part 5
    };
    for (const IdCase& c : ids)
        EXPECT_EQ(zumra::checkIdentifier(c.id.c_str()), c.valid) << c.id;
    const std::string test = zumra::testIdentifier(kDevId);
    EXPECT_EQ(test.substr(28), "TEST00000000");
    EXPECT_EQ(zumra::checkIdentifier(test.c_str()), 1);

    Component* root = Component::getRoot();
    auto identity = [&](uint32_t flag, const char* registered, const char* factory, uint8_t dest) {
        zumra::ZumraSetup z {};
        root->getProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
        z.registered = flag;
        memset(z.registeredId, 0, 40);
        if (registered)
            memcpy(z.registeredId, registered, strlen(registered));
        root->setProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
        setup_system_id_info_t id {};
        if (factory)
            memcpy(id.zumraID, factory, strlen(factory));
        id.zumraSystemType = dest;
        root->setProperty(PROP_SETUP_ID_INFO, &id, sizeof id);
        return zumra::determineIdentity();
    };
    struct Case {
        uint32_t flag;
        const char* registered;
        const char* factory;
        uint8_t dest;
        std::string inForce;
        int publish, mode, result;
    } cases[] = {
        {0, nullptr, kDevId, 0, kDevId, 3, 0, 0},
        {1, nullptr, kDevId, 1, test, 3, 1, 0},
        {0, kDevId, kDevId, 0, kDevId, 3, 2, 0},
        {1, "BAD", kDevId, 0, kDevId, 3, 0, 0},
        {0, nullptr, nullptr, 0, "", 2, 0, -2},
        {0, nullptr, nullptr, 1, "", 2, 0, -1},
        {0, nullptr, "AB-INVALID", 0, "", 2, 0, -1},
        {0, nullptr, kDevId, 2, kDevId, 1, 0, -1},
    };
    for (const Case& c : cases) {
        const zumra::Identity i = identity(c.flag, c.registered, c.factory, c.dest);
        SCOPED_TRACE(std::string(c.registered ? c.registered : "-") + " " + (c.factory ? c.factory : "-"));
        EXPECT_EQ(std::string(i.id), c.inForce);
        EXPECT_EQ(i.publish, c.publish);
        EXPECT_EQ(i.mode, c.mode);
        EXPECT_EQ(i.result, c.result);
    }

    // Registering clears the digest and the stored gateway files and runs
    // "zugdaemon initialize".
    std::vector<uint8_t> store(zumra::kZcmInfoSize, 7);
    root->setProperty(PROP_SETUP_ZCM_INFO, store.data(), zumra::kZcmInfoSize);
    ASSERT_EQ(zumra::gatewayInitialize(1, test.c_str()), 1);
    zumra::ZumraSetup z {};
    root->getProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
    EXPECT_EQ(std::string(z.registeredId, 40), test);
    EXPECT_EQ(z.digest[0], 0);
    root->getProperty(PROP_SETUP_ZCM_INFO, store.data(), zumra::kZcmInfoSize);
    EXPECT_EQ(store, std::vector<uint8_t>(zumra::kZcmInfoSize, 0));
    EXPECT_EQ(zugdaemonLog(), std::vector<std::string>{"initialize"});
    ASSERT_EQ(zumra::gatewayInitialize(2, nullptr), 1);
    root->getProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
    EXPECT_EQ(z.registeredId[0], 0);
    EXPECT_EQ(zumra::gatewayInitialize(1, nullptr), 0);
    EXPECT_EQ(zumra::gatewayInitialize(3, kDevId), 0);

    // The name part without its trailing '#' at offset 24.
    const std::string abc = std::string("ABABC#########") + (kDevId + 14);
    EXPECT_EQ(zumra::patchSysconfig(abc.c_str()), 0);
    const std::string conf = root_.readFile(zumra::kSysconf);
    EXPECT_EQ(conf.substr(24, 4), "ABC ");
    const std::string none = std::string("AB############") + (kDevId + 14);
    EXPECT_EQ(zumra::patchSysconfig(none.c_str()), 0x18);
}

TEST_F(ZumraParts, UnitsResolveTheirSerialNumbersAndKeepTheirLevels)
{
    sp::test::installDataCatalogs(root_);
    ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    auto fru = [](Component* c, unsigned offset, const char* sn) {
        ASSERT_NE(c, nullptr);
        c->setProperty(PROP_FRU_INFO, offset, sn, static_cast<unsigned>(strlen(sn)));
    };
    fru(unit(COMPO_CMU, 2), 63532, "CMUSN0000002");
    fru(unit(COMPO_PSU, 1), 78, "PSUSN000000001");
    fru(unit(COMPO_BIOU, 0), 6188, "BIOUSN000001");
    struct Case {
        std::vector<uint8_t> upid;
        std::string serial;
    } cases[] = {
        {{0x10, 1, 2}, "CMUSN0000002"},
        {{0x38, 2, 2, 0}, "CMUSN0000002"}, // a PCIe card: its CMU's
        {{0xA0, 1, 1}, "PSUSN000000001"},
        {{0x40, 1, 0}, "BIOUSN000001"},
        {{0xC0, 1, 0}, "-"},              // a fan unit has none
        {{0x99, 1, 0}, "-"},              // no row
        {{0x10, 1, 9}, "-"},              // no such CMU
    };
    for (Case& c : cases) {
        c.upid.resize(8, 0);
        EXPECT_EQ(zumra::serialNumber(c.upid.data()), c.serial) << std::hex << int(c.upid[0]);
    }

    // Repeats: by level within 1800 s.
    Component* psu = unit(COMPO_PSU, 1);
    const std::vector<uint8_t> alarm = record(0xA0, {1});                     // PSU failure, 0x80
    const std::vector<uint8_t> warning = record(0xA0, {1}, 0x20, 0x01, 1);    // redundancy shortage, 0x40
    struct Repeat {
        uint32_t stored;
        uint32_t ago;
        const std::vector<uint8_t>* rec;
        int suppressed;
    } repeats[] = {
        {64, 600, &alarm, 0}, {128, 600, &warning, 1}, {64, 1800, &warning, 0}, {64, 1799, &warning, 1}, {0, 0, &alarm, 0},
    };
    for (const Repeat& r : repeats) {
        // The check reads the clock itself: a case whose second turned
        // between the stored time and the check (1799 s became 1800 s on a
        // loaded machine) is tried again.
        int got = -1;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const uint32_t now = static_cast<uint32_t>(time(nullptr));
            setCommon(psu, 0x80000000u | r.stored, now - r.ago);
            time_t t = 0;
            got = zumra::repeatCheck(r.rec->data(), &t);
            if (static_cast<uint32_t>(time(nullptr)) == now)
                break;
        }
        EXPECT_EQ(got, r.suppressed) << r.stored << " " << r.ago;
    }
    // The level update keeps the other status bits.
    zumra::updateLevel(alarm.data(), 128, 1234);
    EXPECT_EQ(common(psu).zumra_status, 0x80000080u);
    EXPECT_EQ(common(psu).zumra_time, 1234u);

    // Maintenance: whole system, or one slot.
    struct Maint {
        uint32_t state;
        int slot;
        std::vector<uint8_t> rec;
        int suppressed;
    } maint[] = {
        {0x10000, 2, record(0x20, {2, 1}), 1}, {0x10000, 2, record(0x20, {1, 1}), 0},
        {0x10000, -1, record(0x10, {1}), 1},   {32, 5, record(0xA0, {1}), 1},
        {32, 5, record(0xA0, {0}), 0},         {32, 8, record(0xC0, {1}), 1},
        {32, -1, record(0x99, {0}), 0},
    };
    for (const Maint& m : maint) {
        setState(m.state, m.slot);
        EXPECT_EQ(zumra::maintenanceCheck(m.rec.data()), m.suppressed) << m.state << " slot " << m.slot;
    }

    // Clearing one unit, then all: the level goes, the time stays.
    Component* aoc = unit(COMPO_CMU, 3)->getComponent(COMPO_AOC, 1);
    Component* fan = unit(COMPO_FANU, 2);
    setCommon(aoc, 0x40, 99);
    setCommon(fan, 0x80, 98);
    const uint8_t fanId[8] = {0xC0, 1, 2};
    EXPECT_EQ(zumra::ZumraClearErrLvl::getInstance()->clear(fanId, 1), 0);
    EXPECT_EQ(common(fan).zumra_status, 0u);
    EXPECT_EQ(common(fan).zumra_time, 98u);
    EXPECT_EQ(common(aoc).zumra_status, 0x40u);
    EXPECT_EQ(zumra::ZumraClearErrLvl::getInstance()->clear(nullptr, 0), 0);
    EXPECT_EQ(common(aoc).zumra_status, 0u);
    EXPECT_EQ(common(aoc).zumra_time, 99u);
    EXPECT_EQ(common(psu).zumra_status, 0x80000000u);
    EXPECT_EQ(zumra::ZumraClearErrLvl::getInstance()->clear(nullptr, 1), -1);
    EXPECT_EQ(zumra::ZumraClearErrLvl::getInstance()->clear(fanId, 2), -1);
    const uint8_t none[8] = {0x99, 1};
    EXPECT_EQ(zumra::ZumraClearErrLvl::getInstance()->clear(none, 1), -1);
}

TEST_F(ZumraParts, EventTextHasItsFieldsInOrder)
{
    sp::test::installDataCatalogs(root_);
    ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    unit(COMPO_PSU, 1)->setProperty(PROP_FRU_INFO, 78, "PSUSN000000001", 14);
    std::vector<uint8_t> rec = record(0xA0, {1});
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t v = 0x11111111u * i;
        memcpy(&rec[96 + 4 * i], &v, 4);
    }
    std::string text;
    ASSERT_EQ(zumra::ErrorEventReport::getInstance()->composeText(rec.data(), 128, text), 0);
    EXPECT_EQ(text.rfind("Alarm:", 0), 0u) << text;
    EXPECT_NE(text.find("(PSUSN000000001)::"), std::string::npos) << text;
    EXPECT_NE(text.find(":00000000 11111111 22222222 33333333 44444444 55555555 66666666 77777777"),
              std::string::npos)
        << text;
    // An empty error information block gives no text.
    std::vector<uint8_t> empty(128, 0);
    EXPECT_EQ(zumra::ErrorEventReport::getInstance()->composeText(empty.data(), 128, text), -1);
}

TEST_F(ZumraParts, InventoryDigestIgnoresCardsDisksCablesAndTrailingFields)
{
    const std::string base = "FRU list\n"
                             "/CMU#0 Status:Present; SN:CMU0; PN:X;\n"
                             "/CMU#0/PCIECARD#0 Status:Present; SN:P1;\n"
                             "/PSU#1 Status:Present; SN:PSU1; PN:Y;\n"
                             "no slash line\n"
                             "/NOBLANK\n";
    EXPECT_EQ(zumra::digestTextOf(base), "FRU list\n/CMU#0SN:CMU0/PSU#1SN:PSU1");
    for (const std::string& changed :
         {std::string("/CMU#0/PCIECARD#0 Status:Present; SN:P2;"), std::string("/CMU#0/SSD#1 Status:Present; SN:S;"),
          std::string("/CMU#0/AOC#2 Status:Present; SN:A;")})
        EXPECT_EQ(zumra::digestTextOf(base + changed + "\n"), zumra::digestTextOf(base)) << changed;
    std::string later = base;
    later.replace(later.find("PN:Y"), 4, "PN:Z");
    EXPECT_EQ(zumra::digestTextOf(later), zumra::digestTextOf(base));
    std::string other = base;
    other.replace(other.find("SN:PSU1"), 7, "SN:PSU2");
    EXPECT_NE(zumra::digestTextOf(other), zumra::digestTextOf(base));
}

// Runs `body` in a child process with a PID namespace and a /proc of its
// own, so that the gateway's daemons of other roots on this machine are not
// seen; its text comes back ("SKIP ..." where such a namespace cannot be
// made).
std::string inOwnPidSpace(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "SKIP no pipe";
    const pid_t outer = fork();
    if (outer == 0) {
        ::close(fds[0]);
        auto say = [&](const std::string& text) {
            (void)!::write(fds[1], text.data(), text.size());
            _exit(0);
        };
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
            say(std::string("SKIP unshare: ") + strerror(errno));
        const pid_t inner = fork();
        if (inner == 0) {
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                say(std::string("SKIP /proc of its own: ") + strerror(errno));
            say(body());
        }
        int st = 0;
        waitpid(inner, &st, 0);
        _exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    waitpid(outer, &st, 0);
    return out;
}

namespace {

// The process's parameters with these wait time and restart counts
// (ZCMWaitTime, ZCMRebootCnt_S, ZCMRebootCnt_M), read again.
void setWatchParams(uint32_t waitTime, uint32_t rebootS, uint32_t rebootM, uint32_t interval = 60)
{
    Component* root = Component::getRoot();
    Component::WriteLock lock(root);
    zumra::ZumraSetup s {};
    root->getProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
    s.magic = zumra::kZumraMagic;
    const uint32_t p[5] = {128, interval, waitTime, rebootS, rebootM};
    memcpy(s.params, p, sizeof p);
    root->setProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
    zumra::ConfManager::reset();
}

} // namespace

// The ready poll of every gateway request, on this thread's wait record:
// with only some of the gateway's daemons running, (ZCMRebootCnt_S + 1)
// polls each followed by a wait of ZCMWaitTime seconds and traced, then 2
// without the request; with none running -200 at once; a request for the
// daemon status itself polls nothing.
TEST_F(ZumraParts, ReadyPollWaitsAsManyTimesAsItsParametersSay)
{
    auto setParams = [](uint32_t waitTime, uint32_t rebootS) { setWatchParams(waitTime, rebootS, 3); };
    namespace clk = sp::platform::clock;
    // One request: its result, its waits of a second or more (the
    // gateway's own short waits left out) and the polls traced.
    auto call = [](uint32_t id) {
        uint32_t state = 0;
        void* rec[2] = {nullptr, &state};
        const size_t traced = zumraRecords(0x0801, 0x03).size();
        clk::clearRequestedWaits();
        std::string out = std::to_string(zumra::GatewayCall(id, id == 0x30021 ? nullptr : rec)) + " waits";
        for (uint64_t us : clk::requestedWaitsUs())
            if (us >= 1000000)
                out += " " + std::to_string(us / 1000000);
        return out + " traced " + std::to_string(zumraRecords(0x0801, 0x03).size() - traced) + "\n";
    };
    struct Case {
        uint32_t waitTime, rebootS;
        const char* outcome;
    } cases[] = {
        {3, 0, "2 waits 3 traced 1\n"},
        {3, 2, "2 waits 3 3 3 traced 3\n"},
        {7, 1, "2 waits 7 7 traced 2\n"},
    };
    const std::string got = inOwnPidSpace([&] {
        setParams(3, 2);
        std::string out = call(0x30009);
        sp::remote::zug::test::Daemon some(sp::remote::zug::test::peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
        if (!eventually([] { return GetProcID("ZUG_DevStatus", nullptr) > 0; }))
            return std::string("the status daemon did not start");
        for (const Case& c : cases) {
            setParams(c.waitTime, c.rebootS);
            out += call(0x30009);
        }
        return out + call(0x30021);
    });
    if (got.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << got.substr(5) << ": the ready poll test needs a process space of its own";
    std::string expected = "-200 waits traced 0\n";
    for (const Case& c : cases)
        expected += c.outcome;
    expected += "2 waits traced 0\n";
    EXPECT_EQ(got, expected);
}

// The watch's check finding the gateway down (in a process space of its
// own, where no other root's gateway daemons are seen): the gateway
// stopped, 3 s, started, then ZCMWaitTime seconds, on this thread's wait
// record; with ZCMRebootCnt_M 0 one attempt only, traced with its count.
TEST_F(ZumraParts, WatchRestartsTheGatewayWithItsPauseAndWaitTime)
{
    setWatchParams(4, 0, 0);
    namespace clk = sp::platform::clock;
    fs::remove(root_.path("/var/opt/zumra/peers/zugdaemon.log"));
    const std::string got = inOwnPidSpace([&] {
        clk::clearRequestedWaits();
        const int answer = zumra::watchCheck();
        std::string out = answer == 1 ? "alive" : "down";
        out += " waits";
        for (uint64_t us : clk::requestedWaitsUs())
            if (us >= 1000000)
                out += " " + std::to_string(us / 1000000);
        out += " zugdaemon";
        for (const std::string& l : zugdaemonLog())
            out += " " + l;
        const auto checks = zumraRecords(0x0D04, 0x03);
        if (!checks.empty())
            out += " checked " + std::to_string(checks.back().words().at(1)) + "/" +
                   std::to_string(checks.back().words().at(2));
        return out;
    });
    if (got.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << got.substr(5) << ": the watch test needs a process space of its own";
    EXPECT_EQ(got, "down waits 3 4 zugdaemon stop start checked 2/1");
}

// The watch checks nothing while the process's gateway start is going on,
// however long the start's polls take: a check then would stop the
// daemons the start is waiting for. Its first check comes one interval
// after the start has ended. (Ten minutes are 0.6 s on the tests' clock.)
TEST_F(ZumraParts, WatchMakesItsFirstCheckAfterTheStartHasEnded)
{
    setWatchParams(4, 0, 0, 10);
    fs::remove(root_.path("/var/opt/zumra/peers/zugdaemon.log"));
    const std::string got = inOwnPidSpace([&] {
        const size_t before = zumraRecords(0x0D04, 0x03).size();
        pthread_t watch;
        if (pthread_create(&watch, nullptr, zumra::watchThread, nullptr) != 0)
            return std::string("no watch thread");
        // Two and a half intervals with the start still going on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::string out = "during the start:";
        for (const std::string& l : zugdaemonLog())
            out += " " + l;
        out += " checks " + std::to_string(zumraRecords(0x0D04, 0x03).size() - before);
        zumra::startEnded();
        const bool checked = static_cast<bool>(eventually([&] { return zumraRecords(0x0D04, 0x03).size() > before; }));
        out += "; after it:";
        for (const std::string& l : zugdaemonLog())
            out += " " + l;
        out += checked ? " checked" : " no check";
        zumra::g_stop = 1;
        zumra::wakeWatch();
        pthread_join(watch, nullptr);
        return out;
    });
    if (got.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << got.substr(5) << ": the watch test needs a process space of its own";
    EXPECT_EQ(got, "during the start: checks 0; after it: stop start checked");
}
