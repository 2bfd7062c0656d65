// The host layer itself: print conversions, the UART capture, HOBs and the
// EL3 firmware's guard word.
#include "HostFwTest.h"

extern "C" {
#include <Library/PrintLib.h>
#include <Library/HobLib.h>
#include <Library/SerialPortLib.h>
#include <Library/ArmSmcLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/IoLib.h>
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/DevicePathLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/HardwareInterrupt.h>
#include <Protocol/PciRootBridgeIo.h>
}

using hostfw::test::HostFwTest;

namespace {

// Checks the simulated firmware environment itself, one service per test, by driving it through
// the firmware's own interfaces and comparing results with values worked out by hand. The fixture
// sets up a fresh node, boot data and library state before each test, so counters and logs can be
// compared with exact numbers. Expected stops of the node are checked as exits of a child process
// or through HostEmuRun. The helper here formats through the firmware's print library into a
// 256-byte buffer, so longer text would be cut.
std::string print (const char *fmt, ...)
{
  char buf[256];
  va_list ap;
  va_start (ap, fmt);
  AsciiVSPrint (buf, sizeof buf, fmt, ap);
  va_end (ap);
  return buf;
}

class HostEmuTest : public HostFwTest {};

TEST_F (HostEmuTest, PrintConversionsFollowTheFirmwareRules)
{
  EFI_GUID g = { 0xC1103ED6, 0xA808, 0x4B80, { 0xBE, 0xF9, 0x8F, 0x3B, 0x45, 0x2C, 0xF9, 0x94 } };
  CHAR16 wide[] = { 'a', 'b', 0 };
  EXPECT_EQ (print ("%a(L.%d)", "Fn", 60), "Fn(L.60)");
  // The width is a minimum: 0xABC is padded to eight digits, while %x prints just the digits
  // needed.
  EXPECT_EQ (print ("%02x %08x %x", 5u, 0xABCu, 0xFFFFFFFFu), "05 00000abc ffffffff");
  EXPECT_EQ (print ("0x%016llx", 0x3130000000000001ULL), "0x3130000000000001");
  EXPECT_EQ (print ("%r|%r|%r", EFI_SUCCESS, EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL), "Success|Not Found|Buffer Too Small");
  EXPECT_EQ (print ("%g", &g), "c1103ed6-a808-4b80-bef9-8f3b452cf994");
  EXPECT_EQ (print ("%p", (void *)0x11013480), "0000000011013480");
  // %s takes 16-bit characters and %a takes 8-bit ones, hence the wide array. A minus sign pads on
  // the right, otherwise padding goes on the left.
  EXPECT_EQ (print ("%s|%-4a|%4a", wide, "x", "y"), "ab|x   |   y");
  EXPECT_EQ (print ("%d %d %ld", -5, 0, (INT64)-1234567890123LL), "-5 0 -1234567890123");
}

TEST_F (HostEmuTest, PrintCutsAtTheBufferSize)
{
  char buf[8];
  // The result counts the characters stored without the NUL, 7 of an 8-byte buffer. The C
  // library's snprintf would return 10 here.
  EXPECT_EQ (AsciiSPrint (buf, sizeof buf, "%a", "0123456789"), 7u);
  EXPECT_STREQ (buf, "0123456");
}

TEST_F (HostEmuTest, SerialPortIsProgrammedFor9600Baud8N1AndCaptured)
{
  // The debug library's constructor ran in SetUp.
  EXPECT_EQ (HostEmuUartRegister (0x24), 156u);          // 24 MHz / (16 x 9600) = 156.25
  // The fractional divisor is in 64ths: the 0.25 left over from 156.25 gives 0.25 x 64 = 16.
  EXPECT_EQ (HostEmuUartRegister (0x28), 16u);
  EXPECT_EQ (HostEmuUartRegister (0x2C), 0x70u);         // 8 bits, FIFO on, no parity, 1 stop
  UINT8 text[] = "hello\n";
  // The length 6 leaves out the array's NUL, which would otherwise show up in the capture.
  SerialPortWrite (text, 6);
  EXPECT_EQ (uart (), "hello\n");
}

TEST_F (HostEmuTest, GlobalVariableHobAnnouncesTheSharedArea)
{
  EFI_GUID guid = { 0x7DBC7D73, 0xDDBE, 0x45AE, { 0x9A, 0xFB, 0x30, 0xC6, 0x60, 0x70, 0x6B, 0x10 } };
  // The result points at the HOB's header; GET_GUID_HOB_DATA steps over it to the payload, a
  // 64-bit address.
  void *hob = GetFirstGuidHob (&guid);
  ASSERT_NE (hob, nullptr);
  EXPECT_EQ (*(UINT64 *)GET_GUID_HOB_DATA (hob), HOST_EMU_GLOBAL_VARIABLE_BASE);
}

TEST_F (HostEmuTest, El3FirmwareRefusesCallsWithoutTheGuardWord)
{
  ARM_SMC_ARGS args = { QZKP_OEM_SMC_FID_WATCHDOG_NOTICE, 0x1234, 1, 0, 0, 0, 0, 0 };
  ArmCallSmc (&args);
  // The refusal code is negative, so the unsigned register value has to be compared as signed.
  EXPECT_EQ ((INT64)args.Arg0, -2);
  ARM_SMC_ARGS good = { QZKP_OEM_SMC_FID_WATCHDOG_NOTICE, QZKP_OEM_SMC_GUARD_WORD, 1, 0, 0, 0, 0, 0 };
  ArmCallSmc (&good);
  EXPECT_EQ (good.Arg0, 0u);
  // Refused calls are counted too.
  EXPECT_EQ (HostEmuSmcCallCount (), 2u);
}

// The watchdog's first stage: enabling or writing the offset refreshes the
// compare value from the counter.
TEST_F (HostEmuTest, WatchdogRefreshLoadsTheCompareValue)
{
  // Fixes the counter so that the sums below are exact: writing the offset 500 at a count of 1000
  // gives 1500.
  HostEmuSetSysReg (HostEmuSysRegCntPct, 1000);
  MmioWrite32 (HOST_EMU_WATCHDOG_BASE + 8, 500);
  EXPECT_EQ (HostEmuWatchdogCompare (), 1500u);
  MmioWrite32 (HOST_EMU_WATCHDOG_BASE, 1);
  EXPECT_EQ (HostEmuWatchdogCompare (), 1501u);     // the counter moved by one read
  // Writing the compare value directly replaces it without adding the counter.
  MmioWrite64 (HOST_EMU_WATCHDOG_BASE + 0x10, 99);
  EXPECT_EQ (HostEmuWatchdogCompare (), 99u);
  MmioWrite32 (HOST_EMU_WATCHDOG_BASE, 0);          // disabling keeps it
  EXPECT_EQ (HostEmuWatchdogCompare (), 99u);
  EXPECT_EQ (MmioRead32 (HOST_EMU_WATCHDOG_BASE + 8), 500u);
  // The four writes went to offsets 8, 0, 0x10 and 0. The read just above is not counted, and
  // index 2 is the third write.
  EXPECT_EQ (HostEmuWatchdogWriteCount (), 4u);
  EXPECT_EQ (HostEmuWatchdogWrite (2)->Offset, 0x10u);
}

namespace irq {
// State shared between the test and the handler. The handler is a plain function pointer without a
// context argument, so it can reach these only as globals, and the test has to set them before
// each phase.
UINTN calls;
EFI_HARDWARE_INTERRUPT_PROTOCOL *gic;
bool endInHandler;
VOID EFIAPI handler (HARDWARE_INTERRUPT_SOURCE source, EFI_SYSTEM_CONTEXT)
{
  calls++;
  // Still active: a second delivery is refused until end of interrupt.
  EXPECT_FALSE (HostEmuDeliverInterrupt (source, nullptr));
  // The switch lets one handler play both cases: a driver that ends its interrupt and one that
  // leaves it active.
  if (endInHandler) gic->EndOfInterrupt (gic, source);
}
}  // namespace irq

TEST_F (HostEmuTest, InterruptStaysActiveUntilEndOfInterrupt)
{
  HostEmuInstallInterruptController ();
  ASSERT_EQ (gBS->LocateProtocol (&gHardwareInterruptProtocolGuid, nullptr, (VOID **)&irq::gic), EFI_SUCCESS);
  EFI_SYSTEM_CONTEXT_AARCH64 ctx{};
  EXPECT_FALSE (HostEmuDeliverInterrupt (34, &ctx));   // no handler
  ASSERT_EQ (irq::gic->RegisterInterruptSource (irq::gic, 34, irq::handler), EFI_SUCCESS);
  // A second registration is refused even when it names the same handler.
  EXPECT_EQ (irq::gic->RegisterInterruptSource (irq::gic, 34, irq::handler), EFI_ALREADY_STARTED);
  irq::calls = 0;
  irq::endInHandler = true;
  EXPECT_TRUE (HostEmuDeliverInterrupt (34, &ctx));
  // Accepted only because the handler ended the first delivery; without that it would be refused
  // like the last one below.
  EXPECT_TRUE (HostEmuDeliverInterrupt (34, &ctx));
  EXPECT_EQ (irq::calls, 2u);
  EXPECT_EQ (HostEmuEndOfInterruptCount (34), 2u);
  irq::endInHandler = false;
  EXPECT_TRUE (HostEmuDeliverInterrupt (34, &ctx));
  EXPECT_FALSE (HostEmuDeliverInterrupt (34, &ctx));   // never ended
  EXPECT_EQ (irq::gic->DisableInterruptSource (irq::gic, 34), EFI_SUCCESS);
  // Starts as TRUE so that a call that stored nothing would fail the check.
  BOOLEAN on = TRUE;
  irq::gic->GetInterruptSourceState (irq::gic, 34, &on);
  EXPECT_FALSE (on);
}

TEST_F (HostEmuTest, DeadLoopWithoutAnEnabledWatchdogJustStops)
{
  // With the watchdog off, nothing else can end the loop, so the exit code must be the dead loop's
  // own.
  HostEmuSetWatchdogControl (0);
  EXPECT_DEAD_LOOP (CpuDeadLoop (), "CpuDeadLoop");
}

TEST_F (HostEmuTest, AerStatusRegistersAreWriteOneToClear)
{
  HostEmuPciInstallRootBridge ();
  // The returned pointer is the device's live configuration space, so the test can seed registers
  // and read results without going through the bridge.
  UINT8 *cfg = HostEmuPciAddExpressDevice (0, 0, 0, 0x01, 4);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gEfiPciRootBridgeIoProtocolGuid, nullptr, (VOID **)&rb), EFI_SUCCESS);
  // The three true entries are AER status registers: uncorrectable, correctable and root error.
  // The false ones, a mask and the root error command, must store what is written.
  struct Case {
    UINT32 reg;
    bool w1c;
  } cases[] = { { 0x04, true }, { 0x10, true }, { 0x30, true }, { 0x08, false }, { 0x2C, false } };
  for (const Case &c : cases) {
    UINT32 at = HOST_EMU_PCI_AER_CAP + c.reg, v = 0x0F, w = 0x05, got;
    // Seeded directly in memory, since a write through the bridge would clear bits in a status
    // register instead of setting them.
    memcpy (cfg + at, &v, 4);
    // The register number goes into the upper 32 bits of the address because the low byte cannot
    // hold offsets in extended configuration space.
    ASSERT_EQ (rb->Pci.Write (rb, EfiPciWidthUint32, EFI_PCI_ADDRESS (0, 0, 0, 0) | ((UINT64)at << 32), 1, &w), EFI_SUCCESS);
    memcpy (&got, cfg + at, 4);
    // Starting from 0x0F, writing 0x05 clears those two bits and leaves 0x0A in a status register;
    // a plain register just becomes 0x05.
    EXPECT_EQ (got, c.w1c ? 0x0Au : 0x05u) << std::hex << c.reg;
  }
  // The capability list: status bit 4, the pointer, the PCI Express id and port type.
  EXPECT_EQ (cfg[0x06] & 0x10, 0x10);
  EXPECT_EQ (cfg[0x34], HOST_EMU_PCI_EXPRESS_CAP);
  EXPECT_EQ (cfg[HOST_EMU_PCI_EXPRESS_CAP], 0x10);
  EXPECT_EQ ((cfg[HOST_EMU_PCI_EXPRESS_CAP + 2] >> 4) & 0xF, 4);
}

}  // namespace

