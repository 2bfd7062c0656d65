// PCI platform driver: the protocol members, error reporting switched on for
// a root port, an endpoint and a conventional device, failures that do not
// stop enumeration, and the bus information built only after bus numbering.
#include "HostFwTest.h"

extern "C" {
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "QzkpQuorvaPciPlatform.h"
}

using hostfw::test::HostFwTest;

namespace {

// Register offsets such as 0x08 (device control) and 0x1C (root control) are added to this base to
// reach the emulated capability.
constexpr UINT32 kPcie = HOST_EMU_PCI_EXPRESS_CAP;

// Starts the driver through its real entry point and calls it through the installed protocol, as
// the PCI bus driver would. GoogleTest creates a new fixture object for each test.
class PciPlatformDxeTest : public HostFwTest {
protected:
  EFI_PCI_PLATFORM_PROTOCOL *pp = nullptr;

  void SetUp () override
  {
    HostFwTest::SetUp ();
    // Has to be in place before the driver runs: two tests search the UART text for its DEBUG_INFO
    // messages.
    HostEmuSpSetCcp32 (&boot, 0x34, 0x80000040);   // information level on
    writeBootData ();
    // ASSERT rather than EXPECT, because a fatal failure in SetUp keeps the test body from running
    // with pp still null.
    ASSERT_EQ (QzkpQuorvaPciPlatformDxeInitialize (gImageHandle, gST), EFI_SUCCESS);
    VOID *iface = nullptr;
    ASSERT_EQ (gBS->HandleProtocol (gImageHandle, &gEfiPciPlatformProtocolGuid, &iface), EFI_SUCCESS);
    pp = static_cast<EFI_PCI_PLATFORM_PROTOCOL *>(iface);
  }

  static EFI_PCI_CONFIGURATION_ADDRESS at (UINT8 bus, UINT8 dev, UINT8 func)
  {
    EFI_PCI_CONFIGURATION_ADDRESS a{};
    a.Bus = bus;
    a.Device = dev;
    a.Function = func;
    return a;
  }

  // The default phases are the one combination in which the driver touches the controller, so most
  // callers pass only the address.
  EFI_STATUS prep (UINT8 bus, UINT8 dev, UINT8 func, EFI_PCI_CONTROLLER_RESOURCE_ALLOCATION_PHASE phase = EfiPciBeforeResourceCollection,
                   EFI_PCI_EXECUTION_PHASE exec = AfterPciHostBridge)
  {
    return pp->PlatformPrepController (pp, nullptr, nullptr, at (bus, dev, func), phase, exec);
  }

