#pragma once
// The model's component factory: "VolatileDB" (the shared store of the
// node table and of the properties kept in memory) and "NameResolver" (the
// model's resolver), "NumberComponent" (the model's unit numbering action);
// every other name goes to the tree's own factory.

#include "objtree/Factory.h"

class ModelSysobjFactory : public sp::sysobj::Factory {
public:
    ModelSysobjFactory() = default;
    ~ModelSysobjFactory() override = default;
    void* createInstance(const std::string& name) override;
};
