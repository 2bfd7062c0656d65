// Boot manager and boot devices on the host layer: every boot kind with its
// progress codes, the boot failure types reached through the device
// stand-ins, the disk fallback, load options, node status reports, the
// watchdog of each step, the firmware identity, the test switch, and the
// boot devices' own rules (RAM load attempts, namespace choice, Ethernet
// function 0, network retries, boot node status polls).
#include "HostFwTest.h"

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Library/QzkpQuorvaTraceLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "QzkpQuorvaBdsDxe.h"
#include "QzkpQuorvaCpuDxe.h"
}

using hostfw::test::HostFwTest;

namespace {

/// A UCS-2 text of the firmware from a UTF-16 literal.
const CHAR16 *ucs2 (const char16_t *text) { return reinterpret_cast<const CHAR16 *>(text); }
const CHAR16 *const kBootFile = ucs2 (u"\\EFI\\BOOT\\BOOTAA64.EFI");
constexpr UINT32 kProgressBase = 0x03058300;

struct Failure {
  UINT32 kind, type;
  EFI_STATUS status;
  bool operator== (const Failure &o) const { return kind == o.kind && type == o.type && status == o.status; }
};
std::ostream &operator<< (std::ostream &os, const Failure &f)
{
  return os << "{kind " << f.kind << ", type " << f.type << ", status 0x" << std::hex << f.status << std::dec << "}";
}

std::vector<UINT8> image (const char *name, UINT32 returns = 0, EFI_STATUS exit = EFI_SUCCESS, EFI_STATUS load = EFI_SUCCESS)
{
  HOST_EMU_IMAGE img;
  HostEmuMakeImage (&img, name, returns, exit);
  img.LoadStatus = load;
  const UINT8 *p = reinterpret_cast<const UINT8 *>(&img);
  return std::vector<UINT8> (p, p + sizeof img);
}

class BdsDxeTest : public HostFwTest {
public:   // the case tables set up devices through the fixture
  std::string scriptText;
  EFI_HANDLE nvme = nullptr;

  void SetUp () override
  {
    HostFwTest::SetUp ();
    HostEmuSpSetCcp32 (&boot, 0x34, 0x00000040);   // errors and information
    script ("");
    addShell ();
  }

  void script (const std::string &text)
  {
    scriptText = text;
    boot.BootScript = scriptText.c_str ();
    writeBootData ();
  }

  /// A fresh node with the shell, the script and the devices of a case.
  void freshNode (const char *text, const std::function<void (BdsDxeTest *)> &devices)
  {
    HostEmuInit ();
    addShell ();
    nvme = nullptr;
    script (text);
    devices (this);
  }

  void setCcp (UINTN offset, UINT8 value)
  {
    boot.Ccp[offset] = value;
    writeBootData ();
  }

  void setPseudoError (UINT16 id, UINT16 param)
  {
    HostEmuSpSetCcp16 (&boot, 0x380, id);
    HostEmuSpSetCcp16 (&boot, 0x382, param);
    writeBootData ();
  }

  static void addShell (UINT32 returns = 0, EFI_STATUS status = EFI_SUCCESS)
  {
    EFI_HANDLE fv = HostEmuAddFirmwareVolume ();
    auto img = image ("shell", returns, status);
    HostEmuFvAddFile (fv, &gQzkpQuorvaUefiShellFileGuid, img.data (), img.size ());
  }

  /// An EFI system partition on NVMe namespace nsid whose boot file is img.
  EFI_HANDLE addDisk (UINT32 nsid, const std::vector<UINT8> &img)
  {
    if (nvme == nullptr) nvme = HostEmuAddNvmeController (1);
    EFI_HANDLE h = HostEmuAddNvmeNamespace (nvme, nsid, TRUE);
    HostEmuSetDeviceFile (h, kBootFile, img.data (), img.size ());
    return h;
  }
  EFI_HANDLE addDisk (UINT32 nsid, const char *name) { return addDisk (nsid, image (name)); }

  static EFI_HANDLE addNic (UINT8 function, const char *name, bool mac = true, UINT8 bus = 3)
  {
    EFI_HANDLE h = HostEmuAddNetworkInterface (bus, 0, function, mac);
    auto img = image (name);
    HostEmuSetDeviceFile (h, nullptr, img.data (), img.size ());
    return h;
  }

