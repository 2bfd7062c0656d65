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
#include <Protocol/HardwareInterrupt.h>
#include <Protocol/PciRootBridgeIo.h>
}

using hostfw::test::HostFwTest;

namespace {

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
  EXPECT_EQ (print ("%02x %08x %x", 5u, 0xABCu, 0xFFFFFFFFu), "05 00000abc ffffffff");
  EXPECT_EQ (print ("0x%016llx", 0x3130000000000001ULL), "0x3130000000000001");
  EXPECT_EQ (print ("%r|%r|%r", EFI_SUCCESS, EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL), "Success|Not Found|Buffer Too Small");
  EXPECT_EQ (print ("%g", &g), "c1103ed6-a808-4b80-bef9-8f3b452cf994");
  EXPECT_EQ (print ("%p", (void *)0x11013480), "0000000011013480");
  EXPECT_EQ (print ("%s|%-4a|%4a", wide, "x", "y"), "ab|x   |   y");
  EXPECT_EQ (print ("%d %d %ld", -5, 0, (INT64)-1234567890123LL), "-5 0 -1234567890123");
}

TEST_F (HostEmuTest, PrintCutsAtTheBufferSize)
{
  char buf[8];
  EXPECT_EQ (AsciiSPrint (buf, sizeof buf, "%a", "0123456789"), 7u);
  EXPECT_STREQ (buf, "0123456");
}

TEST_F (HostEmuTest, SerialPortIsProgrammedFor9600Baud8N1AndCaptured)
{
  // The debug library's constructor ran in SetUp.
  EXPECT_EQ (HostEmuUartRegister (0x24), 156u);          // 24 MHz / (16 x 9600) = 156.25
  EXPECT_EQ (HostEmuUartRegister (0x28), 16u);
  EXPECT_EQ (HostEmuUartRegister (0x2C), 0x70u);         // 8 bits, FIFO on, no parity, 1 stop
  UINT8 text[] = "hello\n";
  SerialPortWrite (text, 6);
  EXPECT_EQ (uart (), "hello\n");
}

TEST_F (HostEmuTest, GlobalVariableHobAnnouncesTheSharedArea)
{
  EFI_GUID guid = { 0x7DBC7D73, 0xDDBE, 0x45AE, { 0x9A, 0xFB, 0x30, 0xC6, 0x60, 0x70, 0x6B, 0x10 } };
  void *hob = GetFirstGuidHob (&guid);
  ASSERT_NE (hob, nullptr);
  EXPECT_EQ (*(UINT64 *)GET_GUID_HOB_DATA (hob), HOST_EMU_GLOBAL_VARIABLE_BASE);
}

TEST_F (HostEmuTest, El3FirmwareRefusesCallsWithoutTheGuardWord)
{
  ARM_SMC_ARGS args = { QZKP_OEM_SMC_FID_WATCHDOG_NOTICE, 0x1234, 1, 0, 0, 0, 0, 0 };
  ArmCallSmc (&args);
  EXPECT_EQ ((INT64)args.Arg0, -2);
  ARM_SMC_ARGS good = { QZKP_OEM_SMC_FID_WATCHDOG_NOTICE, QZKP_OEM_SMC_GUARD_WORD, 1, 0, 0, 0, 0, 0 };
  ArmCallSmc (&good);
  EXPECT_EQ (good.Arg0, 0u);
  EXPECT_EQ (HostEmuSmcCallCount (), 2u);
}

// The watchdog's first stage: enabling or writing the offset refreshes the
// compare value from the counter.
TEST_F (HostEmuTest, WatchdogRefreshLoadsTheCompareValue)
{
  HostEmuSetSysReg (HostEmuSysRegCntPct, 1000);
  MmioWrite32 (HOST_EMU_WATCHDOG_BASE + 8, 500);
  EXPECT_EQ (HostEmuWatchdogCompare (), 1500u);
  MmioWrite32 (HOST_EMU_WATCHDOG_BASE, 1);
  EXPECT_EQ (HostEmuWatchdogCompare (), 1501u);     // the counter moved by one read
  MmioWrite64 (HOST_EMU_WATCHDOG_BASE + 0x10, 99);
  EXPECT_EQ (HostEmuWatchdogCompare (), 99u);
  MmioWrite32 (HOST_EMU_WATCHDOG_BASE, 0);          // disabling keeps it
  EXPECT_EQ (HostEmuWatchdogCompare (), 99u);
  EXPECT_EQ (MmioRead32 (HOST_EMU_WATCHDOG_BASE + 8), 500u);
  EXPECT_EQ (HostEmuWatchdogWriteCount (), 4u);
  EXPECT_EQ (HostEmuWatchdogWrite (2)->Offset, 0x10u);
}

