#pragma once
// The sessions the sign-in stand-in records: one owner-only file per
// session id (40 hexadecimal digits) in /var/opt/websignin/ of the root.

#include <sys/stat.h>

#include <string>

#include "platform/RootPath.h"

namespace sp::websignin {

inline const char* const kSessions = "/var/opt/websignin/";

inline bool validId(const std::string& id)
{
    if (id.size() != 40)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// True when the id is a session signed in and not yet signed out.
inline bool recorded(const std::string& id)
{
    struct stat st {};
    return validId(id) && ::stat((sp::platform::rootPath(kSessions) + id).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace sp::websignin
