#include "objtree/ComponentLockProvider.h"

#include <vector>

namespace sp::sysobj {

ComponentLockProvider::ComponentLockProvider() : configuration_(false) {}

ComponentLockProvider::~ComponentLockProvider() = default;

void ComponentLockProvider::update(void* /*source*/, int event)
{
    if (event == 0)
        configure();
}

void ComponentLockProvider::setConfiguration(const std::string& key, const std::string& value)
{
    configuration_.setProperty(key, value);
}

void ComponentLockProvider::setConfigurations(const sp::util::config::CppProperties& properties)
{
    configuration_.clear();
    std::vector<std::string> keys;
    properties.getKeys(keys);
    for (const auto& k : keys)
        configuration_.setProperty(k, properties.getProperty(k));
    configuration_.setModified(properties.isModified());
}

void ComponentLockProvider::write(std::ostream& /*out*/) {}

void ComponentLockProvider::setup() {}

void ComponentLockProvider::configure() {}

} // namespace sp::sysobj
