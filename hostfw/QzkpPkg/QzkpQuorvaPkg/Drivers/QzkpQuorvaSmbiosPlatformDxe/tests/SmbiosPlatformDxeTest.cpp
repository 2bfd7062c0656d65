// SMBIOS platform driver: the records it adds at ready-to-boot from the
// hardware description, the PCI bus information, the memory information,
// MIDR and the MAC address, decoded by dmidecode from a dump of the table;
// the end of the series at a failure.
#include "HostFwTest.h"
#include "testsupport/TestRoot.h"

#include <algorithm>
#include <map>

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include "QzkpQuorvaSmbiosPlatformDxe.h"
}

using hostfw::test::HostFwTest;

namespace {

template <class T>
T hostfwGet (const UINT8 *p, size_t offset)
{
  T v;
  std::memcpy (&v, p + offset, sizeof v);
  return v;
}

const UINT8 kMac[6] = { 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F };

class SmbiosPlatformDxeTest : public HostFwTest {
protected:
  bool                  network = true;
  std::map<int, UINT8>  busInfo = { { PCI_DEV_SSD, 0x04 }, { PCI_DEV_GBE, 0x05 }, { PCI_DEV_PCI_SLOT, 0x06 } };

  void SetUp () override
  {
    HostFwTest::SetUp ();
    boot.CmgSize[1] = 6ULL << 30;
  }

  void hwdText (UINT32 type, UINTN offset, const char *text)
  {
    std::memcpy (sram (hwdArea () + boot.HwdTable[type][0] + offset), text, std::strlen (text));
  }

  // Starts the module, with the PCI enumeration's bus information and the
  // network controller in place, and signals ready-to-boot.
  void start (bool protocol = true)
  {
    HostEmuSpSetCcp32 (&boot, CCP_OFFSET_DEBUG_PRINT_LEVEL, 0x40);   // information messages on
    writeBootData ();
    hwdText (1, 224, "QZKP Systems");
    hwdText (1, 128, "Quorva Node Card");
    hwdText (1, 32, "QZKP");
    hwdText (1, 48, "CMU-NODE");
    hwdText (1, 64, "SN0001");
    hwdText (2, 64, "QV-CPU-52");
    sram (hwdArea () + boot.HwdTable[3][0] + 36)[0] = 1;    // HBM of CMG 0 by Samsung
    sram (hwdArea () + boot.HwdTable[3][0] + 37)[0] = 6;
    for (auto [index, bus] : busInfo) {
      SetPciBusInfo (GetPciBusInfoBase (), index, bus, bus);
    }

    if (network) {
      HostEmuAddSimpleNetwork (busInfo.count (PCI_DEV_GBE) ? busInfo[PCI_DEV_GBE] : 0x05, 0, 0, kMac);
    }

    if (protocol) {
      HostEmuInstallSmbiosProtocol ();
    }

    ASSERT_EQ (QzkpQuorvaSmbiosPlatformDxeEntry (gImageHandle, gST), EFI_SUCCESS);
    HostEmuSignalEventGroup (&gEfiEventReadyToBootGuid);
  }

  std::string dmidecode ()
  {
    sp::test::TempRoot root;
    std::string        dump = root.dir () + "/smbios.bin";
    EXPECT_TRUE (HostEmuSmbiosWriteDump (dump.c_str ()));
    std::string out;
    EXPECT_EQ (sp::test::runProgram ({ HOSTFW_DMIDECODE, "--from-dump", dump }, &out), 0) << out;
    return out;
  }

