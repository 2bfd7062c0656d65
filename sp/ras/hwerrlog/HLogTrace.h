#pragma once
// The trace object of the hardware-log library: one per process, shared by
// the interrupt, task and analysis threads. Numeric records go through the
// inherited SPTrace overloads under handle 34 and region 156; the text
// overloads print a line to standard output.

#include "common/SPTrace.h"

#include <cstdio>
#include <string>

namespace sp::hardlog {

class HLogTrace : public SPTrace {
public:
    // Handle and region every hardware-log record carries (the first and
    // third words of sp_trace_write).
    static constexpr int kHandle = 34;
    static constexpr unsigned short kRegion = 156;

    static HLogTrace& getHLogTrace();

    HLogTrace();
    ~HLogTrace() override {}

    using SPTrace::debug;
    using SPTrace::debug2;
    using SPTrace::error;
    using SPTrace::info;
    virtual void error(const std::string& text);
    virtual void info(const std::string& text);
    virtual void debug(const std::string& text);
    virtual void debug2(const std::string& text);

    // "[" level "]:" text and a newline on the output stream, flushed.
    void logging(const char* level, const std::string& text);
    // printf-style debug line "[trace] ...", at most 510 characters.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Where the text lines go (standard output; tests point it elsewhere).
    void setOutput(FILE* out) { out_ = out; }

private:
    FILE* out_;
};

// The process's hardware-log trace.
inline HLogTrace& hlogTrace() { return HLogTrace::getHLogTrace(); }

} // namespace sp::hardlog
