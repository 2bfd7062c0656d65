/*
 * Wraps the product API object of the execution context, giving the entries uniform unit lookup,
 * error records, register access and exception handling. guard runs an entry's body; inside it,
 * routines call target, rd and wr and end a failed step by returning fail's -1, which becomes the
 * entry's result. An API failure shows as a return code or through autoRtn, which has to be tested
 * right after the call. No state is kept here between calls.
 */
#include "hap/sbc/sbc_frame.h"

#include <exception>

namespace sbc {

int target(HCEInfo* info, const char* file, int line, const char* kind, Units& out)
{
    int n = api(info)->hapi_get_target(info, file, line, kind, out, 0, 0);
    if (autoRtn(info))
        return -1;
    // With automatic return off, a negative count becomes 0, so callers handle a failed lookup as
    // no unit found.
    return n < 0 ? 0 : n;
}

int fail(HCEInfo* info, const char* file, int line, unsigned int code, unsigned int point, Component* unit,
         std::initializer_list<uint32_t> more)
{
    HAP_ERR_T rec{};
    rec.code = code;
    rec.detail[0] = point;
    // Slot 0 holds the error point, so the extra words start at 1; words that do not fit the array
    // are dropped.
    unsigned int i = 1;
    for (uint32_t w : more) {
        if (i < sizeof rec.detail / sizeof rec.detail[0])
            rec.detail[i++] = w;
    }
    api(info)->setHAPErr(info, file, line, &rec);
    if (unit)
        api(info)->pushErrUnit(info, unit);
    return -1;
}

int rd(HCEInfo* info, const char* file, int line, Units& units, uint32_t offset, uint32_t& value, unsigned int bytes)
{
    Api* a = api(info);
    // Narrow results are zero-extended into value, which is overwritten even when the read fails.
    if (bytes == 1) {
        unsigned char b = 0;
        int rc = a->hapi_sbc_intnl_read(info, file, line, units, offset, &b, 1);
        value = b;
        return rc;
    }
    if (bytes == 2) {
        unsigned short h = 0;
        int rc = a->hapi_sbc_intnl_read16(info, file, line, units, offset, &h, 2);
        value = h;
        return rc;
    }
    unsigned int w = 0;
    int rc = a->hapi_sbc_intnl_read32(info, file, line, units, offset, &w, 4);
    value = w;
    return rc;
}

int wr(HCEInfo* info, const char* file, int line, Units& units, uint32_t offset, uint32_t value, unsigned int bytes)
{
    Api* a = api(info);
    if (bytes == 1) {
        unsigned char b = static_cast<unsigned char>(value);
        return a->hapi_sbc_intnl_write(info, file, line, units, offset, &b, 1);
    }
    if (bytes == 2) {
        unsigned short h = static_cast<unsigned short>(value);
        return a->hapi_sbc_intnl_write16(info, file, line, units, offset, &h, 2);
    }
    unsigned int w = value;
    return a->hapi_sbc_intnl_write32(info, file, line, units, offset, &w, 4);
}

int guard(HCEInfo* info, const char* hap, const std::function<int()>& body)
{
    if (!info || !info->getAPI())
        return -1;
    const char* what = "unknown exception";
    try {
        return body();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // Reporting uses the API again and may throw too; this second try keeps that inside the entry.
    try {
        api(info)->hapi_print(info, hap, 0, "NG: %s ended by an exception: %s", hap, what);
        api(info)->setHAPErr_s(info, hap, 0, HAP_HW_ACCESS_UE);
        info->setAPIRtnValue(-1);
    } catch (...) {
    }
    return -1;
}

} // namespace sbc
