// Damaged input files through the product paths that read them: the engine
// configuration, plug-ins and tables (HCE::load), the component
// specification, tree properties, database files and shared stores (the
// start-up of the tree). Each file kind is truncated, replaced by random
// bytes, emptied, given oversized counts or a cycle, replaced by a FIFO or a
// link to a device; every case runs in a child process that must end on its
// own within a bound (no crash, no hang), and whatever fails says which file.

#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/BMCRelationalDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/SemRWLock.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sp::hce::hce::HCE;

constexpr int kBoundMs = 20000;  // a case that runs longer hangs

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a child reports: how it ended and the text of its error (empty when
// the operation succeeded).
struct Outcome {
    bool ended = false;   // exited by itself within the bound
    bool failed = false;  // the operation reported an error
    std::string text;
    int status = -1;      // wait status of the child
};

Outcome inChild(const std::function<std::string()>& operation)
{
    int p[2];
    if (pipe(p) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string text;
        try {
            text = "OK";
            std::string err = operation();
            if (!err.empty())
                text = "ERR " + err;
        } catch (const std::exception& e) {
            text = std::string("ERR ") + e.what();
        } catch (...) {
            text = "ERR (unknown exception)";
        }
        (void)!write(p[1], text.data(), text.size());
        _exit(0);
    }
    close(p[1]);
    std::string text;
    char buf[4096];
    Outcome o;
    bool timedOut = false;
    const time_t start = ::time(nullptr);
    for (;;) {
        pollfd pf{p[0], POLLIN, 0};
        if (poll(&pf, 1, kBoundMs) <= 0 || ::time(nullptr) - start > kBoundMs / 1000) {
            timedOut = true;
            break;
        }
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0)
            break;  // the child closed its end: it is ending
        text.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    int st = 0;
    if (timedOut)
        kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    if (timedOut)
        return o;  // hung
    o.status = st;
    o.ended = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    o.failed = text.rfind("ERR ", 0) == 0;
    o.text = o.failed ? text.substr(4) : text;
    return o;
}

class DamagedInput : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // A FIFO or link left by the previous case goes first.
        for (const char* f : {"/sp/etc", "/sp/lib", "/sp/tables", "/conf", "/tmp"})
            fs::remove_all(root_.path(f));
        fs::create_directories(root_.path("/tmp"));
        sp::test::installTreeConfiguration(root_.dir());
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf",
                        "hapmodule.number=1\nhapmodule.file.0=sp/lib/libzq_hap_DMG.so\n"
                        "haptable.number=1\nhaptable.file.0=sp/tables/DMG_T.csv\n");
        // A real shared object of this machine, under a plug-in's name.
        goodPlugin_ = slurp(sp::test::binaryDir() + "/lib/libsp_platform.so");
        root_.writeFile("/sp/lib/libzq_hap_DMG.so", goodPlugin_);
        root_.writeFile("/sp/tables/DMG_T.csv", "FORMAT,0\nVERSION,1\n,START\n,END\n");
        cleanIpc();
    }
    void TearDown() override { cleanIpc(); }
    static void cleanIpc()
    {
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
    // Puts something odd in a file's place.
    void replace(const std::string& sys, const std::string& bytes) { root_.writeFile(sys, bytes); }
    void fifo(const std::string& sys)
    {
        fs::remove(root_.path(sys));
        ASSERT_EQ(mkfifo(root_.path(sys).c_str(), 0600), 0);
    }
    void link(const std::string& sys, const std::string& target)
    {
        fs::remove(root_.path(sys));
        ASSERT_EQ(symlink(target.c_str(), root_.path(sys).c_str()), 0);
    }
    std::string goodPlugin_;
};

std::string loadEngine()
{
    HCE::getInstance()->load(true);
    return "";
}

std::string startTree()
{
    sp::test::startDefaultTree();
    sp::sysobj::Component::deleteAll();
    return "";
}

