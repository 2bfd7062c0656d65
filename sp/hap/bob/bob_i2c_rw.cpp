// Frame of the plug-in and the I2C primitive.

#include "hap/bob/bob_frame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace bob {
// The adapter to the product API (bob_hapi_impl.cpp).
HwPort* productPort(HCEInfo* info);
} // namespace bob

namespace bob {

HwPort* hwPort(HCEInfo* info)
{
    if (!info || !info->getAPI())
        return nullptr;
    if (auto* p = dynamic_cast<HwPort*>(info->getAPI()))
        return p;
    return productPort(info);
}

sp::hce::hapapi::HAPAPI* api(HCEInfo* info)
{
    return info->getAPI();
}

void print(HCEInfo* info, const char* file, int line, const char* format, ...)
{
    HwPort* p = hwPort(info);
    if (!p)
        return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    p->hwPrint(info, file, line, text);
}

uint32_t debugWord(HCEInfo* info, unsigned int n)
{
    HwPort* p = hwPort(info);
    if (!p || n >= 64)
        return 0;
    const uint32_t* w = p->hwDebugFlags(info);
    return w ? w[n] : 0;
}

bool boardTestMode(HCEInfo* info)
{
    return (debugWord(info, 1) & 0x2) != 0;
}

int target(HCEInfo* info, const char* file, int line, const char* kind, std::vector<Component*>& list,
           unsigned int required, unsigned int excluded)
{
    list.clear();
    int n = api(info)->hapi_get_target(info, file, line, kind, list, required, excluded);
    if (autoRtn(info))
        return -1;
    // A failed selection with automatic return off leaves nothing usable.
    return n < 0 ? 0 : n;
}

int modeIndex(HCEInfo* info, const char* mode, std::initializer_list<const char*> names)
{
    int i = 0;
    for (const char* n : names) {
        if (api(info)->checkMode(info, mode, n))
            return i;
        ++i;
    }
    return -1;
}

int argError(HCEInfo* info, const char* file, int line, unsigned int code, std::vector<Component*>* units)
{
    print(info, file, line, "NG");
    api(info)->setHAPErr_s(info, file, line, code);
    if (units && !units->empty())
        api(info)->pushErrUnit(info, *units);
    return -1;
}

int targetOne(HCEInfo* info, const char* file, int line, const char* kind, std::vector<Component*>& list,
              bool pushUnits)
{
    int n = target(info, file, line, kind, list);
    if (n < 0)
        return -1;
    if (n != 1 || list.size() != 1 || !list[0])
        return argError(info, file, line, HAP_ARG_UNIT_CEI, pushUnits ? &list : nullptr);
    return 0;
}

void position(uint8_t out[6], uint32_t word, uint16_t half)
{
    putLe32(out, word);
    out[4] = static_cast<uint8_t>(half);
    out[5] = static_cast<uint8_t>(half >> 8);
}

void putLe32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int rasError(HCEInfo* info, const char* file, int line, const char* rasCode, const uint8_t* position1,
             const uint8_t* position2, const uint8_t* extra)
{
    static const uint8_t zero[16] = {};
    HAP_ERR_T rec;
    std::memset(&rec, 0, sizeof rec);
    rec.code = HAP_HW_SPECIFIC_ERR;
    if (HwPort* p = hwPort(info)) {
        p->hwSetErrDetail(info, rec.detail, rasCode, position1 ? position1 : zero, position2 ? position2 : zero,
                          extra ? extra : zero);
    }
    api(info)->setHAPErr(info, file, line, &rec);
    return -1;
}

namespace {

// An operation the API of this process cannot do.
int noPort(HCEInfo* info, const char* file, int line)
{
    api(info)->setHAPErr_s(info, file, line, HAP_HW_ACCESS_UE);
    info->setAPIRtnValue(-1);
    return -1;
}

} // namespace

int sbcRead(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
            uint32_t& value, unsigned int bytes)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    uint8_t b8 = 0;
    uint16_t b16 = 0;
    uint32_t b32 = 0;
    void* buf = bytes == 1 ? static_cast<void*>(&b8) : bytes == 2 ? static_cast<void*>(&b16) : &b32;
    int rc = p->hwSbcRead(info, file, line, units, offset, buf, bytes);
    value = bytes == 1 ? b8 : bytes == 2 ? b16 : b32;
    return rc;
}

int sbcWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
             uint32_t value, unsigned int bytes)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    uint8_t b8 = static_cast<uint8_t>(value);
    uint16_t b16 = static_cast<uint16_t>(value);
    const void* buf = bytes == 1 ? static_cast<const void*>(&b8) : bytes == 2 ? static_cast<const void*>(&b16) : &value;
    return p->hwSbcWrite(info, file, line, units, offset, buf, bytes);
}

int wait(HCEInfo* info, const char* file, int line, unsigned int ms)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    return p->hwWait(info, file, line, ms);
}

int gpioOut(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint8_t port, uint8_t bit,
            uint8_t& byte, bool read)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    return read ? p->hwGpioOutRead(info, file, line, units, port, bit, &byte)
                : p->hwGpioOutWrite(info, file, line, units, port, bit, &byte);
}

