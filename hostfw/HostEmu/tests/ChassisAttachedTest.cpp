// The host layer attached to the simulated chassis: the node's window comes
// from its SBC RAM in a running vchassisd, goes back there before each IPMI
// request and at the end, and the IPMI requests reach the service
// processor's IPMI stack stand-in through the node instance's socket.
#include "HostFwTest.h"
#include "ipmistack/DummyIpmi.h"
#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"

#include <signal.h>

#include <fstream>
#include <string>

extern "C" {
#include <Library/QzkpQuorvaIpmiLib.h>
}

namespace {

constexpr UINT32 kNode = 5;

class ChassisAttachedTest : public ::testing::Test {
protected:
  sp::test::TempRoot root;
  pid_t chassis = -1;

  void SetUp () override
  {
    GTEST_FLAG_SET (death_test_style, "fast");
    std::string out;
    ASSERT_EQ (sp::test::runProgram ({ sp::test::binaryDir () + "/sim/vchassisd", "--daemon" }, &out), 0) << out;
    std::ifstream pid (root.path ("/run/vchassisd.pid"));
    pid >> chassis;
    ASSERT_GT (chassis, 0);
    HostEmuInit ();
  }

  void TearDown () override
  {
    ipmistack::stopDummyService ();
    if (HostEmuChassisAttached ()) HostEmuDetachChassis ();
    if (chassis > 0) kill (chassis, SIGTERM);
  }

  /// The node's SBC RAM as an independent reader (vchassis) shows it.
  static std::string sbcRam (UINT64 address, unsigned length)
  {
    char a[32], l[16];
    snprintf (a, sizeof a, "0x%llx", (unsigned long long)address);
    snprintf (l, sizeof l, "%u", length);
    std::string out;
    EXPECT_EQ (sp::test::runProgram ({ sp::test::binaryDir () + "/sim/vchassis", "ram", "node5", a, l }, &out), 0);
    return out;
  }

  /// The service processor's part: the boot data in the node's SBC RAM.
  static void spWritesBootData (const char *script)
  {
    HOST_EMU_SP_BOOT_DATA boot;
    HostEmuSpDefaultBootData (&boot);
    boot.BootScript = script;
    ASSERT_TRUE (HostEmuAttachChassis (kNode)) << HostEmuChassisError ();
    HostEmuSpWriteBootData (&boot);
    ASSERT_TRUE (HostEmuDetachChassis ()) << HostEmuChassisError ();
    HostEmuInit ();
  }
};

// One node's life on the chassis (each attachment reads the whole 8 MiB
// window, which takes seconds in a sanitizer build, hence one test).
TEST_F (ChassisAttachedTest, WindowAndIpmiGoThroughTheChassis)
{
  ASSERT_EQ (ipmistack_attach (), 0);
  ipmistack::loadNodeOemTable ();   // no node OEM handlers installed under this root
  ASSERT_EQ (ipmistack::startDummyService (), 0);
  spWritesBootData ("setenv boot-device ram\n");
  EXPECT_NE (sbcRam (HOST_EMU_CHASSIS_WINDOW + 0x10000, 16).find (": 02 00 00 00"), std::string::npos);

  // A fresh node loads what the service processor left.
  ASSERT_TRUE (HostEmuAttachChassis (kNode)) << HostEmuChassisError ();
  const char *script = reinterpret_cast<const char *>(HOST_EMU_SRAM_BASE + 0x10000 + 0x60000 + 0x4000);
  EXPECT_STREQ (script, "setenv boot-device ram\n");
  hostfw::test::loadModule ();

  // What the firmware wrote goes back before a request goes out, so that
  // the handler can read it.
  memcpy (reinterpret_cast<void *>(HOST_EMU_SRAM_BASE + 0x13480), "\x44\x55", 2);
  EXPECT_EQ (sbcRam (HOST_EMU_CHASSIS_WINDOW + 0x13480, 2).find (": 44 55"), std::string::npos);
  // The stand-in's stack answers 0xC1 for a command bound to no handler
  // (the host layer's own stub would have answered 0x00).
  EXPECT_EQ (IpmiCmdReport (QZKP_NODE_STATUS_OS_START), EFI_DEVICE_ERROR);
  ASSERT_EQ (HostEmuIpmiCount (), 1u);
  EXPECT_EQ (HostEmuIpmiRecord (0)->Response[0], (0x39 << 2));
  EXPECT_EQ (HostEmuIpmiRecord (0)->Response[2], 0xC1);
  EXPECT_NE (sbcRam (HOST_EMU_CHASSIS_WINDOW + 0x13480, 2).find (": 44 55"), std::string::npos);

  // And at the end.
  memcpy (reinterpret_cast<void *>(HOST_EMU_SRAM_BASE + 0x13400), "\x11\x22\x33", 3);
  ASSERT_TRUE (HostEmuDetachChassis ()) << HostEmuChassisError ();
  EXPECT_NE (sbcRam (HOST_EMU_CHASSIS_WINDOW + 0x13400, 3).find (": 11 22 33"), std::string::npos);
}

TEST_F (ChassisAttachedTest, NoChassisNoAttachment)
{
  kill (chassis, SIGTERM);
  for (int i = 0; i < 200 && kill (chassis, 0) == 0; i++) usleep (10000);
  chassis = -1;
  EXPECT_FALSE (HostEmuAttachChassis (kNode));
  EXPECT_STREQ (HostEmuChassisError (), "vchassisd does not answer");
  EXPECT_FALSE (HostEmuChassisAttached ());
  EXPECT_FALSE (HostEmuAttachChassis (16));
}

}  // namespace
