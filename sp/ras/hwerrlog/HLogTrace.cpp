#include "ras/hwerrlog/HLogTrace.h"

#include <cstdarg>
#include <cstring>

namespace sp::hardlog {

HLogTrace& HLogTrace::getHLogTrace()
{
    // Never destroyed: analysis threads still trace while the process runs
    // its exit handlers.
    static HLogTrace* trace = new HLogTrace;
    return *trace;
}

HLogTrace::HLogTrace() : SPTrace(kHandle, kRegion), out_(stdout) {}

void HLogTrace::error(const std::string& text) { logging("error", text); }
void HLogTrace::info(const std::string& text) { logging("info ", text); }
void HLogTrace::debug(const std::string& text) { logging("debug", text); }
void HLogTrace::debug2(const std::string& text) { logging("trace", text); }

void HLogTrace::logging(const char* level, const std::string& text)
{
    std::string line = std::string("[") + level + "]:" + text + "\n";
    fwrite(line.data(), 1, line.size(), out_);
    fflush(out_);
}

void HLogTrace::log(const char* format, ...)
{
    // 511 bytes of room: at most 510 characters and the NUL.
    char buf[512];
    memset(buf, 0, sizeof buf);
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, 511, format, ap);
    va_end(ap);
    if (n < 1) {
        return;
    }
    fprintf(out_, "[trace] %s\n", buf);
    fflush(out_);
}

} // namespace sp::hardlog
