#include "objtree/Database.h"

#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"

#include <string.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace sp::sysobj {

namespace {
// Process-wide caches of the key texts ("sysobj%d" and ".%d").
std::mutex g_keyMutex;
std::map<int, std::string> g_keys;
std::map<int, std::string> g_subkeys;
} // namespace

std::string Database::toKey(int key, int sub)
{
    std::lock_guard<std::mutex> g(g_keyMutex);
    auto k = g_keys.find(key);
    if (k == g_keys.end())
        k = g_keys.emplace(key, "sysobj" + std::to_string(key)).first;
    auto s = g_subkeys.find(sub);
    if (s == g_subkeys.end())
        s = g_subkeys.emplace(sub, sub == 0 ? std::string() : "." + std::to_string(sub)).first;
    return k->second + s->second;
}

int Database::readMethod(int key, int sub, long offset, void* buf, unsigned len)
{
    if (offset < 0) {
        trace::error(0x30100);
        SYSOBJ_THROW("Database", "Invalid param.");
    }
    std::string value;
    try {
        getValue(toKey(key, sub), value);
    } catch (const std::out_of_range&) {
        trace::error(0x30101);
        return 0;
    }
    if (static_cast<unsigned long>(offset) > value.size()) {
        trace::error(0x30101);
        return 0;
    }
    const size_t n = std::min<size_t>(len, value.size() - static_cast<size_t>(offset));
    if (n)
        memcpy(buf, value.data() + offset, n);
    return static_cast<int>(n);
}

int Database::writeMethod(int key, int sub, long offset, const void* buf, unsigned len)
{
    if (offset < 0) {
        trace::error(0x30102);
        SYSOBJ_THROW("Database", "Invalid param.");
    }
    const std::string k = toKey(key, sub);
    std::string value;
    try {
        getValue(k, value);
    } catch (const SysobjException&) {
        // Keep what was filled; the write below replaces the record.
    }
    const size_t off = static_cast<size_t>(offset);
    const char* src = static_cast<const char*>(buf);
    if (off <= value.size()) {
        if (value.size() >= off + len && memcmp(value.data() + off, src, len) == 0) {
            trace::debug(0x30103);
            return static_cast<int>(len);
        }
        const size_t overlap = std::min<size_t>(len, value.size() - off);
        value.replace(off, overlap, src, len);
    } else {
        const size_t oldLen = value.size();
        value.resize(off, '\0');
        value.append(src, len);
        trace::words(SP_TRACE_LEVEL_DEBUG, 0x30104, trace::pid(), trace::tid(), key, sub,
                     static_cast<int>(oldLen), static_cast<int>(value.size()), 0, 0);
    }
    setValue(k, value);
    return static_cast<int>(len);
}

void Database::clearMethod(int key, int sub)
{
    clearValue(toKey(key, sub));
}

} // namespace sp::sysobj
