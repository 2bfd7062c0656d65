/** @file
  Network interface identifier protocol 3.1.
**/
#pragma once
#include <Uefi.h>

typedef struct {
  UINT64  Revision;
  UINT64  Id;
  UINT64  ImageAddr;
  UINT32  ImageSize;
  CHAR8   StringId[4];
  UINT8   Type;
  UINT8   MajorVer;
  UINT8   MinorVer;
  BOOLEAN Ipv6Supported;
  UINT16  IfNum;
} EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL;

extern EFI_GUID  gEfiNetworkInterfaceIdentifierProtocolGuid_31;
