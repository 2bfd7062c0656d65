// The SNMP service settings and the v2c trap sent with net-snmp's library:
// traps sent to UDP sockets of the test, decoded by a small BER reader of
// its own, and read by the system's trap daemon.

#include "snmp/SnmpConf.h"
#include "snmp/SnmpLib.h"

#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"
#include "snmp/tests/TrapDaemon.h"
#include "snmp/tests/TrapManager.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace snmp_test;

namespace {

// Fixture for the tests that go through the settings file; the parser table below needs no file
// and is a plain TEST.
class SnmpTest : public sp::test::RootedTest {
protected:
    // Replaces the whole settings file. The stream is a temporary, so the text is flushed and the
    // file closed by the end of the statement, before the caller's next call reads it. A failed
    // ASSERT here only leaves this helper, not the calling test.
    void writeConf(const std::string& text)
    {
        const std::string path = sp::platform::rootPath(SNMP_SERVICE_CONF);
        // Opening a stream creates the file but not its folder, so the path up to the last slash
        // is made first.
        ASSERT_TRUE(sp::platform::makeDirs(path.substr(0, path.rfind('/'))));
        std::ofstream(path) << text;
    }
};

} // namespace

// Feeds each text straight to the parser. The service state and the number of destinations are
// compared for accepted rows only, so the last two columns of a rejected row mean nothing.
TEST(SnmpConf, SettingsLinesAsATable)
{
    struct Case {
        const char* text;
        bool ok;
        bool service;
        size_t destinations;
    } cases[] = {
        {"", true, false, 0},
        {"# none\n\nservice=off\n", true, false, 0},
        {"service=on\ncommunity=public\ndestination=127.0.0.1\n", true, true, 1},
        {" service = on \r\ncommunity=c0mm\ndestination=10.0.0.1:1162\ndestination=[::1]:162\n", true, true, 2},
        {"service=yes\n", false, false, 0},
        {"service=on\n", false, false, 0}, // on without a community
        {"community=two words\n", false, false, 0},
        {"community=\n", false, false, 0},
        {"colour=red\n", false, false, 0},
        {"just text\n", false, false, 0},
        {"destination=host.example\n", false, false, 0},
        {"destination=127.0.0.1:0\n", false, false, 0},
        {"destination=127.0.0.1:65536\n", false, false, 0},
        {"destination=127.0.0.1:\n", false, false, 0},
        {"destination=127.0.0.1:16x\n", false, false, 0},
        {"destination=[::1\n", false, false, 0},
        {"destination=[::1]x\n", false, false, 0},
        {"destination=::1\n", false, false, 0}, // IPv6 needs brackets
    };
    for (const Case& c : cases) {
        // Fresh objects for each row, so that no destination or error text is carried over from
        // the row before.
        sp::snmp::ServiceConf conf;
        std::string error;
        EXPECT_EQ(sp::snmp::parseServiceConf(c.text, conf, error), c.ok) << c.text << error;
        if (c.ok) {
            EXPECT_EQ(conf.service, c.service) << c.text;
            EXPECT_EQ(conf.destinations.size(), c.destinations) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    sp::snmp::ServiceConf conf;
    std::string error;
    // Destinations keep the order of their lines. The brackets are taken off the host, so
    // "[::1]:1162" gives "::1" and 1162, and a line without a port gets 162.
    ASSERT_TRUE(sp::snmp::parseServiceConf("destination=[::1]:1162\ndestination=192.0.2.1\n", conf, error));
    EXPECT_EQ(conf.destinations[0].host, "::1");
    EXPECT_EQ(conf.destinations[0].port, 1162);
    EXPECT_EQ(conf.destinations[1].host, "192.0.2.1");
    EXPECT_EQ(conf.destinations[1].port, 162);
}

TEST_F(SnmpTest, ServiceStateFromTheSettingsFile)
{
    // 7 is neither of the two valid states, so reading 0 afterwards proves that the call wrote the
    // value.
    int service = 7;
    EXPECT_EQ(zqlib_get_snmp_service_conf(&service), 0) << "no file: not configured";
    EXPECT_EQ(service, 0);
    // No destination is set, yet the service counts as on; only the sending of a trap also asks
    // for a destination.
    writeConf("service=on\ncommunity=public\n");
    EXPECT_EQ(zqlib_get_snmp_service_conf(&service), 0);
    EXPECT_EQ(service, 1);
    writeConf("service=off\n");
    EXPECT_EQ(zqlib_get_snmp_service_conf(&service), 0);
    EXPECT_EQ(service, 0);
    writeConf("service=maybe\n");
    // The refusal is expected to print a message on stderr; it is captured to check that it names
    // the settings file.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zqlib_get_snmp_service_conf(&service), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(sp::platform::rootPath(SNMP_SERVICE_CONF)), std::string::npos) << err;
    EXPECT_EQ(zqlib_get_snmp_service_conf(nullptr), -1);
}

TEST_F(SnmpTest, TrapReachesEveryManagerWithTheTextVarbind)
{
    // Both sockets are bound before the trap is sent, so a datagram waits in its socket until the
    // loop below reads it, one manager after the other.
    Manager a, b;
    writeConf("service=on\ncommunity=chassis-c\ndestination=127.0.0.1:" + std::to_string(a.port()) +
              "\ndestination=127.0.0.1:" + std::to_string(b.port()) + "\n");
    // The 300 extra characters take the text past 255 bytes, so its length and those of the nodes
    // around it need the long BER form with two length bytes.
    const std::string text = "UNITID=AB,Alarm:/CMU#1(SN0123456789)::CPU#0:message text:00000001 " + std::string(300, 'z');
    ASSERT_EQ(zqlib_send_snmp_trap(0, text.c_str()), 0);
    for (Manager* m : {&a, &b}) {
        Bytes got;
        ASSERT_TRUE(m->receive(got));
        const Node msg = decode(got);
        // A message is a SEQUENCE (0x30) of version, community and PDU. The ASSERTs on the counts
        // come before the indexing, which has no bounds check of its own.
        ASSERT_EQ(msg.tag, 0x30);
        ASSERT_EQ(msg.children.size(), 3u);
        EXPECT_EQ(msg.children[0].tag, 0x02);
        // The version field holds 1 for v2c, as v1 is written as 0.
        EXPECT_EQ(intOf(msg.children[0]), 1) << "v2c";
        EXPECT_EQ(msg.children[1].tag, 0x04);
        EXPECT_EQ(textOf(msg.children[1]), "chassis-c");
        const Node& pdu = msg.children[2];
        // 0xA7 is the constructed, context-specific tag 7 of an SNMPv2-Trap PDU; its children are
        // the request id, error status, error index and varbind list.
        ASSERT_EQ(pdu.tag, 0xA7);
        ASSERT_EQ(pdu.children.size(), 4u);
        EXPECT_GT(intOf(pdu.children[0]), 0);
        EXPECT_EQ(intOf(pdu.children[1]), 0);
        EXPECT_EQ(intOf(pdu.children[2]), 0);
        const Node& vbs = pdu.children[3];
        ASSERT_EQ(vbs.children.size(), 3u);
        EXPECT_EQ(oidOf(vbs.children[0].children.at(0)), (Oid{1, 3, 6, 1, 2, 1, 1, 3, 0}));
        // 0x43 is the TimeTicks tag. The value depends on the clock, so only its type is checked.
        EXPECT_EQ(vbs.children[0].children.at(1).tag, 0x43);
        EXPECT_EQ(oidOf(vbs.children[1].children.at(0)), (Oid{1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}));
        EXPECT_EQ(oidOf(vbs.children[1].children.at(1)), (Oid{1, 3, 6, 1, 4, 1, 32473, 1, 1}));
        EXPECT_EQ(oidOf(vbs.children[2].children.at(0)), (Oid{1, 3, 6, 1, 4, 1, 32473, 1, 2, 1}));
        EXPECT_EQ(vbs.children[2].children.at(1).tag, 0x04);
        EXPECT_EQ(textOf(vbs.children[2].children.at(1)), text);
    }
    // Each trap takes a request identifier of its own.
    ASSERT_EQ(zqlib_send_snmp_trap(0, "second"), 0);
    // The loop has already taken the first datagram of this manager, so the next one is the second
    // trap.
    Bytes second;
    ASSERT_TRUE(a.receive(second));
    // The path runs from the message to the PDU, its varbind list, the third varbind and that
    // varbind's value.
    EXPECT_EQ(textOf(decode(second).children[2].children[3].children[2].children[1]), "second");
}

// The system's own trap daemon reads the trap: community, trap identifier
// and the text varbind as a string, quotes and a long text included; a trap
// of another community is dropped.
TEST_F(SnmpTest, TrapIsReadByTheSystemsTrapDaemon)
{
    if (!TrapDaemon::available()) {
        GTEST_SKIP() << TrapDaemon::kProgram << " is not installed (Debian package snmptrapd, see scripts/setup)";
    }
    TrapDaemon d;
    ASSERT_TRUE(d.start(root_.dir(), "chassis-c")) << d.log();
    // The daemon's port is picked inside start(), so the destination line can only be built after
    // it.
    const std::string dest = "destination=127.0.0.1:" + std::to_string(d.port()) + "\n";
    writeConf("service=on\ncommunity=chassis-c\n" + dest);
    const std::string text = "UNITID=AB,Alarm:/CMU#1(SN0123456789)::CPU#0:\"quoted\" text:00000001 " + std::string(300, 'z');
    ASSERT_EQ(zqlib_send_snmp_trap(0, text.c_str()), 0);
    auto got = d.waitTraps(1);
    ASSERT_EQ(got.size(), 1u) << d.log();
    // The daemon prints numeric identifiers with a leading dot because it is started with -On.
    EXPECT_NE(got[0].find(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.32473.1.1"), std::string::npos) << got[0];
    // The daemon escapes the quotes of a string value.
    std::string quoted = text;
    // The first replacement escapes the opening quote. The second searches from the word "quoted"
    // onwards, past the quote just escaped, and so finds the closing one.
    quoted.replace(quoted.find('"'), 1, "\\\"");
    quoted.replace(quoted.find('"', quoted.find("quoted")), 1, "\\\"");
    EXPECT_NE(got[0].find(".1.3.6.1.4.1.32473.1.2.1 = STRING: \"" + quoted + "\""), std::string::npos) << got[0];

    writeConf("service=on\ncommunity=other\n" + dest);
    // The send still returns 0: a trap gets no answer, so the sender can't tell that the daemon
    // dropped it.
    ASSERT_EQ(zqlib_send_snmp_trap(0, "not for this daemon"), 0);
    writeConf("service=on\ncommunity=chassis-c\n" + dest);
    ASSERT_EQ(zqlib_send_snmp_trap(0, "second"), 0);
    // The log is read from its start, so two lines are the first trap and this one. The dropped
    // trap was sent before "second"; had it been logged, it would stand at got[1] and the check
    // below would fail.
    got = d.waitTraps(2);
    ASSERT_EQ(got.size(), 2u) << d.log();
    EXPECT_NE(got[1].find("STRING: \"second\""), std::string::npos) << got[1];
    d.stop();
}

// A manager the trap cannot be sent to (a broadcast address, refused
// without the broadcast option) makes the send fail; the others still get
// the trap.
TEST_F(SnmpTest, AFailedManagerFailsTheSendButNotTheOthers)
{
    Manager m;
    // The refused address comes first on purpose: the second manager gets its trap only if the
    // loop goes on after a failure.
    writeConf("service=on\ncommunity=c\ndestination=255.255.255.255:1162\ndestination=127.0.0.1:" +
              std::to_string(m.port()) + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(zqlib_send_snmp_trap(0, "to both"), -1);
    testing::internal::GetCapturedStderr();
    Bytes got;
    ASSERT_TRUE(m.receive(got));
    EXPECT_EQ(trapText(decode(got)), "to both");
}

// Each row breaks one condition of the send: no file, service off, no destination, a kind other
// than 0, a null text, and a settings line that does not parse.
TEST_F(SnmpTest, NoTrapWhenItCannotOrMustNotBeSent)
{
    Manager m;
    const std::string dest = "destination=127.0.0.1:" + std::to_string(m.port()) + "\n";
    // The row without a file must stay first. An empty conf only skips the writing, so after any
    // other row the earlier file would still be there.
    struct Case {
        std::string conf; // "" : no file
        int kind;
        const char* text;
    } cases[] = {
        {"", 0, "t"},
        {"service=off\ncommunity=c\n" + dest, 0, "t"},
        {"service=on\ncommunity=c\n", 0, "t"},
        {"service=on\ncommunity=c\n" + dest, 1, "t"},
        {"service=on\ncommunity=c\n" + dest, 0, nullptr},
        {"service=on\ncommunity=c\nbroken\n" + dest, 0, "t"},
    };
    for (const Case& c : cases) {
        if (!c.conf.empty()) {
            writeConf(c.conf);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(zqlib_send_snmp_trap(c.kind, c.text), -1) << c.conf;
        testing::internal::GetCapturedStderr();
        Bytes got;
        // Silence is the expected result, so each row waits its full bound; 50 ms keeps the six
        // rows near 0.3 s where the default would take 30 s.
        EXPECT_FALSE(m.receive(got, 50)) << c.conf;
    }
}
