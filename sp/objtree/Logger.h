#pragma once
// The component tree library's trace client: region 13, module 37, one
// record per call, and text lines on standard output.

#include <string>

#include "common/TraceLogger.h"

namespace sp::sysobj {

class Logger : public sp::util::TraceLogger {
public:
    // Never destroyed: units and stores that go away while the process
    // ends (static destructors) still trace through it.
    static Logger& getLogger()
    {
        static Logger* logger = new Logger;
        return *logger;
    }

    using TraceLogger::debug;
    using TraceLogger::debug2;
    using TraceLogger::error;
    using TraceLogger::info;

    // Text lines of the levels this library prints besides error, info,
    // debug and detailed debug ("trace").
    virtual void fatal(const std::string& message) { logging("fatal", message); }
    virtual void warn(const std::string& message) { logging("warn ", message); }
    virtual void trace(const std::string& message) { logging("trace", message); }
    void setFilename(const std::string&) {}

    static constexpr int REGION = 13;
    static constexpr unsigned short MODULE = 37;

private:
    Logger() : TraceLogger(REGION, MODULE, sp::util::TraceLabels{"error", "info ", "debug", "trace"}) {}
};

} // namespace sp::sysobj
