#pragma once
// Start-up of the component tree in one process: reads the tree
// configuration ("/sp/etc/sysobj.prop"), compiles the component
// specification into classes (through the compiled component cache), creates
// the name resolver, lock provider, node table and resources, hands them to
// Component, and builds or joins the one shared tree.
//
//   Builder b; b.setFactory(&factory); b.load(propsPath, actionPath);
//   b.build();   // then the builder may go; the tree stays

#include <map>
#include <string>
#include <vector>

#include "common/CppProperties.h"
#include "objtree/ComponentClass.h"

namespace sp::sysobj {

class Action;
class ComponentLockProvider;
class Factory;
class NameResolver;
class Resource;
class Specification;
class TreeConfig;

class Builder {
public:
    Builder();
    virtual ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void setFactory(Factory* factory) { factory_ = factory; }
    // Paths are system paths (put under the root when opened).
    void load(const std::string& path);
    void load(const std::string& path, const std::string& actionPath);
    void build();
    void build(const std::string& rootTypeName);

    NameResolver* getResolver();
    ComponentLockProvider* getLockProvider();
    class Initializer* getInitializer();
    Specification* getCompoSpec();
    Specification* getActionSpec();
    void getComponentNames(std::vector<std::string>& out);
    Action* getAction(const std::string& section);
    Action* getAction(const std::string& typeName, const std::string& actionName);
    Resource* getResource(const std::string& className, const std::string& name);
    int getResourceId(const std::string& name);
    int getResourceId();
    Resource* getResource();
    TreeConfig* getTreeConfig();

    const sp::util::config::CppProperties& configuration() const { return config_; }
    std::string getConfig(const std::string& key) const { return config_.getProperty(key); }

    // The directory part of a path (POSIX dirname), without a fixed buffer.
    static std::string dirName(const std::string& path);

protected:
    void init();
    void loadConfig(const std::string& path);
    void modifyPath(const std::string& key, const std::string& directory);
    void loadClass();
    void configResource();

private:
    sp::util::config::CppProperties config_;
    Factory* factory_;
    NameResolver* resolver_;
    ComponentLockProvider* provider_;
    TreeConfig* treeConfig_;
    Specification* compoSpec_;
    Specification* actionSpec_;
    std::map<std::string, Action*> actionCache_;
    std::map<std::string, Resource*> resourceCache_;
};

// Visits the whole tree after a (re)build to set the stored properties:
// zero bytes of their size on a fresh tree, resized to the new size when
// the tree version changed.
class Initializer : public AbstractVisitor {
public:
    Initializer();
    ~Initializer() override;

    void run(bool modify);
    bool doBottomUp(Component* c) override;
    // Hook of a subclass: adjust `data` (the stored bytes) to `size`;
    // returns whether it changed anything (then data is written back).
    virtual bool modifyProperty(int type, int key, unsigned size, std::vector<unsigned char>& data);
    Component* getComponent() const { return current_; }

protected:
    void initProperties(Component* c);
    void modifyProperties(Component* c);

private:
    bool modify_;
    Component* current_;
    std::vector<unsigned char> buffer_;
};

} // namespace sp::sysobj
