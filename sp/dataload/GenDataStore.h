#pragma once
// Cache of the generation data files loaded during one initialisation pass,
// keyed by the path text the loader asked for (compared as byte strings).
// A file enters on first use and stays until clearPropertires() or the
// store's end; a file that failed to load is not kept, so the next unit of
// that kind tries again.

#include <map>
#include <memory>
#include <string>

#include "dataload/GenDataFile.h"

namespace sp::dataload {

class GenDataStore {
public:
    GenDataStore() = default;
    // Releases every cached file (the store owns them).
    virtual ~GenDataStore();
    GenDataStore(const GenDataStore&) = delete;
    GenDataStore& operator=(const GenDataStore&) = delete;

    // The cached file of a system path ("/sp/gendata/CPU/cpu.gendata"),
    // loading it (under the root) first when needed. Throws SPException
    // (GenDataFileError) when the file cannot be opened or read.
    GenDataFile* getProperties(const char* path);
    // Loads a file into the cache; an already cached path keeps its entry.
    // On failure: trace 256 with the file's base name (31 characters at
    // most), trace 261 with the reason, and the exception is thrown on.
    void readProperties(const char* path);
    // Releases every cached file, in key order.
    void clearPropertires();

    size_t size() const { return map_.size(); }

private:
    std::map<std::string, std::unique_ptr<GenDataFile>> map_;
};

} // namespace sp::dataload
