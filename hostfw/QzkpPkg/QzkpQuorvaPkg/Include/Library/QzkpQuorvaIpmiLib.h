/** @file
  The node's OEM IPMI requests to the service processor (NetFn 0x38).
**/
#pragma once

#include <Uefi.h>

#define QZKP_IPMI_NETFN_OEM          0x38
#define QZKP_IPMI_CMD_REPORT         0x01
#define QZKP_IPMI_CMD_NODE_STAT      0x21
#define QZKP_IPMI_CMD_ERR_LOG_SET    0x30
/* A node status code is one byte, the width IpmiCmdReport takes. The first two values are written
   in decimal and the ready value in hex, so the codes are 9, 11 and 10. */
#define QZKP_NODE_STATUS_OS_START    9
#define QZKP_NODE_STATUS_SHELL       11
#define QZKP_BOOT_NODE_STATUS_READY  0x0A

EFI_STATUS EFIAPI IpmiCmdReport (IN UINT8 NodeStatusCode);
EFI_STATUS EFIAPI IpmiCmdNodeStat (OUT UINT8 *NodeStatus, OUT UINT8 *NodeType);
EFI_STATUS EFIAPI IpmiCmdErrLogSet (IN VOID *ErrLogBaseAddress, IN UINT32 ErrLogSize);
UINT32     EFIAPI IpmiErrLogChecksum (IN CONST UINT8 *Data, IN UINT32 Length);
