#include "ras/hwerrlog/HLogAnalyzer.h"

#include "log/eventlog/SplogApi.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstdio>
#include <cstring>

namespace sp::hardlog {

HLogAnalyzer::HLogAnalyzer(HLogDataManager* dataManager)
    : dataManager_(dataManager), erasTreeDB_(HLogERASTreeDB::getInstance()), topAS_{0, 0, 0, 0},
      portAS_{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}
{
    if (dataManager_ != nullptr) {
        dataManager_->getBMCInst(&BMCInst_);
        dataManager_->getGroup(&group_);
    }
    factoryModeDebug_ = checkDebugFlag(0, 1) ? 1 : 0;
}

void HLogAnalyzer::printRASCode(std::string rasCode, int unit, int group)
{
    char text[32];
    snprintf(text, sizeof text, "%02d-%d] rascode:%s", unit, group, rasCode.c_str());
    hlogTrace().info(0x40090004, text);
}

eras_info_t HLogAnalyzer::changeRiloPortNoPhysics2Logic(eras_info_t node)
{
    hlogTrace().debug2(0x400c0000, BMCInst_, group_, node.regNo, node.bitNo);
    const int p = 40 - node.regNo;
    int l = zqlib_getPhysic2LosicPortNo(BMCInst_, p);
    hlogTrace().info(0x400c0002, BMCInst_, group_, p, l);
    if (l < 0 || l > 9) {
        hlogTrace().error(0x400c0003, BMCInst_, group_, p, l);
        l = p;
    }
    node.regNo = static_cast<uint8_t>(40 - l);
    return node;
}

int HLogAnalyzer::getRASCode(eras_info_t node, std::string& rasCode, int flags)
{
    hlogTrace().debug(0x40090000, BMCInst_, group_, node.regNo, node.bitNo);
    const eras_info_t lookup = isPortRegister(node.regNo) ? changeRiloPortNoPhysics2Logic(node) : node;
    std::vector<std::string> codes;
    // A node without codes has nothing to read from the list.
    if (erasTreeDB_->getRASCode(codes, lookup) != 0 || codes.empty()) {
        return -2;
    }
    if (codes.size() == 1) {
        rasCode = codes[0];
        hlogTrace().info(0x40090002, BMCInst_, group_, node.regNo, node.bitNo);
        printRASCode(rasCode, BMCInst_, group_);
        return 0;
    }
    size_t index = 0;
    if (flags & 0x02) {
        if (BMCInst_ == 5) {
            hlogTrace().info(0x40090001, BMCInst_, group_, node.regNo, node.bitNo);
        } else {
            index = 1;
            hlogTrace().info(0x40090003, BMCInst_, group_, node.regNo, node.bitNo);
        }
    }
    rasCode = codes[index];
    const int r = changeFactoryMode(lookup, rasCode, static_cast<int>(index));
    printRASCode(rasCode, BMCInst_, group_);
    return r;
}

unsigned short HLogAnalyzer::errLvOf(const std::string& rasCode)
{
    unsigned short lv = 0;
    if (rasCode.empty() || erasTreeDB_->getErrLv(&lv, rasCode) != 0) {
        return 0;
    }
    return lv;
}

HLogAnalyzer::Rank HLogAnalyzer::rankOf(eras_info_t node, const std::string& rasCode)
{
    Rank r;
    eras_unit_t u{0, 0, 0};
    if (erasTreeDB_->getUnitInfo(&u, node) == 0) {
        r.priority = u.priority;
        r.category = u.category;
    }
    r.errLv = errLvOf(rasCode);
    r.bit = node.bitNo;
    return r;
}

int HLogAnalyzer::getPriority(eras_info_t node, std::string rasCode)
{
    hlogTrace().debug2(0x40040000, BMCInst_, group_, node.regNo, node.bitNo);
    const bool port = isPortRegister(node.regNo);
    const int mode = port ? 1 : 0;
    Rank holder;
    if (port && portRASCodes_.size() == 3) {
        holder = rankOf(portAS_[2], portRASCodes_[2]);
    } else if (!port && !topRASCode_.empty()) {
        holder = rankOf(topAS_, topRASCode_);
    }
    const Rank cand = rankOf(node, rasCode);
    hlogTrace().debug(0x4004000c, BMCInst_, group_, node.regNo, node.bitNo, cand.errLv, cand.priority,
                      cand.category, 0);
    bool offer = false;
    if (cand.errLv > holder.errLv) {
        hlogTrace().info(0x40040001, BMCInst_, group_, node.regNo, node.bitNo);
        offer = true;
    } else if (cand.errLv == holder.errLv) {
        hlogTrace().debug(0x40040007, BMCInst_, group_, node.regNo, node.bitNo);
        if (cand.priority > holder.priority) {
            hlogTrace().info(0x40040005, BMCInst_, group_, node.regNo, node.bitNo);
            offer = true;
        } else if (cand.priority == holder.priority) {
            hlogTrace().debug(0x40040008, BMCInst_, group_, node.regNo, node.bitNo);
            if (cand.category > holder.category) {
                hlogTrace().info(0x40040002, BMCInst_, group_, node.regNo, node.bitNo);
                offer = true;
            } else if (cand.category == holder.category) {
                hlogTrace().debug(0x40040009, BMCInst_, group_, node.regNo, node.bitNo);
                if (holder.bit < cand.bit) {
                    hlogTrace().info(0x40040003, BMCInst_, group_, node.regNo, node.bitNo);
                    offer = true;
                }
                hlogTrace().debug(0x4004000b, BMCInst_, group_, node.regNo, node.bitNo);
            }
        }
    }
    if (offer) {
        setTopAS(node, rasCode, mode);
    }
    if ((port && portRASCodes_.empty()) || (!port && topRASCode_.empty())) {
        setTopAS(node, rasCode, mode);
    }
    return 0;
}

int HLogAnalyzer::setTopAS(eras_info_t node, std::string rasCode, int mode)
{
    if (mode == 0) {
        topAS_ = node;
        topRASCode_ = rasCode;
        return 0;
    }
    if (mode != 1) {
        return -5;
    }
    for (const std::string& listed : portRASCodes_) {
        if (listed == rasCode) {
            return 0; // every code once
        }
    }
    if (portRASCodes_.empty()) {
        portRASCodes_.push_back(rasCode);
        portAS_[0] = node;
        return 0;
    }
    const unsigned short level = errLvOf(rasCode);
    int place = -1;
    for (int i = static_cast<int>(portRASCodes_.size()) - 1; i >= 0; --i) {
        const unsigned short listed = errLvOf(portRASCodes_[i]);
        if (listed >= level) {
            break;
        }
        hlogTrace().debug(0x40040004, BMCInst_, group_, i, i + 1, listed, level, portRASCodes_.size(), 0);
        place = i;
    }
    if (place < 0) {
        if (portRASCodes_.size() < 3) {
            portAS_[portRASCodes_.size()] = node;
            portRASCodes_.push_back(rasCode);
        }
        return 0;
    }
    portRASCodes_.insert(portRASCodes_.begin() + place, rasCode);
    for (int i = static_cast<int>(portRASCodes_.size()) - 1; i > place; --i) {
        if (i < 3) {
            portAS_[i] = portAS_[i - 1];
        }
    }
    portAS_[place] = node;
    if (portRASCodes_.size() > 3) {
        portRASCodes_.resize(3);
    }
    return 0;
}

int HLogAnalyzer::changeFactoryMode(eras_info_t node, std::string& rasCode, int index)
{
    hlogTrace().debug(0x400b0000, BMCInst_, group_, node.regNo, node.bitNo);
    if (factoryModeDebug_ == 0) {
        hlogTrace().debug(0x400b0002, BMCInst_, group_, 0, 0);
        return 0;
    }
    std::vector<std::string> codes;
    erasTreeDB_->getRASCode(codes, node);
    if (codes.size() < 2) {
        hlogTrace().error(0x400b0004, BMCInst_, group_, codes.size(), 0);
        return -2;
    }
    std::string selected;
    for (const std::string& code : codes) {
        unsigned char record[28];
        memset(record, 0, sizeof record);
        char ras[SPLOG_RAS_CODE_SIZE + 1] = {};
        strncpy(ras, code.c_str(), SPLOG_RAS_CODE_MAX);
        if (zqlib_logmsg_get_data(LOGMSG_ITEM_QUIET, ras, record) != 0) {
            hlogTrace().error(0x400b0003, BMCInst_, group_, 0, 0);
            continue;
        }
        if (record[24] == 1) {
            if (index == 0) {
                selected = code;
                break;
            }
            --index;
        }
    }
    if (!selected.empty() && selected != "-") {
        rasCode = selected;
        hlogTrace().info(0x400b0001, BMCInst_, group_, node.regNo, node.bitNo);
        printRASCode(rasCode, BMCInst_, group_);
    }
    return rasCode.empty() ? -2 : 0;
}

} // namespace sp::hardlog
