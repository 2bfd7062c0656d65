/*
 * Creates the resolver for one name and leaves every other name to the base factory.
 */
#include "tools/hapcmd/HCECmdSysObjFactory.h"

#include "modelsysobj/ModelProfileResolver.h"

HCECmdSysObjFactory::~HCECmdSysObjFactory() = default;

void* HCECmdSysObjFactory::createInstance(const std::string& name)
{
    // The inner cast picks the NameResolver base address before void* drops the type.
    if (name == "NameResolver")
        return static_cast<void*>(static_cast<sp::sysobj::NameResolver*>(new ModelProfileResolver()));
    return ModelSysobjFactory::createInstance(name);
}
