// PCI helpers on a configuration-space model: capability walks, bridge
// buses, the bus information table in the SRAM and handles by location.
#include "HostFwTest.h"

extern "C" {
#include <Library/QzkpQuorvaPciUtilityLib.h>
}

using hostfw::test::HostFwTest;

namespace {

void put8 (UINT8 *cfg, unsigned off, UINT8 v) { cfg[off] = v; }
void put16 (UINT8 *cfg, unsigned off, UINT16 v) { memcpy (cfg + off, &v, 2); }
void put32 (UINT8 *cfg, unsigned off, UINT32 v) { memcpy (cfg + off, &v, 4); }

UINT8 *device (UINT8 bus, UINT8 dev)
{
  UINT8 *cfg = HostEmuPciAddDevice (bus, dev, 0);
  put32 (cfg, 0, 0x12345678);   // vendor and device id
  return cfg;
}

UINT8 *bridge (UINT8 bus, UINT8 dev, UINT8 sec, UINT8 sub)
{
  UINT8 *cfg = device (bus, dev);
  put8 (cfg, 0x19, sec);
  put8 (cfg, 0x1A, sub);
  return cfg;
}

class PciUtilityLibTest : public HostFwTest {
protected:
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = nullptr;

  void SetUp () override
  {
    HostFwTest::SetUp ();
    HostEmuPciInstallRootBridge ();
    ASSERT_EQ (GetPciRootBridgeIo (&rb), EFI_SUCCESS);
  }

  // Root port 0:0 -> switch upstream on bus 1 -> internal bus 2 with
  // downstream ports 8, 9, 16 leading to buses 3, 4 and 5..6.
  void buildTopology (bool ssd = true, bool gbe = true, bool slot = true)
  {
    bridge (0, 0, 1, 10);
    device (0, 4);
    bridge (1, 0, 2, 10);
    bridge (2, 8, 3, 3);
    bridge (2, 9, 4, 4);
    bridge (2, 16, 5, 6);
    if (ssd) device (3, 0);
    if (gbe) device (4, 0);
    if (slot) device (5, 0);
  }

  PciBusInfo entry (unsigned i)
  {
    PciBusInfo e;
    memcpy (&e, sram (workArea () + 0x1080 + 4 * i), 4);
    return e;
  }
};

TEST_F (PciUtilityLibTest, RootBridgeLookup)
{
  EXPECT_EQ (GetPciRootBridgeIo (nullptr), EFI_INVALID_PARAMETER);
  HostEmuInit ();
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *p;
  EXPECT_EQ (GetPciRootBridgeIo (&p), EFI_NOT_FOUND);
}

TEST_F (PciUtilityLibTest, ConventionalCapabilityWalk)
{
  UINT8 *cfg = device (0, 0);
  put8 (cfg, 0x34, 0x40);
  put16 (cfg, 0x40, 0x5001);   // power management, next 0x50
  put16 (cfg, 0x50, 0x0010);   // PCI Express, end
  UINT8 off = 0xEE;
  EXPECT_EQ (LocatePciCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (0, 0, 0, 0), 0x10, &off), EFI_SUCCESS);
  EXPECT_EQ (off, 0x50);
  off = 0xEE;
  EXPECT_EQ (LocatePciCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (0, 0, 0, 0), 0x05, &off), EFI_NOT_FOUND);
  EXPECT_EQ (off, 0xEE);
}

TEST_F (PciUtilityLibTest, ConventionalWalkStopsAtBadPointers)
{
  UINT8 *cfg = device (0, 0);
  UINT8 off = 0xEE;
  for (UINT8 ptr : { 0x3C, 0x42, 0x00 }) {
    put8 (cfg, 0x34, ptr);
    put16 (cfg, 0x3C, 0x0010);
    put16 (cfg, 0x40, 0x0010);
    EXPECT_EQ (LocatePciCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (0, 0, 0, 0), 0x10, &off), EFI_NOT_FOUND) << (int)ptr;
  }
  put8 (cfg, 0x34, 0x40);
  put16 (cfg, 0x40, 0x4001);   // points at itself
  EXPECT_EQ (LocatePciCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (0, 0, 0, 0), 0x10, &off), EFI_NOT_FOUND);
  EXPECT_EQ (off, 0xEE);
}

TEST_F (PciUtilityLibTest, ConventionalWalkReturnsAReadFailure)
{
  device (0, 0);
  HostEmuPciFailRead (0, 0, 0, 0x34);
  UINT8 off;
  EXPECT_EQ (LocatePciCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (0, 0, 0, 0), 0x10, &off), EFI_DEVICE_ERROR);
  EXPECT_NE (uart ().find ("PciRootBridgeIo->Pci.Read() failed."), std::string::npos);
}

