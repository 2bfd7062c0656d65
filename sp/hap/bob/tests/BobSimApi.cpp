#include "BobSimApi.h"

#include "hce/HCEInfo.h"
#include "model/bob/BobModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace bobtest {

using sp::sim::I2cResult;
using sp::sim::bob::smbusPec;

int SimApi::fail(HCEInfo* info)
{
    info->setAPIRtnValue(-1);
    info->error.setErrCode(0x4040000);
    return -1;
}

int SimApi::select(HCEInfo* info, const char* kind, std::vector<Component*>& parents, std::vector<Component*>& out,
                   unsigned int required, unsigned int excluded, bool units)
{
    out.clear();
    info->setAPIRtnValue(0);
    if (!kind || parents.empty())
        return fail(info);
    if (!*kind && !units && required == 0 && excluded == 0) {
        out = parents;
        return static_cast<int>(out.size());
    }
    const int type = *kind ? Component::getNameResolver()->getComponentType(kind) : -1;
    std::vector<Component*> cand;
    for (Component* p : parents) {
        if (!p)
            return fail(info);
        if (!*kind || p->getType() == type) {
            cand.push_back(p);
            continue;
        }
        std::vector<Component*> kids;
        p->getComponent(type, kids);
        if (kids.empty() && units) {
            Component* up = p->getParent();
            if (up && up->getType() == type)
                kids.push_back(up);
        }
        cand.insert(cand.end(), kids.begin(), kids.end());
    }
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    std::stable_sort(cand.begin(), cand.end(), [](Component* a, Component* b) { return a->getNo() < b->getNo(); });
    for (Component* c : cand) {
        if (required || excluded) {
            uint32_t common[8] = {};
            c->getProperty(PROP_CURRENT_COMMON_INFO, common, sizeof common);
            if ((common[0] & required) != required || (common[0] & excluded) != 0)
                continue;
        }
        out.push_back(c);
    }
    return static_cast<int>(out.size());
}

int SimApi::hapi_get_target(HCEInfo* info, const char*, int, const char* kind, std::vector<Component*>& out,
                            unsigned int required, unsigned int excluded)
{
    std::vector<Component*> parents;
    info->getHAPUnitList(parents);
    return select(info, kind, parents, out, required, excluded, false);
}

int SimApi::hapi_get_units(HCEInfo* info, const char*, int, const char* kind, std::vector<Component*>& parents,
                           std::vector<Component*>& out, unsigned int required, unsigned int excluded)
{
    return select(info, kind, parents, out, required, excluded, true);
}

// The service processor's buses of the power devices.
bool SimApi::device(Component* unit, unsigned& bus, uint8_t& addr7)
{
    const int no = unit->getNo();
    switch (unit->getType()) {
    case COMPO_PSUC:
        bus = sp::sim::bob::kPsucBus;
        addr7 = sp::sim::bob::kPsucAddr;
        return no % 10 == 0;
    case COMPO_PSU:
        bus = sp::sim::bob::kPsuBus0 + static_cast<unsigned>(no % 10);
        addr7 = sp::sim::bob::kPsuAddr;
        return no % 10 < 3;
    default:
        return false;
    }
}

int SimApi::hapi_i2c_read(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                          unsigned char dev, unsigned int offset, unsigned char width, unsigned char* data,
                          unsigned char size, unsigned char option)
{
    if (units.empty())
        return fail(info);
    return hapi_i2c_read(info, file, line, units[0], dev, offset, width, data, size, option);
}

int SimApi::hapi_i2c_write(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                           unsigned char dev, unsigned int offset, unsigned char width, unsigned char* data,
                           unsigned char size, unsigned char option)
{
    if (units.empty())
        return fail(info);
    return hapi_i2c_write(info, file, line, units[0], dev, offset, width, data, size, option);
}

