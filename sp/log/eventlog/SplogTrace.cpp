#include "log/eventlog/SplogTrace.h"

#include <stdarg.h>
#include <stdio.h>

#include <iostream>
#include <vector>

namespace sp::splogtrace {

void printLine(const char* label, const std::string& message)
{
    std::cout << "[" << label << "]:" << message << "\n" << std::flush;
}

void printFormatted(const char* format, va_list ap)
{
    std::vector<char> buf(512, '\0');
    const int n = vsnprintf(buf.data(), 511, format, ap);
    if (n > 0)
        printf("[trace] %s\n", buf.data());
}

} // namespace sp::splogtrace

namespace sp::splog {

SplogTrace& SplogTrace::getSplogTrace()
{
    // Never destroyed: the log store's threads still trace while the
    // process runs its exit handlers.
    static SplogTrace* trace = new SplogTrace;
    return *trace;
}

} // namespace sp::splog

namespace sp::splogipmi {

SplogTrace& SplogTrace::getSplogTrace()
{
    // Never destroyed: the log store's threads still trace while the
    // process runs its exit handlers.
    static SplogTrace* trace = new SplogTrace;
    return *trace;
}

} // namespace sp::splogipmi
