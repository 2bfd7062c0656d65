#pragma once
// The compiled component specification: a file of fixed-size records with
// every name already resolved to its number, mapped by each process that
// builds the tree so that a process start need not parse the
// specification.
//
// File (little-endian): header {"PMOC", 0x00010001}; per component a
// compo_spec_t followed by its property, sub-component, action and feature
// records; an end record (name id 0xFFFFFFFF, 12 zero bytes); the string
// count n, n string offsets (from the first string byte), the strings each
// with its NUL.
//
// The file lives under /tmp: it is written to a fresh file created
// exclusively beside it and renamed into place, never through a symbolic
// link, and it is used only when it is a regular file of this user (or
// root) that nobody else may write, and when every record, count, name id
// and string lies inside it.

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "objtree/SysobjException.h"

namespace sp::sysobj {

class Specification;
class NameResolver;
class Factory;
class Builder;

constexpr uint32_t CACHE_MAGIC = 0x434F4D50u;  // "PMOC"
constexpr uint32_t CACHE_VERSION = 0x00010001u;
constexpr uint32_t CACHE_END = 0xFFFFFFFFu;

struct file_header_t {
    uint32_t magic;
    uint32_t version;
};
struct compo_spec_t {
    uint32_t nameId;
    int32_t type;
    uint16_t propertyCount;
    uint16_t componentCount;
    uint16_t actionCount;
    uint16_t featureCount;
};
struct property_spec_t {
    uint32_t nameId;  // resource name
    int32_t key;
    uint32_t size;
};
struct subcompo_spec_t {
    uint32_t nameId;
    int32_t type;
    int32_t count;  // the reader uses the low 16 bits
};
struct action_spec_t {
    uint32_t nameId;
    int32_t id;
};
struct feature_spec_t {
    uint32_t nameId;
    int32_t type;
};

static_assert(sizeof(file_header_t) == 8, "header size");
static_assert(sizeof(compo_spec_t) == 16, "component record size");
static_assert(offsetof(compo_spec_t, type) == 4 && offsetof(compo_spec_t, propertyCount) == 8 &&
                  offsetof(compo_spec_t, componentCount) == 10 && offsetof(compo_spec_t, actionCount) == 12 &&
                  offsetof(compo_spec_t, featureCount) == 14,
              "component record offsets");
static_assert(sizeof(property_spec_t) == 12 && offsetof(property_spec_t, key) == 4 &&
                  offsetof(property_spec_t, size) == 8,
              "property record");
static_assert(sizeof(subcompo_spec_t) == 12 && offsetof(subcompo_spec_t, type) == 4 &&
                  offsetof(subcompo_spec_t, count) == 8,
              "sub-component record");
static_assert(sizeof(action_spec_t) == 8 && offsetof(action_spec_t, id) == 4, "action record");
static_assert(sizeof(feature_spec_t) == 8 && offsetof(feature_spec_t, type) == 4, "feature record");

// Sets `out` to the cursor and advances it by count records; throws
// SysobjException "out of range" when that passes `end`.
template <class T>
void forward_pointer(const unsigned char*& cursor, const unsigned char* end, const T*& out, size_t count)
{
    const size_t left = static_cast<size_t>(end - cursor);
    if (count > left / sizeof(T))
        throwSysobj("Builder", "forward_pointer", 269, "out of range");
    out = reinterpret_cast<const T*>(cursor);
    cursor += count * sizeof(T);
}

struct ComponentSpec {
    const compo_spec_t* component = nullptr;
    const property_spec_t* properties = nullptr;
    int propertyCount = 0;
    const subcompo_spec_t* components = nullptr;
    int componentCount = 0;
    const action_spec_t* actions = nullptr;
    int actionCount = 0;
    const feature_spec_t* features = nullptr;
    int featureCount = 0;
};

class ComponentCSVCacheSave {
public:
    ComponentCSVCacheSave(Specification* spec, NameResolver* resolver) : spec_(spec), resolver_(resolver) {}
    // Writes the cache file (a system path); true when it was written whole.
    bool save(const std::string& path);
    void getComponentNames(std::vector<std::string>& names);
    uint32_t getNameId(const std::string& name);

private:
    void buildClass(const std::string& name, compo_spec_t& record);
    void buildProperties(const std::string& name, std::vector<property_spec_t>& records);
    void buildComposition(const std::string& name, std::vector<subcompo_spec_t>& records);
    void buildAction(const std::string& name, std::vector<action_spec_t>& records);
    void buildFeature(const std::string& name, std::vector<feature_spec_t>& records);

    Specification* spec_;
    NameResolver* resolver_;
    std::vector<std::string> strings_;
};

class ComponentCSVCache {
public:
    ComponentCSVCache();
    virtual ~ComponentCSVCache();
    ComponentCSVCache(const ComponentCSVCache&) = delete;
    ComponentCSVCache& operator=(const ComponentCSVCache&) = delete;

    // Maps and checks the file (a system path); false when it is missing,
    // unsafe or malformed (the reason goes to a debug trace and lastError()).
    bool load(const std::string& path);
    // Creates the component classes.
    bool build(Specification* actionSpec, Factory* factory, Builder* builder);

    const std::vector<ComponentSpec*>& specs() const { return specs_; }
    const std::string& lastError() const { return lastError_; }
    // The string of a name id; throws "out of range" outside the table.
    std::string string(uint32_t id) const;

private:
    void unmap();
    void buildClass(ComponentSpec* s, Factory* factory, Builder* builder, bool withActions);

    std::vector<ComponentSpec*> specs_;
    const uint32_t* offsets_;
    int stringCount_;
    std::map<int, int> resourceIds_;
    void* map_;
    size_t mapLength_;
    const char* strings_;
    size_t stringBytes_;
    std::string lastError_;
};

} // namespace sp::sysobj