TEST_F (HostEmuTest, Crc32IsTheOneOfUefi)
{
  UINT32 crc = 0;
  char check[] = "123456789";
  EXPECT_EQ (gBS->CalculateCrc32 (check, 9, &crc), EFI_SUCCESS);
  // The well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ (crc, 0xCBF43926u);
  EXPECT_EQ (gBS->CalculateCrc32 (check, 0, &crc), EFI_INVALID_PARAMETER);
  // The system table's checksum holds after a reset.
  EFI_SYSTEM_TABLE copy = *gST;
  // The checksum is computed with its own field as zero, so that field must be cleared in the copy
  // before the comparison.
  copy.Hdr.CRC32 = 0;
  gBS->CalculateCrc32 (&copy, sizeof copy, &crc);
  EXPECT_EQ (gST->Hdr.CRC32, crc);
}

TEST_F (HostEmuTest, MultipleProtocolsInstallAllOrNone)
{
  static EFI_GUID a = { 1, 2, 3, { 4 } }, b = { 5, 6, 7, { 8 } };
  int ia = 0, ib = 0;
  EFI_HANDLE h = NULL;
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&h, &a, &ia, &b, &ib, NULL), EFI_SUCCESS);
  EFI_HANDLE h2 = h;
  static EFI_GUID c = { 9, 9, 9, { 9 } };
  int ic = 0;
  // b is there already: c is not left behind either.
  EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&h2, &c, &ic, &b, &ib, NULL), EFI_INVALID_PARAMETER);
  void *found = nullptr;
  EXPECT_EQ (gBS->HandleProtocol (h, &c, &found), EFI_UNSUPPORTED);
  EXPECT_EQ (gBS->HandleProtocol (h, &a, &found), EFI_SUCCESS);
}

