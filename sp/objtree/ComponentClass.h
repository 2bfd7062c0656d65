#pragma once
// What every unit of one component type has in common: features, actions,
// child counts and the property locator. The classes form one process-wide
// list (the class added last first), built while the tree is built and only
// read afterwards.
//
// ComponentVisitor / AbstractVisitor: a walk over the tree with a hook on
// the way down (which can prune) and one on the way up.

#include <map>
#include <string>
#include <vector>

namespace sp::sysobj {

class Action;
class Component;
class PropertyLocator;

class ComponentClass {
public:
    static ComponentClass* root;

    explicit ComponentClass(int type);
    ~ComponentClass();
    ComponentClass(const ComponentClass&) = delete;
    ComponentClass& operator=(const ComponentClass&) = delete;

    static void add(ComponentClass* c);
    static ComponentClass* get(int type);
    static ComponentClass* get() { return root; }
    static int getMaxComponentCount();
    static void deleteAll();

    int getType() const { return type_; }
    ComponentClass* getNext() const { return next_; }
    bool hasFeature(int feature) const;
    void addFeature(int feature);
    const std::vector<int>& getFeatures() const { return features_; }
    void addAction(int id, Action* action);
    // The null action when the class has none for the identifier.
    Action* getAction(int id) const;
    void getActionIds(std::vector<int>& ids) const;
    void addComponentCount(int childType, int count);
    int getComponentCount(int childType) const;
    void getComponentTypes(std::vector<int>& types) const;
    // Size of the subtree of one unit of this class.
    int getComponentCount() const;
    void setPropertyLocator(PropertyLocator* locator);
    PropertyLocator* getPropertyLocator() const { return locator_; }
    std::string toString() const;

private:
    ComponentClass* next_ = nullptr;
    int type_;
    std::vector<int> features_;
    PropertyLocator* locator_ = nullptr;  // owned
    std::map<int, Action*> actions_;
    std::map<int, int> childCounts_;
};

class ComponentVisitor {
public:
    virtual ~ComponentVisitor() = default;
    virtual void visit(Component* c) = 0;
};

class AbstractVisitor : public ComponentVisitor {
public:
    AbstractVisitor() = default;
    explicit AbstractVisitor(bool ownOnly) : ownOnly_(ownOnly) {}
    ~AbstractVisitor() override = default;

    // doTopDown; when it allows, each child (own children, and added
    // children unless ownOnly) in order; then doBottomUp.
    void visit(Component* c) override;
    virtual bool doTopDown(Component*) { return true; }
    virtual bool doBottomUp(Component*) { return true; }

    bool isOwnOnly() const { return ownOnly_; }

protected:
    bool ownOnly_ = true;
};

} // namespace sp::sysobj
