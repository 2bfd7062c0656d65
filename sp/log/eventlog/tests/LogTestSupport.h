#pragma once
// Test support of the log store and the sensor utilities: catalog records
// built field by field, the catalogs and unit settings file the build made
// from data/, fresh head files of a node, and the default chassis' tree for
// one test.

#include "log/eventlog/ErrCodeConvTable.h"
#include "testsupport/TempRoot.h"

#include <string.h>

#include <string>
#include <vector>

namespace sp::test {

struct LogRec {
    std::string ras;
    uint8_t dm = 0, mid = 0;
    uint16_t fault = 0;
    selRec sel{};
    errMsgData data{};

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> r(SPLOG_MSGLOG_RECORD, 0);
        memcpy(r.data(), ras.data(), std::min<size_t>(ras.size(), 16));
        r[16] = dm;
        r[17] = mid;
        memcpy(&r[18], &fault, 2);
        memcpy(&r[20], &sel, 4);
        memcpy(&r[24], &data, sizeof data);
        return r;
    }
};

inline std::vector<uint8_t> nprRecord(uint8_t kind, const std::string& shortFmt, const std::string& longFmt)
{
    std::vector<uint8_t> r(SPLOG_MSGNPR_RECORD, 0);
    r[0] = kind;
    memcpy(&r[16], shortFmt.data(), std::min<size_t>(shortFmt.size(), 32));
    memcpy(&r[48], longFmt.data(), std::min<size_t>(longFmt.size(), 64));
    return r;
}

// unit kind, key bytes, instance flag, sensor, masks, parent and rule.
inline std::vector<uint8_t> snsRecord(uint8_t kind, uint8_t keyA, uint8_t keyB, uint8_t inst, uint8_t sensor,
                                      std::vector<uint8_t> masks, uint8_t parent, uint8_t rule)
{
    std::vector<uint8_t> r(SPLOG_MSGSNS_RECORD, 0);
    r[0] = kind, r[1] = keyA, r[2] = keyB, r[3] = inst, r[4] = sensor, r[5] = inst;
    for (size_t i = 0; i < 6 && i < masks.size(); ++i)
        r[6 + i] = masks[i];
    r[12] = parent, r[13] = rule;
    return r;
}

inline std::string joinRecords(const std::vector<std::vector<uint8_t>>& recs)
{
    std::string s;
    for (const auto& r : recs)
        s.append(reinterpret_cast<const char*>(r.data()), r.size());
    return s;
}

// The catalogs and the unit settings file of data/, as the build made them.
void installDataCatalogs(const TempRoot& root);

// Empty head files of every log type of node 0 (as the log service start
// makes them), in their node folder.
void installFreshHeads(const TempRoot& root);

// The default chassis' component tree while the object lives (built under
// the test's root; its stores and IPC objects removed at the end).
class ScopedDefaultTree {
public:
    explicit ScopedDefaultTree(const TempRoot& root);
    ~ScopedDefaultTree();
    ScopedDefaultTree(const ScopedDefaultTree&) = delete;
    ScopedDefaultTree& operator=(const ScopedDefaultTree&) = delete;
};

} // namespace sp::test