  static UINT16 get16 (const UINT8 *cfg, UINT32 off)
  {
    UINT16 v;
    // Copying the bytes avoids a misaligned or wrongly typed access through a cast pointer.
    memcpy (&v, cfg + off, 2);
    return v;
  }
  static void put16 (UINT8 *cfg, UINT32 off, UINT16 v) { memcpy (cfg + off, &v, 2); }
};

TEST_F (PciPlatformDxeTest, PolicyAndRom)
{
  // Starts with a value other than the expected 0, so a call that returns success without storing
  // the policy is noticed.
  EFI_PCI_PLATFORM_POLICY policy = 0xFFFF;
  EXPECT_EQ (pp->GetPlatformPolicy (pp, &policy), EFI_SUCCESS);
  EXPECT_EQ (policy, 0u);
  EXPECT_EQ (pp->GetPlatformPolicy (pp, nullptr), EFI_INVALID_PARAMETER);
  VOID *rom = nullptr;
  UINTN size = 0;
  EXPECT_EQ (pp->GetPciRom (pp, gImageHandle, &rom, &size), EFI_NOT_FOUND);
}

// The expected values are the starting values with the enable bits added: bridge control 0x0010 |
// 0x0002 = 0x0012, device control 0x0100 | 0x0007 = 0x0107, root control 0x0010 | 0x0007 = 0x0017.
// A register that must not be touched keeps its starting value.
TEST_F (PciPlatformDxeTest, ErrorReportingPerKindOfController)
{
  HostEmuPciInstallRootBridge ();
  struct Case {
    const char *name;
    UINT8 headerType;    // with the multi-function bit where given
    int portType;        // -1: conventional PCI, no PCI Express capability
    UINT16 bridgeCtl, devCtl, rootCtl;   // expected after the setting
  } cases[] = {
    { "root port", 0x81, 4, 0x0012, 0x0107, 0x0017 },
    { "switch downstream port", 0x01, 6, 0x0012, 0x0107, 0x0010 },
    { "endpoint", 0x00, 0, 0x0010, 0x0107, 0x0010 },
    { "cardbus bridge", 0x02, -1, 0x0012, 0x0100, 0x0010 },
    { "conventional endpoint", 0x00, -1, 0x0010, 0x0100, 0x0010 },
  };
  UINT8 dev = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE (c.name);
    UINT8 *cfg;
    if (c.portType >= 0) {
      cfg = HostEmuPciAddExpressDevice (1, dev, 0, c.headerType, (UINT8)c.portType);
    } else {
      cfg = HostEmuPciAddDevice (1, dev, 0);
      // The first two bytes are the vendor id; a value other than 0xFFFF makes the driver treat
      // the device as present.
      cfg[0] = 0xE5;
      cfg[1] = 0x1E;
      cfg[0x0E] = c.headerType;
    }
    // Bits already set stay set; the registers are where a conventional
    // device has none, so they show any write that should not happen.
    put16 (cfg, 0x3E, 0x0010);
    put16 (cfg, kPcie + 0x08, 0x0100);
    put16 (cfg, kPcie + 0x1C, 0x0010);
    UINTN writes = HostEmuPciWriteCount ();
    EXPECT_EQ (QzkpQuorvaPciIoRasRegisterSetting (at (1, dev, 0)), EFI_SUCCESS);
    EXPECT_EQ (get16 (cfg, 0x3E), c.bridgeCtl);
    EXPECT_EQ (get16 (cfg, kPcie + 0x08), c.devCtl);
    EXPECT_EQ (get16 (cfg, kPcie + 0x1C), c.rootCtl);
    // Only the conventional endpoint expects no write at all, as the cardbus bridge still gets its
    // bridge control bit. The count also catches writes to registers that are not compared above.
    if (c.portType < 0 && c.headerType == 0) {
      EXPECT_EQ (HostEmuPciWriteCount (), writes);
    }
    // Each case has its own device number, so a message left by an earlier case cannot satisfy
    // this search.
    EXPECT_NE (uart ().find ("[Success] platform specific PCI configuration setting for BDF (1, " +
                             std::to_string (dev) + ", 0)"), std::string::npos);
    dev++;
  }
}

TEST_F (PciPlatformDxeTest, PrepControllerOnlyBeforeResourceCollectionAfterTheHostBridge)
{
  HostEmuPciInstallRootBridge ();
  UINT8 *cfg = HostEmuPciAddExpressDevice (0, 0, 0, 0x01, 4);
  struct Case {
    EFI_PCI_CONTROLLER_RESOURCE_ALLOCATION_PHASE phase;
    EFI_PCI_EXECUTION_PHASE exec;
    bool sets;
  } cases[] = {
    { EfiPciBeforeChildBusEnumeration, AfterPciHostBridge, false },
    { EfiPciBeforeResourceCollection, BeforePciHostBridge, false },
    { EfiPciBeforeChildBusEnumeration, BeforePciHostBridge, false },
    { EfiPciBeforeResourceCollection, AfterPciHostBridge, true },
  };
  // The cases share one device and nothing clears its bits again, so the case that sets them must
  // stay last.
  for (const Case &c : cases) {
    EXPECT_EQ (prep (0, 0, 0, c.phase, c.exec), EFI_SUCCESS);
    EXPECT_EQ (get16 (cfg, kPcie + 0x08) == 7, c.sets) << c.phase << "," << c.exec;
  }
}

