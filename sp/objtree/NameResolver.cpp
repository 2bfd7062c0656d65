#include "objtree/NameResolver.h"

#include "objtree/Counter.h"
#include "objtree/TreeTrace.h"

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace sp::sysobj {

namespace {
int pidNow() { return static_cast<int>(getpid()); }
} // namespace

// --- NameResolverDictionary --------------------------------------------------

std::string NameResolverDictionary::getName(int value) const
{
    auto it = latest_.find(value);
    return it == latest_.end() ? std::string() : it->second;
}

int NameResolverDictionary::getValue(const std::string& name) const
{
    auto it = values_.find(name);
    return it == values_.end() ? -1 : it->second;
}

void NameResolverDictionary::setValue(const std::string& name, int value)
{
    auto it = values_.find(name);
    if (it == values_.end()) {
        values_.emplace(name, value);
        order_.push_back(name);
        latest_[value] = name;
        if (value > highest_)
            highest_ = value;
        return;
    }
    if (it->second == value)
        return;
    char text[256];
    snprintf(text, sizeof(text), "[%5d.%5d] %s:%d (not %d)", pidNow(), Counter::currentThreadId(), name.c_str(),
             it->second, value);
    trace::debugText(0x10303UL, text);
}

int NameResolverDictionary::addName(const std::string& name)
{
    const int v = highest_ + 1;
    setValue(name, v);
    return highest_;
}

std::istream& NameResolverDictionary::read(std::istream& in)
{
    int count = 0;
    in >> count;
    for (int i = 0; i < count && in; ++i) {
        std::string name;
        int value = -1;
        in >> name >> value;
        if (name.empty() && value == -1)
            continue;
        setValue(name, value);
    }
    return in;
}

std::ostream& NameResolverDictionary::write(std::ostream& out) const
{
    out << order_.size() << '\n';
    for (const auto& name : order_)
        out << name << '\n' << getValue(name) << '\n';
    return out;
}

std::string NameResolverDictionary::toString() const
{
    std::ostringstream s;
    for (const auto& name : order_)
        s << name << ':' << getValue(name) << '\n';
    return s.str();
}

NameResolverDictionary& NameResolver::Dictionary::get()
{
    if (!dict_)
        dict_ = std::make_unique<NameResolverDictionary>();
    return *dict_;
}

// --- NameResolver --------------------------------------------------------------

NameResolver::NameResolver()
{
    dict(COMPONENT).setValue("NullComponent", 0);
    dict(COMPONENT).setValue("Exclusive", 1);
    dict(ACTION).setValue("NoOperation", 0);
    dict(PROPERTY);
}

NameResolver::~NameResolver() = default;

int NameResolver::getComponentType(const std::string& name)
{
    NameResolverDictionary& d = dict(COMPONENT);
    const int v = d.getValue(name);
    if (v != -1)
        return v;
    const int added = d.addName(name);
    char text[256];
    snprintf(text, sizeof(text), "[%5d.%5d] %s is added.", pidNow(), Counter::currentThreadId(), name.c_str());
    trace::debugText(0x10302UL, text);
    return added;
}

std::string NameResolver::getComponentName(int value) { return dict(COMPONENT).getName(value); }

int NameResolver::lookupTraced(int dictionary, const std::string& name, unsigned long traceId)
{
    const int v = dict(dictionary).getValue(name);
    if (v != -1)
        return v;
    char text[256];
    snprintf(text, sizeof(text), "[%5d.%5d] %s is not found.", pidNow(), Counter::currentThreadId(), name.c_str());
    trace::debugText(traceId, text);
    return -1;
}

int NameResolver::getActionId(const std::string& name) { return lookupTraced(ACTION, name, 0x10301UL); }
std::string NameResolver::getActionName(int value) { return dict(ACTION).getName(value); }
int NameResolver::getPropertyKey(const std::string& name) { return lookupTraced(PROPERTY, name, 0x10300UL); }
std::string NameResolver::getPropertyName(int value) { return dict(PROPERTY).getName(value); }

int NameResolver::getValue(int dictionary, const std::string& name)
{
    auto it = dictionaries_.find(dictionary);
    if (it == dictionaries_.end())
        return -1;
    return it->second.getValue(name);
}

std::string NameResolver::getName(int dictionary, int value)
{
    auto it = dictionaries_.find(dictionary);
    if (it == dictionaries_.end())
        return std::string();
    return it->second.getName(value);
}

void NameResolver::setComponentType(const std::string& name, int value) { dict(COMPONENT).setValue(name, value); }
void NameResolver::setActionId(const std::string& name, int value) { dict(ACTION).setValue(name, value); }
void NameResolver::setPropertyKey(const std::string& name, int value) { dict(PROPERTY).setValue(name, value); }
void NameResolver::setDictionaryEntry(int dictionary, const std::string& name, int value)
{
    dict(dictionary).setValue(name, value);
}

std::ostream& NameResolver::write(std::ostream& out)
{
    out << dictionaries_.size() << '\n';
    for (auto& kv : dictionaries_) {
        out << kv.first << '\n';
        kv.second.write(out);
    }
    return out;
}

std::istream& NameResolver::read(std::istream& in)
{
    dictionaries_.clear();
    int count = 0;
    in >> count;
    for (int i = 0; i < count && in; ++i) {
        int number = 0;
        if (!(in >> number))
            break;
        dictionaries_[number].read(in);
    }
    return in;
}

long NameResolver::save(const std::string& path)
{
    if (path.empty())
        return 0;
    std::ofstream f(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!f.is_open())
        return -1;
    write(f);
    f.flush();
    return static_cast<long>(f.tellp());
}

long NameResolver::load(const std::string& path)
{
    if (path.empty())
        return 0;
    std::ifstream f(path, std::ios::in | std::ios::binary);
    if (!f.is_open())
        return -1;
    read(f);
    return static_cast<long>(f.tellg());
}

std::string NameResolver::toString()
{
    std::ostringstream s;
    s << "Component\n" << dict(COMPONENT).toString() << '\n';
    s << "Action\n" << dict(ACTION).toString() << '\n';
    s << "Property\n" << dict(PROPERTY).toString() << '\n';
    return s.str();
}

} // namespace sp::sysobj
