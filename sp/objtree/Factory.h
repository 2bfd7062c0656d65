#pragma once
// Creates the classes the builder needs by name. A host program passes a
// subclass that answers the names it supplies itself (at least the resource
// class named by "sysobj.res.type", "VolatileDB" by default) and hands every
// other name to this base class.

#include <string>

namespace sp::sysobj {

class Factory {
public:
    Factory() = default;
    virtual ~Factory();
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // A new object of the named class; the caller casts it to the kind it
    // asked for and owns it. Unknown names throw SysobjException
    // "invalid args". The pointer is that of the base the caller casts to:
    // Action (action classes), ComponentLockProvider, Resource (stores such
    // as "VolatileDB" and "BMCRelationalDB"), PropertyLocator, NameResolver,
    // Specification, Initializer; a subclass returns its objects the same
    // way (static_cast<void*>(static_cast<Resource*>(p))).
    virtual void* createInstance(const std::string& name);
};

} // namespace sp::sysobj
