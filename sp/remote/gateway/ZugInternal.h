#pragma once
// Helpers shared by the gateway library's sources (not exported).

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebCheck.h"

namespace sp::remote::zug {

// The agent's text of a failed request as a message shows it: its line end
// removed; a system error number of a failed mail connection followed by
// its words ("111 (Connection refused)"). `pair` is the error detail
// {protocol, error number}.
std::string agentErrorDetail(const int32_t* pair, const char* text);

// Holds one gateway semaphore (ftok id of the key file) for a scope.
class SemHold {
public:
    explicit SemHold(int id) { rc_ = set_SemLock(&semid_, id, ZUG_KEYFILE); }
    ~SemHold() { release(); }
    SemHold(const SemHold&) = delete;
    SemHold& operator=(const SemHold&) = delete;
    bool held() const { return rc_ == 0; }
    int result() const { return rc_; }
    // 0, or -200 when giving the semaphore back failed.
    int release()
    {
        int r = 0;
        if (rc_ == 0)
            r = Unlock_Sem(semid_);
        rc_ = -1;
        return r;
    }

private:
    int semid_ = -1;
    int rc_ = -1;
};

// Whether something exists at a system path.
inline bool pathExists(const char* sysPath)
{
    struct stat st {};
    return sysPath && ::stat(sp::platform::rootPath(sysPath).c_str(), &st) == 0;
}

// Lines of a file at a system path (without their LF); false when unreadable.
bool readLines(const std::string& sysPath, std::vector<std::string>& lines, bool& lastHasLf);

// The value of a key of a definition file as a decimal number in lo..hi;
// false (logged, naming the file, section, key and range) otherwise.
bool defFileNumber(const char* file, const char* section, const char* key, const std::string& text, long lo,
                   long hi, int32_t& out);

// One gateway log record with printf-formatted parameters already made.
void glog(char level, const char* component, const char* function, const char* key,
          const std::vector<std::string>& params = {});
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A request record as the array of its field pointers.
inline void** F(void* record) { return static_cast<void**>(record); }

// The gateway temporary directory (TempDir, "/var/tmp/" when not set);
// false when the lookup fails.
bool tempDir(std::string& out);

// Rows of the input checks' rule tables.
inline ZugFieldRule textRule(const char* text, int required, int cls, const char* extra = nullptr)
{
    ZugFieldRule r {};
    r.value.text = text;
    r.kind = ZUG_RULE_TEXT;
    r.required = required;
    r.cls = cls;
    r.extra = extra;
    return r;
}
inline ZugFieldRule intRule(int32_t value, int32_t min, int32_t max)
{
    ZugFieldRule r {};
    r.value.number = value;
    r.kind = ZUG_RULE_INT;
    r.required = 1;
    r.range = 1;
    r.min = min;
    r.max = max;
    return r;
}
// Records what a check refused (PRMCheck_refusal).
void noteRefusal(const ZugRefusal& r);

inline constexpr ZugFieldRule kRuleEnd = {{nullptr}, 0, 0, ZUG_RULE_END, nullptr, 0, 0, 0};

} // namespace sp::remote::zug
