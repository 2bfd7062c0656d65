// Test plug-in (module TST): HAPs that succeed, fail, nest, recurse past
// the nesting limit, block and throw. Loaded by the engine tests and the
// benchmark; never installed.
//
// Every HAP reports its call through tst_record_hook when the host defines
// it (the test program, linked with exported symbols), so tests see calls
// made from table rows, whose data words the engine drops.

#include "hapapibase/HAPAPI.h"
#include "hce/HCEInfo.h"

#include <cstring>
#include <stdexcept>
#include <vector>

using sp::hce::hapapi::HAPAPI;
using sp::hce::hce::HCEInfo;

extern "C" {
// Defined by the host when it wants to see the calls.
void tst_record_hook(const char* hap, const char* mode, const unsigned int* para, unsigned int* data,
                     HCEInfo* info) __attribute__((weak));
// Called by TST_BLOCK; returns when the host lets the HAP go on.
void tst_block_hook(HCEInfo* info) __attribute__((weak));
}

namespace {

void record(const char* hap, const char* mode, const unsigned int* para, unsigned int* data, HCEInfo* info)
{
    if (tst_record_hook)
        tst_record_hook(hap, mode, para, data, info);
}

HAPAPI* api(HCEInfo* info)
{
    return info->getAPI();
}

// The plug-in frame: after an API call, -1 at once when the API's return
// value is negative and automatic return is on.
bool autoReturn(HCEInfo* info)
{
    return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1;
}

} // namespace

extern "C" {

int TST_NOOP(HCEInfo*, const char*, const unsigned int*, unsigned int*)
{
    return 0;
}

// data[0] = 0x600d, data[1] = para[0], data[2] = number of units,
// data[3] = auto return << 8 | API return value seen at entry.
int TST_OK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_OK", mode, para, data, info);
    if (data) {
        data[0] = 0x600d;
        data[1] = para ? para[0] : 0xffffffffu;
        std::vector<sp::sysobj::Component*> units;
        info->getHAPUnitList(units);
        data[2] = static_cast<unsigned int>(units.size());
        data[3] = (static_cast<unsigned int>(info->getAPIAutoRtn()) << 8) |
                  static_cast<unsigned int>(info->getAPIRtnValue() & 0xff);
    }
    return 0;
}

// Records HAP code 0x4020006 with detail words 0x11, 0x22, 0x33 and the
// HAP's units as error units, then fails.
int TST_FAIL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_FAIL", mode, para, data, info);
    HAP_ERR_T e;
    std::memset(&e, 0, sizeof e);
    e.code = 0x4020006;
    e.detail[0] = 0x11;
    e.detail[1] = 0x22;
    e.detail[2] = 0x33;
    api(info)->setHAPErr(info, "TST_FAIL", __LINE__, &e);
    std::vector<sp::sysobj::Component*> units;
    info->getHAPUnitList(units);
    api(info)->pushErrUnit(info, units);
    return -1;
}

// Fails without recording anything.
int TST_FAIL_NOREC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_FAIL_NOREC", mode, para, data, info);
    return -1;
}

// Fails the way the API reports its errors: code 0x4040000 and a record.
int TST_API_FAIL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_API_FAIL", mode, para, data, info);
    unsigned char rec[64];
    for (unsigned i = 0; i < sizeof rec; ++i)
        rec[i] = static_cast<unsigned char>(i);
    info->error.clear();
    info->error.setErrCode(0x4040000);
    info->error.setAPIError(rec, sizeof rec);
    info->setAPIRtnValue(-1);
    return -1;
}

int TST_THROW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_THROW", mode, para, data, info);
    throw std::runtime_error("TST_THROW");
}

// Runs the HAP named by para[0] (0 TST_OK, 1 TST_FAIL, 2 TST_NOSUCH,
// 3 TST_THROW, 4 TST_FAIL_NOREC) as a nested HAP with auto return switched
// off, then: data[4] = result of hapi_exec_hap, data[5] = API return value
// after it, data[6] = auto-return flag after it (must be 0 again).
int TST_NEST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_NEST", mode, para, data, info);
    static const char* names[] = {"TST_OK", "TST_FAIL", "TST_NOSUCH", "TST_THROW", "TST_FAIL_NOREC"};
    unsigned int which = para ? para[0] : 0;
    if (which > 4)
        which = 0;
    std::vector<sp::sysobj::Component*> units;
    info->getHAPUnitList(units);
    api(info)->setAutoErrRtn(info, 0);
    int r = api(info)->hapi_exec_hap(info, units, names[which], mode, para, data);
    if (data) {
        data[4] = static_cast<unsigned int>(r);
        data[5] = static_cast<unsigned int>(info->getAPIRtnValue());
        data[6] = static_cast<unsigned int>(info->getAPIAutoRtn());
    }
    api(info)->setAutoErrRtn(info, 1);
    return r == 0 ? 0 : -1;
}

// Runs TST_FAIL nested with auto return on: the frame returns -1 without a
// record of its own, so the nested HAP's record stands.
int TST_NEST_AUTO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_NEST_AUTO", mode, para, data, info);
    std::vector<sp::sysobj::Component*> units;
    info->getHAPUnitList(units);
    api(info)->hapi_exec_hap(info, units, "TST_FAIL", nullptr, para, data);
    if (autoReturn(info))
        return -1;
    if (data)
        data[7] = 0xbad; // not reached
    return 0;
}

// Calls itself while data[0] (its depth count) is below para[0];
// data[1] = deepest depth reached.
int TST_RECURSE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_RECURSE", mode, para, data, info);
    unsigned int depth = ++data[0];
    if (depth > data[1])
        data[1] = depth;
    if (depth < para[0]) {
        std::vector<sp::sysobj::Component*> units;
        info->getHAPUnitList(units);
        api(info)->hapi_exec_hap(info, units, "TST_RECURSE", mode, para, data);
        if (autoReturn(info))
            return -1;
    }
    return 0;
}

// Waits in the host's hook (tests of load against running executions).
int TST_BLOCK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_BLOCK", mode, para, data, info);
    if (tst_block_hook)
        tst_block_hook(info);
    return 0;
}

// Writes the data words of the largest HAP contract (479,232 bytes, the
// core history read) after checking that they came zeroed; fails when they
// did not.
int TST_WRITE_DATA(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_WRITE_DATA", mode, para, data, info);
    constexpr unsigned kWords = 479232u / 4;
    if (!data)
        return -1;
    for (unsigned i = 0; i < kWords; ++i)
        if (data[i] != 0)
            return -1;
    for (unsigned i = 0; i < kWords; ++i)
        data[i] = 0xa5a5a5a5u;
    return 0;
}

// setHAPErr with a zero code clears the record and leaves the API return
// value; with a non-zero code the value becomes -1. data[0], data[1] = the
// API return value after each.
int TST_SETERR(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    record("TST_SETERR", mode, para, data, info);
    api(info)->setHAPErr_s(info, "TST_SETERR", __LINE__, 0);
    data[0] = static_cast<unsigned int>(info->getAPIRtnValue());
    api(info)->setHAPErr_s(info, "TST_SETERR", __LINE__, 0x1020001);
    data[1] = static_cast<unsigned int>(info->getAPIRtnValue());
    HAP_ERR_T e;
    api(info)->getHAPErr(info, &e);
    data[2] = e.code;
    data[3] = static_cast<unsigned int>(api(info)->checkMode(info, mode, "READ"));
    return 0;
}

} // extern "C"
