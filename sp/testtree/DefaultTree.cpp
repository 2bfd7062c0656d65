/*
 * Sets up, starts and clears a component tree for test programs. prepareDefaultTree comes before
 * startDefaultTree, which builds from the configuration the former installs. The two remove
 * functions clear what can outlive a process: named stores and System V objects.
 * installEnginePlugins only writes links and configuration files, without touching the tree.
 */
#include "testtree/DefaultTree.h"

#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/LockMemory.h"
#include "objtree/SemRWLock.h"
#include "testsupport/TestRoot.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <filesystem>
#include <fstream>

namespace sp::test {

void removeTreeStores()
{
    for (const char* s : {"sysobj.db", "setup", "fru", "SETUP", "FRU"})
        VolatileDB::unlinkStore(s);
}

void removeTreeIpc()
{
    // Size 0 without IPC_CREAT only looks up an existing set; when there is none the id is
    // negative and nothing is removed.
    int id = semget(sp::sysobj::SemRWLock::KEY, 0, 0);
    if (id >= 0)
        semctl(id, 0, IPC_RMID);
    int shm = shmget(sp::sysobj::LockMemory::SHM_KEY, 0, 0);
    if (shm >= 0)
        shmctl(shm, IPC_RMID, nullptr);
}

void prepareDefaultTree(const std::string& rootDir)
{
    installTreeConfiguration(rootDir);
    removeTreeStores();
}

void startDefaultTree()
{
    static ModelSysobjFactory factory;
    sp::model::startTree(factory);
}

void installEnginePlugins(const std::string& rootDir,
                          const std::vector<std::pair<std::string, std::string>>& plugins)
{
    namespace fs = std::filesystem;
    fs::create_directories(rootDir + "/sp/lib");
    fs::create_directories(rootDir + "/sp/etc");
    std::ofstream conf(rootDir + "/sp/etc/hce.conf");
    conf << "hapmodule.number=" << plugins.size() << "\n";
    // Two plug-ins give number=2, then file.0 and file.1. create_symlink throws when the installed
    // name already exists, so names must be unique.
    for (size_t i = 0; i < plugins.size(); ++i) {
        fs::create_symlink(plugins[i].first, rootDir + "/sp/lib/" + plugins[i].second);
        conf << "hapmodule.file." << i << "=sp/lib/" << plugins[i].second << "\n";
    }
    conf << "haptable.number=0\nhapmodule.exec.exclusion.control=off\n";
    std::ofstream(rootDir + "/sp/etc/sppath.conf") << "path.hce.conf = /sp/etc/hce.conf\n";
}

} // namespace sp::test
