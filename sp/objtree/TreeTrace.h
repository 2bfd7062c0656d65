#pragma once
// Trace records of the component tree through its Logger (region 13,
// module 37), one record per call. Most error records start with the
// caller's process and kernel thread identifiers; these helpers put them in.

#include <string.h>

#include <string>

#include "objtree/Logger.h"
#include "sptrace/sptrace.h"

namespace sp::sysobj::trace {

// Kept per process and per thread by the trace library: no system call.
inline int pid() { return sp_trace_pid(); }
inline int tid() { return sp_trace_tid(); }

inline void words(unsigned level, unsigned long id, int a, int b, int c, int d)
{
    Logger& l = Logger::getLogger();
    switch (level) {
    case SP_TRACE_LEVEL_ERROR: l.error(id, a, b, c, d); break;
    case SP_TRACE_LEVEL_INFO: l.info(id, a, b, c, d); break;
    case SP_TRACE_LEVEL_DEBUG: l.debug(id, a, b, c, d); break;
    default: l.debug2(id, a, b, c, d); break;
    }
}
inline void words(unsigned level, unsigned long id, int a, int b, int c, int d, int e, int f, int g, int h)
{
    Logger& l = Logger::getLogger();
    switch (level) {
    case SP_TRACE_LEVEL_ERROR: l.error(id, a, b, c, d, e, f, g, h); break;
    case SP_TRACE_LEVEL_INFO: l.info(id, a, b, c, d, e, f, g, h); break;
    case SP_TRACE_LEVEL_DEBUG: l.debug(id, a, b, c, d, e, f, g, h); break;
    default: l.debug2(id, a, b, c, d, e, f, g, h); break;
    }
}
inline void text(unsigned level, unsigned long id, const std::string& t)
{
    const Logger& l = Logger::getLogger();
    switch (level) {
    case SP_TRACE_LEVEL_ERROR: l.error(id, t.c_str()); break;
    case SP_TRACE_LEVEL_INFO: l.info(id, t.c_str()); break;
    case SP_TRACE_LEVEL_DEBUG: l.debug(id, t.c_str()); break;
    default: l.debug2(id, t.c_str()); break;
    }
}

// (pid, tid, a, b)
inline void error(unsigned long id, int a = 0, int b = 0) { words(SP_TRACE_LEVEL_ERROR, id, pid(), tid(), a, b); }
inline void info(unsigned long id, int a = 0, int b = 0) { words(SP_TRACE_LEVEL_INFO, id, pid(), tid(), a, b); }
inline void debug(unsigned long id, int a = 0, int b = 0) { words(SP_TRACE_LEVEL_DEBUG, id, pid(), tid(), a, b); }
// (pid, tid, a .. f)
inline void error8(unsigned long id, int a, int b, int c, int d = 0, int e = 0, int f = 0)
{
    words(SP_TRACE_LEVEL_ERROR, id, pid(), tid(), a, b, c, d, e, f);
}
inline void info8(unsigned long id, int a, int b, int c, int d = 0, int e = 0, int f = 0)
{
    words(SP_TRACE_LEVEL_INFO, id, pid(), tid(), a, b, c, d, e, f);
}
inline void debug8(unsigned long id, int a, int b, int c, int d = 0, int e = 0, int f = 0)
{
    words(SP_TRACE_LEVEL_DEBUG, id, pid(), tid(), a, b, c, d, e, f);
}
inline void errorText(unsigned long id, const std::string& t) { text(SP_TRACE_LEVEL_ERROR, id, t); }
inline void infoText(unsigned long id, const std::string& t) { text(SP_TRACE_LEVEL_INFO, id, t); }
inline void debugText(unsigned long id, const std::string& t) { text(SP_TRACE_LEVEL_DEBUG, id, t); }
// The system's error text of errno value `err`, with its NUL.
inline void errnoText(unsigned long id, int err)
{
    char buf[128];
    const char* s = ::strerror_r(err, buf, sizeof buf);
    text(SP_TRACE_LEVEL_ERROR, id, s ? s : "");
}

} // namespace sp::sysobj::trace
