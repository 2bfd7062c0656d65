#pragma once
// The error analyzer of one unit: the RAS code of a set alarm-status bit
// (with the factory-mode alternative and the interconnect ports' logical
// numbering), and the ranking of the candidates into the unit's top RAS
// code and its list of up to three interconnect-port RAS codes.

#include "ras/hwerrlog/HLogDataManager.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"

#include <queue>
#include <string>
#include <vector>

namespace sp::hardlog {

class HLogAnalyzer {
public:
    explicit HLogAnalyzer(HLogDataManager* dataManager);
    virtual ~HLogAnalyzer() {}

    // Analyses every set bit of the queued register values (most
    // significant first, draining the queue), then registers the unit's top
    // RAS code and its interconnect-port codes as linked error logs. 0, or
    // -2 when nothing could be registered and no link request was made
    // (the hardware log's own error is registered then). Integer
    // exceptions of the HAP runner pass through.
    int exec(std::queue<register_data_t>& queue);
    // One set bit: its RAS code, quiet counting and ranking.
    int analyzeAS(eras_info_t node);
    // The bits with an action of their own (port link errors, PCIe speed
    // change); every other bit just gets its RAS code. 0 when the bit goes
    // on to counting and ranking; may change the node's bit.
    int handleIndividualAS(eras_info_t& node, std::string& rasCode);
    // Completes the record (latch codes, unit, positions) and registers it.
    int registErrorLog(splog_info* info, unsigned int* logId, eras_info_t node);

    // Port link error: its SEL record (unless made quiet) and the link check
    // (flags 0x10) or link recovery (0x20) of the node's router, each at
    // most once per analysis. Always -2.
    int LogRequest(eras_info_t node, std::string& rasCode, unsigned char flags);
    int LogRequest_LinkCheck(eras_info_t node);
    int LogRequest_LinkRecover(eras_info_t node);
    // PCIe speed change: the I/O controller's HAP decides the RAS code.
    // 0, -2 no RAS code, -5 not a node.
    int changeSpeed(eras_info_t& node, std::string& rasCode);
    // The port-status sensor offset of a link-check status word.
    static int linkCheckOffset(uint32_t status);

    // flags bit 0x02: with several codes, unit 5 takes the first, every
    // other unit the second.
    int getRASCode(eras_info_t node, std::string& rasCode, int flags);
    int getPriority(eras_info_t node, std::string rasCode);
    // mode 0 the top code, 1 the port list.
    int setTopAS(eras_info_t node, std::string rasCode, int mode);
    void printRASCode(std::string rasCode, int unit, int group);
    int changeFactoryMode(eras_info_t node, std::string& rasCode, int index);
    eras_info_t changeRiloPortNoPhysics2Logic(eras_info_t node);

    // Runs the HAP of `hapSlot` of the node's register on the register's
    // unit: the HAP's result, -2 when the register has no HAP there.
    // Throws int -3 when the execution failed as a whole (-5) or raised.
    int execHAP(eras_info_t node, int hapSlot, const char* mode, unsigned int* input, unsigned int* data);

    // Counts one occurrence of the node's bit in the unit's quiet counters:
    // 1 when the bit reached its RAS code's threshold, 0 when not; -1 no
    // buffer, -2 the unit or its counters cannot be read (nothing written),
    // -5 a group or a register without a counter table row.
    int countQuiet(eras_info_t node, std::string rasCode, std::string& quietCode);
    // Switches the node's bit off in its register's mask through the quiet
    // HAP: 0, or -2 when the node has no parent or the parent's status is 0.
    int execQuiet(eras_info_t node);

    // The error latches of the node found set in the analysis's register
    // dump (scan_rc_rt), as up to eight latch codes: 0, -4 when the dump
    // cannot be read, -5 for a null pointer.
    int getErrLatch(uint32_t* latchCodes, eras_info_t node);
    // The dump reader behind it: writes the codes of every set bit of the
    // records of `rcbs` with data kind `kind` into `codes` (at most eight)
    // and returns how many. A kind below 0 matches no record.
    static int scanLatchCodes(const unsigned char* dump, size_t size, const std::vector<unsigned char>& rcbs,
                              int kind, uint32_t* codes);
    // Data kind of a unit category's dump records; -1 for a category
    // outside the table (0 to 7).
    static int latchDataKind(unsigned category);

    const std::string& topRASCode() const { return topRASCode_; }
    eras_info_t topAS() const { return topAS_; }
    const std::vector<std::string>& portRASCodes() const { return portRASCodes_; }
    eras_info_t portAS(size_t i) const { return portAS_[i]; }

    // Set once a link check or a link recovery ran in this analysis.
    bool linkCheckRequested() const { return linkCheckRequested_ != 0; }
    bool linkRecoverRequested() const { return linkRecoverRequested_ != 0; }

    static bool isPortRegister(uint8_t reg) { return reg >= 31 && reg <= 40; }

private:
    // A router HAP of the link requests: its path, its input (the physical
    // port bits of the factor word of the port registers' parent) and the
    // 30 status words it returns.
    struct LinkCall {
        char path[64];
        unsigned int input = 0;
        unsigned int data[30] = {};
        int result = 0;
    };
    // Runs it once per analysis (`done` is the request's flag) and traces
    // its result under `traceId`; false when it ran before.
    bool runLinkHap(eras_info_t node, const char* hap, unsigned long traceId, unsigned char& done, LinkCall& call);

    struct Rank {
        unsigned short errLv = 0;
        uint8_t priority = 0;
        uint8_t category = 0;
        uint8_t bit = 0;
    };
    Rank rankOf(eras_info_t node, const std::string& rasCode);
    unsigned short errLvOf(const std::string& rasCode);

    HLogDataManager* dataManager_;
    HLogERASTreeDB* erasTreeDB_;
    eras_info_t topAS_;
    std::string topRASCode_;
    eras_info_t portAS_[3];
    std::vector<std::string> portRASCodes_;
    int BMCInst_ = 0;
    unsigned char group_ = 0;
    unsigned char factoryModeDebug_ = 0;
    unsigned char linkCheckRequested_ = 0;
    unsigned char linkRecoverRequested_ = 0;
};

} // namespace sp::hardlog