namespace irq {
UINTN calls;
EFI_HARDWARE_INTERRUPT_PROTOCOL *gic;
bool endInHandler;
VOID EFIAPI handler (HARDWARE_INTERRUPT_SOURCE source, EFI_SYSTEM_CONTEXT)
{
  calls++;
  // Still active: a second delivery is refused until end of interrupt.
  EXPECT_FALSE (HostEmuDeliverInterrupt (source, nullptr));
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
  EXPECT_EQ (irq::gic->RegisterInterruptSource (irq::gic, 34, irq::handler), EFI_ALREADY_STARTED);
  irq::calls = 0;
  irq::endInHandler = true;
  EXPECT_TRUE (HostEmuDeliverInterrupt (34, &ctx));
  EXPECT_TRUE (HostEmuDeliverInterrupt (34, &ctx));
  EXPECT_EQ (irq::calls, 2u);
  EXPECT_EQ (HostEmuEndOfInterruptCount (34), 2u);
  irq::endInHandler = false;
  EXPECT_TRUE (HostEmuDeliverInterrupt (34, &ctx));
  EXPECT_FALSE (HostEmuDeliverInterrupt (34, &ctx));   // never ended
  EXPECT_EQ (irq::gic->DisableInterruptSource (irq::gic, 34), EFI_SUCCESS);
  BOOLEAN on = TRUE;
  irq::gic->GetInterruptSourceState (irq::gic, 34, &on);
  EXPECT_FALSE (on);
}

TEST_F (HostEmuTest, DeadLoopWithoutAnEnabledWatchdogJustStops)
{
  HostEmuSetWatchdogControl (0);
  EXPECT_DEAD_LOOP (CpuDeadLoop (), "CpuDeadLoop");
}

TEST_F (HostEmuTest, AerStatusRegistersAreWriteOneToClear)
{
  HostEmuPciInstallRootBridge ();
  UINT8 *cfg = HostEmuPciAddExpressDevice (0, 0, 0, 0x01, 4);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gEfiPciRootBridgeIoProtocolGuid, nullptr, (VOID **)&rb), EFI_SUCCESS);
  struct Case {
    UINT32 reg;
    bool w1c;
  } cases[] = { { 0x04, true }, { 0x10, true }, { 0x30, true }, { 0x08, false }, { 0x2C, false } };
  for (const Case &c : cases) {
    UINT32 at = HOST_EMU_PCI_AER_CAP + c.reg, v = 0x0F, w = 0x05, got;
    memcpy (cfg + at, &v, 4);
    ASSERT_EQ (rb->Pci.Write (rb, EfiPciWidthUint32, EFI_PCI_ADDRESS (0, 0, 0, 0) | ((UINT64)at << 32), 1, &w), EFI_SUCCESS);
    memcpy (&got, cfg + at, 4);
    EXPECT_EQ (got, c.w1c ? 0x0Au : 0x05u) << std::hex << c.reg;
  }
  // The capability list: status bit 4, the pointer, the PCI Express id and port type.
  EXPECT_EQ (cfg[0x06] & 0x10, 0x10);
  EXPECT_EQ (cfg[0x34], HOST_EMU_PCI_EXPRESS_CAP);
  EXPECT_EQ (cfg[HOST_EMU_PCI_EXPRESS_CAP], 0x10);
  EXPECT_EQ ((cfg[HOST_EMU_PCI_EXPRESS_CAP + 2] >> 4) & 0xF, 4);
}

}  // namespace
