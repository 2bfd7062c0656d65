#include "ras/hwerrlog/HLogCollector.h"

#include "ipmi/sensors/zqpdklib_exechap.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstdio>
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

} // namespace sp::hardlog
