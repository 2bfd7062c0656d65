// IPMI requests: packets and checksums as they reach the service processor
// stub, completion codes, and the stop on an undeliverable request.
#include "HostFwTest.h"

extern "C" {
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
}

using hostfw::test::HostFwTest;

namespace {

// Sends the three OEM requests to a stub service processor and inspects what it recorded: request
// bytes, attached data and the response. Failures come in two kinds, each forced through the
// emulator. A nonzero completion code returns EFI_DEVICE_ERROR to the caller, while a failed
// secure-monitor call ends in a fatal stop. The stop happens in a child, and the parent then reads
// the panic log, the call record and the watchdog state it left behind.
class IpmiLibTest : public HostFwTest {};

TEST_F (IpmiLibTest, ChecksumAddsBytesAtTheirLanePositions)
{
  const UINT8 four[] = { 1, 2, 3, 4 }, five[] = { 1, 2, 3, 4, 5 }, high[] = { 0, 0, 0, 0xFF };
  EXPECT_EQ (IpmiErrLogChecksum (four, 0), 0xAAAAAAAAu);
  // The four bytes add up to 0x04030201 on top of the 0xAAAAAAAA seed. The fifth byte below
  // returns to the lowest lane and adds just 5.
  EXPECT_EQ (IpmiErrLogChecksum (four, 4), 0xAEADACABu);
  EXPECT_EQ (IpmiErrLogChecksum (five, 5), 0xAEADACB0u);
  // The top lane overflows: the sum wraps modulo 2^32 to 0xA9AAAAAA.
  EXPECT_EQ (IpmiErrLogChecksum (high, 4), 0xAAAAAAAAu + 0xFF000000u);
}

TEST_F (IpmiLibTest, NodeStatusReportReachesTheStub)
{
  EXPECT_EQ (IpmiCmdReport (QZKP_NODE_STATUS_OS_START), EFI_SUCCESS);
  ASSERT_EQ (HostEmuIpmiCount (), 1u);
  const HOST_EMU_IPMI_RECORD *r = HostEmuIpmiRecord (0);
  ASSERT_EQ (r->RequestLength, 6u);
  // 0xE0 is NetFn 0x38 shifted left by 2 with LUN 0. The status code follows the command, and the
  // last three bytes are the zeros the request was cleared to.
  EXPECT_EQ (std::vector<UINT8> (r->Request, r->Request + 6), (std::vector<UINT8>{ 0xE0, 0x01, 9, 0, 0, 0 }));
  EXPECT_EQ (r->DataLength, 0u);
}

TEST_F (IpmiLibTest, BootNodeStatusStoresBytesThreeAndFour)
{
  HostEmuSetBootNodeStatus (0x0A, 1);
  UINT8 status = 0, type = 0;
  EXPECT_EQ (IpmiCmdNodeStat (&status, &type), EFI_SUCCESS);
  EXPECT_EQ (status, 0x0A);
  EXPECT_EQ (type, 1);
  EXPECT_EQ (HostEmuIpmiRecord (0)->RequestLength, 2u);
  EXPECT_EQ (HostEmuIpmiRecord (0)->Request[1], 0x21);
}

TEST_F (IpmiLibTest, ErrorLogNoticeCarriesSizeChecksumAndLog)
{
  std::vector<UINT8> log (640);
  // The cast keeps the low byte of i * 7, so neighbouring bytes differ and a byte added in the
  // wrong lane changes the checksum.
  for (size_t i = 0; i < log.size (); i++) log[i] = (UINT8)(i * 7);
  EXPECT_EQ (IpmiCmdErrLogSet (log.data (), 640), EFI_SUCCESS);
  const HOST_EMU_IPMI_RECORD *r = HostEmuIpmiRecord (0);
  ASSERT_EQ (r->RequestLength, 10u);
  UINT32 size, sum;
  // Size and checksum sit at offsets 2 and 6, not multiples of 4, so they are copied out rather
  // than read through a UINT32 pointer.
  memcpy (&size, r->Request + 2, 4);
  memcpy (&sum, r->Request + 6, 4);
  EXPECT_EQ (size, 640u);
  EXPECT_EQ (sum, IpmiErrLogChecksum (log.data (), 640));
  EXPECT_EQ (r->DataLength, 640u);
  EXPECT_EQ (0, memcmp (r->Data, log.data (), 640));
  EXPECT_EQ (r->Response[2], 0x00);   // the stub accepted the checksum
}

TEST_F (IpmiLibTest, CompletionCodeOtherThanZeroIsAnError)
{
  // The service processor rejects the request (0xCC: checksum mismatch):
  // the caller learns it instead of taking it for success.
  HostEmuForceIpmiCompletionCode (0xCC);
  UINT8 log[16] = { 1 };
  EXPECT_EQ (IpmiCmdErrLogSet (log, sizeof log), EFI_DEVICE_ERROR);
  EXPECT_EQ (IpmiCmdReport (QZKP_NODE_STATUS_SHELL), EFI_DEVICE_ERROR);
  // 0x77 marks the outputs, so any store by the failing call would show.
  UINT8 status = 0x77, type = 0x77;
  EXPECT_EQ (IpmiCmdNodeStat (&status, &type), EFI_DEVICE_ERROR);
  EXPECT_EQ (status, 0x77);   // an unanswered request stores nothing
  EXPECT_NE (uart ().find ("IPMI_LIB: NetFn:0x38 Cmd:0x30 Completion Code:0xcc"), std::string::npos);
}

class IpmiPathErrorTest : public IpmiLibTest, public ::testing::WithParamInterface<int> {};

TEST_P (IpmiPathErrorTest, DumpsPacketsDisablesWatchdogAndStopsWithAPanicLog)
{
  HostEmuForceSmcResult (QZKP_OEM_SMC_FID_IPMI, TRUE, -1);
  // Maps the test parameter to a request: 0 is the report, 1 the node status, anything else the
  // error log.
  auto send = [] (int which) {
    UINT8 s, t, log[4] = { 1, 2, 3, 4 };
    if (which == 0) {
      IpmiCmdReport (9);
    } else if (which == 1) {
      IpmiCmdNodeStat (&s, &t);
    } else {
      IpmiCmdErrLogSet (log, 4);
    }
  };
  // The response dump is all zeros because each command clears its buffer before sending. The node
  // status response has five bytes and the others three, hence the open-ended tail of the pattern.
  EXPECT_FATAL_STOP (send (GetParam ()),
    "IPMI_LIB: IPMI Path Error : ReqPkt  : e0 [0-9a-f ]+\n"
    "IPMI_LIB: IPMI Path Error : RespPkt : 00 00 00 [0-9a-f ]*\nUEFI IPMI Error detected\n"
    "UEFI Error detected\n(.|\n)*fatal stop 0x3130000000000002 ");
  // The child's panic log is in the shared window.
  UefiPanicLog panic;
  memcpy (&panic, sram (workArea () + 0x880), sizeof panic);
  EXPECT_NE (panic.TimeStamp, 0u);
  EXPECT_NE (std::string (panic.Message).find ("IPMI path error NetFn:0x38"), std::string::npos);
  // The fatal stop was the last call the child made.
  const HOST_EMU_SMC_CALL *last = HostEmuSmcCall (HostEmuSmcCallCount () - 1);
  EXPECT_EQ (last->X[0], QZKP_OEM_SMC_FID_FATAL_STOP);
}

INSTANTIATE_TEST_SUITE_P (EachRequest, IpmiPathErrorTest, ::testing::Values (0, 1, 2));

TEST_F (IpmiLibTest, PathErrorDisablesTheWatchdog)
{
  HostEmuForceSmcResult (QZKP_OEM_SMC_FID_IPMI, TRUE, -1);
  // The control value must be 1 beforehand, or the 0 after the stop would prove nothing.
  EXPECT_EQ (HostEmuWatchdogControl (), 1u);
  EXPECT_FATAL_STOP (IpmiCmdReport (9), "UEFI IPMI Error detected");
  EXPECT_EQ (HostEmuWatchdogControl (), 0u);
}

}  // namespace