TEST_F (PciUtilityLibTest, ExpressCapabilityWalk)
{
  UINT8 *cfg = device (3, 0);
  put32 (cfg, 0x100, (0x148u << 20) | (1u << 16) | 0x0001);   // AER
  put32 (cfg, 0x148, (0u << 20) | 0x000B);                    // vendor specific, end
  UINT32 off = 0xEEEE;
  EXPECT_EQ (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (3, 0, 0, 0), 0x000B, &off), EFI_SUCCESS);
  EXPECT_EQ (off, 0x148u);
  EXPECT_EQ (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (3, 0, 0, 0), 0x0001, &off), EFI_SUCCESS);
  EXPECT_EQ (off, 0x100u);
  off = 0xEEEE;
  EXPECT_EQ (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (3, 0, 0, 0), 0x0002, &off), EFI_NOT_FOUND);
  EXPECT_EQ (off, 0xEEEEu);
  put32 (cfg, 0x148, (0x100u << 20) | 0x000B);   // loops back to the start
  EXPECT_EQ (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (3, 0, 0, 0), 0x0002, &off), EFI_NOT_FOUND);
  HostEmuPciFailRead (3, 0, 0, 0x100);
  EXPECT_EQ (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (rb, EFI_PCI_ADDRESS (3, 0, 0, 0), 0x0002, &off), EFI_DEVICE_ERROR);
}

TEST_F (PciUtilityLibTest, BusInformationOfTheFullTopology)
{
  buildTopology ();
  EXPECT_EQ (QzkpMorvelCreatePciBusInfo (), EFI_SUCCESS);
  const UINT8 expected[7][4] = { { 1, 0, 0, 0 }, { 1, 1, 0, 0 }, { 1, 2, 1, 1 }, { 1, 3, 2, 2 },
                                 { 1, 4, 3, 3 }, { 1, 5, 4, 4 }, { 1, 6, 5, 6 } };
  for (unsigned i = 0; i < 7; i++) {
    PciBusInfo e = entry (i);
    EXPECT_EQ (0, memcmp (&e, expected[i], 4)) << "entry " << i;
  }
  EXPECT_EQ (FindPciBusInfoByBus (3), GetPciBusInfoByIndex (PCI_DEV_SSD));
  EXPECT_EQ (FindPciBusInfoByBus (6), GetPciBusInfoByIndex (PCI_DEV_PCI_SLOT));
  EXPECT_EQ (FindPciBusInfoByBus (0), GetPciBusInfoByIndex (PCI_DEV_ROOT_PORT));
  EXPECT_EQ (FindPciBusInfoByBus (99), nullptr);
  EXPECT_EQ ((UINTN)GetPciBusInfoBase (), 0x11013400u + 0x1080u);
}

TEST_F (PciUtilityLibTest, MissingEthernetLeavesOnlyItsEntryInvalid)
{
  buildTopology (true, false, true);
  QzkpMorvelCreatePciBusInfo ();
  EXPECT_EQ (entry (4).Valid, 1);
  EXPECT_EQ (entry (5).Valid, 0);
  EXPECT_EQ (entry (6).Valid, 1);
}

TEST_F (PciUtilityLibTest, NothingBehindTheRootPort)
{
  bridge (0, 0, 1, 1);
  QzkpMorvelCreatePciBusInfo ();
  EXPECT_EQ (entry (0).Valid, 1);
  EXPECT_EQ (entry (1).Valid, 1);
  for (unsigned i = 2; i < 7; i++) EXPECT_EQ (entry (i).Valid, 0) << i;
}

TEST_F (PciUtilityLibTest, BusInformationIsClearedWithoutARootBridge)
{
  memset (sram (workArea () + 0x1080), 0x5A, 28);
  HostEmuInit ();
  writeBootData ();
  memset (sram (workArea () + 0x1080), 0x5A, 28);
  QzkpMorvelCreatePciBusInfo ();
  for (unsigned i = 0; i < 7; i++) EXPECT_EQ (entry (i).Valid, 0);
}

TEST_F (PciUtilityLibTest, IndexOutOfRangeIsFatal)
{
  EXPECT_FATAL_STOP (GetPciBusInfoByIndex (PCI_DEV_MAX), "DeviceIndex < 7|DeviceIndex < PCI_DEV_MAX");
}

TEST_F (PciUtilityLibTest, HandleByPciLocation)
{
  static EFI_GUID blockIo = { 0x964E5B21, 0x6459, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
  static int ifaceA, ifaceB;
  EFI_HANDLE pciA = HostEmuPciInstallPciIo (3, 0, 0);
  EFI_HANDLE pciB = HostEmuPciInstallPciIo (4, 0, 0);
  EFI_HANDLE childA = HostEmuInstallChild (pciA, &blockIo, &ifaceA);
  EFI_HANDLE childB = HostEmuInstallChild (pciB, &blockIo, &ifaceB);
  ASSERT_NE (childA, nullptr);
  ASSERT_NE (childB, nullptr);
  EFI_HANDLE found = nullptr;
  EXPECT_EQ (FindHandleByPciLocation (&blockIo, 4, 0, 0, &found), EFI_SUCCESS);
  EXPECT_EQ (found, childB);
  EXPECT_EQ (FindHandleByPciLocation (&blockIo, 7, 0, 0, &found), EFI_NOT_FOUND);
  UINTN b, d, f;
  EXPECT_EQ (GetPciIoLocation (pciA, &b, &d, &f), EFI_SUCCESS);
  EXPECT_EQ (b, 3u);
  EXPECT_EQ (GetPciIoLocation (pciA, nullptr, &d, &f), EFI_INVALID_PARAMETER);
}

}  // namespace