  static EFI_HANDLE addInterconnect (const char *name, EFI_STATUS route = EFI_SUCCESS, UINT64 result = 0)
  {
    EFI_HANDLE h = HostEmuAddInterconnect (route, result);
    auto img = image (name);
    HostEmuSetDeviceFile (h, nullptr, img.data (), img.size ());
    return h;
  }

  static void setRamImage (const char *name)
  {
    auto img = image (name);
    HostEmuSetLoadFile (img.data (), img.size ());
  }

  static void entry (void *)
  {
    ASSERT_EQ (QzkpQuorvaBdsInitialize (gImageHandle, gST), EFI_SUCCESS);
    auto *bds = static_cast<EFI_BDS_ARCH_PROTOCOL *>(HostEmuFindProtocol (&gEfiBdsArchProtocolGuid));
    ASSERT_NE (bds, nullptr);
    bds->Entry (bds);
  }

  /// Runs the boot manager until the node stops; the image that took the
  /// node over ("shell" when booting failed).
  std::string boot_ ()
  {
    EXPECT_EQ (HostEmuRun (entry, nullptr), HOST_EMU_EXIT_IMAGE_TOOK_OVER) << HostEmuStopText () << "\n" << uart ();
    std::string s = HostEmuStopText ();
    auto b = s.find ("image "), e = s.find (" took over");
    return (b == std::string::npos || e == std::string::npos) ? s : s.substr (b + 6, e - b - 6);
  }

  static std::vector<Failure> failures ()
  {
    std::vector<Failure> v;
    for (UINTN i = 0; i < HostEmuIpmiCount (); i++) {
      const HOST_EMU_IPMI_RECORD *r = HostEmuIpmiRecord (i);
      if (r != nullptr && r->Request[1] == 0x30) {
        UINT64 code, info0;
        memcpy (&code, r->Data + 0x40, 8);
        memcpy (&info0, r->Data + 0x48, 8);
        v.push_back ({ (UINT32)((code >> 48) & 0xFF), (UINT32)(code & 0xFFFFFFFF), (EFI_STATUS)info0 });
      }
    }
    return v;
  }

  /// Node IPMI requests other than error-log notices: status reports as
  /// their code, boot node status requests as 0x21.
  static std::vector<int> nodeRequests ()
  {
    std::vector<int> v;
    for (UINTN i = 0; i < HostEmuIpmiCount (); i++) {
      const HOST_EMU_IPMI_RECORD *r = HostEmuIpmiRecord (i);
      if (r->Request[1] == 0x01) v.push_back (r->Request[2]);
      if (r->Request[1] == 0x21) v.push_back (0x21);
    }
    return v;
  }

  /// Progress codes of the boot manager: low byte of the code, and the
  /// 2-byte data where there is one (else -1).
  std::vector<std::pair<int, int>> progress ()
  {
    std::vector<std::pair<int, int>> v;
    UINT32 count = *reinterpret_cast<UINT32 *>(HOST_EMU_GLOBAL_VARIABLE_BASE);
    for (UINT32 i = 0; i < count && i < TRACE_LOG_ENTRY_COUNT; i++) {
      TraceLogEntry e;
      memcpy (&e, sram (traceRing () + 64 * i), sizeof e);
      if ((e.Value & 0xFFFFFF00) != kProgressBase) continue;
      UINT16 type, data;
      memcpy (&type, &e.DataType, 2);
      memcpy (&data, e.Data, 2);
      v.emplace_back (e.Value & 0xFF, type == TRACE_DATA_DATA ? data : -1);
    }
    return v;
  }

  static std::vector<std::string> log (const std::string &prefix)
  {
    std::vector<std::string> v;
    for (UINTN i = 0; i < HostEmuBootLogCount (); i++) {
      std::string l = HostEmuBootLog (i);
      if (l.rfind (prefix, 0) == 0) v.push_back (l);
    }
    return v;
  }
  static std::vector<std::string> watchdog ()
  {
    std::vector<std::string> v;
    for (auto &l : log ("SetWatchdogTimer ")) v.push_back (l.substr (17));
    return v;
  }