int sbusBuf(HCEInfo* info, const char* file, int line, Component* unit, uint32_t wordAddress, uint8_t* buffer,
            uint32_t words, bool read)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    return p->hwSbusBuf(info, file, line, unit, wordAddress, buffer, words, read);
}

int sbcIoWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t command,
               uint32_t address, uint8_t* buffer, uint32_t length)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    return p->hwSbcIoWrite(info, file, line, units, command, address, buffer, length);
}

int setupData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer, uint32_t size)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    return p->hwSetupData(info, file, line, unit, buffer, size);
}

int currentHardData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer, uint32_t size)
{
    HwPort* p = hwPort(info);
    if (!p)
        return noPort(info, file, line);
    return p->hwCurrentHardData(info, file, line, unit, buffer, size);
}

int regRead(HCEInfo* info, const char* file, int line, Component* unit, uint8_t reg, uint8_t& value)
{
    uint8_t b = 0;
    int rc = bob_i2c_read(info, file, line, unit, static_cast<uint32_t>(reg) << 24, 1, &b, 1, BOB_I2C_PLAIN);
    value = b;
    return rc;
}

int regWrite(HCEInfo* info, const char* file, int line, Component* unit, uint8_t reg, uint8_t value)
{
    uint8_t b = value;
    return bob_i2c_write(info, file, line, unit, static_cast<uint32_t>(reg) << 24, 1, &b, 1, BOB_I2C_PLAIN);
}

int guard(HCEInfo* info, const char* hap, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
          const char* mode, const unsigned int* para, unsigned int* data)
{
    if (!info || !info->getAPI())
        return -1;
    const char* what = "unknown exception";
    try {
        return body(info, mode, para, data);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    try {
        print(info, hap, 0, "NG: %s ended by an exception: %s", hap, what);
        api(info)->setHAPErr_s(info, hap, 0, HAP_HW_ACCESS_UE);
        info->setAPIRtnValue(-1);
    } catch (...) {
    }
    return -1;
}

} // namespace bob

int bob_i2c_rw(HCEInfo* info, Component* unit, uint32_t offset, uint8_t offsetWidth, uint8_t* buffer, uint8_t count,
               uint8_t option, bool read)
{
    using namespace bob;
    const int kind = unit->getType();
    if (boardTestMode(info)) {
        if (kind == COMPO_PSUC) {
            print(info, BOB_AT, "LGA BOARD MODE: PSUC I2C Access skipped(dbgflg=1)");
            return 0;
        }
        if (kind == COMPO_PSU) {
            print(info, BOB_AT, "LGA BOARD MODE: PSU PMBus Access skipped(dbgflg=1)");
            return 0;
        }
        if (kind == COMPO_FRUROM) {
            std::vector<Component*> parents{unit};
            std::vector<Component*> psus;
            int n = api(info)->hapi_get_units(info, BOB_AT, "PSU", parents, psus, 0, 0);
            if (autoRtn(info))
                return -1;
            if (n == 1) {
                print(info, BOB_AT, "LGA BOARD MODE: PSU-FRUROM I2C Access skipped(dbgflg=1)");
                return 0;
            }
        }
    }
    auto once = [&]() {
        return read ? api(info)->hapi_i2c_read(info, BOB_AT, unit, 0, offset, offsetWidth, buffer, count, option)
                    : api(info)->hapi_i2c_write(info, BOB_AT, unit, 0, offset, offsetWidth, buffer, count, option);
    };
    int rc = 0;
    if (kind == COMPO_PSU) {
        // Power supplies answer PMBus late while they switch: four
        // attempts 100 ms apart, whatever automatic return was before.
        api(info)->setAutoErrRtn(info, 0);
        int failures = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            rc = once();
            if (rc == 0)
                break;
            ++failures;
            wait(info, BOB_AT, 100);
        }
        if (rc == 0 && failures > 0)
            api(info)->setHAPErr_s(info, BOB_AT, HAP_HW_ACCESS_CEI);
        else if (rc != 0)
            api(info)->setHAPErr_s(info, BOB_AT, HAP_HW_ACCESS_UE);
        api(info)->setAutoErrRtn(info, 1);
    } else {
        rc = once();
    }
    if (rc != 0)
        print(info, BOB_AT, "i2c access result=%d unit_type=%d", rc, kind);
    return rc;
}

int bob_i2c_read(HCEInfo* info, const char*, int, Component* unit, uint32_t offset, uint8_t offsetWidth,
                 uint8_t* buffer, uint8_t count, uint8_t option)
{
    return bob_i2c_rw(info, unit, offset, offsetWidth, buffer, count, option, true);
}

int bob_i2c_write(HCEInfo* info, const char*, int, Component* unit, uint32_t offset, uint8_t offsetWidth,
                  uint8_t* buffer, uint8_t count, uint8_t option)
{
    return bob_i2c_rw(info, unit, offset, offsetWidth, buffer, count, option, false);
}
