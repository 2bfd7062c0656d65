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
    // int -7 when the unit is in emergency outage (in the release step only
    // once the release is done).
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

    // Alarm-status group step: the ERPAS registers below the set bits of a
    // group word (factor and mask read); active ones go to the ERPAS queue.
    // On a CMU controller, registers 0 and 1 (its nodes) instead gather the
    // node's ERPAS words into a node job of its own. 0; HAP exceptions pass.
    int collectASG(register_data_t item);
    // ERPAS step: the ERAS register below each set bit (one word read with
    // the ERPAS value), queued for the ERAS, RCB, release and reset steps;
    // the running job's exclusive target narrowed to what the error
    // concerns. 0; HAP exceptions pass.
    int collectERPAS(register_data_t item);

    // ERAS step: the error-cause registers below an ERAS register item
    // (one HAP read of 32 words for their factors, one for their masks);
    // each with active bits goes to the result queue. 0; -2 when the
    // register's node has no child; -3 when the mask read fails.
    int collectERAS(register_data_t item);
    // The node of an ERAS register item: its highest set bit (register 13
    // with one of the bits 0xA2: bit 7).
    eras_info_t erasNode(const register_data_t& item) const;
    bool noResult() const { return noResult_; }

    // RCB step: freezes the ERAS register's RCBs and, when a set bit asks
    // for their data, reads them and registers them with the analysis.
    // 0 when nothing was wanted, else the registration's result; -2 for a
    // zero value; -3 when an RCB HAP failed.
    int collectRCB(register_data_t item);
    static constexpr size_t kRcbBytes = 262144;

    // Collection driver: the steps in order, the error-cause values copied
    // into `result`. The analysis log's registration result (0 done), the
    // last RCB step's result when none succeeded, 2 for a CMU controller
    // with nothing below its group words but ERPAS 5 bit 24. Throws int -2
    // when nothing could be collected (after registering the hardware log's
    // own error unless a step failed or a job is in the way), other ints of
    // the HAP runner, and -1 for any other exception.
    int exeCollect(std::queue<register_data_t>& result);
    // After the analysis: the RCBs of the collected ERAS registers released
    // and their alarm status reset. 0, or the last failure; throws int -7
    // after the whole release when the unit was found in emergency outage
    // after one of its HAPs.
    int execRelease();
    int resetAS(register_data_t item);
    int releaseRCB(register_data_t item);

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
    const std::queue<register_data_t>& rcbReleaseQueue() const { return rcbReleaseQueue_; }
    const std::queue<register_data_t>& asResetQueue() const { return asResetQueue_; }
    bool erpas5Bit24() const { return erpas5Bit24_; }

private:
    // Steps of exeCollect under its handler: true when the analysis log is
    // to be registered, false with the last RCB result in `rcb`.
    bool collectSteps(std::queue<register_data_t>& result, bool& errorSeen, int& rcb);
    // Eight debug records of 32 words, four (index, value) pairs each.
    void traceWords(unsigned long id, const unsigned int* words, bool detailed = false);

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
    bool erpas5Bit24_ = false;
    bool releasing_ = false;          // inside execRelease
    bool outageInRelease_ = false;    // the unit found in emergency outage there
    int bmcInst_ = 0;
    unsigned char group_ = 0;
};

} // namespace sp::hardlog
