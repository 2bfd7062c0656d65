#pragma once
// The error analyzer of one unit: the RAS code of a set alarm-status bit
// (with the factory-mode alternative and the interconnect ports' logical
// numbering), and the ranking of the candidates into the unit's top RAS
// code and its list of up to three interconnect-port RAS codes.

#include "ras/hwerrlog/HLogDataManager.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"

#include <string>
#include <vector>

namespace sp::hardlog {

class HLogAnalyzer {
public:
    explicit HLogAnalyzer(HLogDataManager* dataManager);
    virtual ~HLogAnalyzer() {}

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
