// A simulated node whose firmware has run the ACPI platform driver: the
// static tables of the image in a firmware volume, the ACPI table protocol,
// optionally a PCI root bridge, then the end of DXE.
#pragma once

#include "HostFwTest.h"
#include "testsupport/TestRoot.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"
}

namespace hostfw::test {

template <class T>
T get (const UINT8 *p, size_t offset)
{
  T v;
  std::memcpy (&v, p + offset, sizeof v);
  return v;
}

inline std::string readAml (const std::string &name)
{
  std::ifstream in (std::string (HOSTFW_AML_DIR) + "/" + name + ".aml", std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (in), {});
}

inline const char *const kStaticTables[] = { "Dsdt", "Fadt", "Gtdt", "Spcr", "Spmi", "Dbg2", "SsdtVio", "SsdtPci" };

class AcpiNodeTest : public HostFwTest {
protected:
  bool                     pci = true;
  std::vector<std::string> tables;   // contents of the firmware-volume file

  void SetUp () override
  {
    HostFwTest::SetUp ();
    for (const char *name : kStaticTables) {
      tables.push_back (readAml (name));
      ASSERT_GE (tables.back ().size (), 36U) << name;
    }
  }

  // Starts the module and ends the DXE phase (information and verbose
  // messages on).
  void start ()
  {
    HostEmuSpSetCcp32 (&boot, CCP_OFFSET_DEBUG_PRINT_LEVEL, DEBUG_INFO | DEBUG_VERBOSE);
    writeBootData ();
    HostEmuInstallAcpiTableProtocol ();
    EFI_HANDLE               fv = HostEmuAddFirmwareVolume ();
    std::vector<const void *> data;
    for (auto &t : tables) {
      data.push_back (t.data ());
    }

    HostEmuFvAddAcpiFile (fv, &gQzkpQuorvaAcpiTableFileGuid, data.data (), data.size ());
    if (pci) {
      HostEmuPciInstallRootBridge ();
    }

    ASSERT_EQ (QzkpQuorvaAcpiPlatformDxeEntry (gImageHandle, gST), EFI_SUCCESS);
    ASSERT_EQ (HostEmuAcpiTableCount (), 0U) << "nothing is installed before the end of DXE";
    HostEmuSignalEventGroup (&gEfiEndOfDxeEventGroupGuid);
  }

  static const UINT8 *table (const char *signature, UINTN instance = 0)
  {
    UINT32 sig;
    std::memcpy (&sig, signature, 4);
    return static_cast<const UINT8 *>(HostEmuFindAcpiTable (sig, instance));
  }

  static UINT32 length (const UINT8 *t) { return get<UINT32> (t, 4); }
  static std::string oemId (const UINT8 *t) { return std::string (reinterpret_cast<const char *>(t) + 10, 6); }
  static std::string oemTableId (const UINT8 *t) { return std::string (reinterpret_cast<const char *>(t) + 16, 8); }
  static std::string creatorId (const UINT8 *t) { return std::string (reinterpret_cast<const char *>(t) + 28, 4); }
};

}  // namespace hostfw::test