  static std::string console () { return HostEmuConsoleText (); }
  static bool has (const std::string &text, const std::string &what) { return text.find (what) != std::string::npos; }
};

TEST_F (BdsDxeTest, EveryBootKindWithItsProgressData)
{
  const struct {
    const char *script;
    std::function<void (BdsDxeTest *)> devices;
    const char *booted;
    int parameters, device;   // 2-byte data of 0x03058303 and 0x03058304 (-1: none)
  } cases[] = {
    { "setenv boot-device disk 4660\n", [] (BdsDxeTest *t) { t->addDisk (1, "os-disk"); }, "os-disk", 0x3401, 0x3401 },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) { t->addDisk (1, "os-disk"); }, "os-disk", 0xFF01, 0xFF01 },
    { "setenv boot-device ether\n", [] (BdsDxeTest *) { addNic (0, "os-pxe"); }, "os-pxe", 0xFF02, 0xFF02 },
    { "setenv boot-device ether-only 7\n", [] (BdsDxeTest *) { addNic (0, "os-pxe"); }, "os-pxe", 0x0706, 0x0702 },
    { "setenv boot-device rilo\n", [] (BdsDxeTest *) { addInterconnect ("os-rilo"); }, "os-rilo", 0xFF03, 0xFF03 },
    { "setenv boot-device ram\n", [] (BdsDxeTest *) { setRamImage ("os-ram"); }, "os-ram", 0xFF04, 0xFF04 },
    { "setenv boot-device shell\n", [] (BdsDxeTest *) {}, "shell", 0xFF05, -1 },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.script);
    freshNode (c.script, c.devices);
    EXPECT_EQ (boot_ (), c.booted);
    EXPECT_TRUE (failures ().empty ());
    auto p = progress ();
    ASSERT_GE (p.size (), 4u);
    EXPECT_EQ (p[0], std::make_pair (0x00, -1));
    EXPECT_EQ (p[1], std::make_pair (0x01, -1));
    EXPECT_EQ (p[2], std::make_pair (0x02, -1));
    EXPECT_EQ (p[3], std::make_pair (0x03, c.parameters));
    if (c.device >= 0) {
      ASSERT_GE (p.size (), 5u);
      EXPECT_EQ (p[4], std::make_pair (0x04, c.device));
      EXPECT_EQ (p.back (), std::make_pair (0x07, -1));   // the image is about to start
      EXPECT_EQ (nodeRequests ().back (), QZKP_NODE_STATUS_OS_START);
    } else {
      EXPECT_EQ (nodeRequests (), std::vector<int> ({ QZKP_NODE_STATUS_SHELL }));
    }
  }
}

