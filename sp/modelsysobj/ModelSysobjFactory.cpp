#include "modelsysobj/ModelSysobjFactory.h"

#include "modelsysobj/ModelProfileResolver.h"
#include "modelsysobj/NumberComponent.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/Resource.h"

void* ModelSysobjFactory::createInstance(const std::string& name)
{
    // Each object leaves as a pointer to the base its caller casts it to.
    if (name == "VolatileDB")
        return static_cast<void*>(static_cast<sp::sysobj::Resource*>(new VolatileDB));
    if (name == "NameResolver")
        return static_cast<void*>(static_cast<sp::sysobj::NameResolver*>(new ModelProfileResolver));
    if (name == "NumberComponent")
        return static_cast<void*>(static_cast<sp::sysobj::Action*>(new NumberComponent));
    return sp::sysobj::Factory::createInstance(name);
}
