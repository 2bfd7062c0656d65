#pragma once
// Names and numbers of the component tree: component type names ("SYSTEM")
// to type numbers, property key names to keys, action names to action
// identifiers, and back. Dictionaries: 0 component types, 1 actions,
// 2 property keys; further numbers may be created by the set operations.

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sp::sysobj {

class NameResolverDictionary {
public:
    // The most recently added name of `value`; "" when none.
    std::string getName(int value) const;
    // -1 when absent.
    int getValue(const std::string& name) const;
    // A name keeps the value it was first given.
    void setValue(const std::string& name, int value);
    // Adds `name` with the next value above the highest; returns it.
    int addName(const std::string& name);
    std::istream& read(std::istream& in);
    std::ostream& write(std::ostream& out) const;
    std::string toString() const;
    size_t size() const { return order_.size(); }

private:
    std::map<std::string, int> values_;
    std::vector<std::string> order_;  // insertion order
    // Each value's most recently added name: a name is looked up by value
    // for every unit path made into text.
    std::unordered_map<int, std::string> latest_;
    int highest_ = 0;
};

class NameResolver {
public:
    // Owns one dictionary, created on first use.
    class Dictionary {
    public:
        NameResolverDictionary& get();
        const NameResolverDictionary* peek() const { return dict_.get(); }
        std::string getName(int value) { return get().getName(value); }
        int getValue(const std::string& name) { return get().getValue(name); }
        void setValue(const std::string& name, int value) { get().setValue(name, value); }
        int addName(const std::string& name) { return get().addName(name); }
        std::istream& read(std::istream& in) { return get().read(in); }
        std::ostream& write(std::ostream& out) { return get().write(out); }
        std::string toString() { return get().toString(); }

    private:
        std::unique_ptr<NameResolverDictionary> dict_;
    };

    NameResolver();
    virtual ~NameResolver();
    NameResolver(const NameResolver&) = delete;
    NameResolver& operator=(const NameResolver&) = delete;

    virtual int getComponentType(const std::string& name);
    virtual std::string getComponentName(int value);
    virtual int getActionId(const std::string& name);
    virtual std::string getActionName(int value);
    virtual int getPropertyKey(const std::string& name);
    virtual std::string getPropertyName(int value);
    virtual int getValue(int dictionary, const std::string& name);
    virtual std::string getName(int dictionary, int value);

    void setComponentType(const std::string& name, int value);
    void setActionId(const std::string& name, int value);
    void setPropertyKey(const std::string& name, int value);
    void setDictionaryEntry(int dictionary, const std::string& name, int value);

    std::ostream& write(std::ostream& out);
    std::istream& read(std::istream& in);
    // Bytes written; 0 for an empty path; -1 when the file cannot be opened.
    long save(const std::string& path);
    // Read position afterwards; 0 for an empty path; -1 when unopenable.
    long load(const std::string& path);
    std::string toString();

    enum { COMPONENT = 0, ACTION = 1, PROPERTY = 2 };

private:
    NameResolverDictionary& dict(int n) { return dictionaries_[n].get(); }
    int lookupTraced(int dictionary, const std::string& name, unsigned long traceId);

    std::map<int, Dictionary> dictionaries_;
};

} // namespace sp::sysobj
