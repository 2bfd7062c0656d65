/*
 * Provides the common working context of an entry: API access, unit lookup, mode checks and error
 * reporting, plus the guard that runs entry bodies. guard checks the API object first, then the
 * body builds a Frame, looks up its own units, checks the mode and does its accesses. The own list
 * filled by ownUnits is later attached to mode errors, so it should be filled before checkModes.
 * Failures come back as -1, and the code of the latest error seen by fail or fatal is remembered
 * in the frame.
 */
#include "hap/aoc/aoc_frame.h"

#include <stdarg.h>
#include <stdio.h>

#include <exception>

namespace aoc {

// The cast gives null for another kind of API object, and the body uses it at once, so the caller
// must have checked it as guard and runFor do. The auto-return setting chosen here decides whether
// a failed module access ends at once or is retried.
Frame::Frame(HCEInfo* i, const char* f, const unsigned int* para, const unsigned int* data, const char* mode,
             int autoRtn, bool traceArgs)
    : info(i), api(dynamic_cast<Api*>(i->getAPI())), file(f)
{
    if (traceArgs)
        api->hapi_trace_hap_arg(info, file, __LINE__, para, 0, data, 0, mode ? mode : "");
    api->setAutoErrRtn(info, autoRtn);
}

// A negative result means the lookup failed; an empty list alone gives 0.
int Frame::ownUnits()
{
    own.clear();
    const int n = api->hapi_get_target(info, file, __LINE__, "", own, 0, 0);
    return failed() ? -1 : n;
}

// Returns the position of the first accepted mode that matches, so the order of the list matters
// to callers that branch on it. With no match the error is set and -1 returned.
int Frame::checkModes(const char* mode, std::initializer_list<const char*> accepted)
{
    int i = 0;
    for (const char* m : accepted) {
        if (api->checkMode(info, mode, m) != 0)
            return i;
        ++i;
    }
    return fail(__LINE__, HAP_ARG_MODE_CEI, {0, 0, 0, AOC_BAD_MODE}, &own);
}

void Frame::print(int line, const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text is passed as an argument of "%s", so a percent sign in it is not read as a
    // format again. Text beyond 511 characters is cut off.
    api->hapi_print(info, file, line, "%s", text);
}

int Frame::target(const char* kind, AocUnits& out, bool installedOnly)
{
    out.clear();
    const int n = api->hapi_get_target(info, file, __LINE__, kind, out, installedOnly ? 0x80000000u : 0u, 0);
    return failed() ? -1 : n;
}

int Frame::units(const char* kind, AocUnits& parents, AocUnits& out, bool installedOnly)
{
    out.clear();
    const int n = api->hapi_get_units(info, file, __LINE__, kind, parents, out, installedOnly ? 0x80000000u : 0u, 0);
    return failed() ? -1 : n;
}

// Builds a fresh error each time, so detail words not given are 0, and words after the 31st are
// dropped. It always returns -1, which lets callers report and leave in one statement.
int Frame::fail(int line, unsigned int code, std::initializer_list<uint32_t> words, const AocUnits* push)
{
    err = HAP_ERR_T{};
    err.code = code;
    unsigned i = 0;
    for (uint32_t w : words)
        if (i < 31)
            err.detail[i++] = w;
    if (push) {
        AocUnits copy = *push;
        api->pushErrUnit(info, copy);
    }
    api->setHAPErr(info, file, line, &err);
    last_ = code;
    return -1;
}

// With a null unit the list stays empty and the error is still set.
int Frame::failUnit(int line, unsigned int code, std::initializer_list<uint32_t> words, Component* push)
{
    AocUnits list;
    if (push)
        list.push_back(push);
    return fail(line, code, words, &list);
}

// Turns an access result into "must stop". A nonzero rc alone is not enough, because the access
// layer also returns -1 after a successful retry; only HAP_HW_ACCESS_UE gives true.
bool Frame::fatal(int rc)
{
    if (rc == 0)
        return false;
    HAP_ERR_T e{};
    api->getHAPErr(info, &e);
    last_ = e.code;
    return e.code == HAP_HW_ACCESS_UE;
}

int Frame::exec(int line, AocUnits& units, const char* name, const char* mode, const unsigned int* para,
                unsigned int* data)
{
    (void)line;
    return api->hapi_exec_hap(info, units, name, mode, para, data);
}

// Runs a body only with a usable API object and lets no C++ exception out to the entry's caller:
// each is printed to stderr with the entry name and becomes -1. The body's own result is passed on
// unchanged.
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

} // namespace aoc