// Each of the first three failures is provoked twice: the direct call shows the real status, and
// the call through the protocol shows that the bus driver still sees success.
TEST_F (PciPlatformDxeTest, FailuresAreNotPassedOnByPrepController)
{
  // No root bridge protocol.
  HostEmuPciAddExpressDevice (0, 0, 0, 0x01, 4);
  EXPECT_EQ (QzkpQuorvaPciIoRasRegisterSetting (at (0, 0, 0)), EFI_NOT_FOUND);
  EXPECT_EQ (prep (0, 0, 0), EFI_SUCCESS);

  // Must stay below the first two checks, which rely on the root bridge protocol being absent.
  HostEmuPciInstallRootBridge ();
  // No device there (all ones).
  EXPECT_EQ (QzkpQuorvaPciIoRasRegisterSetting (at (5, 0, 0)), EFI_NOT_FOUND);
  EXPECT_EQ (prep (5, 0, 0), EFI_SUCCESS);
  EXPECT_NE (uart ().find ("[Not Found] platform specific PCI configuration setting for BDF (5, 0, 0)"),
             std::string::npos);

  // The device control register cannot be read: nothing further is written.
  UINT8 *cfg = HostEmuPciAddExpressDevice (2, 0, 0, 0x01, 4);
  HostEmuPciFailRead (2, 0, 0, kPcie + 0x08);
  EXPECT_EQ (QzkpQuorvaPciIoRasRegisterSetting (at (2, 0, 0)), EFI_DEVICE_ERROR);
  // Bridge control is handled before device control, so its bit is already written when the read
  // fails, and it is not taken back.
  EXPECT_EQ (get16 (cfg, 0x3E), 0x0002);
  EXPECT_EQ (get16 (cfg, kPcie + 0x08), 0);
  EXPECT_EQ (get16 (cfg, kPcie + 0x1C), 0);
  EXPECT_EQ (prep (2, 0, 0), EFI_SUCCESS);

  // The vendor id cannot be read.
  HostEmuPciAddExpressDevice (3, 0, 0, 0x00, 0);
  HostEmuPciFailRead (3, 0, 0, 0x00);
  // The injected read error does not come through as EFI_DEVICE_ERROR: ReadPciConfigHeader reports
  // a failed id read like an absent device.
  EXPECT_EQ (QzkpQuorvaPciIoRasRegisterSetting (at (3, 0, 0)), EFI_NOT_FOUND);
}

TEST_F (PciPlatformDxeTest, BusInformationOnlyAfterBusAllocation)
{
  HostEmuPciInstallRootBridge ();
  PciBusInfo *info = GetPciBusInfoBase ();
  // Fills the whole table with a known byte, so that a change of even one entry shows up in
  // untouched.
  auto mark = [&] { memset (info, 0xEE, sizeof (PciBusInfo) * PCI_DEV_MAX); };
  auto untouched = [&] {
    for (UINTN i = 0; i < sizeof (PciBusInfo) * PCI_DEV_MAX; i++) {
      if (reinterpret_cast<UINT8 *>(info)[i] != 0xEE) return false;
    }
    return true;
  };
  mark ();
  for (int phase = EfiPciHostBridgeBeginEnumeration; phase < EfiMaxPciHostBridgeEnumerationPhase; phase++) {
    for (int exec : { BeforePciHostBridge, AfterPciHostBridge }) {
      // The one combination that builds the table is left out here and called after the loop;
      // otherwise the later rounds would find the pattern gone.
      if (phase == EfiPciHostBridgeEndBusAllocation && exec == AfterPciHostBridge) continue;
      EXPECT_EQ (pp->PlatformNotify (pp, nullptr, (EFI_PCI_HOST_BRIDGE_RESOURCE_ALLOCATION_PHASE)phase,
                                     (EFI_PCI_EXECUTION_PHASE)exec), EFI_SUCCESS);
      EXPECT_TRUE (untouched ()) << phase << "," << exec;
    }
  }
  EXPECT_EQ (pp->PlatformNotify (pp, nullptr, EfiPciHostBridgeEndBusAllocation, AfterPciHostBridge), EFI_SUCCESS);
  EXPECT_FALSE (untouched ());
  // The test adds no device, yet the root port entry is expected to be valid on bus 0 once the
  // table is built.
  EXPECT_EQ (info[PCI_DEV_ROOT_PORT].Valid, 1);
  EXPECT_EQ (info[PCI_DEV_ROOT_PORT].Bus, 0);
}

// Exercises the emulated configuration space and the capability search of the library, not the
// driver. Finding the second capability requires the search to move past the first one.
TEST_F (PciPlatformDxeTest, AerCapabilityIsFoundInTheModel)
{
  HostEmuPciInstallRootBridge ();
  HostEmuPciAddExpressDevice (4, 1, 0, 0x01, 4);
  UINT32 second = HostEmuPciAddExtendedCapability (4, 1, 0, 0x000B, 1, 0x10);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = nullptr;
  ASSERT_EQ (GetPciRootBridgeIo (&rb), EFI_SUCCESS);
  UINT32 off = 0;
  EXPECT_EQ (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (4, 1, 0, 0), 0x0001, &off), EFI_SUCCESS);
  EXPECT_EQ (off, (UINT32)HOST_EMU_PCI_AER_CAP);
  EXPECT_EQ (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (4, 1, 0, 0), 0x000B, &off), EFI_SUCCESS);
  EXPECT_EQ (off, second);
  // The second capability must start at least 0x48 bytes after the error reporting one, so that
  // the two register blocks do not overlap.
  EXPECT_GE (second, (UINT32)HOST_EMU_PCI_AER_CAP + 0x48);
}

}  // namespace
