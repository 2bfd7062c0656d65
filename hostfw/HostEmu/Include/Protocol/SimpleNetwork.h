/** @file
  Simple network protocol: the members up to the mode's station address.
**/
#pragma once
#include <Uefi.h>

typedef struct {
  UINT8  Addr[32];
} EFI_MAC_ADDRESS;

#define MAX_MCAST_FILTER_CNT  16

typedef struct {
  UINT32           State;
  UINT32           HwAddressSize;
  UINT32           MediaHeaderSize;
  UINT32           MaxPacketSize;
  UINT32           NvRamSize;
  UINT32           NvRamAccessSize;
  UINT32           ReceiveFilterMask;
  UINT32           ReceiveFilterSetting;
  UINT32           MaxMCastFilterCount;
  UINT32           MCastFilterCount;
  EFI_MAC_ADDRESS  MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS  CurrentAddress;
  EFI_MAC_ADDRESS  BroadcastAddress;
  EFI_MAC_ADDRESS  PermanentAddress;
} EFI_SIMPLE_NETWORK_MODE;

typedef struct {
  UINT64                   Revision;
  VOID                     *Functions[13];   // Start .. Receive, not used here
  EFI_EVENT                WaitForPacket;
  EFI_SIMPLE_NETWORK_MODE  *Mode;
} EFI_SIMPLE_NETWORK_PROTOCOL;

extern EFI_GUID  gEfiSimpleNetworkProtocolGuid;
