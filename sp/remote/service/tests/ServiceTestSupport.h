#pragma once
// Fixture of the service library tests: a fresh root with the scheduler
// definition file, the settings directory and the log directory, and the
// library's process-wide state reset before and after each test.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "remote/service/ZuService.h"
#include "testsupport/TempRoot.h"

namespace sp::remote::zu::test {

inline const char* kDataDir = "/opt/QZKPrlib/etc/";
inline const char* kTempDir = "/var/tmp/";
inline const char* kLogDir = "/var/opt/QZKPrlib/log/";
inline const char* kSettings = "/opt/QZKPrlib/etc/zidurar.dft";
inline const char* kSchDef = "/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def";

// A device identifier with a valid check code.
inline const char* kDevId = "ABSERIES000001FACT00000001IASERIAL000001";

class ServiceTest : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Rewrites [Component] of the scheduler definition file with these lines
    // and forgets the loaded values.
    void writeSchDef(const std::string& componentLines);
    // The default [Component]: the three directories, checksums on.
    static std::string defaultComponent();
    void writeSettings(const std::string& text) { root_.writeFile(kSettings, text); }
    std::string read(const std::string& sysPath) const { return root_.readFile(sysPath); }
    std::vector<std::string> logLines() const;
    static std::string settingsText();   // a complete [Common] for ZU_SetEnv3
};

void resetServiceLibrary();

// A child process that holds the record lock of an exclusion file until the
// object is destroyed.
class LockHolder {
public:
    explicit LockHolder(const char* path);
    ~LockHolder();
    bool locked() const { return locked_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = false;
};

// Runs fn in a child process and returns its exit status (0..255, or -1).
int inChild(const std::function<int()>& fn);

} // namespace sp::remote::zu::test
