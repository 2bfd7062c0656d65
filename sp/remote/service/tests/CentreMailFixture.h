#pragma once
// Fixture of the tests that mail to the support centre through the real
// mail transport: a fresh service root with the gateway's installed data,
// the transport's settings for a loopback server without TLS, and a
// loopback SMTP server that keeps what it receives.

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CentreTestSupport.h"
#include "GatewayTestSupport.h"
#include "MailTestSupport.h"
#include "ServiceTestSupport.h"

namespace sp::remote::zu::test {

inline const char* kMailSettings = "/opt/QZKPrlib/etc/zusmail.dft";

class CentreMailTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        std::string why;
        if (!mailtest::processesUsable(&why))
            GTEST_SKIP() << why;
        sp::remote::zug::test::installGatewayData(root_);
        G_schdef.loaded = 0;
        // The test server has no TLS: no certificate to check.
        root_.writeFile(kMailSettings, "VerifyPeer=1\nAllowClearAuth=0\n");
    }
    void TearDown() override
    {
        server_.reset();
        ServiceTest::TearDown();
    }

    // The loopback server for `connections` connections; `first` runs at
    // each connection before the inbox serves it (a refusing server answers
    // there and returns false).
    void startServer(int connections = 4, std::function<bool(centretest::Conn&)> first = {})
    {
        server_ = std::make_unique<mailtest::ScriptedServer>(
            [this, first](centretest::Conn& c, int) {
                if (!first || first(c))
                    inbox_.serve(c);
            },
            connections);
    }
    // The settings file mailing to the server (settingsText() unless given,
    // plain mail on the server's port) with these lines added, checksummed.
    void writeMailSettings(const std::string& extra, std::string base = settingsText())
    {
        const char* svr = "MailSvr=smtp.example";
        if (const size_t at = base.find(svr); at != std::string::npos)
            base.replace(at, strlen(svr), "MailSvr=127.0.0.1");
        writeSettings(base + "MailPort=" + std::to_string(server_->port()) + "\nSMTPoverSSLMode=0\nEncryptType=0\n" +
                      extra);
        ASSERT_EQ(ZU_WriteChecksum(kSettings, 256, 0), 0);
    }
    // What the server received, once it has ended.
    std::vector<std::string> mails()
    {
        server_.reset();
        return inbox_.mails;
    }

    centretest::Inbox inbox_;
    std::unique_ptr<mailtest::ScriptedServer> server_;
};

} // namespace sp::remote::zu::test
