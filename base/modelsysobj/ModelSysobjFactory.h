#pragma once
// The model's component factory: "VolatileDB" (the shared store of the
// node table and of the properties kept in memory) and "NameResolver" (the
// model's resolver); every other name goes to the tree's own factory.

#include "objtree/Factory.h"

class ModelSysobjFactory : public sp::sysobj::Factory {
public:
    ModelSysobjFactory() = default;
    ~ModelSysobjFactory() override = default;
    void* createInstance(const std::string& name) override;

    // Registers the model's persistent databases ("SETUP" and "FRU", files
    // of class BMCRelationalDB) with the resource manager, unless a resource
    // of that name is there already. A host program calls it before it builds
    // or joins the tree; otherwise the builder would make them in-memory
    // stores and setup and FRU data would not survive a restart.
    void registerDatabases();

    // What a host program does at start-up with the installed configuration
    // ("/sp/etc/sysobj.prop" and its action list): registers the databases,
    // then builds the component tree, or joins the tree another process
    // built. The factory must live as long as the tree. Throws what the
    // builder throws.
    void startTree();
};
