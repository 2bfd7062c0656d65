// The host layer itself: print conversions, the UART capture, HOBs and the
// EL3 firmware's guard word.
#include "HostFwTest.h"

extern "C" {
#include <Library/PrintLib.h>
#include <Library/HobLib.h>
#include <Library/SerialPortLib.h>
#include <Library/ArmSmcLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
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

}  // namespace
