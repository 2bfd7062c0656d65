#include "model/Extension.h"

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

} // namespace

void registerModelExtension(ModelExtension e)
{
    std::lock_guard<std::mutex> lk(registryMutex());
    registry().push_back(std::move(e));
}

std::vector<ModelExtension> modelExtensions()
{
    std::lock_guard<std::mutex> lk(registryMutex());
    return registry();
}

} // namespace sp::sim
