#pragma once
// The sessions the sign-in stand-in records: one owner-only file per
// session id (40 hexadecimal digits) in /var/opt/websignin/ of the root,
// holding when it was made and when it was last used ("<made> <used>\n",
// milliseconds of the system's clock). A session ends after kIdleMs without
// use or kLifetimeMs after it was made, whichever comes first; its file is
// removed when it is found ended.

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"

namespace sp::websignin {

inline const char* const kSessions = "/var/opt/websignin/";

// One hour without use, twelve hours at most.
constexpr uint64_t kIdleMs = 3600ull * 1000;
constexpr uint64_t kLifetimeMs = 12ull * 3600 * 1000;

inline bool validId(const std::string& id)
{
    if (id.size() != 40)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

inline std::string sessionPath(const std::string& id)
{
    return sp::platform::rootPath(kSessions) + id;
}

// Writes a session's stamps (a new session with made == used).
inline bool writeSession(const std::string& path, uint64_t made, uint64_t used, bool create)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : O_TRUNC),
                          0600);
    if (fd < 0)
        return false;
    char text[48];
    const int n = snprintf(text, sizeof text, "%llu %llu\n", static_cast<unsigned long long>(made),
                           static_cast<unsigned long long>(used));
    const bool ok = n > 0 && ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    return ok;
}

// The stamps of a session file; false when it is not a session's.
inline bool readSession(const std::string& path, uint64_t& made, uint64_t& used)
{
    std::string text;
    unsigned long long a = 0, b = 0;
    char extra = 0;
    if (sp::platform::readRegularFile(path, text, 64) != 0 ||
        sscanf(text.c_str(), "%llu %llu%c", &a, &b, &extra) != 3 || extra != '\n')
        return false;
    made = a;
    used = b;
    return true;
}

// True when the session is live at now; an ended or unreadable one is
// removed.
inline bool liveAt(const std::string& path, uint64_t now, uint64_t* made = nullptr)
{
    uint64_t m = 0, u = 0;
    // Stamps ahead of the clock come from before a restart of the machine.
    const bool live = readSession(path, m, u) && m <= u && u <= now && now - u < kIdleMs && now - m < kLifetimeMs;
    if (!live) {
        ::unlink(path.c_str());
        return false;
    }
    if (made)
        *made = m;
    return true;
}

// True when the id is a live session (signed in, not signed out, not
// ended); the use counts as activity.
inline bool recorded(const std::string& id)
{
    if (!validId(id))
        return false;
    const std::string path = sessionPath(id);
    const uint64_t now = sp::platform::clock::nowMs();
    uint64_t made = 0;
    if (!liveAt(path, now, &made))
        return false;
    writeSession(path, made, now, false);
    return true;
}

} // namespace sp::websignin