TEST_F(DamagedInput, EveryFileKind_FailsClearlyNamingThePath)
{
    const std::string hceConf = "/sp/etc/hce.conf";
    const std::string plugin = "/sp/lib/libzq_hap_DMG.so";
    const std::string table = "/sp/tables/DMG_T.csv";
    const std::string spec = "/sp/etc/compo_sysobj.csv";
    const std::string props = "/sp/etc/sysobj.prop";
    const std::string setupDb = "/conf/sp/db/setup.db";
    const std::string store = "/dev/shm/sp_vdb.sysobj.db";

    struct Case {
        std::string name;
        std::function<void()> damage;
        std::function<std::string()> operation;
        std::string names;  // the path the error must name
    };
    const std::string specText = root_.readFile(spec);
    std::vector<Case> cases = {
        // The engine's configuration.
        {"engine configuration truncated", [&] { replace(hceConf, "hapmodule.num"); }, loadEngine, hceConf},
        {"engine configuration random", [&] { replace(hceConf, randomBytes(3000, 1)); }, loadEngine, hceConf},
        {"engine configuration empty", [&] { replace(hceConf, ""); }, loadEngine, hceConf},
        {"engine configuration oversized count",
         [&] { replace(hceConf, "hapmodule.loading.err.mode=continue\nhapmodule.number=999999999999\n"); },
         loadEngine, hceConf},
        {"engine configuration oversized nesting limit",
         [&] { replace(hceConf, "hapmodule.number=0\nhaptable.number=0\nhaptable.nest.exec.limit=4294967295\n"); },
         loadEngine, hceConf},
        {"engine configuration a FIFO", [&] { fifo(hceConf); }, loadEngine, hceConf},
        {"engine configuration a link to a device", [&] { link(hceConf, "/dev/zero"); }, loadEngine, hceConf},
        // A plug-in.
        {"plug-in truncated", [&] { replace(plugin, goodPlugin_.substr(0, goodPlugin_.size() / 2)); }, loadEngine,
         plugin},
        {"plug-in header only", [&] { replace(plugin, goodPlugin_.substr(0, 64)); }, loadEngine, plugin},
        {"plug-in random", [&] { replace(plugin, "\x7f" "ELF" + randomBytes(9000, 2)); }, loadEngine, plugin},
        {"plug-in of another machine",
         [&] {
             std::string f = goodPlugin_;
             f[18] = 2;  // e_machine
             f[19] = 0;
             replace(plugin, f);
         },
         loadEngine, plugin},
        {"plug-in empty", [&] { replace(plugin, ""); }, loadEngine, plugin},
        {"plug-in a FIFO", [&] { fifo(plugin); }, loadEngine, plugin},
        {"plug-in a link to a device", [&] { link(plugin, "/dev/zero"); }, loadEngine, plugin},
        // A table.
        {"table truncated", [&] { replace(table, "FORMAT,0\nVERSION,1\n,STA"); }, loadEngine, table},
        {"table random", [&] { replace(table, randomBytes(5000, 3)); }, loadEngine, table},
        {"table empty", [&] { replace(table, ""); }, loadEngine, table},
        {"table a FIFO", [&] { fifo(table); }, loadEngine, table},
        {"table a link to a device", [&] { link(table, "/dev/zero"); }, loadEngine, table},
        // The component specification and the tree's properties.
        {"specification truncated in a row",
         [&] {
             // Cut inside the size of a property row a third into the file.
             const size_t row = specText.find("\nproperty,", specText.size() / 3);
             replace(spec, specText.substr(0, specText.find(',', specText.find(',', row + 10) + 1) + 1));
         },
         startTree, spec},
        {"specification empty", [&] { replace(spec, ""); }, startTree, spec},
        {"specification oversized count",
         [&] {
             std::string s = specText;
             const size_t at = s.find("component,");
             s.insert(s.find(',', at + 10) + 1, "99999");
             replace(spec, s);
         },
         startTree, spec},
        {"specification with a cycle",
         [&] {
             // The root type's first section gets itself as a sub-component.
             std::string s = specText;
             const size_t at = s.find("component,");
             s.insert(at, "component,SYSTEM,1\n");
             replace(spec, s);
         },
         startTree, spec},
        {"specification a FIFO", [&] { fifo(spec); }, startTree, spec},
        {"specification a link to a device", [&] { link(spec, "/dev/zero"); }, startTree, spec},
        {"tree properties a FIFO", [&] { fifo(props); }, startTree, props},
        // A database file.
        {"database truncated in a record",
         [&] {
             sp::sysobj::BMCRelationalDB db;
             db.initialize("SETUP");
             db.setValue("sysobj3.258", std::string(300, 'v'));
             db.setValue("sysobj4.258", std::string(300, 'w'));
             const std::string f = root_.readFile(setupDb);
             replace(setupDb, f.substr(0, 16 + 352 + 100));
         },
         startTree, setupDb},
        {"database random",
         [&] {
             std::string f = randomBytes(32768, 4);
             f.replace(12, 4, std::string("\x10\0\0\0", 4));
             f[16] = 's';
             replace(setupDb, f);
         },
         startTree, setupDb},
        {"database a FIFO", [&] { fs::create_directories(root_.path("/conf/sp/db")); fifo(setupDb); }, startTree,
         setupDb},
        {"database emptied", [&] { replace(setupDb, ""); }, startTree, setupDb},
        {"database cut inside its header", [&] { replace(setupDb, std::string("dbfile\0\0\0\0", 10)); }, startTree,
         setupDb},
        {"database a link",
         [&] {
             root_.writeFile("/tmp/other.db", "");
             fs::create_directories(root_.path("/conf/sp/db"));
             link(setupDb, root_.path("/tmp/other.db"));
         },
         startTree, setupDb},
        // The tree's shared store.
        {"shared store truncated",
         [&] {
             int fd = shm_open("/sp_vdb.sysobj.db", O_RDWR | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ftruncate(fd, 8192), 0);
             ASSERT_EQ(write(fd, "VDB1", 4), 4);
             close(fd);
         },
         startTree, store},
        {"shared store random",
         [&] {
             int fd = shm_open("/sp_vdb.sysobj.db", O_RDWR | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             const std::string r = randomBytes(1u << 20, 5);
             ASSERT_EQ(write(fd, r.data(), r.size()), static_cast<ssize_t>(r.size()));
             close(fd);
         },
         startTree, store},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the sound files.
        SetUp();
        c.damage();
        const Outcome o = inChild(c.operation);
        EXPECT_TRUE(o.ended) << "crashed or hung: wait status " << o.status;
        EXPECT_TRUE(o.failed) << o.text;
        EXPECT_NE(o.text.find(c.names), std::string::npos) << o.text;
        cleanIpc();
    }
}

} // namespace
