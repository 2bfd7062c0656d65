#pragma once
// Trace logger of the hardware control command-line tools. All records of
// hapinvoke and haptableinvoke carry region 25 (command-line tools) and
// module 242; the string forms print "[label] message" lines instead.

#include "common/SPTrace.h"

#include <ostream>
#include <string>

namespace sp::ccmd_hce {

constexpr int LOGGER_REGION_BASE = 25;          // T_REGION_CLI
constexpr unsigned short LOGGER_MODULE = 242;   // SP_MID_CMD_MODEL_HCE

class Logger : public SPTrace {
public:
    ~Logger() override;

    static Logger& getLogger();
    void setRegion(int offset);

    // The record forms of the base stay callable beside the ones below.
    using SPTrace::debug;
    using SPTrace::debug2;
    using SPTrace::error;
    using SPTrace::info;

    // Text lines on the logger's stream: "[error] ...", "[info ] ...".
    void error(const std::string& message);
    void info(const std::string& message);
    void debug(const std::string& message);
    void debug2(const std::string& message);

#define HAPCMD_LOGGER_FORMS(name)                                                                             \
    int name(int off, unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d);      \
    int name(int off, unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d,       \
             unsigned long e, unsigned long f, unsigned long g, unsigned long h);                                 \
    int name(int off, unsigned long id, int a, int b, int c, int d);                                              \
    int name(int off, unsigned long id, int a, int b, int c, int d, int e, int f, int g, int h);                  \
    int name(int off, unsigned long id, const char* text);
    HAPCMD_LOGGER_FORMS(error)
    HAPCMD_LOGGER_FORMS(info)
    HAPCMD_LOGGER_FORMS(debug)
    HAPCMD_LOGGER_FORMS(debug2)
#undef HAPCMD_LOGGER_FORMS

    void logging(const std::string& label, const std::string& message);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    unsigned short module() const { return getModule(); }

private:
    Logger();
    std::ostream* stream_;
};

// Short forms used throughout the tools: four words, region offset 0.
inline int traceError(unsigned long id, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
                      unsigned long d = 0)
{
    return Logger::getLogger().error(0, id, a, b, c, d);
}
inline int traceInfo(unsigned long id, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
                     unsigned long d = 0)
{
    return Logger::getLogger().info(0, id, a, b, c, d);
}

} // namespace sp::ccmd_hce
