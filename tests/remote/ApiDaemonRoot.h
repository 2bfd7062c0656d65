#pragma once
// The fixture the API daemon's end-to-end tests share: a fresh root with the
// gateway's data, the device in state 32, the centre's S/MIME key, the log
// directory of an installed agent; the status daemon and the API daemon as
// real processes; the centre's SMTP server named in the settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CentreTestSupport.h"
#include "GatewayTestSupport.h"
#include "MailTestSupport.h"
#include "remote/service/ZuService.h"

namespace sp::remote::zug::test {

class ApiDaemonRoot : public sp::test::RootedTest {
protected:
    static constexpr const char* kSettingsFile = "/opt/QZKPrlib/etc/zidurar.dft";

    void SetUp() override
    {
        std::string why;
        if (!mailtest::processesUsable(&why))
            GTEST_SKIP() << why;
        installGatewayData(root_);
        setDeviceState(root_, 32);
        sp::remote::zu::centretest::installCentre(root_);
        std::filesystem::create_directories(root_.path("/var/opt/QZKPrlib/log"));
    }
    void TearDown() override
    {
        daemon_.reset();
        status_.reset();
    }
    // The centre's server on `port` in the settings (mail tried once). The
    // installed file has no MailRetry: it goes into [Common] itself, not at
    // the file's end under the device's section.
    void settingsFor(int port)
    {
        setDefValue(root_, kSettingsFile, "Common", "MailPort", std::to_string(port));
        if (root_.readFile(kSettingsFile).find("\nMailRetry=") == std::string::npos)
            addSettings(root_, kSettingsFile, "Common", {{"MailRetry", "0"}});
        else
            setDefValue(root_, kSettingsFile, "Common", "MailRetry", "0");
        ASSERT_EQ(ZU_WriteChecksum(kSettingsFile, 256, 0), 0);
    }
    // The status daemon and the API daemon (with its command line), up
    // once the daemon answers.
    void startDaemons(const std::vector<std::string>& args = {})
    {
        status_ = std::make_unique<Daemon>(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
        daemon_ = std::make_unique<Daemon>(daemonProgram(), "ZUG_APIDaemon", args);
        ASSERT_TRUE(waitDaemonReady());
    }
    std::unique_ptr<Daemon> status_, daemon_;
};

} // namespace sp::remote::zug::test
