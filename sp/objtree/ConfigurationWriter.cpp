#include "objtree/ConfigurationWriter.h"

#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/PropertyLocator.h"
#include "objtree/ResourceManager.h"

#include <iostream>
#include <string>
#include <vector>

namespace sp::sysobj {

ConfigurationWriter::ConfigurationWriter() : AbstractVisitor(true), out_(&std::cout) {}

ConfigurationWriter::ConfigurationWriter(bool ownOnly, std::ostream& out) : AbstractVisitor(ownOnly), out_(&out) {}

bool ConfigurationWriter::doTopDown(Component* c)
{
    if (options_ & 1)
        writeComponent(c);
    if (options_ & 2)
        writeProperties(c);
    ++depth_;
    return true;
}

bool ConfigurationWriter::doBottomUp(Component*)
{
    --depth_;
    return true;
}

void ConfigurationWriter::writeComponent(Component* c)
{
    NameResolver* r = Component::getNameResolver();
    const int type = c->getType();
    *out_ << std::string(static_cast<size_t>(depth_ * 2), ' ') << (r ? r->getComponentName(type) : std::string())
          << " #" << c->getNo() << " " << "(id:" << c->getComponentId() << " type:" << type << ")" << std::endl;
}

void ConfigurationWriter::writeProperties(Component* c)
{
    ComponentClass* cls = ComponentClass::get(c->getType());
    if (!cls || !cls->getPropertyLocator())
        return;
    PropertyLocator* loc = cls->getPropertyLocator();
    NameResolver* r = Component::getNameResolver();
    ResourceManager& rm = ResourceManager::getInstance();
    std::vector<int> keys;
    loc->getPropertyKeys(keys);
    for (int key : keys) {
        const PropertyAccessor& a = loc->getAccessor(key);
        Resource* res = rm.getResource(c->getComponentId(), a.getResourceId());
        *out_ << std::string(static_cast<size_t>(depth_ * 2), ' ') << "  +--- "
              << (r ? r->getPropertyName(key) : std::string()) << " (" << "key:" << key
              << " size:" << loc->getPropertySize(key) << " res:" << (res ? rm.getResourceName(res) : std::string())
              << ")" << std::endl;
    }
}

} // namespace sp::sysobj