TEST_F (BdsDxeTest, FirmwareIdentityAndConnectingEverything)
{
  UINTN endOfDxe = 0, readyToBoot = 0;
  EFI_EVENT e1, e2;
  auto count = [] (EFI_EVENT, VOID *c) { ++*static_cast<UINTN *>(c); };
  gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, count, &endOfDxe, &gEfiEndOfDxeEventGroupGuid, &e1);
  gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, count, &readyToBoot, &gEfiEventReadyToBootGuid, &e2);
  HostEmuSetDispatchRounds (2);   // the first two dispatches find drivers
  script ("setenv boot-device shell\n");
  EXPECT_EQ (boot_ (), "shell");

  std::string vendor;
  for (const CHAR16 *p = gST->FirmwareVendor; p != nullptr && *p != 0; p++) vendor += static_cast<char> (*p);
  // The vendor text with the build date and time in the compiler's forms.
  EXPECT_TRUE (std::regex_match (vendor, std::regex ("MIRKANO-KVL EFI [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << vendor;
  EXPECT_EQ (gST->FirmwareRevision, 0x01090000u);
  ASSERT_EQ (gST->Hdr.HeaderSize, 120u);
  EFI_SYSTEM_TABLE copy = *gST;
  copy.Hdr.CRC32 = 0;
  UINT32 crc = 0;
  gBS->CalculateCrc32 (&copy, sizeof copy, &crc);
  EXPECT_EQ (gST->Hdr.CRC32, crc);

  EXPECT_EQ (endOfDxe, 1u);
  EXPECT_EQ (readyToBoot, 1u);
  // Every handle connected recursively, once per dispatch that found drivers
  // and once more.
  auto connects = log ("ConnectController ");
  auto dispatches = log ("Dispatch ");
  EXPECT_EQ (dispatches, std::vector<std::string> ({ "Dispatch Success", "Dispatch Success", "Dispatch Not Found" }));
  ASSERT_FALSE (connects.empty ());
  EXPECT_EQ (connects.size () % 3, 0u);
  for (auto &c : connects) EXPECT_TRUE (has (c, " recursive")) << c;
  EXPECT_EQ (HostEmuBootLog (0), std::string ("SetWatchdogTimer 300"));
  EXPECT_TRUE (has (uart (), "Boot Manager: QzkpQuorvaBdsEntry(L."));
  EXPECT_TRUE (has (uart (), "Boot Type     is [0x5]"));
  EXPECT_TRUE (has (uart (), "Device Num    is [0xffffffffffffffff]"));
}

// The failure types, as the boot manager and its devices report them, for
// each situation the stand-ins can make; then the node runs the shell.
TEST_F (BdsDxeTest, BootFailureTypes)
{
  const EFI_STATUS timeout = EFI_TIMEOUT;
  auto diskLoads = [] (EFI_STATUS s) {
    return [s] (BdsDxeTest *t) { EFI_HANDLE h = t->addDisk (1, "os"); HostEmuSetLoadResults (h, &s, 1); };
  };
  auto pxeLoads = [] (EFI_STATUS s) {
    return [s] (BdsDxeTest *) { EFI_HANDLE h = addNic (0, "os"); HostEmuSetLoadResults (h, &s, 1); };
  };
  const struct {
    const char *script;
    std::function<void (BdsDxeTest *)> devices;
    std::vector<Failure> want;
  } cases[] = {
    { "", [] (BdsDxeTest *) {}, { { 0, 1, EFI_INVALID_PARAMETER } } },
    { "setenv boot-device Disk\n", [] (BdsDxeTest *) {}, { { 0, 1, EFI_INVALID_PARAMETER } } },
    // disk
    { "setenv boot-device disk\n", [] (BdsDxeTest *) {}, { { 1, 3, EFI_NOT_FOUND } } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *) { HostEmuAddOtherSystemPartition (); }, { { 1, 1, EFI_NOT_FOUND } } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) {
        t->nvme = HostEmuAddNvmeController (1);
        HostEmuAddNvmeNamespace (t->nvme, 1, FALSE);
      }, { { 1, 7, EFI_UNSUPPORTED } } },
    { "setenv boot-device disk 5\n", [] (BdsDxeTest *t) { t->addDisk (7, "a"); t->addDisk (8, "b"); },
      { { 1, 1, EFI_SUCCESS } } },
    { "setenv boot-device disk\n", diskLoads (EFI_UNSUPPORTED), { { 1, 6, EFI_UNSUPPORTED } } },
    { "setenv boot-device disk\n", diskLoads (EFI_DEVICE_ERROR), { { 1, 13, EFI_DEVICE_ERROR } } },
    { "setenv boot-device disk\n", diskLoads (EFI_VOLUME_CORRUPTED), { { 1, 13, EFI_VOLUME_CORRUPTED } } },
    { "setenv boot-device disk\n", diskLoads (EFI_NO_MEDIA), { { 1, 13, EFI_NO_MEDIA } } },
    { "setenv boot-device disk\n", diskLoads (EFI_MEDIA_CHANGED), { { 1, 13, EFI_MEDIA_CHANGED } } },
    { "setenv boot-device disk\n", diskLoads (EFI_ACCESS_DENIED), { { 1, 5, EFI_ACCESS_DENIED } } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) { t->addDisk (1, std::vector<UINT8> (64, 0xAB)); },
      { { 1, 4, EFI_LOAD_ERROR } } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) { t->addDisk (1, image ("os", 0, 0, EFI_UNSUPPORTED)); },
      { { 1, 4, EFI_UNSUPPORTED } } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) { t->addDisk (1, image ("os", 0, 0, EFI_OUT_OF_RESOURCES)); },
      { { 1, 5, EFI_OUT_OF_RESOURCES } } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) { t->addDisk (1, image ("os", 1, EFI_ABORTED)); },
      { { 1, 5, EFI_ABORTED } } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) {
        EFI_HANDLE h = t->addDisk (1, "os");
        HostEmuSetDeviceFile (h, ucs2 (u"\\EFI\\BOOT\\OTHER.EFI"), "x", 1);
      }, { { 1, 2, EFI_NOT_FOUND } } },
    // RAM
    { "setenv boot-device ram\n", [] (BdsDxeTest *) {}, { { 4, 2, EFI_NOT_FOUND } } },
    { "setenv boot-device ram\n", [] (BdsDxeTest *) { setRamImage ("os"); HostEmuSetLoadFileFailures (6); },
      { { 4, 2, EFI_ABORTED } } },
    // interconnect
    { "setenv boot-device rilo\n", [] (BdsDxeTest *) {}, { { 3, 3, EFI_NOT_FOUND } } },
    { "setenv boot-device rilo\n", [] (BdsDxeTest *) { addInterconnect ("os", EFI_DEVICE_ERROR, 5); },
      { { 3, 12, EFI_DEVICE_ERROR } } },
    { "setenv boot-device rilo\n", [] (BdsDxeTest *) { addInterconnect ("os", EFI_DEVICE_ERROR, 0x10); }, {} },
    { "setenv boot-device rilo\n", [=] (BdsDxeTest *) {
        EFI_HANDLE h = addInterconnect ("os");
        HostEmuSetLoadResults (h, &timeout, 1);
      }, { { 3, 9, EFI_TIMEOUT } } },
    // Ethernet, then the disk; "ether-only" without it
    { "setenv boot-device ether\n", [] (BdsDxeTest *) {}, { { 2, 3, EFI_NOT_FOUND }, { 1, 3, EFI_NOT_FOUND } } },
    { "setenv boot-device ether-only\n", [] (BdsDxeTest *) {}, { { 2, 3, EFI_NOT_FOUND } } },
    { "setenv boot-device ether-only\n", [] (BdsDxeTest *) { addNic (1, "os"); }, { { 2, 3, EFI_NOT_FOUND } } },
    { "setenv boot-device ether-only\n", pxeLoads (EFI_NO_RESPONSE), { { 2, 9, EFI_NO_RESPONSE } } },
    { "setenv boot-device ether-only\n", pxeLoads (EFI_TIMEOUT), { { 2, 9, EFI_TIMEOUT } } },
    { "setenv boot-device ether-only\n", pxeLoads (EFI_ABORTED), { { 2, 10, EFI_ABORTED } } },
    { "setenv boot-device ether-only\n", pxeLoads (EFI_NO_MEDIA), { { 2, 11, EFI_NO_MEDIA } } },
    { "setenv boot-device ether-only\n", pxeLoads (EFI_TFTP_ERROR), { { 2, 2, EFI_TFTP_ERROR } } },
    { "setenv boot-device ether-only\n", pxeLoads (EFI_NOT_FOUND), { { 2, 2, EFI_NOT_FOUND } } },
    { "setenv boot-device ether-only\n", pxeLoads (EFI_DEVICE_ERROR), { { 2, 5, EFI_DEVICE_ERROR } } },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (std::string ("script [") + c.script + "] want " + ::testing::PrintToString (c.want));
    freshNode (c.script, c.devices);
    EXPECT_EQ (boot_ (), "shell");
    EXPECT_EQ (failures (), c.want);
    EXPECT_EQ (HostEmuOpenProtocolCount (), 0u);
    EXPECT_TRUE (log ("FreePages 0x").empty ());
    EXPECT_EQ (nodeRequests ().back (), QZKP_NODE_STATUS_SHELL);
  }
}

