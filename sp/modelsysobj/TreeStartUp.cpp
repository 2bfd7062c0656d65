#include "modelsysobj/TreeStartUp.h"

#include "objtree/Builder.h"
#include "objtree/Factory.h"
#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"

#include <memory>

namespace sp::model {

void registerDatabases(sp::sysobj::Factory& factory)
{
    sp::sysobj::ResourceManager& rm = sp::sysobj::ResourceManager::getInstance();
    for (const char* db : {"SETUP", "FRU"}) {
        if (rm.getResourceId(db) != -1)
            continue;
        std::unique_ptr<sp::sysobj::Resource> r(
            static_cast<sp::sysobj::Resource*>(factory.createInstance("BMCRelationalDB")));
        r->initialize(db);
        rm.addResource(db, r.release());
    }
}

void startTree(sp::sysobj::Factory& factory)
{
    registerDatabases(factory);
    sp::sysobj::Builder builder;
    builder.setFactory(&factory);
    builder.load("/sp/etc/sysobj.prop", "/sp/etc/action_sysobj_init.csv");
    builder.build();
}

} // namespace sp::model