int SimApi::hapi_i2c_read(HCEInfo* info, const char*, int, Component* unit, unsigned char, unsigned int offset,
                          unsigned char width, unsigned char* data, unsigned char size, unsigned char option)
{
    info->setAPIRtnValue(0);
    unsigned bus = 0;
    uint8_t a = 0;
    if (!unit || !data || size > 20 || width > 4 || !device(unit, bus, a))
        return fail(info);
    {
        std::lock_guard<std::mutex> lk(mutex_);
        transferAddrs_.push_back(a);
    }
    uint8_t cmd[4];
    for (unsigned i = 0; i < width; ++i)
        cmd[i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
    const bool pec = option == 5 || (option & 1);
    const bool count = option != 5 && (option & 2);
    std::vector<uint8_t> in(size + (pec ? 1 : 0) + (count ? 1 : 0));
    if (chassis_.spI2cBus(bus).read(a, cmd, width, in.data(), in.size()) != I2cResult::Ok)
        return fail(info);
    if (pec) {
        std::vector<uint8_t> msg = {static_cast<uint8_t>(a << 1)};
        msg.insert(msg.end(), cmd, cmd + width);
        msg.push_back(static_cast<uint8_t>((a << 1) | 1));
        msg.insert(msg.end(), in.begin(), in.end() - 1);
        if (smbusPec(msg.data(), msg.size()) != in.back())
            return fail(info);
    }
    if (count && in[0] != size)
        return fail(info);
    std::memcpy(data, in.data() + (count ? 1 : 0), size);
    return 0;
}

int SimApi::hapi_i2c_write(HCEInfo* info, const char*, int, Component* unit, unsigned char, unsigned int offset,
                           unsigned char width, unsigned char* data, unsigned char size, unsigned char option)
{
    info->setAPIRtnValue(0);
    unsigned bus = 0;
    uint8_t a = 0;
    if (!unit || !data || size > 20 || width > 4 || !device(unit, bus, a))
        return fail(info);
    {
        std::lock_guard<std::mutex> lk(mutex_);
        transferAddrs_.push_back(a);
    }
    std::vector<uint8_t> msg;
    for (unsigned i = 0; i < width; ++i)
        msg.push_back(static_cast<uint8_t>(offset >> (24 - 8 * i)));
    if (option != 5 && (option & 2))
        msg.push_back(size);
    msg.insert(msg.end(), data, data + size);
    if (option == 5 || (option & 1)) {
        uint8_t w = static_cast<uint8_t>(a << 1);
        msg.push_back(smbusPec(msg.data(), msg.size(), smbusPec(&w, 1)));
    }
    if (chassis_.spI2cBus(bus).write(a, msg.data(), msg.size()) != I2cResult::Ok)
        return fail(info);
    return 0;
}

int SimApi::hwWait(HCEInfo* info, const char*, int, unsigned int ms)
{
    if (ms < 1 || ms > 8192)
        return fail(info);
    info->setAPIRtnValue(0);
    sp::platform::clock::sleepMs(ms);
    return 0;
}

void SimApi::hwPrint(HCEInfo*, const char*, int, const char* text)
{
    std::lock_guard<std::mutex> lk(mutex_);
    prints_.emplace_back(text);
}

const uint32_t* SimApi::hwDebugFlags(HCEInfo*)
{
    return debugFlags;
}

void SimApi::hwSetErrDetail(HCEInfo*, uint32_t* d, const char* ras, const uint8_t* p1, const uint8_t* p2,
                            const uint8_t* extra)
{
    std::memset(d, 0, 12 * sizeof(uint32_t));
    for (size_t i = 0; i < 16 && ras[i]; ++i)
        d[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(ras[i])) << (8 * (i % 4));
    auto le = [](const uint8_t* b, unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v |= static_cast<uint32_t>(b[i]) << (8 * i);
        return v;
    };
    d[4] = le(p1, 4);
    d[5] = le(p1 + 4, 2);
    d[6] = le(p2, 4);
    d[7] = le(p2 + 4, 2);
    for (int i = 0; i < 4; ++i)
        d[8 + i] = le(extra + 4 * i, 4);
}

namespace {

bool window(Component* u, uint32_t& base)
{
    if (!u)
        return false;
    const uint32_t no = static_cast<uint32_t>(u->getNo());
    switch (u->getType()) {
    case COMPO_SBC_N:
        base = (no & 15) << 21;
        return true;
    case COMPO_SBC_C:
        base = ((no & 7) + 16) << 21;
        return true;
    case COMPO_SBC_B:
        base = 0x3000000;
        return true;
    default:
        return false;
    }
}

} // namespace

int SimApi::hwSbcRead(HCEInfo* info, const char*, int, std::vector<Component*>& units, uint32_t offset,
                      void* buffer, unsigned int bytes)
{
    uint32_t base = 0;
    if (units.empty() || !window(units[0], base) || (bytes != 1 && bytes != 2 && bytes != 4))
        return fail(info);
    info->setAPIRtnValue(0);
    const uint32_t v = chassis_.readReg(base + offset, bytes);
    if (bytes == 1)
        *static_cast<uint8_t*>(buffer) = static_cast<uint8_t>(v);
    else if (bytes == 2)
        *static_cast<uint16_t*>(buffer) = static_cast<uint16_t>(v);
    else
        *static_cast<uint32_t*>(buffer) = v;
    return 0;
}

int SimApi::hwSbcWrite(HCEInfo* info, const char*, int, std::vector<Component*>& units, uint32_t offset,
                       const void* buffer, unsigned int bytes)
{
    uint32_t base = 0;
    if (units.empty() || !window(units[0], base) || (bytes != 1 && bytes != 2 && bytes != 4))
        return fail(info);
    info->setAPIRtnValue(0);
    uint32_t v = bytes == 1 ? *static_cast<const uint8_t*>(buffer)
                            : bytes == 2 ? *static_cast<const uint16_t*>(buffer) : *static_cast<const uint32_t*>(buffer);
    chassis_.writeReg(base + offset, bytes, v);
    std::lock_guard<std::mutex> lk(mutex_);
    sbcWrites_.emplace_back(base + offset, v);
    return 0;
}

int SimApi::hwBlockStart(HCEInfo* info, const char*, int)
{
    info->setAPIRtnValue(0);
    return 0;
}

int SimApi::hwBlockEnd(HCEInfo* info, const char*, int)
{
    info->setAPIRtnValue(0);
    return 0;
}

int SimApi::hwI2cHistoryDumpRls(HCEInfo* info, const char*, int)
{
    info->setAPIRtnValue(0);
    return 0;
}

std::vector<std::string> SimApi::prints()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return prints_;
}

void SimApi::clearPrints()
{
    std::lock_guard<std::mutex> lk(mutex_);
    prints_.clear();
    sbcWrites_.clear();
    transferAddrs_.clear();
}

bool SimApi::printed(const std::string& text)
{
    std::lock_guard<std::mutex> lk(mutex_);
    return std::find(prints_.begin(), prints_.end(), text) != prints_.end();
}

unsigned SimApi::transfers(uint8_t addr7)
{
    std::lock_guard<std::mutex> lk(mutex_);
    return static_cast<unsigned>(std::count(transferAddrs_.begin(), transferAddrs_.end(), addr7));
}

std::vector<std::pair<uint32_t, uint32_t>> SimApi::sbcWrites()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return sbcWrites_;
}

} // namespace bobtest