TEST_F (BdsDxeTest, EthernetFailsOverToTheDiskWithoutKernelOption)
{
  script ("setenv boot-device ether 3\nsetenv kernel-option \"console=ttyAMA0 root=/dev/nvme0n3p2\"\n");
  EFI_STATUS s = EFI_NO_RESPONSE;
  HostEmuSetLoadResults (addNic (0, "pxe"), &s, 1);
  addDisk (3, "os-disk");
  EXPECT_EQ (boot_ (), "os-disk");
  EXPECT_EQ (failures (), std::vector<Failure> ({ { 2, 9, EFI_NO_RESPONSE } }));
  EXPECT_TRUE (has (console (), "Boot Manager: Start Ethernet Network Boot process.\nBoot Manager: Start Disk Boot process.\n"))
      << console ();
  EXPECT_EQ (log ("StartImage "), std::vector<std::string> ({ "StartImage os-disk" }));
  auto p = progress ();
  std::vector<std::pair<int, int>> starts;
  for (auto &e : p) if (e.first == 4) starts.push_back (e);
  EXPECT_EQ (starts, (std::vector<std::pair<int, int>>{ { 4, 0x0302 }, { 4, 0x0301 } }));
}

TEST_F (BdsDxeTest, KernelOptionBecomesTheLoadOptions)
{
  script ("setenv boot-device disk\nsetenv kernel-option \"console=ttyAMA0 root=/dev/sda2\"\n");
  addDisk (1, image ("os-disk", 1, EFI_ABORTED));   // returns once, so the flow goes on
  EXPECT_EQ (boot_ (), "shell");
  // 30 characters and the terminator, in UCS-2.
  EXPECT_EQ (log ("StartImage "), std::vector<std::string> ({ "StartImage os-disk [console=ttyAMA0 root=/dev/sda2] 62",
                                                             "StartImage shell" }));
  EXPECT_EQ (HostEmuOpenProtocolCount (), 0u);
  // Node status 9 before the image, 11 before the shell, the failure between.
  EXPECT_EQ (nodeRequests (), std::vector<int> ({ QZKP_NODE_STATUS_OS_START, QZKP_NODE_STATUS_SHELL }));
  EXPECT_EQ (failures (), std::vector<Failure> ({ { 1, 5, EFI_ABORTED } }));
  EXPECT_TRUE (has (console (), "Boot Manager: Now Loading ...\nBoot Manager: Now Loading ... DONE.\n"));
}

