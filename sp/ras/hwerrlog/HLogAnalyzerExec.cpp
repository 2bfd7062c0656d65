// The analyzer's walk over the collected register values and the
// registration of the chosen RAS codes.

#include "ras/hwerrlog/HLogAnalyzer.h"

#include "jobqueue/JobQueue.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstring>

namespace sp::hardlog {

namespace {

void copyCode(splog_info& info, const std::string& code)
{
    // At most the field's 16 bytes; a code of 16 characters has no terminator.
    memset(info.ras_code, 0, sizeof info.ras_code);
    memcpy(info.ras_code, code.data(), code.size() < sizeof info.ras_code ? code.size() : sizeof info.ras_code);
}

// The bits with an action of their own: flags 0x01 log request, 0x10 link
// check, 0x20 link recovery, 0x04 PCIe speed change, 0x08 traced only.
unsigned char individualFlags(const eras_info_t& node)
{
    if (node.group != 1) {
        return 0;
    }
    if (HLogAnalyzer::isPortRegister(node.regNo)) {
        return node.bitNo == 15 ? 0x11 : node.bitNo == 14 ? 0x21 : 0;
    }
    if (node.regNo != 41) {
        return 0;
    }
    if (node.bitNo == 27) {
        return 0x04;
    }
    switch (node.bitNo) {
    case 29:
    case 26:
    case 25:
    case 24:
    case 23:
    case 22:
    case 21:
    case 20:
        return 0x08;
    default:
        return 0;
    }
}

} // namespace

int HLogAnalyzer::exec(std::queue<register_data_t>& queue)
{
    hlogTrace().debug2(0x40020000, BMCInst_, group_, 0, 0);
    eras_info_t node{0, 0, 3, group_};
    for (; !queue.empty(); queue.pop()) {
        const register_data_t item = queue.front();
        for (int i = 0; i < 32; ++i) {
            if (!(item.value & (0x80000000u >> i))) {
                continue;
            }
            node.regNo = item.slot;
            node.bitNo = static_cast<uint8_t>(31 - i);
            analyzeAS(node);
        }
    }
    if (group_ == 1 && (linkCheckRequested_ || linkRecoverRequested_)) {
        unsigned int jobId = 0;
        dataManager_->getJobID(&jobId);
        Job_ExclusiveTargetChange(jobId, JOB_UNIT_CMUC(cmucOfUnit(BMCInst_)));
        hlogTrace().info(0x40020009, BMCInst_, group_, jobId, 0);
    }
    splog_info info;
    memset(&info, 0, sizeof info);
    unsigned int logId = 0, lastId = 0;
    bool registered = false;
    if (!topRASCode_.empty()) {
        copyCode(info, topRASCode_);
        hlogTrace().info(0x40020008, BMCInst_, group_, topAS_.regNo, topAS_.bitNo);
        printRASCode(topRASCode_, BMCInst_, group_);
        const int r = registErrorLog(&info, &logId, topAS_);
        if (r == 0) {
            registered = true;
            lastId = logId;
        } else {
            hlogTrace().debug2(0x04002002, BMCInst_, group_, static_cast<unsigned>(r), 0);
        }
    }
    for (size_t index = 0; index < portRASCodes_.size(); ++index) {
        if (registered) {
            memset(&info, 0, sizeof info);
            const int a = dataManager_->registAccesoryLog(lastId);
            hlogTrace().info(0x40020001, BMCInst_, group_, static_cast<unsigned>(a), lastId);
        }
        copyCode(info, portRASCodes_[index]);
        hlogTrace().info(0x40020007, BMCInst_, group_, index, 0);
        printRASCode(portRASCodes_[index], BMCInst_, group_);
        const int r = registErrorLog(&info, &logId, portAS_[index]);
        if (r == 0) {
            registered = true;
            lastId = logId;
        } else {
            hlogTrace().error(0x04002003, BMCInst_, group_, static_cast<unsigned>(r), 0);
        }
    }
    if (registered || linkCheckRequested_ || linkRecoverRequested_) {
        return 0;
    }
    hlogTrace().error(0x40020006, BMCInst_, group_, 0, 0);
    copyCode(info, BMCInst_ == 17 ? "BFW_HLOGSUI_B" : "BFW_HLOGSUI_N");
    dataManager_->registErrorLog(&info, &logId);
    return -2;
}

int HLogAnalyzer::analyzeAS(eras_info_t node)
{
    hlogTrace().debug(0x40030000, BMCInst_, group_, node.regNo, node.bitNo);
    std::string rasCode;
    int r = handleIndividualAS(node, rasCode);
    if (r != 0) {
        return r;
    }
    std::string quietCode;
    const int q = countQuiet(node, rasCode, quietCode);
    if (q == 1) {
        const int e = execQuiet(node);
        if (e != 0) {
            hlogTrace().error(0x40030001, BMCInst_, group_, static_cast<unsigned>(e), 0);
        }
        if (!quietCode.empty()) {
            hlogTrace().info(0x40030005, BMCInst_, group_, static_cast<unsigned>(e), 0);
            rasCode = quietCode;
            printRASCode(rasCode, BMCInst_, group_);
        }
    } else if (q != 0) {
        return q;
    }
    r = getPriority(node, rasCode);
    if (r != 0) {
        hlogTrace().error(0x40030002, BMCInst_, group_, static_cast<unsigned>(r), 0);
    }
    return r;
}

int HLogAnalyzer::handleIndividualAS(eras_info_t& node, std::string& rasCode)
{
    hlogTrace().debug(0x40070000, BMCInst_, group_, node.regNo, node.bitNo);
    const unsigned char flags = individualFlags(node);
    if (flags == 0) {
        return getRASCode(node, rasCode, 0) == 0 ? 0 : -2;
    }
    hlogTrace().info(0x40070001, BMCInst_, group_, node.regNo, node.bitNo, flags, 0, 0, 0);
    int r = getRASCode(node, rasCode, flags);
    if (r != 0) {
        return -2;
    }
    if (flags & 0x01) {
        r = LogRequest(node, rasCode, flags);
    }
    if (flags & 0x04) {
        return changeSpeed(node, rasCode);
    }
    return r;
}

int HLogAnalyzer::registErrorLog(splog_info* info, unsigned int* logId, eras_info_t node)
{
    hlogTrace().debug2(0x400d0000, BMCInst_, group_, node.regNo, node.bitNo);
    if (info == nullptr || logId == nullptr) {
        return -5;
    }
    const int l = getErrLatch(info->latch_code, node);
    if (l != 0) {
        hlogTrace().error(0x400d0002, BMCInst_, group_, static_cast<unsigned>(l), 0);
    }
    info->BMCInst = static_cast<uint8_t>(BMCInst_);
    unsigned char pos[12] = {};
    const int p = erasTreeDB_->getPos(pos, node);
    if (p == 0) {
        memcpy(info->part1_pos, pos, 6);
        memcpy(info->part2_pos, pos + 6, 6);
    } else {
        hlogTrace().error(0x400d0003, BMCInst_, group_, static_cast<unsigned>(p), 0);
    }
    return dataManager_->registErrorLog(info, logId);
}

} // namespace sp::hardlog
