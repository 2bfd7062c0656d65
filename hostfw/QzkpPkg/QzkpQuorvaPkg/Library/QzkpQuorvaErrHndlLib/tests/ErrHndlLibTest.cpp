// Error handling: panic logs and fatal stops, the critical stop, error log
// records with their IPMI notice, RAS ids and unit positions.
#include "HostFwTest.h"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaTraceLib.h>
}

using hostfw::test::HostFwTest;

namespace {

class ErrHndlLibTest : public HostFwTest {
protected:
  UefiPanicLog panicLog ()
  {
    UefiPanicLog p;
    memcpy (&p, sram (workArea () + 0x880), sizeof p);
    return p;
  }
  CpufwErrorLog errorLog ()
  {
    CpufwErrorLog l;
    memcpy (&l, sram (workArea () + 0x80), sizeof l);
    return l;
  }
  const HOST_EMU_SMC_CALL *lastSmc () { return HostEmuSmcCall (HostEmuSmcCallCount () - 1); }
  static std::string pos (const UINT8 *p) { return std::to_string (p[0]) + "," + std::to_string (p[1]) + "," + std::to_string (p[2]); }

  EFI_SYSTEM_CONTEXT_AARCH64 ctx{};
  EFI_SYSTEM_CONTEXT context{ &ctx };
};

TEST_F (ErrHndlLibTest, AssertionWritesThePanicLogAndStops)
{
  HostEmuSetSysReg (HostEmuSysRegErxStatus, 0x44);
  HostEmuSetMmioValue (0x2BF0C010, 0xB0B0);
  EXPECT_FATAL_STOP (ErrHndlReportAssert (1, "ASSERT [m] f.c(1): x\n", 0x1234),
                     "^UEFI Error detected\n(.|\n)*fatal stop 0x3130000000000001 0x1234 0x0 0x0");
  UefiPanicLog p = panicLog ();
  EXPECT_NE (p.TimeStamp, 0u);
  EXPECT_EQ (p.ErxStatus, 0x44u);
  EXPECT_EQ (p.PlatformB, 0xB0B0u);
  EXPECT_STREQ (p.Message, "ASSERT [m] f.c(1): x\n");
  EXPECT_EQ (0, memcmp (&p.ModuleGuid, &gEfiCallerIdGuid, 16));
  for (UINT8 b : p.Context) ASSERT_EQ (b, 0);
}

TEST_F (ErrHndlLibTest, LongAssertionMessageIsCutTo511Characters)
{
  std::string msg (600, 'm');
  EXPECT_FATAL_STOP (ErrHndlReportAssert (1, msg.c_str (), 0), "fatal stop");
  UefiPanicLog p = panicLog ();
  EXPECT_EQ (strnlen (p.Message, sizeof p.Message), 511u);
}

TEST_F (ErrHndlLibTest, DebugAssertGivesAFixedCodeAddress)
{
  EXPECT_FATAL_STOP (ASSERT (FALSE), "fatal stop 0x3130000000000001 0x[0-9a-f]+ 0x0 0x0");
  UINT64 first = lastSmc ()->X[3];
  writeBootData ();
  EXPECT_FATAL_STOP (ASSERT (0 > 1), "fatal stop 0x3130000000000001 ");
  EXPECT_EQ (lastSmc ()->X[3], first);
  EXPECT_NE (first, 0u);
}

TEST_F (ErrHndlLibTest, SecondFatalErrorEndsInTheCriticalStop)
{
  EXPECT_FATAL_STOP (ErrHndlReportAssert (1, "first", 1), "fatal stop");
  UINT64 stamp = panicLog ().TimeStamp;
  UINTN calls = HostEmuSmcCallCount ();
  EXPECT_DEAD_LOOP (ErrHndlReportAssert (1, "second", 2), "UEFI Error detected\n(.|\n)*UEFI Critical Error detected\n");
  EXPECT_EQ (HostEmuSmcCallCount (), calls);   // no fatal-stop call
  EXPECT_EQ (panicLog ().TimeStamp, stamp);
  EXPECT_STREQ (panicLog ().Message, "first");
  // The common event went to the trace ring.
  TraceLogEntry e;
  memcpy (&e, sram (traceRing ()), sizeof e);
  EXPECT_EQ (e.Kind, TRACE_KIND_COMMON_8102);
  UINT64 code;
  memcpy (&code, (UINT8 *)&e + 16, 8);
  EXPECT_EQ (code, ERR_HNDL_CRITICAL_CODE);
}

TEST_F (ErrHndlLibTest, PseudoErrorThreeLeavesOnlyTheTimeStamp)
{
  HostEmuSpSetCcp16 (&boot, 0x380, 3);
  writeBootData ();
  EXPECT_DEAD_LOOP (ErrHndlReportAssert (1, "msg", 1),
                    "Generate Pseudo Fatal Error in QzkpQuorvaErrHndlLib\n(.|\n)*UEFI Critical Error detected");
  UefiPanicLog p = panicLog ();
  EXPECT_NE (p.TimeStamp, 0u);
  EXPECT_EQ (p.Message[0], 0);
  EXPECT_EQ (p.ErxStatus, 0u);
}

TEST_F (ErrHndlLibTest, SynchronousExceptionCodeAndContext)
{
  ctx.ESR = 0x96000050;
  ctx.ELR = 0xE1E1;
  ctx.FAR = 0xFAFA;
  ctx.X[3] = 0x33;
  HostEmuSetSysReg (HostEmuSysRegErxStatus, 0x12345);
  HostEmuSetSysReg (HostEmuSysRegErxAddr, 0xADD);
  EXPECT_FATAL_STOP (ErrHndlReportException (0, &context), "fatal stop 0x3110234596000050 0xadd 0xe1e1 0xfafa");
  UefiPanicLog p = panicLog ();
  EXPECT_EQ (0, memcmp (p.Context, &ctx, sizeof ctx));
  EXPECT_EQ (p.Message[0], 0);
}

TEST_F (ErrHndlLibTest, InterruptExceptionCodeUsesTheInterruptController)
{
  HostEmuSetMmioValue (0x2BF0C000, 0x7);
  HostEmuSetMmioValue (0x2BF0C010, 0xB);
  HostEmuSetMmioValue (0x2BF2C010, 0xC);
  HostEmuSetSysReg (HostEmuSysRegIccHppir1, 0x1F);
  EXPECT_FATAL_STOP (ErrHndlReportException (1, &context), "fatal stop 0x31210003001f0000 0xb 0xc 0x0");
}

TEST_F (ErrHndlLibTest, RasAndWatchdogCodes)
{
  ctx.ESR = 0xBF000000;
  EXPECT_FATAL_STOP (ErrHndlReportRasError (3, &context), "fatal stop 0x32230000bf000000 ");
  writeBootData ();
  EXPECT_FATAL_STOP (ErrHndlReportWatchdogTimeout (1, &context), "fatal stop 0x31410000bf000000 ");
}

TEST_F (ErrHndlLibTest, BootFailureRecordAndNotice)
{
  ErrHndlReportBootFailure (1, 3, EFI_NOT_FOUND);
  CpufwErrorLog l = errorLog ();
  EXPECT_STREQ (l.ras_id, "CFW_UEFI_0006");
  EXPECT_EQ (pos (l.pos1), "5,0,0");
  EXPECT_EQ (l.error_code, 0x3801000000000003ULL);
  EXPECT_EQ (l.error_info0, EFI_NOT_FOUND);
  EXPECT_EQ (l.error_level, 2);
  EXPECT_EQ (l.mpidr, 0x80000000u);
  EXPECT_NE (l.timestamp, 0u);
  ASSERT_EQ (HostEmuIpmiCount (), 1u);
  const HOST_EMU_IPMI_RECORD *r = HostEmuIpmiRecord (0);
  EXPECT_EQ (r->Request[1], 0x30);
  EXPECT_EQ (r->DataLength, 640u);
  EXPECT_EQ (0, memcmp (r->Data, &l, 640));
  EXPECT_EQ (r->Response[2], 0);   // checksum accepted by the service processor
  std::string out = uart ();
  EXPECT_EQ (out.rfind ("UEFI Error detected\nCPUFW Error Log:\nras_id        = CFW_UEFI_0006\n", 0), 0u);
  EXPECT_NE (out.find ("error_code    = 0x3801000000000003\n"), std::string::npos);
  EXPECT_NE (out.find ("error_info5   = 0x0000000000000000\n\n"), std::string::npos);
}

TEST_F (ErrHndlLibTest, BootFailureTypeThirteenNamesTheDisk)
{
  ErrHndlReportBootFailure (1, 13, EFI_DEVICE_ERROR);
  CpufwErrorLog l = errorLog ();
  EXPECT_STREQ (l.ras_id, "CFW_UEFI_0002");
  EXPECT_EQ (pos (l.pos1), "0,0,0");
  EXPECT_EQ (l.error_level, 8);
}

TEST_F (ErrHndlLibTest, UnknownBootFailureTypeStops)
{
  EXPECT_DEAD_LOOP (ErrHndlReportBootFailure (1, 14, EFI_SUCCESS), "ERR_LIB: Unknown BootFailureType 0xe\n");
  EXPECT_DEAD_LOOP (ErrHndlReportBootFailure (1, 0, EFI_SUCCESS), "ERR_LIB: Unknown BootFailureType 0x0\n");
}

TEST_F (ErrHndlLibTest, PciErrorOnAnSsdOfATypeOneNode)
{
  PciIoErrorData e = { 3, 0, 0, 1, 1, 0, 0x11, 0x22 };
  HostEmuSetSysReg (HostEmuSysRegErxStatus, 0xABCD);
  ctx.ESR = 0x12345678;
  ErrHndlReportPciError (3, &context, &e);
  CpufwErrorLog l = errorLog ();
  EXPECT_STREQ (l.ras_id, "IOC_O_MSGC_Bssd");
  EXPECT_EQ (l.bdf, 0x0300);
  EXPECT_EQ (pos (l.pos1), "0,0,0");
  EXPECT_EQ (pos (l.pos2), "0,40,0");
  EXPECT_EQ (l.error_level, 5);
  EXPECT_EQ (l.error_code, 0x3A00ABCD12345678ULL);
  for (UINT8 b : l.data) ASSERT_EQ (b, 0);   // not the root port
}

TEST_F (ErrHndlLibTest, PciErrorOnTheRootPortKeepsTheAerStatus)
{
  PciIoErrorData corr = { 0, 0, 0, 3, 1, 0, 0x11, 0x22 };
  ErrHndlReportPciError (3, &context, &corr);
  UINT32 first;
  memcpy (&first, errorLog ().data, 4);
  EXPECT_EQ (first, 0x22u);
  EXPECT_STREQ (errorLog ().ras_id, "IOC_O_MSGC_BPE");
  EXPECT_EQ (pos (errorLog ().pos1), "2,1,0");   // node 5: CPU position 2, 1
  PciIoErrorData fatal = { 0, 0, 0, 3, 3, 0, 0x11, 0x22 };
  ErrHndlReportPciError (3, &context, &fatal);
  memcpy (&first, errorLog ().data, 4);
  EXPECT_EQ (first, 0x11u);
  EXPECT_STREQ (errorLog ().ras_id, "IOC_O_MSGU_BPE");
}

TEST_F (ErrHndlLibTest, PciErrorOnATypeTwoNodeIsRecordedNotHung)
{
  // Nodes of type 2 give "_G" ids; they have their own rows now.
  boot.NodeType = 2;
  boot.NodeNumber = 17;
  writeBootData ();
  struct Case {
    UINT64 kind, severity;
    const char *id, *pos2;
  } cases[] = {
    { 1, 1, "IOC_O_MSGC_Gssd", "2,30,0" }, { 2, 2, "IOC_O_MSGU_Ggbe", "2,30,0" }, { 6, 1, "IOC_O_MSGC_GSWd", "0,0,0" },
    { 7, 3, "IOC_O_MSGU_Gpci", "2,30,0" }, { 9, 1, "IOC_O_UNDEF_G", "0,0,0" },
  };
  for (const Case &c : cases) {
    PciIoErrorData e = { 4, 1, 0, c.kind, c.severity, 0, 0, 0 };
    ErrHndlReportPciError (0, &context, &e);
    EXPECT_STREQ (errorLog ().ras_id, c.id);
    EXPECT_EQ (pos (errorLog ().pos2), c.pos2) << c.id;
  }

  EXPECT_EQ (HostEmuIpmiCount (), 5u);
}

TEST_F (ErrHndlLibTest, RasIdStringsByKind)
{
  const char *expected[] = { "IOC_O_UNDEF_B", "IOC_O_MSGC_Bssd", "IOC_O_MSGC_Bgbe", "IOC_O_MSGC_BPE", "IOC_O_MSGC_BPE",
                             "IOC_O_MSGC_BSWu", "IOC_O_MSGC_BSWd", "IOC_O_MSGC_Bpci", "IOC_O_UNDEF_B" };
  for (UINT64 kind = 0; kind <= 8; kind++) {
    PciIoErrorData e = { 0, 0, 0, kind, 1, 0, 0, 0 };
    CHAR8 id[16];
    MakeIoRasIdStr (&e, id);
    EXPECT_STREQ (id, expected[kind]);
  }
}

TEST_F (ErrHndlLibTest, UnknownRasIdAndUnitKindStop)
{
  EXPECT_DEAD_LOOP (GetRasIdErrorLevel ("NO_SUCH_ID"), "ERR_LIB: Unknown RasIdStr:NO_SUCH_ID");
  UINT8 p[6];
  EXPECT_DEAD_LOOP (GetFruePosition (0x99, p), "ERR_LIB: Unknown Frue 0x99\n");
}

TEST_F (ErrHndlLibTest, PseudoErrorSwitch)
{
  EXPECT_FALSE (IsPseudoError (0, nullptr));
  HostEmuSpSetCcp16 (&boot, 0x380, 0x0A);
  HostEmuSpSetCcp16 (&boot, 0x382, 0x10C);
  writeBootData ();
  UINT16 param = 0;
  EXPECT_FALSE (IsPseudoError (3, &param));
  EXPECT_TRUE (IsPseudoError (0x0A, &param));
  EXPECT_EQ (param, 0x10C);
  EXPECT_TRUE (IsPseudoErrorParam (0x0A, 0x10C));
  EXPECT_FALSE (IsPseudoErrorParam (0x0A, 0x10D));
  EXPECT_FALSE (IsPseudoError (0, &param));
}

}  // namespace