TEST_F (BdsDxeTest, ShellLoopsWhileItReturns)
{
  HostEmuInit ();
  addShell (2, EFI_ABORTED);
  script ("setenv boot-device shell\n");
  EXPECT_EQ (boot_ (), "shell");
  EXPECT_TRUE (has (console (), "Boot Manager: Start UEFI Shell.\nBoot Manager: Exit from UEFI Shell[Aborted].\n"
                                "Boot Manager: Start UEFI Shell.\nBoot Manager: Exit from UEFI Shell[Aborted].\n"
                                "Boot Manager: Start UEFI Shell.\n"))
      << console ();
  EXPECT_EQ (nodeRequests (), std::vector<int> (3, QZKP_NODE_STATUS_SHELL));
}

TEST_F (BdsDxeTest, WatchdogOfEachStep)
{
  const EFI_STATUS timeout = EFI_TIMEOUT;
  const UINT8 waits[] = { 0x01, 0x0A };
  const struct {
    const char *script;
    std::function<void (BdsDxeTest *)> devices;
    std::vector<std::string> want;
  } cases[] = {
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) { t->addDisk (1, "os"); }, { "300", "300", "300" } },
    { "setenv boot-device disk\n", [] (BdsDxeTest *t) { t->addDisk (1, image ("os", 1, EFI_ABORTED)); },
      { "300", "300", "300", "300" } },
    { "setenv boot-device ram\n", [] (BdsDxeTest *) { setRamImage ("os"); HostEmuSetLoadFileFailures (1); },
      { "300", "1800", "1800", "300" } },
    { "setenv boot-device ether\n", [=] (BdsDxeTest *) { HostEmuSetLoadResults (addNic (0, "os"), &timeout, 1); },
      { "300", "600", "600", "600", "600" } },
    { "setenv boot-device rilo\n", [&] (BdsDxeTest *) { addInterconnect ("os"); HostEmuSetBootNodeStatusSequence (waits, 2); },
      { "300", "300", "300", "1800", "600", "300" } },
    { "setenv boot-device shell\n", [] (BdsDxeTest *) {}, { "300" } },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.script);
    freshNode (c.script, c.devices);
    boot_ ();
    EXPECT_EQ (watchdog (), c.want);
  }
}

TEST_F (BdsDxeTest, TestSwitchBootFailure)
{
  addDisk (1, "os");
  setPseudoError (8, 0x0103);
  script ("setenv boot-device disk\n");
  EXPECT_EQ (boot_ (), "shell");
  EXPECT_EQ (failures (), std::vector<Failure> ({ { 1, 3, EFI_ABORTED } }));
  EXPECT_TRUE (log ("BdsLoadImage").empty ());
  EXPECT_TRUE (has (uart (), "RAS_EG: Generate boot failure error [Device:1, Type:3]."));

  // The same switch does nothing for another kind.
  HostEmuInit ();
  addShell ();
  addNic (0, "os-pxe");
  setPseudoError (8, 0x0103);
  script ("setenv boot-device ether\n");
  EXPECT_EQ (boot_ (), "os-pxe");
  EXPECT_TRUE (failures ().empty ());
}

