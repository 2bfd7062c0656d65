#include "hap/cpuicc/common/icc_frame.h"

#include <stdarg.h>
#include <stdio.h>

#include <exception>

namespace icc {

Frame::Frame(HCEInfo* i, const char* f) : info(i), api(dynamic_cast<Api*>(i->getAPI())), file(f) {}

int Frame::modeIndex(const char* m, std::initializer_list<const char*> names)
{
    int i = 0;
    for (const char* n : names) {
        if (mode(m, n))
            return i;
        ++i;
    }
    return -1;
}

void Frame::trace(int line, const unsigned int* para, unsigned paraBytes, const unsigned int* data,
                  unsigned dataBytes, const char* text)
{
    api->hapi_trace_hap_arg(info, file, line, para, paraBytes, data, dataBytes, text ? text : "");
}

void Frame::print(int line, const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    api->hapi_print(info, file, line, "%s", text);
}

int Frame::target(const char* kind, IccUnits& out)
{
    out.clear();
    const int n = api->hapi_get_target(info, file, __LINE__, kind, out, 0, 0);
    return failed() ? -1 : n;
}

int Frame::units(const char* kind, IccUnits& parents, IccUnits& out, unsigned must, unsigned mustNot)
{
    out.clear();
    const int n = api->hapi_get_units(info, file, __LINE__, kind, parents, out, must, mustNot);
    return failed() ? -1 : n;
}

int Frame::units(const char* kind, Component* parent, IccUnits& out, unsigned must, unsigned mustNot)
{
    out.clear();
    const int n = api->hapi_get_units(info, file, __LINE__, kind, parent, out, must, mustNot);
    return failed() ? -1 : n;
}

int Frame::needTarget(const char* kind, uint32_t check, IccUnits& out)
{
    const int n = target(kind, out);
    if (n == 0)
        return fail(__LINE__, HAP_ARG_UNIT_CEI, {0, check}, &out);
    return n;
}

int Frame::needUnits(const char* kind, uint32_t check, IccUnits& parents, IccUnits& out)
{
    const int n = units(kind, parents, out);
    if (n == 0)
        return fail(__LINE__, HAP_ARG_UNIT_CEI, {0, check}, &out);
    return n;
}

int Frame::fail(int line, unsigned int code, std::initializer_list<uint32_t> detail, IccUnits* push)
{
    err = HAP_ERR_T{};
    err.code = code;
    unsigned i = 0;
    for (uint32_t d : detail)
        if (i < 31)
            err.detail[i++] = d;
    api->setHAPErr(info, file, line, &err);
    if (push)
        api->pushErrUnit(info, *push);
    return -1;
}

int Frame::fail(int line, unsigned int code, std::initializer_list<uint32_t> detail, Component* push)
{
    fail(line, code, detail);
    if (push)
        api->pushErrUnit(info, push);
    return -1;
}

int Frame::report(int line, Component* push)
{
    api->setHAPErr(info, file, line, &err);
    if (push)
        api->pushErrUnit(info, push);
    return -1;
}

int Frame::read32(Component* unit, uint8_t command, uint32_t& value, unsigned char dev, unsigned char flags)
{
    unsigned int v = 0;
    const int rc = api->hapi_i2c_read32(info, file, __LINE__, unit, dev, static_cast<unsigned int>(command) << 24, 1,
                                        &v, 4, flags);
    value = v;
    return rc < 0 || failed() ? -1 : 0;
}

int Frame::read64(Component* unit, uint8_t command, uint64_t& value, unsigned char dev, unsigned char flags)
{
    unsigned long long v = 0;
    const int rc = api->hapi_i2c_read64(info, file, __LINE__, unit, dev, static_cast<unsigned int>(command) << 24, 1,
                                        &v, 8, flags);
    value = v;
    return rc < 0 || failed() ? -1 : 0;
}

int Frame::write64(Component* unit, uint8_t command, uint64_t value, unsigned char dev, unsigned char flags)
{
    unsigned long long v = value;
    const int rc = api->hapi_i2c_write64(info, file, __LINE__, unit, dev, static_cast<unsigned int>(command) << 24,
                                         1, &v, 8, flags);
    return rc < 0 || failed() ? -1 : 0;
}

int Frame::write32(Component* unit, uint8_t command, uint32_t value, unsigned char dev, unsigned char flags)
{
    const unsigned int v = value;
    const int rc = CPUICC_COM_I2C_WRITE32(info, unit, dev, static_cast<unsigned int>(command) << 24, 1, &v, 4, flags);
    return rc != 0 || failed() ? -1 : 0;
}

int Frame::csrRead(Component* unit, uint64_t addr, uint64_t count, uint64_t step, unsigned long long* out)
{
    const unsigned long long para[9] = {addr, count, step};
    return CPUICC_COM_CSR_RW(info, unit, "READ", para, out, nullptr) != 0 || failed() ? -1 : 0;
}

int Frame::csrWrite(Component* unit, uint64_t addr, uint64_t count, unsigned long long* in)
{
    const unsigned long long para[9] = {addr, count, 0};
    return CPUICC_COM_CSR_RW(info, unit, "WRITE", para, in, nullptr) != 0 || failed() ? -1 : 0;
}

int Frame::csr(Component* unit, const char* mode, std::initializer_list<unsigned long long> request,
               unsigned long long* data, unsigned long long* mask)
{
    unsigned long long para[9] = {};
    unsigned i = 0;
    for (unsigned long long w : request)
        if (i < 9)
            para[i++] = w;
    std::vector<unsigned long long> zeros;
    if (!mask && (para[3] || para[4])) {
        // Without a second word per data word only the first is sent.
        zeros.assign(para[7] && para[1] > 1 && para[1] <= 1024 ? static_cast<size_t>(para[1]) : 1, 0);
        mask = zeros.data();
    }
    return CPUICC_COM_CSR_RW(info, unit, mode, para, data, mask) != 0 || failed() ? -1 : 0;
}

int guard(HCEInfo* info, const char* name, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
          const char* mode, const unsigned int* para, unsigned int* data)
{
    if (!info || !dynamic_cast<Api*>(info->getAPI()))
        return -1;
    try {
        return body(info, mode, para, data);
    } catch (const std::exception& e) {
        fprintf(stderr, "%s: %s\n", name, e.what());
    } catch (...) {
        fprintf(stderr, "%s: unexpected exception\n", name);
    }
    return -1;
}

} // namespace icc
