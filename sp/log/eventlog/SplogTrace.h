#pragma once
// Trace objects of the log store (module 140) and of the error registration
// library (module 141), both in the log library region 35. Each library has
// one object for the whole process (getSplogTrace). Besides the trace
// records of SPTrace they print labelled text lines on standard output.

#include "common/SPTrace.h"

#include <stdarg.h>

#include <string>

namespace sp::splogtrace {

constexpr int T_REGION_LIB_LOG = 35;
constexpr unsigned short SP_MID_LIB_BMC_LOG = 140;
constexpr unsigned short SP_MID_LIB_BMC_LOG_IPMI = 141;

// "[label]:message\n" on standard output, flushed.
void printLine(const char* label, const std::string& message);
// printf-style "[trace] %s\n" of at most 510 characters; nothing when empty.
void printFormatted(const char* format, va_list ap);

// The shape the two libraries' trace classes share.
template <unsigned short Module>
class SplogTraceBase : public SPTrace {
public:
    SplogTraceBase() : SPTrace(T_REGION_LIB_LOG, Module) {}
    ~SplogTraceBase() override = default;

    using SPTrace::debug;
    using SPTrace::debug2;
    using SPTrace::error;
    using SPTrace::info;

    void logging(const std::string& level, const std::string& message) const { printLine(level.c_str(), message); }
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, format);
        printFormatted(format, ap);
        va_end(ap);
    }

    virtual void error(const std::string& message) const { printLine("error", message); }
    virtual void info(const std::string& message) const { printLine("info ", message); }
    virtual void debug(const std::string& message) const { printLine("debug", message); }
    virtual void debug2(const std::string& message) const { printLine("trace", message); }
};

} // namespace sp::splogtrace

namespace sp::splog {

class SplogTrace : public splogtrace::SplogTraceBase<splogtrace::SP_MID_LIB_BMC_LOG> {
public:
    static SplogTrace& getSplogTrace();
};

} // namespace sp::splog

namespace sp::splogipmi {

class SplogTrace : public splogtrace::SplogTraceBase<splogtrace::SP_MID_LIB_BMC_LOG_IPMI> {
public:
    static SplogTrace& getSplogTrace();
};

} // namespace sp::splogipmi
