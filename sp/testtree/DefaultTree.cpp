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

namespace sp::test {

void removeTreeStores()
{
    for (const char* s : {"sysobj.db", "setup", "fru", "SETUP", "FRU"})
        VolatileDB::unlinkStore(s);
}

void removeTreeIpc()
{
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

} // namespace sp::test
