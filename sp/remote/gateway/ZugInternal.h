#pragma once
// Helpers shared by the gateway library's sources (not exported).

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"

namespace sp::remote::zug {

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

// Lines of a file at a system path (without their LF); false when unreadable.
bool readLines(const std::string& sysPath, std::vector<std::string>& lines, bool& lastHasLf);

// One gateway log record with printf-formatted parameters already made.
void glog(char level, const char* component, const char* function, const char* key,
          const std::vector<std::string>& params = {});
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The gateway temporary directory (TempDir, "/var/tmp/" when not set);
// false when the lookup fails.
bool tempDir(std::string& out);

} // namespace sp::remote::zug
