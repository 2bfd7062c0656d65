/*
 * Follows an error down the register tree of one unit, from the alarm words to the error-cause
 * values. The constructor reads unit and group and fills the first queues; collectERAS later turns
 * an ERAS register into entries of the result queue, which execHistory empties. Hardware is
 * reached through execHAP alone, which also notices an emergency outage, so its exceptions can end
 * any step that uses it. getRCBParam and checkQuietOver decide whether a register's error calls
 * for RCB data. Register values are exchanged through the data manager, where a factor and a mask
 * are stored separately and read back combined.
 */
#include "ras/hwerrlog/HLogCollector.h"

#include "ipmi/sensors/zqpdklib_exechap.h"
#include "modelsysobj/ModelTypes.h"
#include "ras/hwerrlog/HLogQuiet.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <cstring>
#include <string>

namespace sp::hardlog {

// Unit and group must be known before init, which chooses the registers by group. With a null data
// manager both stay 0 and the queues stay empty. The exception of init passes through, so no
// object exists for an unknown group.
HLogCollector::HLogCollector(HLogDataManager* dataManager)
    : dataManager_(dataManager), erasTreeDB_(HLogERASTreeDB::getInstance())
{
    if (dataManager_ != nullptr) {
        dataManager_->getBMCInst(&bmcInst_);
        dataManager_->getGroup(&group_);
    }
    init();
}

void HLogCollector::init()
{
    hlogTrace().debug(0x30010000, bmcInst_, group_, 0, 0);
    // Reads one group word with its mask applied; without a data manager it counts as 0, that is,
    // as nothing pending.
    auto item = [this](uint8_t slot) {
        register_data_t r{0, REG_FACTOR_AND_MASK, slot};
        if (dataManager_ != nullptr) {
            dataManager_->getData(&r);
        }
        return r;
    };
    switch (group_) {
    // Registers 0 and 1 are queued even when they are 0, so the step that takes them must cope
    // with an empty word; register 2 is queued only when it has a bit set.
    case 2: {
        asgQueue_.push(item(0));
        asgQueue_.push(item(1));
        const register_data_t controller = item(2);
        if (controller.value != 0) {
            asgQueue_.push(controller);
        }
        break;
    }
    case 0: {
        const register_data_t bobc = item(0);
        if (bobc.value != 0) {
            asgQueue_.push(bobc);
        }
        break;
    }
    // Registers 4 and 5 skip the group step and go straight to the ERPAS queue. Register 0 is
    // looked at only when both are 0: with register 5 at 0x80 and register 4 at 0, only register 5
    // is queued.
    case 1: {
        const register_data_t e4 = item(4), e5 = item(5);
        if (e4.value != 0) {
            erpasQueue_.push(e4);
        }
        if (e5.value != 0) {
            erpasQueue_.push(e5);
        }
        if (e4.value == 0 && e5.value == 0) {
            const register_data_t asg = item(0);
            if (asg.value != 0) {
                asgQueue_.push(asg);
            }
        }
        break;
    }
    default:
        hlogTrace().error(0x30010001, bmcInst_, group_, 0, 0);
        throw -2;
    }
}

// The unit number selects both the HAP and the unit checked for an outage, so a caller can work on
// a unit other than its own. Unlike the analyzer's runner, an exception from the engine passes
// unchanged.
int HLogCollector::execHAP(eras_info_t node, int hapSlot, const char* mode, unsigned int* input, unsigned int* data,
                           int unitNo)
{
    hlogTrace().debug2(0x300f0000, unitNo, group_, 0, 0);
    char path[64];
    std::string name;
    if (erasTreeDB_->findHAP(node, hapSlot, unitNo, group_, 0x300f0003, 0x300f0004, name, path) != 0) {
        return -2;
    }
    const int rc = zqpdklib_exechap(path, name.c_str(), mode ? mode : "", input, data);
    if (rc == -5) {
        throw -3;
    }
    // Checked after the run, so `data` may already be filled when -7 is thrown, and the HAP's own
    // result is then lost. A refused HAP has left with -3 before this point.
    if (checkEmergencyOutage(group_, unitNo) != 0) {
        // The release step only resets and releases what this analysis
        // read: it runs to its end and ends in the outage afterwards. The
        // unit most often went out through the very error the analysis has
        // just registered; stopped at its first HAP, the release left that
        // error latched, to be heard again, as a new one, once the unit was
        // brought back (its CMU replaced), putting it straight back out.
        if (!releasing_) {
            throw -7;
        }
        outageInRelease_ = true;
    }
    return rc;
}

namespace {

// Debug word 4 bits of the history kinds 0 to 6.
constexpr unsigned kHistoryFlag[7] = {0x20000000, 0x10000000, 0x02000000, 0x40000000,
                                      0x04000000, 0x08000000, 0x80000000};

} // namespace

// Takes values from the front of the result queue. An item is removed only once its loop pass is
// over, so after a failed lookup or an exception the item concerned is still at the front.
int HLogCollector::execHistory()
{
    hlogTrace().debug(0x30040000, bmcInst_, group_, 0, 0);
    for (; !resultQueue_.empty(); resultQueue_.pop()) {
        const register_data_t item = resultQueue_.front();
        for (int k = 31; k >= 1; --k) {
            if (!(item.value & (1u << k))) {
                continue;
            }
            const eras_info_t node{item.slot, static_cast<uint8_t>(k), 3, group_};
            eras_unit_t unit{0, 0, 0};
            const int rc = erasTreeDB_->getUnitInfo(&unit, node);
            if (rc != 0) {
                hlogTrace().error(0x30040001, bmcInst_, group_, k, item.slot);
                return rc;
            }
            // The category indexes the seven flags and the seven bits of the done set, so a larger
            // one must not get past here.
            if (unit.category > 6) {
                throw std::out_of_range("history kind " + std::to_string(unit.category));
            }
            if (historyDone_.test(unit.category) || !checkDebugFlag(4, kHistoryFlag[unit.category])) {
                break;
            }
            // Marked before the read, so that a kind whose HAP fails or throws is not tried a
            // second time in this analysis.
            historyDone_.set(unit.category);
            // 578560 words, too much for the stack. Zeroed because the buffer is registered
            // without a look at the HAP's result, and would otherwise carry leftover memory.
            std::unique_ptr<unsigned int[]> buffer(new unsigned int[kHistoryBytes / 4]());
            collectHistory(node, buffer.get());
            if (dataManager_ != nullptr) {
                dataManager_->registHistory(unit.category, buffer.get());
            }
        }
    }
    return 0;
}

// Runs on the collector's own unit with a single input word of 0. The -3 and -7 thrown by execHAP
// pass to the caller.
int HLogCollector::collectHistory(eras_info_t node, unsigned int* buffer)
{
    hlogTrace().info(0x300d0000, bmcInst_, group_, node.regNo, 0);
    if (buffer == nullptr) {
        return -5;
    }
    unsigned int input = 0;
    return execHAP(node, 7, "", &input, buffer);
}

// Starts from 4, and one set bit that asks for data is enough to make it 0. The loop goes on after
// that, because the HAP needs the parameters of all set bits. `params` must hold 32 words.
int HLogCollector::getRCBParam(register_data_t item, unsigned int* input, unsigned int* params, int kind)
{
    hlogTrace().debug2(0x30100000, bmcInst_, group_, 0, 0);
    input[0] = item.value;
    hlogTrace().debug(0x30100001, bmcInst_, group_, item.value, 0);
    int result = 4;
    for (int k = 31; k >= 0; --k) {
        if (!(item.value & (1u << k))) {
            continue;
        }
        eras_info_t child{0, static_cast<uint8_t>(k), 0, 0};
        if (erasTreeDB_->getChildren(&child, {item.slot, static_cast<uint8_t>(k), 2, group_}) != 0) {
            continue;
        }
        register_data_t v{0, static_cast<uint8_t>(kind), child.regNo};
        if (dataManager_ != nullptr) {
            dataManager_->getData(&v);
        }
        params[k] = v.value;
        hlogTrace().debug(0x30100002, bmcInst_, group_, k, params[k]);
        if (group_ == 1 && child.regNo >= 31 && child.regNo <= 40) {
            // For an interconnect port, 0x8000 alone asks for nothing and 0x8001 asks at once,
            // while 0xC000 goes on to the quiet check below.
            if ((params[k] & ~0x8000u) == 0) {
                continue;
            }
            if (!(params[k] & 0x4000u)) {
                hlogTrace().debug(0x30100003, bmcInst_, group_, k, params[k]);
                result = 0;
                continue;
            }
            // Unit numbers 1 to 17 map to components 0 to 16; from 18 on the number is used as it
            // is.
            const int n = bmcInst_ <= 17 ? bmcInst_ - 1 : bmcInst_;
            sysobj::Component* root = sysobj::Component::getRoot();
            sysobj::Component* node = root != nullptr ? root->getComponent(COMPO_NODE, n) : nullptr;
            // Asked about bit 14 of the port register. When the node component is not found the
            // answer counts as no, and this bit asks for no data.
            if (node != nullptr && checkQuietOver({child.regNo, 14, 3, group_}, node) == 1) {
                hlogTrace().debug(0x30100005, bmcInst_, group_, k, params[k]);
                result = 0;
            }
        } else {
            hlogTrace().debug(0x30100004, bmcInst_, group_, k, params[k]);
            result = 0;
        }
    }
    return result;
}

// Works out what countQuiet would answer for the next occurrence and leaves the entry unchanged,
// so the real count can follow later without counting twice. Only 1 means that the threshold is
// reached; other results are no, or a failed lookup.
int HLogCollector::checkQuietOver(eras_info_t node, sysobj::Component* nodeComponent)
{
    hlogTrace().debug2(0x30110000, bmcInst_, group_, 0, 0);
    splog_linkup_info link{};
    if (dataManager_ != nullptr) {
        dataManager_->getLinkupInfo(&link);
    }
    const uint32_t now = static_cast<uint32_t>(link.time.time.tv_sec);
    std::vector<std::string> codes;
    const int found = erasTreeDB_->getRASCode(codes, node);
    if (found != 0 || codes.size() != 1) {
        hlogTrace().error(0x30110001, bmcInst_, group_, static_cast<unsigned>(found), static_cast<unsigned>(codes.size()));
        return found;
    }
    unsigned int threshold = 0, window = 0;
    std::string quietCode;
    const int q = erasTreeDB_->getQuietInfo(codes[0], &threshold, &window, quietCode);
    if (q != 0) {
        hlogTrace().error(0x30110002, bmcInst_, group_, static_cast<unsigned>(q), 0);
        return q;
    }
    // The node table is fixed here because getRCBParam asks only for group 1.
    const QuietTable* t = quietTableOf(1);
    const long at = t != nullptr ? quietEntryOffset(*t, node.regNo, node.bitNo) : -1;
    if (nodeComponent == nullptr || at < 0) {
        return 0;
    }
    // Zeroed, so that an entry the read does not fill looks like an unused one, with count 0 and
    // no start time.
    std::unique_ptr<unsigned char[]> buf(new unsigned char[t->propertySize]());
    nodeComponent->getProperty(PROP_CURRENT_HARD_INFO, buf.get(), static_cast<unsigned>(t->propertySize));
    quiet_info_t e;
    memcpy(&e, buf.get() + at, sizeof e);
    // An unused entry starts now, which makes the elapsed time 0 and keeps the window test from
    // firing.
    const uint32_t start = e.startTime != 0 ? e.startTime : now;
    hlogTrace().debug(0x30110004, bmcInst_, group_, window, start);
    // With threshold 3, window 3600 and a stored count of 2, an occurrence 100 seconds after the
    // start makes 3 and gives 1. After 3600 seconds the count would restart at 1 and the answer is
    // 0.
    const uint32_t count = window != 0 && now - start >= window ? 1 : e.count + 1;
    hlogTrace().debug(0x30110003, bmcInst_, group_, count, threshold);
    return threshold != 0 && count >= threshold ? 1 : 0;
}

// Register 13 with value 0x1002 gives bit 7, although bit 12 is its highest. Elsewhere 0x900 has
// 20 leading zeros and gives bit 11. A value of 0 gives bit 0 and is kept away from __builtin_clz,
// whose result is undefined for it.
eras_info_t HLogCollector::erasNode(const register_data_t& item) const
{
    uint8_t b = 0;
    if (item.slot == 13 && (item.value & 0xA2u) != 0) {
        b = 7;
    } else if (item.value != 0) {
        b = static_cast<uint8_t>(31 - __builtin_clz(item.value));
    }
    return {item.slot, b, 2, group_};
}

// Reads factors first and masks second, since a cause counts only where both have a bit. Word j of
// each read belongs to the register below bit j. A data manager is required here, although the
// constructor accepts a null one.
int HLogCollector::collectERAS(register_data_t item)
{
    const eras_info_t node = erasNode(item);
    eras_info_t child{0, node.bitNo, 0, 0};
    if (erasTreeDB_->getChildren(&child, node) != 0) {
        return -2;
    }
    // The error-cause register below bit j, or false.
    auto below = [this, &item](int j, eras_info_t& c) {
        c.bitNo = static_cast<uint8_t>(j);
        return erasTreeDB_->getChildren(&c, {item.slot, static_cast<uint8_t>(j), 2, group_}) == 0;
    };
    unsigned int input = item.value;
    unsigned int t[32] = {};
    unsigned int first[32] = {};
    // The mask read starts from the last register that showed a factor, or from the first child
    // when there was none.
    eras_info_t readNode = child;
    // A failed factor read is not fatal: the mask read still follows, and the factors already held
    // by the data manager are used.
    if (execHAP(child, 0, "", &input, t) == 0) {
        for (int j = 0; j < 32; ++j) {
            eras_info_t c{};
            if (t[j] != 0 && below(j, c)) {
                first[j] = t[j];
                const register_data_t f{t[j], REG_FACTOR, c.regNo};
                dataManager_->setData(&f);
                readNode = c;
            }
        }
    }
    // Cleared so that a factor word cannot be taken for a mask, and the input is set again because
    // the first HAP was given a pointer to it.
    memset(t, 0, sizeof t);
    input = item.value;
    if (execHAP(readNode, 1, "", &input, t) != 0) {
        return -3;
    }
    for (int j = 0; j < 32; ++j) {
        eras_info_t c{};
        if (t[j] == 0 || !below(j, c)) {
            continue;
        }
        const register_data_t m{t[j], REG_MASK, c.regNo};
        dataManager_->setData(&m);
        // Read back only after factor and mask are both stored: factor 0x30 with mask 0x10 leaves
        // 0x10. A result of 0 means that the register's errors are all masked, and it is not
        // queued.
        register_data_t v{0, REG_FACTOR_AND_MASK, c.regNo};
        dataManager_->getData(&v);
        if (v.value == 0) {
            continue;
        }
        resultQueue_.push(v);
        noResult_ = false;
        hlogTrace().info(0x30070001, bmcInst_, group_, v.value, first[j], t[j], c.regNo, 0, 0);
        // A port register with nothing but bits 14 and 15, such as 0xC000, is still analysed but
        // does not by itself ask for a log; 0x4001 does.
        if (c.regNo >= 31 && c.regNo <= 40 && (v.value & ~0xC000u) == 0) {
            hlogTrace().debug(0x30070002, bmcInst_, group_, v.value, 0);
        } else {
            dataManager_->setLogFlag(true);
        }
    }
    return 0;
}

} // namespace sp::hardlog
