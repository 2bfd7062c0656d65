#pragma once
// Position of one unit in the component tree: the levels from the root
// down, each a component type number and a unit number. Text form
// "/SYSTEM#0/NODE#3"; the type names come from the process's name resolver.
// A tree path holds exactly one path: lists joined by ',' are split by
// their users first.

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace sp::sysobj {

class Component;

class TreePath {
public:
    static char delimita;  // '/' starts a level
    static char binder;    // '#' separates the type name from the number

    TreePath();
    explicit TreePath(const std::string& text);
    virtual ~TreePath();
    TreePath(const TreePath&) = default;
    TreePath& operator=(const TreePath&) = default;

    // Replaces the levels by those parsed from text. Bad text gives an empty
    // path and error traces; never throws.
    void fromString(const std::string& text);
    std::string toString() const;

    void add(int type, int number);
    // Appends the handle's level and caches the handle; null is refused
    // with SysobjException.
    virtual void add(Component* component);
    virtual void clear();

    int getPathCount() const { return static_cast<int>(levels_.size()); }
    int getTypeAt(unsigned index) const;
    int getNumberAt(unsigned index) const;

    // Resolves level by level from the root, appending each handle.
    bool getComponentList(std::vector<Component*>& list) const;
    // The resolved component (cached after the first successful resolution).
    Component* getComponent();

    // Binary forms: u32 count, then (i32 type, i32 number) per level, host
    // byte order.
    virtual std::ostream& write(std::ostream& out);
    virtual std::istream& read(std::istream& in);
    unsigned write(void* buffer, unsigned size) const;
    int read(const void* buffer, unsigned size);

    // Bytes of the binary form of this path.
    unsigned binarySize() const { return 4u + 8u * static_cast<unsigned>(levels_.size()); }

private:
    std::vector<std::pair<int, int>> levels_;
    Component* component_;
};

} // namespace sp::sysobj
