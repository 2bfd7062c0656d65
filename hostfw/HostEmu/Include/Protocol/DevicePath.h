#pragma once
#include <Uefi.h>

#define END_DEVICE_PATH_TYPE                0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE      0xFF

struct _EFI_DEVICE_PATH_PROTOCOL {
  UINT8  Type;
  UINT8  SubType;
  UINT8  Length[2];
};

extern EFI_GUID  gEfiDevicePathProtocolGuid;
