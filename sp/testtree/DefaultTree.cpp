#include "testtree/DefaultTree.h"

#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/VolatileDB.h"
#include "testsupport/TestRoot.h"

namespace sp::test {

void removeTreeStores()
{
    for (const char* s : {"sysobj.db", "setup", "fru", "SETUP", "FRU"})
        VolatileDB::unlinkStore(s);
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
