/*
 * Lets loader tests run without a component tree: a unit keeps its properties as byte vectors, a
 * test seeds them, runs the loader and then inspects the bytes and call counts. For made-up data
 * files, entryText walks a kind's field table and names each element through elementKey.
 * loaderRecords picks the loader's own entries out of the trace.
 */
#pragma once
// Test helpers: a unit held in memory, generation data text makers and the
// loader's trace records.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dataload/GenDataFields.h"
#include "dataload/GenDataTrace.h"
#include "dataload/HardInfoUnit.h"
#include "sptrace/sptrace.h"

namespace sp::dataload::test {

class FakeUnit : public HardInfoUnit {
public:
    FakeUnit(int type, int no, int id) : type_(type), no_(no), id_(id) {}
    int getType() override { return type_; }
    int getNo() override { return no_; }
    int getComponentId() override { return id_; }
    // Returns the number of bytes copied, which is the smaller of the buffer and the stored value,
    // or 0 for a key never set. Misses count as reads too.
    unsigned getProperty(int key, void* buffer, unsigned size) override
    {
        ++reads;
        auto it = props.find(key);
        if (it == props.end())
            return 0;
        unsigned n = size < it->second.size() ? size : static_cast<unsigned>(it->second.size());
        std::memcpy(buffer, it->second.data(), n);
        return n;
    }
    unsigned setProperty(int key, const void* buffer, unsigned size) override
    {
        ++writes;
        // Once one write happens outside the lock this stays false, so a test can check it after
        // the whole run. It is also true when nothing was written.
        writtenUnderLock = writtenUnderLock && locked;
        auto* b = static_cast<const uint8_t*>(buffer);
        // The stored value is replaced whole, so a shorter write also shrinks the property.
        props[key].assign(b, b + size);
        return size;
    }
    void writeLock() override
    {
        ++locks;
        // A plain flag, not a count: after nested locking, the first unlock already clears it.
        locked = true;
    }
    void writeUnlock() override
    {
        ++unlocks;
        locked = false;
    }

    // The status word fills the first four bytes and the rest is zero. The property is stored
    // directly, so the write counter does not move.
    void setInstalled(bool on)
    {
        std::vector<uint8_t> common(kCommonInfoSize, 0);
        uint32_t status = on ? kStatusInstalled : 0;
        std::memcpy(common.data(), &status, 4);
        props[kPropCurrentCommonInfo] = common;
    }
    // Creates an empty record if none is set yet; the reference can be assigned to seed it.
    std::vector<uint8_t>& record() { return props[kPropCurrentHardInfo]; }

    std::map<int, std::vector<uint8_t>> props;
    int reads = 0, writes = 0, locks = 0, unlocks = 0;
    bool locked = false;
    bool writtenUnderLock = true;

private:
    int type_, no_, id_;
};

// The key of element e of a field in entry i.
inline std::string elementKey(const UnitKindDesc& d, int entry, const FieldDesc& f, unsigned e)
{
    // Rank 0 gets no suffix and rank 1 the plain index. Rank 2 splits the flat index by row
    // length: with dim1 = 4, element 6 ends in ".1.2".
    std::string k = std::string(d.prefix) + "." + std::to_string(entry) + "." + f.name;
    if (f.rank == 1)
        k += "." + std::to_string(e);
    else if (f.rank == 2)
        k += "." + std::to_string(e / f.dim1) + "." + std::to_string(e % f.dim1);
    return k;
}

inline std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// Every key of one entry, with values from a function of (field, element).
inline std::string entryText(const UnitKindDesc& d, int entry, uint16_t genid, int cputype,
                             const std::function<uint64_t(const FieldDesc&, unsigned)>& value)
{
    std::string t;
    std::string p = std::string(d.prefix) + "." + std::to_string(entry) + ".";
    t += p + "genid = " + hex(genid) + "\n";
    // A negative cputype leaves the line out, for kinds whose entries have no type.
    if (cputype >= 0)
        t += p + "cputype = " + hex(static_cast<uint64_t>(cputype)) + "\n";
    for (const FieldDesc& f : *d.fields) {
        for (unsigned e = 0; e < f.elements(); ++e)
            t += elementKey(d, entry, f, e) + " = " + hex(value(f, e)) + "\n";
    }
    return t;
}

// The loader's trace records of this root (region 43, module 139).
inline std::vector<sp::trace::Record> loaderRecords(uint32_t id = 0xffffffffu)
{
    std::vector<sp::trace::Record> out;
    for (auto& r : sp::trace::readAllRecords()) {
        // The default id of all ones matches every record of the loader; any other value keeps
        // only that id.
        if (r.region == trace::kRegion && r.module == trace::kModule && (id == 0xffffffffu || r.id == id))
            out.push_back(r);
    }
    return out;
}

} // namespace sp::dataload::test
