#include "ras/hwerrlog/HLogCollector.h"

#include "ipmi/sensors/zqpdklib_exechap.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <cstring>
#include <string>

namespace sp::hardlog {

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
    auto item = [this](uint8_t slot) {
        register_data_t r{0, REG_FACTOR_AND_MASK, slot};
        if (dataManager_ != nullptr) {
            dataManager_->getData(&r);
        }
        return r;
    };
    switch (group_) {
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
    if (checkEmergencyOutage(group_, unitNo) != 0) {
        throw -7;
    }
    return rc;
}

namespace {

// Debug word 4 bits of the history kinds 0 to 6.
constexpr unsigned kHistoryFlag[7] = {0x20000000, 0x10000000, 0x02000000, 0x40000000,
                                      0x04000000, 0x08000000, 0x80000000};

} // namespace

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
            if (unit.category > 6) {
                throw std::out_of_range("history kind " + std::to_string(unit.category));
            }
            if (historyDone_.test(unit.category) || !checkDebugFlag(4, kHistoryFlag[unit.category])) {
                break;
            }
            historyDone_.set(unit.category);
            std::unique_ptr<unsigned int[]> buffer(new unsigned int[kHistoryBytes / 4]());
            collectHistory(node, buffer.get());
            if (dataManager_ != nullptr) {
                dataManager_->registHistory(unit.category, buffer.get());
            }
        }
    }
    return 0;
}

int HLogCollector::collectHistory(eras_info_t node, unsigned int* buffer)
{
    hlogTrace().info(0x300d0000, bmcInst_, group_, node.regNo, 0);
    if (buffer == nullptr) {
        return -5;
    }
    unsigned int input = 0;
    return execHAP(node, 7, "", &input, buffer);
}

} // namespace sp::hardlog
