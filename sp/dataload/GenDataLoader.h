#pragma once
// Generation data loader: copies the generation-dependent settings of a unit
// from its kind's generation data file under /sp/gendata into the unit's
// current-hardware record (property 264), choosing the entry whose
// generation id is the greatest not above the unit's (and, for CPU, I/O
// controller, router, interface and optical module, whose "cputype" equals
// the unit's type).
//
// A loader lives for one initialisation pass on one thread: each file is
// read once per pass. Failures reach the caller only through the trace and
// through the exceptions documented per operation; a unit whose data cannot
// be loaded keeps its record as it was.

#include <cstdint>
#include <string>

#include "dataload/GenDataFields.h"
#include "dataload/GenDataStore.h"
#include "dataload/HardInfoUnit.h"

namespace sp::sysobj {
class Component;
}

namespace sp::dataload {

// "gen.num" missing, empty or not above 0.
constexpr uint32_t kErrGenNum = 0x8000ffff;
// Entries considered at most; a larger "gen.num" is traced and bounded.
constexpr int kMaxGenEntries = 256;

class GenDataLoader {
public:
    // Reads the factory flag (bit 0 of the first debug flag word of the
    // root's setup data) from the component tree's root.
    GenDataLoader();
    // The same from a given root unit; null: factory mode off.
    explicit GenDataLoader(HardInfoUnit* root);
    virtual ~GenDataLoader();
    GenDataLoader(const GenDataLoader&) = delete;
    GenDataLoader& operator=(const GenDataLoader&) = delete;

    // Fill one unit of the component tree (never null; of the matching kind).
    void setCMUHardInfo(sp::sysobj::Component* unit);
    void setCPUHardInfo(sp::sysobj::Component* unit);
    void setIOCHardInfo(sp::sysobj::Component* unit);
    void setRNRHardInfo(sp::sysobj::Component* unit);
    void setRNIHardInfo(sp::sysobj::Component* unit);
    void setAOCHardInfo(sp::sysobj::Component* unit);
    void setBIOUHardInfo(sp::sysobj::Component* unit);
    void setGIOUHardInfo(sp::sysobj::Component* unit);
    // A ROUTER unit's network record: the entry of the router records file
    // whose number is the unit's.
    void setROUTERHardInfo(sp::sysobj::Component* unit);
    void fillRouter(HardInfoUnit* unit);

    // The fill protocol on any unit. Throws SPException kErrGenNum (before
    // the unit is locked) for a bad "gen.num", and passes on exceptions of
    // the unit's property access (after releasing its lock).
    void fill(UnitKind kind, HardInfoUnit* unit);

    // Releases every loaded file.
    void finishSettingGenData();

    bool isFactoryMode() const { return factoryMode != 0; }
    GenDataStore& getStore() { return store; }

    // Key makers (128-byte buffer: keys beyond 127 characters are cut).
    static std::string makeKey(const char* a, const char* b);
    static std::string makeKey(const char* a, const char* b, int c);
    static std::string makeKey(const char* a, int b, const char* c);
    static std::string makeKey(const char* a, int b, const char* c, int d);
    static std::string makeKey(const char* a, int b, const char* c, int d, int e);
    static std::string makeKey(const char* a, int b, const char* c, int d, const char* e);
    static std::string makeKey(const char* a, const char* b, int c, const char* d);

    // Typed getters: 0 (or "") and trace 257 with the key when it is missing.
    static uint64_t getHEX(const GenDataFile& file, const std::string& key, bool infoLevel);
    static uint64_t getHEX(const GenDataFile& file, const std::string& key);
    static int64_t getInt(const GenDataFile& file, const std::string& key);
    static std::string getStr(const GenDataFile& file, const std::string& key);
    // "gen.num" as a signed 32-bit count; throws SPException kErrGenNum when
    // it is missing, 0 or negative; above kMaxGenEntries: traced (260, 261)
    // and kMaxGenEntries.
    static int getGenNum(const GenDataFile& file);
    // The entry to use, or -1 (type 0xffff: any type).
    static int getDataNo(const GenDataFile& file, const char* prefix, int count, unsigned short type,
                         unsigned short genId);
    // Loads a file (a system path, under the root) outside the store;
    // trace 256 and the exception on failure.
    static std::unique_ptr<GenDataFile> readProperties(const char* path);

private:
    // The file of `path` (".factory" in factory mode) from the store; null
    // (traced) when it cannot be read.
    GenDataFile* openFile(const char* path);
    void fillKind(UnitKind kind, sp::sysobj::Component* unit);
    // Steps under the unit's write lock: read, select, fill, write back.
    // False when nothing was written.
    static bool fillLocked(const UnitKindDesc& d, const GenDataFile& file, int count, HardInfoUnit* unit,
                           uint32_t compId);

    uint32_t factoryMode = 0;
    GenDataStore store;
};

} // namespace sp::dataload

using sp::dataload::GenDataLoader;
using sp::dataload::GenDataStore;