TEST_F (HostEmuTest, PagesAndPoolCatchWhatWasNotAllocated)
{
  EFI_PHYSICAL_ADDRESS p = 0;
  ASSERT_EQ (gBS->AllocatePages (AllocateAnyPages, EfiBootServicesCode, 2, &p), EFI_SUCCESS);
  EXPECT_EQ (p % 4096, 0u);
  EXPECT_EQ (HostEmuPagesInUse (), 2u);
  // A block must be freed with the page count it was allocated with; the refused call leaves both
  // pages in use, and the next one succeeds.
  EXPECT_EQ (gBS->FreePages (p, 1), EFI_NOT_FOUND);   // not the block's size
  EXPECT_EQ (gBS->FreePages (p, 2), EFI_SUCCESS);
  EXPECT_EQ (gBS->FreePages (p, 2), EFI_NOT_FOUND);   // freed twice
  EXPECT_EQ (HostEmuPagesInUse (), 0u);
  // One allocation and three frees make four entries, so refused calls are logged as well.
  ASSERT_EQ (HostEmuBootLogCount (), 4u);
  EXPECT_STREQ (HostEmuBootLog (2), "FreePages 2");
  char want[64];
  snprintf (want, sizeof want, "FreePages 0x%llx not allocated", (unsigned long long)p);
  EXPECT_STREQ (HostEmuBootLog (3), want);

  // A block that never came from the pool (room before it for its head).
  UINT64 notPool[8] = {};
  EXPECT_DEAD_LOOP (FreePool (&notPool[4]), "FreePool of a block that is not allocated");
}

