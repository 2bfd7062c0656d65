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
