#pragma once
// Component factory of the command-line tools: the model's factory (its
// in-memory store and everything else it makes), with the model's profile
// resolver answering "NameResolver".

#include "modelsysobj/ModelSysobjFactory.h"

class HCECmdSysObjFactory : public ModelSysobjFactory {
public:
    HCECmdSysObjFactory() = default;
    ~HCECmdSysObjFactory() override;
    void* createInstance(const std::string& name) override;
};
