/** @file
  The three OEM IPMI requests of the node (NetFn 0x38), sent through the
  IPMI secure-monitor call.

  A request that cannot be delivered leaves the node without its path to
  the service processor: both packets are dumped, the watchdog is disabled
  and the node stops through the error-handling library, which keeps a
  panic log in the shared SRAM and makes the fatal-stop call (a separate
  path into the EL3 firmware). A delivered request that the service
  processor answers with a completion code other than 0 is reported to the
  caller as EFI_DEVICE_ERROR.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>

#define IPMI_REQ_BYTE0          ((QZKP_IPMI_NETFN_OEM << 2) | 0)   // NetFn, LUN 0
#define GENERIC_WATCHDOG_WCS    0x2A040000
#define RESPONSE_COMPLETION     2

UINT32
EFIAPI
IpmiErrLogChecksum (
  IN CONST UINT8  *Data,
  IN UINT32       Length
  )
{
  UINT32  Sum = 0xAAAAAAAA;
  UINT32  Index;

  for (Index = 0; Index < Length; Index++) {
    Sum += (UINT32)Data[Index] << (8 * (Index % 4));
  }

  return Sum;
}

STATIC VOID
DumpPacket (
  IN CONST CHAR8  *Title,
  IN CONST UINT8  *Packet,
  IN UINTN        Length
  )
{
  UINTN  Index;

  DEBUG ((DEBUG_ERROR, "%a", Title));
  for (Index = 0; Index < Length; Index++) {
    DEBUG ((DEBUG_ERROR, "%02x ", Packet[Index]));
  }

  DEBUG ((DEBUG_ERROR, "\n"));
}

/// The request did not reach the service processor. Does not return.
STATIC VOID
IpmiPathError (
  IN CONST UINT8  *Request,
  IN UINTN        RequestLength,
  IN CONST UINT8  *Response,
  IN UINTN        ResponseLength,
  IN EFI_STATUS   Status
  )
{
  CHAR8  Message[128];

  DumpPacket ("IPMI_LIB: IPMI Path Error : ReqPkt  : ", Request, RequestLength);
  DumpPacket ("IPMI_LIB: IPMI Path Error : RespPkt : ", Response, ResponseLength);
  DEBUG ((DEBUG_ERROR, "UEFI IPMI Error detected\n"));
  MmioWrite32 (GENERIC_WATCHDOG_WCS, 0);

  AsciiSPrint (Message, sizeof (Message), "IPMI path error NetFn:0x%02x Cmd:0x%02x Status:%r\n",
               Request[0] >> 2, Request[1], Status);
  ErrHndlReportAssert (ERR_HNDL_KIND_IPMI_PATH, Message, (UINTN)&IpmiPathError);
  CpuDeadLoop ();
}

STATIC EFI_STATUS
IpmiSend (
  IN  UINT8        *Request,
  IN  UINT32       RequestLength,
  IN  VOID         *RequestData,
  IN  UINT32       RequestDataLength,
  OUT UINT8        *Response,
  IN  UINT32       ResponseLength
  )
{
  EFI_STATUS  Status;

  Status = CallOemSmcIpmi (Request, RequestLength, RequestData, RequestDataLength, Response, ResponseLength, NULL, 0);
  if (EFI_ERROR (Status)) {
    IpmiPathError (Request, RequestLength, Response, ResponseLength, Status);
  }

  if (Response[RESPONSE_COMPLETION] != 0) {
    DEBUG ((DEBUG_ERROR, "IPMI_LIB: NetFn:0x%02x Cmd:0x%02x Completion Code:0x%02x\n",
            QZKP_IPMI_NETFN_OEM, Request[1], Response[RESPONSE_COMPLETION]));
    return EFI_DEVICE_ERROR;
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
IpmiCmdReport (
  IN UINT8  NodeStatusCode
  )
{
  UINT8  Request[6];
  UINT8  Response[3];

  ZeroMem (Request, sizeof (Request));
  ZeroMem (Response, sizeof (Response));
  Request[0] = IPMI_REQ_BYTE0;
  Request[1] = QZKP_IPMI_CMD_REPORT;
  Request[2] = NodeStatusCode;
  DEBUG ((DEBUG_INFO, "IPMI_LIB: %a(L.%d): NetFn:0x%02x Cmd:0x%02x NodeStatusCode:0x%x\n",
          __func__, __LINE__, QZKP_IPMI_NETFN_OEM, QZKP_IPMI_CMD_REPORT, NodeStatusCode));
  return IpmiSend (Request, sizeof (Request), NULL, 0, Response, sizeof (Response));
}

EFI_STATUS
EFIAPI
IpmiCmdNodeStat (
  OUT UINT8  *NodeStatus,
  OUT UINT8  *NodeType
  )
{
  UINT8       Request[2];
  UINT8       Response[5];
  EFI_STATUS  Status;

  ASSERT (NodeStatus != NULL);
  ASSERT (NodeType != NULL);
  ZeroMem (Request, sizeof (Request));
  ZeroMem (Response, sizeof (Response));
  Request[0] = IPMI_REQ_BYTE0;
  Request[1] = QZKP_IPMI_CMD_NODE_STAT;
  DEBUG ((DEBUG_INFO, "IPMI_LIB: %a(L.%d): NetFn:0x%02x Cmd:0x%02x\n",
          __func__, __LINE__, QZKP_IPMI_NETFN_OEM, QZKP_IPMI_CMD_NODE_STAT));
  Status = IpmiSend (Request, sizeof (Request), NULL, 0, Response, sizeof (Response));
  DEBUG ((DEBUG_INFO, "IPMI_LIB: %a(L.%d): BootNodeStatus:0x%02x SelfNodeType:0x%02x\n",
          __func__, __LINE__, Response[3], Response[4]));
  if (!EFI_ERROR (Status)) {
    // Only a completed request carries a node status worth acting on.
    *NodeStatus = Response[3];
    *NodeType   = Response[4];
  }

  return Status;
}

EFI_STATUS
EFIAPI
IpmiCmdErrLogSet (
  IN VOID    *ErrLogBaseAddress,
  IN UINT32  ErrLogSize
  )
{
  UINT8   Request[10];
  UINT8   Response[3];
  UINT32  CheckSum;

  ASSERT (ErrLogBaseAddress != NULL);
  ASSERT (ErrLogSize != 0);
  ZeroMem (Request, sizeof (Request));
  ZeroMem (Response, sizeof (Response));
  CheckSum   = IpmiErrLogChecksum (ErrLogBaseAddress, ErrLogSize);
  Request[0] = IPMI_REQ_BYTE0;
  Request[1] = QZKP_IPMI_CMD_ERR_LOG_SET;
  CopyMem (&Request[2], &ErrLogSize, sizeof (UINT32));   // little-endian on this core
  CopyMem (&Request[6], &CheckSum, sizeof (UINT32));
  DEBUG ((DEBUG_INFO, "IPMI_LIB: %a(L.%d): NetFn:0x%02x Cmd:0x%02x\n",
          __func__, __LINE__, QZKP_IPMI_NETFN_OEM, QZKP_IPMI_CMD_ERR_LOG_SET));
  DEBUG ((DEBUG_INFO, "IPMI_LIB: %a(L.%d): ErrorLog Base:0x%llx,Size:0x%x,ChkSum:0x%x\n",
          __func__, __LINE__, (UINT64)(UINTN)ErrLogBaseAddress, ErrLogSize, CheckSum));
  return IpmiSend (Request, sizeof (Request), ErrLogBaseAddress, ErrLogSize, Response, sizeof (Response));
}
