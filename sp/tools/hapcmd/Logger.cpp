/*
 * Sends diagnostics along two separate paths: numbered records go to the SPTrace base, while
 * strings become readable lines on standard output. A record call first stores the region computed
 * from its offset, then hands its id and data words to the base form of the same level. String
 * calls meet in one function that adds the label. Callers share a single instance, so the region
 * is process-wide state.
 */
#include "tools/hapcmd/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

namespace sp::ccmd_hce {

// The stream is borrowed, not owned: it points at std::cout, so the destructor has nothing to
// release.
Logger::Logger() : SPTrace(0, LOGGER_MODULE), stream_(&std::cout) {}

Logger::~Logger() = default;

Logger& Logger::getLogger()
{
    // Built on the first call; the language guarantees that concurrent first calls still construct
    // it only once.
    static Logger instance;
    return instance;
}

void Logger::setRegion(int offset)
{
    // Counts from the fixed base, not from the current region: offset 2 gives 27, and a later
    // offset 0 gives 25 again. The value stays in force until the next call.
    region_.store(LOGGER_REGION_BASE + offset);
}

// std::endl flushes every line, so text already logged is not lost if the process later ends
// through _exit.
void Logger::logging(const std::string& label, const std::string& message)
{
    *stream_ << "[" << label << "] " << message << std::endl;
}

// Labels are padded to five characters so that messages line up; only "debug2" is longer.
void Logger::error(const std::string& message) { logging("error", message); }
void Logger::info(const std::string& message) { logging("info ", message); }
void Logger::debug(const std::string& message) { logging("debug", message); }
void Logger::debug2(const std::string& message) { logging("debug2", message); }

void Logger::log(const char* format, ...)
{
    char buf[512] = {};
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would need: 600 characters give n = 600, but only
    // the first 511 are printed. An empty result or a formatting error prints nothing.
    if (n > 0)
        printf("[trace] %s\n", buf);
}

// The region must be stored before the base call that follows it. The base's return value is
// passed on unchanged.
#define HAPCMD_LOGGER_DEFS(name)                                                                              \
    int Logger::name(int off, unsigned long id, unsigned long a, unsigned long b, unsigned long c,               \
                     unsigned long d)                                                                           \
    {                                                                                                           \
        setRegion(off);                                                                                         \
        return SPTrace::name(id, a, b, c, d);                                                                   \
    }                                                                                                           \
    int Logger::name(int off, unsigned long id, unsigned long a, unsigned long b, unsigned long c,               \
                     unsigned long d, unsigned long e, unsigned long f, unsigned long g, unsigned long h)        \
    {                                                                                                           \
        setRegion(off);                                                                                         \
        return SPTrace::name(id, a, b, c, d, e, f, g, h);                                                       \
    }                                                                                                           \
    int Logger::name(int off, unsigned long id, int a, int b, int c, int d)                                     \
    {                                                                                                           \
        setRegion(off);                                                                                         \
        return SPTrace::name(id, a, b, c, d);                                                                   \
    }                                                                                                           \
    int Logger::name(int off, unsigned long id, int a, int b, int c, int d, int e, int f, int g, int h)         \
    {                                                                                                           \
        setRegion(off);                                                                                         \
        return SPTrace::name(id, a, b, c, d, e, f, g, h);                                                       \
    }                                                                                                           \
    int Logger::name(int off, unsigned long id, const char* text)                                               \
    {                                                                                                           \
        setRegion(off);                                                                                         \
        return SPTrace::name(id, text);                                                                         \
    }
// Each level listed here needs a matching HAPCMD_LOGGER_FORMS line in the header and a base method
// of that name.
HAPCMD_LOGGER_DEFS(error)
HAPCMD_LOGGER_DEFS(info)
HAPCMD_LOGGER_DEFS(debug)
HAPCMD_LOGGER_DEFS(debug2)
#undef HAPCMD_LOGGER_DEFS

} // namespace sp::ccmd_hce
