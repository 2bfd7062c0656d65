#pragma once
// Exceptions of the component tree. Every one carries code 0x250000 and,
// where it is thrown, the fault point (source, function, line).

#include "common/SPException.h"

#include <string>

namespace sp::sysobj {

class SysobjException : public SPException {
public:
    static constexpr uint32_t CODE = 0x250000;

    explicit SysobjException(const std::string& text);
    // The text is the system's error text for errno value `err`.
    explicit SysobjException(int err);
    ~SysobjException() override = default;
};

class UnavailableComponentException : public SysobjException {
public:
    explicit UnavailableComponentException(const std::string& text);
    ~UnavailableComponentException() override = default;
};

// Throw helpers that set the fault point first. `source` names the class
// (or file) that raises the error.
[[noreturn]] void throwSysobj(const char* source, const char* function, int line, const std::string& text);
[[noreturn]] void throwSysobjErrno(const char* source, const char* function, int line, int err);
[[noreturn]] void throwUnavailable(const char* source, const char* function, int line, const std::string& text);

} // namespace sp::sysobj

// SYSOBJ_THROW("Component", "Invalid param.") inside a member function.
#define SYSOBJ_THROW(source, text) ::sp::sysobj::throwSysobj((source), __func__, __LINE__, (text))
#define SYSOBJ_THROW_ERRNO(source, err) ::sp::sysobj::throwSysobjErrno((source), __func__, __LINE__, (err))
