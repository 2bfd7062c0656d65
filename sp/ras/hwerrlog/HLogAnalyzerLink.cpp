// The analyzer's bits with an action of their own: interconnect-port link
// errors (SEL record, link check or link recovery of the node's router)
// and the PCIe speed change decided by the I/O controller.

#include "ras/hwerrlog/HLogAnalyzer.h"

#include "ipmi/sensors/zqpdklib_exechap.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogQuiet.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace sp::hardlog {

using sp::sysobj::Component;

namespace {

constexpr int kPorts = 10;
// Port sensors indexed by logical port; the link check's own range.
constexpr uint8_t kPortSensorBases[] = {15, 25, 76};
constexpr uint8_t kLinkStateBase = 76, kLinkDownBase = 86;

int logicalPort(int unit, int physical)
{
    const int l = zqlib_getPhysic2LosicPortNo(unit, physical);
    return l == -1 ? physical : l;
}

} // namespace

int HLogAnalyzer::linkCheckOffset(uint32_t status)
{
    if (status & 0x2) {
        return 2;
    }
    if ((status & 0x30) == 0x30) {
        return (status & 0x3FFC0) == 0xC0 ? 0 : 1;
    }
    return 0;
}

int HLogAnalyzer::LogRequest(eras_info_t node, std::string& rasCode, unsigned char flags)
{
    hlogTrace().info(0x40080000, BMCInst_, group_, node.regNo, node.bitNo);
    std::string quietCode;
    bool sel = true;
    if (countQuiet(node, rasCode, quietCode) == 1) {
        if (execQuiet(node) != 0) {
            hlogTrace().error(0x40080003, BMCInst_, group_, node.regNo, node.bitNo);
        }
        if (!quietCode.empty()) {
            rasCode = quietCode;
            getPriority(node, rasCode);
            sel = false;
        }
    }
    if (sel) {
        unsigned char pos[12] = {};
        erasTreeDB_->getPos(pos, node);
        sel_info_t s{0, 0, 0, 0};
        unsigned char type = 0;
        uint16_t record = 0;
        if (erasTreeDB_->getSELInfo(&s, &type, pos, rasCode, BMCInst_) != 0) {
            const uint8_t r = zqpdklib_SetSensorWS(BMCInst_ == 17 ? 2 : 144, 1, 0x0e, 0, 0, BMCInst_, &record);
            hlogTrace().error(0x40080002, BMCInst_, group_, record, r);
            return -2;
        }
        uint8_t sensor = s.sensor;
        for (uint8_t base : kPortSensorBases) {
            if (sensor >= base && sensor < base + kPorts) {
                sensor = static_cast<uint8_t>(base + logicalPort(BMCInst_, sensor - base));
                break;
            }
        }
        const uint8_t r = ZQAPI_SaveSensorTypeSEL(sensor, 1, s.eventData1, 0, s.eventData3, BMCInst_, &record);
        if (r != 0) {
            hlogTrace().error(0x40080008, BMCInst_, group_, r, 0);
        }
    }
    if (flags & 0x10) {
        LogRequest_LinkCheck(node);
    } else if (flags & 0x20) {
        LogRequest_LinkRecover(node);
    } else {
        hlogTrace().info(0x40080001, BMCInst_, group_, node.regNo, node.bitNo);
    }
    return -2;
}

namespace {

} // namespace

bool HLogAnalyzer::runLinkHap(eras_info_t node, const char* hap, unsigned long traceId, unsigned char& done,
                              LinkCall& call)
{
    if (done) {
        return false;
    }
    done = 1;
    const int n = nodeOfUnit(BMCInst_);
    snprintf(call.path, sizeof call.path, "/SYSTEM#0/ROUTER#%d,/SYSTEM#0/CMUC#%d", n, n / 2);
    eras_info_t parent{0, 0, 0, 0};
    erasTreeDB_->getParent(&parent, node);
    register_data_t factor{0, REG_FACTOR, parent.regNo};
    dataManager_->getData(&factor);
    call.input = factor.value & 0x3FF;
    call.result = zqpdklib_exechap(call.path, hap, "", &call.input, call.data);
    hlogTrace().info(traceId, BMCInst_, group_, static_cast<unsigned>(call.result), call.input);
    return true;
}

