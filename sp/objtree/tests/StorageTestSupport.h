#pragma once
// Helpers of the storage tests: a text-keyed store in process memory and
// the trace records a test produced.

#include "objtree/Database.h"
#include "sptrace/sptrace.h"

#include <map>
#include <string>
#include <vector>

namespace sp::sysobj::testing {

// A Database over a map, counting the stores it is asked for.
class MapDatabase : public Database {
public:
    explicit MapDatabase(int* deletions = nullptr) : deletions_(deletions) {}
    ~MapDatabase() override
    {
        if (deletions_)
            ++*deletions_;
    }
    std::string toString() override { return "MapDatabase"; }
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    void initialize(const std::string& n) override { name = n; }
    void getValue(const std::string& key, std::string& value) override
    {
        if (failReads)
            throw std::runtime_error("store down");
        auto it = values.find(key);
        if (it != values.end())
            value = it->second;
    }
    void setValue(const std::string& key, const std::string& value) override
    {
        ++sets;
        values[key] = value;
    }
    void clearValue(const std::string& key) override { values.erase(key); }

    std::map<std::string, std::string> values;
    std::string name;
    int locks = 0, unlocks = 0, sets = 0;
    bool failReads = false;

private:
    int* deletions_;
};

// Records with the id written since `from` records were in the trace.
inline std::vector<sp::trace::Record> traced(uint32_t id, size_t from = 0)
{
    std::vector<sp::trace::Record> all = sp::trace::readAllRecords(), out;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].id == id)
            out.push_back(all[i]);
    return out;
}
inline size_t traceMark()
{
    return sp::trace::readAllRecords().size();
}

} // namespace sp::sysobj::testing