TEST_F (HostEmuTest, ImagesLoadFromFirmwareVolumesAndStartAsScripted)
{
  static EFI_GUID file = { 0x11, 0x22, 0x33, { 0x44 } };
  HOST_EMU_IMAGE img;
  // The image is scripted to return EFI_ABORTED from its first start and to take over the node on
  // the next one.
  HostEmuMakeImage (&img, "app", 1, EFI_ABORTED);
  EFI_HANDLE fv = HostEmuAddFirmwareVolume ();
  HostEmuFvAddFile (fv, &file, &img, sizeof img);
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node;
  EfiInitializeFwVolDevicepathNode (&node, &file);
  EFI_DEVICE_PATH_PROTOCOL *path = AppendDevicePathNode (DevicePathFromHandle (fv), &node.Header);
  ASSERT_NE (path, nullptr);
  // The volume's own node, the file node of a 4-byte header and a 16-byte GUID, and the 4-byte end
  // node.
  EXPECT_EQ (GetDevicePathSize (path), 24u + 20u + 4u);

  EFI_HANDLE image = NULL;
  ASSERT_EQ (gBS->LoadImage (TRUE, gImageHandle, path, NULL, 0, &image), EFI_SUCCESS);
  EXPECT_EQ (gBS->StartImage (image, NULL, NULL), EFI_ABORTED);        // returns once
  // The second start does not return, so it runs inside HostEmuRun, which hands back the exit
  // code. The lambda captures nothing and gets the image handle as its argument.
  EXPECT_EQ (HostEmuRun ([] (void *i) { gBS->StartImage (i, NULL, NULL); }, image), HOST_EMU_EXIT_IMAGE_TOOK_OVER);
  EXPECT_STREQ (HostEmuStopText (), "image app took over the node");

  // Not in the volume; not an image at all.
  static EFI_GUID other = { 0x99, 0, 0, { 0 } };
  EfiInitializeFwVolDevicepathNode (&node, &other);
  EFI_DEVICE_PATH_PROTOCOL *missing = AppendDevicePathNode (DevicePathFromHandle (fv), &node.Header);
  EXPECT_EQ (gBS->LoadImage (TRUE, gImageHandle, missing, NULL, 0, &image), EFI_NOT_FOUND);
  // As large as a real image, so it is refused for its contents and not for its length.
  char junk[sizeof img] = { 1, 2, 3 };
  EXPECT_EQ (gBS->LoadImage (TRUE, gImageHandle, NULL, junk, sizeof junk, &image), EFI_LOAD_ERROR);
  // AppendDevicePathNode allocates a new path each time and the caller owns it; this is also why
  // node could be reused for the second path.
  FreePool (path);
  FreePool (missing);
}
