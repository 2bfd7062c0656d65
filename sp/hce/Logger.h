#pragma once
// The engine's trace front end. Every record goes through sp_trace_write
// with module 7; the region overloads put the record under region 102 + r
// (the engine passes -1, giving region 101).

#include "common/TraceLogger.h"

#include <string>

namespace sp::clib_hce {

class Logger : public sp::util::RegionTraceLogger {
public:
    static Logger& getLogger();
    ~Logger() override;

private:
    Logger();
};

} // namespace sp::clib_hce

namespace sp::hce::hce {

// The engine's own record helpers: region -1 (trace region 101), words
// that the caller does not give are 0.
namespace trace {
void error(unsigned long id, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0, unsigned long d = 0);
void info(unsigned long id, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0, unsigned long d = 0);
void debug(unsigned long id, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0, unsigned long d = 0);
void debug2(unsigned long id, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0, unsigned long d = 0);
void error8(unsigned long id, const unsigned long (&w)[8]);
void errorText(unsigned long id, const std::string& text);
void infoText(unsigned long id, const std::string& text);
void debugText(unsigned long id, const std::string& text);
void debug2Text(unsigned long id, const std::string& text);
// Long texts (loader messages) in chunks of at most 47 characters, one
// record each.
void debugTextChunks(unsigned long id, const std::string& text);
void errorTextChunks(unsigned long id, const std::string& text);
} // namespace trace

} // namespace sp::hce::hce