  static std::vector<int> types ()
  {
    std::vector<int> t;
    for (UINTN i = 0; i < HostEmuSmbiosRecordCount (); i++) {
      t.push_back (static_cast<const UINT8 *>(HostEmuSmbiosRecord (i, nullptr))[0]);
    }

    return t;
  }
};

TEST_F (SmbiosPlatformDxeTest, NodeRecordsDecode)
{
  boot.NodeNumber = 5;
  boot.CoreStatus[7] = 0;      // 51 usable cores
  boot.CmgStatus[3] = 0;       // CMG 3 absent
  boot.FwVersionMajor = 3;
  boot.FwVersionMinor = 14;
  start ();
  // One mapped address range per memory information entry.
  std::vector<int> expected = { 0, 1, 2, 3, 4, 7, 7, 7, 8, 9, 9, 11, 13, 16, 17, 16, 17, 16, 17 };
  MEMORY_INFO_ENTRY *head = GetMemoryInfo ();
  for (LIST_ENTRY *l = head->Link.ForwardLink; l != &head->Link; l = l->ForwardLink) {
    expected.push_back (19);
  }

  expected.insert (expected.end (), { 32, 38, 41 });
  EXPECT_EQ (types (), expected);
  std::string out = dmidecode ();
  for (const char *line : {
         "Vendor: MIRKANO", "Version: 1.9.0", "Release Date: Jan 13 2022", "BIOS Revision: 1.9",
         "Firmware Revision: 3.14",
         "Manufacturer: QZKP Systems", "Product Name: Quorva Node Card", "Family: HPC",
         "UUID: 8cdb9098-d03f-11e9-8001-0a1b2c3d4e5f",
         "Product Name: CMU-NODE", "Serial Number: SN0001", "Location In Chassis: 5",
         "Socket Designation: CPU1", "Manufacturer: MIRKANO", "Version: 461f0010", "Part Number: QV-CPU-52",
         "Core Count: 51", "Core Enabled: 51", "Thread Count: 51",
         "Max Speed:", "Socket Designation: L1I Cache", "Installed Size: 3264 kB", "Installed Size: 32 MB",
         "Internal Reference Designator: MLAN",
         "Designation: PCIECARD#01", "Designation: SSD#01", "Current Usage: In Use", "Bus Address: 0000:06:00.0",
         "String 1: QZKP Systems", "Language Description Format: Abbreviated", "en|US|iso8859-1",
         "Locator: HBM0", "Size: 8 GB", "Manufacturer: Samsung", "Locator: HBM1", "Size: 6 GB",
         "Manufacturer: SK Hynix", "Locator: HBM2", "Manufacturer: Unknown", "Bank Locator: n/a",
         "Maximum Capacity: 8 GB", "Range Size: 6 GB",
         "IPMI Device Information", "Interface Type: KCS (Keyboard Control Style)", "Base Address: 0x000000001C070000 (Memory-mapped)",
         "Reference Designation: GBE#10", "Type: Ethernet", "Bus Address: 0000:05:00.0",
       }) {
    EXPECT_NE (out.find (line), std::string::npos) << line << "\n" << out;
  }

  EXPECT_EQ (out.find ("HBM3"), std::string::npos);
  EXPECT_EQ (out.find ("OUT OF SPEC"), std::string::npos) << out;
  EXPECT_EQ (out.find ("Wrong DMI"), std::string::npos) << out;
  EXPECT_NE (uart ().find ("get mac address success. [0a:1b:2c:3d:4e:5f]"), std::string::npos);
}

TEST_F (SmbiosPlatformDxeTest, NoNetworkControllerAndEvenNode)
{
  boot.NodeNumber = 4;
  busInfo.erase (PCI_DEV_GBE);
  busInfo.erase (PCI_DEV_SSD);
  start ();
  std::string out = dmidecode ();
  auto t = types ();
  EXPECT_EQ (std::count (t.begin (), t.end (), 41), 0) << "no onboard device without its bus";
  for (const char *line : { "UUID: Not Settable", "Socket Designation: CPU0", "Designation: PCIECARD#00",
                            "Designation: SSD#00", "Current Usage: Available", "Location In Chassis: 4" }) {
    EXPECT_NE (out.find (line), std::string::npos) << line << "\n" << out;
  }

  EXPECT_NE (uart ().find ("ERROR: can't get system mac address"), std::string::npos);
}

// The memory device's size in MiB, or the extended size from 32 GiB on
// (the node's memory windows hold less: the CMG's records alone).
TEST_F (SmbiosPlatformDxeTest, MemoryDeviceSizes)
{
  struct Case {
    UINT64      bytes;
    UINT16      size;
    UINT32      extended;
    const char *decoded;
  } cases[] = {
    { 16ULL << 30, 16384, 0, "Size: 16 GB" },
    { 32ULL << 30, 0x7FFF, 32768, "Size: 32 GB" },
    // 0x7FFF in the size word sends a reader to the extended size.
    { 0x7FFFULL << 20, 0x7FFF, 0x7FFF, "Size: 32767 MB" },
  };

  for (const auto &c : cases) {
    SCOPED_TRACE (c.decoded);
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    boot.CmgSize[2] = c.bytes;
    writeBootData ();
    HostEmuInstallSmbiosProtocol ();
    mSmbios = static_cast<EFI_SMBIOS_PROTOCOL *>(HostEmuFindProtocol (&gEfiSmbiosProtocolGuid));
    ASSERT_EQ (InstallCmgMemory (2), EFI_SUCCESS);
    ASSERT_EQ (HostEmuSmbiosRecordCount (), 2U);
    auto *array  = static_cast<const UINT8 *>(HostEmuSmbiosRecord (0, nullptr));
    auto *device = static_cast<const UINT8 *>(HostEmuSmbiosRecord (1, nullptr));
    EXPECT_EQ (hostfwGet<UINT16> (array, 2), 0x2006);
    EXPECT_EQ (hostfwGet<UINT64> (array, 15), c.bytes);
    EXPECT_EQ (hostfwGet<UINT16> (device, 2), 0x200A);
    EXPECT_EQ (hostfwGet<UINT16> (device, 4), 0x2006) << "its array";
    EXPECT_EQ (hostfwGet<UINT16> (device, 12), c.size);
    EXPECT_EQ (hostfwGet<UINT32> (device, 28), c.extended);
    EXPECT_NE (dmidecode ().find (c.decoded), std::string::npos);
  }
}

TEST_F (SmbiosPlatformDxeTest, FailuresEndTheSeries)
{
  start (false);
  EXPECT_NE (uart ().find ("Could not locate SMBIOS protocol.  Not Found"), std::string::npos);

  HostEmuInit ();
  HostEmuSpDefaultBootData (&boot);
  HostEmuForceSmbiosAddStatus (EFI_OUT_OF_RESOURCES);
  start ();
  EXPECT_EQ (HostEmuSmbiosRecordCount (), 0U);
  EXPECT_NE (uart ().find ("Counld not install SMBIOS table.  Index=0, ReturnStatus=Out of Resources"), std::string::npos);
}

}  // namespace
