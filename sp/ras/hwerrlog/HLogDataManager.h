#pragma once
// The analysis data of one hardware-log job: the unit's interrupt factor
// and closed enable words placed by ERAS slot, the link that ties every log
// of the error together, and the registration of the error and its logs
// (analysis log, register dumps, histories) into the log store.

#include "splogger/SplogTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sp::hardlog {

// The hardware-log packet of a job (bytes 48 to 87 of the job record),
// little-endian 32-bit words; the time is two 32-bit words on every host.
struct hlog_pkt_t {
    uint32_t word[6];   // factors 0-2, closed enables 3-5 (see initData)
    splog_timeval time; // of the interrupt
    uint32_t unit;      // 17 BOBC, node + 1, or 2c + 1 for CMU controller c
    uint32_t jobId;     // set by the analysis thread
};
static_assert(sizeof(hlog_pkt_t) == 40, "hlog_pkt_t is 40 bytes");
static_assert(offsetof(hlog_pkt_t, time) == 24, "time at 24");
static_assert(offsetof(hlog_pkt_t, unit) == 32, "unit at 32");
static_assert(offsetof(hlog_pkt_t, jobId) == 36, "job identifier at 36");

constexpr int kErasSlots = 256;
struct analyze_log_t {
    uint32_t size; // analysis log record length: 144 BOBC, 368 node, 176 CMU controller
    uint32_t group;
    uint32_t unit;
    uint32_t reserved;
    uint32_t factor[kErasSlots];
    uint32_t mask[kErasSlots];
};
static_assert(offsetof(analyze_log_t, factor) == 16, "factor slots at 16");

enum RegisterKind : uint8_t { REG_FACTOR = 0, REG_MASK = 1, REG_FACTOR_AND_MASK = 2 };
struct register_data_t {
    uint32_t value;
    uint8_t kind; // RegisterKind; 2 is read only
    uint8_t slot;
};

// Log types of the analysis.
constexpr uint32_t kLogScanAnalyze = 0x1b0000;
constexpr uint32_t kLogScanRcRt = 0x190000;
constexpr size_t kRcbBlockBytes = 8192;
constexpr int kRcbBlocks = 32;

class HLogDataManager {
public:
    HLogDataManager(unsigned char group, int unit, unsigned int jobId);
    virtual ~HLogDataManager() {}

    int initData(hlog_pkt_t pkt);

    int getData(analyze_log_t* area);
    void setData(const analyze_log_t* area);
    int getData(register_data_t* item);
    void setData(const register_data_t* item);

    int getLinkupInfo(splog_linkup_info* link);
    void setLinkupInfo(const splog_linkup_info* link);
    // 0: the whole link; 1: only the folder number and log identifier.
    void clearLinkupInfo(int mode);

    int getGroup(unsigned char* group);
    int getBMCInst(int* unit);
    int getJobID(unsigned int* jobId);

    int registAnalyzeLog();
    // blocks: up to 32 blocks of 8192 bytes, the first with a first word of
    // 0 ends them.
    int registRCBLog(unsigned int* blocks);
    int registAccesoryLog(unsigned int id);
    int registHistory(unsigned char kind, unsigned int* data);
    int registErrorLog(splog_info* info, unsigned int* logId);
    int setPOLPSWRASCode(splog_info* info);
    void setLogFlag(bool on) { logFlag_ = on; }
    bool getLogFlag() const { return logFlag_; }

    // Walks the records of a scan_rc_rt file (each starts with its length,
    // length word included), calling `each` with the record, its length and
    // the offset after it: 0 all walked, 1 a record that runs past the end
    // or is shorter than its length word (the records before it were
    // given; *stop and *badLength, when given, name it), -6 when `each`
    // refused one.
    static int walkScanRecords(const unsigned char* data, size_t size,
                               const std::function<bool(const unsigned char*, uint32_t, size_t)>& each,
                               size_t* stop = nullptr, uint32_t* badLength = nullptr);

    // Factor (and mask) words in the analysis log record of a group: 16,
    // 44, 20; 0 for another group.
    static int recordSlots(unsigned group);

private:
    analyze_log_t area_;
    splog_linkup_info link_;
    uint16_t group_;
    int unit_;
    uint32_t jobId_;
    bool logFlag_ = false;
};

} // namespace sp::hardlog
