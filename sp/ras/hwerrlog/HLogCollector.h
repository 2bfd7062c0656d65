#pragma once
// The register collector of one analysis: from the alarm-status group
// words the interrupt latched, down the ERAS tree through the unit's HAPs,
// to the error-cause register values the analyzer works on; afterwards the
// alarm-status reset and the RCB release of what it read.

#include "ras/hwerrlog/HLogDataManager.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"

#include "objtree/Component.h"

#include <bitset>
#include <queue>

namespace sp::hardlog {

class HLogCollector {
public:
    // Throws int -2 for a group other than 0, 1 and 2.
    explicit HLogCollector(HLogDataManager* dataManager);
    virtual ~HLogCollector() {}

    // Runs the HAP of `hapSlot` of the node's register on the register's
    // unit of `unitNo`: the HAP's result, -2 when the register has no HAP
    // in that slot. Throws int -3 when the engine refused the HAP (-5) and
    // int -7 when the unit is in emergency outage.
    int execHAP(eras_info_t node, int hapSlot, const char* mode, unsigned int* input, unsigned int* data, int unitNo);
    int execHAP(eras_info_t node, int hapSlot, const char* mode, unsigned int* input, unsigned int* data)
    {
        return execHAP(node, hapSlot, mode, input, data, bmcInst_);
    }

    void init();

    // History step: for the error-cause values of the result queue (bits
    // 31 to 1), the history of each kind that debug word 4 asks for, read
    // once per analysis and registered with the analysis. 0, or the failed
    // unit lookup (the rest of the queue stays). A category above 6 throws
    // std::out_of_range.
    int execHistory();
    // Reads the history of the node's register (HAP slot 7) into `buffer`
    // (kHistoryBytes): the HAP's result, -5 for a null buffer.
    int collectHistory(eras_info_t node, unsigned int* buffer);
    static constexpr size_t kHistoryBytes = 2314240;

    // ERAS step: the error-cause registers below an ERAS register item
    // (one HAP read of 32 words for their factors, one for their masks);
    // each with active bits goes to the result queue. 0; -2 when the
    // register's node has no child; -3 when the mask read fails.
    int collectERAS(register_data_t item);
    // The node of an ERAS register item: its highest set bit (register 13
    // with one of the bits 0xA2: bit 7).
    eras_info_t erasNode(const register_data_t& item) const;
    bool noResult() const { return noResult_; }

    // RCB parameters of an ERAS register item: input word 0 = its value,
    // params[k] = the value of `kind` of the error-cause register below set
    // bit k (left as the caller cleared it when the bit has none). 0 when a
    // set bit asks for RCB data, else 4. On a node an interconnect-port
    // register (31 to 40) asks only with a bit other than bit 15 and bit 14
    // clear, or with bit 14 when the error is about to turn quiet.
    int getRCBParam(register_data_t item, unsigned int* input, unsigned int* params, int kind);
    // 1 when one more occurrence of the node's error reaches its quiet
    // threshold (same window rule as the quiet counting, nothing written),
    // 0 when not; a negative lookup result. A node without exactly one
    // RAS code answers 0.
    int checkQuietOver(eras_info_t node, sp::sysobj::Component* nodeComponent);

    // Queues an error-cause value for the analyzer (the ERAS step's result).
    void queueResult(const register_data_t& item) { resultQueue_.push(item); }

    // What the collection has still to do (the steps take from the front).
    const std::queue<register_data_t>& asgQueue() const { return asgQueue_; }
    const std::queue<register_data_t>& erpasQueue() const { return erpasQueue_; }
    const std::queue<register_data_t>& erasQueue() const { return erasQueue_; }
    const std::queue<register_data_t>& resultQueue() const { return resultQueue_; }

private:
    HLogDataManager* dataManager_;
    HLogERASTreeDB* erasTreeDB_;
    std::queue<register_data_t> asgQueue_;
    std::queue<register_data_t> erpasQueue_;
    std::queue<register_data_t> erasQueue_;
    std::queue<register_data_t> resultQueue_;
    std::queue<register_data_t> rcbReleaseQueue_;
    std::queue<register_data_t> asResetQueue_;
    std::bitset<7> historyDone_;
    bool noResult_ = true;
    int bmcInst_ = 0;
    unsigned char group_ = 0;
};

} // namespace sp::hardlog
