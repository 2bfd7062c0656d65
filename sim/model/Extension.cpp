/*
 * Keeps the process's list of model extensions and each registrar's `after` text by name, behind
 * one mutex; function-local statics make them on first use, so registration works during static
 * initialisation.
 */
#include "model/Extension.h"

#include <map>
#include <mutex>

namespace sp::sim {
namespace {

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::vector<ModelExtension>& registry()
{
    static std::vector<ModelExtension> r;
    return r;
}

std::map<std::string, std::string>& order()
{
    static std::map<std::string, std::string> o;
    return o;
}

} // namespace

ModelExtensionRegistrar::ModelExtensionRegistrar(ModelExtension e, const std::string& after)
{
    {
        // This scope must end before registerModelExtension, which takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lk(registryMutex());
        order()[e.name] = after;
    }
    registerModelExtension(std::move(e));
}

std::string modelExtensionAfter(const std::string& name)
{
    std::lock_guard<std::mutex> lk(registryMutex());
    auto it = order().find(name);
    return it == order().end() ? std::string() : it->second;
}

void registerModelExtension(ModelExtension e)
{
    std::lock_guard<std::mutex> lk(registryMutex());
    registry().push_back(std::move(e));
}

std::vector<ModelExtension> modelExtensions()
{
    std::lock_guard<std::mutex> lk(registryMutex());
    // Returns a copy, so callers run extension commands without this lock.
    return registry();
}

} // namespace sp::sim
