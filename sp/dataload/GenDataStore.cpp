#include "dataload/GenDataStore.h"

#include "dataload/GenDataTrace.h"
#include "platform/RootPath.h"

namespace sp::dataload {

GenDataStore::~GenDataStore()
{
    clearPropertires();
}

GenDataFile* GenDataStore::getProperties(const char* path)
{
    std::string key = path ? path : "";
    auto it = map_.find(key);
    if (it == map_.end()) {
        readProperties(key.c_str());
        it = map_.find(key);
    }
    return it->second.get();
}

void GenDataStore::readProperties(const char* path)
{
    std::string key = path ? path : "";
    std::unique_ptr<GenDataFile> file;
    try {
        file = GenDataFile::load(sp::platform::rootPath(key));
    } catch (const SPException& e) {
        std::string base = key;
        size_t slash = base.rfind('/');
        if (slash != std::string::npos)
            base = base.substr(slash + 1);
        trace::text(trace::kError, trace::kFileLoadFailed, base, 31);
        trace::text(trace::kError, trace::kFileRejected, e.what());
        throw;
    }
    map_.emplace(key, std::move(file));  // an existing entry is kept
}

void GenDataStore::clearPropertires()
{
    map_.clear();  // std::map releases in key order
}

} // namespace sp::dataload