TEST_F (BdsDxeTest, TestSwitchStops)
{
  auto runWithCpu = [] () {
    QzkpQuorvaCpuDxeInitialize (gImageHandle, gST);
    entry (nullptr);
  };
  setPseudoError (1, 1);
  EXPECT_FATAL_STOP (runWithCpu (), "RAS_EG: Generate unhandled synchronous exception.\n(.|\n)*Synchronous Exception at");
  setPseudoError (2, 0);
  // The SError is classified, reported and left spinning by the default handler.
  EXPECT_DEAD_LOOP (runWithCpu (), "RAS_EG: Generate unhandled asynchronous exception\\(UEO\\).\n(.|\n)*SError Exception at");
  setPseudoError (1, 6);
  EXPECT_FATAL_STOP (runWithCpu (), "RAS_EG: Generate internal error.\n(.|\n)*\\(\\(BOOLEAN\\)\\(0==1\\)\\)");
  setPseudoError (3, 0);
  // The error-handling library turns this switch's assertion into its own
  // pseudo fatal error, whose second stop is the critical one.
  EXPECT_DEAD_LOOP (runWithCpu (), "RAS_EG: Generate fatal error.\n(.|\n)*ASSERT(.|\n)*Generate Pseudo Fatal Error");
  // A boot failure type outside the table stops the core.
  setPseudoError (8, 0x010E);
  script ("setenv boot-device disk\n");
  EXPECT_DEAD_LOOP (runWithCpu (), "Unknown BootFailureType 0xe");
}

TEST_F (BdsDxeTest, RamBootLoadsSixTimesAndFreesEachBufferOnce)
{
  script ("setenv boot-device ram\n");
  setRamImage ("os");
  HostEmuSetLoadFileFailures (6);
  EXPECT_EQ (boot_ (), "shell");
  UINTN queries = 0, loads = 0;
  for (UINTN i = 0; i < HostEmuSmcCallCount (); i++) {
    const HOST_EMU_SMC_CALL *c = HostEmuSmcCall (i);
    if ((UINT32)c->X[0] != 0xC3000003u) continue;
    (c->X[3] == 0 ? queries : loads)++;
  }
  EXPECT_EQ (queries, 6u);
  EXPECT_EQ (loads, 6u);
  EXPECT_EQ (log ("AllocatePages ").size (), 6u);
  EXPECT_EQ (log ("FreePages ").size (), 6u);
  EXPECT_TRUE (log ("FreePages 0x").empty ());
  EXPECT_EQ (HostEmuPagesInUse (), 0u);
  EXPECT_EQ (failures (), std::vector<Failure> ({ { 4, 2, EFI_ABORTED } }));

  // Two aborted transfers, then the image: three loads, and the image runs.
  HostEmuInit ();
  addShell ();
  script ("setenv boot-device ram\n");
  setRamImage ("os-ram");
  HostEmuSetLoadFileFailures (2);
  EXPECT_EQ (boot_ (), "os-ram");
  EXPECT_EQ (log ("AllocatePages ").size (), 3u);
  EXPECT_EQ (log ("FreePages ").size (), 2u);

  // No image at the service processor: one query and nothing allocated.
  HostEmuInit ();
  addShell ();
  script ("setenv boot-device ram\n");
  EXPECT_EQ (boot_ (), "shell");
  EXPECT_TRUE (log ("AllocatePages ").empty ());
  EXPECT_EQ (failures (), std::vector<Failure> ({ { 4, 2, EFI_NOT_FOUND } }));
}

