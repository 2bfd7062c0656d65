#pragma once
// A handle that remembers the revision of its unit (and of every unit on its
// tree path) when it was made, and refuses to act once the unit was rebuilt
// meanwhile ("revision mismatched."). A handle that failed once stays
// unavailable; getEnableComponent() gives the nearest unchanged ancestor.

#include <string>
#include <utility>
#include <vector>

#include "objtree/TreePath.h"

namespace sp::sysobj {

class Component;

class ComponentAccessor {
public:
    class LocalTreePath : public TreePath {
    public:
        ~LocalTreePath() override;
        void add(Component* c) override;
        using TreePath::add;
        void clear() override;
        // A handle for level i; std::out_of_range beyond the levels.
        ComponentAccessor at(size_t i) const;
        size_t entryCount() const { return entries_.size(); }

    private:
        std::vector<std::pair<Component*, int>> entries_;
    };

    ComponentAccessor();
    explicit ComponentAccessor(Component* c);
    ComponentAccessor(Component* c, int revision);
    ComponentAccessor(int id, int revision);

    // The remembered revision; throws UnavailableComponentException.
    int evaluate();
    bool isAvailable();
    int getComponentId() const;
    int getRevision() const { return revision_; }
    std::string getPath() const { return path_.toString(); }
    int getPathSize() const { return path_.getPathCount(); }
    int getTypeAt(unsigned i) const { return path_.getTypeAt(i); }
    int getNumberAt(unsigned i) const { return path_.getNumberAt(i); }
    bool operator==(const ComponentAccessor& other) const;
    ComponentAccessor getEnableComponent();
    Component* getComponent() const { return component_; }

    void setType(int type);
    int getType();
    void setNumber(int no);
    int getNumber();
    int getProperty(int key, void* buf, unsigned len);
    int setProperty(int key, const void* buf, unsigned len);
    void getPropertyKeys(std::vector<int>& keys);
    int getPropertySize(int key);
    int createComponent(int type);
    int deleteComponent();
    bool contains(ComponentAccessor* other);
    void getComponent(std::vector<ComponentAccessor>& out, bool ownOnly);
    void getComponent(int type, std::vector<ComponentAccessor>& out);
    ComponentAccessor getComponent(int type, int no);
    void getFeatured(int feature, std::vector<ComponentAccessor>& out);
    void findComponent(int type, std::vector<ComponentAccessor>& out, bool includeSelf);
    void findFeatured(int feature, std::vector<ComponentAccessor>& out, bool includeSelf);
    ComponentAccessor getParent();
    void getParents(std::vector<ComponentAccessor>& out);
    void getParents(int type, std::vector<ComponentAccessor>& out);
    void getTreePath(TreePath& path);
    int doAction(int id, const void* in, unsigned inlen, void* out, unsigned outlen);
    bool hasAction(int id);
    void getActionIds(std::vector<int>& ids);

private:
    void take(Component* c);
    static void setupAccessor(const std::vector<Component*>& list, std::vector<ComponentAccessor>& out);
    // Runs op after the check; a refusal makes the handle unavailable and
    // is thrown again after the trace `event` with the words a, b.
    template <class F>
    auto guarded(unsigned long event, int a, int b, F op) -> decltype(op());

    bool available_;
    Component* component_;
    int revision_;
    LocalTreePath path_;
};

} // namespace sp::sysobj
