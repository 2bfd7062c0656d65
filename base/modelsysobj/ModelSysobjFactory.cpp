#include "modelsysobj/ModelSysobjFactory.h"

#include "modelsysobj/ModelProfileResolver.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/Builder.h"
#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"

#include <memory>

void* ModelSysobjFactory::createInstance(const std::string& name)
{
    // Each object leaves as a pointer to the base its caller casts it to.
    if (name == "VolatileDB")
        return static_cast<void*>(static_cast<sp::sysobj::Resource*>(new VolatileDB));
    if (name == "NameResolver")
        return static_cast<void*>(static_cast<sp::sysobj::NameResolver*>(new ModelProfileResolver));
    return sp::sysobj::Factory::createInstance(name);
}

void ModelSysobjFactory::registerDatabases()
{
    sp::sysobj::ResourceManager& rm = sp::sysobj::ResourceManager::getInstance();
    for (const char* db : {"SETUP", "FRU"}) {
        if (rm.getResourceId(db) != -1)
            continue;
        std::unique_ptr<sp::sysobj::Resource> r(static_cast<sp::sysobj::Resource*>(createInstance("BMCRelationalDB")));
        r->initialize(db);
        rm.addResource(db, r.release());
    }
}

void ModelSysobjFactory::startTree()
{
    registerDatabases();
    sp::sysobj::Builder builder;
    builder.setFactory(this);
    builder.load("/sp/etc/sysobj.prop", "/sp/etc/action_sysobj_init.csv");
    builder.build();
}