TEST_F (BdsDxeTest, NamespaceChoiceByDeviceNumber)
{
  const struct {
    std::vector<UINT32> order;   // namespaces with a system partition, in handle order
    const char *number;
    const char *booted;
  } cases[] = {
    { { 2, 1 }, "", "ns1" },
    { { 2, 1 }, " 2", "ns2" },
    { { 2, 1 }, " 3", "ns1" },   // the first lower id lowers the target
    { { 1, 2 }, " 2", "ns1" },   // a lower namespace found first beats the exact match
    { { 3, 2, 1 }, " 2", "ns2" },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (std::string ("number [") + c.number + "]");
    HostEmuInit ();
    addShell ();
    nvme = nullptr;
    script (std::string ("setenv boot-device disk") + c.number + "\n");
    for (UINT32 ns : c.order) addDisk (ns, ("ns" + std::to_string (ns)).c_str ());
    EXPECT_EQ (boot_ (), c.booted);
  }
}

TEST_F (BdsDxeTest, EthernetBootsThePortOfFunctionZero)
{
  script ("setenv boot-device ether-only\n");
  addNic (1, "fn1");
  addNic (0, "fn0-no-mac", false);
  EFI_HANDLE fn0 = addNic (0, "fn0", true, 4);
  EXPECT_EQ (boot_ (), "fn0");
  EXPECT_EQ (log ("BdsLoadImage "), std::vector<std::string> ({ "BdsLoadImage #" + std::to_string (HostEmuHandleNumber (fn0)) + " Success" }));
  EXPECT_TRUE (has (uart (), "Detect Nii Handle[3].\n"));
  EXPECT_TRUE (has (uart (), "BootManager: Detect MAC address device path[0].\n"));
  EXPECT_EQ (HostEmuOpenProtocolCount (), 0u);
}

TEST_F (BdsDxeTest, NetworkAttemptsRetriedOnlyOnTimeOut)
{
  const EFI_STATUS timeout = EFI_TIMEOUT, noResponse = EFI_NO_RESPONSE;
  const EFI_STATUS twoTimeouts[] = { EFI_TIMEOUT, EFI_TIMEOUT, EFI_SUCCESS };
  const struct {
    const char *script;
    const EFI_STATUS *results;
    UINTN count;
    UINTN attempts;
    const char *booted;
  } cases[] = {
    { "setenv boot-device ether-only\n", &timeout, 1, 4, "shell" },
    { "setenv boot-device rilo\n", &timeout, 1, 13, "shell" },
    { "setenv boot-device ether-only\n", &noResponse, 1, 1, "shell" },
    { "setenv boot-device rilo\n", &noResponse, 1, 1, "shell" },
    { "setenv boot-device ether-only\n", twoTimeouts, 3, 3, "os" },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (std::string (c.script) + " attempts " + std::to_string (c.attempts));
    HostEmuInit ();
    addShell ();
    script (c.script);
    EFI_HANDLE h = std::string (c.script).find ("rilo") != std::string::npos ? addInterconnect ("os") : addNic (0, "os");
    HostEmuSetLoadResults (h, c.results, c.count);
    EXPECT_EQ (boot_ (), c.booted);
    EXPECT_EQ (HostEmuLoadAttempts (h), c.attempts);
  }
}

TEST_F (BdsDxeTest, InterconnectWaitsForTheBootNode)
{
  const UINT8 statuses[] = { 0x01, 0x05, 0x05, 0x0A };
  script ("setenv boot-device rilo\n");
  addInterconnect ("os-rilo");
  HostEmuSetBootNodeStatusSequence (statuses, 4);
  EXPECT_EQ (boot_ (), "os-rilo");
  EXPECT_EQ (nodeRequests (), std::vector<int> ({ 0x21, 0x21, 0x21, 0x21, QZKP_NODE_STATUS_OS_START }));
  EXPECT_EQ (log ("Stall "), std::vector<std::string> (3, "Stall 10000000"));
  EXPECT_EQ (HostEmuRouteCheckCount (), 1u);
  auto p = progress ();
  EXPECT_NE (std::find (p.begin (), p.end (), std::make_pair (0x08, -1)), p.end ());

  // Control block byte 59 bit 0: no wait at all.
  HostEmuInit ();
  addShell ();
  script ("setenv boot-device rilo\n");
  setCcp (59, 0x01);
  addInterconnect ("os-rilo");
  HostEmuSetBootNodeStatus (0x01, 0);
  EXPECT_EQ (boot_ (), "os-rilo");
  EXPECT_EQ (nodeRequests (), std::vector<int> ({ QZKP_NODE_STATUS_OS_START }));
  EXPECT_TRUE (has (console (), "Boot Manager: SKIP bio node status check.\n"));
}

}  // namespace
