// PMBus command access and data formats.

#include "hap/bob/bob_frame.h"

#include <cstring>

extern "C" {
const PMBusCmdRow* g_PMBusCmds[256];
uint32_t PMBusCmdListInitialized = 0;
}

uint8_t vout_mode_psu[BOB_VOUT_MODE_PSU_UNITS] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint8_t vout_mode_pol[BOB_VOUT_MODE_POL_UNITS];
uint8_t vout_mode_psw[BOB_VOUT_MODE_PSW_UNITS];

namespace {

// The regulator caches start "not read" (0xFF); power switches 0 and 10
// are DIRECT devices (0x40) whose mode is never read.
struct CacheInit {
    CacheInit()
    {
        std::memset(vout_mode_pol, 0xFF, sizeof vout_mode_pol);
        std::memset(vout_mode_psw, 0xFF, sizeof vout_mode_psw);
        vout_mode_psw[0] = 0x40;
        vout_mode_psw[10] = 0x40;
    }
} const cacheInit;

uint32_t fromLe(const uint8_t* b, unsigned n)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < n && i < 4; ++i)
        v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return v;
}

void toLe(uint8_t* b, uint32_t v, unsigned n)
{
    for (unsigned i = 0; i < n && i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The table row of a standard command; a code without a row, or a row
// longer than the 32-bit routines carry, is refused as an argument error
// without any access.
const PMBusCmdRow* row32(HCEInfo* info, const char* file, int line, uint8_t code)
{
    bob_pmbus_tbl_init(info);
    const PMBusCmdRow* r = g_PMBusCmds[code];
    if (!r || r->bytes > 4) {
        bob::print(info, file, line, "NG: PMBus command 0x%02x has no 32-bit table row", code);
        bob::api(info)->setHAPErr_s(info, file, line, HAP_ARG_PARA_CEI);
        return nullptr;
    }
    return r;
}

int readN(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code, uint32_t* value, uint8_t n)
{
    uint8_t buf[4] = {0, 0, 0, 0};
    const int rc = bob_i2c_read(info, file, line, unit, static_cast<uint32_t>(code) << 24, 1, buf, n, BOB_I2C_PMBUS);
    // A transfer that succeeded after retries leaves valid data although
    // the recorded recovered error stops the caller.
    if (rc == 0 || !bob::autoRtn(info))
        *value = fromLe(buf, n);
    return bob::autoRtn(info) ? -1 : 0;
}

int writeN(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code, const uint32_t* value, uint8_t n)
{
    uint8_t buf[4] = {0, 0, 0, 0};
    toLe(buf, *value, n);
    bob_i2c_write(info, file, line, unit, static_cast<uint32_t>(code) << 24, 1, buf, n, BOB_I2C_PMBUS);
    return bob::autoRtn(info) ? -1 : 0;
}

bool countOk(HCEInfo* info, const char* file, int line, unsigned count)
{
    if (count >= 1 && count <= 4)
        return true;
    bob::argError(info, file, line, HAP_ARG_PARA_CEI, nullptr);
    return false;
}

// The unit of the kind whose number is para[0], or null after "NG".
Component* byNumber(HCEInfo* info, const char* file, int line, const char* kind, const unsigned int* para)
{
    std::vector<Component*> list;
    int n = bob::target(info, file, line, kind, list);
    if (n < 0)
        return nullptr;
    bob::print(info, file, line, "%s max_unit=%d", kind, n);
    if (para) {
        for (Component* u : list) {
            if (u && static_cast<unsigned int>(u->getNo()) == para[0])
                return u;
        }
    }
    bob::argError(info, file, line, HAP_ARG_UNIT_CEI, &list);
    return nullptr;
}

// The VOUT_MODE cache entry of a unit, null when the unit number is
// beyond its cache.
uint8_t* cacheEntry(Component* unit)
{
    const int no = unit->getNo();
    switch (unit->getType()) {
    case COMPO_POL:
        return no >= 0 && no < BOB_VOUT_MODE_POL_UNITS ? &vout_mode_pol[no] : nullptr;
    case COMPO_PSU:
        return no >= 0 && no < BOB_VOUT_MODE_PSU_UNITS ? &vout_mode_psu[no] : nullptr;
    default:
        return no >= 0 && no < BOB_VOUT_MODE_PSW_UNITS ? &vout_mode_psw[no] : nullptr;
    }
}

int linearConvert(HCEInfo* info, const char* file, int line, uint32_t* data, int64_t multiplier)
{
    const uint32_t w = *data;
    bob::print(info, file, line, "DATA[0]=0x%08x lsb=0x%02x msb=0x%02x", w, w & 0xFF, (w >> 8) & 0xFF);
    bob::pmbus::Conversion c = bob::pmbus::linear11(w, multiplier);
    if (!c.ok) {
        bob::print(info, file, line, "NG: bob_linear_data_convert32 0x%04x : exponent=%+d out of range", w & 0xFFFF,
                   c.exponent);
        bob::api(info)->setHAPErr_s(info, file, line, HAP_HW_UNEXP_STATE_UE);
        return -1;
    }
    const int32_t r = static_cast<int32_t>(c.value);
    const int32_t v = static_cast<int32_t>(multiplier * (static_cast<int32_t>((w & 0x7FF) ^ 0x400) - 0x400));
    *data = static_cast<uint32_t>(r);
    bob::print(info, file, line, "bob_linear_data_convert32 %d(0x%04x)->%d(0x%04x) : exponent=%+d", v,
               static_cast<unsigned>(v), r, static_cast<unsigned>(r), c.exponent);
    return 0;
}

} // namespace

int bob_pmbus_tbl_init(HCEInfo* info)
{
    if (PMBusCmdListInitialized == 0) {
        for (const PMBusCmdRow& r : PMBusStdCmds)
            g_PMBusCmds[r.code] = &r;
        bob::print(info, BOB_AT, "PMBusCmdListInitialized = 0 -> 1");
        PMBusCmdListInitialized = 1;
    }
    return 0;
}

int bob_pmbus_read32(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code, uint32_t* value)
{
    const PMBusCmdRow* r = row32(info, file, line, code);
    if (!r)
        return -1;
    return readN(info, file, line, unit, code, value, r->bytes);
}

int bob_pmbus_write32(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code, uint32_t* value)
{
    const PMBusCmdRow* r = row32(info, file, line, code);
    if (!r)
        return -1;
    return writeN(info, file, line, unit, code, value, r->bytes);
}

int bob_pmbus_read32_mfrspecific(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code,
                                 uint32_t* value, uint8_t count)
{
    if (!countOk(info, file, line, count))
        return -1;
    return readN(info, file, line, unit, code, value, count);
}

int bob_pmbus_write32_mfrspecific(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code,
                                  uint32_t* value, uint8_t count)
{
    if (!countOk(info, file, line, count))
        return -1;
    return writeN(info, file, line, unit, code, value, count);
}

int bob_pmbus_read32_str(HCEInfo* info, const char* file, int line, const char* kind, const unsigned int* para,
                         unsigned int* data)
{
    Component* u = byNumber(info, file, line, kind, para);
    if (!u || !data)
        return -1;
    return bob_pmbus_read32(info, file, line, u, static_cast<uint8_t>(para[1]), data);
}

int bob_pmbus_write32_str(HCEInfo* info, const char* file, int line, const char* kind, const unsigned int* para,
                          unsigned int* data)
{
    Component* u = byNumber(info, file, line, kind, para);
    if (!u || !data)
        return -1;
    return bob_pmbus_write32(info, file, line, u, static_cast<uint8_t>(para[1]), data);
}

int bob_pmbus_read32_mfrspecific_str(HCEInfo* info, const char* file, int line, const char* kind,
                                     const unsigned int* para, unsigned int* data)
{
    Component* u = byNumber(info, file, line, kind, para);
    if (!u || !data)
        return -1;
    return bob_pmbus_read32_mfrspecific(info, file, line, u, static_cast<uint8_t>(para[1]), data,
                                        static_cast<uint8_t>(para[2] > 0xFF ? 0 : para[2]));
}

int bob_pmbus_write32_mfrspecific_str(HCEInfo* info, const char* file, int line, const char* kind,
                                      const unsigned int* para, unsigned int* data)
{
    Component* u = byNumber(info, file, line, kind, para);
    if (!u || !data)
        return -1;
    return bob_pmbus_write32_mfrspecific(info, file, line, u, static_cast<uint8_t>(para[1]), data,
                                         static_cast<uint8_t>(para[2] > 0xFF ? 0 : para[2]));
}

int bob_pmbus_read_str(HCEInfo* info, const char* file, int line, const char* kind, const unsigned int* para,
                       unsigned int* data)
{
    std::vector<Component*> list;
    int n = bob::target(info, file, line, kind, list);
    if (n < 0)
        return -1;
    bob::print(info, file, line, "%s max_unit=%d", kind, n);
    if (!para || !data)
        return list.empty() ? 0 : bob::argError(info, file, line, HAP_ARG_PARA_CEI, nullptr);
    for (size_t i = 0; i < list.size() && i < 32; ++i) {
        if (!(para[0] & (1u << i)) || !list[i])
            continue;
        if (bob_pmbus_read32(info, file, line, list[i], static_cast<uint8_t>(para[1]), &data[i]) < 0)
            return -1;
    }
    return 0;
}

int bob_pmbus_read_errorstatus_str(HCEInfo* info, const char* file, int line, const char* kind,
                                   const unsigned int* para, unsigned int* data)
{
    static const uint8_t kStd[8] = {0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x80, 0x81};
    static const uint8_t kMfr[3] = {0xFC, 0xFD, 0xFE};
    std::vector<Component*> list;
    int n = bob::target(info, file, line, kind, list);
    if (n < 0)
        return -1;
    bob::print(info, file, line, "%s max_unit=%d", kind, n);
    if (!para || !data)
        return list.empty() ? 0 : bob::argError(info, file, line, HAP_ARG_PARA_CEI, nullptr);
    for (size_t i = 0; i < list.size() && i < 32; ++i) {
        if (!(para[0] & (1u << i)) || !list[i])
            continue;
        for (unsigned j = 0; j < 11; ++j) {
            if (!(para[1] & (1u << j)))
                continue;
            uint32_t* out = &data[16 * i + j];
            int rc = j < 8 ? bob_pmbus_read32(info, file, line, list[i], kStd[j], out)
                           : bob_pmbus_read32_mfrspecific(info, file, line, list[i], kMfr[j - 8], out, 2);
            if (rc < 0)
                return -1;
        }
    }
    return 0;
}

int bob_pmbus_read_const_init(HCEInfo* info, Component* unit)
{
    uint8_t* entry = cacheEntry(unit);
    if (entry && *entry != 0xFF)
        return 0;
    uint32_t mode = 0;
    if (bob_pmbus_read32(info, BOB_AT, unit, 0x20, &mode) < 0)
        return -1;
    if (info->getAPIRtnValue() < 0)
        return 0;   // failed with automatic return off: nothing cached
    if (entry)
        *entry = static_cast<uint8_t>(mode);
    bob::print(info, BOB_AT, "set unit_type=%d unit_no=%d vout_mode=0x%02x", unit->getType(), unit->getNo(),
               mode & 0xFF);
    return 0;
}

int bob_vout_mode_convert(HCEInfo* info, const char* file, int line, Component* unit, uint32_t* data)
{
    // A unit beyond the caches has its mode read each time.
    uint8_t* entry = cacheEntry(unit);
    uint8_t mode = 0xFF;
    if (entry) {
        if (bob_pmbus_read_const_init(info, unit) < 0)
            return -1;
        mode = *entry;
    } else {
        uint32_t m = 0;
        if (bob_pmbus_read32(info, file, line, unit, 0x20, &m) < 0)
            return -1;
        mode = static_cast<uint8_t>(m);
    }
    const uint32_t raw = *data;
    bob::print(info, file, line, "DATA[0]=0x%08x lsb=0x%02x msb=0x%02x", raw, raw & 0xFF, (raw >> 8) & 0xFF);
    if (!bob::pmbus::voutIsLinear(mode)) {
        bob::print(info, file, line, "NG: bob_vout_mode_convert %d(0x%x) : vout_mode=0x%02x(no linear)",
                   static_cast<int>(raw), raw, mode);
        bob::api(info)->setHAPErr_s(info, file, line, HAP_HW_UNEXP_STATE_UE);
        return -1;
    }
    bob::pmbus::Conversion c = bob::pmbus::voutMilli(raw, mode);
    if (!c.ok) {
        bob::print(info, file, line, "NG: bob_vout_mode_convert %d(0x%x) : vout_mode=0x%02x out of range",
                   static_cast<int>(raw), raw, mode);
        bob::api(info)->setHAPErr_s(info, file, line, HAP_HW_UNEXP_STATE_UE);
        return -1;
    }
    const uint32_t r = static_cast<uint32_t>(c.value);
    *data = r;
    const double coefficient = c.exponent >= 0 ? 1000.0 * (1 << c.exponent) : 1000.0 / (1 << -c.exponent);
    bob::print(info, file, line,
               "bob_vout_mode_convert %d(0x%x)->%d(0x%x) : vout_mode=0x%02x(linear) coefficient=%.3f exponent=%+d",
               static_cast<int>(raw), raw, static_cast<int>(r), r, mode, coefficient, c.exponent);
    return 0;
}

int bob_linear_data_convert32(HCEInfo* info, const char* file, int line, uint32_t* data)
{
    return linearConvert(info, file, line, data, 1000);
}

int bob_linear_data_convert32_s(HCEInfo* info, const char* file, int line, uint32_t* data)
{
    return linearConvert(info, file, line, data, 1);
}

namespace {
// The coefficient as the trace shows it (an integer), without overflow.
int coefficientText(double c)
{
    if (!(c > -2e9 && c < 2e9))
        return c > 0 ? 2000000000 : -2000000000;
    return static_cast<int>(c);
}
} // namespace

int bob_direct_data_convert32(HCEInfo* info, const char* file, int line, uint32_t* data, double coefficient)
{
    const uint32_t w = *data;
    bob::pmbus::Conversion c = bob::pmbus::direct(w, coefficient);
    if (!c.ok) {
        bob::print(info, file, line, "NG: bob_direct_data_convert32 0x%04x coefficient=%d out of range", w,
                   coefficientText(coefficient));
        bob::api(info)->setHAPErr_s(info, file, line, HAP_HW_UNEXP_STATE_UE);
        return -1;
    }
    *data = static_cast<uint32_t>(c.value);
    bob::print(info, file, line, "bob_direct_data_convert32 %d(0x%04x) -> %d(0x%04x) coefficient=%d",
               static_cast<int>(w), w, static_cast<int>(*data), *data, coefficientText(coefficient));
    return 0;
}
