#pragma once
// The ERAS tree database: the three installed data files under
// /sp/etc/hardlog loaded once per process into three ordered maps keyed by
// the node key, and the lookups of the collector, the analyzer and the
// quiet counting on them. Results: 0 success, -2 not found or not usable,
// -4 a data file failed to open or read, -5 a null output argument.

#include "ras/hwerrlog/HLogERASTypes.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sp::hardlog {

class HLogERASTreeDB {
public:
    static HLogERASTreeDB* getInstance();

    // Loads the three files. 0 at once when the tree is already loaded.
    // The maps are published only when all three files were read: a
    // failure leaves the database as it was (empty, so the next call
    // reads again). Loads are serialised.
    int InitDB();

    int getParent(eras_info_t* parent, eras_info_t node);
    int getChildren(eras_info_t* child, eras_info_t node);
    int getUnitInfo(eras_unit_t* unit, eras_info_t node);
    int getRASCode(std::vector<std::string>& codes, eras_info_t node);
    int getRCBNo(std::vector<unsigned char>& rcb, eras_info_t node);
    int getPos(unsigned char* pos, eras_info_t node);
    // unitPath: 64 bytes provided by the caller.
    int getHAPName(eras_info_t node, int hapSlot, std::string& hapName, char* unitPath, int unitNo);

    // The HAP of a node's register for a HAP runner: its name and unit path
    // (64 bytes), traced as "%02d-%d] HAP:%s" with the runner's trace
    // identifiers (`slotTrace` debug with the slot, `textTrace` the text).
    // 0, or -2 when the register has no HAP in that slot.
    int findHAP(eras_info_t node, int hapSlot, int unitNo, unsigned group, unsigned long slotTrace,
                unsigned long textTrace, std::string& name, char* unitPath);

    int getQuietInfo(std::string& rasCode, unsigned int* threshold, unsigned int* periodSec,
                     std::string& quietCode);
    int getErrLv(unsigned short* errLv, std::string rasCode);
    int getSELInfo(sel_info_t* sel, unsigned char* sensorType, unsigned char* position, std::string rasCode,
                   int unitNo);

    // The loaded tables, in key order (the tree dump walks them).
    struct Tables {
        std::map<uint32_t, eras_family_t> tree;
        std::map<uint32_t, ras_matrix_info_t> ras;
        std::map<uint32_t, eras_hap_tbl_t> hap;
    };
    // Null until a load succeeded.
    const Tables* tables() const { return tables_.load(std::memory_order_acquire); }

    // Parses one file's contents into the tables (the loader's reader, also
    // fed by the fuzz target). Returns false when the data is not a whole
    // number of records.
    static bool parseTree(const unsigned char* data, size_t size, Tables& out);
    static bool parseRas(const unsigned char* data, size_t size, Tables& out);
    static bool parseHap(const unsigned char* data, size_t size, Tables& out);

    ~HLogERASTreeDB() = default;

private:
    HLogERASTreeDB() = default;
    const eras_family_t* family(eras_info_t node) const;
    const ras_matrix_info_t* rasOf(uint32_t key) const;

    std::mutex loadMutex_;
    std::atomic<const Tables*> tables_{nullptr};
    // Every set of tables ever published stays alive: queries read the
    // published pointer without a lock.
    std::vector<std::unique_ptr<Tables>> generations_;
};

} // namespace sp::hardlog
