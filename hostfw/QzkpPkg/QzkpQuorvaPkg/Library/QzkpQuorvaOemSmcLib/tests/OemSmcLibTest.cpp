// OEM secure-monitor calls: register contract, status mapping and the
// load-file protocol with its cached size.
#include "HostFwTest.h"

extern "C" {
#include <Library/QzkpQuorvaOemSmcLib.h>
}

using hostfw::test::HostFwTest;

namespace {

class OemSmcLibTest : public HostFwTest {};

TEST_F (OemSmcLibTest, CommonCallPassesEightRegistersAndTraces)
{
  HostEmuSpSetCcp32 (&boot, 0x34, 0x80000040);   // information level on
  writeBootData ();
  ARM_SMC_ARGS args;
  CallOemSmcCommon (QZKP_OEM_SMC_FID_WATCHDOG_NOTICE, QZKP_OEM_SMC_GUARD_WORD, 1, 3, 4, 5, 6, 7, &args);
  ASSERT_EQ (HostEmuSmcCallCount (), 1u);
  const HOST_EMU_SMC_CALL *call = HostEmuSmcCall (0);
  EXPECT_EQ (call->X[0], 0xC3000002u);
  EXPECT_EQ (call->X[1], QZKP_OEM_SMC_GUARD_WORD);
  EXPECT_EQ (call->X[7], 7u);
  EXPECT_EQ (args.Arg0, 0u);
  EXPECT_EQ (uart (), "OEM_SMC_LIB: CallOemSmcCommon(L.60): Call SMC    [0xc3000002] \n"
                      "OEM_SMC_LIB: CallOemSmcCommon(L.62): SMC Retcode [0x0] \n");
}

TEST_F (OemSmcLibTest, IpmiStatusIsMapped)
{
  UINT8 req[2] = { 0xE0, 0x21 }, resp[5] = {};
  EXPECT_EQ (CallOemSmcIpmi (req, 2, nullptr, 0, resp, 5, nullptr, 0), EFI_SUCCESS);
  HostEmuForceSmcResult (QZKP_OEM_SMC_FID_IPMI, TRUE, 5);
  EXPECT_EQ (CallOemSmcIpmi (req, 2, nullptr, 0, resp, 5, nullptr, 0), EFI_ABORTED);
  HostEmuForceSmcResult (QZKP_OEM_SMC_FID_IPMI, TRUE, -2);
  EXPECT_EQ (CallOemSmcIpmi (req, 2, nullptr, 0, resp, 5, nullptr, 0), EFI_INVALID_PARAMETER);
}

TEST_F (OemSmcLibTest, IpmiDescriptorCarriesAddressesAndLengths)
{
  UINT8 req[10] = { 0xE0, 0x30 }, data[4] = { 1, 2, 3, 4 }, resp[3] = {};
  EXPECT_EQ (CallOemSmcIpmi (req, 10, data, 4, resp, 3, nullptr, 0), EFI_SUCCESS);
  const IpmiSmcDescriptor *d = (const IpmiSmcDescriptor *)(UINTN)HostEmuSmcCall (0)->X[2];
  (void)d;   // lived on the callee's stack; the stub's record is what arrived
  ASSERT_EQ (HostEmuIpmiCount (), 1u);
  EXPECT_EQ (HostEmuIpmiRecord (0)->RequestLength, 10u);
  EXPECT_EQ (HostEmuIpmiRecord (0)->DataLength, 4u);
  EXPECT_EQ (HostEmuIpmiRecord (0)->Data[3], 4);
}

TEST_F (OemSmcLibTest, FatalStopEndsTheNodeWithTheFourValues)
{
  EXPECT_FATAL_STOP (CallOemSmcFatalStop (0x3130000000000001ULL, 2, 3, 4),
                     "fatal stop 0x3130000000000001 0x2 0x3 0x4");
}

TEST_F (OemSmcLibTest, WatchdogNoticeFailureIsFatal)
{
  EXPECT_EQ (CallOemSmcWatchdogNotice (), EFI_SUCCESS);
  HostEmuForceSmcResult (QZKP_OEM_SMC_FID_WATCHDOG_NOTICE, TRUE, -1);
  EXPECT_FATAL_STOP (CallOemSmcWatchdogNotice (), "ASSERT .*: 0\n");
}

TEST_F (OemSmcLibTest, LoadFileRefusesBadArgumentsWithoutACall)
{
  alignas (16) UINT8 buf[32];
  UINTN size = 16;
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (nullptr, buf), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (&size, buf + 8), EFI_INVALID_PARAMETER);
  size = 0;
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (&size, buf), EFI_INVALID_PARAMETER);
  EXPECT_EQ (HostEmuSmcCallCount (), 0u);
}

TEST_F (OemSmcLibTest, LoadFileQueryThenLoad)
{
  std::string file (0x1234, 'k');
  HostEmuSetLoadFile (file.data (), file.size ());
  UINTN size = 0;
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (&size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (size, 0x1234u);
  alignas (16) static UINT8 buf[0x1240];
  size = 0x1233;
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (&size, buf), EFI_BUFFER_TOO_SMALL);   // queried again
  EXPECT_EQ (size, 0x1234u);
  EXPECT_EQ (HostEmuSmcCall (1)->X[2], 0u);
  size = 0x1234;
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (&size, buf), EFI_SUCCESS);
  EXPECT_EQ (buf[0x1233], 'k');
  EXPECT_EQ (size, 0x1234u);
}

TEST_F (OemSmcLibTest, LoadFileWithNoFileIsNotFound)
{
  UINTN size = 77;
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (&size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (size, 77u);
}

TEST_F (OemSmcLibTest, FirstCallWithABufferLoadsAtOnce)
{
  UINT8 byte = 0x5A;
  HostEmuSetLoadFile (&byte, 1);
  alignas (16) UINT8 buf[16] = {};
  UINTN size = 16;
  EXPECT_EQ (CallOemSmcLoadFileFromBmc (&size, buf), EFI_SUCCESS);
  EXPECT_EQ (HostEmuSmcCallCount (), 1u);
  EXPECT_EQ (buf[0], 0x5A);
}

TEST_F (OemSmcLibTest, UnexpectedQueryResultsAreFatal)
{
  UINTN size = 0;
  HostEmuForceSmcResult (QZKP_OEM_SMC_FID_LOAD_FILE, TRUE, -2);
  EXPECT_FATAL_STOP (CallOemSmcLoadFileFromBmc (&size, nullptr), "ASSERT .*: 0\n");
  writeBootData ();
  HostEmuForceSmcResult (QZKP_OEM_SMC_FID_LOAD_FILE, TRUE, -9);
  EXPECT_FATAL_STOP (CallOemSmcLoadFileFromBmc (&size, nullptr), "Args.Arg0 == 0");
}

}  // namespace