int HLogAnalyzer::LogRequest_LinkCheck(eras_info_t node)
{
    LinkCall call;
    if (!runLinkHap(node, "CPUICC_E_RNR_LINK_CHECK", 0x40100000, linkCheckRequested_, call)) {
        return 0;
    }
    // The status words are used whatever the HAP answered.
    for (int p = 0; p < kPorts; ++p) {
        hlogTrace().info(0x40100001, BMCInst_, group_, p, call.data[p], call.data[p + 10], call.data[p + 20], 0, 0);
    }
    int last = 0;
    for (int p = 0; p < kPorts; ++p) {
        const int l = logicalPort(BMCInst_, p);
        const uint32_t d = call.data[p];
        const int offset = linkCheckOffset(d);
        last = zqpdklib_exSetSensorWoS(static_cast<uint8_t>(kLinkStateBase + l), static_cast<uint8_t>(offset), BMCInst_);
        if (last != 0) {
            hlogTrace().error(0x40100002, BMCInst_, group_, static_cast<unsigned>(last), 0);
        }
        hlogTrace().info(0x40100003, BMCInst_, group_, p, l, offset, 0, 0, 0);
        if (d & 0x4) {
            last = zqpdklib_exSetSensorWoS(static_cast<uint8_t>(kLinkDownBase + l), 1, BMCInst_);
            if (last != 0) {
                hlogTrace().error(0x40100004, BMCInst_, group_, static_cast<unsigned>(last), 0);
            }
            hlogTrace().info(0x40100005, BMCInst_, group_, p, l, 1, 0, 0, 0);
        }
    }
    return last;
}

int HLogAnalyzer::LogRequest_LinkRecover(eras_info_t node)
{
    LinkCall call;
    return runLinkHap(node, "CPUICC_E_RNR_LINK_RECOV", 0x40080005, linkRecoverRequested_, call) ? call.result : 0;
}

int HLogAnalyzer::changeSpeed(eras_info_t& node, std::string& rasCode)
{
    hlogTrace().debug(0x400a0000, BMCInst_, group_, node.regNo, node.bitNo);
    if (group_ != 1) {
        return -5;
    }
    const int n = nodeOfUnit(BMCInst_);
    const QuietTable* t = quietTableOf(1);
    const long at = t != nullptr ? quietEntryOffset(*t, node.regNo, node.bitNo) : -1;
    Component* c = nullptr;
    try {
        c = Component::getRoot()->getComponent(COMPO_NODE, n);
    } catch (...) {
        c = nullptr;
    }
    // The count word of the bit's quiet counter entry, when it can be read.
    auto readEntry = [&](std::unique_ptr<unsigned char[]>& buf) {
        if (c == nullptr || at < 0) {
            return false;
        }
        buf.reset(new unsigned char[t->propertySize]());
        return c->getProperty(PROP_CURRENT_HARD_INFO, buf.get(), static_cast<unsigned>(t->propertySize)) ==
               t->propertySize;
    };
    uint32_t count = 1;
    {
        std::unique_ptr<unsigned char[]> buf;
        if (readEntry(buf)) {
            quiet_info_t e;
            memcpy(&e, buf.get() + at, sizeof e);
            count = e.count + 1;
        }
    }
    register_data_t v{0, REG_FACTOR_AND_MASK, node.regNo};
    dataManager_->getData(&v);
    unsigned int input[2] = {count, v.value};
    hlogTrace().info(0x400a0006, BMCInst_, group_, input[0], input[1]);
    char path[64];
    snprintf(path, sizeof path, "/SYSTEM#0/NODE#%d", n);
    unsigned int data[2] = {0, 0};
    const int r = zqpdklib_exechap(path, "CPUIOC_SPDCHG", "", input, data);
    hlogTrace().info(0x400a0001, BMCInst_, group_, data[0], data[1], static_cast<unsigned>(r), 0, 0, 0);
    const uint32_t result = data[0] & 0x0FFFFFFF;
    if (result == 0) {
        rasCode = "IOC_AS_MAJOR";
        hlogTrace().error(0x400a0002, BMCInst_, group_, data[0], 0);
        return 0;
    }
    if (result & 0x08000000) {
        rasCode = "HAP_IOC_8";
        hlogTrace().error(0x400a0003, BMCInst_, group_, data[0], 0);
        return 0;
    }
    const uint32_t bits = result & 0x00FFFFFF;
    const int k = __builtin_popcount(bits);
    const int h = bits != 0 ? 31 - __builtin_clz(bits) : 0;
    if (h != 20 && c != nullptr && at >= 0) {
        Component::WriteLock lock(c);
        std::unique_ptr<unsigned char[]> buf;
        if (readEntry(buf)) {
            quiet_info_t e;
            memcpy(&e, buf.get() + at, sizeof e);
            e.count = count;
            memcpy(buf.get() + at, &e, sizeof e);
            c->setProperty(PROP_CURRENT_HARD_INFO, buf.get(), static_cast<unsigned>(t->propertySize));
        }
    }
    if (k > 1) {
        rasCode = "HAP_IOC_8";
        hlogTrace().error(0x400a0004, BMCInst_, group_, data[0], 0);
        return 0;
    }
    if (h == 22) {
        execQuiet(node);
    }
    node.bitNo = static_cast<uint8_t>(h);
    return getRASCode(node, rasCode, 10) == 0 ? 0 : -2;
}

} // namespace sp::hardlog
