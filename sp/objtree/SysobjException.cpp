/*
 * Builds the component tree's exceptions and throws them with the place of the error attached.
 * Each helper sets source, function and line before the throw, so a handler gets them together
 * with the text.
 */
#include "objtree/SysobjException.h"

#include <string.h>

namespace sp::sysobj {

namespace {
std::string errText(int err)
{
    char buf[256];
    buf[0] = '\0';
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(err, buf, sizeof(buf));
    // s may point into buf, so the text is copied while buf still exists.
    return s ? std::string(s) : std::string(buf);
}
} // namespace

SysobjException::SysobjException(const std::string& text) : SPException(CODE, text) {}

SysobjException::SysobjException(int err) : SPException(CODE, errText(err)) {}

UnavailableComponentException::UnavailableComponentException(const std::string& text) : SysobjException(text) {}

void throwSysobj(const char* source, const char* function, int line, const std::string& text)
{
    SysobjException e(text);
    e.setFaultPoint(source, function, line);
    throw e;
}

void throwSysobjErrno(const char* source, const char* function, int line, int err)
{
    SysobjException e(err);
    e.setFaultPoint(source, function, line);
    throw e;
}

// Throws the derived type, so a handler can catch it apart from other SysobjExceptions, while
// handlers for the base type still receive it.
void throwUnavailable(const char* source, const char* function, int line, const std::string& text)
{
    UnavailableComponentException e(text);
    e.setFaultPoint(source, function, line);
    throw e;
}

} // namespace sp::sysobj
