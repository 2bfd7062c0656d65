#pragma once
// Interface of the unit locks of the component tree. The builder creates the
// provider named by "sysobj.lock.provider", gives it a copy of the tree
// configuration and hands it to the component handles.

#include <iosfwd>
#include <string>

#include "common/CppProperties.h"
#include "objtree/EventListener.h"

namespace sp::sysobj {

class Component;

class ComponentLockProvider : public EventListener {
public:
    ComponentLockProvider();
    ~ComponentLockProvider() override;
    ComponentLockProvider(const ComponentLockProvider&) = delete;
    ComponentLockProvider& operator=(const ComponentLockProvider&) = delete;

    // Event 0 (the tree changed) re-runs configure().
    void update(void* source, int event) override;
    virtual void setConfiguration(const std::string& key, const std::string& value);
    virtual void setConfigurations(const sp::util::config::CppProperties& properties);
    virtual void initialize() = 0;
    virtual void readLock(Component* c) = 0;
    virtual void readUnlock(Component* c) = 0;
    virtual void writeLock(Component* c) = 0;
    virtual void writeUnlock(Component* c) = 0;
    virtual void write(std::ostream& out);
    virtual void setup();
    virtual void configure();

protected:
    sp::util::config::CppProperties configuration_;
};

} // namespace sp::sysobj
